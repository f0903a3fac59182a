// The two helpers every screen uses to draw in the theme: the theme a widget is under, and ink for
// a widget (a text or glyph in a colour of the lantern palette). Event-loop thread only.
#pragma once

#include <QColor>
#include <QPalette>

#include <initializer_list>

#include "app/src/ui/theme/lantern.h"

class QWidget;

namespace brimgorn::theme {

// The whole theme (palette, text styles, colour roles) of the lantern `view` is under.
const Theme &of(const QWidget *view);

// Whether an ink survives a view themed apart (lantern::applyTheme on a view: every window of the
// app is one). An own ink is kept (kOwnPalette) and must be given again on a change of theme (in
// the follow helper's retranslate); a scoped ink is handed the theme's palette back by the scope
// at its next palette change, so under a window it shows only until then.
enum class Ink { own, scoped };

// Gives `widget` the colour in the palette roles named.
void setInk(QWidget *widget, const QColor &colour,
            std::initializer_list<QPalette::ColorRole> roles = {QPalette::WindowText, QPalette::Text},
            Ink ink = Ink::own);

}  // namespace brimgorn::theme
