// Icons drawn in code: one pixmap for screens of one device pixel per pixel and one for two, so
// either draws sharp.
#pragma once

#include <QIcon>

#include <functional>

class QPainter;

namespace brimgorn::theme {

// A `size` × `size` icon (logical pixels) drawn by `draw` in those logical coordinates, with
// antialiasing on.
QIcon paintedIcon(int size, const std::function<void(QPainter &)> &draw);

// The room between a button's leading icon and its label.
inline constexpr int kButtonIconGap = 8;

// A button's leading `size` × `size` icon with `gap` pixels of room before its label (a styled
// QPushButton leaves only 4); the button's icon size is then (size + gap) × size.
QIcon withLabelGap(const QIcon &icon, int size, int gap, Qt::LayoutDirection direction);

}  // namespace brimgorn::theme
