/*
 * Paints a pill-shaped button straight from the theme palette. The constructor takes over the
 * label and lays it out beside the icon, then applyColours() colours both; event() runs it again
 * when the palette, parent or style changes. paintEvent() looks the palette up at each paint and
 * so stores no colour, while the tinted icon is a pixmap that has to be remade.
 */
#include "app/src/ui/theme/labelled_fab.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::theme {
namespace {

constexpr int kHeight = 56;
constexpr int kIcon = 24;

}  // namespace

// With a fixed size policy the width comes from the layout: a label 80 px wide gives 16 + 24 + 12
// + 80 + 20 = 152 px. A null label is allowed and leaves the icon alone.
LabelledFab::LabelledFab(const QIcon &icon, QWidget *label, std::function<void()> onPressed, QWidget *parent)
    : QAbstractButton(parent), _icon(new QLabel(this)), _label(label), _onPressed(std::move(onPressed)) {
  setIcon(icon);
  setAttribute(Qt::WA_Hover);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::TabFocus);
  setFixedHeight(kHeight);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto *layout = new QHBoxLayout(this);
  layout->setContentsMargins(16, 0, 20, 0);
  layout->setSpacing(12);
  _icon->setFixedSize(kIcon, kIcon);
  _icon->setAttribute(Qt::WA_TransparentForMouseEvents);
  layout->addWidget(_icon);
  if (_label) {
    _label->setParent(this);
    _label->setAttribute(Qt::WA_TransparentForMouseEvents);
    _label->setFont(lantern::lanternText(Lantern::light()).labelLarge.font());
    layout->addWidget(_label);
    if (auto *text = qobject_cast<QLabel *>(_label)) setAccessibleName(text->text());
  }
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (_onPressed) _onPressed();
  });
  applyColours();
}

bool LabelledFab::event(QEvent *event) {
  const bool handled = QAbstractButton::event(event);
  // A new parent counts as well, since the palette is looked up through the ancestors.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange ||
      event->type() == QEvent::StyleChange || event->type() == QEvent::Polish) {
    applyColours();
  }
  return handled;
}

// The icon and the label are drawn in the colour on the accent, which follows the theme.
void LabelledFab::applyColours() {
  const Lantern &l = LanternContext::lantern(this);
  const QColor fg = l.onAccent;
  if (_label) setInk(_label, fg, {QPalette::WindowText, QPalette::Text, QPalette::ButtonText});
  // Icons are tinted: the shape of the given icon, in the foreground colour.
  QPixmap shape = icon().pixmap(kIcon, kIcon, isEnabled() ? QIcon::Normal : QIcon::Disabled);
  if (!shape.isNull()) {
    QPainter p(&shape);
    // SourceIn keeps the alpha of each pixel and replaces its colour, so the soft edges of the
    // icon stay soft.
    p.setCompositionMode(QPainter::CompositionMode_SourceIn);
    p.fillRect(shape.rect(), fg);
  }
  _icon->setPixmap(shape);
}

void LabelledFab::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const Lantern &l = LanternContext::lantern(this);
  QPainterPath pill;
  pill.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  p.fillPath(pill, l.accent);
  // Pressed wins over hovered, so only one veil lies on the accent at a time.
  if (isDown()) {
    p.fillPath(pill, QColor(0, 0, 0, 36));
  } else if (underMouse()) {
    p.fillPath(pill, QColor(255, 255, 255, 30));
  }
  if (hasFocus()) {
    p.setPen(QPen(l.glow, 2));
    p.drawPath(pill);
  }
}

}  // namespace brimgorn::theme
