/*
 * Checks the daily draw of keepsakes in two ways: by exact values from one fixed seed, and by
 * rules that must hold over thousands of seeds, dates and amounts of open land. The companion
 * tests build on the same seed, because the gift is judged against what lies in region "two" on
 * that day. Small builders supply the region states, worlds and completion lists, and each test
 * changes only its own copy. A change to the shuffle, the tile score or the order of the id table
 * moves the pinned values, while the rule checks can still pass.
 */
#include "core/world/keepsake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/world/companion.h"
#include "core/world/daylife.h"
#include "core/world/deco.h"
#include "core/world/seeded.h"
#include "core/world/world_test_support.h"

namespace gornbrim {
namespace {

using namespace world_testing;

// The world seed of the pinned values (testdata/world_life_references.py).
constexpr std::uint64_t keepsake_seed = 0x0123456789ABCDEF;

// The id must be one of the region tables', since the lookup's result is dereferenced at once.
const RegionDef &keepsake_region(std::string_view id) { return *region::by_id(id); }

// Region "two" with its rows 9 to 23 (everything south of the river) revealed.
RegionState south_of_two() {
  // 15 rows of 16 tiles, 240 in all. Water among them does no harm, because the draw filters it
  // out itself.
  RegionState state;
  for (std::uint16_t y = 9; y < 24; ++y) {
    for (std::uint16_t x = 0; x < 16; ++x) state.revealed.insert({x, y});
  }
  return state;
}

// The vectors are compared in order, so the shuffle and the placement are pinned along with the
// tiles. The count is 3 plus a draw modulo 3: the first date's remainder is 0 and gives three
// keepsakes, the second's is 1 and gives four.
TEST(KeepsakeGolden, PinsTheDaysKeepsakesAndTheFoxsGifts) {
  const std::uint64_t two_seed = region::region_seed(keepsake_seed, "two");
  const RegionState south = south_of_two();
  EXPECT_EQ(keepsake::keepsakes(keepsake_region("two"), two_seed, date("2026-03-10"), south),
            (std::vector<Keepsake>{{{1, 21}, "acorn"}, {{10, 17}, "snail_shell"}, {{13, 17}, "feather"}}));
  EXPECT_EQ(keepsake::keepsakes(keepsake_region("two"), two_seed, date("2026-03-11"), south),
            (std::vector<Keepsake>{
                {{14, 15}, "fallen_leaf"}, {{5, 12}, "clover"}, {{13, 16}, "mushroom_cap"}, {{1, 11}, "snail_shell"}}));

  World world;
  world.seed = keepsake_seed;
  world.region_mut("two") = south;
  struct Case {
    std::string_view day;
    std::optional<std::string_view> gift;
  };
  // 2026-03-12 is the date the companion tests below reuse for its "fallen_leaf". The following
  // day gives the same id, which the last test relies on when it checks that the gift returns.
  for (const Case &c : std::initializer_list<Case>{{"2026-03-10", std::nullopt},
                                                   {"2026-03-11", std::nullopt},
                                                   {"2026-03-12", "fallen_leaf"},
                                                   {"2026-03-13", "fallen_leaf"},
                                                   {"2026-03-14", "wildflower"},
                                                   {"2026-03-15", std::nullopt},
                                                   {"2026-03-16", std::nullopt}}) {
    SCOPED_TRACE(c.day);
    EXPECT_EQ(companion::gift(world, date(c.day)), c.gift);
  }
}

TEST(Keepsakes, NeedOpenLandBeyondTheCampAndItsReservedTiles) {
  const RegionDef &one = keepsake_region("one");
  // A fresh region "one": every free tile is the camp, a slot, the lantern post, a tile west of
  // the camp or the rest camp's site.
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    const Date day = *add_days(date("2026-01-01"), static_cast<long long>(seed));
    EXPECT_TRUE(keepsake::keepsakes(one, seed, day, world::EMPTY).empty()) << seed;
  }
  // Two more tiles of land than that (on rows without grass, so never a tree's), and one off the
  // map: both get a keepsake whatever the count.
  RegionState two_tiles;
  // The tile flags ignore a tile outside the map, so only two candidates remain. At least three
  // keepsakes are wanted, so the placing loop ends on the empty candidate list and not on the
  // count.
  two_tiles.revealed = {{2, 13}, {9, 12}, {40, 3}};
  for (std::uint64_t seed = 0; seed < 40; ++seed) {
    const Date day = *add_days(date("2026-01-01"), static_cast<long long>(seed));
    const auto lying = keepsake::keepsakes(one, seed, day, two_tiles);
    ASSERT_EQ(lying.size(), 2u) << seed;
    // Compared as sets, because which of the two tiles is taken first depends on the scores and so
    // on the seed.
    EXPECT_EQ((std::set<Tile>{lying[0].tile, lying[1].tile}), (std::set<Tile>{{2, 13}, {9, 12}}));
  }
}

// The draw reads only the revealed tiles of the state, so `lying` stays the right answer for the
// day while the pick-ups are edited in. What changes is the filter in waiting(), which compares
// each id's `kept_on` date with the day asked for.
TEST(Keepsakes, APickedUpKeepsakeIsGoneForThatDayOnly) {
  const RegionDef &two = keepsake_region("two");
  const std::uint64_t seed = region::region_seed(keepsake_seed, "two");
  const Date day = date("2026-03-11"), next = date("2026-03-12");
  RegionState state = south_of_two();
  const auto lying = keepsake::keepsakes(two, seed, day, state);
  ASSERT_EQ(lying.size(), 4u);
  EXPECT_EQ(keepsake::waiting(two, seed, day, state), lying);
  for (const Keepsake &k : lying) EXPECT_EQ(keepsake::at(two, seed, day, state, k.tile.x, k.tile.y), k.id);
  EXPECT_EQ(keepsake::at(two, seed, day, state, 0, 9), std::nullopt);

  // Picked up: the keep edit counts it and dates it.
  state.kept[std::string(lying[1].id)] = 1;
  // This date is what hides the keepsake; waiting() never reads the count above. By the golden
  // test, index 1 is the clover at (5, 12) and index 2 the mushroom cap at (13, 16), so the first
  // disappears and the second stays.
  state.kept_on[std::string(lying[1].id)] = day;
  // Kept on an earlier day: it lies there again.
  state.kept_on[std::string(lying[2].id)] = *add_days(day, -1);
  EXPECT_EQ(keepsake::waiting(two, seed, day, state), (std::vector<Keepsake>{lying[0], lying[2], lying[3]}));
  EXPECT_EQ(keepsake::at(two, seed, day, state, lying[1].tile.x, lying[1].tile.y), std::nullopt);
  EXPECT_EQ(keepsake::at(two, seed, day, state, lying[2].tile.x, lying[2].tile.y), lying[2].id);
  // The next day draws afresh, and nothing is kept on it yet.
  EXPECT_EQ(keepsake::waiting(two, seed, next, state), keepsake::keepsakes(two, seed, next, state));
  // The date is mixed into the word behind every draw, so with this seed the two days differ.
  EXPECT_NE(keepsake::keepsakes(two, seed, next, state), lying);
}

// Region states with land for every region: the free block only, about half the map, all of it.
std::vector<RegionState> land_states(const RegionDef &def) {
  std::vector<RegionState> states(3);
  // The chain starts from the region's width and not from a clock or a random device, so the
  // half-open map is the same in every run and a failure can be repeated.
  std::uint64_t bits = def.width;
  for (const Tile t : def.all_tiles()) {
    bits = seeded::splitmix64(bits);
    if (bits & 1) states[1].revealed.insert(t);
    states[2].revealed.insert(t);
  }
  return states;
}

// Region and land state are both picked from the loop index, the state advancing once per full
// round of regions, so every region meets all three amounts of land. Tiles that are off limits
// whatever the seed are collected once up front; the tree spots depend on the seed and are fetched
// for each draw.
TEST(Keepsakes, LieOnDistinctOpenTilesOffEveryReservedTileOverTenThousandSeeds) {
  std::vector<std::vector<RegionState>> states;
  // Per region, the tiles no keepsake takes whatever the seed.
  std::vector<std::vector<Tile>> fixed(region::REGIONS.size());
  for (std::size_t r = 0; r < region::REGIONS.size(); ++r) {
    const RegionDef &def = region::REGIONS[r];
    states.push_back(land_states(def));
    fixed[r] = {def.camp,
                daylife::visit_spot(def),
                {static_cast<std::uint16_t>(def.camp.x - 1), static_cast<std::uint16_t>(def.camp.y - 1)},
                {static_cast<std::uint16_t>(def.camp.x - 1), def.camp.y}};
    if (def.id == "one") {
      for (const deco::Slot &s : deco::ONE_SLOTS) fixed[r].push_back({s.x, s.y});
      fixed[r].push_back(deco::LANTERN_POST);
    }
  }
  // Indexed by how many keepsakes lie. The draw wants 3, 4 or 5 and may place fewer, so the
  // indexes run from 0 to 5.
  std::array<std::size_t, 6> sizes{};
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    const std::size_t r = i % region::REGIONS.size();
    const RegionDef &def = region::REGIONS[r];
    const RegionState &state = states[r][(i / region::REGIONS.size()) % states[r].size()];
    const std::uint64_t seed = seeded::splitmix64(i);
    // Day numbers 0 to 59,999, which is 1970 to 2134. Hashing the seed again keeps the date from
    // being a plain function of the loop index.
    const Date day = date_from_day_number(static_cast<std::int64_t>(seeded::splitmix64(seed) % 60'000));
    const auto lying = keepsake::keepsakes(def, seed, day, state);
    ++sizes[lying.size()];
    // Built only when an assertion fails.
    const auto where = [&] { return ::testing::Message() << def.id << " " << seed << " " << format_date(day); };
    // Without revealed land, region "one" has only reserved tiles, so zero is the right answer
    // here and the lower bound of three must not be applied.
    if (def.id == "one" && state.revealed.empty()) {
      ASSERT_TRUE(lying.empty()) << where();
      continue;
    }
    ASSERT_GE(lying.size(), 3u) << where();
    ASSERT_LE(lying.size(), 5u) << where();

    // One assertion per draw keeps the loop fast in the unoptimised sanitizer build.
    const std::vector<Tile> trees = daylife::tree_spots(def, seed);
    bool apart = true, listed = true, open = true, allowed = true;
    for (std::size_t a = 0; a < lying.size(); ++a) {
      const Tile t = lying[a].tile;
      // Each keepsake is compared with those placed before it, which covers every pair once, for
      // the tile and for the id.
      for (std::size_t b = 0; b < a; ++b) apart = apart && lying[b].tile != t && lying[b].id != lying[a].id;
      listed = listed && std::ranges::find(keepsake::ONE, lying[a].id) != keepsake::ONE.end();
      open = open && (state.revealed.contains(t) || def.in_free_block(t));
      allowed = allowed && !def.is_water(t.x, t.y) && !def.landmark_at(t.x, t.y) && !daylife::on_footprint(def, t) &&
                std::ranges::find(trees, t) == trees.end() && std::ranges::find(fixed[r], t) == fixed[r].end();
    }
    ASSERT_TRUE(apart && listed && open && allowed)
        << where() << ": apart " << apart << ", listed " << listed << ", open " << open << ", allowed " << allowed;
  }
  // The three counts are equally likely, so each should take about a third of the draws that have
  // land. Region "one" without revealed land lands in `sizes[0]`, which is why the bound sits well
  // below 3,333.
  EXPECT_GT(sizes[3], 2'000u);
  EXPECT_GT(sizes[4], 2'000u);
  EXPECT_GT(sizes[5], 2'000u);
}

// `n` completions of other tasks long ago.
std::vector<Completion> old_completions(std::size_t n) {
  // The numbers start at 1000 so that they stay apart from the 1 and 2 used by the cases below.
  // All share one date, so reaching fifty depends on completions and not on days.
  std::vector<Completion> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(done(1000 + i, "2025-06-01"));
  return out;
}

// One revealed tile in region "two" is enough to count as having reached it.
World met_world() {
  World world;
  world.seed = keepsake_seed;
  world.region_mut("two").revealed.insert({5, 17});
  return world;
}

// Both conditions are tested at their edge: 49 completions against 50, and a find in region "two"
// without any revealed tile there, which does not count as reaching it.
TEST(Companion, ComesWithFiftyCompletionsOnceRegionTwoIsReached) {
  const World met = met_world();
  const World not_met = [] {
    World w;
    w.region_mut("one").revealed.insert({3, 16});
    w.region_mut("two").found.insert("mistcap");
    return w;
  }();
  EXPECT_FALSE(companion::met(not_met));
  EXPECT_TRUE(companion::met(met));
  const Date today = date("2026-03-12");
  EXPECT_EQ(companion::companion(met, old_completions(49), false, today), std::nullopt);
  EXPECT_NE(companion::companion(met, old_completions(50), false, today), std::nullopt);
  EXPECT_EQ(companion::companion(not_met, old_completions(50), false, today), std::nullopt);
}

// Rest days are the empty days between the last completion before today and today: from the 8th to
// the 12th they are the 9th, 10th and 11th, so 3. Three bring the welcome and the gift; with two
// the gift stays empty although the date has one. The welcome also outranks a lantern lit today.
TEST(Companion, RestsAndGreetsByTheLastCompletionBeforeToday) {
  const World world = met_world();
  const Date today = date("2026-03-12");  // a day with a gift (the golden test)
  const std::optional<std::string_view> gift = "fallen_leaf";
  struct Case {
    const char *what;
    std::vector<Completion> recent;
    bool lantern_flag;
    Companion want;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"four days ago: welcomed", {done(1, "2026-03-08")}, false, {gift, 3, CompanionMood::welcoming}},
           {"four days ago and today: welcomed still",
            {done(1, "2026-03-08"), lit(2, "2026-03-12")},
            false,
            {gift, 3, CompanionMood::welcoming}},
           {"three days ago: two rest days, asleep", {done(1, "2026-03-09")}, false, {{}, 2, CompanionMood::sleeping}},
           {"a task today: playful",
            {done(1, "2026-03-09"), done(2, "2026-03-12")},
            false,
            {{}, 2, CompanionMood::playful}},
           {"a step today: playful",
            {done(1, "2026-03-11"), step(2, "2026-03-12")},
            false,
            {{}, 0, CompanionMood::playful}},
           {"a lantern completion today: glad",
            {done(1, "2026-03-11"), lit(2, "2026-03-12")},
            false,
            {{}, 0, CompanionMood::glad}},
           {"a lantern lit today: glad", {done(1, "2026-03-11")}, true, {{}, 0, CompanionMood::glad}},
           {"a lantern completion yesterday: asleep", {lit(1, "2026-03-11")}, false, {{}, 0, CompanionMood::sleeping}},
           {"a completion tomorrow does not count",
            {done(1, "2026-03-08"), done(2, "2026-03-13")},
            false,
            {gift, 3, CompanionMood::welcoming}},
       }) {
    SCOPED_TRACE(c.what);
    // The fifty old completions only satisfy the entry condition. Every case adds a later one
    // before today, so they never decide the rest days.
    std::vector<Completion> all = old_completions(50);
    all.insert(all.end(), c.recent.begin(), c.recent.end());
    EXPECT_EQ(companion::companion(world, all, c.lantern_flag, today), c.want);
  }
  EXPECT_EQ(companion::rest_days({}, today), 0u);
  EXPECT_EQ(companion::rest_days(std::vector{done(1, "2026-03-12")}, today), 0u);
  EXPECT_EQ(companion::rest_days(std::vector{done(1, "2026-03-11")}, today), 0u);
  // The dates are 365 days apart, and neither end is a rest day, so 364.
  EXPECT_EQ(companion::rest_days(std::vector{done(1, "2025-03-12")}, today), 364u);
}

TEST(Companion, GivesAKeepsakeThatNeitherLiesInRegionTwoNorWasKeptThereToday) {
  World world = met_world();
  world.region_mut("two") = south_of_two();
  const std::uint64_t seed = region::region_seed(world.seed, "two");
  std::size_t gifts = 0, days = 0;
  // The day count sits in the loop's step, so `continue` on a day without a gift still counts that
  // day.
  for (Date d = date("2026-01-01"); d < date("2026-07-01"); d = *add_days(d, 1), ++days) {
    const auto gift = companion::gift(world, d);
    if (!gift) continue;
    ++gifts;
    const auto lying = keepsake::keepsakes(keepsake_region("two"), seed, d, world.region("two"));
    ASSERT_EQ(std::ranges::find(lying, *gift, &Keepsake::id), lying.end()) << format_date(d);
  }
  // Of the 181 days, between 40 and 60 percent must bring a gift.
  EXPECT_NEAR(static_cast<double>(gifts) / static_cast<double>(days), 0.5, 0.1);

  // Taken today: no gift until tomorrow.
  world.region_mut("two").kept["fallen_leaf"] = 1;
  world.region_mut("two").kept_on["fallen_leaf"] = date("2026-03-12");
  EXPECT_EQ(companion::gift(world, date("2026-03-12")), std::nullopt);
  EXPECT_EQ(companion::gift(world, date("2026-03-13")), "fallen_leaf");
}

}  // namespace
}  // namespace gornbrim
