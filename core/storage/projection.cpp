/*
 * Turns a list or task record into a plain row value, writes that value with SQL, and reads it
 * back into the same type, so a computed and a stored projection compare with `==`. A write starts
 * from `projection`, so a record that its view cannot read fails before a statement runs. A task's
 * write then replaces its search row under the rowid of its tasks row. No transaction is opened
 * here: the caller supplies one if the statements must take effect together. The helpers return
 * `SqliteError`, which the `store` functions wrap in a `StoreError`.
 */
#include "core/storage/projection.h"

#include <fmt/format.h>

#include <chrono>

#include "core/domain/civil_time.h"
#include "core/domain/list.h"
#include "core/domain/recurrence.h"
#include "core/domain/task.h"
#include "core/domain/zones.h"
#include "core/storage/search.h"

namespace gornbrim {
namespace {

// Seconds always written, never a fraction or an offset.
std::string format_local_seconds(const LocalDateTime &local) {
  // The cast drops the fraction. 09:05:07.250 becomes 32707 s: 32707 / 3600 = 9, 32707 / 60 % 60 =
  // 545 % 60 = 5, and 32707 % 60 = 7.
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(local.time).count();
  return fmt::format("{}T{:02}:{:02}:{:02}", format_date(local.date), seconds / 3600, seconds / 60 % 60, seconds % 60);
}

// Sets only the columns that apply and clears none, so `row` must come in with its four due
// columns empty. An all-day due fills due_date and returns.
void project_due(const Due &due, TaskRow &row) {
  if (const auto *date = std::get_if<Date>(&due)) {
    row.due_date = format_date(*date);
    return;
  }
  const auto &timed = std::get<DueDateTime>(due);
  row.due_date = format_date(timed.local.date);
  row.due_local = format_local_seconds(timed.local);
  row.due_tz = timed.tz;
  // An unknown zone still fills the other three columns; only the instant stays open.
  if (const zones::Zone *zone = zones::find(timed.tz)) {
    // Works from the local time itself, not from the text above, so a fraction missing in
    // due_local still counts in due_at. If the conversion gives nothing, due_at stays empty.
    if (auto at = recurrence::local_to_utc(timed.local, *zone)) row.due_at = to_unix_ms(*at);
  }
}

// The due columns start empty and `project_due` fills them when there is a due. The reminders
// shrink to one flag: has_reminders says that the list is not empty, whatever offsets it holds.
TaskRow task_row(const Task &task) {
  TaskRow row{
      .list_id = sql::id_blob(task.list_id),
      .parent_id = task.parent_id ? std::optional(sql::id_blob(*task.parent_id)) : std::nullopt,
      .title = task.title,
      .notes = task.notes,
      .sort_key = task.sort_key.text(),
      .starred = task.starred,
      .priority = task.priority,
      .due_date = std::nullopt,
      .due_local = std::nullopt,
      .due_tz = std::nullopt,
      .due_at = std::nullopt,
      .rrule = task.rrule,
      .completed_at = task.completed_at,
      .completed_until = task.completed_until ? std::optional(format_date(*task.completed_until)) : std::nullopt,
      .deleted = task.deleted,
      .has_reminders = !task.reminders.empty(),
  };
  if (task.due) project_due(*task.due, row);
  return row;
}

// Joins title and notes with a newline, so the last word of one does not run into the first of the
// other; with empty notes the newline stays, as in "buy milk\n". The text is stored folded, so a
// search has to fold its words the same way. This is a plain INSERT: a row already under `rowid`
// must be removed first.
std::expected<void, SqliteError> insert_search_row(Connection &conn, std::int64_t rowid, std::string_view title,
                                                   std::string_view notes) {
  std::string text(title);
  text += '\n';
  text += notes;
  auto insert = sql::Statement::prepare(conn, "INSERT INTO task_search (rowid, text) VALUES (?1, ?2)");
  if (!insert) return std::unexpected(insert.error());
  insert->bind_int(1, rowid).bind_text(2, search::fold(text));
  return insert->run();
}

// REPLACE deletes a conflicting row and inserts a new one, so a list is not promised a stable
// rowid as a task is. Nothing here is keyed by a list's rowid.
std::expected<void, SqliteError> write_list_row(Connection &conn, const RecordId &id, const ListRow &row) {
  auto upsert = sql::Statement::prepare(
      conn, "INSERT OR REPLACE INTO lists (id, name, color, icon, sort_key, deleted) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  if (!upsert) return std::unexpected(upsert.error());
  upsert->bind_id(1, id)
      .bind_text(2, row.name)
      .bind_text(3, row.color)
      .bind_text(4, row.icon)
      .bind_text(5, row.sort_key)
      .bind_bool(6, row.deleted);
  return upsert->run();
}

// The order matters: the tasks row is written first, because its rowid is the key of the search
// row; then the old search row goes, and a new one is added for a live task. The first failure
// returns at once and undoes nothing itself.
std::expected<void, SqliteError> write_task_row(Connection &conn, const RecordId &id, const TaskRow &row) {
  {
    // Updated in place, so the task keeps its rowid, and with it its search row's key.
    auto upsert = sql::Statement::prepare(
        conn,
        "INSERT INTO tasks (id, list_id, parent_id, title, notes, sort_key, starred, priority, due_date, due_local, "
        "due_tz, due_at, rrule, completed_at, completed_until, deleted, has_reminders) VALUES (?1, ?2, ?3, ?4, ?5, ?6, "
        "?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17) ON CONFLICT (id) DO UPDATE SET list_id = "
        "excluded.list_id, parent_id = excluded.parent_id, title = excluded.title, notes = excluded.notes, sort_key = "
        "excluded.sort_key, starred = excluded.starred, priority = excluded.priority, due_date = excluded.due_date, "
        "due_local = excluded.due_local, due_tz = excluded.due_tz, due_at = excluded.due_at, rrule = excluded.rrule, "
        "completed_at = excluded.completed_at, completed_until = excluded.completed_until, deleted = "
        "excluded.deleted, has_reminders = excluded.has_reminders");
    if (!upsert) return std::unexpected(upsert.error());
    // The numbers follow the column list of the INSERT. A new column needs its place there, in
    // VALUES, in the DO UPDATE list and here; one left out of DO UPDATE would keep its old value
    // on every edit.
    upsert->bind_id(1, id)
        .bind_blob(2, row.list_id)
        .bind_blob(3, row.parent_id)
        .bind_text(4, row.title)
        .bind_text(5, row.notes)
        .bind_text(6, row.sort_key)
        .bind_bool(7, row.starred)
        .bind_int(8, row.priority)
        .bind_text(9, row.due_date)
        .bind_text(10, row.due_local)
        .bind_text(11, row.due_tz)
        .bind_int(12, row.due_at)
        .bind_text(13, row.rrule)
        .bind_int(14, row.completed_at)
        .bind_text(15, row.completed_until)
        .bind_bool(16, row.deleted)
        .bind_bool(17, row.has_reminders);
    if (auto done = upsert->run(); !done) return done;
  }
  std::int64_t rowid = 0;
  {
    // Looked up by id rather than taken from the connection's last insert, because the upsert may
    // have updated an existing row, and then the last inserted rowid belongs to some other row.
    auto select = sql::row_by_id(conn, "SELECT rowid FROM tasks WHERE id = ?1", id);
    if (!select) return std::unexpected(select.error());
    // The row was written just above, so its absence is an error, though one with no SQLite code
    // to report.
    if (!*select) return std::unexpected(SqliteError::without_code());
    auto value = (*select)->integer(0);
    if (!value) return std::unexpected(value.error());
    rowid = *value;
  }
  {
    // Also runs for a new task, where it matches nothing and still succeeds.
    auto remove = sql::Statement::prepare(conn, "DELETE FROM task_search WHERE rowid = ?1");
    if (!remove) return std::unexpected(remove.error());
    remove->bind_int(1, rowid);
    if (auto done = remove->run(); !done) return done;
  }
  // Checked after the DELETE, so a task that has just been deleted loses the search row of its
  // earlier state.
  if (row.deleted) return {};
  return insert_search_row(conn, rowid, row.title, row.notes);
}

// Reads a statement's columns in order, keeping the first failure.
class Columns {
 public:
  explicit Columns(const sql::Statement &stmt) : _stmt(stmt) {}

  // `T` is deduced from both the field and the reader, so a reader of another type does not
  // compile. The position comes from the number of calls, so they must follow the order of the
  // SELECT list.
  template <typename T>
  void read(T &out, std::expected<T, SqliteError> (sql::Statement::*reader)(int) const) {
    int column = _next++;
    // After a failure the remaining fields keep their defaults, so a caller has to check `error`
    // before it uses the row.
    if (_error) return;
    auto value = (_stmt.*reader)(column);
    if (value) {
      out = std::move(*value);
    } else {
      _error = value.error();
    }
  }

  const std::optional<SqliteError> &error() const { return _error; }

 private:
  // A reference, so the statement must outlive this object and stay on the same row while it is
  // read.
  const sql::Statement &_stmt;
  int _next = 0;
  std::optional<SqliteError> _error;
};

std::expected<Projection, SqliteError> read_list_row(Connection &conn, const RecordId &id) {
  auto select = sql::row_by_id(conn, "SELECT name, color, icon, sort_key, deleted FROM lists WHERE id = ?1", id);
  if (!select) return std::unexpected(select.error());
  // A missing row is an answer, not an error: the outer `expected` tells whether the query worked,
  // the inner value whether it found a row.
  if (!*select) return NoRow{};
  ListRow row;
  Columns columns(**select);
  columns.read(row.name, &sql::Statement::text);
  columns.read(row.color, &sql::Statement::text);
  columns.read(row.icon, &sql::Statement::text);
  columns.read(row.sort_key, &sql::Statement::text);
  columns.read(row.deleted, &sql::Statement::boolean);
  if (columns.error()) return std::unexpected(*columns.error());
  return row;
}

std::expected<Projection, SqliteError> read_task_row(Connection &conn, const RecordId &id) {
  auto select = sql::row_by_id(
      conn,
      "SELECT list_id, parent_id, title, notes, sort_key, starred, priority, due_date, due_local, due_tz, due_at, "
      "rrule, completed_at, completed_until, deleted, has_reminders FROM tasks WHERE id = ?1",
      id);
  if (!select) return std::unexpected(select.error());
  if (!*select) return NoRow{};
  TaskRow row;
  Columns columns(**select);
  // These reads match the SELECT list above position by position. Swapping two of the same type,
  // such as title and notes, would still compile and run. The optional readers keep NULL apart
  // from empty text, which `==` treats as different.
  columns.read(row.list_id, &sql::Statement::blob);
  columns.read(row.parent_id, &sql::Statement::optional_blob);
  columns.read(row.title, &sql::Statement::text);
  columns.read(row.notes, &sql::Statement::text);
  columns.read(row.sort_key, &sql::Statement::text);
  columns.read(row.starred, &sql::Statement::boolean);
  columns.read(row.priority, &sql::Statement::integer);
  columns.read(row.due_date, &sql::Statement::optional_text);
  columns.read(row.due_local, &sql::Statement::optional_text);
  columns.read(row.due_tz, &sql::Statement::optional_text);
  columns.read(row.due_at, &sql::Statement::optional_integer);
  columns.read(row.rrule, &sql::Statement::optional_text);
  columns.read(row.completed_at, &sql::Statement::optional_integer);
  columns.read(row.completed_until, &sql::Statement::optional_text);
  columns.read(row.deleted, &sql::Statement::boolean);
  columns.read(row.has_reminders, &sql::Statement::boolean);
  if (columns.error()) return std::unexpected(*columns.error());
  return row;
}

}  // namespace

namespace store {

// A deleted list or task still yields a full row with its flag set; `NoRow` is for the other
// kinds.
std::expected<Projection, StoreError> projection(const Record &record) {
  switch (record.kind) {
    case RecordKind::List: {
      auto list = List::from_record(record);
      if (!list) return std::unexpected(StoreError::unreadable(list.error()));
      return ListRow{.name = list->name,
                     .color = list->color,
                     .icon = list->icon,
                     .sort_key = list->sort_key.text(),
                     .deleted = list->deleted};
    }
    case RecordKind::Task: {
      auto task = Task::from_record(record);
      if (!task) return std::unexpected(StoreError::unreadable(task.error()));
      return task_row(*task);
    }
    default:
      // The fields are not looked at, so a record of another kind gives `NoRow` even when a field
      // has an odd type.
      return NoRow{};
  }
}

// Uses only the kind and id of `record`; its fields may differ from what is stored, which lets a
// caller compare the two.
std::expected<Projection, StoreError> read_projection(Connection &conn, const Record &record) {
  // Starting from `NoRow` covers the kinds that match neither test below, without a query.
  std::expected<Projection, SqliteError> found = NoRow{};
  if (record.kind == RecordKind::List) found = read_list_row(conn, record.id);
  if (record.kind == RecordKind::Task) found = read_task_row(conn, record.id);
  if (!found) return std::unexpected(StoreError::sqlite(found.error()));
  return std::move(*found);
}

std::expected<void, StoreError> rebuild_search_index(Connection &conn) {
  // Emptied first, because the inserts reuse the rowids of the tasks rows and would otherwise meet
  // the old entries.
  if (auto emptied = sql::execute(conn, "DELETE FROM task_search"); !emptied) {
    return std::unexpected(StoreError::sqlite(emptied.error()));
  }
  auto select = sql::Statement::prepare(conn, "SELECT rowid, title, notes FROM tasks WHERE deleted = 0");
  if (!select) return std::unexpected(StoreError::sqlite(select.error()));
  // The scan stays open while rows are inserted. It reads tasks and the inserts go to task_search,
  // so they do not disturb it.
  for (;;) {
    auto found = select->step();
    if (!found) return std::unexpected(StoreError::sqlite(found.error()));
    // The end of the scan is the only successful way out; with no live tasks it comes at once and
    // leaves the index empty.
    if (!*found) return {};
    auto rowid = select->integer(0);
    auto title = select->text(1);
    auto notes = select->text(2);
    if (!rowid) return std::unexpected(StoreError::sqlite(rowid.error()));
    if (!title) return std::unexpected(StoreError::sqlite(title.error()));
    if (!notes) return std::unexpected(StoreError::sqlite(notes.error()));
    if (auto inserted = insert_search_row(conn, *rowid, *title, *notes); !inserted) {
      return std::unexpected(StoreError::sqlite(inserted.error()));
    }
  }
}

std::expected<void, StoreError> write_projection(Connection &conn, const Record &record) {
  auto rows = projection(record);
  if (!rows) return std::unexpected(rows.error());
  // A default `expected<void, …>` holds success, so for `NoRow` both tests below are skipped and
  // the call succeeds without touching the database.
  std::expected<void, SqliteError> written;
  if (const auto *list = std::get_if<ListRow>(&*rows)) written = write_list_row(conn, record.id, *list);
  if (const auto *task = std::get_if<TaskRow>(&*rows)) written = write_task_row(conn, record.id, *task);
  if (!written) return std::unexpected(StoreError::sqlite(written.error()));
  return {};
}

}  // namespace store
}  // namespace gornbrim
