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
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/codec.h"
#include "core/domain/default_list.h"
#include "core/domain/errors.h"
#include "core/domain/focus.h"
#include "core/domain/habit.h"
#include "core/domain/ids.h"
#include "core/domain/list.h"
#include "core/domain/record.h"
#include "core/domain/settings.h"
#include "core/domain/sort_key.h"
#include "core/domain/task.h"
#include "core/domain/zones.h"
#include "core/storage/changes.h"
#include "core/storage/connection.h"
#include "core/storage/db.h"
#include "core/storage/edits.h"
#include "core/storage/error.h"
#include "core/storage/reminders.h"
#include "core/storage/sql.h"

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
    Closed,  // a write on a store that another has taken over from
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

// What an import wrote: every list given, and the tasks whose list was stored.
struct ImportCounts {
  std::uint64_t lists = 0;
  std::uint64_t tasks = 0;
  bool operator==(const ImportCounts &) const = default;
};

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

  // A key at `position` among the live lists, or among the live tasks of one list under one
  // parent (none: the list's top level), in (sort_key, id) order, leaving out `excluded`, the
  // item being moved. Only the neighbours are read, a row at a time through the siblings'
  // index (the first or last sibling, or the anchor and the one beside it), so the cost does
  // not grow with the list. Invalid for a malformed key among those read; Missing when the
  // anchor is not a live sibling; Rebalance when no key fits between the neighbours.
  std::expected<SortKey, StoreError> list_sort_key(const Position &position, const std::optional<RecordId> &excluded);
  std::expected<SortKey, StoreError> task_sort_key(const RecordId &list_id, const std::optional<RecordId> &parent_id,
                                                   const Position &position, const std::optional<RecordId> &excluded);
  // Tombstones the task and every live task below it, however deep; the ids, the task first,
  // then level by level. Ends on any stored parent links, cycles included.
  std::expected<std::vector<RecordId>, StoreError> tombstone_task(const RecordId &id);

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

  // Stops this store's writes while another store takes over its file, so two stores never
  // write one file: a write in progress commits first, later ones wait. Dropping the hold lets
  // them go on; `retire` makes every waiting and later write fail with Closed, for good. Reads
  // go on either way. Nothing when the clock lock is poisoned (writes fail already).
  class WriteHold;
  std::optional<WriteHold> hold_writes();

  // While on, every `Writer::put` fails with InjectedFault after the record and its
  // projection are written and before its outbox row, so the write rolls back. For tests.
  void inject_fault_before_outbox(bool on);

  // Runs `op(Connection &)`, which returns std::expected<T, StoreError>, on a pooled
  // connection that goes back when it returns. Never inside a write: the pool may have no
  // other connection to give (use `Writer::connection` there).
  template <std::invocable<Connection &> Op>
  std::invoke_result_t<Op &, Connection &> read(Op &&op) const;

  // Lists and tasks. Reads filter and order on the projection rows and return views decoded
  // from the records: BadEncoding or Unreadable for the first bad row, never a partial list.
  // A deleted list or task is returned by id like any other.
  std::expected<Task, StoreError> task(const RecordId &id) const;
  std::expected<List, StoreError> list(const RecordId &id) const;
  // The live lists by sort key, then id.
  std::expected<std::vector<List>, StoreError> lists() const;
  // The live top-level tasks of a list by sort key, then id; completed ones only when asked.
  std::expected<std::vector<Task>, StoreError> tasks_in_list(const RecordId &list_id, bool include_completed) const;
  // The open ones as above, then at most `limit` completed ones, the latest first.
  std::expected<std::vector<Task>, StoreError> tasks_in_list_limited(const RecordId &list_id,
                                                                     std::uint32_t limit) const;
  // Open live starred tasks of live lists: dated ones first by due date, then sort key, id.
  std::expected<std::vector<Task>, StoreError> starred_tasks() const;
  // The live subtasks of a task, by sort key, then id.
  std::expected<std::vector<Task>, StoreError> subtasks(const RecordId &parent_id) const;
  // Live tasks of live lists due from `first` to `last`, and recurring ones first due on or
  // before `last` (once each: expanding them is the caller's work); by date, instant, key, id.
  std::expected<std::vector<Task>, StoreError> tasks_for_dates(Date first, Date last) const;

  struct SubtaskCount {
    RecordId parent_id;
    std::uint32_t total = 0;      // live subtasks
    std::uint32_t completed = 0;  // of those, completed
    bool operator==(const SubtaskCount &) const = default;
  };
  struct OpenTaskCount {
    RecordId list_id;
    std::uint32_t open = 0;  // open live top-level tasks
    bool operator==(const OpenTaskCount &) const = default;
  };
  // Per parent in the list; parents without a counted subtask have no entry.
  std::expected<std::vector<SubtaskCount>, StoreError> subtask_counts(const RecordId &list_id) const;
  // Per list, deleted lists included; lists without an open task have no entry.
  std::expected<std::vector<OpenTaskCount>, StoreError> open_task_counts() const;
  // Completed live top-level tasks of the list, capped at the largest 32-bit count.
  std::expected<std::uint32_t, StoreError> done_count(const RecordId &list_id) const;
  // Full-text search of live tasks in live lists: open ones first, then by rank. No query
  // (no word in `text`) gives an empty list without touching the database.
  std::expected<std::vector<Task>, StoreError> search(std::string_view text, std::size_t limit) const;
  // The tasks of a statement whose column 0 is a record's data, in row order.
  std::expected<std::vector<Task>, StoreError> query_tasks(std::string_view query,
                                                           std::span<const sql::Param> params) const;

  // List and task writes, each one write. Deletes only tombstone, and return every id they
  // tombstoned (the target first) for an undo.
  std::expected<List, StoreError> create_list(std::string name, const Position &position,
                                              std::string color = std::string(List::default_color));
  // At the end, marked with the kind ("default_kind").
  std::expected<List, StoreError> create_default_list(std::string name, default_list::Kind kind,
                                                      std::string color = std::string(List::default_color));
  std::expected<List, StoreError> update_list(const RecordId &id, const ListEdit &edit);
  std::expected<List, StoreError> move_list(const RecordId &id, const Position &position);
  // The list, then its live tasks with everything below them. A task met again after its
  // parent is listed again.
  std::expected<std::vector<RecordId>, StoreError> delete_list(const RecordId &id);
  // In a live list; a parent must be live and in the same list (any depth).
  std::expected<Task, StoreError> create_task(const RecordId &list_id, const std::optional<RecordId> &parent_id,
                                              std::string title, const Position &position);
  // Re-stamps exactly the fields the edit gives (and their companions: a new rule clears
  // completed_at, a cleared rule completed_until; a moved lantern day goes into its history).
  std::expected<Task, StoreError> update_task(const RecordId &id, const TaskEdit &edit);
  // To `position` among its siblings; into another live list as a top-level task, with all
  // the live tasks below it, which keep their parents and keys.
  std::expected<Task, StoreError> move_task(const RecordId &id, const std::optional<RecordId> &target_list_id,
                                            const Position &position);
  std::expected<std::vector<RecordId>, StoreError> delete_task(const RecordId &id);

  // Completion, snoozing and the undo of deletes, each one write. Times are ms since the epoch.
  //
  // A one-off task is done at the given time (now when none is given or it lies ahead of now)
  // and open again when not done. A recurring task keeps its progress in completed_until:
  // done moves it past the next open occurrence within 1464 days (and leaves it as it is when
  // there is none), not done moves it back to the last occurrence before it, or clears it.
  // Done ends a snooze; not done leaves it. Occurrences are those of the device zone.
  std::expected<Task, StoreError> set_completed(const RecordId &id, bool done);
  std::expected<Task, StoreError> set_completed_at(const RecordId &id, bool done, std::optional<std::int64_t> at_ms);
  // With a date, on a recurring task: every occurrence before the day after that date counts
  // as done (completed_until never moves back), and a snooze ends. Otherwise as done above.
  std::expected<Task, StoreError> complete_occurrence(const RecordId &id, std::optional<Date> occurrence);
  std::expected<Task, StoreError> complete_occurrence_at(const RecordId &id, std::optional<Date> occurrence,
                                                         std::optional<std::int64_t> at_ms);
  // Until any time; the due stays.
  std::expected<Task, StoreError> snooze(const RecordId &id, std::int64_t until_ms);
  // Brings back exactly the deleted lists, tasks and splits named; ids that name nothing else
  // (or a live record, which keeps its stamps) are passed over.
  std::expected<void, StoreError> restore(std::span<const RecordId> ids);

  // Habits and focus sessions. Each write is one write; views are validated before it starts
  // (Invalid), and ids of no record of the kind are Missing. A done day's field name must be
  // as `habit::done_field` gives it (Invalid otherwise); whether a day may still be marked is
  // the caller's test.
  //
  // Merged into the stored habit, if any: done days the view lacks survive.
  std::expected<void, StoreError> save_habit(const Habit &habit);
  // Sets exactly the name and the goal, both re-stamped even when unchanged.
  std::expected<void, StoreError> edit_habit(const RecordId &id, std::string name, std::uint8_t weekly_goal);
  std::expected<void, StoreError> delete_habit(const RecordId &id);
  // False is stored as a false field, never removed, so it wins over an older true elsewhere.
  std::expected<void, StoreError> set_habit_day(const RecordId &id, std::string_view done_field, bool done);
  // Marks the day done as of `at_ms` (no later than now): nothing is written when the field's
  // stamp is not older than that, though the write still commits. True when the day stands
  // done afterwards; false when a newer change that took the mark back stands instead.
  std::expected<bool, StoreError> mark_habit_day_at(const RecordId &id, std::string_view done_field,
                                                    std::uint64_t at_ms);
  // The live habits by lowercase name (bytewise), ties in row order.
  std::expected<std::vector<Habit>, StoreError> habits() const;
  struct HabitDays {
    RecordId habit_id;
    std::vector<habit::DayStamp> days;
    bool operator==(const HabitDays &) const = default;
  };
  // The live habits' done days with their fields' stamps, habits in row order.
  std::expected<std::vector<HabitDays>, StoreError> habit_day_stamps() const;
  // Stored as built: a session is saved once, under a new id.
  std::expected<void, StoreError> save_focus(const FocusSession &session);
  // The live sessions, newest day first, then by id.
  std::expected<std::vector<FocusSession>, StoreError> focus_sessions() const;

  // The settings record (fixed id). It need not exist: reads then give the defaults and the
  // pinned filters an empty text, and the first write creates it.
  std::expected<Settings, StoreError> settings() const;
  // Re-stamps only the fields whose value changes, yet always writes the record. The reminder
  // time must stay within the day (at most 1439) when the edit sets it.
  std::expected<Settings, StoreError> update_settings(const SettingsEdit &edit);
  // The text the bridge keeps the pinned task filters in; the store does not look inside.
  std::expected<std::string, StoreError> pinned_filters() const;
  std::expected<void, StoreError> set_pinned_filters(std::string text);

  // Reminder queries for the app's notifications, in the device zone with the settings'
  // all-day reminder time. Each step is its own read; nothing is written. A task whose
  // reminders cannot be computed is left out, and makes its shown reminders stale.
  //
  // The reminders of open, dated live tasks of live lists from `now` over 14 days, by time
  // (ties in row order), at most `limit`.
  std::expected<std::vector<UpcomingReminder>, StoreError> upcoming_reminders(Instant now, std::size_t limit) const;
  // Those tasks themselves, in row order.
  std::expected<std::vector<Task>, StoreError> tasks_with_reminders() const;
  // One flag per entry, true when it no longer stands: its task is gone, its list is gone,
  // unreadable or deleted, or the task no longer reminds then. A task that cannot be read, or
  // any database failure, fails the call.
  std::expected<std::vector<bool>, StoreError> stale_reminders(std::span<const ShownReminder> shown) const;
  // For each time of a live habit (a minute up to 1439), today and the 13 following local days
  // on which the habit still wants a reminder, when later than `now`; by time, at most `limit`.
  std::expected<std::vector<UpcomingHabitReminder>, StoreError> upcoming_habit_reminders(
      std::span<const HabitReminderTime> times, Instant now, std::size_t limit) const;
  // True for a habit that is gone, or that no longer wants a reminder that day.
  std::expected<std::vector<bool>, StoreError> stale_habit_reminders(std::span<const ShownHabitReminder> shown) const;

  // Every live list (by sort key, then id) and every live task of a live list (by list, top-level
  // tasks before subtasks, then sort key, then id): two separate reads. ("export" is a keyword.)
  struct Exported {
    std::vector<List> lists;
    std::vector<Task> tasks;
  };
  std::expected<Exported, StoreError> export_all() const;
  // Validates everything, then writes it in one write, each merged into the stored record of
  // its id and brought back from deletion. A task whose list is not stored (nor among `lists`)
  // is skipped and not counted.
  std::expected<ImportCounts, StoreError> import(std::span<const List> lists, std::span<const Task> tasks);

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

