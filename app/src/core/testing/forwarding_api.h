// A facade for tests that answers every read from the core (CoreApi) unless a test overrides the
// read it wants to change or watch. The overdue read forwards too.
#pragma once

#include "app/src/core/providers.h"

namespace brimgorn::testing {

// A test derives from this and overrides just the read it cares about; the others still reach the
// core. Unlike FakeGornbrimApi, it records nothing and holds nothing back: each call hands on the
// core's own future.
class ForwardingApi : public providers::GornbrimApi {
 public:
  using TaskDto = bridge::TaskDto;

  state::Future<QList<bridge::ListDto>> getLists() override { return core.getLists(); }
  state::Future<bridge::SettingsDto> getSettings() override { return core.getSettings(); }
  state::Future<QList<TaskDto>> getTasks(const QString &listId) override { return core.getTasks(listId); }
  state::Future<TaskDto> getTask(const QString &taskId) override { return core.getTask(taskId); }
  state::Future<QList<TaskDto>> getSubtasks(const QString &parentId) override { return core.getSubtasks(parentId); }
  state::Future<QList<TaskDto>> searchTasks(const QString &query) override { return core.searchTasks(query); }
  state::Future<QList<TaskDto>> getStarredTasks() override { return core.getStarredTasks(); }
  state::Future<QList<bridge::UpcomingSectionDto>> getUpcoming(const QString &today) override {
    return core.getUpcoming(today);
  }
  state::Future<QList<bridge::OccurrenceDto>> getOccurrences(const QString &from, const QString &to) override {
    return core.getOccurrences(from, to);
  }
  state::Future<QList<TaskDto>> getTasksPage(const QString &listId, std::uint32_t doneLimit) override {
    return core.getTasksPage(listId, doneLimit);
  }
  state::Future<std::uint32_t> doneCount(const QString &listId) override { return core.doneCount(listId); }
  // FakeGornbrimApi does without this override, so leaving it out would still compile, but the
  // overdue read would then be the base class's and not the core's.
  state::Future<QList<TaskDto>> getOverdue(const QString &today) override { return core.getOverdue(today); }

 protected:
  // Protected so that an override can count or change a read and still ask the core. It is a
  // separate object, so calls it makes on itself do not come back through a test's overrides.
  providers::CoreApi core;
};

}  // namespace brimgorn::testing
