// The reminder scheduler's view element on the reminders' fixture (the real core on a temp
// store, a manual clock, a fake notification scheduler): the passes it runs and when.
#include "app/src/ui/shell/reminder_scheduler.h"

#include <QSettings>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include "app/src/services/testing/reminders_fixture.h"
#include "app/src/ui/shell/start.h"
#include "app/src/world/state.h"

namespace brimgorn {
namespace {

using testing::kHourMs;
using testing::kMay7;
using testing::ReminderPasses;
using namespace std::chrono_literals;

// The world's loaded state as a switch.
class WorldLoad : public state::Notifier<std::optional<bool>> {
 public:
  std::optional<bool> build(state::Ref) override { return std::nullopt; }
  void set(std::optional<bool> on) { setState(on); }
};
const state::NotifierProvider<WorldLoad> worldLoad([] { return std::make_shared<WorldLoad>(); });

// As the root wires it: the world switch comes from the world's state on the core, where a new
// world is on.
TEST_F(ReminderPasses, WithTheWorldsStateOnTheMorningReminderIsPlanned) {
  morningOn();
  state::Container container({shell::reminderWorldFromState()});
  AppLifecycle lifecycle;
  clock.setNowMs(kMay7 + 8 * kHourMs - 1000);  // 07:59:59
  auto *view = new ReminderScheduler(new QWidget, container, {&clock, &lifecycle, &reminders, [] {}});
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        clock.advance(1s);
        return scheduler().daily.contains(notifications::kMorningId);
      },
      30000));
  EXPECT_TRUE(container.read(worldProvider).enabled);
  EXPECT_EQ(scheduler().daily.at(notifications::kMorningId).content.payload, "vevara.morning");
  delete view;
}

TEST_F(ReminderPasses, TheSchedulerFollowsTheWorldTheDataAndItsOwnSecond) {
  morningOn();
  state::Container container(
      {notifications::reminderWorldProvider.overrideWith([](state::Ref ref) { return ref.watch(worldLoad); })});
  int refreshes = 0;
  AppLifecycle lifecycle;
  auto *view =
      new ReminderScheduler(new QWidget, container, {&clock, &lifecycle, &reminders, [&refreshes] { ++refreshes; }});
  clock.advance(1s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return QSettings().contains("gornbrim.notif_setup"); }, 30000));
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(scheduler().daily.empty()) << "the world has not loaded";

  clock.setNowMs(kMay7 + 8 * kHourMs - 1000);  // 07:59:59

  container.notifier(worldLoad)->set(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler().daily.contains(notifications::kMorningId); }, 30000));
  const testing::FakeNotificationScheduler::Daily &morning = scheduler().daily.at(notifications::kMorningId);
  EXPECT_EQ(morning.minute, 480);
  EXPECT_EQ(morning.firstAtMs, kMay7 + 8 * kHourMs) << "today, one second ahead";
  EXPECT_EQ(morning.content.title, "Your Lantern is waiting");
  EXPECT_EQ(morning.content.payload, "vevara.morning");
  EXPECT_FALSE(morning.content.category);

  scheduler().calls.clear();
  container.notifier(worldLoad)->set(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler().daily.empty(); }, 30000));
  EXPECT_EQ(scheduler().calls, QStringList({"cancel -61001", "cancel -61002"}));

  clock.setNowMs(kMay7 + 8 * kHourMs);  // 08:00:00: today's has been reached
  container.notifier(worldLoad)->set(true);
  ASSERT_TRUE(QTest::qWaitFor([&] { return scheduler().daily.contains(notifications::kMorningId); }, 30000));
  EXPECT_EQ(scheduler().daily.at(notifications::kMorningId).firstAtMs, kMay7 + 32 * kHourMs);

  // A new task moves the tasks counter: a pass a second later schedules its reminder.
  const bridge::TaskDto milk = task("Buy milk", 10);
  const std::int64_t id = idOf(milk);
  const int before = refreshes;
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        clock.advance(1s);  // the change notice arrives on the event loop, then its timer runs
        return scheduler().scheduled.contains(id);
      },
      30000));
  EXPECT_GT(refreshes, before);

  // A resume runs a pass a second later; the timer gathers several triggers into one.
  const int resumed = refreshes;
  lifecycle.take("AppLifecycleState.resumed");
  lifecycle.take("AppLifecycleState.resumed");
  clock.advance(999ms);
  EXPECT_EQ(refreshes, resumed);
  clock.advance(1ms);
  EXPECT_EQ(refreshes, resumed + 1);

  // Gone with the view: no timer fires.
  lifecycle.take("AppLifecycleState.resumed");
  delete view;
  clock.advance(2s);
  EXPECT_EQ(refreshes, resumed + 1);
}

}  // namespace
}  // namespace brimgorn
