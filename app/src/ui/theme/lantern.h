// The lantern palette and the application theme made from it. Every screen draws with one
// palette, `Lantern`, in a light and a dark variant (fixed constants; no colours are chosen by
// the user). lantern::lanternTheme() turns a brightness into the whole theme: colour roles, text
// styles, a QPalette and one style sheet for Qt's standard controls. Applying a theme to the
// application, or to one view and what it holds, also attaches its palette there, so that any
// widget finds it with LanternContext::lantern().
//
// The light theme goes with light appearance and the dark one with dark appearance; some views
// always use the dark theme whatever the appearance (lantern::alwaysDark): the world page, the
// focus screen and its sound sheet, onboarding and the coach marks.
//
// Style sheet hooks beyond the plain controls: QPushButton[variant="outlined"] (outlined),
// flat QPushButtons (text buttons), QPushButton[variant="fab"] (the round action button),
// QFrame[card="true"] (cards). Event-loop thread only.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>

class QListView;
class QWidget;

namespace brimgorn::theme {

enum class Brightness { light, dark };

struct Lantern {
  Brightness brightness;
  QColor surface;         // page background, headers, scaffold
  QColor card;            // cards, sheets, dialogs, filled inputs, chips
  QColor ink;             // main text and icons
  QColor inkSoft;         // secondary text, unselected and disabled controls
  QColor accent;          // primary accent, filled buttons, focused input border
  QColor onAccent;        // text and icons on the accent
  QColor line;            // outlines, dividers, unselected checkbox border
  QColor selection;       // selected chips, secondary containers
  QColor alert;           // banners, coach-mark labels, attention borders
  QColor glow;            // lantern accent ("flame"), navigation indicator, selected scene
  QColor star;            // star of a starred task
  QColor done;            // completion ticks, checked boxes, settled amounts
  QColor danger;          // error role, overdue dates
  QColor priorityLow;     // priority 1
  QColor priorityMedium;  // priority 2
  QColor priorityHigh;    // priority 3
  QColor shade;           // shadows, scrims, dark navigation bar

  static const Lantern &light();
  static const Lantern &dark();
  static const Lantern &of(Brightness brightness);
  bool operator==(const Lantern &) const = default;
};

// The colour roles of the theme, taken from the palette.
struct ColorScheme {
  QColor primary, onPrimary;
  QColor secondary, onSecondary;
  QColor tertiary, onTertiary;
  QColor error, onError;
  QColor surface, onSurface, onSurfaceVariant;
  QColor primaryContainer, onPrimaryContainer;
  QColor secondaryContainer, onSecondaryContainer;
  QColor surfaceContainerLowest, surfaceContainerLow, surfaceContainer, surfaceContainerHigh, surfaceContainerHighest;
  QColor outline, outlineVariant;
  QColor shadow, scrim;
  QColor inverseSurface, onInverseSurface, inversePrimary;
};

// One text style: size in logical pixels, weight (100…900), colour; letter spacing is 0.
struct TextStyle {
  int size;
  int weight;
  QColor color;
  // `base` in this style's size and weight; with no base, a font that sets only those two, so
  // that a widget keeps the family it inherits.
  QFont font(const QFont &base = QFont()) const;
};

struct TextTheme {
  TextStyle displayLarge, displayMedium, displaySmall;
  TextStyle headlineLarge, headlineMedium, headlineSmall;
  TextStyle titleLarge, titleMedium, titleSmall;
  TextStyle bodyLarge, bodyMedium, bodySmall;
  TextStyle labelLarge, labelMedium, labelSmall;
};

struct Theme {
  Brightness brightness;
  Lantern lantern;
  ColorScheme colors;
  TextTheme text;
  QPalette palette;
  QString styleSheet;
};

namespace lantern {

// The complete theme of a brightness, built once.
const Theme &lanternTheme(Brightness brightness);
TextTheme lanternText(const Lantern &lantern);

// Makes `theme` the application's: palette, body font, style sheet and attached palette.
void applyTheme(const Theme &theme);
// Makes `theme` that of `view` and everything it holds, whatever the application's is. Every
// widget inside keeps the theme's palette, except one whose dynamic property kOwnPalette is
// true (a widget that keeps colours of its own).
void applyTheme(QWidget *view, const Theme &theme);
inline constexpr const char *kOwnPalette = "lanternOwnPalette";
// Lays a list view, before it is first shown, on the scene behind it: it draws no background of
// its own, and rows that fill theirs (to cover what a swipe uncovers) take the window colour.
void onScene(QListView *view);
// Gives a push button the outlined variant, or takes it away (a segment of a choice is filled
// while chosen and outlined otherwise). Repolishes only on a change: a repolish takes back inks
// set on the button since.
void setOutlined(QWidget *button, bool outlined);
// For the views that keep the dark theme in every appearance.
inline void alwaysDark(QWidget *view) { applyTheme(view, lanternTheme(Brightness::dark)); }

}  // namespace lantern

// The user's text scale: the application font's pixel size over the theme's body size (15).
double textScale();

struct LanternContext {
  // The palette attached to the theme that `view` is under (its own, an ancestor's or the
  // application's). Under a theme that carries none, the dark palette when the view's window
  // colour is dark, else the light one.
  static const Lantern &lantern(const QWidget *view);
};

}  // namespace brimgorn::theme
