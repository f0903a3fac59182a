// Module companion: the fox's mood of the day and its gift.
#include "core/bridge/api/companion.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/world.h"
#include "core/bridge/call_hook.h"
#include "core/storage/export_import.h"
#include "core/storage/world_store.h"
#include "core/world/companion.h"

namespace gornbrim::api::companion {
namespace {

using bridge::FfiError;

// The fox's home, where its gifts are kept.
constexpr std::string_view fox_region = "two";
// Completions before the fox comes.
constexpr std::size_t fox_completions = 50;

bridge::CompanionMoodDto mood_dto(CompanionMood mood) {
  switch (mood) {
    case CompanionMood::sleeping:
      return bridge::CompanionMoodDto::sleeping;
    case CompanionMood::playful:
      return bridge::CompanionMoodDto::playful;
    case CompanionMood::glad:
      return bridge::CompanionMoodDto::glad;
    case CompanionMood::welcoming:
      return bridge::CompanionMoodDto::welcoming;
  }
  return bridge::CompanionMoodDto::sleeping;
}

}  // namespace

std::expected<std::optional<std::string>, FfiError> take_gift_in(Store &store) {
  // One reading of the day serves the count, the choice of gift and the write's guard, so a
  // midnight passing during the call cannot mix two days.
  const Date today = debug::world_today(store);
  auto world = store::world_ensure(store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  auto exported = store::export_all(store);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  // Only completions from the store count here; world_companion also adds simulated days, so it
  // can show the fox while this still returns none.
  const std::vector<Completion> done = debug::completions(exported->tasks, store.device_timezone(), today);
  if (!gornbrim::companion::met(*world) || done.size() < fox_completions) return std::nullopt;
  const std::optional<std::string_view> gift = gornbrim::companion::gift(*world, today);
  if (!gift) return std::nullopt;

  // The hook runs after the early checks and before the write. A call held here goes on with a
  // gift chosen from a world that may have changed since, which is why the guard below asks again.
  bridge::before_write();
  // The guard judges the world as the write finds it: the fox must still be met and the day's gift
  // must still be the one chosen above. With two calls at once, the later write finds the gift
  // gone and keeps nothing.
  auto written = store::world_keep(store, fox_region, *gift, today, [&](const Record &, const World &now) {
    return gornbrim::companion::met(now) && gornbrim::companion::gift(now, today) == gift;
  });
  // Two outcomes are told apart here: a failure of the store goes to the caller as an error, while
  // any other refusal means there is nothing to keep and becomes none.
  if (!written) {
    if (auto failed = world::store_failure(written.error())) return std::unexpected(*failed);
    return std::nullopt;  // kept meanwhile
  }
  if (!*written) return std::nullopt;
  return std::string(*gift);
}

// Works out the fox from the world, the completions and today's lantern tasks without writing
// anything. An absent fox is none and not an error.
std::expected<std::optional<bridge::CompanionDto>, FfiError> world_companion(std::vector<std::string> simulated) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const Store &s = **held;
  const Date today = debug::world_today(s);
  auto world = store::world_view(s);
  if (!world) return std::unexpected(ffi_error(world.error()));
  auto exported = store::export_all(s);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  // The simulated days are joined to the stored completions before the fox is asked for, so they
  // count towards its coming and its mood. A malformed date among them fails the whole call.
  auto done = debug::with_simulated(debug::completions(exported->tasks, s.device_timezone(), today), simulated);
  if (!done) return std::unexpected(done.error());
  // Subtasks and deleted tasks do not count, so a lantern set only on a subtask leaves the mood as
  // it was.
  const bool lantern_today = std::ranges::any_of(
      exported->tasks, [&](const Task &task) { return !task.deleted && !task.parent_id && task.lantern_on == today; });
  const std::optional<Companion> fox = gornbrim::companion::companion(*world, *done, lantern_today, today);
  if (!fox) return std::nullopt;
  bridge::CompanionDto out{.mood = mood_dto(fox->mood), .days_away = fox->rest_days, .gift = std::nullopt};
  if (fox->gift) out.gift = std::string(*fox->gift);
  return out;
}

std::expected<std::optional<std::string>, FfiError> world_take_companion_gift() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return take_gift_in(**held);
}

}  // namespace gornbrim::api::companion
