// The store's lists and tasks: reads on the projection rows, and the writes that create, edit,
// move and delete them. Thread-safe as the store is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/default_list.h"
#include "core/domain/ids.h"
#include "core/domain/list.h"
#include "core/domain/task.h"
#include "core/storage/edits.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// Lists and tasks. Reads filter and order on the projection rows and return views decoded
// from the records: BadEncoding or Unreadable for the first bad row, never a partial list.
// A deleted list or task is returned by id like any other.
std::expected<Task, StoreError> task(const Store &store, const RecordId &id);
std::expected<List, StoreError> list(const Store &store, const RecordId &id);
// The live lists by sort key, then id.
std::expected<std::vector<List>, StoreError> lists(const Store &store);
// The live top-level tasks of a list by sort key, then id; completed ones only when asked.
std::expected<std::vector<Task>, StoreError> tasks_in_list(const Store &store, const RecordId &list_id,
                                                           bool include_completed);
// The open ones as above, then at most `limit` completed ones, the latest first.
std::expected<std::vector<Task>, StoreError> tasks_in_list_limited(const Store &store, const RecordId &list_id,
                                                                   std::uint32_t limit);
// Open live starred tasks of live lists: dated ones first by due date, then sort key, id.
std::expected<std::vector<Task>, StoreError> starred_tasks(const Store &store);
// The live subtasks of a task, by sort key, then id.
std::expected<std::vector<Task>, StoreError> subtasks(const Store &store, const RecordId &parent_id);
// Live tasks of live lists due from `first` to `last`, and recurring ones first due on or
// before `last` (once each: expanding them is the caller's work); by date, instant, key, id.
std::expected<std::vector<Task>, StoreError> tasks_for_dates(const Store &store, Date first, Date last);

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
std::expected<std::vector<SubtaskCount>, StoreError> subtask_counts(const Store &store, const RecordId &list_id);
// Per list, deleted lists included; lists without an open task have no entry.
std::expected<std::vector<OpenTaskCount>, StoreError> open_task_counts(const Store &store);
// Completed live top-level tasks of the list, capped at the largest 32-bit count.
std::expected<std::uint32_t, StoreError> done_count(const Store &store, const RecordId &list_id);
// Full-text search of live tasks in live lists: open ones first, then by rank. No query
// (no word in `text`) gives an empty list without touching the database.
std::expected<std::vector<Task>, StoreError> search(const Store &store, std::string_view text, std::size_t limit);

// List and task writes, each one write of the store. Deletes only tombstone, and return every
// id they tombstoned (the target first) for an undo.
std::expected<List, StoreError> create_list(Store &store, std::string name, const Position &position,
                                            std::string color = std::string(List::default_color));
// At the end, marked with the kind ("default_kind").
std::expected<List, StoreError> create_default_list(Store &store, std::string name, default_list::Kind kind,
                                                    std::string color = std::string(List::default_color));
std::expected<List, StoreError> update_list(Store &store, const RecordId &id, const ListEdit &edit);
std::expected<List, StoreError> move_list(Store &store, const RecordId &id, const Position &position);
// The list, then its live tasks with everything below them. A task met again after its
// parent is listed again.
std::expected<std::vector<RecordId>, StoreError> delete_list(Store &store, const RecordId &id);
// In a live list; a parent must be live and in the same list (any depth).
std::expected<Task, StoreError> create_task(Store &store, const RecordId &list_id,
                                            const std::optional<RecordId> &parent_id, std::string title,
                                            const Position &position);
// Re-stamps exactly the fields the edit gives (and their companions: a new rule clears
// completed_at, a cleared rule completed_until; a moved lantern day goes into its history).
std::expected<Task, StoreError> update_task(Store &store, const RecordId &id, const TaskEdit &edit);
// To `position` among its siblings; into another live list as a top-level task, with all
// the live tasks below it, which keep their parents and keys.
std::expected<Task, StoreError> move_task(Store &store, const RecordId &id,
                                          const std::optional<RecordId> &target_list_id, const Position &position);
std::expected<std::vector<RecordId>, StoreError> delete_task(Store &store, const RecordId &id);

}  // namespace gornbrim::store