// Puts `record` merged into the stored record of its id and kind (its fields win where their
// stamps are newer; the stored record's other fields stay), or as it is when none is stored.
std::expected<void, StoreError> put_merged(Writer &writer, const Record &record);

// Runs `query` from the connection's statement cache with `params` bound, and hands each row
// to `on_row(const sql::Statement &)`, which returns std::expected<void, StoreError>. The first
// failure, the database's or the row's, ends the run.
template <typename OnRow>
std::expected<void, StoreError> each_row(Connection &conn, std::string_view query, std::span<const sql::Param> params,
                                         OnRow &&on_row) {
  auto select = sql::Statement::prepare(conn, query);
  if (!select) return std::unexpected(StoreError::sqlite(select.error()));
  select->bind_all(params);
  for (;;) {
    auto found = select->step();
    if (!found) return std::unexpected(StoreError::sqlite(found.error()));
    if (!*found) return {};
    if (auto done = on_row(*select); !done) return done;
  }
}

// A column holding a record id; Missing when the blob is not 16 bytes long.
std::expected<RecordId, StoreError> read_id(const sql::Statement &row, int column);

// A column holding a record's data, decoded; BadEncoding when it does not decode.
std::expected<Record, StoreError> read_record(const sql::Statement &row, int column);

// The completed_until a recurring task gets when its next open occurrence is ticked off: the
// day after the first occurrence on or after its completed_until (or its due date), looked for
// in 1464 days; none when there is no such occurrence. Recurrence without a due or a
// completed_until, or when the rule, the zone or a date cannot be handled. Reads nothing.
std::expected<std::optional<Date>, StoreError> completed_until_after_tick(const Task &task,
                                                                          const zones::Zone &device_zone);

