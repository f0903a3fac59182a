// A region's day life through the testing library, its clock fixed, and the tallies it gives
// the visitor. Festival days from the calendar tables: lunar month 8 of 2026 begins on
// 2026-09-11; the sun reaches 270° at 2026-12-21 20:50 UTC, the 22nd at UTC+7.
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/daylife.h"
#include "core/bridge/api/world_calls_fixture.h"

namespace gornbrim::testing {
namespace {

using bridge::DayLifeDto;

// Asks the library for a region's day life under a fixed clock and checks the date, season, trees,
// scene and visitor in the answer. The tests move the clock, the zone or the tasks done and then
// ask through life(), which records a failed call as a test failure and goes on with an empty
// answer. The last test needs no library call: it hands a World built in memory straight to the
// tallies.
class WorldDayLife : public WorldCalls {
 protected:
  DayLifeDto life(std::optional<std::string> region = {}) {
    auto got = core().call<fn::world_day_life>({.region = std::move(region)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : DayLifeDto{};
  }
};

TEST_F(WorldDayLife, WithNoTaskDoneTheRegionStillHasItsSeasonAndTrees) {
  const DayLifeDto one = life();
  EXPECT_EQ(one.date, today);
  EXPECT_EQ(one.season, "spring");
  EXPECT_FALSE(one.trees.empty());
  for (const bridge::TreeDto &tree : one.trees) EXPECT_TRUE(tree.state == "blossom" || tree.state == "bare");
  EXPECT_EQ(one.scene, std::nullopt);
  EXPECT_EQ(life("one"), one);
  EXPECT_NE(core().call<fn::get_world>({.simulated = {}, .region = {}}).value().seed, 0);  // made on first use
  const Reply<DayLifeDto> six = core().call<fn::world_day_life>({.region = "six"});
  EXPECT_EQ(six.error(), invalid("unknown region"));
  // Pins the number behind the code as well: a reordered enum would change it while the comparison
  // above still passed.
  EXPECT_EQ(static_cast<int>(six.error().code), 3);
}

TEST_F(WorldDayLife, TheFestivalScenesFollowTheLunarCalendar) {
  struct Case {
    const char *day;
    std::optional<std::string> scene;
  };
  // Month 8 begins on the 11th, so its 15th day is 11 + 14, the 25th: the moon scene covers the
  // 14th and 15th lunar days and neither neighbour. Noon UTC is 19:00 at UTC+7, so both zones
  // agree on the date asked for.
  for (const Case &c : {Case{"2026-09-23", {}},
                        {"2026-09-24", "moon"},
                        {"2026-09-25", "moon"},
                        {"2026-09-26", {}},
                        {"2026-12-21", {}},
                        {"2026-12-22", "frost"},
                        {"2026-12-23", {}},
                        {"2026-02-17", "tet"}}) {
    SCOPED_TRACE(c.day);
    at_noon(c.day);
    const DayLifeDto got = life();
    EXPECT_EQ(got.date, c.day);
    EXPECT_EQ(got.scene, c.scene);
  }
}

TEST_F(WorldDayLife, JustAfterMidnightTheDateIsTheNewLocalDay) {
  // The zone is given on opening, so the store has to be closed first. 17:05 UTC is 00:05 on the
  // 11th at UTC+7, while the UTC date is still the 10th.
  close();
  core().fix_clock(ms("2026-03-10T17:05:00"));
  open("Asia/Ho_Chi_Minh");
  EXPECT_EQ(life().date, "2026-03-11");
}

// Saturday 2026-03-14 of ISO week 11: three days done in the week bring the antelope.
TEST_F(WorldDayLife, OnlyTasksDoneCountNotOtherCallsSimulatedDays) {
  at_noon("2026-03-14");
  const std::vector<std::string> week = {"2026-03-09", "2026-03-10", "2026-03-11"};
  // Simulated days count for the call that names them: were they kept, these three would bring the
  // antelope before a task is done.
  ASSERT_TRUE(core().call<fn::get_world>({.simulated = week, .region = {}}).ok());
  ASSERT_TRUE(core().call<fn::world_today>({.simulated = week}).ok());
  const DayLifeDto before = life();
  EXPECT_TRUE(!before.visitor || before.visitor->kind == "owl");
  const std::string list = new_list();
  for (const std::string &day : week) {
    const std::string id = task(list, "Done on " + day).id;
    // The clock moves before the completion, which takes its day from it; left on the 14th, the
    // three tasks would share one day.
    at_noon(day);
    complete(id);
  }
  at_noon("2026-03-14");
  const DayLifeDto after = life();
  ASSERT_TRUE(after.visitor);
  EXPECT_EQ(after.visitor->kind, "antelope");
  EXPECT_EQ(after.visitor->line, "antelope_rest");
  EXPECT_EQ(after.trees, before.trees);
}

TEST(WorldDayLifeTallies, OnlyFoundIdsBeginningWithFragmentUnderscoreAreStoryFragments) {
  World world;
  world.regions["one"] = {.revealed = {{1, 1}, {2, 1}},
                          .found = {"fragment", "fragments", "fragment_", "fragment_brim", "glowcap"},
                          .built = {{"rest_camp", Date{}}}};
  world.regions["two"] = {.revealed = {{3, 3}}, .found = {"fragment_mist"}, .built = {}};
  world.regions["seven"] = {.revealed = {}, .found = {}, .built = {{"hut", Date{}}, {"well", Date{}}}};
  // The sums run over the regions: revealed is 2 + 1 + 0 and built 1 + 0 + 2. The bare "fragment_"
  // counts beside "fragment_brim" and "fragment_mist", while "fragment" and "fragments" lack the
  // underscore.
  const gornbrim::daylife::Counts counts = api::daylife::tallies(world);
  EXPECT_EQ(counts.revealed, 3u);
  EXPECT_EQ(counts.fragments, 3u);
  EXPECT_EQ(counts.built, 3u);
}

}  // namespace
}  // namespace gornbrim::testing
