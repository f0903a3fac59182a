/*
 * Draws the detail page's glyphs as vector shapes and wraps them into icons of the wanted size.
 * Coordinates are in a 24 by 24 box; detailIcon scales the painter to the icon's size and then
 * hands it to paint, which picks the shapes. Paint starts with a round pen and no fill, so line
 * glyphs draw directly, while solid ones switch to a fill for themselves.
 */
#include "app/src/ui/tasks/detail/detail_icons.h"

#include <QPainter>
#include <QPainterPath>

#include "app/src/ui/tasks/row/task_icons.h"
#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::tasks {
namespace {

// A flame leaning up to its tip, with a notch on one side, and the tongue inside it.
QPainterPath flame() {
  QPainterPath path;
  // The outline starts at the tip, runs down the right side to the base at (12, 21.5) and up the
  // left, dips in to the notch at (10.5, 11.5) and returns to the tip.
  path.moveTo(12, 2);
  path.cubicTo(14, 6, 19, 9, 19, 14.5);
  path.cubicTo(19, 18.6, 15.9, 21.5, 12, 21.5);
  path.cubicTo(8.1, 21.5, 5, 18.6, 5, 14.5);
  path.cubicTo(5, 11.5, 7, 9.5, 8.5, 8);
  path.cubicTo(8.7, 10, 9.5, 11.2, 10.5, 11.5);
  path.cubicTo(10.2, 8, 11, 4.5, 12, 2);
  path.closeSubpath();
  return path;
}

QPainterPath tongue() {
  QPainterPath path;
  // Lies wholly within the flame, its base 1.5 units above the flame's, so it can be cut out of it
  // or drawn over it.
  path.moveTo(12, 12.5);
  path.cubicTo(13.5, 14.3, 15, 15.4, 15, 17.3);
  path.cubicTo(15, 19, 13.7, 20, 12, 20);
  path.cubicTo(10.3, 20, 9, 19, 9, 17.3);
  path.cubicTo(9, 15.7, 10.5, 14.2, 12, 12.5);
  path.closeSubpath();
  return path;
}

void paint(QPainter &p, DetailGlyph glyph, const QColor &ink) {
  // The pen is scaled with the painter: 2 units are 2 pixels at size 24 and 1.5 pixels at size 18.
  QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case DetailGlyph::calendar:
      p.drawRoundedRect(QRectF(3.5, 5, 17, 15.5), 2, 2);
      p.drawLine(QPointF(3.5, 10), QPointF(20.5, 10));
      p.drawLine(QPointF(8, 3), QPointF(8, 6.5));
      p.drawLine(QPointF(16, 3), QPointF(16, 6.5));
      break;
    case DetailGlyph::bell: {
      QPainterPath path;
      path.moveTo(5, 17);
      path.lineTo(19, 17);
      path.cubicTo(17.5, 15.5, 17.5, 13.5, 17.5, 11);
      path.cubicTo(17.5, 7.5, 15, 5, 12, 5);
      path.cubicTo(9, 5, 6.5, 7.5, 6.5, 11);
      path.cubicTo(6.5, 13.5, 6.5, 15.5, 5, 17);
      p.drawPath(path);
      p.drawLine(QPointF(12, 3), QPointF(12, 5));
      // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock. Starting at
      // 180 and spanning 180 gives the lower half of the ellipse, the clapper.
      p.drawArc(QRectF(10, 18, 4, 3.5), 180 * 16, 180 * 16);
      break;
    }
    case DetailGlyph::repeat:
      p.drawPolyline(QPolygonF({QPointF(4, 11), QPointF(4, 8), QPointF(18, 8)}));
      p.drawPolyline(QPolygonF({QPointF(15, 5), QPointF(18, 8), QPointF(15, 11)}));
      p.drawPolyline(QPolygonF({QPointF(20, 13), QPointF(20, 16), QPointF(6, 16)}));
      p.drawPolyline(QPolygonF({QPointF(9, 13), QPointF(6, 16), QPointF(9, 19)}));
      break;
    case DetailGlyph::flag:
    case DetailGlyph::flagOutline:
      p.drawLine(QPointF(5.5, 3.5), QPointF(5.5, 21));
      // The pole is already drawn, and both flags share the cloth's outline; only the fill tells
      // them apart.
      if (glyph == DetailGlyph::flag) p.setBrush(ink);
      p.drawPolygon(
          QPolygonF({QPointF(5.5, 4), QPointF(18.5, 4), QPointF(15.5, 8.5), QPointF(18.5, 13), QPointF(5.5, 13)}));
      break;
    case DetailGlyph::moon: {
      QPainterPath path;
      path.addEllipse(QPointF(12, 12), 8.5, 8.5);
      QPainterPath bite;
      bite.addEllipse(QPointF(16.5, 8.5), 7, 7);
      // Without a pen the crescent keeps its exact edge; a stroke would thicken it by half the
      // pen's width all round.
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      p.drawPath(path.subtracted(bite));
      break;
    }
    case DetailGlyph::plus:
      p.drawLine(QPointF(12, 5), QPointF(12, 19));
      p.drawLine(QPointF(5, 12), QPointF(19, 12));
      break;
    case DetailGlyph::close:
      p.drawLine(QPointF(6.5, 6.5), QPointF(17.5, 17.5));
      p.drawLine(QPointF(17.5, 6.5), QPointF(6.5, 17.5));
      break;
    case DetailGlyph::fire:
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      // The tongue is a real hole, so whatever lies behind the icon shows through it.
      p.drawPath(flame().subtracted(tongue()));
      break;
    case DetailGlyph::fireOutline:
      p.setPen(QPen(ink, 1.7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(flame());
      p.drawPath(tongue());
      break;
    case DetailGlyph::receipt:
      // The lower edge zigzags between 21 and 19.5 like torn paper. The first point is repeated at
      // the end because a polyline doesn't close itself.
      p.drawPolyline(
          QPolygonF({QPointF(5.5, 21), QPointF(5.5, 3), QPointF(18.5, 3), QPointF(18.5, 21), QPointF(16, 19.5),
                     QPointF(13.5, 21), QPointF(11, 19.5), QPointF(8.5, 21), QPointF(5.5, 21)}));
      p.drawLine(QPointF(9, 8), QPointF(15, 8));
      p.drawLine(QPointF(9, 12), QPointF(15, 12));
      p.drawLine(QPointF(9, 16), QPointF(12.5, 16));
      break;
    case DetailGlyph::chevron:
      p.drawPolyline(QPolygonF({QPointF(9.5, 6), QPointF(15.5, 12), QPointF(9.5, 18)}));
      break;
    case DetailGlyph::info:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawLine(QPointF(12, 11), QPointF(12, 16.5));
      p.setBrush(ink);
      // The stem needs the pen, the dot only the fill, so the pen goes off between them.
      p.setPen(Qt::NoPen);
      p.drawEllipse(QPointF(12, 7.8), 1.3, 1.3);
      break;
    case DetailGlyph::more:
      p.setPen(Qt::NoPen);
      p.setBrush(ink);
      for (double y : {5.5, 12.0, 18.5}) p.drawEllipse(QPointF(12, y), 2, 2);
      break;
    case DetailGlyph::back:
      p.drawLine(QPointF(4.5, 12), QPointF(20, 12));
      p.drawPolyline(QPolygonF({QPointF(11, 5.5), QPointF(4.5, 12), QPointF(11, 18.5)}));
      break;
    case DetailGlyph::trash:
      // Taken from the task row's glyphs; the box is given unscaled because the painter already
      // carries the scale.
      paintGlyph(p, Glyph::trash, QRectF(0, 0, 24, 24), ink);
      break;
  }
}

}  // namespace

QIcon detailIcon(DetailGlyph glyph, const QColor &ink, int size) {
  return theme::paintedIcon(size, [&](QPainter &p) {
    // Dividing by 24.0 keeps the fraction: size 18 gives 0.75, where whole numbers would give 0.
    p.scale(size / 24.0, size / 24.0);
    paint(p, glyph, ink);
  });
}

}  // namespace brimgorn::tasks
