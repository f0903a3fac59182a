#include "app/src/bridge/operations.h"

namespace brimgorn::bridge::app {

state::Future<TaskDto> createTask(const QString &listId, const QString &title, const std::optional<QString> &parentId) {
  return CoreBridge::shared().api().createTask(listId, parentId, title,
                                               PositionDto{.kind = PositionKind::end, .anchor = std::nullopt});
}

state::Future<QList<TaskDto>> getTasks(const QString &listId) {
  return CoreBridge::shared().api().getTasks(listId, false);
}

state::Future<void> moveTask(const QString &taskId, const PositionDto &position,
                             const std::optional<QString> &toListId) {
  return CoreBridge::shared().api().moveTask(taskId, toListId, position);
}

state::Future<void> completeReminded(const QString &taskId, const std::optional<QString> &occurrence,
                                     std::optional<std::int64_t> atMs) {
  return CoreBridge::shared().api().completeReminded(taskId, occurrence, atMs);
}

state::Future<ListDto> createList(const QString &name, const std::optional<QString> &kind) {
  return CoreBridge::shared().api().createList(name, kind);
}

state::Future<QList<ReminderDto>> upcomingRemindersWithHabits(std::int64_t nowMs,
                                                              const QList<HabitReminderTimeDto> &habitTimes) {
  return CoreBridge::shared().api().upcomingRemindersWithHabits(nowMs, reminder_limit, habitTimes);
}

}  // namespace brimgorn::bridge::app
