/*
 * Keeps each wheel's state in one fractional row number, _position. Clicks, the mouse wheel and
 * keys become a target row that the _settle tween glides to, while drags set the position
 * directly. Both paths go through moveTo, which limits the position, repaints and signals a new
 * row. A looping wheel lets the position run past either end, and indexAt folds it back onto an
 * item. TimeWheel reads its wheels' indexes together as one time.
 */
#include "app/src/ui/kit/wheel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::kit {
namespace {

constexpr int kSettleMs = 150;
constexpr int kWheelNotch = 120;

QStringList numbers(int from, int count) {
  QStringList out;
  for (int i = 0; i < count; ++i) out << QStringLiteral("%1").arg(from + i, 2, 10, QLatin1Char('0'));
  return out;
}

}  // namespace

Wheel::Wheel(QWidget *parent) : QWidget(parent) {
  _settle = new motion::Tween(this, kSettleMs, [this](double position) { moveTo(position); });
  setFocusPolicy(Qt::StrongFocus);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
  _rowHeight = std::max(36, fontMetrics().height() + 16);
}

// Swaps the items without a signal, even if the chosen row changes. The position is kept as far as
// the new items reach: row 15 of 24 becomes row 11 when only 12 are left.
void Wheel::setItems(const QStringList &items) {
  _items = items;
  _position = std::clamp(_position, 0.0, std::max(0.0, double(_items.size() - 1)));
  _lastIndex = currentIndex();
  update();
}

void Wheel::setLooping(bool looping) {
  _looping = looping;
  update();
}

// The nearest whole row as an item index, or -1 with no items. In C++ the remainder of a negative
// row is negative, so n is added: with 60 items row -1 gives 59, and row 61 gives 1.
int Wheel::indexAt(double position) const {
  if (_items.isEmpty()) return -1;
  const int n = int(_items.size());
  const int row = int(std::lround(position));
  return _looping ? ((row % n) + n) % n : std::clamp(row, 0, n - 1);
}

int Wheel::currentIndex() const { return indexAt(_position); }

QString Wheel::currentText() const { return _items.value(currentIndex()); }

void Wheel::setCurrentIndex(int index) {
  _settle->stop();
  moveTo(index);
}

QSize Wheel::sizeHint() const {
  int widest = 0;
  for (const QString &item : _items) widest = std::max(widest, fontMetrics().horizontalAdvance(item));
  return {widest + 40, 200};
}

void Wheel::moveTo(double position) {
  // With no items the upper limit would be -1, below the lower one, which std::clamp does not
  // allow; the max makes it 0.
  if (!_looping) position = std::clamp(position, 0.0, std::max(0.0, double(_items.size() - 1)));
  _position = position;
  update();
  const int index = currentIndex();
  if (index != _lastIndex) {
    _lastIndex = index;
    setAccessibleDescription(currentText());
    emit currentIndexChanged(index);
  }
}

void Wheel::settleAt(double position) { _settle->run(_position, std::round(position)); }

// Counts from the nearest whole row, so one step from 4.3 aims at 5. Without looping the target
// may lie past an end; moveTo then holds the position at that end.
void Wheel::step(int rows) {
  _settle->stop();
  settleAt(std::round(_position) + rows);
}

void Wheel::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette &pal = palette();
  const double centre = height() / 2.0;

  QColor band = pal.color(QPalette::Highlight);
  band.setAlphaF(hasFocus() ? 0.22 : 0.14);
  QPainterPath bandPath;
  bandPath.addRoundedRect(QRectF(4, centre - _rowHeight / 2.0, width() - 8, _rowHeight), 8, 8);
  p.fillPath(bandPath, band);

  if (_items.isEmpty()) return;
  const int n = int(_items.size());
  // One row more than half the height, so that partly visible rows are drawn too. At height 200,
  // row height 36 and position 5 this is about 3.8, giving rows 1 to 9.
  const double reach = centre / _rowHeight + 1;
  const int first = int(std::floor(_position - reach));
  const int last = int(std::ceil(_position + reach));
  QFont normal = font();
  QFont chosen = font();
  chosen.setBold(true);
  for (int row = first; row <= last; ++row) {
    if (!_looping && (row < 0 || row >= n)) continue;
    const double distance = row - _position;
    const double y = centre + distance * _rowHeight;
    QColor text = pal.color(QPalette::WindowText);
    text.setAlphaF(std::max(0.15, 1.0 - std::abs(distance) * 0.3));
    p.setPen(text);
    p.setFont(std::abs(distance) < 0.5 ? chosen : normal);
    p.drawText(QRectF(0, y - _rowHeight / 2.0, width(), _rowHeight), Qt::AlignCenter, _items[((row % n) + n) % n]);
  }
}

void Wheel::mousePressEvent(QMouseEvent *event) {
  if (event->button() != Qt::LeftButton) return;
  _settle->stop();
  _pressed = true;
  _dragging = false;
  _pressY = int(event->position().y());
  _pressPosition = _position;
  setFocus(Qt::MouseFocusReason);
}

void Wheel::mouseMoveEvent(QMouseEvent *event) {
  if (!_pressed) return;
  const int dy = int(event->position().y()) - _pressY;
  // A shorter movement still counts as a click on release. Once dragging, going back to the start
  // does not undo it.
  if (!_dragging && std::abs(dy) < QApplication::startDragDistance()) return;
  _dragging = true;
  // Dragging up brings later rows into the band.
  moveTo(_pressPosition - double(dy) / _rowHeight);
}

