// The call wrappers that fix or reorder arguments; every other wrapper is generated
// (bridge_client/api.h). Like those, each throws BridgeStateError before the bridge is started
// and sends nothing then. An optional left out is sent as absent.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

#include "app/src/bridge/core_bridge.h"

namespace brimgorn::bridge {

// How many reminders upcomingRemindersWithHabits asks for.
inline constexpr std::uint32_t reminder_limit = 60;

// True for a section of one day, false for a month (the core sends the month flag).
inline bool isDaySection(const UpcomingSectionDto &section) { return !section.month; }

}  // namespace brimgorn::bridge

namespace brimgorn::bridge::app {

// A new task (a subtask when parentId is given) at the end of its list.
state::Future<TaskDto> createTask(const QString &listId, const QString &title,
                                  const std::optional<QString> &parentId = std::nullopt);
// The open top-level tasks of a list.
state::Future<QList<TaskDto>> getTasks(const QString &listId);
// Without toListId the task stays in its list.
state::Future<void> moveTask(const QString &taskId, const PositionDto &position,
                             const std::optional<QString> &toListId = std::nullopt);
state::Future<void> completeReminded(const QString &taskId, const std::optional<QString> &occurrence,
                                     std::optional<std::int64_t> atMs = std::nullopt);
state::Future<ListDto> createList(const QString &name, const std::optional<QString> &kind = std::nullopt);
// At most reminder_limit reminders.
state::Future<QList<ReminderDto>> upcomingRemindersWithHabits(std::int64_t nowMs,
                                                              const QList<HabitReminderTimeDto> &habitTimes);

}  // namespace brimgorn::bridge::app
