/*
 * Drives the secure channel through a local hub and a real QMainWindow, minimising and restoring
 * it between calls to check when the cover is up. cover() gives the object's own view, while
 * covers() counts the widgets actually in the window, so a stacked or left-over cover is noticed
 * too.
 */
#include "host/secure_screen_host.h"

#include <QDir>
#include <QLabel>
#include <QMainWindow>
#include <QTest>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

#include "host/local_channel_hub.h"
#include "tests/support/host/channel_calls.h"

namespace brimgorn::host {
namespace {

using testing::callHost;
using testing::isNothing;
using testing::waitFor;

// A main window showing a secret page, with the secure channel on it.
class SecureScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _window = std::make_unique<QMainWindow>();
    auto *page = new QLabel(QStringLiteral("Recovery key: 4F7 K2P 9XQ"));
    page->setAlignment(Qt::AlignCenter);
    _window->setCentralWidget(page);
    _window->resize(900, 600);
    _window->show();
    // The window is its parent and deletes it, so this pointer must not be used once _window is
    // reset.
    _secure = new SecureScreen(_hub.host(), *_window);
  }

  ChannelReply call(const QString &method, const QVariant &arguments = {}) {
    return callHost(_hub, SecureScreen::kChannel, method, arguments);
  }
  // A failed ASSERT returns from this helper only, as in minimise and restore; the test itself
  // goes on.
  void send(const QString &method, const QVariant &arguments = {}) { ASSERT_TRUE(isNothing(call(method, arguments))); }

  void minimise() {
    _window->showMinimized();
    ASSERT_TRUE(_window->isMinimized());
  }
  void restore() {
    _window->showNormal();
    ASSERT_FALSE(_window->isMinimized());
  }
  // Searches by object name, which putCoverUp sets to kCoverKey.
  int covers() const { return int(_window->findChildren<QWidget *>(SecureScreen::kCoverKey).size()); }

  LocalChannelHub _hub;
  std::unique_ptr<QMainWindow> _window;
  SecureScreen *_secure = nullptr;
};

TEST_F(SecureScreenTest, SetSecureRecordsOnlyABareTrue) {
  EXPECT_FALSE(_secure->secure());
  struct Case {
    const char *name;
    QVariant argument;
    bool secure;
  };
  // The flag is set back to true before each refused argument, so the false that follows comes
  // from that argument and not from an earlier row.
  for (const Case &c : std::initializer_list<Case>{{"true", true, true},
                                                   {"false", false, false},
                                                   {"true again", true, true},
                                                   {"no argument", QVariant(), false},
                                                   {"true again", true, true},
                                                   {"a number", 1, false},
                                                   {"true again", true, true},
                                                   {"a text", "true", false},
                                                   {"true again", true, true},
                                                   {"a map", QVariantMap{{"secure", true}}, false}}) {
    SCOPED_TRACE(c.name);
    send("setSecure", c.argument);
    EXPECT_EQ(_secure->secure(), c.secure);
  }
}

TEST_F(SecureScreenTest, TheCoverGoesUpOnMinimiseAndComesDownOnTheFirstSafeFrameAfterTheRestore) {
  send("setCoverSnapshot", true);
  EXPECT_EQ(_secure->cover(), nullptr);
  minimise();
  ASSERT_NE(_secure->cover(), nullptr);
  EXPECT_EQ(_secure->cover()->geometry(), _window->rect());

  // Still minimised: the frame is not safe yet.
  send("safeFrame");
  ASSERT_NE(_secure->cover(), nullptr);

  restore();
  EXPECT_NE(_secure->cover(), nullptr) << "the restore keeps the cover";
  // It covers everything, also after a resize, and takes the clicks.
  _window->resize(1000, 700);
  EXPECT_EQ(_secure->cover()->geometry(), _window->rect());
  // childAt returns the topmost child at a point, so this fails if the label lies above the cover.
  EXPECT_EQ(_window->childAt(_window->rect().center()), _secure->cover());
  const QImage covered = _window->grab().toImage();
  const QRgb colour = _window->palette().color(QPalette::Window).rgb();
  bool plain = true;
  // Samples every seventh pixel both ways and stops at the first that differs. At a pixel ratio of
  // 1, the 1000 by 700 window gives 143 * 100 = 14300 samples.
  for (int y = 0; y < covered.height() && plain; y += 7) {
    for (int x = 0; x < covered.width() && plain; x += 7) plain = covered.pixel(x, y) == colour;
  }
  EXPECT_TRUE(plain) << "something of the page shows through";

  send("safeFrame");
  EXPECT_EQ(_secure->cover(), nullptr);
  EXPECT_EQ(covers(), 0);
}

