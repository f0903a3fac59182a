// Module memories through the testing library: memories, books, the year map, and the weekly
// expeditions offered, chosen, kept and paid.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/focus.h"
#include "core/bridge/api/world_keep_fixture.h"
#include "core/world/region.h"

namespace gornbrim::testing::memories_api {
namespace {

using bridge::BookDto;
using bridge::ChallengeDto;
using bridge::ChallengeKindDto;
using bridge::MemoryDto;

// Thin wrappers around the library calls, so that a test reads as a sequence of days, choices and
// finished tasks.
class Memories : public WorldKeep {
 protected:
  std::vector<BookDto> books() { return core().call<fn::world_books>().value(); }
  // A failed call is reported with its description and gives an empty list, so callers that index
  // the result check its size first or rely on a week that has offers.
  std::vector<ChallengeDto> offers(const std::string &day) {
    auto got = core().call<fn::week_expeditions>({.day = day});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : std::vector<ChallengeDto>{};
  }
  // The reply is handed back unjudged because the tests check refusals as well as successes.
  Reply<void> choose(const std::string &day, const std::string &choice) {
    return core().call<fn::week_choose_expedition>({.day = day, .choice = choice});
  }
  // Finished at 10:00 of `day`.
  void finish_on(const std::string &day) {
    start_on(day);
    finish_task();
  }
};

// The names are written with "well" before "gate" and come back sorted within their region. Region
// "seven" is not a known one, so its gate is missing from the answer. Gate "one" is named but not
// opened, hence its empty day.
TEST_F(Memories, ListNamedLandmarksWithTheirGatesOpeningDayInKnownRegionsOnly) {
  start_on("2026-03-10");
  EXPECT_EQ(core().call<fn::world_memories>().value(), std::vector<MemoryDto>{});
  prepare([](Store &s) {
    must_write(store::world_name(s, "one", "well", "Old well"));
    must_write(store::world_name(s, "one", "gate", "North"));
    must_write(store::world_name(s, "two", "gate", "Mist"));
    must_write(store::world_name(s, "seven", "gate", "Beyond"));
    must_write(store::world_open_gate(s, "two", "Mist", parse_date("2026-03-02").value()));
  });
  EXPECT_EQ(core().call<fn::world_memories>().value(),
            (std::vector<MemoryDto>{{"one", "gate", "North", std::nullopt},
                                    {"one", "well", "Old well", std::nullopt},
                                    {"two", "gate", "Mist", "2026-03-02"}}));
}

TEST_F(Memories, BooksAreISOWeeksCountingDaysWithCompletions) {
  start_on("2026-03-10");
  EXPECT_EQ(books(), std::vector<BookDto>{});
  // 2026-03-02 and 2026-03-08 are the Monday and Sunday of week 10, so they share a book with two
  // days.
  for (const std::string day : {"2020-12-31", "2021-01-01", "2026-03-02", "2026-03-08"}) finish_on(day);
  start_on("2026-03-10");
  // Three completions on one day still count as a single day of week 11.
  finish_task();
  finish_task();
  finish_task();
  // 2020-12-31 and 2021-01-01 fall in week 53 of ISO year 2020.
  EXPECT_EQ(books(), (std::vector<BookDto>{{2020, 53, 2}, {2026, 10, 2}, {2026, 11, 1}}));
}

TEST_F(Memories, TheYearMapHasSixPicturesWithRevealedThenFreeTiles) {
  start_on("2026-03-10");
  // Revealed in descending x, yet expected in ascending x below: the order of the calls does not
  // show.
  reveal_in_store("one", {{3, 16}, {2, 16}});
  const std::vector<bridge::RegionPictureDto> map = core().call<fn::world_year_map>().value();
  ASSERT_EQ(map.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) {
    const RegionDef &def = region::REGIONS[i];
    EXPECT_EQ(map[i].region, def.id);
    EXPECT_EQ(map[i].rows.size(), def.rows.size());
  }
  // Nothing is revealed in the second region, so the 18 numbers are nine free tiles of two
  // coordinates.
  EXPECT_EQ(map[1].tiles.size(), 18u);
  // Six numbers are three tiles: the two revealed ones, then the first free one at 4, 15.
  const std::vector<std::uint16_t> head(map[0].tiles.begin(), map[0].tiles.begin() + 6);
  EXPECT_EQ(head, (std::vector<std::uint16_t>{2, 16, 3, 16, 4, 15}));
  // Two revealed and nine free tiles make eleven, hence 22 numbers.
  EXPECT_EQ(map[0].tiles.size(), 22u);
}

TEST_F(Memories, ExpeditionsOfferTheWeeksMilestoneAndKeepAChosenOne) {
  start_on("2026-03-04");  // ISO week 10
  const std::vector<ChallengeDto> alone = offers("2026-03-04");
  ASSERT_EQ(alone.size(), 1u);
  EXPECT_EQ(alone[0], (ChallengeDto{ChallengeKindDto::lantern, "", "", false, false}));

  const std::string list = new_list();
  std::vector<TaskDto> milestones;
  for (const char *title : {"A", "B", "C"}) milestones.push_back(task(list, title, {.milestone = true}));
  // Sorted by id because the expected offers follow id order, not the order of creation. Week 10
  // offers index 1 and week 11 index 2, which agrees with the week number modulo three.
  std::ranges::sort(milestones, {}, [](const TaskDto &t) { return t.id; });
  EXPECT_EQ(offers("2026-03-04").front().id, milestones[1].id);
  EXPECT_EQ(offers("2026-03-11").front().id, milestones[2].id);

  // This task is a milestone too, but not the one offered in week 10.
  EXPECT_EQ(choose("2026-03-04", milestones[0].id).error(), invalid("not on offer this week"));
  EXPECT_EQ(choose("2026-03-04x", "").error(), invalid("malformed date"));
  ASSERT_TRUE(choose("2026-03-04", "").ok());
  // The empty choice picked the lantern, which stands last. It does not lock the week, so the
  // milestone can replace it next.
  EXPECT_TRUE(offers("2026-03-04").back().chosen);
  ASSERT_TRUE(choose("2026-03-04", milestones[1].id).ok());
  // Completing the chosen milestone makes the pick kept, and from here on the week is locked.
  complete(milestones[1].id);
  const std::vector<ChallengeDto> kept = offers("2026-03-04");
  EXPECT_EQ(kept.front(),
            (ChallengeDto{ChallengeKindDto::milestone, milestones[1].id, milestones[1].title, true, true}));
  // Kept: another pick succeeds and changes nothing.
  ASSERT_TRUE(choose("2026-03-04", "").ok());
  EXPECT_TRUE(offers("2026-03-04").front().chosen);
  ASSERT_TRUE(choose("2026-02-25", "").ok());  // week 9
  close();
  // The stored text for the empty choice is "lantern", and week 10 still names the milestone
  // although the lantern was sent after it.
  in_process([&](Store &s) {
    EXPECT_EQ(store::world_expedition_choices(s).value(),
              (gornbrim::world::ExpeditionChoices{{"2026_10", milestones[1].id}, {"2026_9", "lantern"}}));
  });
  open();
  // The stored choice stays but names no task any more, so no entry is marked as chosen.
  remove(milestones[1].id);
  for (const ChallengeDto &c : offers("2026-03-04")) EXPECT_FALSE(c.chosen);
}

TEST_F(Memories, KeptWeeksPayOneEffortOnTheirMonday) {
  start_on("2026-03-04");
  const std::string list = new_list();
  const TaskDto first = task(list, "First", {.milestone = true});
  const TaskDto second = task(list, "Second", {.milestone = true});
  const TaskDto gone = task(list, "Gone", {.milestone = true});
  complete(first.id);
  complete(second.id);
  // Written directly to the store, past the check of what is on offer, so that three weeks can
  // have milestones of the test's own choosing.
  prepare([&](Store &s) {
    must_write(store::world_expedition_choose(s, "2026_9", first.id));
    must_write(store::world_expedition_choose(s, "2026_10", second.id));
    must_write(store::world_expedition_choose(s, "2026_11", gone.id));
  });
  // The choice for week 11 now names nothing, which is why two efforts are expected and not three.
  remove(gone.id);
  close();
  in_process([&](Store &s) {
    const std::vector<effort::Effort> all = api::focus::efforts(s).value();
    std::vector<effort::Effort> kept;
    for (const effort::Effort &e : all) {
      // The answer holds efforts of other sources as well, and they must not enter the count.
      if (e.source == effort::Source::Expedition) kept.push_back(e);
    }
    ASSERT_EQ(kept.size(), 2u);
    std::ranges::sort(kept, {}, &effort::Effort::id);  // they come by key: "2026_10" before "2026_9"
    EXPECT_EQ(kept[0].id, Uint128{202609});
    EXPECT_EQ(kept[0].date, parse_date("2026-02-23").value());
    EXPECT_EQ(kept[1].id, Uint128{202610});
    EXPECT_EQ(kept[1].date, parse_date("2026-03-02").value());
  });
  open();
}

}  // namespace
}  // namespace gornbrim::testing::memories_api
