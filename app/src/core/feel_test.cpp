/*
 * Checks both comfort settings by building containers and widgets and asking as a view would:
 * feedback must go to the player of the container above the widget, and the kit's animations must
 * follow that container's reduce-motion flag. The haptics test swaps in a player that records into
 * `played`, which is compared and cleared between steps. The motion test starts from a stored
 * preference instead.
 */
#include "app/src/core/feel.h"

#include <QCoreApplication>
#include <QSettings>
#include <QWidget>

#include <gtest/gtest.h>

#include <vector>

#include "app/src/ui/kit/motion.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

class FeelTest : public ::testing::Test {
 protected:
  testing::TempSettings settings;
  std::vector<Haptic> played;
  // A container whose player records what it plays.
  state::Override recording() {
    // The player captures the fixture, so a container built with it must not outlive the test.
    return feel::hapticPlayerProvider.overrideWithValue(
        feel::HapticPlayer([this](Haptic kind) { played.push_back(kind); }));
  }
};

TEST_F(FeelTest, HapticsPlayUnlessSwitchedOffInTheViewsContainer) {
  state::Container container({recording()});
  QWidget page;
  container.attach(&page);
  auto *row = new QWidget(&page);
  QWidget stray;

  feel::haptic(row, Haptic::selection);
  feel::haptic(row, Haptic::medium);
  EXPECT_EQ(played, (std::vector<Haptic>{Haptic::selection, Haptic::medium})) << "on by default";

  played.clear();
  container.notifier(feel::hapticsOnProvider)->set(false);
  feel::haptic(row, Haptic::light);
  feel::hapticWith(&container, Haptic::light);
  EXPECT_TRUE(played.empty());
  // The switch has reached the preferences without a turn of the event loop, as text.
  EXPECT_EQ(QSettings().value("brimgorn.feel.haptics").toString(), "false");

  // Switched on again, the container's player plays.
  container.notifier(feel::hapticsOnProvider)->set(true);
  feel::hapticWith(&container, Haptic::medium);
  EXPECT_EQ(played, (std::vector<Haptic>{Haptic::medium}));

  // Outside any container, and with the player of this desktop (none), nothing plays and nothing
  // fails.
  played.clear();
  feel::haptic(&stray, Haptic::light);
  feel::hapticWith(nullptr, Haptic::medium);
  // The flag was switched back on above, so it is the empty player that keeps this one quiet.
  state::Container desktop;
  feel::hapticWith(&desktop, Haptic::light);
  EXPECT_TRUE(played.empty());
}

TEST_F(FeelTest, ReduceMotionTurnsTheKitsAnimationsOffWhileItIsOn) {
  QSettings().setValue("brimgorn.feel.reduce_motion", true);
  state::Container container;
  QWidget page;
  container.attach(&page);
  auto *view = new QWidget(&page);
  {
    EXPECT_TRUE(kit::motion::enabled(view)) << "the default, until the preferences are read";
    // The stored value takes effect only after the event loop has turned; from then on a duration
    // of 150 becomes 0.
    QCoreApplication::processEvents();
    EXPECT_FALSE(kit::motion::enabled(view));
    EXPECT_EQ(kit::motion::duration(view, 150), 0);
    container.notifier(feel::reduceMotionProvider)->set(false);
    EXPECT_TRUE(kit::motion::enabled(view));
  }
  // A view moved under another container follows that one's flag, not this one's.
  state::Container elsewhere({kit::motion::motionProvider.overrideWithValue(true)});
  QWidget otherPage;
  elsewhere.attach(&otherPage);
  view->setParent(&otherPage);
  // This would stop the animations of `view` if it still followed its first container.
  container.notifier(feel::reduceMotionProvider)->set(true);
  EXPECT_TRUE(kit::motion::enabled(view));
}

}  // namespace
}  // namespace brimgorn
