/*
 * Paints a row by hand in three layers, wash, icon and label, with the palette looked up at each
 * paint, and leaves press handling to QAbstractButton.
 */
#include "app/src/ui/theme/sheet_row.h"

#include <QKeyEvent>
#include <QPainter>

#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {
namespace {

constexpr int kSheetIcon = 24;
constexpr int kSheetLabelStart = 72;

}  // namespace

SheetRow::SheetRow(Icon icon, const QString &label, int height, QWidget *parent)
    : QAbstractButton(parent), _icon(std::move(icon)) {
  setText(label);
  setAccessibleName(label);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::StrongFocus);
  // Makes Qt repaint on enter and leave, which the underMouse() check in paintEvent depends on.
  setAttribute(Qt::WA_Hover);
  setFixedHeight(height);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize SheetRow::sizeHint() const { return {kSheetLabelStart + fontMetrics().horizontalAdvance(text()) + 24, height()}; }

void SheetRow::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Lantern &l = LanternContext::lantern(this);
  if (isDown() || underMouse() || hasFocus()) {
    QColor wash = l.ink;
    // Pressed wins over hovered or focused.
    wash.setAlphaF(isDown() ? 0.12f : 0.06f);
    p.fillRect(rect(), wash);
  }
  if (_icon) {
    p.save();
    // Centres the icon: a 56-pixel row puts it (56 - 24) / 2 = 16 from the top. The surrounding
    // save and restore keep this shift and the callback's pen away from the label.
    p.translate(kSheetIcon, (height() - kSheetIcon) / 2.0);
    _icon(p, l);
    p.restore();
  }
  p.setPen(l.ink);
  p.setFont(font());
  p.drawText(QRect(kSheetLabelStart, 0, width() - kSheetLabelStart - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void SheetRow::keyPressEvent(QKeyEvent *event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Goes through click(), so a key press emits the same signals as a tap.
    click();
    return;
  }
  QAbstractButton::keyPressEvent(event);
}

}  // namespace brimgorn::theme
