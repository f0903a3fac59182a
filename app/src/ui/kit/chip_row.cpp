/*
 * Wraps one strip widget in a scroll area; the strip's horizontal layout ends in a stretch that
 * stays last. Adding inserts before that stretch and clearing stops at it, so the chips keep
 * together at the leading side. Both scroll bars are hidden, but the horizontal one still holds
 * the position that the wheel handler changes.
 */
#include "app/src/ui/kit/chip_row.h"

#include <QHBoxLayout>
#include <QScrollBar>
#include <QWheelEvent>

namespace brimgorn::kit {

ChipRow::ChipRow(QWidget *parent, int height) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFixedHeight(height);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setWidgetResizable(true);
  viewport()->setAutoFillBackground(false);
  _strip = new QWidget;
  _strip->setAutoFillBackground(false);
  _layout = new QHBoxLayout(_strip);
  _layout->setContentsMargins(16, 0, 16, 0);
  _layout->setSpacing(8);
  _layout->addStretch(1);
  setWidget(_strip);
}

void ChipRow::add(QWidget *widget) { _layout->insertWidget(_layout->count() - 1, widget, 0, Qt::AlignVCenter); }

void ChipRow::clear() {
  // A count of 1 means that just the stretch is left. takeAt() only unlinks an item, so the widget
  // and its layout item are deleted separately.
  while (_layout->count() > 1) {
    QLayoutItem *item = _layout->takeAt(0);
    delete item->widget();
    delete item;
  }
}

void ChipRow::reveal(QWidget *widget) { ensureWidgetVisible(widget, 16, 0); }

void ChipRow::wheelEvent(QWheelEvent *event) {
  const QPoint delta = event->angleDelta();
  const int steps = delta.x() != 0 ? delta.x() : delta.y();
  // Half the angle becomes pixels: a delta of -120 raises the value by 60. The scroll bar itself
  // clamps at both ends.
  horizontalScrollBar()->setValue(horizontalScrollBar()->value() - steps / 2);
  event->accept();
}

}  // namespace brimgorn::kit
