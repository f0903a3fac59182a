// The two helpers every screen uses to draw in the theme: the theme a widget is under, and ink of
// its own for a widget (a text or glyph in a colour of the lantern palette). Event-loop thread only.
#pragma once

#include <QColor>
#include <QPalette>

#include <initializer_list>

#include "app/src/ui/theme/lantern.h"

class QWidget;

namespace brimgorn::theme {

// The whole theme (palette, text styles, colour roles) of the lantern `view` is under.
const Theme &of(const QWidget *view);

// Gives `widget` the colour in the palette roles named, and marks it as keeping colours of its
// own (kOwnPalette), so that a view themed apart does not hand it the theme's back. Call it again
// on a change of theme: the colour is not followed by itself.
void setInk(QWidget *widget, const QColor &colour,
            std::initializer_list<QPalette::ColorRole> roles = {QPalette::WindowText, QPalette::Text});

}  // namespace brimgorn::theme
