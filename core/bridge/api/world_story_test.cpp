// The world story through the testing library, its clock fixed on 2026-03-10: letters, places,
// and the great lamp counted from the first gate of region four to open.
#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/world_calls_fixture.h"
#include "core/world/places.h"
#include "core/world/region.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing {
namespace {

using bridge::PlaceDto;
using bridge::WorldStoryDto;

// Sets up a world by writing to the store, asks the library for its story, and checks the letters,
// places and lamp days in the reply. Simulated days go in with each call, count like days with a
// finished task, and are not kept for the next call. The lamp count needs this tile of region
// "five" revealed and a gate open in "four_a" or "four_b"; the earlier opening day is the first
// that counts. Letters open strictly in sequence, so one unmet step holds back those after it.
const std::vector<Tile> tower = {{12, 4}};

// `count` distinct days from `first` on.
std::vector<std::string> days_from(const std::string &first, int count) {
  // The first day is included: 25 days from 1 February end on 25 February. A malformed `first`
  // throws at value().
  std::vector<std::string> out;
  for (int d = 0; d < count; ++d) out.push_back(format_date(add_days(parse_date(first).value(), d).value()));
  return out;
}

class WorldStory : public WorldCalls {
 protected:
  Reply<WorldStoryDto> story_reply(std::vector<std::string> simulated = {}) {
    return core().call<fn::world_story>({.simulated = std::move(simulated)});
  }
  WorldStoryDto story(std::vector<std::string> simulated = {}) {
    auto got = story_reply(std::move(simulated));
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : WorldStoryDto{};
  }
  // The gates of the regions before "five" revealed: letters 1 to 5 open.
  static void reach_regions(Store &s, bool with_three = true) {
    for (const RegionDef &def : region::REGIONS) {
      // Region "five" is left to the tests that reveal the tower. Leaving out "three" makes a gap
      // in the chain, with the gates of both halves of region four still revealed.
      if (def.id == "five" || (def.id == "three" && !with_three)) continue;
      const std::vector<Tile> gate = {def.gate};
      written_ok(store::world_reveal(s, def.id, gate));
    }
  }
  // Writes the opening directly, with a day of the test's choosing and with no milestone or
  // revealed gate tile needed.
  static void open_gate_on(Store &s, std::string region, const std::string &day) {
    written_ok(store::world_open_gate(s, region, "Gate", parse_date(day).value()));
  }
};

TEST_F(WorldStory, WithNothingRevealedOnlyTheFirstLetterIsOpen) {
  EXPECT_EQ(story(), (WorldStoryDto{.letters = {1}, .places = {}, .lamp_days = {}, .lamp_goal = 21}));
}

TEST_F(WorldStory, TheEarlierOfTheTwoGatesOfRegionFourStartsTheCount) {
  prepare([](Store &s) {
    written_ok(store::world_reveal(s, "five", tower));
    // The later opening is written first, so the right start cannot come from the order of the
    // writes.
    open_gate_on(s, "four_b", "2026-03-05");
    open_gate_on(s, "four_a", "2026-03-03");
  });
  // 03-02 falls before the start; three entries of 03-04 are one day.
  EXPECT_EQ(story({"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-04", "2026-03-04"}).lamp_days, 2u);
  // Two tasks finished today make one day; with the simulated 3 March that gives 2. The 4 March of
  // the call before is gone.
  const std::string list = new_list();
  complete(task(list, "Today").id);
  complete(task(list, "Today too").id);
  EXPECT_EQ(story({"2026-03-03"}).lamp_days, 2u);
}

TEST_F(WorldStory, WhileTheTowerIsHiddenTheLampHasNotStarted) {
  prepare([](Store &s) { open_gate_on(s, "four_b", "2026-03-05"); });
  // A gate is open and five days would count, but the answer is empty rather than 0: not started
  // differs from started with no days.
  EXPECT_EQ(story(days_from("2026-03-05", 5)).lamp_days, std::nullopt);
}

TEST_F(WorldStory, TwentyFiveDaysLightTheLampAndTheSeventhLetterFollowsTheSixth) {
  prepare([](Store &s) {
    reach_regions(s, false);
    written_ok(store::world_reveal(s, "five", tower));
    open_gate_on(s, "four_a", "2026-02-01");
  });
  const std::vector<std::string> days = days_from("2026-02-01", 25);
  const WorldStoryDto lit = story(days);
  // The 25 days are capped at the goal of 21.
  EXPECT_EQ(lit.lamp_days, 21u);
  EXPECT_EQ(lit.letters, (bridge::Bytes{1, 2, 3}));  // region "three" not reached
  prepare([](Store &s) {
    const std::vector<Tile> gate = {region::by_id("three")->gate};
    written_ok(store::world_reveal(s, "three", gate));
  });
  EXPECT_EQ(story(days).letters, (bridge::Bytes{1, 2, 3, 4, 5, 6, 7}));
  // With 20 days, one short of the goal, the seventh letter stays closed while the sixth, which
  // does not wait for the lamp, is open.
  EXPECT_EQ(story(days_from("2026-02-01", 20)).letters, (bridge::Bytes{1, 2, 3, 4, 5, 6}));
}

TEST_F(WorldStory, AMalformedSimulatedDayFailsOnlyOnceTheCountHasAStart) {
  const std::vector<std::string> bad = {"2026-13-01"};
  // No gate of region four is open, so there is no day to count from and the list is not parsed.
  EXPECT_TRUE(story_reply(bad).ok());
  // The tower is still hidden here: an open gate alone is enough for the simulated days to be
  // read, and so to fail the call.
  prepare([](Store &s) { open_gate_on(s, "four_a", "2026-03-03"); });
  EXPECT_EQ(story_reply(bad).error(), invalid("malformed date"));
}

TEST_F(WorldStory, ABuiltBuildingIsBuiltAndALandmarkNever) {
  const RegionDef &one = *region::by_id("one");
  const places::Place first = places::places(one).front();
  const BuildingDef &camp = *one.building(first.id);
  const Landmark &landmark = one.landmarks[1];  // the first stands on the gate tile
  prepare([&](Store &s) {
    // The gate tile is revealed for the second letter, checked at the end.
    const std::vector<Tile> tiles = {{first.x, first.y}, {landmark.x, landmark.y}, one.gate};
    written_ok(store::world_reveal(s, "one", tiles));
    written_ok(store::world_build(s, "one", camp.id, parse_date("2026-03-01").value()));
  });
  // The landmark on the gate tile is not listed, although that tile is revealed.
  EXPECT_EQ(story().places, (std::vector<PlaceDto>{
                                {.region = "one", .id = std::string(camp.id), .building = true, .built = true},
                                {.region = "one", .id = std::string(landmark.id), .building = false, .built = false}}));
  EXPECT_EQ(story().letters, (bridge::Bytes{1, 2}));
}

// The gate days come from the world read itself: when that read fails, the call fails with the
// store's error instead of telling of a lamp not started.
TEST_F(WorldStory, AFailedReadOfTheWorldFailsTheCall) {
  prepare([](Store &s) {
    written_ok(store::world_reveal(s, "five", tower));
    open_gate_on(s, "four_a", "2026-03-03");
    auto spoilt = s.write([](Writer &w) -> std::expected<void, StoreError> {
      const std::string spoil = "UPDATE records SET data = x'ff' WHERE record_id = " + sql_blob(world::record_id);
      EXPECT_EQ(sqlite3_exec(w.connection().handle(), spoil.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
      // sqlite3_exec also reports success when no row matches, so the count proves that the
      // world's record was really overwritten.
      EXPECT_EQ(sqlite3_changes(w.connection().handle()), 1);
      return {};
    });
    ASSERT_TRUE(spoilt);
  });
  const Reply<WorldStoryDto> failed = story_reply();
  ASSERT_FALSE(failed.ok());
  EXPECT_NE(failed.error().code, ErrorCode::invalid);
  // world_gate reads the same spoilt record, so equal errors show that the story passes on the
  // store's failure; the exact code is not fixed here.
  EXPECT_EQ(failed.error(), core().call<fn::world_gate>({.region = "four_a"}).error());
}

}  // namespace
}  // namespace gornbrim::testing
