/*
 * Checks the compiled-in region tables, the lookups over them, the seeded generator and the
 * placement of finds. The table tests walk every entry of REGIONS and pin its shape and contents.
 * The placement tests run region::internal::place, which also reports whether an attempt succeeded
 * and which one was taken, and compare it with the public region::place. PlacementRules restates
 * the placement rules as per-tile flags, so thousands of results can be judged without calling the
 * code under test again. Fixed fingerprints then tie tables, generator and algorithm to exact
 * results, and two small hand-made regions drive the cases where coverage cannot be reached.
 */
#include "core/world/region.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/world/internal/placement.h"
#include "core/world/seeded.h"
#include "tests/support/temp_dir.h"

namespace gornbrim {
namespace {

using region::REGIONS;

// Copies by walking the iterators, so its size is the number of tiles really visited, independent
// of TileRect::size().
std::vector<Tile> tiles_of(TileRect rect) { return {rect.begin(), rect.end()}; }

// Always 16 digits, so a failed fingerprint check prints values that compare digit by digit; 255
// gives 00000000000000ff. The width holds for the next output only, so it must be set before v is
// written.
std::string hex64(std::uint64_t v) {
  std::ostringstream out;
  out << std::hex;
  out.width(16);
  out.fill('0');
  out << v;
  return out.str();
}

// The same 5 × 5 square as RegionDef::around, without building it: (3, 4) and (5, 6) reach each
// other, (3, 4) and (6, 4) do not. It is symmetric, so either tile may be the centre.
bool in_reach(Tile a, Tile b) { return std::abs(a.x - b.x) <= 2 && std::abs(a.y - b.y) <= 2; }

TEST(RegionTables, KeepTheInvariantsTheRulesRelyOn) {
  // Kept outside the loop over the regions, so that an id used twice fails even when the two uses
  // are in different regions.
  std::set<std::string_view> all_finds, all_buildings;
  for (const RegionDef &def : REGIONS) {
    SCOPED_TRACE(def.id);
    // Stops the test on a mismatch, because the river checks below index the rows by bridge_row.
    ASSERT_EQ(def.rows.size(), def.height);
    for (std::string_view row : def.rows) EXPECT_EQ(row.size(), def.width);

    // The river: all water, the far bank north of it, the near bank south.
    EXPECT_EQ(def.rows[def.bridge_row], std::string(def.width, 'w'));
    EXPECT_EQ(def.rows[def.bridge_row - 1], std::string(def.width, 's'));
    EXPECT_EQ(def.rows[def.bridge_row + 1], std::string(def.width, 't'));

    // The free block around the camp, inside the first block; the gift beside it on its row.
    std::vector<Tile> block;
    // Rows on the outside, columns inside: the comparison is ordered, so a table must list its
    // free tiles row by row from the north-west. For a camp at (5, 16) that is (4, 15), (5, 15),
    // (6, 15), (4, 16) and so on to (6, 17).
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        block.push_back({static_cast<std::uint16_t>(def.camp.x + dx), static_cast<std::uint16_t>(def.camp.y + dy)});
      }
    }
    EXPECT_EQ(std::vector<Tile>(def.free.begin(), def.free.end()), block);
    for (Tile t : def.free) EXPECT_TRUE(def.first_block().contains(t));
    EXPECT_EQ(def.gift.y, def.camp.y);
    // Two columns away on either side: the gift touches the free block but is not part of it. With
    // the camp at (5, 16) and the gift at (7, 16), the block ends at column 6.
    EXPECT_EQ(std::abs(def.gift.x - def.camp.x), 2);

    // The gate on the first landmark, north of the river; the first block's landmarks.
    ASSERT_FALSE(def.landmarks.empty());
    EXPECT_EQ(def.gate, (Tile{def.landmarks[0].x, def.landmarks[0].y}));
    EXPECT_LT(def.gate.y, def.bridge_row);
    EXPECT_EQ(def.block_landmarks, 3);
    for (std::size_t i = 0; i < def.landmarks.size(); ++i) {
      // Checks both directions: the leading block_landmarks entries lie in the first block and the
      // later ones lie outside it. The order of the table therefore matters, since code that wants
      // the first block's landmarks reads just that many from the front.
      EXPECT_EQ(def.first_block().contains({def.landmarks[i].x, def.landmarks[i].y}), i < def.block_landmarks)
          << def.landmarks[i].id;
    }

