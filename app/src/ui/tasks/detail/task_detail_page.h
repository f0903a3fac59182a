// The task detail page: one task in full, where everything about it is changed at once (there is
// no save button). Pushed as a page of its own it has a back button; in a detail column (a slot
// given) it is titled "Details" and is built anew for each selected task. It follows
// taskProvider for its task: the loading state, "This task no longer exists." when the task
// cannot be read, else the task's content, made once and updated in place from every new
// version of the task and on a change of language or theme.
//
// Every write but the notes goes through actions::run with the action providers. The title and
// the notes are written back only when the user edited them since they were filled or last
// saved; a field the user has not edited follows newer versions of the task, so a change made
// elsewhere is never overwritten by text the user did not type. The notes are saved 800 ms after
// the last keystroke and once more when the page goes; a failed save shows the standard error
// notice once, until a save succeeds, also after the page has gone.
//
// Keys: the page "task-detail" ("taskId" property); "detail-back", "detail-heading" (the title
// "Details"), "detail-star", "detail-menu" (its menu "detail-menu-popup" with the action
// "detail-delete"), "detail-gone" (the text of a task that cannot be read), the content
// "detail" with its scroll area "detail-scroll", "detail-list", "detail-tick", "detail-title",
// "detail-notes", "detail-notes-counter", the time block "time-block" (its keys in
// internal/time_block.h), "focus-start-bar"; subtasks "step-<id>" (in each "step-check",
// "step-title", "step-delete") and "step-new"; the bill link "detail-source"; "priority-0" …
// "priority-3"; "world-tiles" with "world-help" (its sheet "world-help-sheet"), "world-block",
// "world-lantern" with "world-lantern-switch", "world-milestone" with "world-milestone-switch".
// Event-loop thread only.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "app/src/ui/desktop/wide.h"

class QStackedLayout;

namespace brimgorn::tasks {

namespace task_detail_page {
class Detail;
}  // namespace task_detail_page

class TaskDetailPage : public QWidget {
  Q_OBJECT

 public:
  TaskDetailPage(const QString &taskId, std::optional<desktop::DetailSlot> slot, QWidget *parent = nullptr);
  ~TaskDetailPage() override;

  const QString &taskId() const { return _taskId; }
  std::optional<desktop::DetailSlot> slot() const { return _slot; }

 private:
  void showGone();
  void retranslate();

  QString _taskId;
  std::optional<desktop::DetailSlot> _slot;
  QStackedLayout *_stack;
  QWidget *_loading;
  QWidget *_gone = nullptr;
  QPointer<task_detail_page::Detail> _detail;
};

// The page's maker in desktop::PageMakers.
QWidget *taskDetailPage(const QString &taskId, std::optional<desktop::DetailSlot> slot);

}  // namespace brimgorn::tasks
