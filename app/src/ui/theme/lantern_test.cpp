/*
 * Holds the palette, the theme built from it, and the widgets painted with both to values written
 * out here. The first cases compare constants, colour roles, text styles and plain geometry; the
 * LanternScreenTest cases build widget trees and ask which palette each widget finds, and one of
 * them reads back painted pixels. Part of the state is shared by the whole process (application
 * style sheet, palette, a property, the message handler), so a case that changes it puts it back
 * before it ends.
 */
#include "app/src/ui/theme/lantern.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/src/ui/theme/light_bar_border.h"
#include "app/src/ui/theme/switch.h"
#include "tests/support/screen_test.h"

namespace brimgorn::theme {
namespace {

// Compares colours as #AARRGGBB text: alpha counts too, a failure prints readable values, and
// channels are rounded to 8 bits, so an alpha of 0.5 reads as 80.
std::string hex(const QColor &c) { return c.name(QColor::HexArgb).toUpper().toStdString(); }

TEST(Lantern, PaletteConstantsAreTheDocumentedOnes) {
  // The pointer to member lets one row read the same field from both palettes, and the name tells
  // which row failed.
  struct Case {
    const char *field;
    QColor Lantern::*member;
    QRgb light, dark;
  };
  // The list type is spelled out because a range-for cannot deduce an element type from nested
  // braces.
  for (const Case &c : std::initializer_list<Case>{
           {"surface", &Lantern::surface, 0xFFD6E2FF, 0xFF141833},
           {"card", &Lantern::card, 0xFFF5F7FF, 0xFF1E2650},
           {"ink", &Lantern::ink, 0xFF141833, 0xFFF5F7FF},
           {"inkSoft", &Lantern::inkSoft, 0xFF2B3A75, 0xFF8FB0FF},
           {"accent", &Lantern::accent, 0xFF3D56A3, 0xFF4F7CFF},
           {"onAccent", &Lantern::onAccent, 0xFFF5F7FF, 0xFF0B0D1A},
           {"line", &Lantern::line, 0xFF3D56A3, 0xFF4F7CFF},
           {"selection", &Lantern::selection, 0xFF3D56A3, 0xFF3D56A3},
           {"alert", &Lantern::alert, 0xFFA8332E, 0xFFFFC95C},
           {"glow", &Lantern::glow, 0xFF6E4535, 0xFFFFB347},
           {"star", &Lantern::star, 0xFFE8622E, 0xFFFFC95C},
           {"done", &Lantern::done, 0xFF3A8A55, 0xFF6BB26A},
           {"danger", &Lantern::danger, 0xFFA8332E, 0xFFFF9B3D},
           {"priorityLow", &Lantern::priorityLow, 0xFF3A8A55, 0xFF6BB26A},
           {"priorityMedium", &Lantern::priorityMedium, 0xFF6E4535, 0xFFFFB347},
           {"priorityHigh", &Lantern::priorityHigh, 0xFFA8332E, 0xFFFF9B3D},
           {"shade", &Lantern::shade, 0xFF141833, 0xFF0B0D1A},
       }) {
    SCOPED_TRACE(c.field);
    // fromRgba keeps the leading FF as alpha; building a QColor straight from a QRgb would ignore
    // it.
    EXPECT_EQ(hex(Lantern::light().*c.member), hex(QColor::fromRgba(c.light)));
    EXPECT_EQ(hex(Lantern::dark().*c.member), hex(QColor::fromRgba(c.dark)));
  }
  EXPECT_EQ(Lantern::light().brightness, Brightness::light);
  EXPECT_EQ(Lantern::dark().brightness, Brightness::dark);
  // Addresses are compared, not values: of() has to hand out the shared palette itself, which the
  // lookup cases further down rely on when they compare addresses too.
  EXPECT_EQ(&Lantern::of(Brightness::dark), &Lantern::dark());
}

TEST(LanternTheme, ColourRolesComeFromThePaletteOfItsBrightness) {
  using L = Lantern;
  // Light and dark have a column each because a role need not use the same field in both.
  // onSecondaryContainer takes card in light and ink in dark, which are both F5F7FF, so what
  // stands on the selection colour 3D56A3 has the same pale tone in either.
  struct Case {
    const char *role;
    QColor ColorScheme::*member;
    QColor L::*light;
    QColor L::*dark;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"primary", &ColorScheme::primary, &L::accent, &L::accent},
           {"onPrimary", &ColorScheme::onPrimary, &L::onAccent, &L::onAccent},
           {"secondary", &ColorScheme::secondary, &L::line, &L::line},
           {"onSecondary", &ColorScheme::onSecondary, &L::onAccent, &L::onAccent},
           {"tertiary", &ColorScheme::tertiary, &L::glow, &L::glow},
           {"onTertiary", &ColorScheme::onTertiary, &L::onAccent, &L::onAccent},
           {"error", &ColorScheme::error, &L::danger, &L::danger},
           {"onError", &ColorScheme::onError, &L::onAccent, &L::onAccent},
           {"surface", &ColorScheme::surface, &L::surface, &L::surface},
           {"onSurface", &ColorScheme::onSurface, &L::ink, &L::ink},
           {"onSurfaceVariant", &ColorScheme::onSurfaceVariant, &L::inkSoft, &L::inkSoft},
           {"primaryContainer", &ColorScheme::primaryContainer, &L::card, &L::card},
           {"onPrimaryContainer", &ColorScheme::onPrimaryContainer, &L::ink, &L::ink},
           {"secondaryContainer", &ColorScheme::secondaryContainer, &L::selection, &L::selection},
           {"onSecondaryContainer", &ColorScheme::onSecondaryContainer, &L::card, &L::ink},
           {"surfaceContainerLowest", &ColorScheme::surfaceContainerLowest, &L::surface, &L::surface},
           {"surfaceContainerLow", &ColorScheme::surfaceContainerLow, &L::card, &L::card},
           {"surfaceContainer", &ColorScheme::surfaceContainer, &L::card, &L::card},
           {"surfaceContainerHigh", &ColorScheme::surfaceContainerHigh, &L::card, &L::card},
           {"surfaceContainerHighest", &ColorScheme::surfaceContainerHighest, &L::card, &L::card},
           {"outline", &ColorScheme::outline, &L::line, &L::line},
           {"outlineVariant", &ColorScheme::outlineVariant, &L::line, &L::line},
           {"shadow", &ColorScheme::shadow, &L::shade, &L::shade},
           {"scrim", &ColorScheme::scrim, &L::shade, &L::shade},
           {"inverseSurface", &ColorScheme::inverseSurface, &L::ink, &L::ink},
           {"onInverseSurface", &ColorScheme::onInverseSurface, &L::surface, &L::surface},
           {"inversePrimary", &ColorScheme::inversePrimary, &L::glow, &L::glow},
       }) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(hex(lantern::lanternTheme(Brightness::light).colors.*c.member), hex(Lantern::light().*c.light));
    EXPECT_EQ(hex(lantern::lanternTheme(Brightness::dark).colors.*c.member), hex(Lantern::dark().*c.dark));
  }
  // Compared by value, since the theme holds a palette of its own beside the shared one.
  EXPECT_EQ(lantern::lanternTheme(Brightness::dark).lantern, Lantern::dark());
  // Two calls must give the same address, so callers can keep references into the theme.
  EXPECT_EQ(&lantern::lanternTheme(Brightness::light), &lantern::lanternTheme(Brightness::light)) << "built once";
}

