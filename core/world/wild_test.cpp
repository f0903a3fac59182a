/*
 * Tests the wild boards from the drawn layout to the efforts earned. One layout is pinned digit by
 * digit, and thousands more are only checked for the properties a solvable board needs. The rules
 * for slots, fits and replay mostly run on plain_layout, whose uniform patches make the expected
 * result easy to work out by hand. Most boards are built through encode and replay, so those two
 * are exercised throughout.
 */
#include "core/world/wild.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/world/internal/wild_layout.h"
#include "core/world/region.h"
#include "core/world/seeded.h"
#include "core/world/world_test_support.h"

namespace gornbrim {
namespace {

using namespace world_testing;
using wild::Cell;
using wild::Edges;

// The world seed of the pinned layout (testdata/world_life_references.py).
constexpr std::uint64_t wild_seed = 0x0123456789ABCDEF;

// One character per edge works because a kind is a single digit, 0 to 3.
std::string digits_of(const Edges &edges) {
  std::string out;
  for (const wild::Edge e : edges) out += static_cast<char>('0' + e);
  return out;
}

TEST(WildLayout, IsPinnedForASeedAndBoardAndEachBoardHasItsOwn) {
  const wild::Layout a = wild::layout(wild_seed, "wild_a");
  std::string patches;
  for (const Edges &p : a.patches) patches += digits_of(p);
  // Four digits per patch, north, east, south, west, in index order: the first patch, 0311, has
  // north 0, east 3, south 1 and west 1. A change in the draws or their order shows up here.
  EXPECT_EQ(patches,
            "0311121132121112331300000003322220120300123200002331103021032123000000302133030201231232303021202302121112"
            "1210122322222300001112233322023033");
  EXPECT_EQ(a.marks, (std::array<Cell, 4>{{{1, 1}, {3, 1}, {2, 3}, {4, 3}}}));
  EXPECT_EQ(digits_of(a.centre), "1202");
  EXPECT_EQ(wild::layout(wild_seed, "wild_a"), a);
  EXPECT_NE(wild::layout(wild_seed, "wild_b"), a);
  EXPECT_NE(wild::layout(wild_seed, "wild_c"), wild::layout(wild_seed, "wild_b"));
  // Even a seed one higher has to give another layout.
  EXPECT_NE(wild::layout(wild_seed + 1, "wild_a"), a);
}

TEST(WildLayout, TurnedBackOnItsCellEveryPatchMatchesItsNeighboursOverTenThousandSeeds) {
  for (std::uint64_t i = 0; i < 10'000; ++i) {
    // Scatters the consecutive values of `i` over the 64-bit range.
    const std::uint64_t seed = seeded::splitmix64(i);
    for (const wild::WildDef &board : wild::WILDS) {
      // Takes the same steps as wild::layout but keeps `draws` and the full Drawn, since the
      // solved cells and turns are not part of the public Layout.
      const std::uint64_t board_seed = region::region_seed(seed, board.board);
      seeded::Draws draws(board_seed);
      const wild::internal::Drawn drawn = wild::internal::layout(draws);
      // Evaluated only when an assertion fails, so passing rounds do not pay for building the
      // message.
      const auto where = [&] { return ::testing::Message() << board.board << " " << seed; };
      // Exactly 157 draws: the next one is the 158th.
      ASSERT_EQ(draws.next(), seeded::splitmix64(board_seed + wild::internal::DRAWS * seeded::GAMMA)) << where();
      // Ties the internal function to the public one; the first hundred seeds are enough for that.
      if (i < 100) {
        ASSERT_EQ(drawn.layout, wild::layout(seed, board.board)) << where();
      }

      // Each patch turned back onto its solved cell; one assertion per layout keeps the loop fast
      // in the unoptimised sanitizer build.
      Edges grid[6][6]{};
      bool filled[6][6]{};
      // The centre is no patch, so it is filled in first, and a patch that claimed it would count
      // as a repeated cell.
      grid[3][3] = drawn.layout.centre;
      filled[3][3] = true;
      bool each_cell_once = true;
      for (std::size_t p = 0; p < drawn.solved.size(); ++p) {
        const Cell c = drawn.solved[p];
        // The bounds come first, as the cell is used as an array index right after. If none of the
        // 35 entries repeats a cell, they and the centre fill all 36.
        if (c.x >= 6 || c.y >= 6 || filled[c.x][c.y]) {
          each_cell_once = false;
          break;
        }
        filled[c.x][c.y] = true;
        // Turning by `turn` and then by 4 - turn makes a full circle. For turn 0 this passes 4,
        // which `turned` takes modulo 4.
        grid[c.x][c.y] = wild::turned(drawn.layout.patches[p], static_cast<std::uint8_t>(4 - drawn.turn[p]));
      }
      ASSERT_TRUE(each_cell_once) << where();
      int mismatched = 0;
      for (std::size_t x = 0; x < 6; ++x) {
        for (std::size_t y = 0; y < 6; ++y) {
          // Looking only east and south visits each of the 60 inner edges once.
          if (x < 5 && grid[x][y][1] != grid[x + 1][y][3]) ++mismatched;
          if (y < 5 && grid[x][y][2] != grid[x][y + 1][0]) ++mismatched;
        }
      }
      ASSERT_EQ(mismatched, 0) << where();

      const auto &marks = drawn.layout.marks;
      bool marks_apart = true;
      for (std::size_t m = 0; m < marks.size(); ++m) {
        marks_apart = marks_apart && marks[m].x >= 1 && marks[m].x <= 4 && marks[m].y >= 1 && marks[m].y <= 4 &&
                      !(marks[m].x == 3 && marks[m].y == 3);
        // Comparing with the earlier marks alone covers each pair once.
        for (std::size_t n = 0; n < m; ++n) marks_apart = marks_apart && marks[m] != marks[n];
      }
      ASSERT_TRUE(marks_apart) << where();
    }
  }
}

TEST(WildTurn, MovesEveryEdgeOneDirectionClockwisePerTurn) {
  // Four different kinds, so an edge that lands in the wrong place cannot go unnoticed.
  const Edges e{0, 1, 2, 3};
  EXPECT_EQ(wild::turned(e, 0), e);
  EXPECT_EQ(wild::turned(e, 1), (Edges{3, 0, 1, 2}));  // the old north edge faces east
  EXPECT_EQ(wild::turned(e, 2), (Edges{2, 3, 0, 1}));
  EXPECT_EQ(wild::turned(e, 3), (Edges{1, 2, 3, 0}));
  EXPECT_EQ(wild::turned(wild::turned(e, 3), 1), e);
}

// A hand-made layout: patches of one kind (0) that match everything, the others all 1s.
wild::Layout plain_layout(std::initializer_list<std::size_t> ones = {}) {
  // The centre keeps its default of all 0s, so a patch of 0s fits beside it and one of 1s does
  // not.
  wild::Layout layout;
  layout.patches.assign(35, Edges{0, 0, 0, 0});
  for (const std::size_t i : ones) layout.patches[i] = Edges{1, 1, 1, 1};
  // (3, 2) and (4, 3) touch the centre, so a test can place a patch on a mark straight away.
  layout.marks = {{{1, 1}, {3, 2}, {4, 3}, {4, 4}}};
  return layout;
}

TEST(WildBoard, SlotsAreEmptyCellsBesideTheCentreOrAPatch) {
  const wild::Board empty{.centre = Edges{}};
  std::set<Cell> slots;
  // Runs to 7, past the last column and row, so that cells outside the grid are tried too.
  for (std::uint16_t x = 0; x <= 7; ++x) {
    for (std::uint16_t y = 0; y <= 7; ++y) {
      if (empty.is_slot(x, y)) slots.insert({x, y});
    }
  }
  // The four direct neighbours of (3, 3); diagonal ones do not count.
  EXPECT_EQ(slots, (std::set<Cell>{{3, 2}, {4, 3}, {3, 4}, {2, 3}}));
  EXPECT_FALSE(empty.is_slot(3, 3));
  EXPECT_FALSE(empty.is_slot(65535, 3));
  EXPECT_FALSE(empty.is_empty_at(3, 3));
  EXPECT_TRUE(empty.is_empty_at(9, 9));  // bounds are not its business

  // A placed patch closes its own cell and opens those around it: (3, 1) and (2, 2) touch it,
  // while (3, 0) is two cells away.
  const wild::Board one = wild::replay(plain_layout(), {{0, wild::encode(3, 2, 0, date("2026-03-01"))}});
  EXPECT_FALSE(one.is_slot(3, 2));
  EXPECT_FALSE(one.is_empty_at(3, 2));
  EXPECT_TRUE(one.is_slot(3, 1));
  EXPECT_TRUE(one.is_slot(2, 2));
  EXPECT_FALSE(one.is_slot(3, 0));
}

TEST(WildBoard, FitsBeforeCountsOnlyTheCentreAndLowerIndices) {
  wild::Board board{.centre = Edges{0, 0, 0, 0}};
  // Written straight into the map to choose index and edges freely. Kinds such as 5 or 9 do not
  // occur in a layout, but the rules only compare them.
  board.cells[{3, 1}] = wild::Placed{.cell = {3, 1}, .edges = Edges{2, 0, 5, 0}, .index = 5};
  // (3, 0) has only (3, 1) as a placed neighbour, south of it.
  EXPECT_FALSE(board.fits_before(3, 0, Edges{9, 9, 2, 9}, 5));
  // With bound 6 the patch of index 5 counts, and its north edge 2 meets the south edge 2. With
  // bound 5 above, no neighbour counted, which gives false.
  EXPECT_TRUE(board.fits_before(3, 0, Edges{9, 9, 2, 9}, 6));
  EXPECT_TRUE(board.fits(3, 0, Edges{9, 9, 2, 9}));
  EXPECT_FALSE(board.fits(3, 0, Edges{9, 9, 0, 9}));
  // (3, 2) sits between (3, 1) and the centre: both must match.
  EXPECT_TRUE(board.fits(3, 2, Edges{5, 7, 0, 7}));
  // The north edge 5 matches the patch above, but the south edge 1 meets the centre's 0.
  EXPECT_FALSE(board.fits(3, 2, Edges{5, 7, 1, 7}));
  EXPECT_TRUE(board.fits_before(3, 2, Edges{1, 7, 0, 7}, 5));  // (3, 1) does not count below 5
  EXPECT_FALSE(board.fits_before(0, 0, Edges{}, 0xFFFF));      // no neighbour at all
}

TEST(WildReplay, PlacesInPassesByIndexAndFitsByLowerIndices) {
  const Date day = date("2026-03-01");
  const wild::Layout layout = plain_layout();
  struct Case {
    const char *what;
    world::WildPlacements stored;
    std::vector<std::pair<Cell, bool>> fits;  // every placed cell and its fits
  };
  // All patches match each other here, so `fits` is false only where no neighbour of a lower
  // index, nor the centre, counts. In the second case index 0 at (3, 1) waits until index 1 is on
  // (3, 2), and that index is not lower. The expected cells are in the map's order, by x and then
  // y, not by index.
  for (const Case &c : std::initializer_list<Case>{
           {"(3, 2) then (3, 1): one pass",
            {{0, wild::encode(3, 2, 0, day)}, {1, wild::encode(3, 1, 0, day)}},
            {{{3, 1}, true}, {{3, 2}, true}}},
           {"(3, 1) before its neighbour: a second pass, and no lower neighbour",
            {{0, wild::encode(3, 1, 0, day)}, {1, wild::encode(3, 2, 0, day)}},
            {{{3, 1}, false}, {{3, 2}, true}}},
           {"two on one cell: the lower index",
            {{0, wild::encode(3, 2, 0, day)}, {1, wild::encode(3, 2, 0, day)}, {2, wild::encode(3, 4, 0, day)}},
            {{{3, 2}, true}, {{3, 4}, true}}},
           {"never beside anything", {{0, wild::encode(0, 0, 0, day)}}, {}},
       }) {
    SCOPED_TRACE(c.what);
    const wild::Board board = wild::replay(layout, c.stored);
    std::vector<std::pair<Cell, bool>> fits;
    for (const auto &[cell, p] : board.cells) fits.emplace_back(cell, p.fits);
    EXPECT_EQ(fits, c.fits);
  }
  // The lower index stays on the shared cell, and the other index is handed out again.
  const wild::Board shared = wild::replay(layout, {{0, wild::encode(3, 2, 0, day)}, {1, wild::encode(3, 2, 0, day)}});
  // Index 1 lost the cell and is not on the board, so it is the smallest unused one.
  EXPECT_EQ(shared.cells.at({3, 2}).index, 0);
  EXPECT_EQ(wild::next_index(layout, shared), 1);
}

TEST(WildReplay, SkipsEntriesThatDoNotDecodeOrFit) {
  const wild::Layout layout = wild::layout(wild_seed, "wild_b");
  const Date day = date("2026-03-01");
  // Cell (3, 2) touches the centre and would be accepted, so each case below fails for its one
  // altered part alone.
  const std::int64_t cell = 3 | 2 << 8;
  const std::int64_t days = day_number(day) << 24;
  struct Case {
    const char *what;
    std::uint16_t index;
    std::int64_t value;
  };
  // The values are packed by hand because encode keeps only two bits of the turn and could not
  // produce 4 or 255. The last case has all 39 day bits set, which leaves the sign bit clear, so
  // it gets past the negative check and is refused by the calendar.
  for (const Case &c : std::initializer_list<Case>{
           {"turn 4", 0, cell | 4 << 16 | days},
           {"turn 255", 0, cell | 255 << 16 | days},
           {"x of 6", 0, 6 | 2 << 8 | days},
           {"y of 6", 0, 3 | 6 << 8 | days},
           {"x of 255", 0, 255 | 2 << 8 | days},
           {"index 35", 35, cell | days},
           {"index 65535", 65535, cell | days},
           {"negative", 0, -1},
           {"before 1970", 0, wild::encode(3, 2, 0, date("1969-12-31"))},
           {"a day beyond the calendar", 0, cell | std::int64_t{0x7FFFFFFFFF} << 24},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(wild::replay(layout, {{c.index, c.value}}).cells.empty());
  }
  // Shows that the 1969 case above was indeed refused as a negative value.
  EXPECT_LT(wild::encode(3, 2, 0, date("1969-12-31")), 0);

  // A good one: the layout's patch turned as stored, on its day, marked or not.
  const wild::Board board = wild::replay(layout, {{7, wild::encode(3, 2, 3, day)}});
  ASSERT_EQ(board.cells.size(), 1u);
  const wild::Placed &p = board.cells.begin()->second;
  // The centre is the only neighbour, north of which (3, 2) lies, so the fit depends on the
  // patch's south edge and the centre's north edge.
  EXPECT_EQ(p, (wild::Placed{.cell = {3, 2},
                             .date = day,
                             .edges = wild::turned(layout.patches[7], 3),
                             .index = 7,
                             .fits = p.edges[2] == layout.centre[0],
                             .marked = layout.is_marked({3, 2})}));
}

TEST(WildEncode, PacksCellTurnAndDay) {
  EXPECT_EQ(wild::encode(2, 3, 1, date("2024-01-01")), 330897097474);
  // The same number in hexadecimal shows the fields: 02 is x, 03 is y, 01 the turn and 4D0B the
  // day, 19723.
  EXPECT_EQ(wild::encode(2, 3, 1, date("2024-01-01")), 0x4D0B010302);
  EXPECT_EQ(wild::encode(0, 0, 0, date("1970-01-01")), 0);
  // Turn 7 is stored as 3.
  EXPECT_EQ(wild::encode(5, 5, 7, date("1970-01-02")), 0x1030505);  // the turn's low two bits
}

TEST(WildEfforts, GiveAUnitForAFitAndTwoForAMark) {
  // Patches 1 and 2 (all 1s) match nothing; marks at (3, 2) and (4, 3).
  const wild::Layout layout = plain_layout({1, 2});
  const Date day = date("2026-03-01"), later = date("2026-03-04");
  // All four cells touch the centre and none touches another, so each fit depends on the centre
  // alone.
  const wild::Board board = wild::replay(layout, {{0, wild::encode(3, 2, 0, day)},
                                                  {1, wild::encode(2, 3, 0, day)},
                                                  {2, wild::encode(4, 3, 0, later)},
                                                  {3, wild::encode(3, 4, 0, later)}});
  const Uint128 base = Uint128{seeded::fnv1a64("wild_a")} << 16;
  // Patch 0 fits on a mark and earns 3, patch 3 only fits and earns 1, patch 2 only lies on a mark
  // and earns 2, and patch 1 has neither and gets no record. The order is that of the cells (3,
  // 2), (3, 4), (4, 3), hence 0, 3, 2.
  EXPECT_EQ(wild::efforts("wild_a", board), (std::vector<effort::Effort>{
                                                {base | 0, day, 3, effort::Source::WildBoard},
                                                {base | 3, later, 1, effort::Source::WildBoard},
                                                {base | 2, later, 2, effort::Source::WildBoard},
                                            }));
  // The id keeps all 64 bits of the hash above the index.
  EXPECT_GT(base >> 64, 0u);
}

TEST(WildNextIndex, IsTheLowestIndexNotPlaced) {
  const wild::Layout layout = plain_layout();
  const Date day = date("2026-03-01");
  const wild::Board three = wild::replay(
      layout, {{0, wild::encode(3, 2, 0, day)}, {1, wild::encode(3, 1, 0, day)}, {3, wild::encode(3, 4, 0, day)}});
  // Index 3 is already placed, but the gap at 2 comes first.
  EXPECT_EQ(wild::next_index(layout, three), 2);
  EXPECT_EQ(wild::next_index(layout, wild::Board{}), 0);

  // Every cell but the centre, stored in cell order, which needs several passes.
  world::WildPlacements all;
  std::uint16_t index = 0;
  for (std::uint16_t x = 0; x < 6; ++x) {
    for (std::uint16_t y = 0; y < 6; ++y) {
      // The patches for columns 0 and 1 have the lowest indices but touch nothing until column 2
      // is placed, so they wait for later passes.
      if (Cell{x, y} != wild::CENTRE) all[index++] = wild::encode(x, y, 0, day);
    }
  }
  const wild::Board full = wild::replay(layout, all);
  EXPECT_EQ(full.cells.size(), 35u);
  EXPECT_EQ(wild::next_index(layout, full), std::nullopt);
  // A layout without patches has no index to give, even on an empty board.
  EXPECT_EQ(wild::next_index(wild::Layout{}, wild::Board{}), std::nullopt);
}

}  // namespace
}  // namespace gornbrim
