/*
 * Turns a brightness into a complete theme and attaches it to the application or to a single view.
 * The fixed palettes feed build(), which derives colour roles, text styles, a QPalette and a style
 * sheet; lanternTheme() keeps the two results for the life of the program. The applyTheme()
 * functions set these and record the brightness in a dynamic property, which
 * LanternContext::lantern() later finds by walking up from a widget. For a single view a
 * ThemeScope also stays behind as an event filter and holds the palette in place on the widgets
 * inside.
 */
#include "app/src/ui/theme/lantern.h"

#include <QApplication>
#include <QChildEvent>
#include <QGuiApplication>
#include <QListView>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace brimgorn::theme {
namespace {

// The dynamic property that attaches a palette to a view or to the application.
constexpr const char *kAttached = "lanternBrightness";

// fromRgba() reads the top byte as alpha, so each constant needs its leading FF to be opaque.
QColor argb(QRgb value) { return QColor::fromRgba(value); }

// Takes the colour by value, so the palette entry passed in keeps its own opacity.
QColor alpha(QColor color, double opacity) {
  color.setAlphaF(static_cast<float>(opacity));
  return color;
}

// A colour as the style sheet writes it.
QString css(const QColor &color) {
  // Translucent colours are written with alpha first: the light line colour at 0.4 has alpha 102
  // and becomes #663d56a3.
  return color.alpha() == 255 ? color.name(QColor::HexRgb) : color.name(QColor::HexArgb);
}

// The initialisers must stay in the order in which ColorScheme declares its fields. A role left
// out still compiles and ends up as an invalid QColor.
ColorScheme schemeOf(const Lantern &l) {
  // The selection blue is the same in both variants and needs pale text on it. That pale colour,
  // 0xFFF5F7FF, is the ink of the dark palette but the card of the light one, hence the choice for
  // onSecondaryContainer.
  const bool dark = l.brightness == Brightness::dark;
  return {
      .primary = l.accent,
      .onPrimary = l.onAccent,
      .secondary = l.line,
      .onSecondary = l.onAccent,
      .tertiary = l.glow,
      .onTertiary = l.onAccent,
      .error = l.danger,
      .onError = l.onAccent,
      .surface = l.surface,
      .onSurface = l.ink,
      .onSurfaceVariant = l.inkSoft,
      .primaryContainer = l.card,
      .onPrimaryContainer = l.ink,
      .secondaryContainer = l.selection,
      .onSecondaryContainer = dark ? l.ink : l.card,
      .surfaceContainerLowest = l.surface,
      .surfaceContainerLow = l.card,
      .surfaceContainer = l.card,
      .surfaceContainerHigh = l.card,
      .surfaceContainerHighest = l.card,
      .outline = l.line,
      .outlineVariant = l.line,
      .shadow = l.shade,
      .scrim = l.shade,
      .inverseSurface = l.ink,
      .onInverseSurface = l.surface,
      .inversePrimary = l.glow,
  };
}

// Fills the three colour groups alike first and then overrides a few disabled roles. The order
// matters, because the loop writes the Disabled group too and would undo overrides made before it.
QPalette paletteOf(const Lantern &l) {
  QPalette p;
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    p.setColor(group, QPalette::Window, l.surface);
    p.setColor(group, QPalette::WindowText, l.ink);
    p.setColor(group, QPalette::Base, l.card);
    p.setColor(group, QPalette::AlternateBase, l.surface);
    p.setColor(group, QPalette::Text, l.ink);
    p.setColor(group, QPalette::PlaceholderText, l.inkSoft);
    p.setColor(group, QPalette::Button, l.card);
    p.setColor(group, QPalette::ButtonText, l.ink);
    p.setColor(group, QPalette::BrightText, l.onAccent);
    p.setColor(group, QPalette::Highlight, l.accent);
    p.setColor(group, QPalette::HighlightedText, l.onAccent);
    p.setColor(group, QPalette::Link, l.accent);
    p.setColor(group, QPalette::LinkVisited, l.glow);
    p.setColor(group, QPalette::ToolTipBase, l.ink);
    p.setColor(group, QPalette::ToolTipText, l.surface);
    p.setColor(group, QPalette::Light, l.card);
    p.setColor(group, QPalette::Midlight, l.card);
    p.setColor(group, QPalette::Mid, alpha(l.line, 0.4));
    p.setColor(group, QPalette::Dark, l.line);
    p.setColor(group, QPalette::Shadow, l.shade);
  }
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
    p.setColor(QPalette::Disabled, role, l.inkSoft);
  }
  p.setColor(QPalette::Disabled, QPalette::Highlight, l.inkSoft);
  return p;
}

