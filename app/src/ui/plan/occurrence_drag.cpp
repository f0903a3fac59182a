/*
 * Packs an occurrence and its hot spot into private MIME bytes, reads them back, and turns a press
 * on a widget into a drag that carries them. The source watches the widget and its children
 * through an event filter; a held press or a movement leads to `start`, which fades the widget,
 * runs the drag and clears the fade. The writer and the reader must agree field by field, since
 * the bytes hold no names.
 */
#include "app/src/ui/plan/occurrence_drag.h"

#include <QDataStream>
#include <QDrag>
#include <QGraphicsOpacityEffect>
#include <QMimeData>
#include <QMouseEvent>

namespace brimgorn::plan {

namespace {

// The wire form's first field: a later shape gets a new number and an older reader refuses it.
constexpr qint32 kShape = 1;

// The value is written even when absent, as 0, so the reader can extract the same sequence of
// fields each time.
void writeOptional(QDataStream &out, const std::optional<qint64> &value) {
  out << value.has_value() << value.value_or(0);
}

}  // namespace

QMimeData *OccurrenceDrag::toMime() const {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  const bridge::OccurrenceDto &o = occurrence;
  // The order and the integer widths here must match the extraction in `fromMime`; changing either
  // calls for a new `kShape`.
  out << kShape << o.taskId << o.listId << o.title << o.date << o.occurrenceDate;
  writeOptional(out, o.dueAt);
  out << o.done << o.starred << quint8(o.priority) << o.repeating;
  writeOptional(out, o.estimateMin ? std::optional<qint64>(*o.estimateMin) : std::nullopt);
  out << hotSpot;
  auto *mime = new QMimeData;
  mime->setData(QString::fromLatin1(kMimeType), bytes);
  return mime;
}

std::optional<OccurrenceDrag> OccurrenceDrag::fromMime(const QMimeData *mime) {
  if (!mime || !mime->hasFormat(QString::fromLatin1(kMimeType))) return std::nullopt;
  QDataStream in(mime->data(QString::fromLatin1(kMimeType)));
  qint32 shape = 0;
  in >> shape;
  if (shape != kShape) return std::nullopt;
  OccurrenceDrag drag;
  bridge::OccurrenceDto &o = drag.occurrence;
  bool hasDue = false, hasEstimate = false;
  qint64 due = 0, estimate = 0;
  quint8 priority = 0;
  in >> o.taskId >> o.listId >> o.title >> o.date >> o.occurrenceDate >> hasDue >> due >> o.done >> o.starred >>
      priority >> o.repeating >> hasEstimate >> estimate >> drag.hotSpot;
  // Bytes left over are refused just like missing ones, as both mean another layout.
  if (in.status() != QDataStream::Ok || !in.atEnd() || o.taskId.isEmpty()) return std::nullopt;
  // Checked before the cast to 16 bits, where 65536 would silently become 0.
  if (hasEstimate && (estimate < 0 || estimate > 0xFFFF)) return std::nullopt;
  o.priority = priority;
  if (hasDue) o.dueAt = due;
  if (hasEstimate) o.estimateMin = static_cast<std::uint16_t>(estimate);
  return drag;
}

OccurrenceDragSource::OccurrenceDragSource(QWidget *widget, int pressMs, Image image)
    : QObject(widget), _widget(widget), _pressMs(pressMs), _image(std::move(image)) {
  _press.setSingleShot(true);
  _press.setInterval(pressMs);
  _press.setTimerType(Qt::PreciseTimer);
  connect(&_press, &QTimer::timeout, this, [this] { start(_pressedAt); });
  widget->installEventFilter(this);
  // Mouse events over a child go to the child first, so each needs the filter. Children added
  // after this point are not watched.
  for (QWidget *inner : widget->findChildren<QWidget *>()) inner->installEventFilter(this);
}

bool OccurrenceDragSource::faded() const { return _widget->graphicsEffect() != nullptr; }

bool OccurrenceDragSource::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      if (mouse->button() == Qt::LeftButton && enabled()) {
        // The event may belong to a child, so its position goes through global coordinates into
        // the widget's own.
        _pressedAt = _widget->mapFromGlobal(mouse->globalPosition().toPoint());
        _held = true;
        if (_pressMs > 0) _press.start();
      }
      break;
    }
    case QEvent::MouseButtonRelease:
      _press.stop();
      _held = false;
      break;
    case QEvent::MouseMove: {
      auto *mouse = static_cast<QMouseEvent *>(event);
      const QPoint at = _widget->mapFromGlobal(mouse->globalPosition().toPoint());
      // Horizontal and vertical distance are added: 4 and 4 is still a click, 5 and 4 is a move.
      const bool moved = (at - _pressedAt).manhattanLength() > 8;
      if (_pressMs > 0 && _press.isActive() && moved) {
        // A pointer that wanders off before the delay is a scroll or a selection, not a drag.
        _press.stop();
        _held = false;
      } else if (_pressMs == 0 && _held && moved) {
        _held = false;
        start(_pressedAt);
      }
      break;
    }
    default:
      break;
  }
  // Presses are watched but passed on, so a check box inside the row still gets its clicks.
  return QObject::eventFilter(watched, event);
}

void OccurrenceDragSource::start(QPoint pressedAt) {
  if (!_occurrence) return;
  QPointer<OccurrenceDragSource> self(this);  // a drop may rebuild the view that holds the source
  QPointer<QWidget> widget = _widget;
  auto *effect = new QGraphicsOpacityEffect(_widget);
  effect->setOpacity(kFadedOpacity);
  // The widget owns the effect, and setting a null effect at the end deletes it.
  _widget->setGraphicsEffect(effect);
  const auto [pixmap, hotSpot] = _image(pressedAt);
  auto *drag = new QDrag(this);
  drag->setMimeData(OccurrenceDrag{*_occurrence, hotSpot}.toMime());
  drag->setPixmap(pixmap);
  drag->setHotSpot(hotSpot);
  if (_exec) {
    _exec(drag);
  } else {
    drag->exec(Qt::MoveAction);
  }
  // If the source is gone, so is the drag, which is its child; neither may be touched.
  if (!self) return;
  drag->deleteLater();
  if (widget) widget->setGraphicsEffect(nullptr);
}

}  // namespace brimgorn::plan
