// Module daylife of the world API: what a region looks like today (the season, each tree's look,
// the visitor beside the camp and the festival scene), from the tasks alone: no simulated day
// reaches it. Reads, but creates the world record on first use. Any thread.
#pragma once

#include "core/domain/world.h"
#include "core/world/daylife.h"

namespace gornbrim::api::daylife {

// Over every region of the world: revealed tiles, found ids that begin with "fragment_" (the
// story fragments), buildings built.
gornbrim::daylife::Counts tallies(const World &world);

}  // namespace gornbrim::api::daylife
