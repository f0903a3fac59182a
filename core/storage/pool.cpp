#include "core/storage/pool.h"

#include <pthread.h>

#include <algorithm>
#include <string>

namespace gornbrim {
namespace {

// A connection whose set-up failed (often a lock held while another connection recovers the
// WAL) is tried again after a short wait that doubles up to a limit.
constexpr std::chrono::milliseconds first_retry{1};
constexpr std::chrono::milliseconds last_retry{1'000};

// Orders the task heap earliest first.
constexpr auto later = [](const auto &a, const auto &b) { return a.at > b.at; };

}  // namespace

PooledConnection::~PooledConnection() {
  if (_conn) _pool->give_back(std::move(_conn), _created);
}

ConnectionPool::ConnectionPool(Factory factory, std::size_t size, PoolTiming timing)
    : _factory(std::move(factory)), _size(size), _timing(timing) {}

std::expected<std::shared_ptr<ConnectionPool>, StorageError> ConnectionPool::build(Factory factory, std::size_t size,
                                                                                   PoolTiming timing) {
  std::shared_ptr<ConnectionPool> pool(new ConnectionPool(std::move(factory), size, timing));
  auto deadline = Clock::now() + timing.wait;
  std::unique_lock lock(pool->_mutex);
  pool->fill_locked();
  pool->schedule({Task::Kind::Cleanup, Clock::now() + timing.cleanup_every, {}});
  for (std::size_t i = 0; i < worker_count; ++i) {
    pool->_workers.emplace_back([raw = pool.get(), i] {
      pthread_setname_np(pthread_self(), ("gb-db-pool-" + std::to_string(i)).c_str());
      raw->work();
    });
  }
  bool filled = pool->_freed.wait_until(lock, deadline, [&] { return pool->_idle.size() == size; });
  lock.unlock();
  if (!filled) return std::unexpected(StorageError{StorageError::Code::Pool});
  return pool;
}

ConnectionPool::~ConnectionPool() {
  {
    std::lock_guard lock(_mutex);
    _stopping = true;
  }
  _tasks_changed.notify_all();
  for (auto &worker : _workers) worker.join();
}

std::expected<PooledConnection, StorageError> ConnectionPool::get() {
  auto deadline = Clock::now() + _timing.wait;
  std::unique_lock lock(_mutex);
  for (;;) {
    if (_closed) return std::unexpected(StorageError{StorageError::Code::Pool});
    while (!_idle.empty()) {
      Idle idle = std::move(_idle.back());
      _idle.pop_back();
      ++_lent;
      lock.unlock();
      if (idle.conn->is_valid()) return PooledConnection(shared_from_this(), std::move(idle.conn), idle.created);
      idle.conn.reset();
      lock.lock();
      --_lent;
      --_count;
      if (_closed) _freed.notify_all();
    }
    fill_locked();
    if (_freed.wait_until(lock, deadline) == std::cv_status::timeout && _idle.empty()) {
      return std::unexpected(StorageError{StorageError::Code::Pool});
    }
  }
}

std::expected<void, StorageError> ConnectionPool::close(const LastStep &last_step) {
  std::vector<std::thread> workers;
  std::vector<Idle> connections;
  bool all_back = false;
  {
    std::unique_lock lock(_mutex);
    if (_closed) return {};
    _closed = true;
    _tasks.clear();
    _freed.notify_all();  // a caller waiting in `get` fails now
    all_back = _freed.wait_for(lock, _timing.wait, [&] { return _lent == 0; });
    _stopping = true;
    workers = std::move(_workers);
    _workers.clear();
    if (all_back) {
      connections = std::move(_idle);
      _idle.clear();
    }
  }
  _tasks_changed.notify_all();
  // A connection a worker is opening now closes as the worker drops it.
  for (auto &worker : workers) worker.join();
  if (!all_back) return std::unexpected(StorageError{StorageError::Code::Pool});
  while (connections.size() > 1) connections.pop_back();
  std::expected<void, StorageError> outcome;
  if (!connections.empty() && last_step) {
    if (auto done = last_step(*connections.back().conn); !done)
      outcome = std::unexpected(StorageError::from(done.error()));
  }
  return outcome;
}

void ConnectionPool::give_back(std::unique_ptr<Connection> conn, Clock::time_point created) {
  // A user that failed inside a transaction must neither keep the write lock while the
  // connection idles nor pass its uncommitted writes on to the next user.
  bool clean = sqlite3_get_autocommit(conn->handle()) != 0 ||
               sqlite3_exec(conn->handle(), "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK;
  if (!clean) conn.reset();  // closing rolls back what ROLLBACK could not
  bool closing = false;
  {
    std::lock_guard lock(_mutex);
    --_lent;
    closing = _closed;
    if (clean) {
      _idle.push_back({std::move(conn), created, Clock::now()});
    } else {
      --_count;
      fill_locked();
      if (!closing) return;
    }
  }
  // `close` waits for the last one back, beside any caller of `get`.
  if (closing) {
    _freed.notify_all();
  } else {
    _freed.notify_one();
  }
}

void ConnectionPool::schedule(Task task) {
  _tasks.push_back(task);
  std::push_heap(_tasks.begin(), _tasks.end(), later);
  _tasks_changed.notify_one();
}

void ConnectionPool::fill_locked() {
  if (_closed) return;
  for (; _count < _size; ++_count) schedule({Task::Kind::Open, Clock::now(), first_retry});
}

void ConnectionPool::work() {
  std::unique_lock lock(_mutex);
  while (!_stopping) {
    if (_tasks.empty()) {
      _tasks_changed.wait(lock);
      continue;
    }
    if (Clock::time_point next = _tasks.front().at; next > Clock::now()) {
      _tasks_changed.wait_until(lock, next);  // a copy: the heap may change while this waits
      continue;
    }
    std::pop_heap(_tasks.begin(), _tasks.end(), later);
    Task task = _tasks.back();
    _tasks.pop_back();
    lock.unlock();
    if (task.kind == Task::Kind::Open) {
      open_one(task.retry);
    } else {
      clean_up();
    }
    lock.lock();
  }
}

void ConnectionPool::open_one(std::chrono::milliseconds retry) {
  auto made = _factory();
  std::unique_lock lock(_mutex);
  if (_stopping || _closed) return;  // the connection, if any, closes as `made` goes
  if (!made) {
    schedule({Task::Kind::Open, Clock::now() + retry, std::min(retry * 2, last_retry)});
    return;
  }
  auto now = Clock::now();
  _idle.push_back({std::move(*made), now, now});
  lock.unlock();
  _freed.notify_all();
}

void ConnectionPool::clean_up() {
  std::vector<Idle> expired;
  {
    std::lock_guard lock(_mutex);
    auto now = Clock::now();
    std::vector<Idle> kept;
    for (Idle &idle : _idle) {
      bool fresh = now - idle.created <= _timing.max_lifetime && now - idle.since <= _timing.idle_timeout;
      (fresh ? kept : expired).push_back(std::move(idle));
    }
    _idle = std::move(kept);
    _count -= expired.size();
    fill_locked();
    schedule({Task::Kind::Cleanup, now + _timing.cleanup_every, {}});
  }
}

}  // namespace gornbrim
