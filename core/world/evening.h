// The evening reveal's light order: which tiles of a region the evening lights, one after
// another, with the light the player has. Pure over borrowed inputs; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "core/domain/world.h"
#include "core/world/region.h"

namespace gornbrim::evening {

// Again and again, the tile that rules::check_reveal allows with the tiles chosen so far pending,
// nearest to the aim (the camp when none is given), then the higher row, then the western one,
// until none is allowed: the light rule ends the list once the chosen tiles use up the balance.
// The shoal's tide test is not asked, for the order has no date. Quadratic in the region's
// tiles at most.
std::vector<Tile> light_order(const RegionDef &def, const World &world, std::uint32_t balance, bool milestone_done,
                              std::optional<Tile> aim);

}  // namespace gornbrim::evening
