// The task row's parts that TaskTile holds: for the row and its tests only (other folders may not
// include this header). Each is made once and re-bound in place by the tile. Event-loop thread
// only.
#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <QWidget>

#include <optional>

#include "app/src/ui/theme/task_tick.h"
#include "bridge_client/dto.h"

class QLabel;

namespace brimgorn::tasks {

class TaskTile;

namespace tile {

// The round tick: lantern priority colour, else the list colour, else the theme's primary;
// "Mark as done" or "Mark as not done". A tap completes or reopens the task with undo.
class CheckCircle : public theme::TaskTick {
  Q_OBJECT

 public:
  CheckCircle(TaskTile *tile, QWidget *parent);
  void bind(const bridge::TaskDto &task, const std::optional<QColor> &listColor);
};

// The task title on at most two lines, the last cut with an ellipsis; struck through and muted
// when done.
class Title : public QWidget {
  Q_OBJECT

 public:
  explicit Title(QWidget *parent = nullptr);
  void bind(const QString &text, bool done);
  const QString &text() const { return _text; }
  bool isStruck() const { return _done; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

 protected:
  void paintEvent(QPaintEvent *event) override;
  // A new font lays the title out again.
  void changeEvent(QEvent *event) override;

 private:
  QString _text;
  bool _done = false;
};

// The line under the title: a folder icon and the list name in the list colour.
class Detail : public QWidget {
  Q_OBJECT

 public:
  explicit Detail(QWidget *parent = nullptr);
  void bind(const QString &listName, const std::optional<QColor> &color);

 private:
  QWidget *_icon;
  QLabel *_name;
};

// "Focus" on the lantern row: starts focus on the task. The tile gives it its text.
class FocusChip : public QAbstractButton {
  Q_OBJECT

 public:
  explicit FocusChip(QWidget *parent = nullptr);
  void bind(const QString &taskId) { _taskId = taskId; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString _taskId;
};

}  // namespace tile
}  // namespace brimgorn::tasks