TEST(LanternTheme, TextStylesHaveTheDocumentedSizesWeightsAndInks) {
  struct Case {
    const char *style;
    TextStyle TextTheme::*member;
    int size, weight;
    // True where the style is written in inkSoft instead of ink.
    bool soft;
  };
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    const Lantern &l = Lantern::of(b);
    const TextTheme text = lantern::lanternText(l);
    for (const Case &c : std::initializer_list<Case>{
             {"headlineMedium", &TextTheme::headlineMedium, 28, 600, false},
             {"headlineSmall", &TextTheme::headlineSmall, 22, 600, false},
             {"titleLarge", &TextTheme::titleLarge, 18, 600, false},
             {"titleMedium", &TextTheme::titleMedium, 16, 600, false},
             {"titleSmall", &TextTheme::titleSmall, 15, 600, false},
             {"bodyLarge", &TextTheme::bodyLarge, 15, 400, false},
             {"bodyMedium", &TextTheme::bodyMedium, 15, 400, false},
             {"bodySmall", &TextTheme::bodySmall, 12, 400, true},
             {"labelLarge", &TextTheme::labelLarge, 15, 600, false},
             {"labelMedium", &TextTheme::labelMedium, 12, 400, false},
             {"labelSmall", &TextTheme::labelSmall, 12, 400, true},
             {"displayLarge", &TextTheme::displayLarge, 57, 400, false},
         }) {
      SCOPED_TRACE(c.style);
      const TextStyle &s = text.*c.member;
      EXPECT_EQ(s.size, c.size);
      EXPECT_EQ(s.weight, c.weight);
      EXPECT_EQ(s.color, c.soft ? l.inkSoft : l.ink);
      // The base font is sized in points, so a pixel size equal to the style's shows that the
      // style replaced the size, while the family shows that the rest of the base font was kept.
      const QFont f = s.font(QFont("Noto Sans", 10));
      EXPECT_EQ(f.pixelSize(), c.size);
      EXPECT_EQ(f.weight(), c.weight);
      EXPECT_EQ(f.family(), "Noto Sans");
      EXPECT_EQ(f.letterSpacing(), 0);
    }
  }
}

