// Projections: the rows that queries filter and sort on instead of decoding records. A list
// record has one lists row; a task record one tasks row and, while it is not deleted, one
// task_search row keyed by the tasks row's rowid, which a task keeps as long as it exists.
// Other kinds have none. Only `Writer::put_projection` writes them (through `write_projection`),
// inside a write, so a record and its rows change together. Pure functions and plain values,
// but for the reads and that write.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/domain/record.h"
#include "core/storage/connection.h"
#include "core/storage/sql.h"
#include "core/storage/store_error.h"

namespace gornbrim {

struct ListRow {
  std::string name;
  std::string color;
  std::string icon;
  std::string sort_key;
  bool deleted = false;

  bool operator==(const ListRow &) const = default;
};

// In the column order of the tasks table.
struct TaskRow {
  sql::Blob list_id;
  std::optional<sql::Blob> parent_id;
  std::string title;
  std::string notes;
  std::string sort_key;
  bool starred = false;
  std::int64_t priority = 0;
  std::optional<std::string> due_date;   // "YYYY-MM-DD"
  std::optional<std::string> due_local;  // timed only: "YYYY-MM-DDTHH:MM:SS", always with seconds
  std::optional<std::string> due_tz;     // timed only: the zone name as stored
  std::optional<std::int64_t> due_at;    // timed only, and only for a known zone: UTC ms
  std::optional<std::string> rrule;
  std::optional<std::int64_t> completed_at;
  std::optional<std::string> completed_until;
  bool deleted = false;  // the task's own flag; a task in a deleted list stays 0
  bool has_reminders = false;

  bool operator==(const TaskRow &) const = default;
};

struct NoRow {
  bool operator==(const NoRow &) const = default;
};

// Equal when the same alternative with every field equal.
using Projection = std::variant<NoRow, ListRow, TaskRow>;

namespace store {

// The rows `record` yields; Unreadable when its list or task view cannot read it.
std::expected<Projection, StoreError> projection(const Record &record);

// The rows stored for `record` (NoRow when they are missing); Storage when a column has
// another type or a statement fails.
std::expected<Projection, StoreError> read_projection(Connection &conn, const Record &record);

// Writes the rows `record` yields over those stored for it, on the write's connection.
std::expected<void, StoreError> write_projection(Connection &conn, const Record &record);

// Empties task_search and fills it again from the live tasks rows, statement by statement; a
// failure keeps the rows written before it.
std::expected<void, StoreError> rebuild_search_index(Connection &conn);

}  // namespace store
}  // namespace gornbrim
