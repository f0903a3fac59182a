// Moving tasks by drag and drop in the wide layout. A TaskDrag travels as a QDrag under a private
// MIME type; DraggableTask makes a row its source (inside a WidePane only), and the drop actions
// move the task to a list or give it a day. Event-loop thread only.
#pragma once

#include <QDate>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/src/state/container.h"
#include "app/src/state/future.h"

class QDrag;
class QMimeData;

namespace brimgorn::desktop {

struct TaskDrag {
  QString taskId;
  QString listId;
  bool repeating = false;
  bool operator==(const TaskDrag &) const = default;

  static constexpr const char *kMimeType = "application/x-brimgorn-task-drag";
  QMimeData *toMime() const;
  // None for data of any other kind or shape.
  static std::optional<TaskDrag> fromMime(const QMimeData *mime);
};

namespace wide {

// Moves the task to the end of the list through the action runner; nothing when it is already
// in that list. True when it moved.
state::Future<bool> dropOnList(QWidget *context, state::Container &container, const TaskDrag &drag,
                               const QString &listId);
// Gives the task that day, keeping its due's time and zone; nothing for a repeating task or one
// already due that day. True when the due changed.
state::Future<bool> dropOnDay(QWidget *context, state::Container &container, const TaskDrag &drag, const QDate &day);

}  // namespace wide

// A task row that, inside a wide pane, starts a drag after a 150 ms press: the row stays, faded
// to 40 %, and the pointer carries a one-line card of the title (at most 280 wide), anchored
// where the row was grabbed. Outside a pane the row is shown unchanged. Key: "draggable-task".
class DraggableTask : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kPressMs = 150;
  static constexpr int kCardMaxWidth = 280;
  static constexpr double kFadedOpacity = 0.4;

  // Owns `row`.
  DraggableTask(TaskDrag drag, QString title, QWidget *row, QWidget *parent = nullptr);

  const TaskDrag &drag() const { return _drag; }
  // A recycled row carries another task from now on.
  void setDrag(TaskDrag drag, QString title) {
    _drag = std::move(drag);
    _title = std::move(title);
  }
  // The card the pointer carries.
  QPixmap card() const;
  // Whether the row is faded (a drag is running).
  bool faded() const;
  // Runs a started drag; by default QDrag::exec. Tests look at the drag instead.
  void setExecForTesting(std::function<void(QDrag *)> exec) { _exec = std::move(exec); }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  void startDrag();

  TaskDrag _drag;
  QString _title;
  QWidget *_row;
  QTimer _press;
  QPoint _grabbedAt;
  std::function<void(QDrag *)> _exec;
};

}  // namespace brimgorn::desktop
