// Export and import of lists and tasks: two reads out, one write in. Thread-safe as the store is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/list.h"
#include "core/domain/task.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
}  // namespace gornbrim

namespace gornbrim::store {

// What an import wrote: every list given, and the tasks whose list was stored.
struct ImportCounts {
  std::uint64_t lists = 0;
  std::uint64_t tasks = 0;
  bool operator==(const ImportCounts &) const = default;
};

// Every live list (by sort key, then id) and every live task of a live list (by list, top-level
// tasks before subtasks, then sort key, then id): two separate reads. ("export" is a keyword.)
struct Exported {
  std::vector<List> lists;
  std::vector<Task> tasks;
};
std::expected<Exported, StoreError> export_all(const Store &store);
// The tasks of export_all that hold a deadline, in its order, without reading the others: found
// by the field's name in the stored bytes, which every write of the store puts in the codec's own
// form (codec::encode_record).
std::expected<std::vector<Task>, StoreError> exported_tasks_with_deadline(const Store &store);
// Validates everything, then writes it in one write, each merged into the stored record of
// its id and brought back from deletion. A task whose list is not stored (nor among `lists`)
// is skipped and not counted.
std::expected<ImportCounts, StoreError> import(Store &store, std::span<const List> lists, std::span<const Task> tasks);

}  // namespace gornbrim::store
