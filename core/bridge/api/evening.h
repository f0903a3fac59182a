// Module evening of the world API: the evening story (the days since a start), the week story
// (one ISO week), the evening reveal that lights every tile of region "one" the light pays for,
// nearest to an aim first, and the aim's edge tiles. The stories read only; the reveal writes
// once, with its rule check run again as the write's guard. Any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/bridge/error.h"
#include "core/domain/civil_time.h"
#include "core/storage/store.h"
#include "core/world/ledger.h"

namespace gornbrim::api::evening {

struct Completed {
  std::vector<Completion> completions;  // the tasks' for `day`, then the simulated days'
  bool milestone_done = false;
};
// The tasks' completions in the device zone for `day` with the simulated days (ids -1, -2, …);
// a simulated text that is no date is invalid "malformed date".
std::expected<Completed, bridge::FfiError> completions(const Store &store, std::span<const std::string> simulated,
                                                       Date day);

// The ids among `finds` that are finds of region "one", in that region's find order, each once.
std::vector<std::string> known_finds(std::span<const std::string> finds);

struct Balance {
  std::uint32_t balance = 0;
  bool milestone_done = false;
};
// The light not spent yet and the milestone flag, as the world's light gives them (the frame's
// ledger of today with the simulated days).
std::expected<Balance, bridge::FfiError> balance(std::span<const std::string> simulated);

}  // namespace gornbrim::api::evening
