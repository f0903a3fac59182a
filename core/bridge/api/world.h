// Module world of the world API: the frame every world function starts from (the ledger of what
// earns light, read with the world record, and the light that follows), the world record as the
// interface sees it, the world switch, the spring tide and the previews of the light an act
// would earn (they change only their loaded copy of the tasks). Nothing is cached: each call reads the tasks, the world
// record and the effort history again, as separate reads with no snapshot across them; a preview reads each once for
// all the ledgers it compares. Nothing here writes.
//
// The module's actions (reveal, build, names, the one-time import) give their rule check to the
// world store's writer as its guard as well as running it on their read: two actions racing on
// one balance are decided inside the writes, so they cannot both spend it.
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge_core/dto.h"
#include "core/bridge/error.h"
#include "core/domain/focus.h"
#include "core/domain/task.h"
#include "core/domain/world.h"
#include "core/domain/zones.h"
#include "core/storage/world_store.h"
#include "core/world/effort.h"
#include "core/world/ledger.h"
#include "core/world/region.h"

namespace gornbrim::api::world {

// What earns light, for one call.
struct Ledger {
  std::vector<Completion> completions;      // the tasks', then one per simulated day
  std::vector<effort::Effort> efforts;      // the history, the extra sessions', the focused tasks'
  std::optional<std::string> lantern_task;  // the id of the task holding today's lantern
  bool milestone_done = false;
};

struct State {
  World world;
  Ledger ledger;
};

// The region an argument names: none is "one"; an id of no region is invalid "unknown region".
std::expected<const RegionDef *, bridge::FfiError> region_of(const std::optional<std::string> &id);

// The open store and the region an argument names, for the calls that ask the store first.
struct StoreRegion {
  std::shared_ptr<Store> store;
  const RegionDef *def = nullptr;
};
std::expected<StoreRegion, bridge::FfiError> store_and_region(const std::optional<std::string> &id);

// The bridge error of a world write that failed in the store; none when its guard refused.
std::optional<bridge::FfiError> store_failure(const store::WorldWriteError &error);

// A write's guard that runs `check` again on the world as the write finds it: a refusal rolls
// the write back and is kept in `why` for the answer.
template <class Deny, class Check>
store::WorldGuard recheck(std::optional<Deny> &why, Check check) {
  return [&why, check = std::move(check)](const Record &, const World &now) {
    why = check(now);
    return !why;
  };
}

// The ledger of the tasks (in the store's export order) with the simulated days, in the open
// store's device zone and today. The extra sessions count as stored ones; every focus entry of
// the excluded task is left out of the focused tasks' efforts.
std::expected<Ledger, bridge::FfiError> ledger_with(std::span<const Task> tasks, std::span<const std::string> simulated,
                                                    std::span<const FocusSession> extra_sessions,
                                                    std::optional<Uint128> excluded_task);
// The stored world (the default world while none is stored: nothing is created) and the ledger
// of every task with the simulated days.
std::expected<State, bridge::FfiError> state(std::span<const std::string> simulated);

// Earned over all regions, spent, the balance (never below 0), the distinct (task, day) pairs
// of completions that are not lantern steps, the milestone flag.
bridge::LightDto light(const World &world, const Ledger &ledger);

// Marks the task of `id` done now in the loaded list: a task without a rule gets the clock's time
// as its completion (a done one moves to now); a repeating one steps its `completed_until` past
// its next occurrence in the zone. notFound "task not found"; invalid "cannot repeat" when the
// rule has no occurrence to step past (no due and no completed_until, or the series has ended).
std::expected<void, bridge::FfiError> complete_now(std::vector<Task> &tasks, const RecordId &id,
                                                   const zones::Zone &zone);

// The region's tiles, finds (festival gifts left out), buildings and names in their stored
// order, with the light of the whole world and the lantern task.
bridge::WorldDto world_dto(const World &world, std::string_view region_id, const Ledger &ledger);

}  // namespace gornbrim::api::world
