// What the store's feature modules share, and only they: reading rows and records, the merge
// that imports and habits write with, the raw task query, and the keys and tombstones of the
// list and task writes. Internal to core/storage: nothing outside it includes this header.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/domain/sort_key.h"
#include "core/domain/task.h"
#include "core/storage/connection.h"
#include "core/storage/edits.h"
#include "core/storage/sql.h"
#include "core/storage/store.h"
#include "core/storage/store_error.h"

namespace gornbrim::store {

// Minutes after midnight run 0 … 1439.
inline constexpr std::uint16_t last_minute_of_day = 1439;

// Puts `record` merged into the stored record of its id and kind (its fields win where their
// stamps are newer; the stored record's other fields stay), or as it is when none is stored.
std::expected<void, StoreError> put_merged(Writer &writer, const Record &record);

// The settings record (fixed id), or none on a database that has never written one.
std::expected<std::optional<Record>, StoreError> stored_settings(Connection &conn);
// The stored settings record, or a new one holding the defaults with this write's stamp.
std::expected<Record, StoreError> settings_to_edit(Writer &writer);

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

// Runs `query` with `params` bound, to its end.
std::expected<void, StoreError> run(Connection &conn, std::string_view query, std::span<const sql::Param> params = {});
// Column 0 of the first row of `query` as a truth value (any non-zero integer); false when it
// returns no row.
std::expected<bool, StoreError> ask(Connection &conn, std::string_view query, std::span<const sql::Param> params = {});

// A column holding a record id; Missing when the blob is not 16 bytes long.
std::expected<RecordId, StoreError> read_id(const sql::Statement &row, int column);

// A column holding a record's data, decoded; BadEncoding when it does not decode.
std::expected<Record, StoreError> read_record(const sql::Statement &row, int column);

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

// The ids in column 0 of `query` run with ?1 bound to `id`, in row order; the statement
// stays in the connection's cache. Missing when a blob is not 16 bytes long.
std::expected<std::vector<RecordId>, StoreError> ids(Writer &writer, std::string_view query, const RecordId &id);

// The tasks of a statement whose column 0 is a record's data, in row order.
std::expected<std::vector<Task>, StoreError> query_tasks(const Store &store, std::string_view query,
                                                         std::span<const sql::Param> params);

// A key at `position` among the live lists, or among the live tasks of one list under one
// parent (none: the list's top level), in (sort_key, id) order, leaving out `excluded`, the
// item being moved. Only the neighbours are read, a row at a time through the siblings'
// index (the first or last sibling, or the anchor and the one beside it), so the cost does
// not grow with the list. Invalid for a malformed key among those read; Missing when the
// anchor is not a live sibling; Rebalance when no key fits between the neighbours.
std::expected<SortKey, StoreError> list_sort_key(Writer &writer, const Position &position,
                                                 const std::optional<RecordId> &excluded);
std::expected<SortKey, StoreError> task_sort_key(Writer &writer, const RecordId &list_id,
                                                 const std::optional<RecordId> &parent_id, const Position &position,
                                                 const std::optional<RecordId> &excluded);
// Tombstones the task and every live task below it, however deep; the ids, the task first,
// then level by level. Ends on any stored parent links, cycles included.
std::expected<std::vector<RecordId>, StoreError> tombstone_task(Writer &writer, const RecordId &id);

}  // namespace gornbrim::store
