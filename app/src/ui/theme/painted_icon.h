// Icons drawn in code: one pixmap for screens of one device pixel per pixel and one for two, so
// either draws sharp.
#pragma once

#include <QIcon>

#include <functional>

class QColor;
class QPainter;
class QPushButton;

namespace brimgorn::theme {

// A `size` × `size` icon (logical pixels) drawn by `draw` in those logical coordinates, with
// antialiasing on.
QIcon paintedIcon(int size, const std::function<void(QPainter &)> &draw);

// The 22-pixel back chevron of a pushed page's bar, in `ink`.
QIcon backIcon(const QColor &ink);

// The room between a button's leading icon and its label.
inline constexpr int kButtonIconGap = 8;

// Gives `button` the leading `size` × `size` icon with kButtonIconGap of room before its label (a
// styled QPushButton leaves only 4), on the side its layout direction puts the label.
void setLeadingIcon(QPushButton *button, const QIcon &icon, int size);

}  // namespace brimgorn::theme
