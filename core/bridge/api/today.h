// Module today of the world API: the figures of today's light bar (the light today's tasks gave,
// where further tasks start to give less, the most the day gives, the tasks done). Only the
// tasks and the simulated days count; efforts never do. Reads; any thread.
#pragma once

#include <expected>
#include <span>
#include <string>

#include "core/bridge/error.h"
#include "core/domain/task.h"
#include "core/storage/store.h"
#include "core/world/today.h"

namespace gornbrim::api::today {

// The figures of the tasks' completions and the simulated days (ids -1, -2, …) dated today in
// the store's device zone; a simulated text that is no date is invalid "malformed date".
std::expected<Today, bridge::FfiError> figures(const Store &store, std::span<const Task> tasks,
                                               std::span<const std::string> simulated);

}  // namespace gornbrim::api::today