// One sheet for Qt's standard controls, in the palette's colours.
QString styleSheetOf(const Lantern &l) {
  const bool dark = l.brightness == Brightness::dark;
  const QString mode = dark ? QStringLiteral("dark") : QStringLiteral("light");
  // The switch colours are the same in both brightnesses.
  const QColor onSelection = dark ? l.ink : l.card;
  // The choice runs against the usual one: the deep blue goes with the dark theme and the pale
  // blue with the light one. Labels in the notice bar are written in @surface, which is dark in
  // the dark theme and pale in the light one, and the action follows them.
  const QColor snackAction = dark ? argb(0xFF3D56A3) : argb(0xFF8FB0FF);
  // Sizes in the sheet depend on each other. A focused input gets a border 1 px thicker and
  // padding 1 px smaller, so its text does not move: 1 + 8 = 2 + 7 vertically, 1 + 12 = 2 + 11
  // horizontally, and likewise 1 + 32 = 2 + 31 on the right of a combo box. The radio indicator
  // measures 18 + 2 + 2 = 22 px, so radius 11 makes it a circle. Frame shapes 4 and 5 are QFrame's
  // HLine and VLine, and "--" in a selector stands for "::" in a class name.
  QString sheet = QStringLiteral(R"(
QPushButton {
  background-color: @accent; color: @onAccent; border: none; border-radius: 16px;
  min-height: 48px; min-width: 48px; padding: 0px 20px; font-size: 15px; font-weight: 600;
}
QPushButton:hover { background-color: @accentHover; }
QPushButton:pressed { background-color: @accentPressed; }
QPushButton:disabled { background-color: @inkFaint; color: @inkSoft; }
QPushButton[variant="outlined"] { background-color: transparent; color: @ink; border: 1px solid @line60; }
QPushButton[variant="outlined"]:hover { background-color: @inkHover; }
QPushButton[variant="outlined"]:pressed { background-color: @inkFaint; }
QPushButton[variant="outlined"]:disabled { color: @inkSoft; border-color: @inkSoft38; }
QPushButton:flat { background-color: transparent; color: @accent; padding: 0px 12px; }
QPushButton:flat:hover { background-color: @accentHoverFaint; }
QPushButton:flat:pressed { background-color: @accentFaint; }
QPushButton:flat:disabled { color: @inkSoft; }
QPushButton[variant="fab"], QToolButton[variant="fab"] {
  background-color: @accent; color: @onAccent; border: none; border-radius: 28px; padding: 0px;
  min-width: 56px; max-width: 56px; min-height: 56px; max-height: 56px;
}
QToolButton { background-color: transparent; color: @ink; border: none; border-radius: 8px; padding: 4px; }
QToolButton:hover { background-color: @inkHover; }
QToolButton:pressed, QToolButton:checked { background-color: @inkFaint; }
QToolButton:disabled { color: @inkSoft; }

QCheckBox, QRadioButton { color: @ink; spacing: 10px; }
QCheckBox:disabled, QRadioButton:disabled { color: @inkSoft; }
QCheckBox::indicator {
  width: 18px; height: 18px; border-radius: 6px; border: 2px solid @line; background-color: transparent;
}
QCheckBox::indicator:disabled { border-color: @inkSoft; }
QCheckBox::indicator:checked, QCheckBox::indicator:indeterminate {
  border-color: @done; background-color: @done; image: url(:/assets/theme/check.png);
}
QCheckBox::indicator:checked:disabled { border-color: @inkSoft; background-color: @inkSoft; }
QRadioButton::indicator { width: 18px; height: 18px; border-radius: 11px; border: 2px solid @line; }
QRadioButton::indicator:checked {
  border-color: @accent;
  background-color: qradialgradient(cx: 0.5, cy: 0.5, radius: 0.5, fx: 0.5, fy: 0.5,
                                    stop: 0 @accent, stop: 0.5 @accent, stop: 0.56 transparent);
}
QRadioButton::indicator:disabled { border-color: @inkSoft; }

QLineEdit, QTextEdit, QPlainTextEdit, QAbstractSpinBox, QComboBox {
  background-color: @card; color: @ink; border: 1px solid @line; border-radius: 14px; padding: 8px 12px;
  selection-background-color: @accent; selection-color: @onAccent;
}
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QAbstractSpinBox:focus, QComboBox:focus {
  border: 2px solid @accent; padding: 7px 11px;
}
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled {
  color: @inkSoft; border-color: @inkSoft38;
}
QComboBox { padding-right: 32px; }
QComboBox:focus { padding-right: 31px; }
QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; width: 28px; border: none; }
QComboBox::down-arrow { image: url(:/assets/theme/chevron_down_@mode.png); width: 12px; height: 12px; }
QComboBox QAbstractItemView {
  background-color: @card; color: @ink; border: 1px solid @line40; outline: none; padding: 4px;
  selection-background-color: @selection; selection-color: @onSelection;
}
QAbstractSpinBox { padding-right: 30px; }
QAbstractSpinBox:focus { padding-right: 29px; }
QAbstractSpinBox::up-button, QAbstractSpinBox::down-button {
  subcontrol-origin: border; width: 26px; border: none; background-color: transparent;
}
QAbstractSpinBox::up-button { subcontrol-position: top right; margin: 4px 4px 0px 0px; }
QAbstractSpinBox::down-button { subcontrol-position: bottom right; margin: 0px 4px 4px 0px; }
QAbstractSpinBox::up-button:hover, QAbstractSpinBox::down-button:hover { background-color: @inkHover; border-radius: 6px; }
QAbstractSpinBox::up-arrow { image: url(:/assets/theme/chevron_up_@mode.png); width: 12px; height: 12px; }
QAbstractSpinBox::down-arrow { image: url(:/assets/theme/chevron_down_@mode.png); width: 12px; height: 12px; }

QFrame[card="true"] { background-color: @card; border: none; border-radius: 16px; }
QDialog { background-color: @card; }
QFrame[frameShape="4"], QFrame[frameShape="5"] { background-color: @line; border: none; }
QFrame[frameShape="4"] { min-height: 1px; max-height: 1px; }
QFrame[frameShape="5"] { min-width: 1px; max-width: 1px; }

QMenuBar { background-color: @surface; color: @ink; }
QMenuBar::item:selected { background-color: @inkHover; border-radius: 6px; }
QMenu { background-color: @card; color: @ink; border: 1px solid @line40; padding: 6px; }
QMenu::item { padding: 7px 24px 7px 16px; border-radius: 8px; }
QMenu::item:selected { background-color: @selection; color: @onSelection; }
QMenu::item:disabled { color: @inkSoft; }
QMenu::separator { height: 1px; background-color: @line40; margin: 6px 8px; }
QToolTip { background-color: @ink; color: @surface; border: none; padding: 4px 8px; }

QListView, QTreeView { background-color: @card; color: @ink; border: none; outline: none; }
QListView[onScene="true"] { background-color: transparent; }
QListView::item, QTreeView::item {
  padding: 0px 16px; min-height: 40px; color: @ink; border: none; background-color: transparent;
}
QListView::item:hover, QTreeView::item:hover { background-color: @inkHover; }
QListView::item:selected, QTreeView::item:selected { background-color: @selection; color: @onSelection; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 0px; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0px; }
QScrollBar::handle { background-color: @inkSoft40; border-radius: 3px; margin: 2px; }
QScrollBar::handle:hover { background-color: @inkSoft60; }
QScrollBar::handle:vertical { min-height: 32px; }
QScrollBar::handle:horizontal { min-width: 32px; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; }
QScrollBar::add-page, QScrollBar::sub-page { background: none; }

QProgressBar { background-color: @card; border: none; border-radius: 4px; min-height: 8px; max-height: 8px; }
QProgressBar::chunk { background-color: @accent; border-radius: 4px; }
QSlider::groove:horizontal { height: 4px; background-color: @line40; border-radius: 2px; }
QSlider::sub-page:horizontal { background-color: @accent; border-radius: 2px; }
QSlider::handle:horizontal { background-color: @accent; width: 16px; height: 16px; margin: -6px 0px; border-radius: 8px; }

brimgorn--kit--NoticeBar QLabel { color: @surface; }
brimgorn--kit--NoticeBar QPushButton:flat { color: @snackAction; }
brimgorn--kit--NoticeBar QPushButton:flat:hover { background-color: @snackHover; }
)");
  // Hover is lighter and pressed is darker than the accent in both brightnesses. The factors are
  // percentages: darker(125) divides the HSV value by 1.25 and lighter(115) multiplies it by 1.15.
  const std::pair<const char *, QColor> colours[] = {
      // Longer names first, so that "@inkSoft38" is never read as "@inkSoft" and "38".
      {"@accentHoverFaint", alpha(l.accent, 0.08)},
      {"@accentPressed", l.accent.darker(dark ? 125 : 120)},
      {"@accentHover", l.accent.lighter(dark ? 115 : 125)},
      {"@accentFaint", alpha(l.accent, 0.14)},
      {"@accent", l.accent},
      {"@onAccent", l.onAccent},
      {"@onSelection", onSelection},
      {"@selection", l.selection},
      {"@inkSoft38", alpha(l.inkSoft, 0.38)},
      {"@inkSoft40", alpha(l.inkSoft, 0.4)},
      {"@inkSoft60", alpha(l.inkSoft, 0.6)},
      {"@inkSoft", l.inkSoft},
      {"@inkHover", alpha(l.ink, 0.07)},
      {"@inkFaint", alpha(l.ink, 0.12)},
      {"@ink", l.ink},
      {"@line60", alpha(l.line, 0.6)},
      {"@line40", alpha(l.line, 0.4)},
      {"@line", l.line},
      {"@card", l.card},
      {"@surface", l.surface},
      {"@done", l.done},
      {"@snackAction", snackAction},
      {"@snackHover", alpha(snackAction, 0.12)},
  };
  // Each name is replaced throughout the sheet before the next is tried. A written colour starts
  // with # and holds no @, so a later name cannot match inside an earlier result.
  for (const auto &[name, colour] : colours) sheet.replace(QLatin1String(name), css(colour));
  // @mode picks the arrow images, for example chevron_down_dark.png, since a style sheet cannot
  // tint an image by itself.
  return sheet.replace(QLatin1String("@mode"), mode).trimmed();
}

