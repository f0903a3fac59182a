/*
 * Keeps records, their projection rows, the outbox and the stamping clock in step. Opening
 * restores the clock from the sync_state row. A write then takes the clock lock, works on a copy
 * of the clock, runs the caller's operation in a transaction, where Writer::put stores each
 * record, saves the copy's last stamp and commits. The copy then replaces the shared clock and,
 * with the lock released, the hub hears of the change. The shared state sits in one heap object,
 * so it stays put when the Store moves.
 */
#include "core/storage/store.h"

#include <chrono>
#include <limits>

#include "core/common/guarded.h"
#include "core/storage/projection.h"
#include "core/storage/sql.h"

namespace gornbrim {
namespace {

using Code = StoreError::Code;
using store::fail;

// The kind column holds the kind's number plus one.
std::int64_t stored_kind(RecordKind kind) { return static_cast<std::int64_t>(kind) + 1; }

// Rolls the write's transaction back unless it committed. Runs on every way out of a write,
// an exception included, before the connection goes back to the pool.
class Rollback {
 public:
  explicit Rollback(sqlite3 *db) : _db(db) {}
  Rollback(const Rollback &) = delete;
  Rollback &operator=(const Rollback &) = delete;
  ~Rollback() {
    // Autocommit is on when no transaction is open, as after an error on which SQLite rolled back
    // by itself; a second ROLLBACK would then only fail.
    if (_db && !sqlite3_get_autocommit(_db)) sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  // Call after COMMIT has succeeded: one that fails with SQLITE_BUSY leaves the transaction open,
  // and the destructor still has to end it.
  void committed() { _db = nullptr; }

 private:
  sqlite3 *_db;
};

// The device's zone until the interface reports one, under the name "UTC" (utc() is named
// "Etc/UTC"), since the name is what callers pass on.
const zones::Zone &utc_zone() {
  const zones::Zone *zone = zones::find("UTC");
  return zone ? *zone : zones::utc();
}

}  // namespace

struct Store::State {
  State(Database opened, Clock wall_clock, HlcClock hlc)
      : database(std::move(opened)), clock(std::move(wall_clock)), hlc_clock(hlc), zone(&utc_zone()) {}

