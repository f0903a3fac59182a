// Module today: today's light figures.
#include "core/bridge/api/today.h"

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/store_handle.h"
#include "core/storage/export_import.h"

namespace gornbrim::api::today {

// The day is read from the store once and used for both steps, so the completions and the figures
// agree on what today is.
std::expected<Today, bridge::FfiError> figures(const Store &store, std::span<const Task> tasks,
                                               std::span<const std::string> simulated) {
  const Date day = debug::world_today(store);
  // Simulated days join the real completions here; one that cannot be read ends the call before
  // any figure is computed.
  auto completions = debug::with_simulated(debug::completions(tasks, store.device_timezone(), day), simulated);
  if (!completions) return std::unexpected(completions.error());
  return gornbrim::today::today(*completions, day);
}

std::expected<bridge::TodayDto, bridge::FfiError> world_today(std::vector<std::string> simulated) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // Only the tasks of the export are used, and figures takes them as a span, so `exported` must
  // outlive that call.
  auto exported = store::export_all(**held);
  if (!exported) return failed<bridge::TodayDto>(exported.error());
  auto got = figures(**held, exported->tasks, simulated);
  if (!got) return std::unexpected(got.error());
  return bridge::TodayDto{.light = got->light, .taper_from = got->taper_from, .cap = got->cap, .tasks = got->tasks};
}

}  // namespace gornbrim::api::today