// The Theme holds its own copy of the palette, and the other parts are derived from the same one,
// so they cannot disagree on a colour.
Theme build(Brightness brightness) {
  const Lantern &l = Lantern::of(brightness);
  return {
      .brightness = brightness,
      .lantern = l,
      .colors = schemeOf(l),
      .text = lantern::lanternText(l),
      .palette = paletteOf(l),
      .styleSheet = styleSheetOf(l),
  };
}

// Under a style sheet Qt hands a widget the application's palette instead of its parent's, and
// again each time it polishes the widget. So a view themed apart from the application keeps its
// palette on every widget inside it itself: it gives it to each widget there now and to each
// one added later (before that widget's own constructor goes on), and puts it back whenever a
// widget's palette changes to another. A widget marked with kOwnPalette is left alone, and so is
// one inside a view themed apart within this one: the nearest scope decides, or two scopes would
// hand a widget their palettes back and forth without end.
class ThemeScope : public QObject {
 public:
  // As a child of the view, the scope is deleted together with it. The object name is how
  // scopeOf() and applyTheme() recognise a scope before an unchecked cast, so no other child of a
  // widget may carry it.
  explicit ThemeScope(QWidget *root) : QObject(root), _root(root) { setObjectName("lantern-scope"); }

  // The new palette is stored before the walk, because keep() compares against it, also for the
  // PaletteChange events that the walk itself sets off. Calling this again is fine: installing a
  // filter twice on a widget leaves it there once.
  void apply(const Theme &theme) {
    _palette = theme.palette;
    cover(_root);
  }

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (event->type() == QEvent::ChildAdded) {
      // The child may still be under construction here, with only its QWidget part built, so
      // cover() must not rely on anything of its subclass.
      QObject *child = static_cast<QChildEvent *>(event)->child();
      if (child->isWidgetType()) cover(static_cast<QWidget *>(child));
    } else if (event->type() == QEvent::PaletteChange && watched->isWidgetType()) {
      // A setPalette() made by keep() comes back here as another PaletteChange. By then the widget
      // has the wanted palette, so the comparison in keep() ends the loop.
      keep(static_cast<QWidget *>(watched));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void cover(QWidget *widget) {
    // The root is exempt from the test because it holds this very scope and would otherwise be
    // skipped.
    if (widget != _root && scopeOf(widget) != nullptr) return;  // themed apart: its scope covers it
    // Widgets marked kOwnPalette get the filter as well: their children still need covering, and
    // keep() reads the mark anew each time, so it can be set or cleared later.
    widget->installEventFilter(this);
    for (QObject *child : widget->children()) {
      if (child->isWidgetType()) cover(static_cast<QWidget *>(child));
    }
    // The widget comes after its children, so palette changes that spread down from it meet
    // filters already installed.
    keep(widget);
  }

  // Gives the widget the scope's palette unless it is marked, already has it, or belongs to
  // another scope. The cheap tests come first, as the last one walks up the ancestors.
  void keep(QWidget *widget) {
    if (widget->property(lantern::kOwnPalette).toBool() || widget->palette() == _palette) return;
    // The filter stays on a widget that is themed apart or moved away after it was covered. With
    // scope B inside scope A, a widget in B may report to both, and only B may answer.
    if (nearest(widget) != this) return;
    widget->setPalette(_palette);
  }

  // Looks at direct children only, so it finds the scope of this widget and not one deeper down.
  // Null means the widget is not themed apart itself.
  static ThemeScope *scopeOf(const QWidget *widget) {
    for (QObject *child : widget->children()) {
      if (child->objectName() == QLatin1String("lantern-scope")) return static_cast<ThemeScope *>(child);
    }
    return nullptr;
  }
  // Starts at the widget itself, so a view themed apart belongs to its own scope and not to the
  // one around it. parentWidget() also leads out of a window, so a dialog parented inside the view
  // falls under the scope too.
  const ThemeScope *nearest(const QWidget *widget) const {
    for (const QWidget *w = widget; w != nullptr; w = w->parentWidget()) {
      if (const ThemeScope *scope = scopeOf(w)) return scope;
    }
    return nullptr;
  }

  // Also the parent of the scope, so it outlives it.
  QWidget *_root;
  // The palette last passed to apply(), which keep() restores.
  QPalette _palette;
};

}  // namespace

