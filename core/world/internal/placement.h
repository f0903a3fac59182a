// region::place with its attempt count shown and its cap as a parameter, for the tests that
// watch how many attempts the tables need and what the cap does. Internal to core/world.
#pragma once

#include <cstdint>

#include "core/world/region.h"

namespace gornbrim::region::internal {

struct Placement {
  Region region;
  std::uint32_t attempt = 0;  // the attempt taken
  bool complete = false;      // false when no attempt within the cap succeeded
};

// At least one attempt, whatever `cap`.
Placement place(const RegionDef &def, std::uint64_t region_seed, std::uint32_t cap);

}  // namespace gornbrim::region::internal