  Database database;
  Clock clock;
  Guarded<HlcClock> hlc_clock;
  bool retired = false;  // under hlc_clock's lock
  Guarded<const zones::Zone *> zone;
  ChangeHub hub;
  std::atomic<bool> fault{false};
};

Store::Store(std::unique_ptr<State> state) : _state(std::move(state)) {}
Store::Store(Store &&) noexcept = default;
Store &Store::operator=(Store &&) noexcept = default;
Store::~Store() = default;

std::expected<Store, StoreError> Store::open(Database database) {
  return open_with_clock(std::move(database), store::wall_clock_ms);
}

std::expected<Store, StoreError> Store::open_with_clock(Database database, Clock clock) {
  sql::Blob last_hlc;
  std::int64_t device_index = 0;
  {
    // The block ends before the next conn() call, so opening holds one connection at a time, and
    // the statement is gone before its connection goes back.
    auto conn = database.conn();
    if (!conn) return std::unexpected(StoreError::storage(conn.error()));
    auto select = sql::Statement::prepare(**conn, "SELECT last_hlc, device_index FROM sync_state WHERE id = 1");
    if (!select) return fail(select.error());
    if (auto found = select->row(); !found) return fail(found.error());
    auto blob = select->blob(0);
    if (!blob) return fail(blob.error());
    auto index = select->integer(1);
    if (!index) return fail(index.error());
    last_hlc = std::move(*blob);
    device_index = *index;
  }
  // The copy into the fixed array below depends on this: a longer blob would write past its end, a
  // shorter one leave bytes unset.
  if (last_hlc.size() != std::tuple_size_v<Hlc::Bytes>) return fail(Code::Clock);
  {
    // An index out of step with the live tasks (an older build, a crash in a repair) is
    // rebuilt; an ordinary open costs the two counts.
    auto conn = database.conn();
    if (!conn) return std::unexpected(StoreError::storage(conn.error()));
    auto indexed = sql::single_integer(**conn, "SELECT count(*) FROM task_search");
    if (!indexed) return fail(indexed.error());
    auto live = sql::single_integer(**conn, "SELECT count(*) FROM tasks WHERE deleted = 0");
    if (!live) return fail(live.error());
    if (*indexed != *live) {
      if (auto rebuilt = store::rebuild_search_index(**conn); !rebuilt) return std::unexpected(rebuilt.error());
    }
  }
  // Checked before the cast to 16 bits, in which 65536 would turn into 0 and the stamps would
  // carry another node number.
  if (device_index < 0 || device_index > std::numeric_limits<std::uint16_t>::max()) return fail(Code::Clock);
  Hlc::Bytes bytes;
  std::copy(last_hlc.begin(), last_hlc.end(), bytes.begin());
  HlcClock hlc(Hlc::from_bytes(bytes), max_drift_ms, static_cast<std::uint16_t>(device_index));
  return Store(std::make_unique<State>(std::move(database), std::move(clock), hlc));
}

std::expected<void, StoreError> Store::run_write(const WriteOp &op, bool stamped) {
  Change changed;
  {
    // Held until the commit or the failure, so writes run one at a time and each starts from the
    // clock the last one left.
    auto clock = _state->hlc_clock.lock();
    if (!clock) return fail(Code::Clock);
    if (_state->retired) return fail(Code::Closed);
    // The copy advances; the stored clock moves only once the write has committed.
    HlcClock copy = **clock;
    std::uint64_t now_ms = _state->clock();
    std::expected<Hlc, HlcError> stamp = copy.last();
    if (stamped) stamp = copy.now(now_ms);
    if (!stamp) return fail(Code::Clock);

    auto conn = _state->database.conn();
    if (!conn) return std::unexpected(StoreError::storage(conn.error()));
    // Takes SQLite's write lock at once. A deferred transaction that reads first, as put does,
    // could fail with SQLITE_BUSY when it came to write.
    if (auto began = sql::execute(**conn, "BEGIN IMMEDIATE"); !began) return fail(began.error());
    Rollback rollback(conn->handle());

    Writer writer(**conn, copy, *stamp, stamped, now_ms, _state->fault.load());
    if (auto done = op(writer); !done) return done;
    {
      auto update = sql::Statement::prepare(**conn, "UPDATE sync_state SET last_hlc = ?1 WHERE id = 1");
      if (!update) return fail(update.error());
      // Read after the operation, since observe may have moved the copy on. Saved in the same
      // transaction, the clock row and the records are kept or lost together.
      update->bind_blob(1, copy.last().to_bytes());
      if (auto done = update->run(); !done) return fail(done.error());
    }
    if (auto done = sql::execute(**conn, "COMMIT"); !done) return fail(done.error());
    rollback.committed();
    **clock = copy;
    changed = writer.changed();
  }
  // After the unlock, so a listener never waits on the clock and never hears of uncommitted data.
  _state->hub.publish(changed);
  return {};
}

std::expected<void, StoreError> Store::run_transaction(
    Begin begin, const std::function<std::expected<void, StoreError>(Connection &)> &op) {
  auto conn = _state->database.conn();
  if (!conn) return std::unexpected(StoreError::storage(conn.error()));
  if (auto began = sql::execute(**conn, begin == Begin::Immediate ? "BEGIN IMMEDIATE" : "BEGIN"); !began) {
    return fail(began.error());
  }
  Rollback rollback(conn->handle());
  if (auto done = op(**conn); !done) return done;
  if (auto done = sql::execute(**conn, "COMMIT"); !done) return fail(done.error());
  rollback.committed();
  return {};
}

std::expected<void, StoreError> Store::set_clock_node(std::uint16_t node) {
  // Without the lock, a write in progress would put back its own copy of the clock, and with it
  // the old node. The new number goes into memory only; the device_index that open reads is not
  // written here.
  auto clock = _state->hlc_clock.lock();
  if (!clock) return fail(Code::Clock);
  **clock = HlcClock((*clock)->last(), (*clock)->max_drift_ms(), node);
  return {};
}

std::uint64_t Store::wall_ms() const { return _state->clock(); }

// Both members are tied to State, so a hold must end before the store it came from. While the
// guard lives, writes wait at run_write's lock, and a write from the holding thread would wait for
// itself.
struct Store::WriteHold::Lock {
  Guarded<HlcClock>::Guard clock;
  bool &retired;
};

Store::WriteHold::WriteHold(std::unique_ptr<Lock> lock) : _lock(std::move(lock)) {}
Store::WriteHold::WriteHold(WriteHold &&) noexcept = default;
Store::WriteHold::~WriteHold() = default;

void Store::WriteHold::retire() { _lock->retired = true; }

std::optional<Store::WriteHold> Store::hold_writes() {
  auto clock = _state->hlc_clock.lock();
  if (!clock) return std::nullopt;
  return WriteHold(std::unique_ptr<WriteHold::Lock>(new WriteHold::Lock{std::move(*clock), _state->retired}));
}

std::expected<void, StoreError> Store::close() {
  // Taking the lock waits out the write in progress. It is let go at the end of this statement,
  // before the pool drains, so waiting writes get in, find retired set and fail instead of hanging
  // until the close is done.
  if (auto clock = _state->hlc_clock.lock()) _state->retired = true;  // a poisoned clock writes nothing already
  auto closed = _state->database.close();
  if (!closed) return std::unexpected(StoreError::storage(closed.error()));
  return {};
}

const Database &Store::database() const { return _state->database; }

ChangeReceiver Store::subscribe() { return _state->hub.subscribe(); }

void Store::notify(const Change &change) { _state->hub.publish(change); }

std::size_t Store::subscriber_count() const { return _state->hub.subscriber_count(); }

std::expected<Hlc, StoreError> Store::last_hlc() const {
  auto clock = _state->hlc_clock.lock();
  if (!clock) return fail(Code::Clock);
  return (*clock)->last();
}

std::expected<std::uint64_t, StoreError> Store::outbox_len() const {
  auto conn = _state->database.conn();
  if (!conn) return std::unexpected(StoreError::storage(conn.error()));
  auto count = sql::single_integer(**conn, "SELECT count(*) FROM outbox");
  if (!count) return fail(count.error());
  return *count < 0 ? 0 : static_cast<std::uint64_t>(*count);
}

const zones::Zone &Store::device_timezone() const {
  auto zone = _state->zone.lock();
  if (!zone) return utc_zone();
  // The guard is given up on return, but the reference is to the zone itself and not to the
  // pointer the lock protects.
  return ***zone;
}

void Store::set_device_timezone(const zones::Zone &zone) {
  bool moved = false;
  {
    auto held = _state->zone.lock();
    if (!held) return;
    // Compared by name, not address: going from "UTC" to "Etc/UTC" counts as a move. The publish
    // waits until the zone lock is released.
    moved = (**held)->name() != zone.name();
    **held = &zone;
  }
  if (moved) _state->hub.publish(Change{.tasks = true, .world = true});
}

void Store::inject_fault_before_outbox(bool on) { _state->fault.store(on); }

std::expected<void, StoreError> Writer::put(const Record &record) {
  if (!_stamped) return fail(Code::Clock);
  std::optional<Record> stored;
  {
    auto select = sql::row_by_id(_conn, "SELECT kind, data FROM records WHERE record_id = ?1", record.id);
    if (!select) return fail(select.error());
    if (*select) {
      auto kind = (*select)->integer(0);
      if (!kind) return fail(kind.error());
      auto data = (*select)->blob(1);
      if (!data) return fail(data.error());
      auto decoded = codec::decode_record(*data);
      if (!decoded) return std::unexpected(StoreError::bad_encoding(decoded.error()));
      // An id never changes kind: overwriting a list with a task (say) would leave a record
      // whose row, data and projections disagree.
      if (*kind != stored_kind(record.kind) || decoded->kind != record.kind) return fail(Code::Missing);
      stored = std::move(*decoded);
    }
  }

  // Keep this write's fields above the stamps they replace.
  std::optional<Record> lifted;
  // Taking stamps as plain numbers: with a write stamp of 50, a title stored at 52 gets the
  // successor of 52, while a note stored at 40 keeps 50. Equal stamps are lifted too, as when one
  // write puts the same record twice.
  if (stored) {
    for (const auto &[name, field] : record.fields) {
      if (field.hlc != _stamp) continue;
      auto old = stored->fields.find(name);
      if (old == stored->fields.end() || old->second.hlc < _stamp) continue;
      auto next = Hlc::successor(old->second.hlc, _stamp.node);
      if (!next) return fail(Code::Clock);
      // Copied at the first lifted field only. The caller's record stays as it was, so its stamps
      // can differ from what is stored.
      if (!lifted) lifted = record;
      lifted->fields.find(name)->second.hlc = *next;
    }
  }
  const Record &to_store = lifted ? *lifted : record;

  auto data = codec::encode_record(to_store);
  if (!data) return std::unexpected(StoreError::bad_encoding(data.error()));
  {
    // The update leaves kind out because the check above has found it equal. The whole data blob
    // is replaced, so a field absent from the record is gone.
    auto upsert = sql::Statement::prepare(_conn,
                                          "INSERT INTO records (record_id, kind, data) VALUES (?1, ?2, ?3) "
                                          "ON CONFLICT (record_id) DO UPDATE SET data = excluded.data");
    if (!upsert) return fail(upsert.error());
    upsert->bind_id(1, to_store.id).bind_int(2, stored_kind(to_store.kind)).bind_blob(3, *data);
    if (auto done = upsert->run(); !done) return fail(done.error());
  }
  if (auto projected = put_projection(to_store); !projected) return projected;
  _changed.mark(to_store.kind);
  if (_fault) return fail(Code::InjectedFault);
  {
    // One row per record: two puts before a push leave a single entry, with the time of the
    // second.
    auto queue = sql::Statement::prepare(_conn,
                                         "INSERT INTO outbox (record_id, enqueued_at) VALUES (?1, ?2) "
                                         "ON CONFLICT (record_id) DO UPDATE SET enqueued_at = excluded.enqueued_at");
    if (!queue) return fail(queue.error());
    constexpr auto latest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The column takes a signed 64-bit integer; without the cap, a clock reading above its maximum
    // would turn negative.
    queue->bind_id(1, to_store.id).bind_int(2, static_cast<std::int64_t>(std::min(_now_ms, latest)));
    if (auto done = queue->run(); !done) return fail(done.error());
  }
  return {};
}

std::expected<void, StoreError> Writer::put_projection(const Record &record) {
  return store::write_projection(_conn, record);
}

namespace store {

std::uint64_t wall_clock_ms() {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  // Cast unchecked, -5 would become 18446744073709551611.
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

std::expected<Record, StoreError> load(Connection &conn, const RecordId &id, RecordKind kind) {
  auto select = sql::row_by_id(conn, "SELECT data FROM records WHERE record_id = ?1", id);
  if (!select) return fail(select.error());
  if (!*select) return fail(Code::Missing);
  auto data = (*select)->blob(0);
  if (!data) return fail(data.error());
  auto record = codec::decode_record(*data);
  if (!record) return std::unexpected(StoreError::bad_encoding(record.error()));
  // The kind compared is the one inside the decoded data, not the kind column.
  if (record->kind != kind) return fail(Code::Missing);
  return std::move(*record);
}

}  // namespace store
}  // namespace gornbrim