// Widgets that paint from QPalette and not from the palette struct get their colours here, so each
// role is tied to a field.
TEST(LanternTheme, QtPaletteCarriesTheRolesTheControlsPaintWith) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    const Lantern &l = Lantern::of(b);
    const QPalette &p = lantern::lanternTheme(b).palette;
    EXPECT_EQ(p.color(QPalette::Window), l.surface);
    EXPECT_EQ(p.color(QPalette::WindowText), l.ink);
    EXPECT_EQ(p.color(QPalette::Base), l.card);
    EXPECT_EQ(p.color(QPalette::Text), l.ink);
    EXPECT_EQ(p.color(QPalette::Button), l.card);
    EXPECT_EQ(p.color(QPalette::Highlight), l.accent);
    EXPECT_EQ(p.color(QPalette::HighlightedText), l.onAccent);
    EXPECT_EQ(p.color(QPalette::PlaceholderText), l.inkSoft);
    // Tooltips are inverted: the text colour becomes the fill and the page colour the text.
    EXPECT_EQ(p.color(QPalette::ToolTipBase), l.ink);
    EXPECT_EQ(p.color(QPalette::ToolTipText), l.surface);
    // Disabled is a colour group of its own. The lookups above name no group and read the active
    // one, so they would not notice if this one were missing.
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::WindowText), l.inkSoft);
    EXPECT_EQ(p.color(QPalette::Disabled, QPalette::ButtonText), l.inkSoft);
  }
}

TEST(LightBarBorder, SitsAboveTheDestinationAndNeverCoversIt) {
  const LightBarBorder border;
  // Null margins mean that a layout reserves no space for the bar.
  EXPECT_TRUE(border.dimensions().isNull());
  // The second rectangle starts on a half pixel, to show that the bar is centred without rounding:
  // its centre is 37.5 + 32 = 69.5, so the bar runs from 55.5 to 83.5.
  for (const QRectF destination : {QRectF(0, 100, 80, 56), QRectF(37.5, 12, 64, 40)}) {
    for (const QPainterPath &path : {border.getOuterPath(destination), border.getInnerPath(destination)}) {
      const QRectF bar = path.boundingRect();
      // The middle is 4 above the edge and the bar is 3 high, so it spans 4 + 1.5 = 5.5 to 4 - 1.5
      // = 2.5 above. For a top edge at 100 that is 94.5 to 97.5.
      EXPECT_DOUBLE_EQ(bar.top(), destination.top() - 5.5);
      EXPECT_DOUBLE_EQ(bar.bottom(), destination.top() - 2.5);
      EXPECT_DOUBLE_EQ(bar.width(), 28);
      EXPECT_DOUBLE_EQ(bar.center().x(), destination.center().x());
      EXPECT_FALSE(path.intersects(destination));
    }
  }
}

class LanternScreenTest : public testing::ScreenTest {};