    std::set<std::string_view> ids;
    for (const ZonedFind &f : def.find_ids()) {
      EXPECT_TRUE(ids.insert(f.id).second) << f.id;
      EXPECT_TRUE(all_finds.insert(f.id).second) << f.id;
    }
    // The first find is the first building's blueprint, near the camp; the other blueprints
    // lie on the camp's side.
    EXPECT_EQ(def.finds[0].id, def.buildings[0].plan);
    EXPECT_EQ(def.finds[0].zone, Zone::NearCamp);
    for (const BuildingDef &b : def.buildings) {
      SCOPED_TRACE(b.id);
      EXPECT_TRUE(ids.contains(b.plan));
      EXPECT_TRUE(all_buildings.insert(b.id).second);
      if (b.kind == BuildingKind::Cross) {
        EXPECT_EQ(b.site.y, def.bridge_row);
      }
      if (b.plan != def.finds[0].id) {
        // Searching the temporary that find_ids() returns is allowed because FindIds is declared a
        // borrowed range; without that, find would return std::ranges::dangling and the
        // dereference would not compile.
        auto plan = std::ranges::find(def.find_ids(), b.plan, &ZonedFind::id);
        EXPECT_EQ((*plan).zone, Zone::CampSide);
      }
    }
  }
}

TEST(RegionTables, HaveTheContentsCountsAndFingerprints) {
  struct Case {
    std::string_view id;
    // Only "one" has land outside its first block (240 of 416 tiles); in the other regions the
    // block is the whole map, so Zone::Outer has no tile there.
    std::size_t first_block, all_tiles, finds;
    std::uint64_t rows, find_ids;
  };
  // In chain order, as the loop pairs cases with REGIONS by index. "four_a" and "five" expect the
  // same rows fingerprint because their maps have the same letters; their finds differ.
  const Case cases[] = {
      {"one", 240, 416, 45, 0xa6c8837d1524fc62, 0xf6002b978bedf4c7},
      {"two", 384, 384, 45, 0x4804fd0877d96c5a, 0x0e00efb7d9c92ce2},
      {"three", 384, 384, 45, 0x1c2e3f55fb3c6b8e, 0xf445aefdda2cecea},
      {"four_a", 384, 384, 43, 0x4d203a12652c5186, 0xd90aa0f575e70040},
      {"four_b", 384, 384, 43, 0x1eb9724fa4ece0f0, 0xf39dea8ac444da0a},
      {"five", 384, 384, 44, 0x4d203a12652c5186, 0x82060103a228835f},
  };
  ASSERT_EQ(REGIONS.size(), std::size(cases));
  std::size_t total = 0;
  for (std::size_t i = 0; i < REGIONS.size(); ++i) {
    const RegionDef &def = REGIONS[i];
    const Case &c = cases[i];
    SCOPED_TRACE(c.id);
    EXPECT_EQ(def.id, c.id);
    EXPECT_EQ(def.first_block().size(), c.first_block);
    // size() is computed from the corners, while this counts the tiles the iterator yields, so a
    // fault in either one shows up.
    EXPECT_EQ(tiles_of(def.first_block()).size(), c.first_block);
    EXPECT_EQ(tiles_of(def.all_tiles()).size(), c.all_tiles);
    std::string rows, ids;
    for (std::string_view row : def.rows) rows += row;
    // The comma keeps the borders between ids in the fingerprint: "ab", "c" and "a", "bc" would
    // otherwise hash alike. The rows need no separator, since their lengths are checked on their
    // own in the invariants test.
    for (const ZonedFind &f : def.find_ids()) ids += (ids.empty() ? "" : ",") + std::string(f.id);
    EXPECT_EQ(hex64(seeded::fnv1a64(rows)), hex64(c.rows));
    EXPECT_EQ(hex64(seeded::fnv1a64(ids)), hex64(c.find_ids));
    const auto n = static_cast<std::size_t>(std::ranges::distance(def.find_ids()));
    EXPECT_EQ(n, c.finds);
    total += n;
  }
  // 45 + 45 + 45 + 43 + 43 + 44.
  EXPECT_EQ(total, 265u);
  EXPECT_EQ(region::COMING, (std::array<std::string_view, 1>{"six"}));
}

