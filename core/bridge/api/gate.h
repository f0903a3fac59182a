// Module gate of the world API: a region's gate (hidden, waiting, open), the finished milestone
// tasks that may open it, the test of one task, opening it after a task, and the regions the
// world record holds that this build does not know. Opening runs the gate test again as its
// write's guard, so of two openings at once only one names the gate. Any thread.
#pragma once

#include <expected>
#include <optional>
#include <string_view>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/storage/store.h"
#include "core/world/region.h"

namespace gornbrim::api::gate {

// The region's gate as the stored world has it, its opening day read from the same record.
std::expected<bridge::GateDto, bridge::FfiError> gate_in(const Store &store, const RegionDef &def);

// Why the task of `task_id` may not open the region's gate, or none when it may: invalid
// "malformed id", notFound "task not found".
std::expected<std::optional<bridge::GateDenyDto>, bridge::FfiError> check_in(const Store &store, const RegionDef &def,
                                                                             std::string_view task_id);

}  // namespace gornbrim::api::gate