TEST_F(SecureScreenTest, OneCoverAtATimeAndNoneWithSnapshotsOff) {
  minimise();
  EXPECT_EQ(_secure->cover(), nullptr) << "snapshots are off at start";
  restore();

  send("setCoverSnapshot", true);
  minimise();
  restore();
  // No safeFrame came in between, so the first cover is still up and this minimise must not add a
  // second.
  minimise();
  EXPECT_EQ(covers(), 1);
  restore();

  // Off while it is up: down at once, even while minimised.
  minimise();
  // Unlike safeFrame, switching off does not wait for a restore.
  send("setCoverSnapshot", false);
  EXPECT_EQ(covers(), 0);
  restore();
  minimise();
  EXPECT_EQ(covers(), 0);
  restore();

  // Anything but a bare true turns them off.
  for (const QVariant &off : {QVariant(), QVariant(1), QVariant("true")}) {
    // Switched on again in each round, because the round before turned it off; without a cover up
    // first, the zero below would prove nothing.
    send("setCoverSnapshot", true);
    minimise();
    ASSERT_EQ(covers(), 1);
    send("setCoverSnapshot", off);
    EXPECT_EQ(covers(), 0);
    restore();
  }
}

TEST_F(SecureScreenTest, ASafeFrameCountsOnlyAfterARestoreSinceTheLastMinimise) {
  send("setCoverSnapshot", true);
  minimise();
  restore();
  // Minimised again before the interface layer said the frame was safe.
  minimise();
  // The restore in between had allowed a safe frame, but the second minimise took that back, so
  // this call leaves the cover up.
  send("safeFrame");
  EXPECT_EQ(covers(), 1);
  restore();
  send("safeFrame");
  EXPECT_EQ(covers(), 0);
  // Nothing up: nothing to take down.
  send("safeFrame");
  EXPECT_EQ(covers(), 0);
}

TEST_F(SecureScreenTest, OtherNamesAreNotImplementedAndAGoneWindowAnswersNothing) {
  // Method names are compared exactly, case included, so "setsecure" does not reach setSecure.
  for (const char *name : {"setsecure", "cover", ""}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(call(name).isNotImplemented());
  }
  // Deletes the SecureScreen along with its parent window, while the handler stays registered on
  // the hub. Its pointer is now null, so it answers before checking the name, and even "anything"
  // gets an empty reply instead of not-implemented.
  _window.reset();
  for (const char *name : {"setSecure", "setCoverSnapshot", "safeFrame", "anything"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isNothing(call(name, true)));
  }
}

TEST_F(SecureScreenTest, ScreenshotsOfTheCoverInLightAndDark) {
  send("setCoverSnapshot", true);
  QDir().mkpath(GB_SCREENSHOT_DIR);
  struct Shot {
    const char *file;
    QColor window, text;
  };
  for (const Shot &shot :
       std::initializer_list<Shot>{{"secure-cover-light.png", QColor(0xfb, 0xf6, 0xee), QColor(0x2b, 0x24, 0x1f)},
                                   {"secure-cover-dark.png", QColor(0x1c, 0x19, 0x17), QColor(0xf1, 0xe9, 0xdc)}}) {
    SCOPED_TRACE(shot.file);
    QPalette colours = _window->palette();
    colours.setColor(QPalette::Window, shot.window);
    colours.setColor(QPalette::WindowText, shot.text);
    // Set before the minimise, so the new cover takes its background from these colours through
    // the window's palette.
    _window->setPalette(colours);
    minimise();
    restore();
    // The restore keeps the cover, so the window can be grabbed in its normal state with the cover
    // still on it.
    ASSERT_NE(_secure->cover(), nullptr);
    EXPECT_TRUE(_window->grab().save(QDir(GB_SCREENSHOT_DIR).filePath(shot.file)));
    // Takes the cover down, so the next palette is shot with a newly made one.
    send("safeFrame");
  }
}

}  // namespace
}  // namespace brimgorn::host
