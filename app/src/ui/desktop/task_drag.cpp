/*
 * Carries a task from a pressed row to a list or a day. DraggableTask watches the mouse events of
 * its row, and a press that lasts until the timer fires starts a QDrag with the task as JSON in
 * its MIME data. fromMime turns that data back into a TaskDrag, which dropOnList and dropOnDay
 * take; both write through a provider's function inside the action runner. The grab position is
 * kept from the press to the start of the drag, where it places the card under the pointer.
 */
#include "app/src/ui/desktop/task_drag.h"

#include <QDrag>
#include <QFontMetrics>
#include <QGraphicsOpacityEffect>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "app/src/bridge/core_bridge.h"
#include "app/src/core/dates.h"
#include "app/src/core/providers.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/desktop/wide.h"

namespace brimgorn::desktop {

QMimeData *TaskDrag::toMime() const {
  auto *mime = new QMimeData;
  const QJsonObject object{{"taskId", taskId}, {"listId", listId}, {"repeating", repeating}};
  mime->setData(QString::fromLatin1(kMimeType), QJsonDocument(object).toJson(QJsonDocument::Compact));
  return mime;
}

std::optional<TaskDrag> TaskDrag::fromMime(const QMimeData *mime) {
  if (mime == nullptr || !mime->hasFormat(QString::fromLatin1(kMimeType))) return std::nullopt;
  const QJsonDocument document = QJsonDocument::fromJson(mime->data(QString::fromLatin1(kMimeType)));
  const QJsonObject o = document.object();
  // The types are checked because toString and toBool would turn a missing field into an empty id
  // or false. Malformed JSON yields an empty object and fails here too.
  if (!o.value("taskId").isString() || !o.value("listId").isString() || !o.value("repeating").isBool()) {
    return std::nullopt;
  }
  return TaskDrag{o.value("taskId").toString(), o.value("listId").toString(), o.value("repeating").toBool()};
}

namespace wide {

state::Future<bool> dropOnList(QWidget *context, state::Container &container, const TaskDrag &drag,
                               const QString &listId) {
  if (drag.listId == listId) return state::Future<bool>::ready(false);
  providers::TaskMover move = container.read(providers::taskMoverProvider);
  return actions::run(context, [move, drag, listId] { return move(drag.taskId, listId); })
      .then([](const std::optional<bool> &moved) { return moved.has_value(); });
}

state::Future<bool> dropOnDay(QWidget *context, state::Container &container, const TaskDrag &drag, const QDate &day) {
  if (drag.repeating) return state::Future<bool>::ready(false);
  const QString iso = dates::isoDate(day);
  providers::DueWriter write = container.read(providers::dueWriterProvider);
  // The action gets its own copies, since drag and day are references that may be gone by the time
  // it runs.
  const QString taskId = drag.taskId;
  return actions::run(context,
                      [taskId, iso, write] {
                        return bridge::app::getTask(taskId).then([taskId, iso, write](const bridge::TaskDto &task) {
                          // The drag carries no due, so the current one is read first. A task due
                          // on the 3rd at 09:00 and dropped on the 5th is written as the 5th at
                          // 09:00; dropped on the 3rd, it is not written.
                          if (task.due && task.due->date == iso) return state::Future<bool>::ready(false);
                          bridge::DueDto due;
                          due.date = iso;
                          if (task.due) {
                            due.time = task.due->time;
                            due.timezone = task.due->timezone;
                          }
                          return write(taskId, due).then([] { return true; });
                        });
                      })
      .then([](const std::optional<bool> &changed) { return changed.value_or(false); });
}

}  // namespace wide

DraggableTask::DraggableTask(TaskDrag drag, QString title, QWidget *row, QWidget *parent)
    : QWidget(parent), _drag(std::move(drag)), _title(std::move(title)), _row(row) {
  setObjectName(QStringLiteral("draggable-task"));
  auto *layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(row);
  _press.setSingleShot(true);
  _press.setInterval(kPressMs);
  _press.setTimerType(Qt::PreciseTimer);
  connect(&_press, &QTimer::timeout, this, &DraggableTask::startDrag);
  row->installEventFilter(this);
  // A mouse event goes to the innermost widget first, so each child needs the filter as well. Only
  // children present now get it: build the row completely before wrapping it.
  for (QWidget *inner : row->findChildren<QWidget *>()) inner->installEventFilter(this);
}

bool DraggableTask::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      if (mouse->button() == Qt::LeftButton && WidePane::inside(this)) {
        // The event may come from any inner widget with coordinates of its own, so the position
        // goes through global ones into the row's.
        _grabbedAt = _row->mapFromGlobal(mouse->globalPosition().toPoint());
        _press.start();
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      _press.stop();
      break;
    case QEvent::MouseMove: {
      // A pointer that wanders off before the delay is a scroll or a selection, not a drag.
      auto *mouse = static_cast<QMouseEvent *>(event);
      // The distance is the sum of both axes: 5 across and 3 down makes 8 and keeps the press, 5
      // and 4 makes 9 and ends it.
      if (_press.isActive() &&
          (_row->mapFromGlobal(mouse->globalPosition().toPoint()) - _grabbedAt).manhattanLength() > 8) {
        _press.stop();
      }
      break;
    }
    default:
      break;
  }
  // The filter only observes. Events pass on to the row, so its clicks still work.
  return QWidget::eventFilter(watched, event);
}

