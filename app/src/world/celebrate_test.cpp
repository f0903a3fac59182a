// The light celebrations of a tick on a world the test moves by hand, with the sound and the
// bursts recorded.
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/src/core/dates.h"
#include "app/src/world/celebrate.h"
#include "app/src/world/state.h"
#include "app/src/world/testing/fake_world_backend.h"
#include "tests/support/screen_test.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;

// Stands in for the world with 10 light earned at the start, so the growth a test expects is
// counted from 10.
class MovingWorld final : public WorldNotifier {
 public:
  WorldState build(state::Ref) override {
    WorldState world;
    world.loaded = true;
    world.light = bridge::LightDto{.earned = 10, .spent = 0, .balance = 10, .tasksDone = 4, .milestoneDone = false};
    return world;
  }
  // Changes the earned figure alone and leaves the balance at 10, so these tests rest on earned
  // light. It relies on build having filled the optional light.
  void earn(std::uint32_t earned) {
    WorldState next = state();
    next.light->earned = earned;
    setState(std::move(next));
  }
};

// The defaulted equality lets a test compare whole vectors, which checks place, label and number
// of bursts at once.
struct Burst {
  QPointF at;
  std::optional<QString> label;
  bool operator==(const Burst &) const = default;
};

class Celebrations : public testing::ScreenTest {
 protected:
  // The overrides for `shown` and `limit` read the fixture when the provider is built, so a test
  // sets them before its first celebration. The container is attached to the window because
  // celebrateTask is handed only the row and has to reach the container from it.
  Celebrations() {
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        testing::stillMotion(), dates::clockProvider.overrideWithValue(clock().function()),
        worldShownProvider.overrideWith([this](state::Ref) { return shown; }),
        worldProvider.overrideWith([] { return std::make_shared<MovingWorld>(); }),
        worldBackendProvider.overrideWithValue(std::static_pointer_cast<WorldBackend>(backend)),
        lightPreviewLimitProvider.overrideWith([this](state::Ref) { return limit; }),
        worldEffectsProvider.overrideWithValue(
            WorldEffects{.playSfx = [this](Sfx sfx) { sounds.push_back(sfx); },
                         .nextTick = [](const QDateTime &) { return Sfx::tick2; },
                         .celebrateDone =
                             [this](QWidget *, QPointF at, std::optional<QString> label) {
                               bursts.push_back({at, std::move(label)});
                             },
                         .burstAt = [this](QWidget *, QPoint, QString label) { later.push_back(std::move(label)); }})});
    container->attach(&window());
    row = new QWidget;
    row->setFixedHeight(48);
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(row);
    layout->addStretch(1);
    show(page);
  }
  // Drops the container while the recording vectors and the base's window still exist, since its
  // overrides write into this fixture.
  ~Celebrations() override { container.reset(); }
  // Settles after the change, so an expectation on the next line sees whatever the new light set
  // off.
  void earn(std::uint32_t earned) {
    std::static_pointer_cast<MovingWorld>(container->notifier(worldProvider))->earn(earned);
    settle();
  }
  state::Future<void> tick(const char *id = "t1") {
    bridge::TaskDto task;
    task.id = id;
    return celebrateTask(row, task);
  }

  bool shown = true;
  // Far longer than a test takes, so a preview counts as late only where a test shortens this.
  std::chrono::milliseconds limit = 10s;
  std::shared_ptr<world_testing::FakeWorldBackend> backend = std::make_shared<world_testing::FakeWorldBackend>();
  std::vector<Sfx> sounds;
  std::vector<Burst> bursts;
  // Labels from burstAt, kept apart from `bursts` so that growth seen by a watch can't be mistaken
  // for a previewed label.
  std::vector<QString> later;
  std::unique_ptr<state::Container> container;
  QWidget *row;
};

TEST_F(Celebrations, APreviewLabelsTheBurstAtTheLeftOfTheRow) {
  auto done = tick();
  EXPECT_EQ(backend->take(), QStringList{"lightGain t1 []"});
  // Checked before the gain is answered: the sound doesn't wait for the preview.
  EXPECT_EQ(sounds, std::vector<Sfx>{Sfx::tick2});
  backend->gains.settle(3u);
  settle();
  EXPECT_TRUE(done.hasValue());
  EXPECT_EQ(bursts, (std::vector<Burst>{{{-0.85, 0}, QString("+3")}}));
}

