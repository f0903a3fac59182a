// Module app: single tasks: create, edit, complete, move, delete and restore them, and the
// task reads of the list, subtask, starred and search views.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/bridge/log.h"
#include "core/storage/completion.h"
#include "core/storage/tasks.h"

namespace gornbrim::api::app {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// As many results as the search screen shows.
constexpr std::size_t search_limit = 200;

// A task the call has only read, with its subtask counts.
std::expected<bridge::TaskDto, FfiError> one_read(const Store &store, const Task &task) {
  auto dtos = tasks_to_dto(store, std::span(&task, 1));
  if (!dtos) return std::unexpected(dtos.error());
  if (dtos->empty()) return std::unexpected(FfiError::of(ErrorCode::notFound, "task not found"));
  return std::move(dtos->front());
}

// A task the call has just written. The write has committed, so a failed count read must not
// turn it into a failure the caller would retry: the task is answered without its counts,
// which the next read of its view (the write's change asks for one) brings back.
bridge::TaskDto one_written(const Store &store, const Task &task) {
  auto dto = one_read(store, task);
  if (dto) return std::move(*dto);
  bridge::log(bridge::LogLevel::warn, "subtask counts of a written task not read: " + dto.error().message);
  return task_to_dto(task, std::nullopt, store.device_timezone());
}

std::expected<std::vector<bridge::TaskDto>, FfiError> many(const Store &store,
                                                           const std::expected<std::vector<Task>, StoreError> &tasks) {
  if (!tasks) return failed<std::vector<bridge::TaskDto>>(tasks.error());
  return tasks_to_dto(store, *tasks);
}

// The edit the store applies, built from the record before the store is borrowed: a clear flag
// wins over the value beside it, which is then not even read.
std::expected<TaskEdit, FfiError> to_edit(bridge::TaskEditDto dto) {
  TaskEdit edit{
      .title = std::move(dto.title),
      .notes = std::move(dto.notes),
      .starred = dto.starred,
      .priority = dto.priority,
      .reminders = std::move(dto.reminders),
      .milestone = dto.milestone,
      .evening = dto.evening,
  };
  if (dto.clearDue) {
    edit.due = Clearable<Due>::clear();
  } else if (dto.due) {
    auto due = due_from_dto(*dto.due);
    if (!due) return std::unexpected(due.error());
    edit.due = std::move(*due);
  }
  if (dto.clearRrule) {
    edit.rrule = Clearable<std::string>::clear();
  } else if (dto.rrule) {
    edit.rrule = std::move(*dto.rrule);
  }
  if (dto.clearLantern) {
    edit.lantern_on = Clearable<Date>::clear();
  } else if (dto.lantern) {
    auto day = parse_date_text(*dto.lantern);
    if (!day) return std::unexpected(day.error());
    edit.lantern_on = *day;
  }
  if (dto.estimateMin) {
    edit.estimate_min =
        *dto.estimateMin == 0 ? Clearable<std::uint16_t>::clear() : Clearable<std::uint16_t>(*dto.estimateMin);
  }
  if (dto.deadline) {
    if (dto.deadline->empty()) {
      edit.deadline = Clearable<Date>::clear();
    } else {
      auto day = parse_date_text(*dto.deadline);
      if (!day) return std::unexpected(day.error());
      edit.deadline = *day;
    }
  }
  return edit;
}

}  // namespace

