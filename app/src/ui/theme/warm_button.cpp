/*
 * Draws a push button whose height follows its width and whose enabled state follows its callback.
 * padFor chooses the side padding, and both heightForWidth and paintEvent (through labelRect) use
 * it, so the height reserved and the text drawn wrap alike. A click runs the callback held at that
 * moment, so setOnPressed can replace it without reconnecting. Colours are read from the theme at
 * each paint.
 */
#include "app/src/ui/theme/warm_button.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {
namespace {

constexpr int kPadX = 24;
// A label that fits on one line within this much padding keeps to it rather than wrapping.
constexpr int kTightPadX = 12;
constexpr int kPadY = 14;
constexpr int kMinHeight = 52;
constexpr double kButtonRadius = 16;
constexpr int kTextFlags = Qt::AlignCenter | Qt::TextWordWrap;

}  // namespace

WarmButton::WarmButton(const QString &label, std::function<void()> onPressed, QWidget *parent)
    : QAbstractButton(parent) {
  setText(label);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setFont(lantern::lanternText(Lantern::light()).labelLarge.font());
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onPressed) _onPressed();
  });
  setOnPressed(std::move(onPressed));
}

void WarmButton::setOnPressed(std::function<void()> onPressed) {
  _onPressed = std::move(onPressed);
  setEnabled(static_cast<bool>(_onPressed));
}

int WarmButton::padFor(int width) const {
  // Wrapping measures the label in fractions of a pixel.
  const int advance = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text())));
  const int spare = (width - advance) / 2;
  // Below the tight limit the label wraps anyway, so it gets the full padding back. For a 100 px
  // label, a width of 130 leaves 15 a side and one line; a width of 116 leaves 8, so the padding
  // is 24 and the text wraps within 68.
  return spare >= kTightPadX ? std::min(spare, kPadX) : kPadX;
}

QRect WarmButton::labelRect(const QRect &within) const {
  const int pad = padFor(within.width());
  return within.adjusted(pad, kPadY, -pad, -kPadY);
}

int WarmButton::heightForWidth(int width) const {
  const int pad = padFor(width);
  // The box is tall enough not to limit the wrapped text, and its width stays at least 1 when the
  // padding exceeds the button.
  const QRect text =
      fontMetrics().boundingRect(QRect(0, 0, std::max(1, width - 2 * pad), 10000), kTextFlags, this->text());
  return std::max(kMinHeight, text.height() + 2 * kPadY);
}

QSize WarmButton::sizeHint() const {
  const int textWidth = fontMetrics().horizontalAdvance(text());
  // A 600 px label asks for 480 + 48 = 528 px and wraps there.
  const int width = std::min(textWidth, 480) + 2 * kPadX;
  return {width, heightForWidth(width)};
}

QSize WarmButton::minimumSizeHint() const { return {2 * kPadX + fontMetrics().averageCharWidth() * 4, kMinHeight}; }

void WarmButton::changeEvent(QEvent *event) {
  QAbstractButton::changeEvent(event);
  // A new font changes the wrapped height, so the layout must ask for it again.
  if (event->type() == QEvent::FontChange) updateGeometry();
}

void WarmButton::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Lantern &l = LanternContext::lantern(this);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), kButtonRadius, kButtonRadius);
  QColor label;
  if (isEnabled()) {
    QLinearGradient warm(0, 0, 0, height());
    warm.setColorAt(0, QColor::fromRgba(0xFFFFF1B8));
    warm.setColorAt(1, QColor::fromRgba(0xFFFFB347));
    p.fillPath(shape, warm);
    // Pressed sinks a little, hover lifts a little.
    if (isDown()) {
      p.fillPath(shape, QColor(0x0B, 0x0D, 0x1A, 30));
    } else if (underMouse()) {
      p.fillPath(shape, QColor(255, 255, 255, 40));
    }
    label = QColor::fromRgba(0xFF0B0D1A);
  } else {
    p.fillPath(shape, l.card);
    label = l.inkSoft;
  }
  if (hasFocus()) {
    p.setPen(QPen(l.accent, 2));
    p.drawPath(shape);
  }
  // Set after the focus ring, which leaves its own pen behind.
  p.setPen(label);
  p.drawText(labelRect(rect()), kTextFlags, text());
}

}  // namespace brimgorn::theme
