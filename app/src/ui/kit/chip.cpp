/*
 * Draws a pill-shaped button with an optional leading mark, a label and, for the Input kind, a
 * small remove button. The width in sizeHint() and the drawing in paintEvent() are worked out
 * separately from the same constants, so a change to one needs the same change in the other.
 * Setters that alter the leading mark call updateGeometry() as well as update(), because the mark
 * changes the width.
 */
#include "app/src/ui/kit/chip.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>

#include <cmath>

namespace brimgorn::kit {
namespace {

constexpr int kHeight = 32;
constexpr int kPad = 12;
constexpr int kGap = 6;
constexpr int kDot = 12;
constexpr int kIcon = 18;
constexpr int kRemove = 20;

}  // namespace

Chip::Chip(Kind kind, const QString &label, QWidget *parent)
    : QAbstractButton(parent), _kind(kind), _checkmark(kind == Kind::Filter) {
  setText(label);
  // Other kinds cannot be checked, so they are never painted as selected.
  setCheckable(kind == Kind::Choice || kind == Kind::Filter);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  setAccessibleName(label);
  // With the checkmark on, being checked can change the leading width, and the layout has to ask
  // for the size again.
  connect(this, &QAbstractButton::toggled, this, [this] { updateGeometry(); });
  if (kind == Kind::Input) {
    _remove = new QToolButton(this);
    _remove->setAutoRaise(true);
    _remove->setText(QStringLiteral("×"));
    _remove->setCursor(Qt::PointingHandCursor);
    _remove->setFixedSize(kRemove, kRemove);
    connect(_remove, &QToolButton::clicked, this, &Chip::removeRequested);
    auto name = [this] { _remove->setObjectName(objectName() + "-delete"); };
    // Callers name the chip after constructing it, so the button's name follows: a chip named
    // "tag" gets "tag-delete".
    connect(this, &QObject::objectNameChanged, this, name);
    name();
  }
}

void Chip::setShowCheckmark(bool show) {
  _checkmark = show;
  updateGeometry();
  update();
}

void Chip::setLeadingIcon(const QIcon &icon) {
  _icon = icon;
  updateGeometry();
  update();
}

void Chip::setLeadingDot(const QColor &color) {
  _dot = color;
  updateGeometry();
  update();
}

void Chip::setRemoveTooltip(const QString &tooltip) {
  if (_remove) {
    _remove->setToolTip(tooltip);
    _remove->setAccessibleName(tooltip);
  }
}

// Qt calls this on a click. Where it does nothing, clicked is still emitted but the checked state
// stays, as FocusLengthChips relies on.
void Chip::nextCheckState() {
  // A choice chip only asks; its owner selects it.
  if (_kind == Kind::Filter) QAbstractButton::nextCheckState();
}

// Only one mark is shown, in the order checkmark, icon, dot. paintEvent() tests them in the same
// order; otherwise the label would start in the wrong place.
int Chip::leadingWidth() const {
  if (_checkmark && isChecked()) return kIcon + kGap;
  if (!_icon.isNull()) return kIcon + kGap;
  if (_dot.isValid()) return kDot + kGap;
  return 0;
}

QSize Chip::sizeHint() const {
  // Rounded up with a pixel to spare: a label cut by a rounding error would lose its end.
  const int label = int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 1;
  int width = kPad + leadingWidth() + label + kPad;
  // The button adds 20 - 6 = 14. A label of 50 with no mark makes 12 + 50 + 12 + 14 = 88; the
  // button starts at 88 - 26 = 62, leaving exactly 12 to 62 for the label.
  if (_remove) width += kRemove - kPad / 2;
  return {width, kHeight};
}

void Chip::resizeEvent(QResizeEvent *event) {
  QAbstractButton::resizeEvent(event);
  if (_remove) _remove->move(width() - kRemove - 6, (height() - kRemove) / 2);
}

void Chip::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QPalette &pal = palette();
  const QColor accent = pal.color(QPalette::Highlight);
  const bool selected = isCheckable() && isChecked();
  // Moved in by half a pixel so that a line one pixel wide falls on whole pixels and is not cut at
  // the edge.
  QRectF frame = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath pill;
  pill.addRoundedRect(frame, frame.height() / 2, frame.height() / 2);

  // On a dark window a light tint of the accent all but vanishes: the selected fill is stronger.
  const bool dark = pal.color(QPalette::Window).lightness() < 128;
  QColor fill = selected ? accent : pal.color(QPalette::Button);
  fill.setAlphaF(selected ? (dark ? 0.5 : 0.22) : (isDown() ? 0.9 : 0.6));
  if (underMouse() && isEnabled() && !selected) fill = fill.lighter(105);
  p.fillPath(pill, fill);
  QColor border = selected ? accent : pal.color(QPalette::Mid);
  if (hasFocus()) border = accent;
  p.setPen(QPen(border, hasFocus() ? 2 : 1));
  p.drawPath(pill);

  // Set after the pill is drawn, so only the mark and label fade on a disabled chip.
  if (!isEnabled()) p.setOpacity(0.4);
  int x = kPad;
  const int mid = height() / 2;
  if (_checkmark && selected) {
    QPen tick(accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(tick);
    QPolygonF mark{QPointF(x + 3, mid), QPointF(x + 7, mid + 4), QPointF(x + 15, mid - 5)};
    p.drawPolyline(mark);
    x += kIcon + kGap;
  } else if (!_icon.isNull()) {
    _icon.paint(&p, QRect(x, mid - kIcon / 2, kIcon, kIcon));
    x += kIcon + kGap;
  } else if (_dot.isValid()) {
    p.setPen(Qt::NoPen);
    p.setBrush(_dot);
    p.drawEllipse(QRectF(x, mid - kDot / 2.0, kDot, kDot));
    x += kDot + kGap;
  }
  p.setPen(pal.color(QPalette::ButtonText));
  // The label ends where resizeEvent() puts the remove button, and is shortened with an ellipsis
  // if the chip is narrower than its hint.
  const int right = _remove ? width() - kRemove - 6 : width() - kPad;
  p.drawText(QRect(x, 0, right - x, height()), Qt::AlignVCenter | Qt::AlignLeft,
             fontMetrics().elidedText(text(), Qt::ElideRight, right - x));
}

}  // namespace brimgorn::kit
