// The evening and week stories, the evening reveal and the aim tiles through the testing
// library, its clock fixed on Tuesday 2026-03-10 (ISO week 11).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/bridge/api/world_calls_fixture.h"

namespace gornbrim::testing {
namespace {

using bridge::LitDto;
using bridge::StoryLineDto;
using bridge::StoryTemplateDto;

using Lines = std::vector<StoryLineDto>;

// Stores tasks done on chosen days, asks for the evening or week story, and compares it with lines
// built by this helper. Most comparisons take the whole list, so a missing, extra or misplaced
// line fails too. The tiles and finds a story tells are handed in by the caller, while tasks,
// lanterns and waiting light come from the store and the simulated days. The reveal tests spend
// light through the bridge and then read the world back to see what was written.
StoryLineDto line(StoryTemplateDto kind, std::uint32_t count = 0, std::optional<std::string> name = {}) {
  return {.template_ = kind, .count = count, .name = std::move(name)};
}

class WorldEvening : public WorldCalls {
 protected:
  // Hands back the raw reply, for tests that expect an error; evening() and week() expect success
  // and give an empty list when the call fails.
  Reply<Lines> evening_reply(std::string since, std::uint32_t tiles = 0, std::vector<std::string> finds = {},
                             std::vector<std::string> simulated = {}) {
    return core().call<fn::world_evening_story>(
        {.since = std::move(since), .tiles = tiles, .finds = std::move(finds), .simulated = std::move(simulated)});
  }
  Lines evening(std::string since, std::uint32_t tiles = 0, std::vector<std::string> finds = {},
                std::vector<std::string> simulated = {}) {
    auto got = evening_reply(std::move(since), tiles, std::move(finds), std::move(simulated));
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : Lines{};
  }
  Lines week(std::string date, std::uint32_t tiles = 0, std::vector<std::string> finds = {}) {
    auto got = core().call<fn::world_week_story>(
        {.date = std::move(date), .tiles = tiles, .finds = std::move(finds), .simulated = {}});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : Lines{};
  }
  Reply<LitDto> reveal_many(std::vector<std::string> simulated, std::optional<bridge::TileDto> aim = {}) {
    return core().call<fn::world_reveal_many>({.aim = aim, .simulated = std::move(simulated)});
  }
  // A task lit and done on `day`.
  void lantern_on(const std::string &list, const std::string &day) {
    // The task is done on the very day its lantern is set for, and complete_on puts the clock back
    // on the 10th, so later calls still ask from today.
    complete_on(task(list, "Lit", {.lantern = day}).id, day);
  }
};

TEST_F(WorldEvening, TheStoryStartsWithItsSpanAndLooksBackAYearAtMost) {
  EXPECT_EQ(evening(today), (Lines{line(StoryTemplateDto::evening), line(StoryTemplateDto::quiet)}));
  // A start after today is told as today alone, not as an error or an empty span.
  EXPECT_EQ(evening("2026-03-11"), (Lines{line(StoryTemplateDto::evening), line(StoryTemplateDto::quiet)}));
  // Both ends count: the 9th to the 10th is 2 days.
  EXPECT_EQ(evening("2026-03-09"), (Lines{line(StoryTemplateDto::sinceDays, 2), line(StoryTemplateDto::quiet)}));
  const std::string list = new_list();
  // With both ends counted, 2025-03-10 to today is 366 days, the longest span told, so this task
  // is its first day and the next one falls just outside. Waiting light has no such limit: 2 from
  // each task makes 4.
  complete_on(task(list, "365 days back").id, "2025-03-10");
  complete_on(task(list, "366 days back").id, "2025-03-09");
  // Both tasks' light waits; only the one of the last 366 days is told.
  EXPECT_EQ(evening("2024-03-10"), (Lines{line(StoryTemplateDto::sinceDays, 366), line(StoryTemplateDto::tasks, 1),
                                          line(StoryTemplateDto::waiting, 4)}));
  EXPECT_EQ(evening_reply("2026-3-10").error(), invalid("malformed date"));
}

TEST_F(WorldEvening, TasksCountPerTaskAndDay) {
  const std::string daily = task(new_list(), "Daily", {.due = on("2026-03-09"), .rrule = "FREQ=DAILY"}).id;
  // Each call steps the series by one occurrence, first the 9th and then the 10th, though the
  // clock stands on the 10th for both. The story counts the occurrence's day, so a span from the
  // 9th has 2 and today has 1.
  complete(daily);
  complete(daily);
  EXPECT_EQ(evening("2026-03-09")[1], line(StoryTemplateDto::tasks, 2));
  EXPECT_EQ(evening(today)[1], line(StoryTemplateDto::tasks, 1));
}

TEST_F(WorldEvening, ALanternTodayIsOneLineAndOverSeveralDaysItsDays) {
  const std::string list = new_list();
  lantern_on(list, "2026-03-08");
  lantern_on(list, today);
  // Six light of today's lantern and six of the 8th's wait to be spent.
  EXPECT_EQ(evening(today), (Lines{line(StoryTemplateDto::evening), line(StoryTemplateDto::tasks, 1),
                                   line(StoryTemplateDto::lantern, 1), line(StoryTemplateDto::waiting, 12)}));
  // The 7th to the 10th is 4 days. The count of lanternDays is the days with a lantern, 2 here,
  // while the waiting light is the same 12 as for today alone.
  EXPECT_EQ(evening("2026-03-07"),
            (Lines{line(StoryTemplateDto::sinceDays, 4), line(StoryTemplateDto::tasks, 2),
                   line(StoryTemplateDto::lanternDays, 2), line(StoryTemplateDto::waiting, 12)}));
}

TEST_F(WorldEvening, OnlyRegionOnesFindsAreToldEachOnceInItsOrder) {
  const auto finds_of = [&](std::vector<std::string> finds) {
    // Drops the evening and quiet lines that open the story here. No task is done and no light
    // waits, so what remains is the finds.
    Lines lines = evening(today, 0, std::move(finds));
    return Lines(lines.begin() + 2, lines.end());
  };
  const StoryLineDto glowcap = line(StoryTemplateDto::find, 1, "glowcap");
  const StoryLineDto moonpetal = line(StoryTemplateDto::find, 1, "moonpetal");
  EXPECT_EQ(finds_of({"glowcap"}), Lines{glowcap});
  EXPECT_EQ(finds_of({"moonpetal", "glowcap"}), (Lines{glowcap, moonpetal}));
  // The repeat and the two ids that are not region one's are dropped before counting, which leaves
  // two finds, still named one by one. Three different finds, as in the next case, become a single
  // line with their number.
  EXPECT_EQ(finds_of({"moonpetal", "glowcap", "glowcap", "lantern_trees_plan", "nothing"}),
            (Lines{glowcap, moonpetal}));
  EXPECT_EQ(finds_of({"moonpetal", "glowcap", "duskcap"}), Lines{line(StoryTemplateDto::finds, 3)});
  EXPECT_EQ(finds_of({"lantern_trees_plan"}), Lines{});
}

TEST_F(WorldEvening, TilesAndLightWaitingAreToldOnlyWhenThereAreAny) {
  EXPECT_EQ(evening(today, 0, {}, {}).size(), 2u);
  // The simulated day lies nine days back, so today stays quiet, yet the 2 light it earned is
  // waiting.
  EXPECT_EQ(evening(today, 4, {}, {"2026-03-01"}),
            (Lines{line(StoryTemplateDto::evening), line(StoryTemplateDto::quiet), line(StoryTemplateDto::tiles, 4),
                   line(StoryTemplateDto::waiting, 2)}));
}

// Lanterns on Monday, Wednesday and Friday of week 10 earn its chest.
TEST_F(WorldEvening, TheWeekStoryIsTheSameOnEachDayOfItsWeek) {
  const std::string list = new_list();
  for (const char *day : {"2026-03-02", "2026-03-04", "2026-03-06"}) lantern_on(list, day);
  const Lines week_ten = {line(StoryTemplateDto::week, 10), line(StoryTemplateDto::weekLanterns, 3),
                          line(StoryTemplateDto::tiles, 2), line(StoryTemplateDto::find, 1, "glowcap"),
                          line(StoryTemplateDto::chest, 5)};
  // Week 10 runs from Monday the 2nd to Sunday the 8th. The days asked are its two ends and two
  // days without a lantern between them, so the answer cannot hang on the day itself.
  for (const char *day : {"2026-03-02", "2026-03-03", "2026-03-05", "2026-03-08"}) {
    SCOPED_TRACE(day);
    EXPECT_EQ(week(day, 2, {"glowcap"}), week_ten);
  }
  // The 9th and the 1st are the days next to week 10 on either side; its lanterns must not leak
  // into weeks 11 and 9.
  EXPECT_EQ(week("2026-03-09"), (Lines{line(StoryTemplateDto::week, 11), line(StoryTemplateDto::weekQuiet)}));
  EXPECT_EQ(week("2026-03-01"), (Lines{line(StoryTemplateDto::week, 9), line(StoryTemplateDto::weekQuiet)}));
}

// The gift tile costs nothing: once it is open, no light lights nothing.
TEST_F(WorldEvening, TheRevealWithNoLightWritesNothing) {
  const auto world = [] { return core().call<fn::get_world>({.simulated = {}, .region = {}}).value(); };
  EXPECT_EQ(reveal_many({}).value().tiles, (std::vector<bridge::TileDto>{{7, 16}}));
  // Taken after the gift tile is lit, so comparing the whole world shows that the second reveal
  // changed neither tiles, finds nor light.
  const bridge::WorldDto before = world();
  EXPECT_EQ(reveal_many({}).value(), LitDto{});
  EXPECT_EQ(world(), before);
}

TEST_F(WorldEvening, ASecondRevealLightsOnlyWhatIsLeft) {
  const std::vector<std::string> one_day = {"2026-03-01"};
  // One simulated day earns 2 light and a paid tile costs 1, which gives two tiles beside the free
  // one. Repeating the call with the same day finds nothing left to spend.
  const LitDto first = reveal_many(one_day, bridge::TileDto{.x = 15, .y = 16}).value();
  EXPECT_EQ(first.tiles.size(), 3u);  // the gift tile and two paid for
  EXPECT_EQ(reveal_many(one_day).value(), LitDto{});
  // Two days earn 4 light in total, of which 2 are already spent, so two more tiles can be lit.
  const LitDto second = reveal_many({"2026-03-01", "2026-03-02"}).value();
  EXPECT_EQ(second.tiles.size(), 2u);
  std::set<std::pair<int, int>> lit;
  for (const LitDto *got : {&first, &second}) {
    for (const bridge::TileDto &t : got->tiles) lit.emplace(t.x, t.y);
  }
  // A set drops repeats, so 3 + 2 giving 5 proves that no tile was lit twice.
  EXPECT_EQ(lit.size(), 5u);
  const bridge::WorldDto world =
      core().call<fn::get_world>({.simulated = {"2026-03-01", "2026-03-02"}, .region = {}}).value();
  EXPECT_EQ(world.tiles.size(), 5u);
  EXPECT_EQ(world.light.balance, 0u);
  // The finds lit are recorded as found, in the order they were lit.
  std::vector<std::string> lit_finds = first.finds;
  lit_finds.insert(lit_finds.end(), second.finds.begin(), second.finds.end());
  // Multisets compare without regard to order but keep repeats, so a find lost or recorded twice
  // would show.
  std::multiset<std::string> found(world.found.begin(), world.found.end());
  EXPECT_EQ(found, std::multiset<std::string>(lit_finds.begin(), lit_finds.end()));
}

// A reveal lands between the evening's order and its write: the evening takes its order again.
TEST_F(WorldEvening, AnEveningRevealHeldPastItsOrderLightsOnlyWhatTheLightLeft) {
  const std::vector<std::string> one_day = {"2026-03-01"};
  Gate gate;
  Port held = core().open_port();
  held.hold_before_write(gate);
  core().send<fn::world_reveal_many>(held, {.aim = {}, .simulated = one_day});
  // The single reveal must not start until the evening has taken its order and stands before its
  // write; otherwise the two might simply run one after the other.
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  // Spends 1 of the day's 2 light, leaving the held reveal enough for one paid tile. In the end
  // three tiles are lit for 2 light, as the gift tile is free.
  ASSERT_TRUE(core().call<fn::world_reveal>({.x = 3, .y = 16, .simulated = one_day, .region = {}}).ok());
  gate.open();
  EXPECT_EQ(held.next_reply<LitDto>().value().tiles.size(), 2u);  // the gift tile and one paid for
  const bridge::WorldDto world = core().call<fn::get_world>({.simulated = one_day, .region = {}}).value();
  EXPECT_EQ(world.tiles.size(), 3u);
  EXPECT_EQ(world.light.spent, 2u);
}

TEST_F(WorldEvening, AMalformedSimulatedDayFailsEveryEveningCall) {
  // The first day is valid and the second has month 13: one bad entry fails the whole call instead
  // of being skipped.
  const std::vector<std::string> bad = {"2026-03-01", "2026-13-01"};
  EXPECT_EQ(evening_reply(today, 0, {}, bad).error(), invalid("malformed date"));
  EXPECT_EQ(core().call<fn::world_week_story>({.date = today, .tiles = 0, .finds = {}, .simulated = bad}).error(),
            invalid("malformed date"));
  EXPECT_EQ(reveal_many(bad).error(), invalid("malformed date"));
}

TEST_F(WorldEvening, TheAimTilesNeedNoStore) {
  close();
  // In these tiles x grows to the east, from 0 to 15, and y to the south, from 0 to 25.
  const std::vector<std::pair<bridge::AimDto, bridge::TileDto>> aims = {{bridge::AimDto::north, {5, 0}},
                                                                        {bridge::AimDto::east, {15, 16}},
                                                                        {bridge::AimDto::south, {5, 25}},
                                                                        {bridge::AimDto::west, {0, 16}}};
  for (const auto &[aim, tile] : aims) {
    EXPECT_EQ(core().call<fn::world_aim_tile>({.aim = aim}).value(), tile);
  }
  // Leaves the store open again, as SetUp does for each test.
  open();
}

}  // namespace
}  // namespace gornbrim::testing
