// The task detail page's content once its task is read, for the page and its tests only (other
// folders may not include this header). It is made once per page and updated in place from
// every new version of the task (setTask), from the lists, the task's bill source and the world,
// and on a change of language or theme, so that the focus, the typing and the scroll stay.
//
// The title and the notes are written back only when the user edited them since they were
// filled or last saved; a field the user has not edited follows newer versions of the task. The
// notes are saved 800 ms after the last keystroke, when they lose the focus and once more when
// the content goes; a failed save shows the standard error notice once, until a save succeeds,
// also after the content has gone. Event-loop thread only.
#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <memory>
#include <optional>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "app/src/ui/desktop/wide.h"
#include "bridge_client/dto.h"

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QToolButton;

namespace brimgorn::theme {
class TaskTick;
}  // namespace brimgorn::theme

namespace brimgorn::tasks {

class FocusStartBar;
class TimeBlock;

// The page's parts, in a namespace of their own: the task row has a detail part of its own.
namespace task_detail_page {

// The wait between the last keystroke in the notes and their save: 800 ms (tests override it;
// it is read at each keystroke).
extern const state::Provider<std::chrono::milliseconds> notesDelayProvider;

class PriorityChoice;
class SourceRow;
class Subtasks;
class VevaraTiles;

class Detail : public QWidget {
  Q_OBJECT

 public:
  Detail(const bridge::TaskDto &task, std::optional<desktop::DetailSlot> slot, QWidget *parent = nullptr);
  // Saves notes typed and not yet saved.
  ~Detail() override;

  const bridge::TaskDto &task() const { return _task; }
  void setTask(const bridge::TaskDto &task);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  struct NotesSaver;
  void refresh();
  void fillFields();
  void showCounter();
  void chooseList();
  void openMenu();
  void notesChanged();
  void saveTitle();
  void showTitleStart();
  void saveNotes();
  // Writes an edit of this task.
  state::Future<bool> writeEdit(const bridge::TaskEditDto &edit);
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
  Subtasks *_subtasks;
  SourceRow *_source;
  QLabel *_timeLabel;
  TimeBlock *_time;
  QLabel *_priorityLabel;
  PriorityChoice *_priority;
  VevaraTiles *_world;
  QLabel *_notesLabel;
  QPlainTextEdit *_notes;
  QLabel *_counter;
  FocusStartBar *_focus;
};

}  // namespace task_detail_page

}  // namespace brimgorn::tasks
