// Module wild of the world API: the three wild boards as the interface draws them, and laying
// the next patch of one. Patches are earned one per distinct day with something finished (or a
// focus session or a check-in) and shared by the boards. A placement's checks run again inside
// its write, on the placements that write read, and its reply is built from those placements and
// the new patch: two placements at once never take one patch index, and nothing can fail once a
// patch is stored. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <vector>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/domain/civil_time.h"
#include "core/storage/store.h"

namespace gornbrim::api::wild {

// Patches earned up to now for the completion list of `date`: the distinct days of completions
// and of efforts other than the wild boards' and the expeditions' own.
std::expected<std::uint32_t, bridge::FfiError> earned(const Store &store, Date date);

// The three boards in table order, as stored now.
std::expected<std::vector<bridge::WildDto>, bridge::FfiError> list(const Store &store, Date date);

}  // namespace gornbrim::api::wild
