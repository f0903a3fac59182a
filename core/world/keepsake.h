// Keepsakes: the few small things that lie on a region's open land each day, drawn from the
// region seed and the date through seeded.h and never stored; only a pick-up is (the world's
// keep edit). Pure functions over borrowed inputs: no clock, no failure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/world.h"
#include "core/world/region.h"

namespace gornbrim {

struct Keepsake {
  Tile tile{};
  std::string_view id{};  // always one of keepsake::ONE
  bool operator==(const Keepsake &) const = default;
};

namespace keepsake {

// Every region's keepsakes. Their order is drawn data: the day's shuffle and the fox's gift
// depend on it.
inline constexpr std::array<std::string_view, 8> ONE{"feather", "fallen_leaf", "wildflower",   "river_pebble",
                                                     "acorn",   "clover",      "mushroom_cap", "snail_shell"};

// Three to five keepsakes (fewer when the land runs short) on distinct tiles of the open land
// (revealed or free), never on water, the camp, a landmark, a footprint, a tree or visit spot,
// region "one"'s decoration slots and lantern post, or the tiles west and north-west of the camp;
// in the order they were placed.
std::vector<Keepsake> keepsakes(const RegionDef &def, std::uint64_t region_seed, Date date, const RegionState &state);
// The date's keepsakes without those kept on that date.
std::vector<Keepsake> waiting(const RegionDef &def, std::uint64_t region_seed, Date date, const RegionState &state);
// The id of the first waiting keepsake on the tile.
std::optional<std::string_view> at(const RegionDef &def, std::uint64_t region_seed, Date date, const RegionState &state,
                                   std::uint16_t x, std::uint16_t y);

}  // namespace keepsake
}  // namespace gornbrim
