// The navigation bar's indicator: a short bar of light just above the selected destination,
// 28 × 3 with round ends, centred on it, its middle 4 px above the destination's top edge, so
// it never covers the icon. It takes no room of its own.
#pragma once

#include <QMarginsF>
#include <QPainterPath>
#include <QRectF>

namespace brimgorn::theme {

class LightBarBorder {
 public:
  static constexpr double kWidth = 28;
  static constexpr double kHeight = 3;
  static constexpr double kRadius = 1.5;
  static constexpr double kRise = 4;  // from the destination's top edge to the bar's middle

  QMarginsF dimensions() const { return {}; }
  QPainterPath getOuterPath(const QRectF &destination) const { return path(destination); }
  QPainterPath getInnerPath(const QRectF &destination) const { return path(destination); }
  // Draws the bar for `destination` in `color`.
  void paint(QPainter &painter, const QRectF &destination, const QColor &color) const;

 private:
  static QRectF bar(const QRectF &destination);
  static QPainterPath path(const QRectF &destination);
};

}  // namespace brimgorn::theme