// The screens name every find: the interface's table of find names holds exactly the tables'
// ids (read as text: the core includes nothing of the interface layer).
TEST(RegionTables, AreTheFindsTheScreensName) {
  // The header is searched for by file name, so it may move within app/l10n. If it is renamed, the
  // path stays empty and the test stops here instead of comparing against an empty list.
  std::filesystem::path names;
  for (const auto &entry : std::filesystem::recursive_directory_iterator(testing::source_path("app/l10n"))) {
    if (entry.path().filename() == "item_names.h") names = entry.path();
  }
  ASSERT_FALSE(names.empty());
  std::ifstream in(names);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Matches entries of the form X(Name, "some_id") and captures the id. The spacing is part of the
  // pattern, so an entry written differently is not counted and shows up as a missing name. The
  // raw string needs its own delimiter because the pattern itself contains a closing parenthesis
  // followed by a quote.
  const std::regex row(R"re(X\(\w+, "([a-z0-9_]+)")re");
  std::multiset<std::string> named;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), row); it != std::sregex_iterator(); ++it) {
    named.insert((*it)[1]);
  }
  // Multisets on both sides, so a name listed twice in the interface's table fails; plain sets
  // would hide the duplicate.
  std::multiset<std::string> ids;
  for (const RegionDef &def : REGIONS) {
    for (const ZonedFind &f : def.find_ids()) ids.insert(std::string(f.id));
  }
  EXPECT_EQ(named, ids);
}

TEST(RegionLookups, AnswerForTilesOnAndOffTheMap) {
  // Ids match exactly, case included. "six" is announced in COMING but has no definition, so it
  // gives none like any unknown id.
  ASSERT_EQ(region::by_id("One"), nullptr);
  ASSERT_EQ(region::by_id("six"), nullptr);
  ASSERT_EQ(region::by_id(""), nullptr);
  const RegionDef &four_b = *region::by_id("four_b");
  EXPECT_EQ(four_b.gate, (Tile{8, 2}));
  EXPECT_EQ(four_b.camp, (Tile{10, 19}));

  const RegionDef &one = *region::by_id("one");
  const RegionDef &two = *region::by_id("two");
  const RegionDef &three = *region::by_id("three");
  // Row 30 is below the map and column 16 is one past the east edge of the water row 7. Both have
  // no letter, and an empty optional never equals 'w', so both answer false.
  EXPECT_FALSE(one.is_water(3, 30));
  EXPECT_FALSE(one.is_water(16, 7));
  EXPECT_TRUE(one.is_water(0, 7));
  EXPECT_TRUE(three.is_water(5, 0));
  EXPECT_TRUE(three.is_shoal(3, 0));
  EXPECT_FALSE(three.is_shoal(5, 0));
  EXPECT_TRUE(two.in_cluster(0, 0));
  EXPECT_FALSE(two.in_cluster(3, 0));
  EXPECT_FALSE(two.in_cluster(0, 24));
  EXPECT_FALSE(one.in_cluster(0, 0));

  // The ends are exclusive: columns 4 to 6, rows 15 to 17. The gift at (7, 16) is free too, while
  // (5, 14), just north of the block, and (8, 16), just past the gift, are not.
  for (Tile t : tiles_of(TileRect(4, 15, 7, 18))) EXPECT_TRUE(one.is_free(t.x, t.y));
  EXPECT_TRUE(one.is_free(7, 16));
  EXPECT_FALSE(one.is_free(5, 14));
  EXPECT_FALSE(one.is_free(8, 16));

  ASSERT_NE(one.landmark_at(6, 2), nullptr);
  EXPECT_EQ(one.landmark_at(6, 2)->id, "pillar");
  EXPECT_EQ(one.landmark_at(6, 3), nullptr);
  ASSERT_NE(one.building("bridge"), nullptr);
  EXPECT_EQ(one.building("bridge")->cost, 10u);
  EXPECT_EQ(two.building("bridge"), nullptr);
  EXPECT_EQ(one.building("Bridge"), nullptr);

  // A corner keeps only the part of its square on the map: 3 × 3 tiles at (0, 0) and at the last
  // tile (15, 25), against the full 25 further inside.
  EXPECT_EQ(tiles_of(one.around(0, 0)), tiles_of(TileRect(0, 0, 3, 3)));
  EXPECT_EQ(tiles_of(one.around(15, 25)), tiles_of(TileRect(13, 23, 16, 26)));
  EXPECT_EQ(tiles_of(one.around(7, 7)).size(), 25u);
  const std::vector<Tile> first{*one.all_tiles().begin(), *std::next(one.all_tiles().begin())};
  EXPECT_EQ(first, (std::vector<Tile>{{0, 0}, {1, 0}}));

  // Region "one"'s must-cover tiles: its first block without the water row, the camp block and
  // the gift, in first-block order.
  std::vector<Tile> expected;
  for (Tile t : one.first_block()) {
    // Written with plain coordinates rather than is_water and is_free, so the expected list does
    // not depend on the lookups that must_cover uses.
    if (t.y != 7 && !(4 <= t.x && t.x <= 6 && 15 <= t.y && t.y <= 17) && t != Tile{7, 16}) expected.push_back(t);
  }
  std::vector<Tile> must;
  for (Tile t : one.must_cover()) must.push_back(t);
  EXPECT_EQ(must, expected);
  // The water row is 16 tiles wide but only 12 of them lie in the first block; with the 9 free
  // tiles and the gift taken off, 218 remain.
  EXPECT_EQ(must.size(), 240u - 12 - 9 - 1);

  std::vector<std::string_view> ids;
  for (const ZonedFind &f : one.find_ids()) ids.push_back(f.id);
  ASSERT_EQ(ids.size(), 45u);
  EXPECT_EQ(ids[0], "lighthouse_plan");
  EXPECT_EQ(ids[24], "fox_tuft");
  EXPECT_EQ(ids[25], "fragment_owl");
  EXPECT_EQ(ids[30], "rest_camp_plan");
  EXPECT_EQ(ids[31], "fragment_stone");
  EXPECT_EQ(ids[44], "well_pearl");

  // "a" and "c" share a tile, so the lookup must return the earlier one. The query for (4, 3)
  // would find "a" if x and y were swapped.
  const Region placed{{{"a", 3, 4}, {"b", 5, 6}, {"c", 3, 4}}};
  EXPECT_EQ(placed.find_at(3, 4), "a");
  EXPECT_EQ(placed.find_at(5, 6), "b");
  EXPECT_EQ(placed.find_at(4, 3), std::nullopt);
}

