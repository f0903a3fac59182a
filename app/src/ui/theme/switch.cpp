#include "app/src/ui/theme/switch.h"

#include <QPainter>
#include <QPainterPath>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {
namespace {

constexpr int kSlideMs = 150;
constexpr double kTrackWidth = 52;
constexpr double kTrackHeight = 32;
constexpr QRgb kOffTrack = 0xFF2B3A75;

// `from` turned into `to` by `t` (0 … 1), channel by channel.
QColor mix(const QColor &from, const QColor &to, double t) {
  auto channel = [t](float a, float b) { return a + (b - a) * static_cast<float>(t); };
  return QColor::fromRgbF(channel(from.redF(), to.redF()), channel(from.greenF(), to.greenF()),
                          channel(from.blueF(), to.blueF()), channel(from.alphaF(), to.alphaF()));
}

}  // namespace

Switch::Switch(QWidget *parent)
    : QAbstractButton(parent), _slide(new kit::motion::Tween(this, kSlideMs, [this](double p) {
        _position = p;
        update();
      })) {
  setCheckable(true);
  setCursor(Qt::PointingHandCursor);
  // Keyboard users tab to it; a click does not leave a focus ring behind.
  setFocusPolicy(Qt::TabFocus);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor Switch::onTrackColor() const { return QColor::fromRgba(0xFF4F7CFF); }

QColor Switch::trackColor() const {
  if (!isEnabled()) {
    QColor c = QColor::fromRgba(0xFF555A72);
    c.setAlphaF(0.5f);
    return c;
  }
  return isChecked() ? onTrackColor() : QColor::fromRgba(kOffTrack);
}

QColor Switch::thumbColor() const {
  return isEnabled() ? QColor::fromRgba(0xFFF5F7FF) : LanternContext::lantern(this).inkSoft;
}

void Switch::checkStateSet() {
  QAbstractButton::checkStateSet();
  follow();
}

void Switch::follow() { _slide->run(_position, isChecked() ? 1.0 : 0.0); }

void Switch::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF track((width() - kTrackWidth) / 2, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight);
  QPainterPath path;
  path.addRoundedRect(track, kTrackHeight / 2, kTrackHeight / 2);
  // On a light page the off track, filled in its dark blue, reads as on beside the on track's
  // blue: there the off look is the track's outline with the thumb in the same colour, filling
  // in as the thumb travels on. On a dark page the filled track reads as off already.
  const bool outlined = isEnabled() && LanternContext::lantern(this).brightness == Brightness::light;
  const QColor offColour = QColor::fromRgba(kOffTrack);
  QColor thumb = thumbColor();
  if (outlined) {
    QColor fill = onTrackColor();
    fill.setAlphaF(static_cast<float>(_position));
    p.fillPath(path, fill);
    p.setPen(QPen(mix(offColour, onTrackColor(), _position), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(1, 1, -1, -1), kTrackHeight / 2 - 1, kTrackHeight / 2 - 1);
    thumb = mix(offColour, thumb, _position);
  } else {
    p.fillPath(path, trackColor());
  }
  // The thumb grows as it travels on: 16 px at the off end, 24 px at the on end.
  const double diameter = 16 + 8 * _position;
  const double off = track.left() + kTrackHeight / 2;
  const double on = track.right() - kTrackHeight / 2;
  const QPointF centre(off + (on - off) * _position, track.center().y());
  p.setPen(Qt::NoPen);
  p.setBrush(thumb);
  p.drawEllipse(centre, diameter / 2, diameter / 2);
  if (hasFocus()) {
    QColor ring = LanternContext::lantern(this).accent;
    ring.setAlphaF(0.6f);
    p.setPen(QPen(ring, 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(track.adjusted(-3, -3, 3, 3), kTrackHeight / 2 + 3, kTrackHeight / 2 + 3);
  }
}

}  // namespace brimgorn::theme
