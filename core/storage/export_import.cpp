// The store's full snapshot of lists and tasks, and the import that merges lists and tasks
// (from a backup) into the stored records of the same ids. Ids never change on import.
#include "core/storage/export_import.h"

#include "core/domain/cbor.h"
#include "core/storage/internal/rows.h"
#include "core/storage/store.h"
#include "core/storage/tasks.h"

namespace gornbrim::store {
namespace {

using Code = StoreError::Code;

template <typename View>
std::expected<void, StoreError> validate_all(std::span<const View> views) {
  for (const View &view : views) {
    if (auto valid = view.validate(); !valid) return std::unexpected(StoreError::invalid(valid.error()));
  }
  return {};
}

// The imported view, not deleted, with every field this write's, merged into what is stored.
template <typename View>
std::expected<void, StoreError> put_restored(Writer &w, View view) {
  view.deleted = false;
  return store::put_merged(w, view.to_record(w.stamp()));
}

}  // namespace

std::expected<Exported, StoreError> export_all(const Store &store) {
  auto live_lists = lists(store);
  if (!live_lists) return std::unexpected(live_lists.error());
  auto live_tasks = query_tasks(
      store,
      "SELECT r.data FROM tasks t JOIN records r ON r.record_id = t.id JOIN lists l ON l.id = t.list_id WHERE "
      "t.deleted = 0 AND l.deleted = 0 ORDER BY l.sort_key, l.id, t.parent_id IS NOT NULL, t.sort_key, t.id",
      {});
  if (!live_tasks) return std::unexpected(live_tasks.error());
  return Exported{.lists = std::move(*live_lists), .tasks = std::move(*live_tasks)};
}

std::expected<std::vector<Task>, StoreError> exported_tasks_with_deadline(const Store &store) {
  // The field's name as the codec writes it (a text item); a record whose bytes lack it has no
  // such field, and the few that hold the bytes elsewhere (a title) are read and dropped.
  sql::Blob name;
  cbor::Writer(name).text("deadline");
  const sql::Param params[] = {std::move(name)};
  auto found = query_tasks(
      store,
      "SELECT r.data FROM tasks t JOIN records r ON r.record_id = t.id JOIN lists l ON l.id = t.list_id WHERE "
      "t.deleted = 0 AND l.deleted = 0 AND instr(r.data, ?1) > 0 ORDER BY l.sort_key, l.id, t.parent_id IS NOT "
      "NULL, t.sort_key, t.id",
      params);
  if (!found) return found;
  std::erase_if(*found, [](const Task &task) { return !task.deadline; });
  return found;
}

std::expected<ImportCounts, StoreError> import(Store &store, std::span<const List> lists, std::span<const Task> tasks) {
  if (auto valid = validate_all(lists); !valid) return std::unexpected(valid.error());
  if (auto valid = validate_all(tasks); !valid) return std::unexpected(valid.error());
  return store.write([&](Writer &w) -> std::expected<ImportCounts, StoreError> {
    ImportCounts counts{.lists = lists.size(), .tasks = 0};
    for (const List &list : lists) {
      if (auto put = put_restored(w, list); !put) return std::unexpected(put.error());
    }
    for (const Task &task : tasks) {
      // A list written just above counts: the write's own connection sees it.
      auto owner = store::load(w.connection(), task.list_id, RecordKind::List);
      if (!owner && owner.error().code == Code::Missing) continue;
      if (!owner) return std::unexpected(owner.error());
      if (auto put = put_restored(w, task); !put) return std::unexpected(put.error());
      ++counts.tasks;
    }
    return counts;
  });
}

}  // namespace gornbrim::store
