// Module deco of the world API: a region's camp (region "one"'s open or filled slots and its
// lantern post, the four lantern styles, every owned item), placing an owned item into a slot
// or emptying one, and choosing the lantern's style. A placement's rule check runs again as its
// write's guard, so an item lost or a slot closed meanwhile refuses the write. Any thread.
#pragma once

#include <expected>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/storage/store.h"
#include "core/world/region.h"

namespace gornbrim::api::deco {

// The camp of the region as stored now.
std::expected<bridge::DecoDto, bridge::FfiError> deco_in(const Store &store, const RegionDef &def);

}  // namespace gornbrim::api::deco
