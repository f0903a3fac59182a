/*
 * Tests the day life of regions and the order in which the evening lights tiles. Pinned values for
 * one world seed hold the draws still, tables with altered copies of region "one" cover the edge
 * cases, and walks over many dates check the rules that hold for any draw. The light order is
 * compared with a slow, direct version of its rule kept in this file. Season, festival and
 * calendar functions are called for real, so a change in them can fail these tests too.
 */
#include "core/world/daylife.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/world/evening.h"
#include "core/world/rules.h"
#include "core/world/season.h"
#include "core/world/world_test_support.h"

namespace gornbrim {
namespace {

using namespace world_testing;

// The world seed of the pinned values (testdata/world_life_references.py).
constexpr std::uint64_t life_seed = 0x0123456789ABCDEF;

// Dereferenced unchecked: pass only ids that the region table holds.
const RegionDef &life_region(std::string_view id) { return *region::by_id(id); }

std::set<Date> days_of(std::initializer_list<std::string_view> texts) {
  std::set<Date> out;
  for (std::string_view t : texts) out.insert(date(t));
  return out;
}

// Unwraps the date unchecked, so the sum must stay within the dates add_days can give.
Date plus_days(Date d, long long n) { return *add_days(d, n); }

std::vector<Season> looks_of(const DayLife &life) {
  std::vector<Season> out;
  for (const Tree &t : life.trees) out.push_back(t.look);
  return out;
}

// Any change to a salt, the mixing, the tree rules or the region tables shows up here, since the
// expected values are literal results and not computed again by the test.
TEST(DayLifeGolden, PinsTheTreesTheirLooksAndTheVisitor) {
  const std::uint64_t two_seed = region::region_seed(life_seed, "two");
  // Region "one" is drawn with the world seed itself, region "two" with the seed derived for its
  // id.
  EXPECT_EQ(daylife::tree_spots(life_region("one"), life_seed),
            (std::vector<Tile>{{1, 21}, {6, 21}, {8, 11}, {9, 1}, {10, 21}, {14, 14}}));
  EXPECT_EQ(daylife::tree_spots(life_region("two"), two_seed),
            (std::vector<Tile>{{0, 23}, {6, 6}, {11, 4}, {12, 3}, {12, 10}, {15, 13}}));

  // Spring 2026 begins on 02-04, winter on 11-07; the trees turn on days 1, 10, 4, 12, 2, 6 of
  // spring and 0, 0, 1, 5, 11, 4 of winter.
  constexpr Season Sp = Season::Spring, Wi = Season::Winter, Au = Season::Autumn;
  // Guards the two season borders the table below counts from; if they moved, the looks would fail
  // for a reason that has nothing to do with the trees.
  ASSERT_EQ(season::season(date("2026-02-03")), Wi);
  ASSERT_EQ(season::season(date("2026-02-04")), Sp);
  ASSERT_EQ(season::season(date("2026-11-06")), Au);
  ASSERT_EQ(season::season(date("2026-11-07")), Wi);
  struct Case {
    std::string_view day;
    std::vector<Season> looks;
  };
  // The looks follow the tree order by (x, y). 02-08 is day 4 of spring, so the trees with turning
  // days 1, 4 and 2 are green for spring and those with 10, 12 and 6 still show winter. 11-20 is
  // day 13, when every tree has turned.
  for (const Case &c : std::initializer_list<Case>{
           {"2026-02-04", {Wi, Wi, Wi, Wi, Wi, Wi}},
           {"2026-02-08", {Sp, Wi, Sp, Wi, Sp, Wi}},
           {"2026-02-10", {Sp, Wi, Sp, Wi, Sp, Sp}},
           {"2026-02-14", {Sp, Sp, Sp, Wi, Sp, Sp}},
           {"2026-02-16", {Sp, Sp, Sp, Sp, Sp, Sp}},
           {"2026-02-17", {Sp, Sp, Sp, Sp, Sp, Sp}},
           {"2026-11-07", {Wi, Wi, Au, Au, Au, Au}},
           {"2026-11-20", {Wi, Wi, Wi, Wi, Wi, Wi}},
       }) {
    SCOPED_TRACE(c.day);
    const DayLife life = daylife::day_life(life_region("one"), life_seed, date(c.day), {}, {});
    EXPECT_EQ(looks_of(life), c.looks);
    EXPECT_EQ(life.season, season::season(date(c.day)));
  }

  // Weekdays of March 2026 without a festival: an owl on the 2nd only.
  const Visitor owl_progress{"owl_progress", 4, 16, VisitorKind::Owl};
  const Visitor owl_atlas{"owl_atlas", 4, 16, VisitorKind::Owl};
  // The same draw with six owls and with three: index 3 of six is "owl_progress", and the same
  // number modulo three is 0, "owl_atlas".
  EXPECT_EQ(daylife::visit(life_region("one"), life_seed, date("2026-03-02"), {}, {20, 1, 1}), owl_progress);
  EXPECT_EQ(daylife::visit(life_region("one"), life_seed, date("2026-03-02"), {}, {}), owl_atlas);
  for (std::string_view day : {"2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"}) {
    EXPECT_EQ(daylife::visit(life_region("one"), life_seed, date(day), {}, {20, 1, 1}), std::nullopt) << day;
  }
}

// Region "one" with other rows and buildings.
RegionDef one_with(std::span<const std::string_view> rows, std::span<const BuildingDef> buildings) {
  // A copy, so the region table stays as it is. Rows and buildings are borrowed and must outlive
  // the returned region; empty rows keep the region's own, while empty buildings do replace them.
  RegionDef def = life_region("one");
  if (!rows.empty()) def.rows = rows;
  def.buildings = buildings;
  return def;
}

TEST(VisitSpot, FallsBackFromWestOfTheCampToTheGiftTile) {
  // The free block is x 4 to 6, y 15 to 17, the camp (5, 16), the gift (7, 16).
  static constexpr BuildingDef west_only[] = {{"w", "", {4, 16}, 0, 1}};
  // Rows 15 and 17 are covered by size 3 from x 4, row 16 by one tile on each side of the camp.
  static constexpr BuildingDef all_but_camp[] = {
      {"n", "", {4, 15}, 0, 3}, {"w", "", {4, 16}, 0, 1}, {"e", "", {6, 16}, 0, 1}, {"s", "", {4, 17}, 0, 3}};
  static constexpr BuildingDef empty_site[] = {{"w", "", {4, 16}, 0, 0}};
  struct Case {
    const char *what;
    std::span<const BuildingDef> buildings;
    Tile spot;
  };
  // The four rows walk through the fallbacks: (4, 16) is west of the camp, (4, 15) the first free
  // tile in the table's order, (7, 16) the gift when the camp is the one free tile left uncovered.
  for (const Case &c : std::initializer_list<Case>{
           {"the region's own buildings", life_region("one").buildings, {4, 16}},
           {"west of the camp built over", west_only, {4, 15}},
           {"a building of size 0 covers nothing", empty_site, {4, 16}},
           {"every free tile but the camp built over", all_but_camp, {7, 16}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(daylife::visit_spot(one_with({}, c.buildings)), c.spot);
  }
}

TEST(TreeSpots, TakeOnlyOpenGroundAndAtMostSix) {
  // Water everywhere but the listed tiles, which are grass.
  const auto rows_with = [](std::initializer_list<Tile> grass) {
    // 26 rows of 16 letters; tiles are written as [y][x]. A letter other than 'f' and 'g' bears no
    // tree.
    std::vector<std::string> rows(26, std::string(16, 'w'));
    for (Tile t : grass) rows[t.y][t.x] = 'g';
    return rows;
  };
  static constexpr BuildingDef hut[] = {{"hut", "", {10, 20}, 0, 2}};
  struct Case {
    const char *what;
    std::vector<std::string> rows;
    std::optional<std::vector<Tile>> spots;  // none: six of the land
  };
  // Fewer than six candidates are all taken, so those rows need no scores: with the hut on (10,
  // 20) and (11, 20), the tile (12, 20) beside it still counts. The short rows "g" and "gg" leave
  // three tiles, and the rest of the region has no letters at all.
  for (const Case &c : std::initializer_list<Case>{
           {"no land", rows_with({}), std::vector<Tile>{}},
           {"the free block, gift, gate, a landmark and a footprint are no land for trees",
            rows_with({{4, 15}, {5, 16}, {7, 16}, {6, 2}, {10, 3}, {10, 20}, {11, 20}}), std::vector<Tile>{}},
           {"three tiles of land, one beside a footprint", rows_with({{0, 0}, {12, 20}, {3, 9}, {11, 20}}),
            std::vector<Tile>{{0, 0}, {3, 9}, {12, 20}}},
           {"a tile beyond its row's letters", {"g", "gg"}, std::vector<Tile>{{0, 0}, {0, 1}, {1, 1}}},
           {"all land", std::vector<std::string>(26, std::string(16, 'f')), std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    // The region keeps views into these strings, so both must live until the last check of the
    // round.
    const std::vector<std::string_view> views(c.rows.begin(), c.rows.end());
    const RegionDef def = one_with(views, hut);
    const std::vector<Tile> spots = daylife::tree_spots(def, life_seed);
    if (c.spots) {
      EXPECT_EQ(spots, *c.spots);
    } else {
      // With forest everywhere the seed decides which tiles win; the test asks for the number, the
      // order and the forbidden ground.
      ASSERT_EQ(spots.size(), 6u);
      EXPECT_TRUE(std::ranges::is_sorted(spots));
      for (Tile t : spots) EXPECT_FALSE(def.is_free(t.x, t.y) || daylife::on_footprint(def, t));
    }
    // The reserved tiles are compared with the same union built by hand from the two functions.
    std::set<Tile> want(spots.begin(), spots.end());
    want.insert(daylife::visit_spot(def));
    EXPECT_EQ(daylife::reserved(def, life_seed), want);
  }
}

TEST(WeekPraise, CountsThreeDaysFromTheWeeksMondayToAWeekendDay) {
  // 2026-03-02 is a Monday, 03-07 the Saturday and 03-08 the Sunday of its week.
  const std::set<Date> mon_wed_sat = days_of({"2026-03-02", "2026-03-04", "2026-03-07"});
  struct Case {
    const char *what;
    std::string_view day;
    std::set<Date> days;
    bool praised;
  };
  // A Friday fails in spite of five days because praise is given on weekends alone. In the two
  // rows with a Sunday outside the range, 03-01 before the Monday or 03-08 after the date, two
  // days remain and three are needed.
  for (const Case &c : std::initializer_list<Case>{
           {"a Friday after five days", "2026-03-06",
            days_of({"2026-03-02", "2026-03-03", "2026-03-04", "2026-03-05", "2026-03-06"}), false},
           {"a Monday", "2026-03-02", mon_wed_sat, false},
           {"Saturday after Monday, Wednesday and Saturday", "2026-03-07", mon_wed_sat, true},
           {"Sunday after Monday, Wednesday and Saturday", "2026-03-08", mon_wed_sat, true},
           {"the Sunday before does not count", "2026-03-07", days_of({"2026-03-01", "2026-03-02", "2026-03-07"}),
            false},
           {"nor does the Sunday after a Saturday", "2026-03-07", days_of({"2026-03-02", "2026-03-04", "2026-03-08"}),
            false},
           {"no days", "2026-03-08", {}, false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(daylife::week_praise(date(c.day), c.days), c.praised);
  }
}

// The first date from 2024 on that has the festival and falls on a weekend (`weekend`) or not.
Date festival_day(Festival f, bool weekend) {
  // The loop has no end date: call it only with a festival that does fall on such a day, or the
  // search runs on until plus_days has no date left.
  for (Date d = date("2024-01-01");; d = plus_days(d, 1)) {
    const std::chrono::weekday w{std::chrono::sys_days{d}};
    if (season::festival(d) == f && (w == std::chrono::Saturday || w == std::chrono::Sunday) == weekend) return d;
  }
}

TEST(Visit, AFestivalOwlComesBeforeAnAntelopeAndAnAntelopeBeforeTheDraw) {
  struct Case {
    Festival festival;
    std::string_view sprite;
  };
  for (const Case &c : std::initializer_list<Case>{{Festival::Tet, "owl_tet"},
                                                   {Festival::MidAutumnEve, "owl_moon"},
                                                   {Festival::MidAutumn, "owl_moon"},
                                                   {Festival::Solstice, "owl_solstice"}}) {
    SCOPED_TRACE(c.sprite);
    // A weekday and an empty set of days, so nothing but the festival can bring the visitor.
    const Date day = festival_day(c.festival, false);
    EXPECT_EQ(daylife::visit(life_region("one"), life_seed, day, {}, {}), (Visitor{c.sprite, 4, 16, VisitorKind::Owl}));
  }

  // A praised weekend: the festival's owl on a festival day, an antelope by the ISO week
  // otherwise, on every day of the weekend whatever the draw.
  const Date festive = festival_day(Festival::Solstice, true);
  // Monday to Wednesday of the weekend's week: three days, enough for praise on both the Saturday
  // and the Sunday.
  const auto praise_of = [](Date weekend_day) {
    const std::chrono::weekday w{std::chrono::sys_days{weekend_day}};
    const Date monday = plus_days(weekend_day, w == std::chrono::Saturday ? -5 : -6);
    return std::set<Date>{monday, plus_days(monday, 1), plus_days(monday, 2)};
  };
  // Makes sure that the antelope's condition holds as well; otherwise the next check would not
  // show that the festival goes first.
  ASSERT_TRUE(daylife::week_praise(festive, praise_of(festive)));
  EXPECT_EQ(daylife::visit(life_region("one"), life_seed, festive, praise_of(festive), {}),
            (Visitor{"owl_solstice", 4, 16, VisitorKind::Owl}));
  constexpr std::string_view antelopes[] = {"antelope_week", "antelope_lit", "antelope_rest"};
  // Five weekends, ISO weeks 10 to 14, with remainders 1, 2, 0, 1, 2, so each of the three
  // antelopes is expected at least once.
  for (Date day = date("2026-03-07"); day < date("2026-04-07"); day = plus_days(day, 7)) {
    for (const Date d : {day, plus_days(day, 1)}) {
      SCOPED_TRACE(format_date(d));
      const auto visitor = daylife::visit(life_region("two"), 7, d, praise_of(d), {});
      EXPECT_EQ(visitor, (Visitor{antelopes[iso_week(d).week % 3], 4, 19, VisitorKind::Antelope}));
    }
  }
}

TEST(Visit, AnOwlComesOnAboutTwoDaysInSevenAndSpeaksOfWhatTheCountsHold) {
  std::size_t owls = 0, days = 0;
  std::set<std::string_view> plain, with_counts;
  for (Date d = date("2026-01-01"); d < date("2028-01-01"); d = plus_days(d, 1)) {
    // Festival days bring an owl without a draw and would raise the share.
    if (season::festival(d)) continue;
    ++days;
    const auto visitor = daylife::visit(life_region("one"), life_seed, d, {}, {});
    if (!visitor) continue;
    ++owls;
    plain.insert(visitor->sprite);
    // Unwrapped unchecked, since whether an owl comes does not depend on the counts.
    with_counts.insert(daylife::visit(life_region("one"), life_seed, d, {}, {20, 1, 1})->sprite);
    // 19 revealed tiles, no fragment and no building are each one short of adding an owl, so the
    // visitor must be the same as with no counts.
    EXPECT_EQ(daylife::visit(life_region("one"), life_seed, d, {}, {19, 0, 0}), visitor);
  }
  // 2 / 7 is about 0.286, so a share between 0.236 and 0.336 passes over the two years.
  EXPECT_NEAR(static_cast<double>(owls) / static_cast<double>(days), 2.0 / 7, 0.05);
  EXPECT_EQ(plain, (std::set<std::string_view>{"owl_atlas", "owl_stars", "owl_sky"}));
  EXPECT_EQ(with_counts, (std::set<std::string_view>{"owl_atlas", "owl_stars", "owl_sky", "owl_progress",
                                                     "owl_remember", "owl_built"}));
}

TEST(DayLife, EveryTreeShowsItsSeasonOrTheOneBeforeAndTheSeasonFromItsFourteenthDay) {
  // The season's first day found walking forward through the year, apart from the code's walk
  // back.
  Date start = date("2025-11-07");
  // The walk needs a true first day to begin with; from a start inside a season, the day count
  // below would be too small until the next change.
  ASSERT_EQ(season::season(start), Season::Winter);
  ASSERT_NE(season::season(plus_days(start, -1)), Season::Winter);
  for (Date d = start; d < date("2027-01-01"); d = plus_days(d, 1)) {
    const Season s = season::season(d);
    if (s != season::season(plus_days(d, -1))) start = d;
    const auto into = day_number(d) - day_number(start);
    const Season before = static_cast<Season>((static_cast<int>(s) + 3) % 4);
    const DayLife life = daylife::day_life(life_region("three"), 99, d, {}, {});
    // Without this count a region with no trees would pass the loop below unchecked.
    ASSERT_EQ(life.trees.size(), 6u);
    for (const Tree &t : life.trees) {
      ASSERT_TRUE(t.look == s || t.look == before) << format_date(d);
      // The first day is 0, so 13 is the fourteenth; the latest turning day a tree can draw is 13.
      if (into >= 13) {
        ASSERT_EQ(t.look, s) << format_date(d);
      }
    }
  }
}

// The light order as first written: every tile asked again in each round, with the chosen
// tiles as the reveal check's pending list.
std::vector<Tile> light_order_as_written(const RegionDef &def, const World &world, std::uint32_t balance,
                                         bool milestone, std::optional<Tile> aim) {
  const Tile target = aim.value_or(def.camp);
  std::vector<Tile> chosen;
  for (;;) {
    std::optional<Tile> best;
    // Smallest first: steps along x and y to the target, then the row from the top, then the
    // column from the west.
    const auto key = [&](Tile t) { return std::tuple(std::abs(t.x - target.x) + std::abs(t.y - target.y), t.y, t.x); };
    for (const Tile t : def.all_tiles()) {
      // A chosen tile is skipped from then on, so each round uses up one tile and the rounds must
      // end.
      if (std::ranges::find(chosen, t) != chosen.end()) continue;
      // A result means the tile may not be lit now. The question is asked afresh each round
      // because the tiles chosen so far count as pending and can change the answer.
      if (rules::check_reveal(def, world, balance, milestone, t.x, t.y, chosen)) continue;
      if (!best || key(t) < key(*best)) best = t;
    }
    if (!best) return chosen;
    chosen.push_back(*best);
  }
}

TEST(LightOrder, LightsTheNearestTilesTopRowFirstAndWestFirstUntilTheLightIsSpent) {
  const RegionDef &one = life_region("one");
  World bridged;
  // A lit column from row 14 up to row 7 together with the built bridge, so that the order can go
  // on north of the river.
  bridged.region_mut("one").revealed = {{6, 7}, {6, 8}, {6, 9}, {6, 10}, {6, 11}, {6, 12}, {6, 13}, {6, 14}};
  bridged.region_mut("one").built["bridge"] = date("2026-03-01");
  World uncertain;
  uncertain.region_mut("six").revealed.insert({0, 0});
  struct Case {
    const char *what;
    const World &world;
    std::uint32_t balance;
    bool milestone;
    std::optional<Tile> aim;
    std::vector<Tile> order;
  };
  const World fresh;
  // The gift costs nothing, so balance 4 lights five tiles and balance 3 lights four. Toward (0,
  // 16) the order starts with (3, 16), three steps away, although (2, 16) is nearer: that one can
  // be lit only after its neighbour.
  for (const Case &c : std::initializer_list<Case>{
           {"a fresh region at balance 0 lights its gift tile only", fresh, 0, false, {}, {{7, 16}}},
           // (5, 14), (3, 16), the gift (7, 16) and (5, 18) are two steps from the camp, (5, 13) three.
           {"equal distances from the top row down, west to east",
            fresh,
            4,
            false,
            {},
            {{5, 14}, {3, 16}, {7, 16}, {5, 18}, {5, 13}}},
           {"toward the aim, then the gift, which is free",
            fresh,
            3,
            false,
            Tile{0, 16},
            {{3, 16}, {2, 16}, {1, 16}, {7, 16}}},
           {"nothing while the balance is uncertain", uncertain, 99, true, {}, {}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(evening::light_order(one, c.world, c.balance, c.milestone, c.aim), c.order);
  }

  // The rounds as written give the same order, across the bridge and up to the gate.
  for (const bool milestone : {false, true}) {
    SCOPED_TRACE(milestone);
    const auto order = evening::light_order(one, bridged, 12, milestone, Tile{6, 2});
    EXPECT_EQ(order, light_order_as_written(one, bridged, 12, milestone, Tile{6, 2}));
    // Holds in both directions: the gate is in the order with the milestone and missing without
    // it.
    EXPECT_EQ(std::ranges::find(order, one.gate) != order.end(), milestone);
  }
}

TEST(LightOrder, LightsEveryTileItMayWithALargeBalance) {
  const RegionDef &one = life_region("one");
  const World fresh;
  const auto order = evening::light_order(one, fresh, 100'000, true, {});
  // Every land tile south of the river (rows 8 to 25) outside the free block: north of it needs
  // the bridge.
  EXPECT_EQ(order.size(), 18u * 16 - 9);
  // Replays the order: each tile must be allowed with exactly the tiles before it pending, so one
  // lit too early fails at its index.
  for (std::size_t i = 0; i < order.size(); ++i) {
    ASSERT_EQ(rules::check_reveal(one, fresh, 100'000, true, order[i].x, order[i].y, std::span(order).first(i)),
              std::nullopt)
        << i;
  }
  // A set drops repeats, so equal sizes show that no tile was lit twice.
  const std::set<Tile> lit(order.begin(), order.end());
  EXPECT_EQ(lit.size(), order.size());
}

}  // namespace
}  // namespace gornbrim
