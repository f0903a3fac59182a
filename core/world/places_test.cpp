/*
 * Checks places, letters and the great lamp against the built-in region tables, using worlds made
 * by hand from revealed tiles. Expected vectors include table order, so a change to a listed
 * building or landmark shows up here. Letters are tested as a chain and singly, because
 * open_letters stops at the first closed letter while letter_open ignores the letters before it.
 */
#include "core/world/places.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/world/world_test_support.h"

namespace gornbrim {
namespace {

using namespace world_testing;
using PlaceKind = places::Kind;

// Only for ids that name a region, as the pointer is dereferenced at once.
const RegionDef &places_region(std::string_view id) { return *region::by_id(id); }

// A world in which each listed region has its gate tile revealed.
World with_gates(std::initializer_list<std::string_view> regions) {
  World world;
  for (std::string_view id : regions) world.region_mut(id).revealed.insert(places_region(id).gate);
  return world;
}

TEST(Places, AreTheBuildingsOutsideTheCampThenTheLandmarksButTheGate) {
  EXPECT_EQ(places::places(places_region("one")), (std::vector<places::Place>{
                                                      {"lighthouse", 2, 14, PlaceKind::Building},
                                                      {"observatory", 8, 10, PlaceKind::Building},
                                                      {"bridge", 6, 8, PlaceKind::Building},
                                                      {"tree", 10, 3, PlaceKind::Landmark},
                                                      {"ruin", 1, 11, PlaceKind::Landmark},
                                                      {"standing_stone", 14, 3, PlaceKind::Landmark},
                                                      {"well", 9, 23, PlaceKind::Landmark},
                                                  }));
  // The great lamp is told apart from region "five"'s places; its tile is the broken tower's.
  EXPECT_EQ(places::places(places_region("five")), (std::vector<places::Place>{
                                                       {"watch_lamps", 2, 13, PlaceKind::Building},
                                                       {"moat_bridge", 9, 9, PlaceKind::Building},
                                                       {"citadel_hall", 12, 20, PlaceKind::Building},
                                                       {"stone_lion", 2, 21, PlaceKind::Landmark},
                                                   }));
  // GREAT_LAMP is a constant apart from the region table; this check fails if the tower is moved
  // in only one of them.
  const Landmark *tower = places_region("five").landmark_at(places::GREAT_LAMP.x, places::GREAT_LAMP.y);
  ASSERT_NE(tower, nullptr);
  EXPECT_EQ(tower->id, "broken_tower");

  // A building of size 0 has no footprint tile in the free block, and stays.
  static constexpr BuildingDef in_camp[] = {{"hut", "", {5, 16}, 0, 0}, {"shed", "", {3, 16}, 0, 2}};
  // A copy, so the buildings can be replaced without touching the shared table, while the free
  // block stays region "one"'s.
  RegionDef def = places_region("one");
  def.buildings = in_camp;
  def.landmarks = {};
  // The shed covers (3,16) and (4,16), and a single tile in the free block is enough to drop it.
  EXPECT_EQ(places::places(def), (std::vector<places::Place>{{"hut", 5, 16, PlaceKind::Building}}));
}

TEST(Places, ReachedAreThoseOnRevealedTilesWithTheirBuildings) {
  World world;
  RegionState &one = world.region_mut("one");
  // Only (2,14), (6,8) and (1,11) are tiles of told places. The others must add nothing, among
  // them (6,7), right above the bridge's told tile.
  one.revealed = {{2, 14}, {6, 7}, {6, 8}, {1, 11}, {6, 2}, {6, 15}};
  one.built["lighthouse"] = date("2026-03-01");
  one.built["observatory"] = date("2026-03-02");  // its tile not revealed: not reached
  EXPECT_EQ(places::reached(places_region("one"), world), (std::vector<places::Reached>{
                                                              {"lighthouse", 2, 14, PlaceKind::Building, true},
                                                              {"bridge", 6, 8, PlaceKind::Building, false},
                                                              {"ruin", 1, 11, PlaceKind::Landmark, false},
                                                          }));
  EXPECT_TRUE(places::reached(places_region("two"), world).empty());
}

TEST(Letters, OpenInAChainFromTheFirst) {
  // Holds what letters 2 to 6 need, with region four opened through one of its two gates, so
  // letter 7 hangs on the flag alone.
  World tower = with_gates({"one", "two", "three", "four_b"});
  tower.region_mut("five").revealed.insert(places::GREAT_LAMP);
  struct Case {
    const char *what;
    World world;
    bool flag;
    std::vector<std::uint8_t> open;
  };
  // In the first row the flag is set, yet letter 7 stays out because letter 2 is closed.
  for (const Case &c : std::initializer_list<Case>{
           {"a fresh world", World{}, true, {1}},
           {"region two's gate without region one's", with_gates({"two"}), false, {1}},
           {"regions one and two", with_gates({"one", "two"}), false, {1, 2, 3}},
           {"through four_a", with_gates({"one", "two", "three", "four_a"}), false, {1, 2, 3, 4, 5}},
           {"through four_b", with_gates({"one", "two", "three", "four_b"}), false, {1, 2, 3, 4, 5}},
           {"the broken tower", tower, false, {1, 2, 3, 4, 5, 6}},
           {"the lamp lit", tower, true, {1, 2, 3, 4, 5, 6, 7}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(places::open_letters(c.world, c.flag), c.open);
  }
  // Each letter alone.
  const World four_b = with_gates({"four_b"});
  // Letter 5 needs only a gate of region four, so it is open while letter 4, which needs region
  // three's, is closed. Numbers 0 and 8 are false even with the flag set.
  EXPECT_TRUE(places::letter_open(four_b, 5, false));
  EXPECT_FALSE(places::letter_open(four_b, 4, false));
  EXPECT_TRUE(places::letter_open(World{}, 7, true));
  EXPECT_FALSE(places::letter_open(World{}, 6, true));
  EXPECT_FALSE(places::letter_open(World{}, 0, true));
  EXPECT_FALSE(places::letter_open(World{}, 8, true));
}

TEST(GreatLamp, BurnsOneNightPerCompletionDaySinceTheGate) {
  World world;
  world.region_mut("five").revealed.insert(places::GREAT_LAMP);
  const Date since = date("2026-03-01");
  // Completion days from the day before the gate on.
  const auto days_from = [](std::string_view first, int n) {
    std::set<Date> out;
    for (int i = 0; i < n; ++i) out.insert(*add_days(date(first), i));
    return out;
  };
  struct Case {
    const char *what;
    const World &world;
    std::optional<Date> since;
    std::set<Date> days;
    std::optional<places::Lamp> lamp;
  };
  // The day `since` itself counts. Of 21 days from 02-28 only the first falls before it, which
  // leaves 20 and an unlit lamp; starting one day later, all 21 count and light it. An empty set
  // still gives a lamp with 0 nights, whereas a missing gate date or an unrevealed tower gives no
  // lamp at all.
  for (const Case &c : std::initializer_list<Case>{
           {"20 days since", world, since, days_from("2026-02-28", 21), places::Lamp{20, false}},
           {"21 days since", world, since, days_from("2026-03-01", 21), places::Lamp{21, true}},
           {"30 days since", world, since, days_from("2026-03-01", 30), places::Lamp{21, true}},
           {"no day", world, since, {}, places::Lamp{0, false}},
           {"no gate yet", world, std::nullopt, days_from("2026-03-01", 30), std::nullopt},
           {"the tower not reached", World{}, since, days_from("2026-03-01", 30), std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(places::great_lamp(c.world, c.since, c.days), c.lamp);
  }
}

}  // namespace
}  // namespace gornbrim
