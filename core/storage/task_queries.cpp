// The store's reads of lists and tasks: the projection rows choose and order, the records give
// the content.
#include "core/storage/tasks.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "core/domain/codec.h"
#include "core/storage/internal/rows.h"
#include "core/storage/search.h"
#include "core/storage/store.h"

namespace gornbrim::store {
namespace {

// SQLite hands counts over as signed 64-bit integers. A value outside 0 to 4294967295 is refused
// before the cast could wrap it: 4294967296 would otherwise come out as 0.
std::expected<std::uint32_t, StoreError> read_count(const sql::Statement &stmt, int column) {
  auto value = stmt.integer(column);
  if (!value) return fail(value.error());
  if (*value < 0 || *value > std::numeric_limits<std::uint32_t>::max()) return fail(SqliteError::without_code());
  return static_cast<std::uint32_t>(*value);
}

}  // namespace

// The query must select the record's data as its first column, since read_task looks at nothing
// else, and the result keeps the row order the query asks for. A row that read_task refuses fails
// the whole read instead of being left out.
std::expected<std::vector<Task>, StoreError> query_tasks(const Store &store, std::string_view query,
                                                         std::span<const sql::Param> params) {
  // Nearly every stored task is in the codec's own form and is read in place; any other goes
  // through the record, which also names the fault of a bad one.
  const auto read_task = [](const sql::Statement &row) -> std::expected<Task, StoreError> {
    auto data = row.blob(0);
    if (!data) return fail(data.error());
    if (auto task = Task::from_written(*data)) return std::move(*task);
    auto record = codec::decode_record(*data);
    // Bytes that do not decode end here as a bad encoding. Bytes that decode but do not form a
    // task fail in read_view below, whose error can name the field.
    if (!record) return std::unexpected(StoreError::bad_encoding(record.error()));
    return store::read_view<Task>(*record);
  };
  return store.read([&](Connection &conn) { return store::query_rows<Task>(conn, query, params, read_task); });
}

// A deleted task is returned too, with its deleted flag set, so a caller that wants a live one has
// to check. Passing the kind to load makes the id of a list fail as Missing.
std::expected<Task, StoreError> task(const Store &store, const RecordId &id) {
  return store.read([&](Connection &conn) -> std::expected<Task, StoreError> {
    auto record = store::load(conn, id, RecordKind::Task);
    if (!record) return std::unexpected(record.error());
    return store::read_view<Task>(*record);
  });
}

std::expected<List, StoreError> list(const Store &store, const RecordId &id) {
  return store.read([&](Connection &conn) -> std::expected<List, StoreError> {
    auto record = store::load(conn, id, RecordKind::List);
    if (!record) return std::unexpected(record.error());
    return store::read_view<List>(*record);
  });
}

// Two lists may hold the same sort_key; the id as second key keeps their order the same from one
// read to the next.
std::expected<std::vector<List>, StoreError> lists(const Store &store) {
  return store.read([&](Connection &conn) {
    return store::query_views<List>(
        conn,
        "SELECT r.data FROM lists l JOIN records r ON r.record_id = l.id WHERE l.deleted = 0 ORDER BY l.sort_key, l.id",
        {});
  });
}

std::expected<std::vector<Task>, StoreError> tasks_in_list(const Store &store, const RecordId &list_id,
                                                           bool include_completed) {
  // With ?2 as 1 the OR in the query holds for each row, so completed tasks come along at the
  // place their own sort_key gives them. With 0 only rows without completed_at pass.
  const sql::Param params[] = {sql::id_blob(list_id), std::int64_t{include_completed ? 1 : 0}};
  return query_tasks(
      store,
      "SELECT r.data FROM tasks t JOIN records r ON r.record_id = t.id WHERE t.list_id = ?1 AND t.parent_id IS NULL "
      "AND "
      "t.deleted = 0 AND (?2 OR t.completed_at IS NULL) ORDER BY t.sort_key, t.id",
      params);
}

// The limit counts completed tasks only; the open ones come back in full and first. With three
// open tasks and two completed at 10 and 20, a limit of 1 gives the three and then the one
// completed at 20.
std::expected<std::vector<Task>, StoreError> tasks_in_list_limited(const Store &store, const RecordId &list_id,
                                                                   std::uint32_t limit) {
  auto open = tasks_in_list(store, list_id, false);
  if (!open) return open;
  const sql::Param params[] = {sql::id_blob(list_id), std::int64_t{limit}};
  auto done = query_tasks(
      store,
      "SELECT r.data FROM tasks t JOIN records r ON r.record_id = t.id WHERE t.list_id = ?1 AND t.parent_id IS NULL "
      "AND "
      "t.deleted = 0 AND t.completed_at IS NOT NULL ORDER BY t.completed_at DESC, t.id LIMIT ?2",
      params);
  if (!done) return done;
  open->insert(open->end(), std::make_move_iterator(done->begin()), std::make_move_iterator(done->end()));
  return open;
}

// The sort on "due_date IS NULL" yields 0 for dated tasks and 1 for undated ones, which puts the
// undated last; SQLite would otherwise sort NULL first. The join on lists drops live tasks whose
// list is deleted. Starred subtasks are included, as nothing here tests parent_id.
std::expected<std::vector<Task>, StoreError> starred_tasks(const Store &store) {
  return query_tasks(
      store,
      "SELECT r.data FROM tasks t JOIN records r ON r.record_id = t.id JOIN lists l ON l.id = t.list_id WHERE "
      "t.starred "
      "= 1 AND t.deleted = 0 AND l.deleted = 0 AND t.completed_at IS NULL ORDER BY t.due_date IS NULL, t.due_date, "
      "t.sort_key, t.id",
      {});
}

std::expected<std::vector<Task>, StoreError> subtasks(const Store &store, const RecordId &parent_id) {
  const sql::Param params[] = {sql::id_blob(parent_id)};
  return query_tasks(
      store,
      "SELECT r.data FROM tasks t JOIN records r ON r.record_id = t.id WHERE t.parent_id = ?1 AND t.deleted = 0 ORDER "
      "BY t.sort_key, t.id",
      params);
}

// Both bounds are inclusive. A recurring task comes back once, as one row, when its due_date is on
// or before the last day, however long before the first day that is; its occurrences are not
// worked out here. Completed tasks are kept.
std::expected<std::vector<Task>, StoreError> tasks_for_dates(const Store &store, Date first, Date last) {
  const sql::Param params[] = {format_date(first), format_date(last)};
  return query_tasks(
      store,
      "SELECT r.data FROM tasks t JOIN records r ON r.record_id = t.id JOIN lists l ON l.id = t.list_id WHERE "
      "t.deleted = 0 AND l.deleted = 0 AND t.due_date IS NOT NULL AND ( (t.rrule IS NULL AND t.due_date BETWEEN ?1 AND "
      "?2) OR (t.rrule IS NOT NULL AND t.due_date <= ?2)) ORDER BY t.due_date, t.due_at, t.sort_key, t.id",
      params);
}

std::expected<std::vector<SubtaskCount>, StoreError> subtask_counts(const Store &store, const RecordId &list_id) {
  const sql::Param params[] = {sql::id_blob(list_id)};
  return store.read([&](Connection &conn) {
    // count(completed_at) skips NULL, so one completed subtask out of two gives total 2 and
    // completed 1. A parent without live subtasks forms no group and has no entry.
    return store::query_rows<SubtaskCount>(
        conn,
        "SELECT parent_id, count(*), count(completed_at) FROM tasks WHERE list_id = ?1 AND parent_id IS NOT NULL AND "
        "deleted = 0 GROUP BY parent_id",
        params, [](const sql::Statement &row) -> std::expected<SubtaskCount, StoreError> {
          auto parent = store::read_id(row, 0);
          if (!parent) return std::unexpected(parent.error());
          auto total = read_count(row, 1);
          if (!total) return std::unexpected(total.error());
          auto completed = read_count(row, 2);
          if (!completed) return std::unexpected(completed.error());
          return SubtaskCount{.parent_id = *parent, .total = *total, .completed = *completed};
        });
  });
}

std::expected<std::vector<OpenTaskCount>, StoreError> open_task_counts(const Store &store) {
  return store.read([&](Connection &conn) {
    // The query does not join lists, so a deleted list that still holds live tasks is counted, and
    // it sets no order, so a caller must not rely on one.
    return store::query_rows<OpenTaskCount>(
        conn,
        "SELECT list_id, count(*) FROM tasks WHERE deleted = 0 AND parent_id IS NULL AND completed_at IS NULL GROUP BY "
        "list_id",
        {}, [](const sql::Statement &row) -> std::expected<OpenTaskCount, StoreError> {
          auto list = store::read_id(row, 0);
          if (!list) return std::unexpected(list.error());
          auto open = read_count(row, 1);
          if (!open) return std::unexpected(open.error());
          return OpenTaskCount{.list_id = *list, .open = *open};
        });
  });
}

std::expected<std::uint32_t, StoreError> done_count(const Store &store, const RecordId &list_id) {
  return store.read([&](Connection &conn) -> std::expected<std::uint32_t, StoreError> {
    // Prepared at each call and kept out of the statement cache, which holds the queries the
    // list screens repeat.
    sqlite3_stmt *raw = nullptr;
    static constexpr std::string_view query =
        "SELECT count(*) FROM tasks WHERE list_id = ?1 AND parent_id IS NULL AND deleted = 0 AND completed_at IS NOT "
        "NULL";
    int rc = sqlite3_prepare_v2(conn.handle(), query.data(), static_cast<int>(query.size()), &raw, nullptr);
    // The owner is made before rc is checked, so each return below finalizes the statement. After
    // a failed prepare the pointer is null, which SQLite accepts as a no-op.
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> stmt(raw, sqlite3_finalize);
    if (rc != SQLITE_OK) return fail(SqliteError::from_result(rc));
    rc = sqlite3_bind_blob(raw, 1, list_id.bytes().data(), static_cast<int>(list_id.bytes().size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return fail(SqliteError::from_result(rc));
    rc = sqlite3_step(raw);
    // An aggregate without GROUP BY answers one row even when no task matches, with 0 for an
    // unknown list. SQLITE_DONE is therefore a failure here, but not a result code that describes
    // one.
    if (rc != SQLITE_ROW) return fail(rc == SQLITE_DONE ? SqliteError::without_code() : SqliteError::from_result(rc));
    if (sqlite3_column_type(raw, 0) != SQLITE_INTEGER) return fail(SqliteError::without_code());
    std::int64_t count = sqlite3_column_int64(raw, 0);
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::uint32_t>::max()));
  });
}

std::expected<std::vector<Task>, StoreError> search(const Store &store, std::string_view text, std::size_t limit) {
  auto query = search::fts_query(text);
  // A text that gives no search query is an empty result, not an error, and the database is not
  // touched.
  if (!query) return std::vector<Task>{};
  constexpr auto largest = static_cast<std::size_t>(std::numeric_limits<std::int64_t>::max());
  // SQLite takes a negative LIMIT as no limit. A size_t above the largest signed 64-bit value
  // would turn negative in the cast, so it is capped first.
  const sql::Param params[] = {std::move(*query), static_cast<std::int64_t>(std::min(limit, largest))};
  // bm25 gives better matches smaller numbers, so ascending order puts the best first, within the
  // open tasks and then within the completed ones.
  return query_tasks(
      store,
      "SELECT r.data FROM task_search s JOIN tasks t ON t.rowid = s.rowid JOIN records r ON r.record_id = t.id JOIN "
      "lists l ON l.id = t.list_id WHERE task_search MATCH ?1 AND t.deleted = 0 AND l.deleted = 0 ORDER BY "
      "t.completed_at IS NOT NULL, bm25(task_search) LIMIT ?2",
      params);
}

}  // namespace gornbrim::store
