// The record store's kernel: the one handle through which the core reads and writes records. It
// owns the database, the clock that stamps local writes, the device's time zone and the change
// hub. Each feature (tasks.h, completion.h, habit_store.h, settings_store.h, reminders.h,
// export_import.h, consistency.h, sync_support.h, join.h, split_store.h, contacts.h,
// group_tables.h, world_store.h) is free functions over `Store` and `Writer`.
//
// Every change goes through `Store::write`: under the clock lock, one wall-clock reading and
// one stamp, one "BEGIN IMMEDIATE" transaction in which the caller's operation stores records
// with `Writer::put`, the clock row, COMMIT; then, with the lock released, one `Change`. A
// write that fails anywhere rolls back whole, leaves the clock as it was and publishes nothing;
// the connection never goes back to the pool inside a transaction.
//
// Two further kinds of write: `absorb`, the same path without a stamp of its own, for records
// other devices wrote; and `transaction`, one transaction outside the clock lock, for the sync
// tables that no record write touches.
//
// Thread-safe; share one Store by reference. Three locks, never held together: the clock (for
// a whole write), the zone and the hub's listeners. A lock whose holder left by an exception
// is poisoned: writes and `last_hlc` then fail with Clock, the zone reads as UTC and cannot be
// set, and the hub neither sends nor registers. Reads take no store lock: each takes a pooled
// connection and sees the last committed state.
#pragma once

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "core/domain/codec.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/domain/zones.h"
#include "core/storage/changes.h"
#include "core/storage/connection.h"
#include "core/storage/db.h"
#include "core/storage/sql.h"
#include "core/storage/store_error.h"

namespace gornbrim {

// One write transaction, handed to the operation that `Store::write` runs. Every statement of
// the write runs on its connection. Not for use after the operation returns.
class Writer {
 public:
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // The stamp of this write and the wall-clock reading it came from.
  const Hlc &stamp() const { return _stamp; }
  std::uint64_t now_ms() const { return _now_ms; }
  // The transaction's connection: reads inside a write go here (`store::load`), never to the
  // pool, which may have no other connection to give.
  Connection &connection() const { return _conn; }

  // Stores one whole record: its row in records, its projection rows and its outbox row.
  // Fields this write set (stamped with `stamp`) whose stored stamp is not older get the
  // stored stamp's successor, so a local edit always wins over what it replaces. An id held
  // by a record of another kind is refused with Missing, as a lookup of that kind would be.
  std::expected<void, StoreError> put(const Record &record);
  // Rewrites the projection rows of one record (lists, or tasks and its search row).
  std::expected<void, StoreError> put_projection(const Record &record);

  // Takes a stamp another device wrote into this write's copy of the clock, read against the
  // write's wall clock; the store's clock keeps it once the write commits. False, and the
  // clock unchanged, for a stamp more than the drift bound ahead.
  bool observe(const Hlc &remote) { return _clock.observe(remote, _now_ms).has_value(); }

  // Which kinds this write touched; published as one Change after the commit.
  const Change &changed() const { return _changed; }
  void mark_changed(RecordKind kind) { _changed.mark(kind); }

 private:
  friend class Store;
  Writer(Connection &conn, HlcClock &clock, Hlc stamp, bool stamped, std::uint64_t now_ms, bool fault)
      : _conn(conn), _clock(clock), _stamp(stamp), _stamped(stamped), _now_ms(now_ms), _fault(fault) {}

  Connection &_conn;
  HlcClock &_clock;  // the write's copy
  Hlc _stamp;
  bool _stamped;  // false in `Store::absorb`: `_stamp` was never issued
  std::uint64_t _now_ms;
  bool _fault;
  Change _changed;
};

class Store {
 public:
  // Wall time in ms since the Unix epoch; called once per write.
  using Clock = std::function<std::uint64_t()>;

  static constexpr std::uint64_t max_drift_ms = HlcClock::default_max_drift_ms;

  // Takes over the database: reads the clock row, repairs the search index when its row count
  // differs from the live tasks, checks the device index. On failure the database is released.
  static std::expected<Store, StoreError> open(Database database);
  static std::expected<Store, StoreError> open_with_clock(Database database, Clock clock);

  Store(Store &&) noexcept;
  Store &operator=(Store &&) noexcept;
  ~Store();  // closes every listener's channel

  // Runs `op(Writer &)`, which returns std::expected<T, StoreError>, as one write, and gives
  // back its result, or the first failure of the write. An exception from `op` rolls the
  // transaction back, poisons the clock lock and passes on. `op` must not start another write
  // (the clock lock is not re-entrant).
  template <typename Op>
  requires std::invocable<Op &, Writer &> std::invoke_result_t<Op &, Writer &> write(Op &&op);
  // As `write`, for records that other devices wrote: no stamp is issued, so `Writer::stamp`
  // is the clock's last stamp and `Writer::put` refuses with Clock (its edits must win over
  // what they replace, which an old stamp cannot). Stamps taken in with `Writer::observe`
  // reach the store's clock with the commit.
  template <typename Op>
  requires std::invocable<Op &, Writer &> std::invoke_result_t<Op &, Writer &> absorb(Op &&op);

  // Runs `op(Connection &)`, which returns std::expected<T, StoreError>, in one transaction of
  // its own on a pooled connection, outside the clock lock: "BEGIN IMMEDIATE", or a deferred
  // "BEGIN". Commits when `op` succeeds and rolls back otherwise; no stamp, nothing published.
  // Never inside a write.
  enum class Begin { Immediate, Deferred };
  template <std::invocable<Connection &> Op>
  std::invoke_result_t<Op &, Connection &> transaction(Begin begin, Op &&op);