// A gain of 0 is an answer, not a missing one. It gives no label and arms no watch, so the later
// growth from 10 to 12 shows nothing.
TEST_F(Celebrations, APreviewOfNothingShowsAPlainBurstAndLeavesNoWatch) {
  auto done = tick();
  backend->gains.settle(0u);
  settle();
  EXPECT_EQ(bursts, (std::vector<Burst>{{{-0.85, 0}, std::nullopt}}));
  lightAfterTick(*container);
  earn(12);
  EXPECT_TRUE(later.empty());
}

TEST_F(Celebrations, ALatePreviewLeavesAWatchThatBurstsTheGrowthAfterTheTick) {
  limit = 1ms;
  auto done = tick();
  // Waits in real time for the 1 ms limit to pass while the gain is still unanswered.
  ASSERT_TRUE(waitUntil([&] { return done.isSettled(); }));
  EXPECT_EQ(bursts, (std::vector<Burst>{{{-0.85, 0}, std::nullopt}}));
  backend->gains.settle(2u);  // too late to count
  earn(10);                   // before the tick is written, nothing is watched
  lightAfterTick(*container);
  // Still inside the watch's 3 seconds, so the growth from 10 to 12 bursts as "+2".
  clock().advance(2900ms);
  earn(12);
  EXPECT_EQ(later, std::vector<QString>{"+2"});
  earn(15);  // the watch ended with the first change
  EXPECT_EQ(later.size(), 1u);
}

TEST_F(Celebrations, AShrinkingLightOrOneThatComesTooLateEndsTheWatchSilently) {
  for (bool shrink : {true, false}) {
    SCOPED_TRACE(shrink);
    limit = 1ms;
    bursts.clear();
    auto done = tick();
    ASSERT_TRUE(waitUntil([&] { return done.isSettled(); }));
    lightAfterTick(*container);
    if (shrink) {
      // 8 is below the starting 10, which ends the watch; the later jump to 30 must then show
      // nothing.
      earn(8);  // an untick
    } else {
      // One millisecond past the 3 second limit, so neither 20 nor 30 may burst.
      clock().advance(3001ms);
      earn(20);
    }
    earn(30);
    EXPECT_TRUE(later.empty());
    // Answers this pass's preview and puts the light back to 10, so the second pass starts from
    // the same figures.
    backend->gains.settle(0u);
    earn(10);
  }
}

TEST_F(Celebrations, WithTheWorldOffThereIsNoSoundNoNumberAndNoWatch) {
  shown = false;  // vevaraOnProvider is false
  auto done = tick();
  settle();
  EXPECT_TRUE(done.hasValue());
  EXPECT_TRUE(backend->take().isEmpty());
  EXPECT_TRUE(sounds.empty());
  EXPECT_EQ(bursts, (std::vector<Burst>{{{-0.85, 0}, std::nullopt}}));
  lightAfterTick(*container);
  earn(14);
  EXPECT_TRUE(later.empty());
  // With the world off the returned function must still be callable, and running it must start
  // nothing.
  celebrate::watchTickLight(row)();
  earn(16);
  EXPECT_TRUE(later.empty());
}

// The watch is made at 10 and started by after(); setting 10 again in between is no growth, so 13
// gives "+3".
TEST_F(Celebrations, AWatchMadeBeforeATickBurstsWhatTheTickEarned) {
  std::function<void()> after = celebrate::watchTickLight(row);
  earn(10);
  after();
  earn(13);
  EXPECT_EQ(later, std::vector<QString>{"+3"});
}

// The habit query carries the day as well as the id, and its burst sits at (0, 0) instead of the
// task's -0.85.
TEST_F(Celebrations, AHabitIsCelebratedAtTheCentreWithItsOwnPreview) {
  auto done = celebrateHabit(row, "h1", "2024-05-06");
  EXPECT_EQ(backend->take(), QStringList{"habitLightGain h1 2024-05-06 []"});
  backend->gains.settle(1u);
  settle();
  EXPECT_EQ(bursts, (std::vector<Burst>{{{0, 0}, QString("+1")}}));
}

}  // namespace
}  // namespace brimgorn
