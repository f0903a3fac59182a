// The reveal check of rules.h with the tiles of the same action given as a membership test and
// the number of them that cost light, so that a caller holding many of them (the evening's light
// order) tests a set instead of rescanning a list. Internal to core/world: rules::check_reveal
// is this check over its list.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

#include "core/domain/world.h"
#include "core/world/region.h"
#include "core/world/rules.h"

namespace gornbrim::rules::internal {

// West, east, north, south, in u16 arithmetic: a step off the edge wraps to 65535 (or 0), which
// no table's tile is.
inline std::array<Tile, 4> neighbours(std::uint16_t x, std::uint16_t y) {
  const auto step = [](std::uint16_t v, int by) { return static_cast<std::uint16_t>(v + by); };
  return {Tile{step(x, -1), y}, Tile{step(x, 1), y}, Tile{x, step(y, -1)}, Tile{x, step(y, 1)}};
}

// `is_pending(tile)` tells whether a tile is among the action's earlier tiles; `paid` is how many
// of them are neither free nor the gift.
template <typename IsPending>
std::optional<RevealDeny> check_reveal(const RegionDef &def, const World &world, std::uint32_t balance,
                                       bool milestone_done, std::uint16_t x, std::uint16_t y,
                                       const IsPending &is_pending, std::uint64_t paid) {
  const Tile tile{x, y};
  const RegionState &state = world.region(def.id);
  if (x >= def.width || y >= def.height) return RevealDeny::OutOfBounds;
  if (def.in_free_block(tile) || state.revealed.contains(tile)) return RevealDeny::Explored;
  if (def.is_water(x, y)) return RevealDeny::Water;
  if (y < def.bridge_row && !built_with(def, world, BuildingKind::Cross)) return RevealDeny::NeedBridge;

  const auto reachable = [&](Tile n) { return def.in_free_block(n) || state.revealed.contains(n) || is_pending(n); };
  if (std::ranges::none_of(neighbours(x, y), reachable)) return RevealDeny::NotAdjacent;
  if (!milestone_done && tile == def.gate) return RevealDeny::Gate;
  if (balance_uncertain(world)) return RevealDeny::NeedLight;
  if (tile == def.gift) return std::nullopt;
  if (balance < 1 + paid) return RevealDeny::NeedLight;
  return std::nullopt;
}

}  // namespace gornbrim::rules::internal
