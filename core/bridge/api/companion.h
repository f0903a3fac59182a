// Module companion of the world API: the fox of region "two" once it is met and fifty
// completions are made, in the mood of the day, and keeping its gift of the day. Keeping is one
// world write whose guard asks again for the day's gift, so the gift is kept once a day, also
// by two calls at once. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/bridge/error.h"
#include "core/storage/store.h"

namespace gornbrim::api::companion {

// The work of world_take_companion_gift on a borrowed store: the id of the gift kept just now;
// none when the fox is not met, fewer than fifty completions are made (simulated days do not
// count), the day has no gift or it was kept today already.
std::expected<std::optional<std::string>, bridge::FfiError> take_gift_in(Store &store);

}  // namespace gornbrim::api::companion