TEST(SeededRandom, GivesThePublishedValues) {
  EXPECT_EQ(seeded::fnv1a64(""), 0xcbf29ce484222325u);
  EXPECT_EQ(seeded::fnv1a64("a"), 0xaf63dc4c8601ec8cu);
  EXPECT_EQ(seeded::fnv1a64("foobar"), 0x85944171f73967e8u);
  EXPECT_EQ(seeded::splitmix64(0), 0xe220a8397b1dcdafu);
  seeded::Draws draws(1234567);
  EXPECT_EQ(draws.next(), 6457827717110365317u);
  EXPECT_EQ(draws.next(), 3203168211198807973u);
  EXPECT_EQ(draws.next(), 9817491932198370423u);
  seeded::Draws fifth(42);
  // Draw k of a stream equals splitmix64(seed + (k - 1) * GAMMA): after four discarded draws, the
  // fifth must match the direct computation with 4 * GAMMA.
  for (int k = 1; k < 5; ++k) fifth.next();
  EXPECT_EQ(fifth.next(), seeded::splitmix64(42 + 4 * seeded::GAMMA));

  // Attempt a starts from a * SPREAD XOR the seed. Multiplying by an odd number modulo 2^64 maps
  // different values to different values, so no two attempts of one placement share a starting
  // state; an even SPREAD would lose that.
  EXPECT_EQ(seeded::SPREAD % 2, 1u);
  const std::set<std::uint64_t> salts{seeded::SALT_ONE_SCATTER, seeded::SALT_ONE_COVER, seeded::SALT_TREES,
                                      seeded::SALT_LOOK,        seeded::SALT_VISIT,     seeded::SALT_FOX};
  // A set drops duplicates, so six entries mean that all six salts differ.
  EXPECT_EQ(salts.size(), 6u);
  EXPECT_FALSE(salts.contains(0));
  const RegionDef &one = *region::by_id("one");
  ASSERT_EQ(one.pools.size(), 2u);
  EXPECT_EQ(one.pools[0].salt, seeded::SALT_ONE_SCATTER);
  EXPECT_EQ(one.pools[1].salt, seeded::SALT_ONE_COVER);
}

