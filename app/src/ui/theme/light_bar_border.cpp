/*
 * Turns a destination's rectangle into one rounded bar and uses that same shape for the outer
 * path, the inner path and the painting.
 */
#include "app/src/ui/theme/light_bar_border.h"

#include <QPainter>

namespace brimgorn::theme {

QRectF LightBarBorder::bar(const QRectF &destination) {
  const double middle = destination.top() - kRise;
  return {destination.center().x() - kWidth / 2, middle - kHeight / 2, kWidth, kHeight};
}

QPainterPath LightBarBorder::path(const QRectF &destination) {
  QPainterPath path;
  path.addRoundedRect(bar(destination), kRadius, kRadius);
  return path;
}

// The painter belongs to the caller, so save() and restore() keep the antialiasing setting from
// leaking out.
void LightBarBorder::paint(QPainter &painter, const QRectF &destination, const QColor &color) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path(destination), color);
  painter.restore();
}

}  // namespace brimgorn::theme
