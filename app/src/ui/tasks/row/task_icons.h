// The small line icons of the task row, its swipe backgrounds and the focus bar, drawn in code in
// a 24 × 24 design box and scaled to the rectangle asked for.
#pragma once

#include <QColor>
#include <QIcon>
#include <QRectF>

class QPainter;

namespace brimgorn::tasks {

enum class Glyph { star, starOutline, folder, check, clock, trash, timer };

void paintGlyph(QPainter &p, Glyph glyph, const QRectF &box, const QColor &ink);
// The glyph as an icon of `size` logical pixels in `ink`.
QIcon glyphIcon(Glyph glyph, const QColor &ink, int size = 24);

}  // namespace brimgorn::tasks