TEST(RegionSeed, IsTheWorldSeedForOneAndMixedForTheRest) {
  for (std::uint64_t seed : {std::uint64_t{0}, std::uint64_t{7}, ~std::uint64_t{0}}) {
    EXPECT_EQ(region::region_seed(seed, "one"), seed);
    EXPECT_EQ(region::region_seed(seed, "two"), seeded::splitmix64(seed ^ seeded::fnv1a64("two")));
    // The seed depends on the id's text alone, so an id without a definition gets one too.
    EXPECT_EQ(region::region_seed(seed, "six"), seeded::splitmix64(seed ^ seeded::fnv1a64("six")));
  }
  EXPECT_NE(region::region_seed(7, "two"), region::region_seed(7, "three"));
  // place_in_vault derives the region seed itself, whereas place expects it already derived.
  // Handing the world seed to place would agree only for "one", whose region seed is the world
  // seed.
  EXPECT_EQ(region::place_in_vault(REGIONS[3], 7), region::place(REGIONS[3], region::region_seed(7, "four_a")));
}

// What every placement of one region must hold, read from its definition once, so that checking
// 10,000 placements stays cheap also in unoptimised, sanitized builds.
class PlacementRules {
 public:
  explicit PlacementRules(const RegionDef &def)
      : _width(def.width), _height(def.height), _reached_first(std::size_t{def.width} * def.height) {
    const std::size_t main = def.finds.size();
    // The first further list is taken to be the scattered one and is held to the first block;
    // lists after it are bound by their zones alone. A region whose first list covers the outer
    // area would need this changed, as its finds would be left without an allowed tile.
    const std::size_t scattered = def.pools.empty() ? 0 : def.pools[0].finds.size();
    std::vector<std::uint8_t> fixed(_reached_first.size());
    for (Tile t : def.all_tiles()) {
      bool on_building = false;
      for (const BuildingDef &b : def.buildings) {
        on_building = on_building || (t.y == b.site.y && b.site.x <= t.x && t.x < b.site.x + b.size);
      }
      fixed[index(t)] = def.is_water(t.x, t.y) || def.is_free(t.x, t.y) || def.landmark_at(t.x, t.y) || on_building;
    }
    for (const ZonedFind &f : def.find_ids()) {
      // Read before the find is appended, while the size is still its index: 0 to main - 1 are
      // main finds, and the next `scattered` ones come from the first list.
      const bool in_block = _finds.size() < main + scattered;
      Expected &e = _finds.emplace_back(Expected{f.id, _finds.size() < main, {}});
      e.allowed.resize(fixed.size());
      for (Tile t : def.all_tiles()) {
        const bool zone =
            f.zone == Zone::Anywhere || (f.zone == Zone::CampSide && t.y > def.bridge_row) ||
            (f.zone == Zone::NearCamp && std::abs(t.x - def.camp.x) <= 3 && std::abs(t.y - def.camp.y) <= 3) ||
            (f.zone == Zone::Outer && !def.first_block().contains(t));
        // Everything that does not depend on the other finds is folded into one flag per find and
        // tile, so checking a placed find later costs a single lookup.
        e.allowed[index(t)] = zone && !fixed[index(t)] && (!in_block || def.first_block().contains(t));
      }
    }
    for (std::size_t i = 0; i < def.block_landmarks; ++i)
      mark_reach(_reached_first.data(), def.landmarks[i].x, def.landmarks[i].y);
    for (Tile t : def.must_cover()) _must.push_back(index(t));
  }

  // The first broken rule, or "".
  std::string broken(const Region &placed) const {
    if (placed.finds.size() != _finds.size()) return "count";
    // Both start afresh for each call, with `reached` copied from the landmarks' share, so one
    // PlacementRules can judge any number of placements.
    std::vector<std::uint8_t> taken(_reached_first.size()), reached = _reached_first;
    const Find *p = placed.finds.data();
    for (std::size_t i = 0; i < _finds.size(); ++i, ++p) {
      const Expected &e = _finds[i];
      if (p->id != e.id) return "order";
      if (p->x >= _width || p->y >= _height) return "off the map: " + std::string(e.id);
      // Valid only after the bounds check above: on a map 16 wide, (16, 2) would give 48, which is
      // the index of (0, 3).
      const std::size_t at = std::size_t{p->y} * _width + p->x;
      if (!e.allowed.data()[at]) return "on a fixed tile or out of its zone: " + std::string(e.id);
      if (taken.data()[at]) return "on a taken tile: " + std::string(e.id);
      taken.data()[at] = 1;
      // Only main finds help to cover the first block; scattered and cover finds do not count.
      if (e.main) mark_reach(reached.data(), p->x, p->y);
    }
    for (const std::size_t *m = _must.data(), *end = m + _must.size(); m != end; ++m) {
      if (!reached.data()[*m]) return "uncovered";
    }
    return "";
  }