// Goes through the lookup from its weakest source to its strongest: the window colour alone, a
// palette attached to an ancestor, then the application's theme with a dark view inside it.
TEST_F(LanternScreenTest, ViewsFindTheAttachedPaletteOrTheOneOfTheirBrightness) {
  QWidget plainDark;
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(20, 20, 20));
  plainDark.setPalette(dark);
  // A child with no palette set inherits its parent's, so the dark window colour has to be found
  // through it.
  auto *inDark = new QWidget(&plainDark);
  QWidget plainLight;
  QPalette light;
  light.setColor(QPalette::Window, QColor(240, 240, 240));
  plainLight.setPalette(light);
  // Nothing is attached to either window yet, so only the window colour can decide: 20 of 255
  // counts as dark, 240 as light.
  EXPECT_EQ(&LanternContext::lantern(inDark), &Lantern::dark());
  EXPECT_EQ(&LanternContext::lantern(&plainLight), &Lantern::light());

  // An attached palette wins over the window colour, from any depth.
  lantern::applyTheme(&plainLight, lantern::lanternTheme(Brightness::dark));
  // Two levels down and created after the theme was attached, so neither depth nor a late arrival
  // may matter. The parent chain ends in plainLight, which deletes both.
  auto *deep = new QWidget(new QWidget(&plainLight));
  EXPECT_EQ(&LanternContext::lantern(deep), &Lantern::dark());
  // The Qt palette has to agree with the lookup, or controls and hand-painted widgets would differ
  // in colour.
  EXPECT_EQ(deep->palette().color(QPalette::Window), Lantern::dark().surface);

  // The application's theme reaches every view, but a view that is always dark stays dark.
  lantern::applyTheme(lantern::lanternTheme(Brightness::light));
  QWidget page;
  auto *world = new QWidget(&page);
  // Called while world has no children; inWorld, added next, must still come out dark.
  lantern::alwaysDark(world);
  auto *inWorld = new QWidget(world);
  EXPECT_EQ(&LanternContext::lantern(&page), &Lantern::light());
  EXPECT_EQ(&LanternContext::lantern(inWorld), &Lantern::dark());
  EXPECT_EQ(inWorld->palette().color(QPalette::Window), Lantern::dark().surface);
  EXPECT_EQ(page.palette().color(QPalette::Window), Lantern::light().surface);
  EXPECT_EQ(QApplication::font().pixelSize(), 15);
  // These three belong to the application and outlive the test. Left in place they would decide
  // the palette for widgets in later cases; an invalid QVariant removes the dynamic property
  // altogether.
  qApp->setStyleSheet(QString());
  qApp->setProperty("lanternBrightness", QVariant());
  QApplication::setPalette(QPalette());
}

// A view themed apart inside another one themed apart: each widget keeps the palette of the
// nearest, also one added later and across a change of either, and neither scope takes it back.
TEST_F(LanternScreenTest, AViewThemedApartInsideAnotherKeepsItsOwnPalette) {
  auto *page = new QWidget;
  lantern::applyTheme(page, lantern::lanternTheme(Brightness::light));
  auto *world = new QWidget(page);
  (new QVBoxLayout(page))->addWidget(world);
  lantern::alwaysDark(world);
  auto *inWorld = new QWidget(world);
  show(page);
  // This name hides the fixture's window() for the rest of the body, which is why the call further
  // down is written this->window().
  auto window = [](QWidget *w) { return w->palette().color(QPalette::Window); };
  EXPECT_EQ(window(page), Lantern::light().surface);
  EXPECT_EQ(window(inWorld), Lantern::dark().surface);

  // Going to dark and back makes the outer theme really change twice; setting light again on a
  // light page might show nothing.
  lantern::applyTheme(page, lantern::lanternTheme(Brightness::dark));
  lantern::applyTheme(page, lantern::lanternTheme(Brightness::light));
  // Added after both changes, so its colours cannot come from anything done when world was first
  // themed.
  auto *later = new QWidget(world);
  settle();
  EXPECT_EQ(window(page), Lantern::light().surface);
  EXPECT_EQ(window(inWorld), Lantern::dark().surface);
  EXPECT_EQ(window(later), Lantern::dark().surface);

  // A light view placed into a dark one that already covers its window.
  auto *sheet = new QWidget;
  lantern::applyTheme(sheet, lantern::lanternTheme(Brightness::light));
  // The sheet already has its light theme when the window round it turns dark, so the later, outer
  // call must not override the inner one.
  lantern::applyTheme(&this->window(), lantern::lanternTheme(Brightness::dark));
  show(sheet);
  EXPECT_EQ(window(sheet), Lantern::light().surface);
  EXPECT_EQ(window(page), Lantern::light().surface);
}

