// The swipe actions of a task row: from the start edge the task is marked done or not done;
// from the end edge a short swipe (0.35 of the row's width) snoozes it and a long one (0.7)
// deletes it. A repeating task cannot be snoozed: it needs 0.7 and is always deleted, and its
// background shows the delete look from the first pixel. The end-edge background changes
// between the snooze and the delete look over 150 ms; each crossing of 0.35 and 0.7, either
// way, plays one selection haptic. Only a delete that succeeded lets the row go; every other
// action keeps it (the list changes when the tasks counter moves). Screen readers get the
// actions "Snooze" (not on a repeating task) and "Delete".
//
// Made for recycled lists: setTask() re-binds it in place; bound to another task it resets the
// drag (the same task read again after a write keeps a gesture under way). Key:
// "swipe-<task id>". Event-loop thread only.
#pragma once

#include <QStringList>

#include "app/src/state/future.h"
#include "app/src/ui/kit/swipe_row.h"
#include "bridge_client/dto.h"

namespace brimgorn::tasks {

class Swipeable : public kit::SwipeRow {
  Q_OBJECT

 public:
  static constexpr double kSnoozeAt = 0.35;
  static constexpr double kDeleteAt = 0.7;

  // Owns `row` (usually the task's TaskTile; the owner re-binds it with the task).
  Swipeable(const bridge::TaskDto &task, QWidget *row, QWidget *parent = nullptr);

  const bridge::TaskDto &task() const { return _task; }
  void setTask(const bridge::TaskDto &task);

  // Whether the task can be snoozed (it does not repeat), and whether a release at `progress`
  // deletes it.
  bool canSnooze() const;
  bool deleting(double progress) const;
  // The end-to-start drag now and at its release, as fractions of the width.
  double dragProgress() const { return _progress; }
  double releaseProgress() const { return _release; }

  // The screen reader's actions in the view's language, and running one of them.
  QStringList assistiveActions() const;
  void runAssistiveAction(const QString &name);

 private:
  void onUpdate(Direction direction, double progress);
  void onRelease(Direction direction, double progress);
  void decideSwipe(Direction direction, std::function<void(bool)> answer);
  void applyLooks();

  bridge::TaskDto _task;
  double _progress = 0;
  double _release = 0;
};

}  // namespace brimgorn::tasks