 private:
  struct Expected {
    std::string_view id;
    bool main;
    std::vector<std::uint8_t> allowed;  // per tile
  };

  std::size_t index(Tile t) const { return std::size_t{t.y} * _width + t.x; }
  void mark_reach(std::uint8_t *flags, std::size_t x, std::size_t y) const {
    // The coordinates are unsigned, so y - 2 would wrap round for rows 0 and 1; the start is
    // clamped to 0 instead. The far side is cut off by the map's size, so (0, 0) marks rows and
    // columns 0 to 2.
    for (std::size_t row = y < 2 ? 0 : y - 2; row <= y + 2 && row < _height; ++row) {
      for (std::size_t col = x < 2 ? 0 : x - 2; col <= x + 2 && col < _width; ++col) flags[row * _width + col] = 1;
    }
  }

  std::size_t _width, _height;
  std::vector<Expected> _finds;
  std::vector<std::uint8_t> _reached_first;  // the first-block landmarks' reach
  std::vector<std::size_t> _must;
};

// Every region over 10,000 world seeds: the invariants, determinism (on every 100th seed), and
// the most attempts any seed needed, which stays far below the cap.
TEST(RegionPlacement, KeepsItsRulesOverTenThousandSeeds) {
  for (const RegionDef &def : REGIONS) {
    SCOPED_TRACE(def.id);
    const PlacementRules rules(def);
    std::uint32_t most_attempts = 0;
    for (std::uint64_t world_seed = 0; world_seed < 10'000; ++world_seed) {
      // The counter is mixed first so that the seeds spread over all 64 bits, also for "one",
      // which uses the world seed unchanged. A failure prints the counter: to replay it, pass it
      // through splitmix64 before region_seed.
      const std::uint64_t seed = region::region_seed(seeded::splitmix64(world_seed), def.id);
      const region::internal::Placement placed = region::internal::place(def, seed, seeded::ATTEMPT_CAP);
      ASSERT_TRUE(placed.complete) << world_seed;
      ASSERT_EQ(rules.broken(placed.region), "") << world_seed;
      most_attempts = std::max(most_attempts, placed.attempt);
      if (world_seed % 100 == 0) {
        ASSERT_EQ(region::place(def, seed), placed.region) << world_seed;
      }
    }
    // The check itself sees a find moved onto the gift, onto another find, or out of its zone.
    Region moved = region::place_in_vault(def, 0);
    moved.finds[5].x = def.gift.x;
    moved.finds[5].y = def.gift.y;
    EXPECT_NE(rules.broken(moved), "");
    moved = region::place_in_vault(def, 0);
    // Find 5 now either leaves its own zone or occupies the tile find 6 is then rejected for.
    // Which rule breaks depends on the region, so the check asks only that one does.
    moved.finds[5].x = moved.finds[6].x;
    moved.finds[5].y = moved.finds[6].y;
    EXPECT_NE(rules.broken(moved), "");
    moved = region::place_in_vault(def, 0);
    moved.finds[0].y = 0;  // the near-camp blueprint
    EXPECT_NE(rules.broken(moved), "");

    RecordProperty("most_attempts_" + std::string(def.id), static_cast<int>(most_attempts));
    // Keeps a wide margin: a table change that pushes a seed past a tenth of the cap fails here,
    // well before placements would begin to fall back to an incomplete attempt.
    EXPECT_LT(most_attempts, seeded::ATTEMPT_CAP / 10);
  }
}

