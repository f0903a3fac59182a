// The task and list changes a user can take back: each runs through actions::run (a failure
// shows its notice and changes nothing) and, once it succeeded, shows a notice with an "Undo"
// button for the display time. The notice host is taken before the first wait, so an undo
// notice still appears after the view that started it has closed (a detail page closed by
// `then`). Pressing Undo starts the undo without waiting for it; a failed undo shows its error
// notice on the same host.
//
// `view` is a widget under a state container (state::Container::attach): the operations read
// their action providers from it once, without listening. Event-loop thread only.
//
// Keys of the snooze sheet: "snooze-sheet" (its body), "snooze-title", and one row per choice,
// "snooze.hour", "snooze.tonight", "snooze.tomorrow", "snooze.nextWeek".
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "app/l10n/app_localizations.h"
#include "app/src/state/future.h"
#include "app/src/ui/kit/notice_bar.h"
#include "bridge_client/dto.h"

namespace brimgorn::states {

// Replaces the notice showing with `text` and an "Undo" button that starts `undo`.
void showUndo(kit::NoticeHost *host, const l10n::AppLocalizations &l, const QString &text,
              std::function<state::Future<void>()> undo);

// Deletes the task with its subtasks; `then` runs after the delete, before the notice. True when
// it was deleted.
state::Future<bool> deleteTaskWithUndo(QWidget *view, const QString &taskId, std::function<void()> then = {});

// Completes an open task (after its celebration; a view closed by then leaves the task open) or
// reopens a done one.
state::Future<void> toggleTaskWithUndo(QWidget *view, const bridge::TaskDto &task);

// Asks for a snooze choice, then writes the core's snoozed due for it (in the device's zone);
// Undo writes the earlier due back exactly, or clears the due and reminders of a task that had
// none. True when the task was snoozed.
state::Future<bool> snoozeTaskWithUndo(QWidget *view, const bridge::TaskDto &task);

// The snooze sheet: the chosen choice, or nothing when the sheet was dismissed.
state::Future<std::optional<bridge::SnoozeChoice>> pickSnooze(QWidget *view);

// Deletes the list with its tasks.
state::Future<void> deleteListWithUndo(QWidget *view, const bridge::ListDto &list);

// One task's due to write, and the due Undo writes back (none: no due and no reminders).
struct DueChange {
  QString taskId;
  std::optional<bridge::DueDto> due;
  std::optional<bridge::DueDto> old;
};
// Writes the dues one after another with the due writer, all or nothing: after a failed write
// the ones before it get their old due back, then the failure's notice shows. Once all are
// written, `then` runs and `text` shows with Undo, which writes the old dues back in the same
// order. True when written.
state::Future<bool> writeDuesWithUndo(QWidget *view, std::vector<DueChange> changes, const QString &text,
                                      std::function<void()> then = {});

}  // namespace brimgorn::states
