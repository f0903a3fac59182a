/*
 * Turns mouse drags on a row or on anything inside its content into a sideways offset, and a
 * release into a question to the owner. An event filter on the content's widgets and the row's own
 * event() both feed handleMouse(), which keeps the press and swipe state. The signed offset is the
 * central value: it places the content, and progress, direction and the painted strip are derived
 * from it. A release past the threshold goes through decide() and, on a yes, finishDismiss();
 * reset() undoes any of these stages.
 */
#include "app/src/ui/kit/swipe_row.h"

#include <QApplication>
#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "app/src/ui/kit/motion.h"

namespace brimgorn::kit {
namespace {

constexpr int kRowSlideMs = 200;
constexpr int kLookMs = 150;
constexpr int kIconSize = 24;
constexpr int kIconInset = 24;

// Mixes each channel, alpha included: t = 0 gives from, 1 gives to. An invalid colour has nothing
// to mix, so the other one is used whole.
QColor blend(const QColor &from, const QColor &to, double t) {
  if (!from.isValid()) return to;
  if (!to.isValid()) return from;
  return QColor::fromRgbF(
      float(from.redF() + (to.redF() - from.redF()) * t), float(from.greenF() + (to.greenF() - from.greenF()) * t),
      float(from.blueF() + (to.blueF() - from.blueF()) * t), float(from.alphaF() + (to.alphaF() - from.alphaF()) * t));
}

void drawIcon(QPainter &p, const SwipeRow::Look &look, const QRect &at, double opacity) {
  if (look.icon.isNull() || opacity <= 0) return;
  QPixmap pixmap = look.icon.pixmap(at.size(), p.device()->devicePixelRatioF());
  if (look.iconColor.isValid()) {
    QPainter tint(&pixmap);
    // SourceIn keeps the icon's alpha and replaces its colour, so the shape and its soft edges
    // survive.
    tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
    tint.fillRect(pixmap.rect(), look.iconColor);
  }
  p.save();
  p.setOpacity(opacity);
  p.drawPixmap(at, pixmap);
  p.restore();
}

}  // namespace

SwipeRow::SwipeRow(QWidget *content, QWidget *parent) : QWidget(parent), _content(content) {
  _slide = new motion::Tween(this, kRowSlideMs, [this](double offset) { setOffset(int(std::lround(offset))); });
  _lookFade = new motion::Tween(
      this, kLookMs,
      [this](double t) {
        _fade = t;
        update();
      },
      QEasingCurve::Linear);
  content->setParent(this);
  // The content must be opaque, since it covers the part of the row that the strip does not paint.
  content->setAutoFillBackground(true);
  content->show();
  watch(content);
  setSizePolicy(content->sizePolicy());
}

void SwipeRow::setDirectionEnabled(Direction direction, bool enabled) { _enabled[index(direction)] = enabled; }

void SwipeRow::setThreshold(Direction direction, double fraction) {
  _threshold[index(direction)] = std::clamp(fraction, 0.0, 1.0);
}

void SwipeRow::setLook(Direction direction, const Look &look) {
  const int i = index(direction);
  const Look &old = _look[i];
  const bool same =
      old.fill == look.fill && old.iconColor == look.iconColor && old.icon.cacheKey() == look.icon.cacheKey();
  if (same) return;
  // A fade is worth running only if this direction's strip is in view and motion is on; otherwise
  // the look is swapped at once.
  if (_offset == 0 || directionOf(_offset) != direction || motion::duration(this, kLookMs) == 0) {
    _look[i] = look;
    update();
    return;
  }
  // Copied before the new look is stored, as paintEvent() draws the old one from here while _fade
  // is below 1.
  _fadingFrom = _look;
  _look[i] = look;
  _lookFade->run(0.0, 1.0);
}

SwipeRow::Direction SwipeRow::directionOf(int offset) const {
  // An offset of 0 counts as leftwards, so on its own it names no real direction; the choice of
  // look and the test of _enabled check for 0 first.
  const bool rightwards = offset > 0;
  const bool ltr = layoutDirection() == Qt::LeftToRight;
  return rightwards == ltr ? Direction::StartToEnd : Direction::EndToStart;
}

double SwipeRow::progress() const { return width() > 0 ? std::abs(double(_offset)) / width() : 0.0; }

SwipeRow::Direction SwipeRow::direction() const { return directionOf(_offset); }

QSize SwipeRow::sizeHint() const { return _content->sizeHint(); }
QSize SwipeRow::minimumSizeHint() const { return _content->minimumSizeHint(); }
bool SwipeRow::hasHeightForWidth() const { return _content->hasHeightForWidth(); }
int SwipeRow::heightForWidth(int width) const { return _content->heightForWidth(width); }

// Covers the whole widget tree as it stands; widgets added later are caught by ChildAdded in
// eventFilter(). Installing the same filter again does not make it run twice.
void SwipeRow::watch(QObject *object) {
  object->installEventFilter(this);
  for (QObject *child : object->children()) {
    if (child->isWidgetType()) watch(child);
  }
}

bool SwipeRow::event(QEvent *event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      // The content's ignored events come up here too, the cancelling release among them.
      if (!_cancelling && handleMouse(this, event)) return true;
      break;
    case QEvent::LayoutRequest:
      // The row has no layout of its own to pass on a change in the content's size, so it tells
      // its parent itself.
      updateGeometry();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

bool SwipeRow::eventFilter(QObject *watched, QEvent *event) {
  switch (event->type()) {
    case QEvent::ChildAdded: {
      QObject *child = static_cast<QChildEvent *>(event)->child();
      if (child->isWidgetType()) watch(child);
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseMove:
    case QEvent::MouseButtonRelease:
      if (!_cancelling && handleMouse(watched, event)) return true;
      break;
    case QEvent::LayoutRequest:
      if (watched == _content) updateGeometry();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

bool SwipeRow::handleMouse(QObject *receiver, QEvent *event) {
  auto *mouse = static_cast<QMouseEvent *>(event);
  switch (event->type()) {
    case QEvent::MouseButtonPress:
      // While a decision is pending every press is swallowed and _pressed stays false, so the
      // moves that follow do nothing. Otherwise other buttons pass through to the content.
      if (mouse->button() != Qt::LeftButton || _deciding) return _deciding;
      _slide->stop();
      _pressed = true;
      _swiping = false;
      _pressAt = mouse->globalPosition();
      // A row caught while sliding back is dragged on from where it stands. An ignored press can
      // climb from child to content to row and come here several times; each pass stores the same
      // values.
      _pressOffset = _offset;
      return false;
    case QEvent::MouseMove: {
      if (!_pressed) return false;
      const QPointF delta = mouse->globalPosition() - _pressAt;
      if (!_swiping) {
        // A swipe must reach the drag distance and be more sideways than vertical: with a distance
        // of 10, a move of (12, 5) counts and (12, 12) does not yet. Once it counts, this is not
        // asked again.
        if (std::abs(delta.x()) < QApplication::startDragDistance() || std::abs(delta.x()) <= std::abs(delta.y())) {
          return false;
        }
        _swiping = true;
        // The content had the press; a release away from it cancels whatever it started.
        if (receiver != this) {
          // The release sent below comes back through eventFilter(); without this flag
          // handleMouse() would take it for the end of the swipe that has just begun.
          _cancelling = true;
          QMouseEvent cancel(QEvent::MouseButtonRelease, QPointF(-10000, -10000), QPointF(-10000, -10000),
                             Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
          QApplication::sendEvent(receiver, &cancel);
          _cancelling = false;
        }
      }
      // Measured from the press, so an earlier opening counts: on a 400 px row, -200 at the press
      // and a further -100 give -300, a progress of 0.75.
      int offset = std::clamp(_pressOffset + int(std::lround(delta.x())), -width(), width());
      // A disabled direction holds the row at rest, even when the drag began on the open side and
      // crossed over.
      if (offset != 0 && !_enabled[index(directionOf(offset))]) offset = 0;
      setOffset(offset);
      emit progressChanged(direction(), progress());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      if (!_pressed || mouse->button() != Qt::LeftButton) return false;
      _pressed = false;
      if (!_swiping) return false;
      _swiping = false;
      const Direction d = direction();
      const double p = progress();
      emit released(d, p);
      // The test for 0 keeps an unmoved row from being asked about when the threshold is 0. It
      // reads _offset after the signal, so a listener that called reset() also prevents the
      // question.
      if (_offset != 0 && p >= threshold(d)) {
        decide(d, p);
      } else {
        animateOffset(0, {});
      }
      return true;
    }
    default:
      return false;
  }
}

void SwipeRow::decide(Direction d, double releaseProgress) {
  _deciding = true;
  const int out = _offset > 0 ? width() : -width();
  animateOffset(out, [this, d, releaseProgress] {
    // The owner may keep the answer longer than the row lives, hence the QPointer. The first
    // answer clears _deciding, so calling it again straight away does nothing.
    auto answer = [self = QPointer<SwipeRow>(this), d](bool go) {
      if (!self || !self->_deciding) return;
      self->_deciding = false;
      if (go) {
        self->finishDismiss(d);
      } else {
        self->animateOffset(0, {});
      }
    };
    // Without a decision function, passing the threshold is enough to dismiss the row.
    if (_decide) {
      _decide(d, releaseProgress, answer);
    } else {
      answer(true);
    }
  });
}

void SwipeRow::reset() {
  // The tweens stop first, or a later step could move the row or change its height again after the
  // values below are set.
  _slide->stop();
  _lookFade->stop();
  if (_collapse) _collapse->stop();
  _fade = 1.0;
  _pressed = false;
  _swiping = false;
  _deciding = false;
  setOffset(0);
  // The collapse fixes the height, which sets both the minimum and the maximum, so both are
  // released.
  setMinimumHeight(0);
  setMaximumHeight(QWIDGETSIZE_MAX);
  // Only a row hidden by its own dismissal is shown; one that the owner hid stays hidden.
  if (_dismissed) show();
  _dismissed = false;
}

void SwipeRow::finishDismiss(Direction d) {
  if (!_collapse) _collapse = new motion::Tween(this, kRowSlideMs, [this](double h) { setFixedHeight(int(h)); });
  _collapse->run(height(), 0, [this, d] {
    _dismissed = true;
    hide();
    // Emitted last, so listeners find the row already collapsed and hidden.
    emit dismissed(d);
  });
}

void SwipeRow::setOffset(int offset) {
  _offset = offset;
  _content->move(_offset, 0);
  update();
}

void SwipeRow::animateOffset(int to, std::function<void()> done) { _slide->run(_offset, to, std::move(done)); }

// Keeps the current offset, so a resize in the middle of a drag does not snap the content back.
void SwipeRow::resizeEvent(QResizeEvent *) { _content->setGeometry(_offset, 0, width(), height()); }

void SwipeRow::paintEvent(QPaintEvent *) {
  if (_offset == 0) return;
  QPainter p(this);
  const Direction d = direction();
  const int i = index(d);
  const Look &now = _look[i];
  const Look &before = _fade < 1.0 ? _fadingFrom[i] : now;
  // The uncovered strip only; the content covers the rest.
  const QRect strip = _offset > 0 ? QRect(0, 0, _offset, height()) : QRect(width() + _offset, 0, -_offset, height());
  p.fillRect(strip, blend(before.fill, now.fill, _fade));
  // The icon sits on the side the content moves away from: StartToEnd uncovers the left in a
  // left-to-right row, the right in a right-to-left one. At 400 px wide, x is 24 or 352.
  const bool atLeft = (d == Direction::StartToEnd) == (layoutDirection() == Qt::LeftToRight);
  const int x = atLeft ? kIconInset : width() - kIconInset - kIconSize;
  const QRect iconRect(x, (height() - kIconSize) / 2, kIconSize, kIconSize);
  // The icon has a fixed place and is revealed by the strip: an offset of 30 shows only its first
  // 6 px.
  p.setClipRect(strip);
  if (_fade < 1.0) drawIcon(p, before, iconRect, 1.0 - _fade);
  drawIcon(p, now, iconRect, _fade);
}

}  // namespace brimgorn::kit
