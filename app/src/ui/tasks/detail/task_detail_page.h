// The task detail page: one task in full, where everything about it is changed at once (there is
// no save button). Pushed as a page of its own it has a back button; in a detail column (a slot
// given) it is titled "Details" and is built anew for each selected task. It follows
// taskProvider for its task: the loading state, "This task no longer exists." when the task
// cannot be read, else _Detail, which redraws from every new version of the task.
//
// Every write but the notes goes through actions::run with the action providers (_update for
// task edits). The title and the notes are written back only when the user edited them since
// they were filled or last saved; a field the user has not edited follows newer versions of the
// task, so a change made elsewhere is never overwritten by text the user did not type. The notes
// are saved 800 ms after the last keystroke and once more when the page goes; a failed save
// shows the standard error notice once, until a save succeeds, also after the page has gone.
//
// Keys: the page "task-detail" ("taskId" property); "detail-back", "detail-heading" (the title
// "Details"), "detail-star", "detail-menu" (its menu "detail-menu-popup" with the action
// "detail-delete"), "detail-gone" (the text of a task that cannot be read), "detail-list",
// "detail-tick", "detail-title", "detail-notes", "detail-notes-counter", the time block
// "time-block", "focus-start-bar"; subtasks "step-<id>" (in each "step-check", "step-title",
// "step-delete") and "step-new"; the bill link "detail-source"; "priority-0" … "priority-3";
// "world-tiles" with "world-help" (its sheet "world-help-sheet"), "world-block",
// "world-lantern" with "world-lantern-switch", "world-milestone" with "world-milestone-switch".
// Event-loop thread only.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "app/src/state/consumer.h"
#include "app/src/state/future.h"
#include "app/src/ui/desktop/wide.h"
#include "bridge_client/dto.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace brimgorn::kit {
class Chip;
}
namespace brimgorn::theme {
class LanternBlock;
class TaskTick;
class WorldSwitch;
}  // namespace brimgorn::theme

namespace brimgorn::tasks {

class _TimeBlock;
class FocusStartBar;
// The page's parts, in a namespace of their own: the task row has a _Detail of its own.
namespace task_detail_page {
class _Detail;
}

class TaskDetailPage : public QWidget {
  Q_OBJECT

 public:
  TaskDetailPage(const QString &taskId, std::optional<desktop::DetailSlot> slot, QWidget *parent = nullptr);
  ~TaskDetailPage() override;

  const QString &taskId() const { return _taskId; }
  std::optional<desktop::DetailSlot> slot() const { return _slot; }
  // The task's page, once it has been read; null before and once the task cannot be read.
  task_detail_page::_Detail *detail() const { return _detail; }

 protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  void follow();
  void showGone();

  QString _taskId;
  std::optional<desktop::DetailSlot> _slot;
  QStackedLayout *_stack;
  QWidget *_loading;
  QWidget *_gone = nullptr;
  QPointer<task_detail_page::_Detail> _detail;
  std::unique_ptr<state::Consumer> _task;
};

// The page's maker for desktop::setTaskDetailPage.
QWidget *taskDetailPage(const QString &taskId, std::optional<desktop::DetailSlot> slot);

namespace task_detail_page {

// The subtasks of a top-level task, each with its check box and delete button, and the field
// that adds the next one. Shows nothing for a subtask.
class _Subtasks : public QWidget {
  Q_OBJECT

 public:
  explicit _Subtasks(const bridge::TaskDto &task, QWidget *parent = nullptr);
  ~_Subtasks() override;
  void setTask(const bridge::TaskDto &task);
  // Creates a subtask with the field's trimmed text; an empty field gives the focus away.
  void _add();

 protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  void follow();
  void bind();
  void tick(const bridge::TaskDto &step, bool done);

  bridge::TaskDto _task;
  QList<bridge::TaskDto> _steps;
  QVBoxLayout *_rows;
  QLineEdit *_field;
  std::unique_ptr<state::Consumer> _follow;
};

// "View in Bill splitting", for a task that a bill or a group request created.
class _SourceRow : public QAbstractButton {
  Q_OBJECT

 public:
  explicit _SourceRow(const QString &taskId, QWidget *parent = nullptr);
  ~_SourceRow() override;
  // Starts following the task's source (the row is hidden until it knows one).
  void follow();

 protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;
  void paintEvent(QPaintEvent *event) override;

 private:
  void bind();
  void open();

  QString _taskId;
  std::optional<std::optional<QString>> _source;  // known: the split id, if any
  QLabel *_icon;
  QLabel *_label;
  QLabel *_chevron;
  std::unique_ptr<state::Consumer> _follow;
};

// Four choice chips, None to High; choosing any, the selected one too, reports it.
class _PriorityChoice : public QWidget {
  Q_OBJECT

 public:
  _PriorityChoice(int priority, std::function<void(int)> onChange, QWidget *parent = nullptr);
  void setPriority(int priority);

 protected:
  void changeEvent(QEvent *event) override;

 private:
  void bind();

  int _priority;
  QList<kit::Chip *> _chips;
};

// The world block of a top-level task while the world is on: Today's Lantern and Milestone.
class _VevaraTiles : public QWidget {
  Q_OBJECT

 public:
  explicit _VevaraTiles(const bridge::TaskDto &task, QWidget *parent = nullptr);
  ~_VevaraTiles() override;
  void setTask(const bridge::TaskDto &task);
  // Starts following the world (the block is hidden until it knows the world is on).
  void follow();

 protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;

 private:
  void bind();
  void setLantern(bool on);
  void setMilestone(bool on);
  void openHelp();

  bridge::TaskDto _task;
  bool _worldOn = false;
  std::optional<QString> _lanternTask;
  bool _lit = false;
  QLabel *_heading;
  QToolButton *_help;
  QAbstractButton *_lanternRow;
  QAbstractButton *_milestoneRow;
  theme::WorldSwitch *_lanternSwitch;
  theme::WorldSwitch *_milestoneSwitch;
  std::unique_ptr<state::Consumer> _follow;
};

class _Detail : public QWidget {
  Q_OBJECT

 public:
  _Detail(const bridge::TaskDto &task, std::optional<desktop::DetailSlot> slot, QWidget *parent = nullptr);
  // Saves notes typed and not yet saved.
  ~_Detail() override;

  const bridge::TaskDto &task() const { return _task; }
  void setTask(const bridge::TaskDto &task);

  void _saveTitle();
  void _saveNotes();
  _TimeBlock *_timeBlock() const { return _time; }
  // Writes an edit of this task (the time block's _update for the page's task).
  state::Future<bool> _update(const bridge::TaskEditDto &edit);

  // The wait between the last keystroke in the notes and their save; 800 ms.
  static void setNotesDelayForTesting(std::optional<std::chrono::milliseconds> delay);

 protected:
  void showEvent(QShowEvent *event) override;
  void changeEvent(QEvent *event) override;
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct NotesSaver;
  void follow();
  void bind();
  void fillFields();
  void showCounter();
  void chooseList();
  void openMenu();
  void notesChanged();
  // Typed notes that differ from the task and are not on their way already.
  bool notesUnsaved() const;
  void focusTitleOnRequest(const std::optional<QString> &request);

  bridge::TaskDto _task;
  std::optional<desktop::DetailSlot> _slot;
  QList<bridge::ListDto> _lists;

  // The fields hold what the user typed since they were filled or saved, else the task's text.
  bool _titleEdited = false;
  bool _notesEdited = false;
  bool _filling = false;
  int _notesGeneration = 0;
  int _notesSending = -1;  // the typing a save on its way carries, -1 with none
  QTimer _notesTimer;
  std::shared_ptr<NotesSaver> _saver;

  QToolButton *_back = nullptr;
  QLabel *_heading = nullptr;
  QToolButton *_star;
  QToolButton *_menu;
  QPushButton *_list;
  theme::TaskTick *_tick;
  QLineEdit *_title;
  _Subtasks *_subtasks;
  _SourceRow *_source;
  QLabel *_timeLabel;
  _TimeBlock *_time;
  QLabel *_priorityLabel;
  _PriorityChoice *_priority;
  _VevaraTiles *_world;
  QLabel *_notesLabel;
  QPlainTextEdit *_notes;
  QLabel *_counter;
  FocusStartBar *_focus;
  std::unique_ptr<state::Consumer> _follow;
};

}  // namespace task_detail_page

}  // namespace brimgorn::tasks
