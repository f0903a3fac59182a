// Module companion through the testing library: when the fox comes, its mood and days away,
// and its gift kept once a day. The world is written with a fixed seed so that the day's gift
// is the rules' own answer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/world_keep_fixture.h"
#include "core/world/companion.h"

namespace gornbrim::testing::companion_api {
namespace {

using bridge::CompanionDto;
using bridge::CompanionMoodDto;

constexpr std::uint64_t fox_seed = 0x666f78;

// Sets up a world whose gift day is known, then asks the bridge for the fox and its gift.
// meet_on_a_gift_day comes first in a test, since days_before counts back from the day it finds.
class Fox : public WorldKeep {
 protected:
  // A world of the fixed seed, region "two" met when `met`, on the first day from 2026-03-10
  // whose fox has a gift; the clock stands on it.
  void meet_on_a_gift_day(bool met = true) {
    start_on("2026-03-10");
    // The world is put before the reveal, so that region "two" is revealed in the world with the
    // fixed seed.
    prepare([&](Store &s) {
      auto put = s.write([&](Writer &w) {
        return w.put(World{.id = gornbrim::world::record_id, .seed = fox_seed}.to_record(w.stamp()));
      });
      ASSERT_TRUE(put.has_value());
      const std::vector<Tile> tile = {{5, 18}};
      if (met) must_write(store::world_reveal(s, "two", tile));
    });
    const World world = stored_world();
    // Walks forward from the start date, asking the rules themselves, so the tests name no date or
    // gift of their own. The clock is moved to the day found only at the end.
    Date day = parse_date("2026-03-10").value();
    while (!gornbrim::companion::gift(world, day)) day = add_days(day, 1).value();
    today = day;
    gift = std::string(*gornbrim::companion::gift(world, day));
    start_on(format_date(day));
  }
  std::string days_before(int days) const { return format_date(add_days(today, -days).value()); }
  std::vector<std::string> times(int n, const std::string &day) const { return std::vector<std::string>(n, day); }

