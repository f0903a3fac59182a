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

}  // namespace brimgorn::theme