// `record` read as a view (List, Task, …); Unreadable when it does not read.
template <typename View>
std::expected<View, StoreError> read_view(const Record &record) {
  auto view = View::from_record(record);
  if (!view) return std::unexpected(StoreError::unreadable(view.error()));
  return std::move(*view);
}

// What `read_row(const sql::Statement &)` makes of each row, in row order; its first failure
// ends the run.
template <typename Row, typename ReadRow>
std::expected<std::vector<Row>, StoreError> query_rows(Connection &conn, std::string_view query,
                                                       std::span<const sql::Param> params, ReadRow read_row) {
  std::vector<Row> out;
  auto done = each_row(conn, query, params, [&](const sql::Statement &row) -> std::expected<void, StoreError> {
    auto value = read_row(row);
    if (!value) return std::unexpected(value.error());
    out.push_back(std::move(*value));
    return {};
  });
  if (!done) return std::unexpected(done.error());
  return out;
}

// Column 0 of every row, a record's data, decoded and read as a view.
template <typename View>
std::expected<std::vector<View>, StoreError> query_views(Connection &conn, std::string_view query,
                                                         std::span<const sql::Param> params) {
  return query_rows<View>(conn, query, params, [](const sql::Statement &row) -> std::expected<View, StoreError> {
    auto record = read_record(row, 0);
    if (!record) return std::unexpected(record.error());
    return read_view<View>(*record);
  });
}

}  // namespace store
}  // namespace gornbrim
