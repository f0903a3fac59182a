/*
 * Derives a board's layout from the world seed and rebuilds the player's board from stored
 * integers. layout() draws the solved picture and cuts it into shuffled, turned patches; replay()
 * decodes each stored value, turns the patch it names and places it once is_slot accepts the cell.
 * next_index() and efforts() then read the finished board. encode() packs what decode() unpacks,
 * so the two must change together.
 */
#include "core/world/wild.h"

#include <algorithm>
#include <utility>

#include "core/world/internal/wild_layout.h"
#include "core/world/region.h"

namespace gornbrim::wild {
namespace {

// The neighbour in direction d (north, east, south, west), none outside the grid.
std::optional<Cell> neighbour(std::uint16_t x, std::uint16_t y, std::size_t d) {
  // The order matches that of Edges, which is what lets `d ^ 2` name the facing edge.
  static constexpr std::array<int, 4> dx{0, 1, 0, -1}, dy{-1, 0, 1, 0};
  // Signed, so a step west from x = 0 gives -1 and is caught below instead of wrapping.
  const int nx = x + dx[d], ny = y + dy[d];
  if (nx < 0 || ny < 0 || nx >= SIDE || ny >= SIDE) return std::nullopt;
  return Cell{static_cast<std::uint16_t>(nx), static_cast<std::uint16_t>(ny)};
}

// One stored value, decoded.
struct Placement {
  std::uint16_t index = 0;
  Cell cell{};
  std::uint8_t turn = 0;
  Date date{};
};

std::optional<Placement> decode(std::uint16_t index, std::int64_t value) {
  // A negative value stands for a day before 1970, which encode() can produce but a board does not
  // accept.
  if (value < 0) return std::nullopt;
  const auto bits = static_cast<std::uint64_t>(value);
  const auto x = static_cast<std::uint16_t>(bits & 0xFF), y = static_cast<std::uint16_t>((bits >> 8) & 0xFF);
  const auto turn = static_cast<std::uint8_t>((bits >> 16) & 0xFF);
  if (x >= SIDE || y >= SIDE || turn > 3) return std::nullopt;
  // The bits above 24 can hold far more days than the calendar has, so add_days may return none.
  // For example, 0x1030505 decodes to cell (5, 5), turn 3 and day 1.
  const auto date = add_days(date_from_day_number(0), static_cast<long long>(bits >> 24));
  if (!date) return std::nullopt;
  return Placement{index, {x, y}, turn, *date};
}

}  // namespace

namespace internal {

// The order and number of draws are part of the result: 42 for `v`, 42 for `h`, 4 for the marks,
// 34 for the shuffle and 35 for the turns make 157. Adding, dropping or moving one changes the
// boards that stored placements are replayed on.
Drawn layout(seeded::Draws &draws) {
  // V[y][k] lies west of cell (k, y), H[k][x] north of cell (x, k); each edge repeats the kind
  // of the one drawn before it unless its draw picks afresh.
  std::array<std::array<Edge, SIDE + 1>, SIDE> v{};
  std::array<std::array<Edge, SIDE>, SIDE + 1> h{};
  Edge kind = 0;
  const auto next_kind = [&] {
    const std::uint64_t z = draws.next();
    // Two of the five remainders pick afresh, and the pick may be the same kind again. `kind`
    // carries over from row to row and from `v` into `h`.
    if (z % 5 >= 3) kind = static_cast<Edge>((z >> 8) & 3);
    return kind;
  };
  for (auto &row : v) std::ranges::generate(row, next_kind);
  for (auto &line : h) std::ranges::generate(line, next_kind);
  // Two neighbouring cells read their shared edge from the same array element, so the solved
  // picture matches everywhere by construction.
  const auto solved = [&](Cell c) { return Edges{h[c.y][c.x], v[c.y][c.x + 1], h[c.y + 1][c.x], v[c.y][c.x]}; };

  Drawn out;
  std::array<std::uint64_t, 4> z{};
  std::ranges::generate(z, [&] { return draws.next(); });
  const auto in_quadrant = [](std::uint16_t x0, std::uint16_t y0, std::uint64_t bits) {
    return Cell{static_cast<std::uint16_t>(x0 + (bits & 1)), static_cast<std::uint16_t>(y0 + ((bits >> 1) & 1))};
  };
  // In the last quadrant the bits 00 would give (3, 3), the centre, so they are sent to (4, 4),
  // which the bits 11 give as well.
  out.layout.marks = {in_quadrant(1, 1, z[0]), in_quadrant(3, 1, z[1]), in_quadrant(1, 3, z[2]),
                      (z[3] & 3) == 0 ? Cell{4, 4} : in_quadrant(3, 3, z[3])};
  out.layout.centre = solved(CENTRE);

  std::size_t n = 0;
  for (std::uint16_t x = 0; x < SIDE; ++x) {
    for (std::uint16_t y = 0; y < SIDE; ++y) {
      if (Cell{x, y} != CENTRE) out.solved[n++] = {x, y};
    }
  }
  // A Fisher-Yates shuffle from the back; `i + 1` lets an entry stay where it is.
  for (std::size_t i = PATCHES - 1; i >= 1; --i) std::swap(out.solved[i], out.solved[draws.next() % (i + 1)]);
  out.layout.patches.reserve(PATCHES);
  for (std::size_t i = 0; i < PATCHES; ++i) {
    out.turn[i] = static_cast<std::uint8_t>(draws.next() & 3);
    out.layout.patches.push_back(turned(solved(out.solved[i]), out.turn[i]));
  }
  return out;
}

}  // namespace internal

Edges turned(const Edges &edges, std::uint8_t t) {
  Edges out{};
  // Edge i comes from i - t; the added 4 keeps the index from going below zero. With t = 1, north
  // (0) reads the old west edge (3).
  for (std::size_t i = 0; i < 4; ++i) out[i] = edges[(i + 4 - t % 4) % 4];
  return out;
}

bool Layout::is_marked(Cell cell) const { return std::ranges::find(marks, cell) != marks.end(); }

bool Board::is_slot(std::uint16_t x, std::uint16_t y) const {
  // The bounds are tested here because is_empty_at does not look at them.
  if (x >= SIDE || y >= SIDE || !is_empty_at(x, y)) return false;
  for (std::size_t d = 0; d < 4; ++d) {
    const auto n = neighbour(x, y, d);
    if (n && (*n == CENTRE || cells.contains(*n))) return true;
  }
  return false;
}

bool Board::fits_before(std::uint16_t x, std::uint16_t y, const Edges &edges, std::uint16_t bound) const {
  bool counted = false;
  for (std::size_t d = 0; d < 4; ++d) {
    const auto n = neighbour(x, y, d);
    if (!n) continue;
    const Edges *other = nullptr;
    if (*n == CENTRE) {
      other = &centre;
    } else if (const auto at = cells.find(*n); at != cells.end() && at->second.index < bound) {
      other = &at->second.edges;
    }
    if (!other) continue;
    // One mismatch with a neighbour that counts is enough to refuse, whatever the others say.
    if (edges[d] != (*other)[d ^ 2]) return false;
    counted = true;
  }
  return counted;
}

bool Board::is_empty_at(std::uint16_t x, std::uint16_t y) const {
  const Cell cell{x, y};
  return cell != CENTRE && !cells.contains(cell);
}

Layout layout(std::uint64_t world_seed, std::string_view board) {
  seeded::Draws draws(region::region_seed(world_seed, board));
  return internal::layout(draws).layout;
}

Board replay(const Layout &layout, const world::WildPlacements &stored) {
  std::vector<Placement> pending;
  for (const auto &[index, value] : stored) {
    // Checked before the index is used to look up `layout.patches` below.
    if (index >= layout.patches.size()) continue;
    if (auto p = decode(index, value)) pending.push_back(*p);
  }
  Board board{.centre = layout.centre};
  // A patch placed earlier in a pass already counts for the slots of the later ones.
  for (std::size_t before = pending.size() + 1; !pending.empty() && pending.size() < before;) {
    before = pending.size();
    std::vector<Placement> waiting;
    for (const Placement &p : pending) {
      // A taken cell is no slot either, so the later of two values for one cell keeps waiting and
      // is dropped with the rest when the loop stops.
      if (!board.is_slot(p.cell.x, p.cell.y)) {
        waiting.push_back(p);
        continue;
      }
      const Edges edges = turned(layout.patches[p.index], p.turn);
      board.cells.emplace(p.cell, Placed{.cell = p.cell,
                                         .date = p.date,
                                         .edges = edges,
                                         .index = p.index,
                                         .fits = board.fits_before(p.cell.x, p.cell.y, edges, p.index),
                                         .marked = layout.is_marked(p.cell)});
    }
    pending = std::move(waiting);
  }
  return board;
}

std::optional<std::uint16_t> next_index(const Layout &layout, const Board &board) {
  std::vector<bool> used(layout.patches.size());
  for (const auto &[cell, p] : board.cells) {
    if (p.index < used.size()) used[p.index] = true;
  }
  // Gaps come first: with 0, 1 and 3 placed the answer is 2, so an index whose stored value was
  // left out is handed out again.
  const auto free = std::ranges::find(used, false);
  if (free == used.end()) return std::nullopt;
  return static_cast<std::uint16_t>(free - used.begin());
}

std::int64_t encode(std::uint16_t x, std::uint16_t y, std::uint8_t turn, Date date) {
  // A negative day wraps to a large unsigned number, and its high bits make the packed result
  // negative, which decode() refuses.
  const auto days = static_cast<std::uint64_t>(day_number(date));
  return static_cast<std::int64_t>(std::uint64_t{x} | std::uint64_t{y} << 8 | std::uint64_t{turn & 3u} << 16 |
                                   days << 24);
}

std::vector<effort::Effort> efforts(std::string_view board, const Board &placed) {
  // Widened before the shift, so the top 16 bits of the hash are kept and the low 16 are free for
  // the index.
  const Uint128 base = Uint128{seeded::fnv1a64(board)} << 16;
  std::vector<effort::Effort> out;
  for (const auto &[cell, p] : placed.cells) {
    const std::uint32_t units = (p.fits ? 1 : 0) + (p.marked ? 2 : 0);
    if (units != 0) out.push_back({base | p.index, p.date, units, effort::Source::WildBoard});
  }
  return out;
}

}  // namespace gornbrim::wild
