// Wild boards: three 6 × 6 puzzle boards whose solved picture, patch order, turns and marked
// cells follow from the world seed and the board id (157 draws of seeded.h's stream), so only
// the placements are stored, one packed integer per patch; the board is rebuilt by replaying
// them on every use. Stored values from other devices that do not decode, lie outside the grid
// or name a taken cell are left out, never reported. Pure functions without failure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/world.h"
#include "core/world/effort.h"

namespace gornbrim::wild {

struct WildDef {
  std::string_view board{};
  std::string_view region{};  // the region whose opening opens the board
};

inline constexpr std::array<WildDef, 3> WILDS{{{"wild_a", "two"}, {"wild_b", "three"}, {"wild_c", "five"}}};

// An edge kind, 0 to 3; the rules only compare kinds.
using Edge = std::uint8_t;
// A patch's edges north, east, south, west; the opposite of direction d is d ^ 2.
using Edges = std::array<Edge, 4>;
// A cell (x, y), x growing eastwards and y southwards; cells are ordered by x, then y.
using Cell = Tile;

inline constexpr std::uint16_t SIDE = 6;
inline constexpr Cell CENTRE{3, 3};

// The edges after t quarter turns clockwise (t taken modulo 4): the north edge becomes edge t.
Edges turned(const Edges &edges, std::uint8_t t);

struct Layout {
  std::vector<Edges> patches{};  // the 35 patches as they come, turned; a patch's index is its position
  std::array<Cell, 4> marks{};   // one per quadrant, distinct, off the border and the centre
  Edges centre{};
  bool is_marked(Cell cell) const;
  bool operator==(const Layout &) const = default;
};

struct Placed {
  Cell cell{};
  Date date{};
  Edges edges{};  // as turned by the player
  std::uint16_t index = 0;
  bool fits = false;  // its edges match every neighbour of a lower index, and the centre beside it
  bool marked = false;
  bool operator==(const Placed &) const = default;
};

struct Board {
  std::map<Cell, Placed> cells{};  // never the centre
  Edges centre{};

  // Inside the grid, empty, not the centre, and next to the centre or a placed patch.
  bool is_slot(std::uint16_t x, std::uint16_t y) const;
  // The edges match every neighbour that is the centre or holds a patch of an index below
  // `bound`; false when no neighbour counts. The cell's own content is not looked at.
  bool fits_before(std::uint16_t x, std::uint16_t y, const Edges &edges, std::uint16_t bound) const;
  bool fits(std::uint16_t x, std::uint16_t y, const Edges &edges) const { return fits_before(x, y, edges, 0xFFFF); }
  // Not the centre and holding no patch; the grid's bounds are not checked.
  bool is_empty_at(std::uint16_t x, std::uint16_t y) const;
};

Layout layout(std::uint64_t world_seed, std::string_view board);
// Decodes the stored values by ascending index and places them in passes (a value whose cell is
// not yet a slot waits for the next pass) until a pass places none; a patch fits by the
// neighbours of lower index.
Board replay(const Layout &layout, const world::WildPlacements &stored);
// The smallest patch index no placed patch carries; none on a complete board.
std::optional<std::uint16_t> next_index(const Layout &layout, const Board &board);
// x | y << 8 | (turn & 3) << 16 | days since 1970-01-01 << 24, on 64 bits: negative before 1970.
std::int64_t encode(std::uint16_t x, std::uint16_t y, std::uint8_t turn, Date date);
// One record per placed patch that fits (1 unit) or lies on a mark (2 units), in cell order,
// with the id fnv1a64(board) << 16 | index.
std::vector<effort::Effort> efforts(std::string_view board, const Board &placed);

}  // namespace gornbrim::wild