// The placement of two world seeds per region, as the first find's tile and a fingerprint of its
// "id x y" lines, which a plain transcription of the placement rules (sets of tiles, every score
// counted afresh) gave as well: any change of a constant, a table or the algorithm moves them.
TEST(RegionPlacement, PlacesAsItAlwaysHas) {
  struct Case {
    std::string_view region;
    std::uint64_t world_seed;
    Find first;
    std::uint64_t fingerprint;
  };
  // Finds are recomputed rather than stored, so a mismatch here means that the finds of existing
  // worlds would move; new values are not a harmless refresh.
  const Case cases[] = {
      {"one", 1, {"lighthouse_plan", 7, 13}, 0x2002d855678beac3},
      {"one", 20260101, {"lighthouse_plan", 8, 14}, 0x25f84d3bd25cab39},
      {"two", 1, {"lantern_trees_plan", 7, 16}, 0xa51da65f1ac46ba5},
      {"two", 20260101, {"lantern_trees_plan", 8, 21}, 0xf9fab4e947af42fe},
      {"three", 1, {"reed_lanterns_plan", 11, 18}, 0x60068c2b5d89461a},
      {"three", 20260101, {"reed_lanterns_plan", 11, 18}, 0x94425808634d50a2},
      {"four_a", 1, {"wind_chimes_plan", 8, 21}, 0xcbd118ee4263aeae},
      {"four_a", 20260101, {"wind_chimes_plan", 8, 21}, 0xd998d4cb1363b25f},
      {"four_b", 1, {"paper_lanterns_plan", 9, 16}, 0x341a520f80413306},
      {"four_b", 20260101, {"paper_lanterns_plan", 7, 21}, 0x8d39bcb91a77af33},
      {"five", 1, {"watch_lamps_plan", 8, 17}, 0x9d45b5ddc5369636},
      {"five", 20260101, {"watch_lamps_plan", 8, 21}, 0xed24a11ae3bd38ea},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.region) + " " + std::to_string(c.world_seed));
    const Region placed = region::place_in_vault(*region::by_id(c.region), c.world_seed);
    std::string lines;
    for (const Find &f : placed.finds)
      lines += std::string(f.id) + " " + std::to_string(f.x) + " " + std::to_string(f.y) + "\n";
    ASSERT_FALSE(placed.finds.empty());
    EXPECT_EQ(placed.finds[0], c.first);
    EXPECT_EQ(hex64(seeded::fnv1a64(lines)), hex64(c.fingerprint));
  }
}

// A region whose land one find cannot cover: every attempt fails, so the placement takes the
// best of its capped attempts (the fewest uncovered tiles, then the earliest) and ends.
TEST(RegionPlacement, EndsWithTheBestAttemptWhenCoverageIsImpossible) {
  // The map has 192 tiles, of which 166 must be covered once 16 water tiles, 9 free tiles and the
  // gift are taken off. Three landmarks and two main finds reach at most 5 × 25 = 125, so no
  // attempt can succeed.
  static constexpr std::string_view rows[] = {"gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg",
                                              "wwwwwwwwwwwwwwww", "gggggggggggggggg", "gggggggggggggggg",
                                              "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg",
                                              "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg"};
  static constexpr Tile free[] = {{1, 9}, {2, 9}, {3, 9}, {1, 10}, {2, 10}, {3, 10}, {1, 11}, {2, 11}, {3, 11}};
  static constexpr Landmark landmarks[] = {{"gate_stone", 10, 1}, {"post", 13, 8}, {"stump", 6, 5}};
  static constexpr ZonedFind finds[] = {{"near_plan", Zone::NearCamp}, {"lone_find", Zone::Anywhere}};
  const RegionDef def{.id = "test",
                      .rows = rows,
                      .free = free,
                      .landmarks = landmarks,
                      .finds = finds,
                      .camp = {2, 10},
                      .gift = {4, 10},
                      .gate = {10, 1},
                      .width = 16,
                      .height = 12,
                      .bridge_row = 3,
                      .block_width = 16,
                      .block_height = 12};

  constexpr std::uint64_t seed = 99;
  constexpr std::uint32_t cap = 40;
  // Each attempt alone is the first attempt of its own seed.
  std::size_t fewest = SIZE_MAX;
  std::uint32_t best = 0;
  for (std::uint32_t a = 0; a < cap; ++a) {
    // With a cap of 1 only attempt 0 runs, and its multiple of SPREAD is zero, so it uses the
    // given seed as it is. Passing attempt a's own starting value therefore replays exactly that
    // attempt.
    const auto alone = region::internal::place(def, a * seeded::SPREAD ^ seed, 1);
    ASSERT_FALSE(alone.complete);
    // Both finds fit in every attempt, so the attempts tie on main finds placed and the uncovered
    // tiles alone decide which is best.
    ASSERT_EQ(alone.region.finds.size(), 2u);
    std::size_t uncovered = 0;
    for (Tile t : def.must_cover()) {
      const bool near = std::ranges::any_of(def.landmarks,
                                            [&](const Landmark &l) {
                                              return in_reach(t, {l.x, l.y});
                                            }) ||
                        std::ranges::any_of(alone.region.finds, [&](const Find &f) {
                          return in_reach(t, {f.x, f.y});
                        });
      uncovered += near ? 0 : 1;
    }
    // Strictly fewer, so a tie keeps the earlier attempt: counts of 50, 47, 47 choose attempt 1.
    if (uncovered < fewest) {
      fewest = uncovered;
      best = a;
    }
  }
  const auto capped = region::internal::place(def, seed, cap);
  EXPECT_FALSE(capped.complete);
  EXPECT_EQ(capped.attempt, best);
  EXPECT_EQ(capped.region, region::internal::place(def, best * seeded::SPREAD ^ seed, 1).region);

  // With the real cap it ends too, the same way each time.
  const Region placed = region::place(def, seed);
  EXPECT_EQ(placed.finds.size(), 2u);
  EXPECT_EQ(placed, region::place(def, seed));

  // A main find that no tile can take fails every attempt; the best one places the others.
  static constexpr ZonedFind with_nowhere[] = {{"near_plan", Zone::NearCamp},
                                               {"nowhere", Zone::Outer},
                                               {"lone_find", Zone::Anywhere},
                                               {"last_find", Zone::Anywhere}};
  // The first block is the whole map here, so a find in Zone::Outer has no tile to take.
  RegionDef stuck = def;
  stuck.finds = with_nowhere;
  const auto fitted = region::internal::place(stuck, seed, seeded::ATTEMPT_CAP);
  EXPECT_FALSE(fitted.complete);
  std::vector<std::string_view> ids;
  for (const Find &f : fitted.region.finds) ids.push_back(f.id);
  // The find that fits nowhere is left out, not given a substitute tile, and the finds after it
  // are still placed in their order. The result is then shorter than the table, so its indexes no
  // longer match.
  EXPECT_EQ(ids, (std::vector<std::string_view>{"near_plan", "lone_find", "last_find"}));
}