void Wheel::mouseReleaseEvent(QMouseEvent *event) {
  if (!_pressed || event->button() != Qt::LeftButton) return;
  _pressed = false;
  if (_dragging) {
    settleAt(_position);
    return;
  }
  // A click on a row above or below the band turns that row in.
  const double rows = (event->position().y() - height() / 2.0) / _rowHeight;
  // Rounded to whole rows from the centre: at height 200 and row height 36, a click at y 145 is
  // 1.25 rows down and turns one row.
  step(int(std::lround(rows)));
}

void Wheel::wheelEvent(QWheelEvent *event) {
  // Devices may send less than a notch at a time, so the rest is carried over: three deltas of 50
  // turn one row and leave 30.
  _wheelRemainder += event->angleDelta().y();
  const int rows = _wheelRemainder / kWheelNotch;
  _wheelRemainder -= rows * kWheelNotch;
  // Turning away from the user shows earlier rows, as a scrolled list would.
  if (rows != 0) step(-rows);
  event->accept();
}

void Wheel::keyPressEvent(QKeyEvent *event) {
  switch (event->key()) {
    case Qt::Key_Up:
      step(-1);
      break;
    case Qt::Key_Down:
      step(1);
      break;
    case Qt::Key_PageUp:
      step(-5);
      break;
    case Qt::Key_PageDown:
      step(5);
      break;
    case Qt::Key_Home:
      // A looping wheel has no end to go to, so Home and End do nothing there, but still count as
      // handled.
      if (!_looping) step(-currentIndex());
      break;
    case Qt::Key_End:
      if (!_looping) step(int(_items.size()) - 1 - currentIndex());
      break;
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

TimeWheel::TimeWheel(QWidget *parent, bool use24Hour) : QWidget(parent), _use24Hour(use24Hour) {
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(4);
  _hour = new Wheel(this);
  _hour->setObjectName("hour");
  _hour->setLooping(true);
  _minute = new Wheel(this);
  _minute->setObjectName("minute");
  _minute->setLooping(true);
  _minute->setItems(numbers(0, 60));
  _period = new Wheel(this);
  _period->setObjectName("period");
  _period->setItems({QLocale().amText(), QLocale().pmText()});
  auto *colon = new QLabel(QStringLiteral(":"), this);
  colon->setAlignment(Qt::AlignCenter);
  QFont bold = colon->font();
  bold.setBold(true);
  colon->setFont(bold);
  layout->addWidget(_hour, 1);
  layout->addWidget(colon, 0);
  layout->addWidget(_minute, 1);
  layout->addWidget(_period, 1);
  for (Wheel *wheel : {_hour, _minute, _period}) {
    connect(wheel, &Wheel::currentIndexChanged, this, [this] { emit timeChanged(time()); });
  }
  setMinimumHeight(200);
  fill(QTime(0, 0));
}

// Rebuilds the hour wheel for the current form, then shows the kept time. Blocked signals stop
// listeners from hearing of the rows in between.
void TimeWheel::fill(const QTime &keep) {
  const QSignalBlocker blockHour(_hour), blockPeriod(_period);
  if (_use24Hour) {
    _hour->setItems(numbers(0, 24));
  } else {
    // Twelve comes first so that the index equals the hour modulo 12: hours 0 and 12 are index 0,
    // hour 13 is index 1.
    QStringList twelve{QStringLiteral("12")};
    for (int h = 1; h < 12; ++h) twelve << QString::number(h);
    _hour->setItems(twelve);
  }
  _period->setVisible(!_use24Hour);
  if (keep.isValid()) {
    _hour->setCurrentIndex(_use24Hour ? keep.hour() : keep.hour() % 12);
    _period->setCurrentIndex(keep.hour() >= 12 ? 1 : 0);
  }
}

QTime TimeWheel::time() const {
  if (_hour->items().isEmpty()) return {};
  int hour = _hour->currentIndex();
  // Index 0 is shown as 12, so with PM it gives 12 and with AM 0; index 1 with PM gives 13.
  if (!_use24Hour) hour = hour % 12 + (_period->currentIndex() == 1 ? 12 : 0);
  return QTime(hour, _minute->currentIndex());
}

void TimeWheel::setTime(const QTime &time) {
  // Setting the time already shown emits nothing, so a listener may pass a time back without
  // starting a loop.
  if (!time.isValid() || (time.hour() == this->time().hour() && time.minute() == this->time().minute())) return;
  {
    const QSignalBlocker a(_hour), b(_minute), c(_period);
    _hour->setCurrentIndex(_use24Hour ? time.hour() : time.hour() % 12);
    _period->setCurrentIndex(time.hour() >= 12 ? 1 : 0);
    _minute->setCurrentIndex(time.minute());
  }
  emit timeChanged(this->time());
}

void TimeWheel::setUse24Hour(bool use24Hour) {
  if (use24Hour == _use24Hour) return;
  // Read before _use24Hour changes, because time() interprets the hour index by it: index 3 with
  // PM is 15:00 in 12-hour form but 3:00 in 24-hour form.
  const QTime keep = time();
  _use24Hour = use24Hour;
  fill(keep);
}

void TimeWheel::setPeriodLabels(const QString &am, const QString &pm) {
  const int index = _period->currentIndex();
  _period->setItems({am, pm});
  _period->setCurrentIndex(index);
}

}  // namespace brimgorn::kit
