// Module keepsake of the world API: the keepsakes waiting in a region today with the region's
// kept counts, and picking one up. The day's keepsakes are drawn, never stored; a pick is one
// world write whose guard looks again at what waits on the tile, so two picks of one keepsake
// on one day, even at once, count once. Any thread.
#pragma once

#include <vector>

#include "bridge_core/dto.h"
#include "core/domain/world.h"

namespace gornbrim::api::keepsake {

// One record per keepsake id in table order: the region's count of it, a negative or missing
// count read as 0 and a larger one as 4294967295.
std::vector<bridge::KeptDto> kept(const RegionState &state);

}  // namespace gornbrim::api::keepsake
