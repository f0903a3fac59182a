// A pool of set-up connections to one database. It keeps `size` connections open, checks a
// free one before handing it out, replaces connections past their lifetime or idle time, and
// opens connections on worker threads of its own; callers of `get` only wait.
//
// Thread-safe. One mutex guards the free list, the count and the worker's task list;
// connections are opened, checked and closed outside it. A handed-out connection keeps the pool
// alive, and goes back to it when released.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/storage/connection.h"
#include "core/storage/error.h"

namespace gornbrim {

// The pool's waits and ages; tests shorten them.
struct PoolTiming {
  std::chrono::milliseconds wait{30'000};           // initial fill, and each hand-out
  std::chrono::milliseconds cleanup_every{30'000};  // the first pass one period after the start
  std::chrono::milliseconds max_lifetime{1'800'000};
  std::chrono::milliseconds idle_timeout{600'000};
};

class ConnectionPool;

// A connection lent by the pool; it goes back when this is destroyed.
class PooledConnection {
 public:
  PooledConnection(PooledConnection &&) noexcept = default;
  PooledConnection &operator=(PooledConnection &&) = delete;
  ~PooledConnection();

  Connection &operator*() const { return *_conn; }
  Connection *operator->() const { return _conn.get(); }
  sqlite3 *handle() const { return _conn->handle(); }

 private:
  friend class ConnectionPool;
  using Clock = std::chrono::steady_clock;
  PooledConnection(std::shared_ptr<ConnectionPool> pool, std::unique_ptr<Connection> conn, Clock::time_point created)
      : _pool(std::move(pool)), _conn(std::move(conn)), _created(created) {}
  std::shared_ptr<ConnectionPool> _pool;
  std::unique_ptr<Connection> _conn;
  Clock::time_point _created;
};

class ConnectionPool : public std::enable_shared_from_this<ConnectionPool> {
 public:
  // Opens and sets up one connection; a failure is retried later.
  using Factory = std::function<std::expected<std::unique_ptr<Connection>, SqliteError>()>;

  static constexpr std::size_t worker_count = 3;

  // Starts the workers and waits until `size` connections are open: Pool when that takes
  // longer than `timing.wait`.
  static std::expected<std::shared_ptr<ConnectionPool>, StorageError> build(Factory factory, std::size_t size,
                                                                            PoolTiming timing);
  ~ConnectionPool();
  ConnectionPool(const ConnectionPool &) = delete;
  ConnectionPool &operator=(const ConnectionPool &) = delete;

  // A free, valid connection, waiting up to `timing.wait` for one; Pool when none comes or the
  // pool is closed.
  std::expected<PooledConnection, StorageError> get();

  // Runs on the last connection before it closes.
  using LastStep = std::function<std::expected<void, SqliteError>(Connection &)>;
  // Closes the pool for good: it lends no more, waits up to `timing.wait` for every connection
  // lent out to come back, stops its workers and closes every connection, the last after
  // `last_step`. Pool when some were still out at the deadline (they close as the pool goes,
  // and `last_step` is skipped); the failure of `last_step` otherwise. Later calls do nothing.
  std::expected<void, StorageError> close(const LastStep &last_step);

 private:
  using Clock = std::chrono::steady_clock;
  struct Idle {
    std::unique_ptr<Connection> conn;
    Clock::time_point created;
    Clock::time_point since;
  };
  struct Task {
    enum class Kind { Open, Cleanup } kind;
    Clock::time_point at;
    std::chrono::milliseconds retry;  // Open: the wait before the next attempt if this one fails
  };

  ConnectionPool(Factory factory, std::size_t size, PoolTiming timing);
  friend class PooledConnection;
  void give_back(std::unique_ptr<Connection> conn, Clock::time_point created);
  void work();
  void open_one(std::chrono::milliseconds retry);
  void clean_up();
  // Callers hold _mutex.
  void schedule(Task task);
  void fill_locked();

  const Factory _factory;
  const std::size_t _size;
  const PoolTiming _timing;

  std::mutex _mutex;
  std::condition_variable _freed;  // a connection became free
  std::condition_variable _tasks_changed;
  std::vector<Idle> _idle;   // most recently returned last
  std::size_t _count = 0;    // connections open or being opened, lent ones included
  std::vector<Task> _tasks;  // a heap, earliest first
  std::size_t _lent = 0;     // connections handed out and not yet back
  bool _closed = false;      // lends no more
  bool _stopping = false;
  std::vector<std::thread> _workers;
};

}  // namespace gornbrim
