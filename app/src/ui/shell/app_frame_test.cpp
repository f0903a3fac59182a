// The frame's theme cross-fade inside the lock gate: the picture of the app it lays over the
// change must go out of sight with the app when the gate locks, never lie over the lock screen.
#include "app/src/ui/shell/app_frame.h"

#include <QLabel>
#include <QScreen>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/app_lock.h"
#include "app/src/services/testing/test_authenticator.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/lock/lock_gate.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_settings.h"

namespace brimgorn::shell {
namespace {

using namespace std::chrono_literals;

// A colour no theme uses, so a picture of the window tells the app's content apart.
const QColor kFadedContentColour(0x00, 0xc8, 0x5a);

class AppFrameFadeTest : public testing::ScreenTest {
 public:
  AppFrameFadeTest() {
    auto owned = std::make_unique<testing::TestAuthenticator>();
    auth = owned.get();
    lock = std::make_unique<AppLock>(std::move(owned));
    QSettings().setValue(QLatin1String(AppLock::kKey), true);
    lifecycle.take("AppLifecycleState.resumed");
    container.attach(&window());
  }
  ~AppFrameFadeTest() override { delete gate.data(); }

  testing::TempSettings settings;
  // Still until the test sets it moving.
  state::Container container{{testing::stillMotion()}};
  testing::ManualClock manualClock;
  AppLifecycle lifecycle;
  testing::TestAuthenticator *auth = nullptr;
  std::unique_ptr<AppLock> lock;
  QPointer<LockGate> gate;
};

TEST_F(AppFrameFadeTest, AFadeUnderWayHidesWithTheAppWhenTheGateLocks) {
  auto *content = new QLabel(QStringLiteral("Today's tasks"));
  content->setAutoFillBackground(true);
  QPalette colours = content->palette();
  colours.setColor(QPalette::Window, kFadedContentColour);
  content->setPalette(colours);
  auto *frame = new AppFrame(content, AppFrame::Options{});
  LockGate::Options options;
  options.preferredLocales = [] { return QStringList{QStringLiteral("en-GB")}; };
  options.lock = lock.get();
  options.clock = &manualClock;
  options.lifecycle = &lifecycle;
  gate = new LockGate(frame, std::move(options));
  show(gate);
  ASSERT_EQ(auth->open(), 1);
  auth->answer(true);
  settle();
  ASSERT_FALSE(gate->locked());

  // A theme change just before a return that locks.
  container.setOverride(kit::motion::motionProvider.overrideWithValue(true));
  lifecycle.take("AppLifecycleState.hidden");
  frame->setBrightness(theme::Brightness::dark);
  QPointer<QWidget> fade = findOptional("theme-fade");
  ASSERT_NE(fade, nullptr) << "the change cross-fades";
  EXPECT_TRUE(frame->isAncestorOf(fade));
  manualClock.advance(30s);
  lifecycle.take("AppLifecycleState.resumed");
  settle();

  ASSERT_TRUE(gate->locked());
  for (QWidget *picture : window().findChildren<QWidget *>(QStringLiteral("theme-fade"))) {
    EXPECT_FALSE(picture->isVisible());
  }
  const QImage shown = window().screen()->grabWindow(window().winId()).toImage();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.pixelColor(4, 4), theme::Lantern::light().surface) << "the lock screen, uncovered";
  bool contentSeen = false;
  for (int y = 0; y < shown.height() && !contentSeen; ++y) {
    for (int x = 0; x < shown.width() && !contentSeen; ++x) contentSeen = shown.pixelColor(x, y) == kFadedContentColour;
  }
  EXPECT_FALSE(contentSeen);
}

}  // namespace
}  // namespace brimgorn::shell
