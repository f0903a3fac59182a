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
  FeelTest() {
    feel::setHapticPlayer([this](Haptic kind) { played.push_back(kind); });
  }
  ~FeelTest() override {
    feel::setHapticPlayer(nullptr);
    kit::motion::setEnabled(true);
  }

  testing::TempSettings settings;
  std::vector<Haptic> played;
};

TEST_F(FeelTest, HapticsPlayUnlessSwitchedOffInTheViewsContainer) {
  state::Container container;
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
  EXPECT_EQ(QSettings().value("brimgorn.feel.haptics").toString(), "false");

  // Outside any container nothing says haptics are off.
  feel::haptic(&stray, Haptic::light);
  feel::hapticWith(nullptr, Haptic::medium);
  EXPECT_EQ(played, (std::vector<Haptic>{Haptic::light, Haptic::medium}));

  // With no player installed (this desktop) nothing happens, and nothing fails.
  feel::setHapticPlayer(nullptr);
  feel::haptic(&stray, Haptic::light);
}

TEST_F(FeelTest, ReduceMotionTurnsTheKitsAnimationsOffWhileItIsOn) {
  QSettings().setValue("brimgorn.feel.reduce_motion", true);
  state::Container container;
  {
    auto following = kit::motion::follow(container, feel::reduceMotionProvider);
    EXPECT_TRUE(kit::motion::enabled()) << "the default, until the preferences are read";
    QCoreApplication::processEvents();
    EXPECT_FALSE(kit::motion::enabled());
    EXPECT_EQ(kit::motion::duration(150), 0);
    container.notifier(feel::reduceMotionProvider)->set(false);
    EXPECT_TRUE(kit::motion::enabled());
  }
  // Once the shell stops following, the flag no longer reaches the kit.
  container.notifier(feel::reduceMotionProvider)->set(true);
  EXPECT_TRUE(kit::motion::enabled());
}

}  // namespace
}  // namespace brimgorn