std::expected<bridge::TaskDto, FfiError> create_task(std::string list_id, std::optional<std::string> parent_id,
                                                     std::string title, bridge::PositionDto position) {
  auto parent = parse_optional_id(parent_id);
  if (!parent) return std::unexpected(parent.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto list = parse_id(list_id);
  if (!list) return std::unexpected(list.error());
  auto where = api::position(position);
  if (!where) return std::unexpected(where.error());
  // The store nests to any depth; the task views show one level of subtasks, so a task under
  // a subtask would be out of sight. No write turns a top-level task into a subtask, so what
  // is read here still holds when the store writes.
  if (*parent) {
    auto above = store::task(**held, **parent);
    if (!above) return failed<bridge::TaskDto>(above.error());
    if (above->parent_id) {
      return failed<bridge::TaskDto>(
          StoreError::invalid(ValidationError{.code = ValidationError::Code::InvalidFormat, .field = "parent_id"}));
    }
  }
  auto created = store::create_task(**held, *list, *parent, std::move(title), *where);
  if (!created) return failed<bridge::TaskDto>(created.error());
  // A new task has no subtasks to count.
  return task_to_dto(std::move(*created), std::nullopt, (*held)->device_timezone());
}

std::expected<bridge::TaskDto, FfiError> update_task(std::string task_id, bridge::TaskEditDto edit) {
  auto change = to_edit(std::move(edit));
  if (!change) return std::unexpected(change.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  auto updated = store::update_task(**held, *id, *change);
  if (!updated) return failed<bridge::TaskDto>(updated.error());
  return one_written(**held, *updated);
}

std::expected<bridge::TaskDto, FfiError> set_task_completed(std::string task_id, bool done) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  auto changed = store::set_completed(**held, *id, done);
  if (!changed) return failed<bridge::TaskDto>(changed.error());
  return one_written(**held, *changed);
}

std::expected<void, FfiError> move_task(std::string task_id, std::optional<std::string> target_list_id,
                                        bridge::PositionDto position) {
  auto target = parse_optional_id(target_list_id);
  if (!target) return std::unexpected(target.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  auto where = api::position(position);
  if (!where) return std::unexpected(where.error());
  auto moved = store::move_task(**held, *id, *target, *where);
  if (!moved) return failed<void>(moved.error());
  return {};
}

std::expected<std::vector<std::string>, FfiError> delete_task(std::string task_id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  auto deleted = store::delete_task(**held, *id);
  if (!deleted) return failed<std::vector<std::string>>(deleted.error());
  return id_texts(*deleted);
}

std::expected<void, FfiError> restore(std::vector<std::string> ids) {
  std::vector<RecordId> parsed;
  parsed.reserve(ids.size());
  for (const std::string &text : ids) {
    auto id = parse_id(text);
    if (!id) return std::unexpected(id.error());
    parsed.push_back(*id);
  }
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto restored = store::restore(**held, parsed);
  if (!restored) return failed<void>(restored.error());
  return {};
}

std::expected<bridge::TaskDto, FfiError> get_task(std::string task_id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  auto task = store::task(**held, *id);
  if (!task) return failed<bridge::TaskDto>(task.error());
  // The screens read a task through this call and take its answer as live: a deleted one must
  // be gone here, or its page would keep showing it and write into it.
  if (task->deleted) return failed<bridge::TaskDto>(StoreError::of(StoreError::Code::Missing));
  return one_read(**held, *task);
}

std::expected<std::vector<bridge::TaskDto>, FfiError> get_tasks(std::string list_id, bool include_done) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(list_id);
  if (!id) return std::unexpected(id.error());
  return many(**held, store::tasks_in_list(**held, *id, include_done));
}

std::expected<std::vector<bridge::TaskDto>, FfiError> get_tasks_page(std::string list_id, std::uint32_t done_limit) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(list_id);
  if (!id) return std::unexpected(id.error());
  return many(**held, store::tasks_in_list_limited(**held, *id, done_limit));
}

std::expected<std::vector<bridge::TaskDto>, FfiError> get_subtasks(std::string parent_id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(parent_id);
  if (!id) return std::unexpected(id.error());
  return many(**held, store::subtasks(**held, *id));
}

std::expected<std::vector<bridge::TaskDto>, FfiError> get_starred_tasks() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return many(**held, store::starred_tasks(**held));
}

std::expected<std::uint32_t, FfiError> get_done_count(std::string list_id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(list_id);
  if (!id) return std::unexpected(id.error());
  auto count = store::done_count(**held, *id);
  if (!count) return failed<std::uint32_t>(count.error());
  return *count;
}

std::expected<std::vector<bridge::TaskDto>, FfiError> search_tasks(std::string query) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return many(**held, store::search(**held, query, search_limit));
}

}  // namespace gornbrim::api::app
