// Module places of the world API: the world story's progress (the lamplighter's open letters,
// the places reached in every region, the great lamp's count). The world and both gate days
// that start the lamp's count come from one read of the world record, so a failed read fails
// the call instead of showing the lamp as not started. Reads only; any thread.
#pragma once

#include <vector>

#include "bridge_core/dto.h"
#include "core/domain/world.h"

namespace gornbrim::api::places {

// The reached places of every region, the regions in their fixed order; in each its buildings,
// then its landmarks.
std::vector<bridge::PlaceDto> places_of(const World &world);

}  // namespace gornbrim::api::places
