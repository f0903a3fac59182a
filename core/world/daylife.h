// Day life: the trees that stand on a region's open ground and change their look with the
// seasons, and the visitor beside the camp. Every value is drawn from the region seed and the
// date through seeded.h and recomputed per call, never stored. Pure functions over borrowed
// inputs: no clock, no failure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/world.h"
#include "core/world/region.h"
#include "core/world/season.h"

namespace gornbrim {

// In the bridge's order.
enum class VisitorKind : std::uint8_t { Owl = 0, Antelope = 1 };

struct Tree {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  Season look = Season::Spring;  // the season whose picture the tree shows
  bool operator==(const Tree &) const = default;
};

struct Visitor {
  std::string_view sprite{};  // a static text: "owl_tet", "antelope_week" …
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  VisitorKind kind = VisitorKind::Owl;
  bool operator==(const Visitor &) const = default;
};

struct DayLife {
  std::vector<Tree> trees{};  // at most six, ascending by (x, y)
  std::optional<Visitor> visitor{};
  Season season = Season::Spring;  // the date's
  bool operator==(const DayLife &) const = default;
};

namespace daylife {

// What the owl may speak of, taken from the world record: revealed tiles over all regions,
// found ids beginning with "fragment_", buildings built over all regions.
struct Counts {
  std::uint32_t revealed = 0;
  std::uint32_t fragments = 0;
  std::uint32_t built = 0;
};

// On a building's footprint: the `size` tiles from its site eastward on the site's row.
bool on_footprint(const RegionDef &def, Tile tile);

// At most six grass or forest tiles outside the free block, the gift, the gate, landmarks and
// footprints, chosen by a seeded score; ascending by (x, y).
std::vector<Tile> tree_spots(const RegionDef &def, std::uint64_t region_seed);
// The free tile west of the camp unless a footprint covers it, else the first free tile (in the
// table's order) that is neither the camp nor on a footprint, else the gift tile.
Tile visit_spot(const RegionDef &def);
// The tree spots and the visit spot: no keepsake lies there.
std::set<Tile> reserved(const RegionDef &def, std::uint64_t region_seed);

// A Saturday or Sunday whose week, from its Monday to the date, holds at least three of `days`.
bool week_praise(Date date, const std::set<Date> &days);

// A festival owl; else an antelope on a praised weekend; else an owl on about two days in seven.
std::optional<Visitor> visit(const RegionDef &def, std::uint64_t region_seed, Date date, const std::set<Date> &days,
                             const Counts &counts);

// The trees with their looks (each takes the new season's look on a seeded day within the
// season's first fourteen), the visitor and the season of the date.
DayLife day_life(const RegionDef &def, std::uint64_t region_seed, Date date, const std::set<Date> &days,
                 const Counts &counts);

}  // namespace daylife
}  // namespace gornbrim
