/*
 * Checks the rules against small worlds built by hand, mainly through tables of cases whose label
 * or input is traced when one fails. world_of and open_gate_of write state straight into a world
 * without asking the rules, so a case can hold a state that play might not reach. Coordinates,
 * costs and building ids come from the real region table, so a change to that content can move the
 * expected values. Ids such as "six" and "seven" stand for regions the content does not define.
 */
#include "core/world/rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/world/season.h"
#include "core/world/world_test_support.h"

namespace gornbrim {
namespace {

using namespace world_testing;
using rules::BuildDeny;
using rules::GateDeny;
using rules::RevealDeny;

// For ids the content defines only: by_id gives null for others, and the result is dereferenced
// unchecked.
const RegionDef &def_of(std::string_view id) { return *region::by_id(id); }

// A world in which region `id` holds these tiles, finds and buildings (built on 2026-03-01).
World world_of(std::string_view id, std::initializer_list<Tile> revealed, std::initializer_list<std::string> found = {},
               std::initializer_list<std::string> built = {}) {
  World w;
  // Nothing is checked on the way in, so a building can stand without its plan or its site
  // revealed; several cases below depend on that.
  RegionState &state = w.region_mut(id);
  state.revealed.insert(revealed.begin(), revealed.end());
  state.found.insert(found.begin(), found.end());
  // One shared date is enough here; tests that care about dates set `built` themselves.
  for (const std::string &b : built) state.built[b] = date("2026-03-01");
  return w;
}

// Opens region `id`'s gate: its tile revealed and the name under "gate".
void open_gate_of(World &w, std::string_view id) {
  // Both halves are needed, since gate_open wants the revealed tile as well as the name.
  RegionState &state = w.region_mut(id);
  state.revealed.insert(def_of(id).gate);
  state.names["gate"] = "Gate";
}

TEST(CheckReveal, RunsItsTestsInTheirOrder) {
  const World fresh;
  // A crossing of region two, to show that region one's river asks for a crossing of its own.
  World other_bridge = world_of("two", {}, {}, {"rope_bridge"});
  // (6, 7) is the bridge's own site on the water; revealed, it gives the far bank at (6, 6) an
  // open neighbour.
  World bridged = world_of("one", {{6, 7}}, {}, {"bridge"});
  // A column from the bridge up to (6, 3), which leaves the gate at (6, 2) with an open neighbour
  // to the south.
  World at_gate = world_of("one", {{6, 7}, {6, 6}, {6, 5}, {6, 4}, {6, 3}}, {}, {"bridge"});
  // One step in from the west edge and one from the north edge, so that the neighbours of x = 0
  // and y = 0 are tried both with and without open ground beside them.
  World edges = world_of("one", {{1, 16}, {3, 1}}, {}, {"bridge"});
  // One revealed tile in an undefined region makes the balance uncertain for every region, region
  // one included.
  World uncertain = world_of("six", {{0, 0}});
  struct Case {
    const char *what;
    const World &world;
    std::uint32_t balance;
    bool milestone;
    Tile tile;
    std::vector<Tile> pending;
    std::optional<RevealDeny> deny;
  };
  // Several rows fail more than one test on purpose, so the reason they expect fixes the order.
  // The gate without a neighbour or a milestone says NotAdjacent, so adjacency comes before the
  // milestone; the gate with a milestone but no light says NeedLight. The pending rows trace the
  // price: (2, 16) after a pending (3, 16) costs 1 + 1, so balance 2 passes and 1 does not, while
  // a pending gift at (7, 16) leaves (8, 16) at 1.
  for (const Case &c : std::initializer_list<Case>{
           {"east of the map", fresh, 9, true, {16, 0}, {}, RevealDeny::OutOfBounds},
           {"south of the map", fresh, 9, true, {0, 26}, {}, RevealDeny::OutOfBounds},
           {"a free tile at balance 0", fresh, 0, false, {5, 16}, {}, RevealDeny::Explored},
           {"a revealed tile", edges, 9, true, {1, 16}, {}, RevealDeny::Explored},
           {"the gift of a fresh world at balance 0", fresh, 0, false, {7, 16}, {}, std::nullopt},
           {"water", fresh, 9, true, {6, 7}, {}, RevealDeny::Water},
           {"the far bank with another region's crossing", other_bridge, 9, true, {6, 6}, {}, RevealDeny::NeedBridge},
           {"the far bank with the bridge but its site fogged",
            world_of("one", {}, {}, {"bridge"}),
            9,
            true,
            {6, 6},
            {},
            RevealDeny::NotAdjacent},
           {"the far bank from the bridge's site", bridged, 1, false, {6, 6}, {}, std::nullopt},
           {"beside the camp", fresh, 1, false, {3, 16}, {}, std::nullopt},
           {"beside the camp at balance 0", fresh, 0, false, {3, 16}, {}, RevealDeny::NeedLight},
           {"two steps from the camp", fresh, 9, false, {2, 16}, {}, RevealDeny::NotAdjacent},
           {"two steps with the tile between pending", fresh, 2, false, {2, 16}, {{3, 16}}, std::nullopt},
           {"two steps with the tile between pending at balance 1",
            fresh,
            1,
            false,
            {2, 16},
            {{3, 16}},
            RevealDeny::NeedLight},
           {"beyond a pending gift, which costs nothing", fresh, 1, false, {8, 16}, {{7, 16}}, std::nullopt},
           {"the gift is no open neighbour until revealed", fresh, 9, false, {8, 16}, {}, RevealDeny::NotAdjacent},
           {"the west edge beside a revealed tile", edges, 1, false, {0, 16}, {}, std::nullopt},
           {"the west edge with nothing east", edges, 9, false, {0, 18}, {}, RevealDeny::NotAdjacent},
           {"the north edge beside a revealed tile", edges, 1, false, {3, 0}, {}, std::nullopt},
           {"the north edge with nothing south", edges, 9, false, {4, 0}, {}, RevealDeny::NotAdjacent},
           {"the gate before any milestone", at_gate, 9, false, {6, 2}, {}, RevealDeny::Gate},
           {"the gate after a milestone, without light", at_gate, 0, true, {6, 2}, {}, RevealDeny::NeedLight},
           {"the gate after a milestone", at_gate, 1, true, {6, 2}, {}, std::nullopt},
           {"the gate when not adjacent", bridged, 9, false, {6, 2}, {}, RevealDeny::NotAdjacent},
           {"any tile while the balance is uncertain", uncertain, 99, true, {3, 16}, {}, RevealDeny::NeedLight},
           {"even the gift while the balance is uncertain", uncertain, 99, true, {7, 16}, {}, RevealDeny::NeedLight},
       }) {
    SCOPED_TRACE(c.what);
    // Every row asks about region one, whichever region its world fills.
    EXPECT_EQ(rules::check_reveal(def_of("one"), c.world, c.balance, c.milestone, c.tile.x, c.tile.y, c.pending),
              c.deny);
  }
}

// The first date from 2026 on whose moon age is `age`, from the calendar itself.
Date date_of_moon_age(std::uint32_t age) {
  // Steps one day at a time with no other way out, so `age` must be a value that moon_age really
  // gives.
  Date day = date("2026-01-01");
  while (season::moon_age(day) != age) day = *add_days(day, 1);
  return day;
}

TEST(CheckRevealOn, CrossesAShoalOnlyAtSpringTide) {
  const RegionDef &three = def_of("three");
  // These two pin the map the cases rely on: a shoal at (7, 10) and plain land at (5, 10), on
  // either side of the revealed (6, 10), so adjacency holds for both and only the tide tells them
  // apart.
  ASSERT_TRUE(three.is_shoal(7, 10));
  ASSERT_FALSE(three.is_shoal(5, 10));
  const World world = world_of("three", {{6, 10}});
  struct Case {
    std::uint32_t age;
    std::optional<RevealDeny> deny;
  };
  // Ages on both sides of 7 pass, so the tide has to close and open again within one moon.
  for (const Case &c : std::initializer_list<Case>{{0, std::nullopt},
                                                   {4, std::nullopt},
                                                   {7, RevealDeny::HighWater},
                                                   {11, std::nullopt},
                                                   {19, std::nullopt},
                                                   {25, std::nullopt}}) {
    const Date day = date_of_moon_age(c.age);
    SCOPED_TRACE(format_date(day));
    EXPECT_EQ(rules::check_reveal_on(three, world, 5, false, 7, 10, {}, day), c.deny);
    // Land beside it is not a shoal, and a denial of the plain rule stands.
    EXPECT_EQ(rules::check_reveal_on(three, world, 5, false, 5, 10, {}, day), std::nullopt);
    // On the day of age 7 both reasons hold, and NeedLight shows that the tide is asked last.
    EXPECT_EQ(rules::check_reveal_on(three, world, 0, false, 7, 10, {}, day), RevealDeny::NeedLight);
  }
}

TEST(ClusterTiles, TakeAffordableNeighboursOfTheLetter) {
  // (8, 11) is an "m" with "m" to the west, east and north; (8, 12) south of it is revealed.
  const RegionDef &two = def_of("two");
  // Being revealed, (8, 12) gives the cluster tile its open neighbour, and it also serves as the
  // tile without the letter.
  const World world = world_of("two", {{8, 12}});
  // The last entry puts a landmark on (7, 11), the west neighbour. The array is static, so it
  // outlives the definition that uses it.
  static constexpr Landmark on_the_west[] = {
      {"mist_gate", 7, 2}, {"hollow_oak", 12, 4}, {"fox_stone", 2, 21}, {"old_stump", 7, 11}};
  RegionDef with_landmark = two;
  with_landmark.landmarks = on_the_west;
  struct Case {
    const char *what;
    const RegionDef &def;
    std::uint32_t balance;
    Tile tile;
    std::vector<Tile> pending;
    std::vector<Tile> extra;
  };
  // At balance 3 the tile takes 1, west brings the price to 2 and east to 3, so north at 4 is left
  // out. A pending (6, 12) uses up 1 first, so only west still fits. With the landmark on the
  // west, that neighbour is passed over without using light or a place, and north is reached.
  for (const Case &c : std::initializer_list<Case>{
           {"balance 3: west and east", two, 3, {8, 11}, {}, {{7, 11}, {9, 11}}},
           {"balance 2: the west only", two, 2, {8, 11}, {}, {{7, 11}}},
           {"balance 1: the tile alone", two, 1, {8, 11}, {}, {}},
           {"balance 0: the tile is denied", two, 0, {8, 11}, {}, {}},
           {"not a cluster tile", two, 9, {8, 12}, {}, {}},
           {"pending tiles are paid first", two, 3, {8, 11}, {{6, 12}}, {{7, 11}}},
           {"never onto a landmark", with_landmark, 3, {8, 11}, {}, {{9, 11}, {8, 10}}},
           {"no cluster in region one", def_of("one"), 9, {3, 16}, {}, {}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rules::cluster_tiles(c.def, world, c.balance, false, c.tile.x, c.tile.y, c.pending), c.extra);
  }
}

TEST(CheckBuild, NeedsThePlanTheSiteAndTheLight) {
  const RegionDef &one = def_of("one");
  const BuildingDef &bridge = *one.building("bridge");
  const BuildingDef &rest_camp = *one.building("rest_camp");
  const BuildingDef &lighthouse = *one.building("lighthouse");
  // Plan and access tile are both in order here, so only the uncertain balance can deny the
  // bridge.
  World uncertain = world_of("one", {{6, 8}}, {"bridge_plan"});
  // A building alone is enough to make the balance uncertain; no tile of "six" is revealed.
  uncertain.region_mut("six").built["tower"] = date("2026-03-01");
  struct Case {
    const char *what;
    World world;
    const BuildingDef &building;
    std::uint32_t balance;
    std::optional<BuildDeny> deny;
  };
  // The bridge costs 10 and stands at (6, 7), so its access is (6, 8): revealing the site itself
  // does not help, and 9 light fails where 10 passes. The row with the bridge already built has no
  // plan recorded and still says Built, which shows that test runs first. A plan counts only in
  // the region where it was found.
  for (const Case &c : std::initializer_list<Case>{
           {"the bridge without its plan", World{}, bridge, 99, BuildDeny::NeedBlueprint},
           {"the bridge with its plan, the near bank fogged", world_of("one", {}, {"bridge_plan"}), bridge, 99,
            BuildDeny::NeedSite},
           {"the bridge's own water tile is not its access", world_of("one", {{6, 7}}, {"bridge_plan"}), bridge, 99,
            BuildDeny::NeedSite},
           {"the bridge below its cost", world_of("one", {{6, 8}}, {"bridge_plan"}), bridge, 9, BuildDeny::NeedLight},
           {"the bridge at its cost", world_of("one", {{6, 8}}, {"bridge_plan"}), bridge, 10, std::nullopt},
           {"the bridge built", world_of("one", {}, {}, {"bridge"}), bridge, 99, BuildDeny::Built},
           {"the rest camp on its free site", world_of("one", {}, {"rest_camp_plan"}), rest_camp, 6, std::nullopt},
           {"the lighthouse's site fogged", world_of("one", {}, {"lighthouse_plan"}), lighthouse, 99,
            BuildDeny::NeedSite},
           {"the plan found in another region", world_of("two", {}, {"lighthouse_plan"}), lighthouse, 99,
            BuildDeny::NeedBlueprint},
           {"any building while the balance is uncertain", uncertain, bridge, 99, BuildDeny::NeedLight},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rules::check_build(one, c.world, c.building, c.balance), c.deny);
  }
}

TEST(BuiltWith, GivesTheFirstBuiltOfAKindAndAnywhereTheEarliest) {
  World w;
  // "unknown" has the earlier date, but region one's table has no such building, so it must not
  // show up in the answer.
  w.region_mut("one").built = {{"lighthouse", date("2026-03-05")}, {"unknown", date("2026-01-01")}};
  w.region_mut("two").built = {{"mist_shrine", date("2026-03-02")}};
  // Earlier than every other date here, yet built_anywhere walks the defined regions only and must
  // pass over it.
  w.region_mut("six").built = {{"lighthouse", date("2025-01-01")}};
  EXPECT_EQ(rules::built_with(def_of("one"), w, BuildingKind::LanternBonus), date("2026-03-05"));
  EXPECT_EQ(rules::built_with(def_of("one"), w, BuildingKind::Cross), std::nullopt);
  // The shrine in region two is of the same kind as the lighthouse and three days older, so it
  // wins.
  EXPECT_EQ(rules::built_anywhere(w, BuildingKind::LanternBonus), date("2026-03-02"));
  EXPECT_EQ(rules::built_anywhere(w, BuildingKind::RestWelcome), std::nullopt);
  EXPECT_TRUE(rules::is_open(def_of("one"), World{}, 4, 15));
  // (7, 16) is the gift tile: free of charge, but not open until revealed, as the next line shows.
  // (4, 15) belongs to the free block and is open in an empty world.
  EXPECT_FALSE(rules::is_open(def_of("one"), World{}, 7, 16));
  EXPECT_TRUE(rules::is_open(def_of("one"), world_of("one", {{7, 16}}), 7, 16));
}

TEST(GateName, IsTheTitlesWordsCleanedAndCut) {
  // Seventy characters with the space in sixtieth place: the cut keeps that space and the trim
  // then drops it, which leaves 59.
  const std::string seventy = std::string(59, 'a') + " " + std::string(10, 'b');
  std::string many_vowels;
  // This letter takes three bytes in UTF-8, so 60 of them are 180 bytes; a limit counted in bytes
  // would stop after 20.
  for (int i = 0; i < 61; ++i) many_vowels += "\u1ed5";
  struct Case {
    std::string title;
    std::optional<std::string> name;
  };
  // In "\t\x02\x03" the control characters count as a word when the title is split and are dropped
  // only afterwards, so the result is empty and gives none. Inside "Lan\x01tern" the dropped
  // character joins its two sides without a space, while U+00A0, U+3000 and the line breaks each
  // separate words.
  for (const Case &c : std::initializer_list<Case>{
           {"  Open   the\tgate \t ", "Open the gate"},
           {"Line\nbreak\r\nand\u00a0space\u3000here", "Line break and space here"},
           {"Lan\x01tern\x7f\u0085 light", "Lantern light"},
           {"   ", std::nullopt},
           {"\t\x02\x03", std::nullopt},
           {"", std::nullopt},
           {seventy, std::string(59, 'a')},
           {std::string(70, 'c'), std::string(60, 'c')},
           {many_vowels, many_vowels.substr(0, 60 * 3)},
           {"Cổng làng", "Cổng làng"},
       }) {
    SCOPED_TRACE(c.title);
    EXPECT_EQ(rules::gate_name(c.title), c.name);
  }
}

Task gate_task(std::uint8_t n, bool milestone, std::optional<std::int64_t> completed_at, bool deleted = false) {
  Task t;
  // The number ends up in the id's first byte, which GateCandidates reads back to name the tasks
  // it got.
  t.id = small_id(n);
  t.title = "Milestone " + std::to_string(n);
  t.milestone = milestone;
  t.completed_at = completed_at;
  t.deleted = deleted;
  return t;
}

TEST(CheckGate, NeedsTheGateTileAndADoneMilestone) {
  const RegionDef &one = def_of("one");
  const World revealed = world_of("one", {one.gate});
  World opened;
  open_gate_of(opened, "one");
  struct Case {
    const char *what;
    const World &world;
    Task task;
    std::optional<GateDeny> deny;
  };
  // The first two rows pass a task that would qualify, so the gate's own state must be what denies
  // it. A deleted milestone gets the same reason as a task that never was one.
  for (const Case &c : std::initializer_list<Case>{
           {"the gate tile fogged", World{}, gate_task(1, true, 100), GateDeny::NotRevealed},
           {"the gate open", opened, gate_task(1, true, 100), GateDeny::Opened},
           {"a done milestone that is deleted", revealed, gate_task(1, true, 100, true), GateDeny::NotMilestone},
           {"a done task that is no milestone", revealed, gate_task(1, false, 100), GateDeny::NotMilestone},
           {"a milestone not done", revealed, gate_task(1, true, std::nullopt), GateDeny::NotDone},
           {"a done milestone", revealed, gate_task(1, true, 100), std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rules::check_gate(one, c.world, c.task), c.deny);
  }
  // Named but not revealed is not open.
  World named;
  // The name goes in without the tile, the reverse of the `revealed` world above.
  named.region_mut("one").names["gate"] = "Gate";
  EXPECT_FALSE(rules::gate_open(one, named));
  EXPECT_TRUE(rules::gate_open(one, opened));
}

TEST(GateCandidates, AreTheDoneMilestonesNewestFirst) {
  const RegionDef &one = def_of("one");
  // Task 2 is no milestone, 4 is deleted and 6 is not done, although 2 and 4 have the latest
  // times. That leaves 3 at 300, then 1 and 5, both at 100 and so in input order.
  const std::vector<Task> tasks{gate_task(1, true, 100), gate_task(2, false, 500),
                                gate_task(3, true, 300), gate_task(4, true, 900, true),
                                gate_task(5, true, 100), gate_task(6, true, std::nullopt)};
  std::vector<std::uint8_t> order;
  // The world can be a temporary because the pointers lead into `tasks`, which outlives the loop.
  for (const Task *t : rules::gate_candidates(one, world_of("one", {one.gate}), tasks))
    order.push_back(t->id.bytes()[0]);
  EXPECT_EQ(order, (std::vector<std::uint8_t>{3, 1, 5}));

  World opened;
  open_gate_of(opened, "one");
  // The same tasks gave three candidates above, so only the state of the gate can empty the list
  // here and in the next check.
  EXPECT_TRUE(rules::gate_candidates(one, opened, tasks).empty());
  EXPECT_TRUE(rules::gate_candidates(one, World{}, tasks).empty());
}

TEST(RegionChain, OpensEachRegionByTheGatesBeforeIt) {
  struct Case {
    std::vector<std::string_view> open_gates;
    std::string_view id;
    bool open;
  };
  // Region three's gate opens both "four_a" and "four_b", and either of those opens "five", while
  // the gate of "four_a" does nothing for "four_b". In the last row every listed gate is open, yet
  // "six" stays closed because the chain has no such region.
  for (const Case &c : std::initializer_list<Case>{
           {{}, "one", true},
           {{}, "two", false},
           {{"one"}, "two", true},
           {{"one"}, "three", false},
           {{"two"}, "three", true},
           {{"three"}, "four_a", true},
           {{"three"}, "four_b", true},
           {{"four_a"}, "four_b", false},
           {{"four_b"}, "five", true},
           {{"four_a"}, "five", true},
           {{"three"}, "five", false},
           {{"one", "two", "three", "four_a", "four_b", "five"}, "six", false},
       }) {
    World w;
    for (std::string_view gate : c.open_gates) open_gate_of(w, gate);
    SCOPED_TRACE(c.id);
    EXPECT_EQ(rules::region_open_in(region::REGIONS, c.id, w), c.open);
    // Null for "six", which therefore goes through region_open_in alone.
    if (const RegionDef *def = region::by_id(c.id)) {
      EXPECT_EQ(rules::region_open(*def, w), c.open);
    }
  }
  // "four_b" needs a region two places before it in the list it is given.
  World all;
  for (const RegionDef &def : region::REGIONS) open_gate_of(all, def.id);
  // "four_b" sits at index 1 here, so no region lies two places before it, and it stays closed
  // although every gate is open.
  const std::vector<RegionDef> short_chain{def_of("three"), def_of("four_b")};
  EXPECT_FALSE(rules::region_open_in(short_chain, "four_b", all));
  // The first place in the list is what opens a region, whatever its id: "three" is open here in
  // an empty world.
  EXPECT_TRUE(rules::region_open_in(short_chain, "three", World{}));
}

TEST(UnknownRegions, AreTheUndefinedRegionsThatHoldState) {
  World w = world_of("one", {{3, 16}});
  w.region_mut("six").revealed.insert({1, 1});
  w.region_mut("seven").found.insert("shell");
  // Leaves an entry without any state, which must not be listed.
  w.region_mut("eight");
  // "seven" was added after "six" but sorts before it, so the result follows the ids, not the
  // order of insertion.
  EXPECT_EQ(rules::unknown_regions(w), (std::vector<std::string>{"seven", "six"}));
  EXPECT_TRUE(rules::balance_uncertain(w));

  // Finds and a name cost no light, so this undefined region leaves nothing unaccounted for.
  World found_only;
  found_only.region_mut("seven").found.insert("shell");
  found_only.region_mut("seven").names["gate"] = "Gate";
  EXPECT_FALSE(rules::balance_uncertain(found_only));
  EXPECT_FALSE(rules::balance_uncertain(world_of("one", {{3, 16}})));
}

TEST(WorldSpent, CountsPaidTilesAndBuildingCosts) {
  const RegionDef &one = def_of("one");
  World w;
  RegionState &state = w.region_mut("one");
  // The free tiles and the gift add nothing, so the total shows whether is_free is applied to
  // revealed tiles.
  state.revealed.insert(one.free.begin(), one.free.end());
  state.revealed.insert(one.gift);
  // Twelve paid tiles. With the lighthouse and the bridge at 18 together that makes 30; "tower" is
  // not defined in region one and adds nothing.
  for (std::uint16_t x = 0; x < 12; ++x) state.revealed.insert({x, 20});
  state.built = {{"lighthouse", date("2026-03-01")}, {"bridge", date("2026-03-02")}, {"tower", date("2026-03-03")}};
  EXPECT_EQ(rules::spent(w), 30u);
  // An undefined building in a defined region does not make the balance uncertain; only an
  // undefined region does.
  EXPECT_FALSE(rules::balance_uncertain(w));
  EXPECT_EQ(rules::balance(40, w), 10u);

  RegionState &six = w.region_mut("six");
  // Each of the five tiles counts as 1, which takes 30 to 35. The tower of "six" has no known cost
  // and is left out, and that gap is why the balance turns uncertain.
  for (std::uint16_t x = 0; x < 5; ++x) six.revealed.insert({x, 0});
  six.built["tower"] = date("2026-03-01");
  EXPECT_EQ(rules::spent(w), 35u);
  EXPECT_TRUE(rules::balance_uncertain(w));

  EXPECT_EQ(rules::spent(World{}), 0u);
  EXPECT_EQ(rules::balance(0, World{}), 0u);
  // Seven paid tiles and the same 18 for the two buildings, more than the 20 earned below, to
  // reach the floor at 0.
  World costs_25 =
      world_of("one", {{0, 20}, {1, 20}, {2, 20}, {3, 20}, {4, 20}, {5, 20}, {6, 20}}, {}, {"lighthouse", "bridge"});
  ASSERT_EQ(rules::spent(costs_25), 25u);
  EXPECT_EQ(rules::balance(20, costs_25), 0u);
}

TEST(WorldEarned, AddsTheBuildingBonusesOfTheWorld) {
  // A return after a long break in January, lantern days last month.
  const std::vector<Completion> completions{done(1, "2026-01-01"), done(2, "2026-01-20"), done(5, "2026-01-27"),
                                            done(6, "2026-02-03"), lit(3, "2026-02-10"),  lit(4, "2026-02-11")};
  // This is the domain's own earned, which knows no buildings; the asserts below fix what each
  // bonus adds to it before the world's version is tested.
  const std::uint32_t base = earned(completions);
  ASSERT_EQ(earned_with_lighthouse(completions), base + 6);
  ASSERT_EQ(rest_bonus(completions, date("2026-01-05")), 3u);

  // Built after both lantern days of February, yet the full 6 is expected: the lantern bonus does
  // not depend on the building's date.
  World lighthouse_today;
  lighthouse_today.region_mut("one").built["lighthouse"] = date("2026-03-15");
  World shrine_today;
  shrine_today.region_mut("two").built["mist_shrine"] = date("2026-03-15");
  // Built after the return of January 20, so it adds nothing; the same camp dated January 5 comes
  // before that return and adds 3.
  World rest_today;
  rest_today.region_mut("one").built["rest_camp"] = date("2026-03-15");
  World rest_early;
  rest_early.region_mut("one").built["rest_camp"] = date("2026-01-05");
  // A lighthouse in an undefined region gives no bonus, as built_anywhere never looks there.
  World unknown_lighthouse;
  unknown_lighthouse.region_mut("six").built["lighthouse"] = date("2026-01-01");

  EXPECT_EQ(rules::earned(World{}, completions), base);
  EXPECT_EQ(rules::earned(lighthouse_today, completions), base + 6);
  EXPECT_EQ(rules::earned(shrine_today, completions), base + 6);
  EXPECT_EQ(rules::earned(rest_today, completions), base);
  EXPECT_EQ(rules::earned(rest_early, completions), base + 3);
  EXPECT_EQ(rules::earned(unknown_lighthouse, completions), base);

  EXPECT_EQ(rules::earned_all(lighthouse_today, completions, {}), base + 6);
  const std::vector<effort::Effort> efforts{{7, date("2026-02-12"), 5, effort::Source::Focus}};
  // The expected value calls effort::extra itself, so this checks that the effort bonus is added
  // on top of the lantern bonus, not how large it is.
  EXPECT_EQ(rules::earned_all(lighthouse_today, completions, efforts), base + 6 + effort::extra(completions, efforts));
}

}  // namespace
}  // namespace gornbrim