// Several roles share a value and should be changed with that in mind: line and selection equal
// the accent, and the low, medium and high priorities equal done, glow and danger. The reference
// stays valid for the whole program.
const Lantern &Lantern::light() {
  static const Lantern palette{
      .brightness = Brightness::light,
      .surface = argb(0xFFD6E2FF),
      .card = argb(0xFFF5F7FF),
      .ink = argb(0xFF141833),
      .inkSoft = argb(0xFF2B3A75),
      .accent = argb(0xFF3D56A3),
      .onAccent = argb(0xFFF5F7FF),
      .line = argb(0xFF3D56A3),
      .selection = argb(0xFF3D56A3),
      .alert = argb(0xFFA8332E),
      .glow = argb(0xFF6E4535),
      .star = argb(0xFFE8622E),
      .done = argb(0xFF3A8A55),
      .danger = argb(0xFFA8332E),
      .priorityLow = argb(0xFF3A8A55),
      .priorityMedium = argb(0xFF6E4535),
      .priorityHigh = argb(0xFFA8332E),
      .shade = argb(0xFF141833),
  };
  return palette;
}

// The priorities again equal done, glow and danger, but selection is a deeper blue than the accent
// here. Text on the accent is nearly black, the reverse of the light palette.
const Lantern &Lantern::dark() {
  static const Lantern palette{
      .brightness = Brightness::dark,
      .surface = argb(0xFF141833),
      .card = argb(0xFF1E2650),
      .ink = argb(0xFFF5F7FF),
      .inkSoft = argb(0xFF8FB0FF),
      .accent = argb(0xFF4F7CFF),
      .onAccent = argb(0xFF0B0D1A),
      .line = argb(0xFF4F7CFF),
      .selection = argb(0xFF3D56A3),
      .alert = argb(0xFFFFC95C),
      .glow = argb(0xFFFFB347),
      .star = argb(0xFFFFC95C),
      .done = argb(0xFF6BB26A),
      .danger = argb(0xFFFF9B3D),
      .priorityLow = argb(0xFF6BB26A),
      .priorityMedium = argb(0xFFFFB347),
      .priorityHigh = argb(0xFFFF9B3D),
      .shade = argb(0xFF0B0D1A),
  };
  return palette;
}

