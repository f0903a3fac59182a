// Module festival of the world API: today's festival gift (none, waiting for a task, ready or
// received) with every gift already received, and taking the ready gift into the world as a find
// of a region. Reads take no lock; receiving is one world write. Any thread.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/bridge/error.h"
#include "core/domain/civil_time.h"
#include "core/storage/store.h"
#include "core/world/ledger.h"

namespace gornbrim::api::festival {

// The completions of every task on `today` in the store's device zone, then one per simulated
// day; invalid "malformed date" for a simulated text that is no date.
std::expected<std::vector<Completion>, bridge::FfiError> completions(const Store &store, Date today,
                                                                     std::span<const std::string> simulated);

}  // namespace gornbrim::api::festival