// A cover list whose outer area its finds cannot cover keeps its last try's finds, and the
// attempt still succeeds.
TEST(RegionPlacement, KeepsTheLastTryOfACoverListThatCannotCover) {
  static constexpr std::string_view rows[] = {
      "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg", "wwwwwwwwwwwwwwww", "gggggggggggggggg",
      "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg", "gggggggggggggggg"};
  static constexpr Tile free[] = {{1, 7}, {2, 7}, {3, 7}, {1, 8}, {2, 8}, {3, 8}, {1, 9}, {2, 9}, {3, 9}};
  static constexpr Landmark landmarks[] = {{"gate_stone", 2, 1}, {"post", 4, 5}, {"stump", 1, 4}};
  // The landmarks reach all but 9 of the first block's 44 must-cover tiles, which leaves the seven
  // main finds little to cover, so an attempt can succeed.
  static constexpr ZonedFind finds[] = {
      {"near_plan", Zone::NearCamp}, {"a_find"}, {"b_find"}, {"c_find"}, {"d_find"}, {"e_find"}, {"f_find"}};
  static constexpr ZonedFind outer[] = {{"far_find", Zone::Outer}};
  // The outer area is columns 6 to 15, with 90 land tiles, and its single find reaches at most 25
  // of them.
  static constexpr FindList pools[] = {{outer, 7, true}};
  const RegionDef def{.id = "test",
                      .rows = rows,
                      .free = free,
                      .landmarks = landmarks,
                      .finds = finds,
                      .pools = pools,
                      .camp = {2, 8},
                      .gift = {4, 8},
                      .gate = {2, 1},
                      .width = 16,
                      .height = 10,
                      .bridge_row = 3,
                      .block_width = 6,
                      .block_height = 10};
  const auto placed = region::internal::place(def, 5, seeded::ATTEMPT_CAP);
  // Completeness is judged by the first block alone; the uncovered outer area does not make the
  // placement incomplete.
  EXPECT_TRUE(placed.complete);
  ASSERT_EQ(placed.region.finds.size(), 8u);
  const Find &far = placed.region.finds.back();
  EXPECT_EQ(far.id, "far_find");
  EXPECT_FALSE(def.first_block().contains({far.x, far.y}));
  EXPECT_EQ(placed.region, region::place(def, 5));
}

}  // namespace
}  // namespace gornbrim
