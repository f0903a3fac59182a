// Module debug: today, completions and simulated days for the world functions, and the
// developer tools as they ship (off).
#include "core/bridge/api/debug.h"

#include <utility>

#include "bridge_core/api.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"

namespace gornbrim::api::debug {
namespace {

static_assert(!tools_on, "the developer tools' behaviour when on is not built");

// The refusal of every tool while the switch is off; nothing is read, parsed or borrowed.
bridge::FfiError tools_off() { return invalid("developer tools are off"); }

}  // namespace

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

// The tools.

std::expected<void, bridge::FfiError> debug_jump_to_mist_forest() { return std::unexpected(tools_off()); }

std::expected<std::string, bridge::FfiError> debug_open_next_gate() { return std::unexpected(tools_off()); }

std::optional<std::string> debug_pretend_day() { return std::nullopt; }

std::expected<std::vector<bridge::PretendPresetDto>, bridge::FfiError> debug_pretend_presets() {
  return std::unexpected(tools_off());
}

std::expected<void, bridge::FfiError> debug_set_pretend_day(std::optional<std::string>, bool) {
  return std::unexpected(tools_off());
}

}  // namespace gornbrim::api::debug
