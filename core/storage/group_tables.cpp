// The group tables' reads and writes: one statement each, every write inside a write of the
// store, so each stamps the clock like a record write.
#include "core/storage/group_tables.h"

#include <algorithm>
#include <utility>

#include "core/storage/internal/rows.h"
#include "core/storage/store.h"

namespace gornbrim::store {
namespace {

// Reads a text column that must be present as text; a failed read goes through fail, so callers
// see only StoreErrors.
std::expected<std::string, StoreError> text_column(const sql::Statement &row, int column) {
  auto text = row.text(column);
  if (!text) return fail(text.error());
  return std::move(*text);
}

}  // namespace

// The state is a single row with id 1. When it does not exist the callback never runs, and the
// result is a success holding nothing, which callers must tell apart from an error.
std::expected<std::optional<MlsState>, StoreError> mls_state(const Store &store) {
  return store.read([](Connection &conn) -> std::expected<std::optional<MlsState>, StoreError> {
    std::optional<MlsState> out;
    auto done = each_row(conn, "SELECT data, cursor FROM mls_state WHERE id = 1", {},
                         [&](const sql::Statement &row) -> std::expected<void, StoreError> {
                           auto data = row.blob(0);
                           if (!data) return fail(data.error());
                           auto cursor = row.integer(1);
                           if (!cursor) return fail(cursor.error());
                           // Assigned only once both columns have been read, so a failure on the
                           // cursor cannot leave a half-filled state.
                           out = MlsState{.snapshot = std::move(*data), .cursor = *cursor};
                           return {};
                         });
    if (!done) return std::unexpected(done.error());
    return out;
  });
}

// A group counts as local while left_at is NULL; groups that were left keep their row but are not
// listed.
std::expected<std::vector<std::string>, StoreError> local_groups(const Store &store) {
  return store.read([](Connection &conn) {
    return query_rows<std::string>(conn, "SELECT group_id FROM group_local WHERE left_at IS NULL ORDER BY group_id", {},
                                   [](const sql::Statement &row) { return text_column(row, 0); });
  });
}

// Messages come back by seq, not by arrival: rows added with seq 5 and then 3 are returned as 3,
// 5. An unknown group gives an empty list, not an error.
std::expected<std::vector<GroupMessage>, StoreError> group_messages(const Store &store, std::string_view group_id) {
  return store.read([&](Connection &conn) {
    const sql::Param params[] = {std::string(group_id)};
    return query_rows<GroupMessage>(conn, "SELECT sender, body FROM group_log WHERE group_id = ?1 ORDER BY seq", params,
                                    [](const sql::Statement &row) -> std::expected<GroupMessage, StoreError> {
                                      auto sender = text_column(row, 0);
                                      if (!sender) return std::unexpected(sender.error());
                                      auto body = text_column(row, 1);
                                      if (!body) return std::unexpected(body.error());
                                      return GroupMessage{.sender = std::move(*sender), .body = std::move(*body)};
                                    });
  });
}

// The request key is matched against the column named bill. No row gives a success holding
// nothing.
std::expected<std::optional<RecordId>, StoreError> group_task(const Store &store, std::string_view request_key) {
  return store.read([&](Connection &conn) -> std::expected<std::optional<RecordId>, StoreError> {
    const sql::Param params[] = {std::string(request_key)};
    std::optional<RecordId> out;
    auto done = each_row(conn, "SELECT task_id FROM group_tasks WHERE bill = ?1", params,
                         [&](const sql::Statement &row) -> std::expected<void, StoreError> {
                           auto blob = row.blob(0);
                           if (!blob) return fail(blob.error());
                           // A blob of any other length is treated as no link rather than as an
                           // error. The check also protects the copy below, which writes into a
                           // fixed-size array and would run past its end on a longer blob.
                           if (blob->size() != std::tuple_size_v<RecordId::Bytes>) return {};
                           RecordId::Bytes bytes;
                           std::ranges::copy(*blob, bytes.begin());
                           out = RecordId(bytes);
                           return {};
                         });
    if (!done) return std::unexpected(done.error());
    return out;
  });
}

// On conflict only data is replaced, so the stored cursor survives a new snapshot. INSERT OR
// REPLACE would delete the row first and put the cursor back to its column default.
std::expected<void, StoreError> save_mls_state(Writer &writer, std::span<const std::uint8_t> snapshot) {
  const sql::Param params[] = {sql::Blob(snapshot.begin(), snapshot.end())};
  return run(writer.connection(),
             "INSERT INTO mls_state (id, data) VALUES (1, ?1) ON CONFLICT (id) DO UPDATE SET data = excluded.data",
             params);
}

// Changes the row that save_mls_state creates, so a snapshot has to be saved first. Without that
// row the UPDATE matches nothing, which SQLite does not report as an error, and the cursor is not
// kept.
std::expected<void, StoreError> save_group_cursor(Writer &writer, std::int64_t cursor) {
  const sql::Param params[] = {cursor};
  return run(writer.connection(), "UPDATE mls_state SET cursor = ?1 WHERE id = 1", params);
}

// Joining again after leaving clears left_at on the existing row, so local_groups lists the group
// once more. For a group that is already local nothing changes.
std::expected<void, StoreError> add_local_group(Writer &writer, std::string_view group_id) {
  const sql::Param params[] = {std::string(group_id)};
  return run(writer.connection(),
             "INSERT INTO group_local (group_id) VALUES (?1) ON CONFLICT (group_id) DO UPDATE SET left_at = NULL",
             params);
}

// Keeps the row and leaves group_log alone, so group_messages still returns the history of a group
// that was left. Marking it again overwrites the earlier left_at, and an unknown group is no
// error.
std::expected<void, StoreError> mark_group_left(Writer &writer, std::string_view group_id, std::int64_t left_at) {
  const sql::Param params[] = {std::string(group_id), left_at};
  return run(writer.connection(), "UPDATE group_local SET left_at = ?2 WHERE group_id = ?1", params);
}

// A row that clashes with a uniqueness rule of the table is dropped and the call still succeeds:
// the message stored first stays, and success does not prove that this one was written.
std::expected<void, StoreError> add_group_message(Writer &writer, std::string_view group_id, std::int64_t seq,
                                                  std::string_view sender, std::string_view body) {
  const sql::Param params[] = {std::string(group_id), seq, std::string(sender), std::string(body)};
  return run(writer.connection(),
             "INSERT OR IGNORE INTO group_log (group_id, seq, sender, body) VALUES (?1, ?2, ?3, ?4)", params);
}

// Unlike add_group_message, the later row wins here: a clashing row is deleted and the new one
// takes its place. The id is stored as a blob, the form in which group_task reads it back.
std::expected<void, StoreError> set_group_task(Writer &writer, std::string_view request_key, const RecordId &task_id) {
  const sql::Param params[] = {std::string(request_key), sql::id_blob(task_id)};
  return run(writer.connection(), "INSERT OR REPLACE INTO group_tasks (bill, task_id) VALUES (?1, ?2)", params);
}

// Removes only the link; the task it pointed to is not touched. Clearing a key that has no link
// succeeds too.
std::expected<void, StoreError> clear_group_task(Writer &writer, std::string_view request_key) {
  const sql::Param params[] = {std::string(request_key)};
  return run(writer.connection(), "DELETE FROM group_tasks WHERE bill = ?1", params);
}

// This and the overloads below each open a write of their own. Inside the lambda the Writer
// argument selects the overload above, so the call does not recurse. Code already in a write
// should call the Writer overload with its own writer, so that its changes commit together.
std::expected<void, StoreError> save_mls_state(Store &store, std::span<const std::uint8_t> snapshot) {
  return store.write([&](Writer &w) { return save_mls_state(w, snapshot); });
}

// Calling this after the Store overload of save_mls_state makes two commits, so a failure between
// them leaves the new snapshot with the old cursor.
std::expected<void, StoreError> save_group_cursor(Store &store, std::int64_t cursor) {
  return store.write([&](Writer &w) { return save_group_cursor(w, cursor); });
}

std::expected<void, StoreError> add_local_group(Store &store, std::string_view group_id) {
  return store.write([&](Writer &w) { return add_local_group(w, group_id); });
}

std::expected<void, StoreError> mark_group_left(Store &store, std::string_view group_id, std::int64_t left_at) {
  return store.write([&](Writer &w) { return mark_group_left(w, group_id, left_at); });
}

// The views are copied into parameters while the write runs, so they need to stay valid only until
// this returns.
std::expected<void, StoreError> add_group_message(Store &store, std::string_view group_id, std::int64_t seq,
                                                  std::string_view sender, std::string_view body) {
  return store.write([&](Writer &w) { return add_group_message(w, group_id, seq, sender, body); });
}

std::expected<void, StoreError> set_group_task(Store &store, std::string_view request_key, const RecordId &task_id) {
  return store.write([&](Writer &w) { return set_group_task(w, request_key, task_id); });
}

// To move a link to another task, set_group_task alone is enough; clearing first would add a
// second commit, with no link in between.
std::expected<void, StoreError> clear_group_task(Store &store, std::string_view request_key) {
  return store.write([&](Writer &w) { return clear_group_task(w, request_key); });
}

}  // namespace gornbrim::store
