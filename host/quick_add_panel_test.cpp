/*
 * Checks the panel's placement arithmetic on plain rectangles, then a real window's flags, layout
 * and focus, and last saves a picture of it for each theme and language case. The first test opens
 * no window; the other two show the panel and wait for the window system before they read or grab
 * anything. The last one also changes application-wide looks and resets them when its cases are
 * done.
 */
#include "host/quick_add_panel.h"

#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "app/src/ui/theme/lantern.h"
#include "tests/support/host/host_fixture.h"

namespace brimgorn::host {
namespace {

TEST(QuickAddPanel, SitsCentredWithItsBottomAQuarterDown) {
  struct Case {
    QRect available;
    QRect panel;
  };
  // In the second case the screen's own offset counts: x is 1920 + (1024 - 520) / 2 = 2172, and y
  // is 700 / 4 - 60 = 115.
  for (const Case &c : std::initializer_list<Case>{
           {{0, 0, 1920, 1055}, {700, 203, 520, 60}},
           {{1920, 0, 1024, 700}, {2172, 115, 520, 60}},
           // A top bar of 30 pixels: the quarter counts from the available top.
           {{0, 30, 1920, 1050}, {700, 232, 520, 60}},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.available));
    EXPECT_EQ(QuickAddPanel::placement(c.available), c.panel);
  }
}

TEST(QuickAddPanel, IsAFramelessToolWindowAboveOthersWithALargeField) {
  QuickAddPanel panel;
  // Window types share bits, so the whole masked type is compared instead of testing for one flag.
  EXPECT_EQ(panel.windowFlags() & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(panel.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(panel.windowFlags() & Qt::WindowStaysOnTopHint);

  panel.show(QStringLiteral("What do you need to do?"));
  // Activation arrives through the event loop; the focus check below depends on it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
  EXPECT_EQ(panel.geometry(), QuickAddPanel::placement(QGuiApplication::primaryScreen()->availableGeometry()));
  EXPECT_EQ(panel.size(), QSize(520, 60));
  EXPECT_EQ(panel.field().font().pointSizeF(), 22);
  const QRect field = panel.field().geometry();
  EXPECT_EQ(field.left(), 20);
  // QRect::right() is the last column inside: a field 480 wide from 20 ends at 499, and 519 - 499
  // = 20.
  EXPECT_EQ(panel.width() - 1 - field.right(), 20);
  EXPECT_LE(std::abs(field.center().y() - panel.rect().center().y()), 1);
  EXPECT_EQ(QApplication::focusWidget(), &panel.field());
  EXPECT_EQ(panel.field().placeholderText(), "What do you need to do?");
}

TEST(QuickAddPanel, ScreenshotsInBothLanguagesAndBrightnesses) {
  using theme::Brightness;
  struct Case {
    const char *name;
    Brightness brightness;
    const char *placeholder;
    const char *typed;
  };
  QDir().mkpath(GB_SCREENSHOT_DIR);
  for (const Case &c : std::initializer_list<Case>{
           {"en-light", Brightness::light, "What do you need to do?", ""},
           {"en-dark", Brightness::dark, "What do you need to do?", ""},
           {"vi-light", Brightness::light, "Bạn cần làm gì?", ""},
           {"vi-dark", Brightness::dark, "Bạn cần làm gì?", ""},
           {"vi-typed-dark", Brightness::dark, "Bạn cần làm gì?", "Mua sữa cho mẹ"},
       }) {
    SCOPED_TRACE(c.name);
    theme::lantern::applyTheme(theme::lantern::lanternTheme(c.brightness));
    QuickAddPanel panel;
    panel.show(QString::fromUtf8(c.placeholder));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
    // Typed after show(), which empties the field of a hidden panel.
    panel.field().setText(QString::fromUtf8(c.typed));
    const QImage shot = panel.grab().toImage();
    // A grab is in device pixels, so this size holds at a pixel ratio of 1.
    EXPECT_EQ(shot.size(), QSize(520, 60));
    ASSERT_TRUE(shot.save(QDir(GB_SCREENSHOT_DIR).filePath(QStringLiteral("quick-add-panel-%1.png").arg(c.name))));
  }
  // Palette and style sheet belong to the application, so they would carry over into later tests.
  QApplication::setPalette(QPalette());
  qApp->setStyleSheet({});
}

}  // namespace
}  // namespace brimgorn::host
