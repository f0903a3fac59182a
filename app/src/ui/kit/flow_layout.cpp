/*
 * Breaks a list of layout items into rows by their size hints. One routine, arrange(), serves both
 * questions Qt asks: heightForWidth() runs it without applying, setGeometry() runs it again and
 * places the items. Since both share the same arithmetic, the height promised for a width is the
 * height used. Items that report themselves empty, such as hidden widgets, take no room and no
 * spacing.
 */
#include "app/src/ui/kit/flow_layout.h"

#include <QWidget>

#include <algorithm>
#include <utility>
#include <vector>

namespace brimgorn::kit {

FlowLayout::FlowLayout(QWidget *parent, int horizontalSpacing, int verticalSpacing)
    : QLayout(parent), _hSpacing(horizontalSpacing), _vSpacing(verticalSpacing) {
  setContentsMargins(0, 0, 0, 0);
}

// takeAt() gives null once the list is empty, which ends the loop. The layout owns its items, but
// deleting an item leaves its widget alone.
FlowLayout::~FlowLayout() {
  while (QLayoutItem *item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem *item) { _items.append(item); }

QLayoutItem *FlowLayout::takeAt(int index) {
  if (index < 0 || index >= _items.size()) return nullptr;
  return _items.takeAt(index);
}

QSize FlowLayout::sizeHint() const {
  // One row of everything: the width it would like, the height of that row.
  int width = 0, height = 0;
  for (QLayoutItem *item : _items) {
    if (item->isEmpty()) continue;
    QSize s = item->sizeHint();
    // Spacing goes between items, so the first one gets none: widths 40 and 30 with spacing 8 give
    // 78.
    width += (width ? _hSpacing : 0) + s.width();
    height = std::max(height, s.height());
  }
  QMargins m = contentsMargins();
  return {width + m.left() + m.right(), height + m.top() + m.bottom()};
}

QSize FlowLayout::minimumSize() const {
  QSize size;
  // Rows can wrap down to one item each, so the minimum is the largest single item and not the
  // sum.
  for (QLayoutItem *item : _items) size = size.expandedTo(item->minimumSize());
  QMargins m = contentsMargins();
  return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

void FlowLayout::setGeometry(const QRect &rect) {
  QLayout::setGeometry(rect);
  arrange(rect, true);
}

int FlowLayout::arrange(const QRect &rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect area = rect.marginsRemoved(m);
  const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
  // Rows are gathered first, so that a centred row knows its width before it is placed.
  std::vector<std::pair<QLayoutItem *, QSize>> row;
  int x = 0, y = area.y(), rowHeight = 0;
  const auto place = [&] {
    // `x` carries a spacing after each item, which is taken off here. Two items of 40 with spacing
    // 8 leave x at 96, so 88 are used; centred in a width of 100 the row starts at 6. The max
    // keeps a row wider than the area at the leading edge.
    const int used = x - _hSpacing;
    int at = _centred ? std::max(0, (area.width() - used) / 2) : 0;
    for (const auto &[item, s] : row) {
      if (apply) {
        // `at` counts from the leading edge. From the right, area.right() + 1 is the edge just
        // past the last pixel, and the item's width is taken off to get its left side.
        const int left = rtl ? area.right() + 1 - at - s.width() : area.x() + at;
        item->setGeometry(QRect(QPoint(left, y), s));
      }
      at += s.width() + _hSpacing;
    }
    row.clear();
  };
  for (QLayoutItem *item : _items) {
    if (item->isEmpty()) continue;
    const QSize s = item->sizeHint();
    // The test on x lets the first item of a row stay even when it is wider than the area;
    // otherwise it would leave an empty row behind.
    if (x > 0 && x + s.width() > area.width()) {
      place();
      x = 0;
      y += rowHeight + _vSpacing;
      rowHeight = 0;
    }
    row.emplace_back(item, s);
    x += s.width() + _hSpacing;
    rowHeight = std::max(rowHeight, s.height());
  }
  // The loop places a row only when the next item overflows it, so the last row is still waiting
  // here.
  place();
  // `y` began below the top margin, so subtracting rect.y() counts that margin in, and only the
  // bottom one is added.
  return y + rowHeight - rect.y() + m.bottom();
}

}  // namespace brimgorn::kit
