/*
 * Finds the theme for a widget from its surrounding context, and recolours chosen palette roles on
 * one widget.
 */
#include "app/src/ui/theme/ink.h"

#include <QWidget>

namespace brimgorn::theme {

const Theme &of(const QWidget *view) { return lantern::lanternTheme(LanternContext::lantern(view).brightness); }

void setInk(QWidget *widget, const QColor &colour, std::initializer_list<QPalette::ColorRole> roles, Ink ink) {
  if (ink == Ink::own) widget->setProperty(lantern::kOwnPalette, true);
  QPalette palette = widget->palette();
  // Without a colour group, setColor covers the active, inactive and disabled states alike.
  for (QPalette::ColorRole role : roles) palette.setColor(role, colour);
  widget->setPalette(palette);
}

}  // namespace brimgorn::theme
