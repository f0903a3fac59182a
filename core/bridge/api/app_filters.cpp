// Module filters: the open tasks filtered by a few fixed criteria, and the pinned filters, kept
// as one JSON text in the settings record so that they sync with it.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/dated.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/pinned_filters.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/common/utf8.h"
#include "core/storage/export_import.h"
#include "core/storage/settings_store.h"

namespace gornbrim::api::filters {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// Checked before anything is written, so a list of 21 is refused as a whole and the stored one
// stays as it was.
constexpr std::size_t most_filters = 20;
// Measured on the name as given, not trimmed: 59 letters with a space on each side count 61 and
// are refused.
constexpr std::size_t longest_name = 60;  // characters

constexpr std::uint8_t top_priority = 3;

// Trimming only decides whether the name is blank; the name is stored with its outer spaces.
bool acceptable(const bridge::PinnedFilterDto &pinned) {
  return !utf8::trim(pinned.name).empty() && utf8::length(pinned.name) <= longest_name;
}

}  // namespace

// Criteria combine with "and". The store is checked first, then the list id, and the date last, as
// it is read only when overdue is asked for.
std::expected<std::vector<bridge::TaskDto>, FfiError> filter_tasks(bridge::TaskFilterDto filter, std::string today) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const Store &s = **held;
  auto list = parse_optional_id(filter.list_id);
  if (!list) return std::unexpected(list.error());
  // Gathered once as ids, so the loop below tests each task by lookup.
  std::set<RecordId> overdue;
  if (filter.overdue) {
    auto day = parse_date_text(today);
    if (!day) return std::unexpected(day.error());
    auto late = overdue_tasks(s, *day);
    if (!late) return std::unexpected(late.error());
    for (const auto &[task, due] : *late) overdue.insert(task.id);
  }
  auto exported = store::export_all(s);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  std::vector<Task> kept;
  for (Task &task : exported->tasks) {
    // These never pass, whatever the filter says: deleted tasks, subtasks and completed tasks.
    if (task.deleted || task.parent_id || task.completed_at) continue;
    if (filter.overdue && !overdue.contains(task.id)) continue;
    if (filter.starred && !task.starred) continue;
    // An exact match: a task of priority 2 is left out.
    if (filter.high_priority && task.priority != top_priority) continue;
    // The outer value is the parse result, the inner one the optional id; with no id, tasks of
    // every list pass. An id that no task carries gives an empty result, not an error.
    if (*list && task.list_id != **list) continue;
    kept.push_back(std::move(task));
  }
  return tasks_to_dto(s, kept);
}

std::expected<std::vector<bridge::PinnedFilterDto>, FfiError> get_pinned_filters() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto text = store::pinned_filters(**held);
  if (!text) return std::unexpected(ffi_error(text.error()));
  // A damaged text is no failure: the list reads empty until the next write replaces it.
  return read_pinned_filters(*text).value_or(std::vector<bridge::PinnedFilterDto>{});
}

// Replaces the whole list. The checks and the JSON text come before the store is asked for, so an
// invalid list is reported as such even with no store open.
std::expected<void, FfiError> set_pinned_filters(std::vector<bridge::PinnedFilterDto> filters) {
  if (filters.size() > most_filters) return std::unexpected(FfiError::of(ErrorCode::invalid, "invalid filter"));
  for (const bridge::PinnedFilterDto &pinned : filters) {
    if (!acceptable(pinned)) return std::unexpected(FfiError::of(ErrorCode::invalid, "invalid filter"));
  }
  auto text = pinned_filters_text(filters);
  if (!text) return std::unexpected(FfiError::of(ErrorCode::internal, "could not write filters"));
  auto held = store();
  if (!held) return std::unexpected(held.error());
  if (auto written = store::set_pinned_filters(**held, std::move(*text)); !written)
    return std::unexpected(ffi_error(written.error()));
  return {};
}

bridge::TaskFilterDto task_filter_dto_default() { return {}; }

}  // namespace gornbrim::api::filters
