/*
 * Renders icons at pixel ratios 1 and 2 from one set of logical coordinates, and widens a button's
 * icon with blank space to hold its label off.
 */
#include "app/src/ui/theme/painted_icon.h"

#include <QPainter>
#include <QPixmap>
#include <QPushButton>

namespace brimgorn::theme {

QIcon paintedIcon(int size, const std::function<void(QPainter &)> &draw) {
  QIcon icon;
  for (int scale : {1, 2}) {
    QPixmap pixmap(size * scale, size * scale);
    // Set before the painter opens, so `draw` works in logical units: at scale 2 a size of 22 has
    // 44 real pixels.
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    // Painting must end before the pixmap is handed on.
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

QIcon backIcon(const QColor &ink) {
  return paintedIcon(22, [ink](QPainter &p) {
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF{QPointF(14, 4), QPointF(7, 11), QPointF(14, 18)});
  });
}

namespace {

// The icon drawn `gap` pixels wide of where the label starts.
QIcon iconWithLabelGap(const QIcon &icon, int size, int gap, Qt::LayoutDirection direction) {
  QIcon spaced;
  for (int scale : {1, 2}) {
    QPixmap pixmap((size + gap) * scale, size * scale);
    pixmap.setDevicePixelRatio(scale);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    // In a right-to-left layout the label stands left of the icon, so the blank part goes there.
    icon.paint(&p, QRect(direction == Qt::RightToLeft ? gap : 0, 0, size, size));
    p.end();
    spaced.addPixmap(pixmap);
  }
  return spaced;
}

}  // namespace

void setLeadingIcon(QPushButton *button, const QIcon &icon, int size) {
  // The direction is read once, here; a later change needs another call.
  button->setIcon(iconWithLabelGap(icon, size, kButtonIconGap, button->layoutDirection()));
  // Includes the gap (30 × 22 for size 22), or the padded pixmap would be shrunk.
  button->setIconSize(QSize(size + kButtonIconGap, size));
}

}  // namespace brimgorn::theme