// Messages Qt prints while it reads a style sheet.
QStringList g_styleWarnings;
// Kept outside the test because a message handler is a plain function pointer and cannot capture
// anything.
QtMessageHandler g_previous = nullptr;
// Sorts by words in the message, in any case: Qt's "Could not parse stylesheet" matches on both.
void collectStyleWarnings(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  if (message.contains("style", Qt::CaseInsensitive) || message.contains("parse", Qt::CaseInsensitive)) {
    g_styleWarnings << message;
  }
  // Each message is passed on, matched or not, so nothing disappears from the test's output while
  // this handler is installed.
  g_previous(type, context, message);
}

TEST_F(LanternScreenTest, TheStyleSheetReadsCleanlyAndStylesTheControls) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    const Theme &theme = lantern::lanternTheme(b);
    SCOPED_TRACE(b == Brightness::dark ? "dark" : "light");
    EXPECT_FALSE(theme.styleSheet.contains('@')) << "a colour was left unnamed";
    g_styleWarnings.clear();
    // Installed before the theme is applied, because the sheet may be read then or only once the
    // widgets are shown.
    g_previous = qInstallMessageHandler(collectStyleWarnings);
    auto *page = new QWidget;
    lantern::applyTheme(page, theme);
    auto *layout = new QVBoxLayout(page);
    auto *filled = new QPushButton("Save");
    auto *outlined = new QPushButton("Try again");
    // Set before the button is shown: a style sheet's property selectors are not evaluated again
    // by themselves when a property changes later.
    outlined->setProperty("variant", "outlined");
    auto *field = new QLineEdit;
    auto *box = new QCheckBox("Done");
    box->setChecked(true);
    // The casts give the braced list a single element type; with mixed pointer types it could not
    // be deduced.
    for (QWidget *w : {static_cast<QWidget *>(filled), static_cast<QWidget *>(outlined), static_cast<QWidget *>(field),
                       static_cast<QWidget *>(box)}) {
      layout->addWidget(w);
    }
    // Takes up the spare height, so the controls keep their own heights and the sampled points
    // stay meaningful.
    layout->addStretch();
    show(page);
    const QImage shot = page->grab().toImage();
    // The earlier handler goes back before the checks, so their output does not run through the
    // collector.
    qInstallMessageHandler(g_previous);
    EXPECT_TRUE(g_styleWarnings.isEmpty()) << g_styleWarnings.join('\n').toStdString();

    const Lantern &l = theme.lantern;
    // Maps a point in a control to the page and reads that pixel. This needs a device pixel ratio
    // of 1, where image pixels and widget coordinates are the same.
    auto at = [&](QWidget *w, QPoint p) { return QColor(shot.pixel(w->mapTo(page, p))); };
    // The sample points lie off the edges and the text: 6 or 8 pixels in at half height for
    // buttons, 4 pixels down for the field.
    EXPECT_EQ(at(filled, QPoint(6, filled->height() / 2)), l.accent);
    EXPECT_GE(filled->height(), 48);
    EXPECT_EQ(at(outlined, QPoint(8, outlined->height() / 2)), l.surface) << "outlined buttons are see-through";
    EXPECT_EQ(at(field, QPoint(field->width() / 2, 4)), l.card);
    EXPECT_EQ(field->font().pixelSize(), 15);
    // The page goes before the second round, so the dark page is not shown beside the light one.
    delete page;
    settle();
  }
}

TEST(SwitchColours, AreTheSameInBothBrightnesses) {
  for (const Brightness b : {Brightness::light, Brightness::dark}) {
    QWidget page;
    lantern::applyTheme(&page, lantern::lanternTheme(b));
    auto *on = new Switch(&page);
    on->setChecked(true);
    auto *off = new Switch(&page);
    auto *disabled = new Switch(&page);
    disabled->setEnabled(false);
    // Expected values are literal, not read from the palette, so a palette change cannot quietly
    // move the switch along with it.
    EXPECT_EQ(hex(on->trackColor()), "#FF4F7CFF");
    // Holds on a light page as well: trackColor() reports the off colour even where paintEvent
    // draws it as an outline.
    EXPECT_EQ(hex(off->trackColor()), "#FF2B3A75");
    // The leading 80 is the alpha of 0.5 that trackColor() sets when disabled.
    EXPECT_EQ(hex(disabled->trackColor()), "#80555A72");
    EXPECT_EQ(hex(on->thumbColor()), "#FFF5F7FF");
    // The one colour here that follows the page: 2B3A75 in light, 8FB0FF in dark.
    EXPECT_EQ(disabled->thumbColor(), Lantern::of(b).inkSoft);
  }
}

}  // namespace
}  // namespace brimgorn::theme
