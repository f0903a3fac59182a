// Module gate: gates, their candidates, opening, and the regions this build does not know.
#include "core/bridge/api/gate.h"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/world.h"
#include "core/bridge/call_hook.h"
#include "core/storage/export_import.h"
#include "core/storage/world_store.h"
#include "core/world/rules.h"

namespace gornbrim::api::gate {
namespace {

using bridge::FfiError;
using bridge::GateDenyDto;

// The landmark whose name is the gate's.
constexpr std::string_view gate_landmark = "gate";

// Converts by number, so both enums must give each reason the same value; adding or reordering a
// reason in one alone would report the wrong reason.
GateDenyDto deny_dto(rules::GateDeny deny) { return static_cast<GateDenyDto>(deny); }

FfiError refusal(GateDenyDto why) { return invalid(fmt::format("cannot open gate: {}", bridge::name(why))); }

// The region after `def` in the order of REGIONS, matched by id. None for the last region and for
// one the table does not hold; the first half of the test keeps std::next from stepping past the
// end.
std::optional<std::string> next_region(const RegionDef &def) {
  const auto at = std::ranges::find_if(region::REGIONS, [&](const RegionDef &r) { return r.id == def.id; });
  if (at == region::REGIONS.end() || std::next(at) == region::REGIONS.end()) return std::nullopt;
  return std::string(std::next(at)->id);
}

// The world, the task of `task_id` among the live tasks, and the gate test of the two.
struct Checked {
  World world;
  Task task;
  // Empty when the task may open the gate.
  std::optional<rules::GateDeny> deny;
};

// Both reads come before the id is parsed, so a store error is reported ahead of "malformed id",
// and that ahead of "task not found". The world and the tasks come from two separate reads.
std::expected<Checked, FfiError> checked(const Store &store, const RegionDef &def, std::string_view task_id) {
  auto world = store::world_view(store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  auto exported = store::export_all(store);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  const auto task = std::ranges::find_if(exported->tasks, [&](const Task &t) { return t.id == *id; });
  if (task == exported->tasks.end())
    return std::unexpected(FfiError::of(bridge::ErrorCode::notFound, "task not found"));
  // Must run before the return below, which moves the world and the task out of what was read.
  std::optional<rules::GateDeny> deny = rules::check_gate(def, *world, *task);
  return Checked{.world = std::move(*world), .task = std::move(*task), .deny = deny};
}

}  // namespace

std::expected<bridge::GateDto, FfiError> gate_in(const Store &store, const RegionDef &def) {
  // A list of one region, so `opened.front()` further down is this region's opening day.
  const std::string_view region[] = {def.id};
  auto read = store::world_with_gates(store, region);
  if (!read) return std::unexpected(ffi_error(read.error()));
  const RegionState &state = read->world.region(def.id);
  bridge::GateDto out{
      .region_id = std::string(def.id),
      .revealed = state.revealed.contains(def.gate),
      .open = rules::gate_open(def, read->world),
      .name = std::nullopt,
      .opened_on = std::nullopt,
      .next_region = next_region(def),
  };
  if (const auto name = state.names.find(gate_landmark); name != state.names.end()) out.name = name->second;
  if (const std::optional<Date> &opened = read->opened.front()) out.opened_on = format_date(*opened);
  return out;
}

std::expected<std::optional<GateDenyDto>, FfiError> check_in(const Store &store, const RegionDef &def,
                                                             std::string_view task_id) {
  auto got = checked(store, def, task_id);
  if (!got) return std::unexpected(got.error());
  // A successful answer with no reason in it: the task may open the gate. Failures travel in the
  // unexpected side instead.
  if (!got->deny) return std::nullopt;
  return deny_dto(*got->deny);
}

std::expected<std::optional<GateDenyDto>, FfiError> world_check_gate(std::string task_id,
                                                                     std::optional<std::string> region) {
  // A store or region that cannot be resolved is reported before the task id is looked at.
  auto call = world::store_and_region(region);
  if (!call) return std::unexpected(call.error());
  return check_in(*call->store, *call->def, task_id);
}

std::expected<bridge::GateDto, FfiError> world_gate(std::optional<std::string> region) {
  auto call = world::store_and_region(region);
  if (!call) return std::unexpected(call.error());
  return gate_in(*call->store, *call->def);
}

std::expected<std::vector<bridge::GateCandidateDto>, FfiError> world_gate_candidates(
    std::optional<std::string> region) {
  auto call = world::store_and_region(region);
  if (!call) return std::unexpected(call.error());
  auto world = store::world_view(*call->store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  auto exported = store::export_all(*call->store);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  std::vector<bridge::GateCandidateDto> out;
  // The loop works on Task pointers, so `exported` has to stay alive and unchanged until it ends.
  for (const Task *task : rules::gate_candidates(*call->def, *world, exported->tasks)) {
    // A title that yields no gate name keeps its task off the list; world_open_gate would turn the
    // same task down with "task has no title".
    if (std::optional<std::string> name = rules::gate_name(task->title)) {
      out.push_back({.task_id = task->id.fmt(), .name = std::move(*name)});
    }
  }
  return out;
}

// The gate test runs again inside the write: a gate opened meanwhile refuses with Opened, and
// keeps the name and the day of the opening that came first.
std::expected<bridge::GateDto, FfiError> world_open_gate(std::string task_id, std::optional<std::string> region) {
  auto call = world::store_and_region(region);
  if (!call) return std::unexpected(call.error());
  const RegionDef &def = *call->def;
  // Taken once, before the checks and the write: this is the day handed to the store as the
  // opening day.
  const Date today = debug::world_today(*call->store);
  auto got = checked(*call->store, def, task_id);
  if (!got) return std::unexpected(got.error());
  // This early test spares a write that is bound to be refused and already knows the reason.
  if (got->deny) return std::unexpected(refusal(deny_dto(*got->deny)));
  const std::optional<std::string> name = rules::gate_name(got->task.title);
  if (!name) return std::unexpected(invalid("task has no title"));

  bridge::before_write();
  // Receives the reason when the recheck inside the write refuses, so it has to be declared
  // outside the write and outlive it.
  std::optional<rules::GateDeny> why;
  auto written = store::world_open_gate(*call->store, def.id, *name, today, world::recheck(why, [&](const World &now) {
    // Tests the world as the write finds it, not the one read earlier; the task is still the copy
    // from the first check, the same one the name was taken from.
    return rules::check_gate(def, now, got->task);
  }));
  if (!written) {
    // A failed write means one of two things. An error of the store itself is returned as such;
    // otherwise the recheck refused, and `why` holds its reason. Calling value() on an empty `why`
    // would throw, so the store failure has to be ruled out first.
    if (auto failed = world::store_failure(written.error())) return std::unexpected(*failed);
    return std::unexpected(refusal(deny_dto(why.value())));
  }
  // Read back from the store rather than built from `name` and `today`, so the reply has the same
  // form as that of world_gate.
  return gate_in(*call->store, def);
}

std::expected<bridge::UnknownRegionsDto, FfiError> world_unknown_regions() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // Both fields are worked out from this one read, so the ids and the uncertain balance describe
  // the same world.
  auto world = store::world_view(**held);
  if (!world) return std::unexpected(ffi_error(world.error()));
  return bridge::UnknownRegionsDto{.region_ids = rules::unknown_regions(*world),
                                   .balance_uncertain = rules::balance_uncertain(*world)};
}

}  // namespace gornbrim::api::gate
