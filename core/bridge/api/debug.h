// What every world function takes before it reads the world: "today" as the world sees it, the
// tasks' completions, and the simulated days the interface's developer tools add; and module
// debug of the world API, the developer tools themselves, behind a switch that is off in every
// build (their bridge functions refuse, or answer that no day is pretended, and touch nothing).
// Nothing here writes; only world_today reads a clock. Any thread.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

#include "core/bridge/error.h"
#include "core/domain/civil_time.h"
#include "core/domain/task.h"
#include "core/domain/zones.h"
#include "core/storage/store.h"
#include "core/world/ledger.h"

namespace gornbrim::api::debug {

// The developer tools' switch. Nothing turns it on: the tools ship as their refusal, and what
// they would do when on is not built.
inline constexpr bool tools_on = false;

// The bridge clock's date in the store's device zone.
Date world_today(const Store &store);

// The completions of the tasks in that zone, for that day (ledger::completions).
std::vector<Completion> completions(std::span<const Task> tasks, const zones::Zone &zone, Date day);

// One Done completion per simulated day, in list order, with task ids -1, -2, … (two's
// complement over 128 bits: they name no task), appended. A text that is not "YYYY-MM-DD" is
// invalid "malformed date", and nothing is kept.
std::expected<std::vector<Completion>, bridge::FfiError> with_simulated(std::vector<Completion> completions,
                                                                        std::span<const std::string> simulated);

}  // namespace gornbrim::api::debug
