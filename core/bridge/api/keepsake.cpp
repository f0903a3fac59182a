// Module keepsake: a region's keepsakes of the day and their pick-up.
#include "core/bridge/api/keepsake.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/world.h"
#include "core/bridge/call_hook.h"
#include "core/storage/world_store.h"
#include "core/world/keepsake.h"
#include "core/world/region.h"

namespace gornbrim::api::keepsake {
namespace {

using bridge::FfiError;

// What both functions start from: the region, today, and the world (created when missing).
struct KeepsakeDay {
  std::shared_ptr<Store> store;
  const RegionDef *def = nullptr;
  Date today;
  World world;
  std::uint64_t seed = 0;
};

// The steps run in this order because each needs the one before: the region lookup yields the
// store and the definition, the store gives today's date, and only then is the world created. A
// region that fails the lookup therefore returns its error before world_ensure runs.
std::expected<KeepsakeDay, FfiError> keepsake_day(const std::optional<std::string> &region_id) {
  auto call = world::store_and_region(region_id);
  if (!call) return std::unexpected(call.error());
  const Date today = debug::world_today(*call->store);
  auto world = store::world_ensure(*call->store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  // The draw is keyed by a seed derived from the world's seed and the region id together.
  const std::uint64_t seed = region::region_seed(world->seed, call->def->id);
  return KeepsakeDay{
      .store = std::move(call->store), .def = call->def, .today = today, .world = std::move(*world), .seed = seed};
}

}  // namespace

std::vector<bridge::KeptDto> kept(const RegionState &state) {
  std::vector<bridge::KeptDto> out;
  out.reserve(gornbrim::keepsake::ONE.size());
  // The walk goes over the id table and not over state.kept, so the order is fixed and a stored id
  // outside the table is left out.
  for (std::string_view id : gornbrim::keepsake::ONE) {
    const auto count = state.kept.find(id);
    const std::int64_t stored = count == state.kept.end() ? 0 : count->second;
    // The clamp works on 64 bits before narrowing: -3 becomes 0 and 4294967296 becomes 4294967295,
    // where a bare cast would wrap the latter to 0.
    out.push_back({.id = std::string(id),
                   .count = static_cast<std::uint32_t>(
                       std::clamp<std::int64_t>(stored, 0, std::numeric_limits<std::uint32_t>::max()))});
  }
  return out;
}

std::expected<bridge::KeepsakesDto, FfiError> world_keepsakes(std::optional<std::string> region_id) {
  auto day = keepsake_day(region_id);
  if (!day) return std::unexpected(day.error());
  const RegionState &state = day->world.region(day->def->id);
  bridge::KeepsakesDto out{.day = format_date(day->today), .waiting = {}, .kept = kept(state)};
  for (const Keepsake &waiting : gornbrim::keepsake::waiting(*day->def, day->seed, day->today, state)) {
    out.waiting.push_back({.id = std::string(waiting.id), .x = waiting.tile.x, .y = waiting.tile.y});
  }
  return out;
}

std::expected<std::optional<std::string>, FfiError> world_pick_keepsake(bridge::TileDto tile,
                                                                        std::optional<std::string> region_id) {
  auto day = keepsake_day(region_id);
  if (!day) return std::unexpected(day.error());
  const RegionDef &def = *day->def;
  // The world is a parameter so that the same question can be put to the world read here and to
  // the one the write sees. Seed and day stay those of the first look.
  const auto lying = [&](const World &world) {
    return gornbrim::keepsake::at(def, day->seed, day->today, world.region(def.id), tile.x, tile.y);
  };
  const std::optional<std::string_view> id = lying(day->world);
  // Nothing on the tile is a successful empty answer, not an error.
  if (!id) return std::nullopt;

  // The hook stands between look and write, where another pick can still slip in.
  bridge::before_write();
  // The guard compares ids, so a different keepsake on the tile refuses the write as well as an
  // empty tile does.
  auto written = store::world_keep(*day->store, def.id, *id, day->today,
                                   [&](const Record &, const World &now) { return lying(now) == id; });
  if (!written) {
    if (auto failed = world::store_failure(written.error())) return std::unexpected(*failed);
    return std::nullopt;  // picked meanwhile
  }
  if (!*written) return std::nullopt;
  return std::string(*id);
}

}  // namespace gornbrim::api::keepsake
