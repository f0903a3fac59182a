/*
 * Checks where the main window opens and that its geometry comes back at a later start. The
 * rectangle arithmetic is tested on its own against numbers worked out by hand; the other tests
 * apply the chrome to real widgets and read their geometry after show. A restart is played within
 * one test: a first window and its settings object go out of scope, then a second pair opens the
 * same ini file. The expected places rest on the test platform's screens, found by name as "wide"
 * and "small".
 */
#include "host/window_chrome.h"

#include <QGuiApplication>
#include <QScreen>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "tests/support/host/host_fixture.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::host {
namespace {

using testing::waitFor;

TEST(WindowChrome, DefaultRectIsTheDefaultSizeCutToTheAvailableAreaAndCentred) {
  struct Case {
    QRect available;
    QRect content;
  };
  // Each offset is half of what the area leaves over, rounded down, plus the area's own corner.
  // For 1920x1055 that is (1920 - 1280) / 2 = 320 and (1055 - 800) / 2 = 127; on the second screen
  // 1920 + 320 / 2 = 2080 and 25 + 75 / 2 = 62. A side shorter than the default is cut and gets no
  // offset.
  for (const Case &c : std::initializer_list<Case>{
           {{0, 0, 1920, 1055}, {320, 127, 1280, 800}},
           {{0, 0, 1024, 700}, {0, 0, 1024, 700}},
           {{0, 0, 1280, 800}, {0, 0, 1280, 800}},
           // a second screen, below a top panel
           {{1920, 25, 1600, 875}, {2080, 62, 1280, 800}},
           // narrower than the default, taller than it
           {{0, 0, 1100, 1200}, {0, 200, 1100, 800}},
       }) {
    SCOPED_TRACE(QStringLiteral("%1,%2 %3x%4")
                     .arg(c.available.x())
                     .arg(c.available.y())
                     .arg(c.available.width())
                     .arg(c.available.height())
                     .toStdString());
    EXPECT_EQ(WindowChrome::defaultContentRect(c.available), c.content);
  }
}

QScreen *screenNamed(const QString &name) {
  for (QScreen *screen : QGuiApplication::screens()) {
    if (screen->name() == name) return screen;
  }
  return nullptr;
}

class WindowChromeTest : public ::testing::Test {
 protected:
  // Moves and resizes are written as soon as the events are handled.
  static constexpr std::chrono::milliseconds kNoDelay{0};

  // Each call opens a new object on the same file, so a second one within a test sees what the
  // first one stored.
  std::unique_ptr<QSettings> settings() {
    return std::make_unique<QSettings>(QString::fromStdString((_dir / "settings.ini").string()), QSettings::IniFormat);
  }

  // A fixture member, so the directory outlives the settings objects made in a test body, which
  // may still write when they are destroyed.
  gornbrim::testing::TempDir _dir;
};

TEST_F(WindowChromeTest, FirstStartCentresTheDefaultSizeOnTheWindowsScreen) {
  struct Case {
    const char *screen;
    QRect content;
  };
  for (const Case &c : std::initializer_list<Case>{{"wide", {320, 127, 1280, 800}}, {"small", {1920, 0, 1024, 700}}}) {
    SCOPED_TRACE(c.screen);
    QScreen *screen = screenNamed(c.screen);
    ASSERT_NE(screen, nullptr);
    auto settings = this->settings();
    // Both rounds use one ini file and one frame name; geometry left by the first window would be
    // restored for the second instead of the default.
    settings->clear();
    QWidget window;
    // Must come before apply, which takes the default rectangle from the screen the window is on.
    window.setScreen(screen);
    WindowChrome::apply(window, *settings, WindowChrome::kFrameName, kNoDelay);
    window.show();
    EXPECT_EQ(window.geometry(), c.content);
    EXPECT_EQ(window.windowTitle(), "Brimgorn");
    EXPECT_EQ(window.minimumSize(), QSize(900, 600));
  }
}

TEST_F(WindowChromeTest, LaterStartsUseTheGeometrySavedAfterMovesAndResizes) {
  // Differs from the default in place and size, and stays above the 900x600 minimum, so the window
  // is not forced to another size.
  const QRect moved(200, 150, 1000, 650);
  {
    auto settings = this->settings();
    QWidget window;
    WindowChrome::apply(window, *settings, WindowChrome::kFrameName, kNoDelay);
    window.show();
    window.setGeometry(moved);
    // Even without a delay the write happens only while events are handled, so the window has to
    // stay alive until the key appears.
    ASSERT_TRUE(waitFor([&] { return settings->contains(WindowChrome::kFrameName); }));
  }
  auto settings = this->settings();
  QWidget window;
  WindowChrome::apply(window, *settings, WindowChrome::kFrameName, kNoDelay);
  window.show();
  EXPECT_EQ(window.geometry(), moved);

  // Another frame name has nothing saved: the default.
  QWidget other;
  WindowChrome::apply(other, *settings, "SomeOtherWindow", kNoDelay);
  other.show();
  EXPECT_EQ(other.geometry(), QRect(320, 127, 1280, 800));
}

TEST_F(WindowChromeTest, SavedGeometryThatNoLongerFitsIsBroughtOntoTheScreen) {
  {
    auto settings = this->settings();
    QWidget window;
    WindowChrome::apply(window, *settings, WindowChrome::kFrameName, kNoDelay);
    window.show();
    // Saved while a screen stood where now there is none.
    window.setGeometry(5200, 1800, 1100, 700);
    ASSERT_TRUE(waitFor([&] { return settings->contains(WindowChrome::kFrameName); }));
  }
  auto settings = this->settings();
  QWidget window;
  WindowChrome::apply(window, *settings, WindowChrome::kFrameName, kNoDelay);
  window.show();
  // Qt keeps the saved size and moves the window back, corner and centre on a screen.
  auto onAScreen = [](QPoint point) { return QGuiApplication::screenAt(point) != nullptr; };
  // The exact place is Qt's choice, so only the two points are checked and the coordinates are
  // printed on failure.
  EXPECT_TRUE(onAScreen(window.geometry().topLeft()) && onAScreen(window.geometry().center()))
      << window.geometry().x() << "," << window.geometry().y();
  EXPECT_EQ(window.size(), QSize(1100, 700));
}

TEST_F(WindowChromeTest, UnreadableSavedGeometryFallsBackToTheDefault) {
  auto settings = this->settings();
  for (const QVariant &saved : {QVariant("not a geometry"), QVariant(17)}) {
    // Replaces whatever the previous round's window saved, so each round starts from an unreadable
    // value.
    settings->setValue(WindowChrome::kFrameName, saved);
    QWidget window;
    WindowChrome::apply(window, *settings, WindowChrome::kFrameName, kNoDelay);
    window.show();
    EXPECT_EQ(window.geometry(), QRect(320, 127, 1280, 800));
  }
}

}  // namespace
}  // namespace brimgorn::host