QPixmap DraggableTask::card() const {
  QFont font = this->font();
  const QFontMetrics metrics(font);
  const int padding = 12;
  // simplified() turns line breaks into spaces, which keeps the card to one line. The text may
  // take 280 - 24 = 256; a title 100 wide gives a card of 124.
  const QString line = metrics.elidedText(_title.simplified(), Qt::ElideRight, kCardMaxWidth - 2 * padding);
  const QSize size(std::min(kCardMaxWidth, metrics.horizontalAdvance(line) + 2 * padding), metrics.height() + 16);
  const qreal ratio = devicePixelRatioF();
  // The pixmap is sized in device pixels: at ratio 2 a 124 by 32 card takes 248 by 64. Once the
  // ratio is set, the painter works in the card's logical units.
  QPixmap pixmap(size * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  // The half-pixel inset keeps the one-pixel outline inside the pixmap instead of cutting it at
  // the edge.
  shape.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  painter.fillPath(shape, palette().color(QPalette::Base));
  painter.setPen(palette().color(QPalette::Mid));
  painter.drawPath(shape);
  painter.setPen(palette().color(QPalette::Text));
  painter.setFont(font);
  painter.drawText(QRect(QPoint(padding, 0), QSize(size.width() - 2 * padding, size.height())),
                   Qt::AlignVCenter | Qt::AlignLeft, line);
  return pixmap;
}

// The effect itself is the state: startDrag sets it and takes it off again, so any other graphics
// effect on the row would read as a running drag.
bool DraggableTask::faded() const { return _row->graphicsEffect() != nullptr; }

void DraggableTask::startDrag() {
  // Checked again because the row may have left the pane since the press.
  if (!WidePane::inside(this)) return;
  QPointer<QWidget> row = _row;
  auto *effect = new QGraphicsOpacityEffect(_row);
  effect->setOpacity(kFadedOpacity);
  _row->setGraphicsEffect(effect);
  auto *drag = new QDrag(this);
  drag->setMimeData(_drag.toMime());
  const QPixmap pixmap = card();
  drag->setPixmap(pixmap);
  const QSize cardSize = pixmap.deviceIndependentSize().toSize();
  // The row can be larger than the card, so the grab point is clamped to it: grabbed at x 600, a
  // card 124 wide is held at 123.
  drag->setHotSpot(QPoint(std::clamp(_grabbedAt.x(), 0, cardSize.width() - 1),
                          std::clamp(_grabbedAt.y(), 0, cardSize.height() - 1)));
  if (_exec) {
    _exec(drag);
  } else {
    drag->exec(Qt::MoveAction);
  }
  drag->deleteLater();
  if (row) row->setGraphicsEffect(nullptr);
}

}  // namespace brimgorn::desktop