// A value other than dark gives the light palette, so a number read back from a property cannot
// fall outside the two.
const Lantern &Lantern::of(Brightness brightness) { return brightness == Brightness::dark ? dark() : light(); }

// The size must be above zero, as Qt refuses other pixel sizes. The weight goes straight into Qt's
// own scale, where 600 is DemiBold.
QFont TextStyle::font(const QFont &base) const {
  QFont f = base;
  f.setPixelSize(size);
  f.setWeight(QFont::Weight(weight));
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0);
  return f;
}

namespace lantern {

// The size of bodyMedium, 15, is also the divisor in textScale(), so the two have to change
// together. Only bodySmall and labelSmall take the softer ink.
TextTheme lanternText(const Lantern &l) {
  // The 2021 type scale, in the palette's ink, with the app's own sizes from the headlines down.
  return {
      .displayLarge = {57, 400, l.ink},
      .displayMedium = {45, 400, l.ink},
      .displaySmall = {36, 400, l.ink},
      .headlineLarge = {32, 400, l.ink},
      .headlineMedium = {28, 600, l.ink},
      .headlineSmall = {22, 600, l.ink},
      .titleLarge = {18, 600, l.ink},
      .titleMedium = {16, 600, l.ink},
      .titleSmall = {15, 600, l.ink},
      .bodyLarge = {15, 400, l.ink},
      .bodyMedium = {15, 400, l.ink},
      .bodySmall = {12, 400, l.inkSoft},
      .labelLarge = {15, 600, l.ink},
      .labelMedium = {12, 400, l.ink},
      .labelSmall = {12, 400, l.inkSoft},
  };
}

// The first call builds both themes, whichever is asked for. Later calls return references to the
// same two objects.
const Theme &lanternTheme(Brightness brightness) {
  static const Theme light = build(Brightness::light);
  static const Theme dark = build(Brightness::dark);
  return brightness == Brightness::dark ? dark : light;
}

// Setting a style sheet polishes every widget under it again, and Qt's style sheet style then
// gives each widget back the palette it had at its last polish: an ink set since (a row selected
// since) would be lost, with no change of theme to give it again. So a sheet is set only when it
// changes; a change of theme gives every ink again through the followers.
void applyTheme(const Theme &theme) {
  QApplication::setPalette(theme.palette);
  // Starting from the current application font keeps its family and changes only size, weight and
  // letter spacing.
  QApplication::setFont(theme.text.bodyMedium.font(QApplication::font()));
  if (qApp->styleSheet() != theme.styleSheet) qApp->setStyleSheet(theme.styleSheet);
  qApp->setProperty(kAttached, static_cast<int>(theme.brightness));
}

// A view gets one scope however often it is themed: a second call finds the existing one and hands
// it the new palette, instead of leaving two scopes to compete over the same widgets.
void applyTheme(QWidget *view, const Theme &theme) {
  ThemeScope *scope = nullptr;
  for (QObject *child : view->children()) {
    if (child->objectName() == QLatin1String("lantern-scope")) scope = static_cast<ThemeScope *>(child);
  }
  if (!scope) scope = new ThemeScope(view);
  // Recorded before the font, sheet and palette change, because a widget that recolours itself on
  // those events, as LabelledFab does, looks this value up while they are being set.
  view->setProperty(kAttached, static_cast<int>(theme.brightness));
  view->setFont(theme.text.bodyMedium.font());
  if (view->styleSheet() != theme.styleSheet) view->setStyleSheet(theme.styleSheet);
  // Has to come after the style sheet: setting a sheet polishes the widgets and can hand them
  // other palettes, which this pass replaces. It also runs when the sheet was already the right
  // one.
  scope->apply(theme);
}

// The property is matched by the QListView[onScene="true"] rule. Nothing here repolishes the view,
// so it must be set before the sheet is first evaluated for it.
void onScene(QListView *view) {
  view->setProperty("onScene", true);
  view->viewport()->setBackgroundRole(QPalette::Window);
}

void setOutlined(QWidget *button, bool outlined) {
  // An invalid QVariant removes a dynamic property, so the button falls back to the plain rules.
  // Passing false clears whatever variant is set, including "fab".
  const QVariant variant = outlined ? QVariant(QStringLiteral("outlined")) : QVariant();
  // A button that never had a variant also reads as an invalid QVariant, so passing false for it
  // ends here.
  if (button->property("variant") == variant) return;
  button->setProperty("variant", variant);
  // Qt does not evaluate selectors again when a dynamic property changes; taking the style off and
  // putting it back makes it do so.
  button->style()->unpolish(button);
  button->style()->polish(button);
}

}  // namespace lantern