  // Rebuilds the clock with its last stamp and drift bound and a new node number: the device
  // index a sign-in assigned, which every later stamp carries. Clock when the lock is poisoned.
  std::expected<void, StoreError> set_clock_node(std::uint16_t node);

  // The wall clock the store's writes read, in ms since the Unix epoch.
  std::uint64_t wall_ms() const;

  // The pool that reads take their connections from.
  const Database &database() const;

  ChangeReceiver subscribe();
  // Publishes as a write would.
  void notify(const Change &change);
  std::size_t subscriber_count() const;

  // The clock's last stamp as held in memory; Clock when its lock is poisoned.
  std::expected<Hlc, StoreError> last_hlc() const;
  // Records waiting to be pushed.
  std::expected<std::uint64_t, StoreError> outbox_len() const;

  // The device's zone: UTC at open, and when its lock is poisoned.
  const zones::Zone &device_timezone() const;
  // A new zone publishes tasks and world; the same zone publishes nothing.
  void set_device_timezone(const zones::Zone &zone);

  // Stops this store's writes while another store takes over its file, so two stores never
  // write one file: a write in progress commits first, later ones wait. Dropping the hold lets
  // them go on; `retire` makes every waiting and later write fail with Closed, for good. Reads
  // go on either way. Nothing when the clock lock is poisoned (writes fail already).
  class WriteHold;
  std::optional<WriteHold> hold_writes();

  // Closes the store for good, in this order: writes stop (the write in progress commits or
  // rolls back; waiting and later writes fail with Closed); the pool lends no more connections
  // (later reads and transactions fail), waits for those lent out to come back and closes them,
  // the last after "PRAGMA wal_checkpoint(TRUNCATE)" (Database::close). A failure loses nothing:
  // the log stays, and the next open recovers it. Later calls do nothing. Never inside a write
  // or a read of this store.
  std::expected<void, StoreError> close();

  // While on, every `Writer::put` fails with InjectedFault after the record and its
  // projection are written and before its outbox row, so the write rolls back. For tests.
  void inject_fault_before_outbox(bool on);

  // Runs `op(Connection &)`, which returns std::expected<T, StoreError>, on a pooled
  // connection that goes back when it returns. Never inside a write: the pool may have no
  // other connection to give (use `Writer::connection` there).
  template <std::invocable<Connection &> Op>
  std::invoke_result_t<Op &, Connection &> read(Op &&op) const;

 private:
  struct State;
  explicit Store(std::unique_ptr<State> state);
  using WriteOp = std::function<std::expected<void, StoreError>(Writer &)>;
  std::expected<void, StoreError> run_write(const WriteOp &op, bool stamped);
  std::expected<void, StoreError> run_transaction(
      Begin begin, const std::function<std::expected<void, StoreError>(Connection &)> &op);
  template <typename Op>
  std::invoke_result_t<Op &, Writer &> write_as(Op &op, bool stamped);

  std::unique_ptr<State> _state;
};

class Store::WriteHold {
 public:
  WriteHold(WriteHold &&) noexcept;
  WriteHold &operator=(WriteHold &&) = delete;
  ~WriteHold();
  void retire();

 private:
  friend class Store;
  struct Lock;
  explicit WriteHold(std::unique_ptr<Lock> lock);
  std::unique_ptr<Lock> _lock;
};

template <typename Op>
std::invoke_result_t<Op &, Writer &> Store::write_as(Op &op, bool stamped) {
  using Result = std::invoke_result_t<Op &, Writer &>;
  static_assert(std::is_same_v<typename Result::error_type, StoreError>,
                "a write returns std::expected<T, StoreError>");
  std::optional<Result> result;
  auto done = run_write(
      [&](Writer &writer) -> std::expected<void, StoreError> {
        result.emplace(op(writer));
        if (!result->has_value()) return std::unexpected(result->error());
        return {};
      },
      stamped);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*result);
}

template <typename Op>
requires std::invocable<Op &, Writer &> std::invoke_result_t<Op &, Writer &> Store::write(Op &&op) {
  return write_as(op, true);
}

template <typename Op>
requires std::invocable<Op &, Writer &> std::invoke_result_t<Op &, Writer &> Store::absorb(Op &&op) {
  return write_as(op, false);
}

template <std::invocable<Connection &> Op>
std::invoke_result_t<Op &, Connection &> Store::transaction(Begin begin, Op &&op) {
  using Result = std::invoke_result_t<Op &, Connection &>;
  static_assert(std::is_same_v<typename Result::error_type, StoreError>,
                "a transaction returns std::expected<T, StoreError>");
  std::optional<Result> result;
  auto done = run_transaction(begin, [&](Connection &conn) -> std::expected<void, StoreError> {
    result.emplace(op(conn));
    if (!result->has_value()) return std::unexpected(result->error());
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*result);
}

template <std::invocable<Connection &> Op>
std::invoke_result_t<Op &, Connection &> Store::read(Op &&op) const {
  using Result = std::invoke_result_t<Op &, Connection &>;
  static_assert(std::is_same_v<typename Result::error_type, StoreError>, "a read returns std::expected<T, StoreError>");
  auto conn = database().conn();
  if (!conn) return std::unexpected(StoreError::storage(conn.error()));
  return op(**conn);
}

namespace store {

// The current UTC time in whole ms since the Unix epoch; 0 before the epoch.
std::uint64_t wall_clock_ms();

// One record by id on `conn` (a pooled connection or a write's). Missing when there is no
// such record or it is of another kind; BadEncoding when its bytes do not decode.
std::expected<Record, StoreError> load(Connection &conn, const RecordId &id, RecordKind kind);

}  // namespace store
}  // namespace gornbrim
