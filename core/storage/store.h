// The record store: the one handle through which the core reads and writes records. It owns
// the database, the clock that stamps local writes, the device's time zone and the change hub.
//
// Every change goes through `Store::write`: under the clock lock, one wall-clock reading and
// one stamp, one "BEGIN IMMEDIATE" transaction in which the caller's operation stores records
// with `Writer::put`, the clock row, COMMIT; then, with the lock released, one `Change`. A
// write that fails anywhere rolls back whole, leaves the clock as it was and publishes nothing;
// the connection never goes back to the pool inside a transaction.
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
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/domain/codec.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/domain/sort_key.h"
#include "core/domain/zones.h"
#include "core/storage/changes.h"
#include "core/storage/connection.h"
#include "core/storage/db.h"
#include "core/storage/error.h"

namespace gornbrim {

// The error of every store operation. A lower error is kept as the detail and its text shown.
struct StoreError {
  enum class Code {
    Storage,
    Invalid,
    Unreadable,
    BadEncoding,
    Missing,
    Rebalance,
    Clock,
    Recurrence,
    InjectedFault,
    RolledBack,
    NotSignedIn,
    OtherAccount,
  };
  using Detail =
      std::variant<std::monostate, StorageError, ValidationError, DecodeError, codec::CodecError, SortKeyError>;

  Code code;
  Detail detail{};  // Storage, Invalid, Unreadable, BadEncoding and Rebalance carry theirs

  static StoreError of(Code code) { return {code, {}}; }
  static StoreError storage(StorageError e) { return {Code::Storage, e}; }
  // A database-layer failure: NotADatabase is a wrong key, any other keeps its category.
  static StoreError sqlite(const SqliteError &e) { return storage(StorageError::from(e)); }
  static StoreError invalid(ValidationError e) { return {Code::Invalid, std::move(e)}; }
  static StoreError unreadable(DecodeError e) { return {Code::Unreadable, std::move(e)}; }
  static StoreError bad_encoding(codec::CodecError e) { return {Code::BadEncoding, e}; }
  static StoreError rebalance(SortKeyError e) { return {Code::Rebalance, e}; }

  bool operator==(const StoreError &) const = default;
};

// "database error: …", "invalid input: …", "stored record is unreadable: …",
// "stored record has an unreadable encoding", "not found", … as the user sees them.
std::string message(const StoreError &e);

// The error beneath: Storage's SqliteError (when it has one), or the kept detail.
using StoreErrorCause = std::variant<SqliteError, ValidationError, DecodeError, codec::CodecError, SortKeyError>;
std::optional<StoreErrorCause> cause(const StoreError &e);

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
  // The ids in column 0 of `query` run with ?1 bound to `id`, in row order; the statement
  // stays in the connection's cache. Missing when a blob is not 16 bytes long.
  std::expected<std::vector<RecordId>, StoreError> ids(std::string_view query, const RecordId &id);

  // Which kinds this write touched; published as one Change after the commit.
  const Change &changed() const { return _changed; }
  void mark_changed(RecordKind kind) { _changed.mark(kind); }

 private:
  friend class Store;
  Writer(Connection &conn, Hlc stamp, std::uint64_t now_ms, bool fault)
      : _conn(conn), _stamp(stamp), _now_ms(now_ms), _fault(fault) {}

  Connection &_conn;
  Hlc _stamp;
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

  // While on, every `Writer::put` fails with InjectedFault after the record and its
  // projection are written and before its outbox row, so the write rolls back. For tests.
  void inject_fault_before_outbox(bool on);

  // Reads every record and reports each breach of the tables' invariants as a line: a list or
  // task whose projection rows differ from those its record gives, a never-pushed record
  // missing from the outbox, projection rows without a record. Changes nothing.
  std::expected<std::vector<std::string>, StoreError> consistency_problems() const;

 private:
  struct State;
  explicit Store(std::unique_ptr<State> state);
  std::expected<void, StoreError> run_write(const std::function<std::expected<void, StoreError>(Writer &)> &op);

  std::unique_ptr<State> _state;
};

template <typename Op>
requires std::invocable<Op &, Writer &> std::invoke_result_t<Op &, Writer &> Store::write(Op &&op) {
  using Result = std::invoke_result_t<Op &, Writer &>;
  static_assert(std::is_same_v<typename Result::error_type, StoreError>,
                "a write returns std::expected<T, StoreError>");
  std::optional<Result> result;
  auto done = run_write([&](Writer &writer) -> std::expected<void, StoreError> {
    result.emplace(op(writer));
    if (!result->has_value()) return std::unexpected(result->error());
    return {};
  });
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(*result);
}

namespace store {

// The current UTC time in whole ms since the Unix epoch; 0 before the epoch.
std::uint64_t wall_clock_ms();

// One record by id on `conn` (a pooled connection or a write's). Missing when there is no
// such record or it is of another kind; BadEncoding when its bytes do not decode.
std::expected<Record, StoreError> load(Connection &conn, const RecordId &id, RecordKind kind);

}  // namespace store
}  // namespace gornbrim