  // A failed call is recorded as a test failure and then returned as none, so an expected none
  // cannot hide an error.
  std::optional<CompanionDto> fox(std::vector<std::string> simulated) {
    auto got = core().call<fn::world_companion>({.simulated = std::move(simulated)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : std::nullopt;
  }
  std::optional<std::string> take() {
    auto got = core().call<fn::world_take_companion_gift>();
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : std::nullopt;
  }

  Date today;
  std::string gift;
};

TEST_F(Fox, ComesWithTheFiftiethCompletionOnceMet) {
  meet_on_a_gift_day();
  // 49 completions are one short and 50 are enough. Made yesterday, they leave no empty day
  // between, so the days away are 0.
  EXPECT_EQ(fox(times(49, days_before(1))), std::nullopt);
  EXPECT_EQ(fox(times(50, days_before(1))),
            (CompanionDto{.mood = CompanionMoodDto::sleeping, .days_away = 0, .gift = std::nullopt}));
  EXPECT_EQ(core().call<fn::world_companion>({.simulated = {"2026-02-30"}}).error(), invalid("malformed date"));
}

TEST_F(Fox, StaysAwayAndKeepsNothingUntilRegionTwoIsMet) {
  meet_on_a_gift_day(false);
  // Fifty completions four days back would bring a welcoming fox with a gift if the region were
  // met, so only the unmet region keeps it away.
  EXPECT_EQ(fox(times(50, days_before(4))), std::nullopt);
  const std::string list = new_list();
  // Real completions this time, because take does not count simulated ones; without them its none
  // would prove nothing about the region.
  for (int i = 0; i < 50; ++i) complete(task(list, "Task").id);
  EXPECT_EQ(fox({}), std::nullopt);
  EXPECT_EQ(take(), std::nullopt);
  EXPECT_TRUE(stored_world().region("two").kept.empty());
}

TEST_F(Fox, DaysAwayAndTheWelcomeFollowTheLastDayBeforeToday) {
  meet_on_a_gift_day();
  struct Case {
    int last;  // days before today
    std::uint32_t away;
    CompanionMoodDto mood;
    bool with_gift;
  };
  // Days away are the full days between the last completion and today: last 1 gives 0, last 3
  // gives 2, last 4 gives 3. The welcome and the gift appear at 3, and 2 is the nearest case
  // without them.
  for (const Case &c : std::initializer_list<Case>{{1, 0, CompanionMoodDto::sleeping, false},
                                                   {3, 2, CompanionMoodDto::sleeping, false},
                                                   {4, 3, CompanionMoodDto::welcoming, true}}) {
    SCOPED_TRACE(c.last);
    const std::optional<CompanionDto> got = fox(times(50, days_before(c.last)));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->days_away, c.away);
    EXPECT_EQ(got->mood, c.mood);
    EXPECT_EQ(got->gift, c.with_gift ? std::optional(gift) : std::nullopt);
  }
  // Something done today: playful, still away for three days before it.
  std::vector<std::string> with_today = times(50, days_before(4));
  // Today's completion must not reset the count: the last day before today is still four days
  // back, so days away stay 3.
  with_today.push_back(format_date(today));
  EXPECT_EQ(fox(with_today), (CompanionDto{.mood = CompanionMoodDto::welcoming, .days_away = 3, .gift = gift}));
  EXPECT_EQ(fox(times(50, format_date(today)))->mood, CompanionMoodDto::playful);
}

TEST_F(Fox, ATopLevelLanternTaskTodayMakesItGladASubtasksDoesNot) {
  meet_on_a_gift_day();
  const std::string list = new_list();
  const TaskDto parent = task(list, "Parent");
  const std::string sub = core()
                              .call<fn::create_task>({.list_id = list,
                                                      .parent_id = parent.id,
                                                      .title = "Sub",
                                                      .position = {.kind = bridge::PositionKind::end, .anchor = {}}})
                              .value()
                              .id;
  // The subtask gets the lantern first and alone, so the sleeping mood below shows that it is
  // ignored; the same lantern on the parent then turns the mood to glad.
  ASSERT_TRUE(core().call<fn::update_task>({.task_id = sub, .edit = {.lantern = format_date(today)}}).ok());
  EXPECT_EQ(fox(times(50, days_before(1)))->mood, CompanionMoodDto::sleeping);
  ASSERT_TRUE(core().call<fn::update_task>({.task_id = parent.id, .edit = {.lantern = format_date(today)}}).ok());
  EXPECT_EQ(fox(times(50, days_before(1)))->mood, CompanionMoodDto::glad);
}

TEST_F(Fox, TheGiftIsKeptOnceADayAndSimulatedDaysDoNotEarnIt) {
  meet_on_a_gift_day();
  const std::string list = new_list();
  // 49 real completions and one simulated make 50 for the view, so the fox shows, while take
  // counts 49 and gives none. The next real completion is what earns the gift.
  for (int i = 0; i < 49; ++i) complete(task(list, "Task").id);
  EXPECT_TRUE(fox({format_date(today)}).has_value());
  EXPECT_EQ(take(), std::nullopt);
  complete(task(list, "Fiftieth").id);
  EXPECT_EQ(take(), gift);  // whatever the mood: playful today
  EXPECT_EQ(take(), std::nullopt);
  const RegionState two = stored_world().region("two");
  // The second take returned none, and the count of 1 shows that it also wrote nothing.
  EXPECT_EQ(two.kept.at(gift), 1);
  EXPECT_EQ(two.kept_on.at(gift), today);
}

TEST_F(Fox, TwoTakesAtOnceKeepTheGiftOnce) {
  meet_on_a_gift_day();
  const std::string list = new_list();
  for (int i = 0; i < 50; ++i) complete(task(list, "Task").id);
  Gate gate;
  Port held = core().open_port();
  // The held call stops just before its write, after its own checks have found the gift still
  // free.
  held.hold_before_write(gate);
  core().send<fn::world_take_companion_gift>(held);
  // Waiting for the arrival fixes the order. Without it the other take could finish first, and the
  // held call would end at its early checks and never reach the guard.
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  EXPECT_EQ(take(), gift);
  // Once released, the held call writes with a stale choice; the guard refuses it, so it replies
  // none and the count stays 1.
  gate.open();
  EXPECT_EQ(held.next_reply<std::optional<std::string>>().value(), std::nullopt);
  EXPECT_EQ(stored_world().region("two").kept.at(gift), 1);
}

}  // namespace
}  // namespace gornbrim::testing::companion_api
