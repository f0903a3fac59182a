/*
 * Draws the task rows' small glyphs from vector shapes and hands them out as icons. The shapes are
 * laid out on a 24 by 24 grid, which paintGlyph scales to the box it is given. glyphIcon paints
 * through it once for each glyph, size and colour, then answers from a shared table that has no
 * lock, so calls must stay on one thread.
 */
#include "app/src/ui/tasks/row/task_icons.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>

#include "app/src/ui/theme/painted_icon.h"

namespace brimgorn::tasks {
namespace {

// Ten points 36 degrees apart, alternating between the two radii and starting straight up. The
// centre lies at 12.6 because a star reaches less far down than up: with radius 10 its top is at
// 2.6 and its lower tips near 20.7.
QPainterPath starPath(double outer, double inner) {
  QPainterPath path;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? outer : inner;
    const double a = -std::numbers::pi / 2 + i * std::numbers::pi / 5;
    const QPointF at(12 + r * std::cos(a), 12.6 + r * std::sin(a));
    if (i == 0) {
      path.moveTo(at);
    } else {
      path.lineTo(at);
    }
  }
  path.closeSubpath();
  return path;
}

}  // namespace

void paintGlyph(QPainter &p, Glyph glyph, const QRectF &box, const QColor &ink) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(box.topLeft());
  // The pen scales along with the shape: in a 12-pixel box the 2-unit stroke is 1 pixel wide.
  p.scale(box.width() / 24.0, box.height() / 24.0);
  QPen pen(ink, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  switch (glyph) {
    case Glyph::star:
      p.setBrush(ink);
      // The thin round stroke softens the filled star's tips and brings it to nearly the outlined
      // star's size: 10 + 0.6 against 9.5 + 1.
      p.setPen(QPen(ink, 1.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPath(starPath(10, 4.3));
      break;
    case Glyph::starOutline:
      p.drawPath(starPath(9.5, 4.1));
      break;
    case Glyph::folder: {
      QPainterPath path;
      path.moveTo(3, 6.5);
      path.quadTo(3, 5, 4.5, 5);
      path.lineTo(9.5, 5);
      path.lineTo(11.5, 7.5);
      path.lineTo(19.5, 7.5);
      path.quadTo(21, 7.5, 21, 9);
      path.lineTo(21, 17.5);
      path.quadTo(21, 19, 19.5, 19);
      path.lineTo(4.5, 19);
      path.quadTo(3, 19, 3, 17.5);
      path.closeSubpath();
      p.setBrush(ink);
      p.setPen(Qt::NoPen);
      p.drawPath(path);
      break;
    }
    case Glyph::check:
      p.setPen(QPen(ink, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(5, 12.5), QPointF(10, 17.5), QPointF(19.5, 7)}));
      break;
    case Glyph::clock:
      p.drawEllipse(QPointF(12, 12), 9, 9);
      p.drawPolyline(QPolygonF({QPointF(12, 7), QPointF(12, 12), QPointF(15.5, 14)}));
      break;
    case Glyph::trash:
      p.drawLine(QPointF(4, 6.5), QPointF(20, 6.5));
      p.drawPolyline(QPolygonF({QPointF(9, 6.5), QPointF(9.5, 4), QPointF(14.5, 4), QPointF(15, 6.5)}));
      p.drawPolyline(QPolygonF(
          {QPointF(6, 6.5), QPointF(7, 19), QPointF(8, 20), QPointF(16, 20), QPointF(17, 19), QPointF(18, 6.5)}));
      p.drawLine(QPointF(10, 10), QPointF(10, 16.5));
      p.drawLine(QPointF(14, 10), QPointF(14, 16.5));
      break;
    case Glyph::timer:
      // Centred below the middle, so the circle's top at 6 leaves room for the button at 3.
      p.drawEllipse(QPointF(12, 13.5), 7.5, 7.5);
      p.drawLine(QPointF(12, 13.5), QPointF(12, 9.5));
      p.drawLine(QPointF(10, 3), QPointF(14, 3));
      p.drawLine(QPointF(18.2, 6.8), QPointF(19.6, 5.4));
      break;
  }
  p.restore();
}

// Rows bind their icons each time they are shown or measured: a long list asks for the same
// few thousands of times, so each is drawn once.
QIcon glyphIcon(Glyph glyph, const QColor &ink, int size) {
  static QHash<quint64, QIcon> drawn;
  // Colour fills the low 32 bits, size the next 16 and the glyph those above; the mask keeps a
  // size out of the glyph's bits.
  const quint64 key = (quint64(glyph) << 48) | (quint64(size & 0xFFFF) << 32) | ink.rgba();
  auto found = drawn.constFind(key);
  if (found != drawn.cend()) return *found;
  QIcon icon = theme::paintedIcon(size, [&](QPainter &p) { paintGlyph(p, glyph, QRectF(0, 0, size, size), ink); });
  drawn.insert(key, icon);
  return icon;
}

}  // namespace brimgorn::tasks