// The nearest attached brightness wins: first the view's own, then that of each ancestor, then the
// application's. A null view skips the walk and needs a brightness attached to the application,
// since the last fallback reads the view's palette.
const Lantern &LanternContext::lantern(const QWidget *view) {
  // Rows ask this on every bind, from deep in the tree: looking the name up among the widget's
  // declared properties first, as property() does, would cost each ancestor a string search.
  for (const QWidget *w = view; w; w = w->parentWidget()) {
    if (!w->dynamicPropertyNames().contains(kAttached)) continue;
    const QVariant attached = w->property(kAttached);
    if (attached.isValid()) return Lantern::of(static_cast<Brightness>(attached.toInt()));
  }
  const QVariant app = qApp ? qApp->property(kAttached) : QVariant();
  if (app.isValid()) return Lantern::of(static_cast<Brightness>(app.toInt()));
  // Lightness runs from 0 to 255, so 128 is the middle. The dark surface comes to about 35 and the
  // light one to about 234, far from the limit on either side.
  return view->palette().color(QPalette::Window).lightness() < 128 ? Lantern::dark() : Lantern::light();
}

double textScale() {
  const QFont font = QApplication::font();
  double pixels = font.pixelSize();
  // A font sized in points reports a pixel size of -1 and is converted at 72 points to the inch.
  // At 96 dpi, 12 pt gives 12 * 96 / 72 = 16 px and a scale of 16 / 15, about 1.07. Without a
  // screen 96 dpi is assumed.
  if (pixels <= 0) {
    const QScreen *screen = QGuiApplication::primaryScreen();
    pixels = font.pointSizeF() * (screen ? screen->logicalDotsPerInchY() : 96.0) / 72.0;
  }
  return pixels / 15.0;
}

}  // namespace brimgorn::theme
