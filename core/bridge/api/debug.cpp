// Module debug: today, completions and simulated days for the world functions.
#include "core/bridge/api/debug.h"

#include <utility>

#include "core/bridge/api/clock.h"
#include "core/bridge/api/task_records.h"

namespace gornbrim::api::debug {

Date world_today(const Store &store) { return zones::to_local(store.device_timezone(), now()).date; }

std::vector<Completion> completions(std::span<const Task> tasks, const zones::Zone &zone, Date day) {
  return ledger::completions(tasks, zone, day);
}

std::expected<std::vector<Completion>, bridge::FfiError> with_simulated(std::vector<Completion> completions,
                                                                        std::span<const std::string> simulated) {
  completions.reserve(completions.size() + simulated.size());
  Uint128 id = 0;
  for (const std::string &text : simulated) {
    auto day = parse_date_text(text);
    if (!day) return std::unexpected(day.error());
    completions.push_back({.task = --id, .date = *day, .kind = CompletionKind::Done});
  }
  return completions;
}

}  // namespace gornbrim::api::debug
