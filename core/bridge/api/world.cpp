// Module world: the world's frame (ledger, state, light), its three views (a region's world, its
// fixed map, the atlas), the actions reveal, build, landmark names and the one-time import, the
// world switch, the spring tide and the light-gain previews.
#include "core/bridge/api/world.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <utility>
#include <variant>

#include "bridge_core/api.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/focus.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/bridge/call_hook.h"
#include "core/common/utf8.h"
#include "core/storage/completion.h"
#include "core/storage/export_import.h"
#include "core/storage/habit_store.h"
#include "core/storage/world_store.h"
#include "core/world/festival.h"
#include "core/world/rules.h"
#include "core/world/season.h"

namespace gornbrim::api::world {
namespace {

using bridge::FfiError;
using bridge::WorldDenyDto;

// The region an absent argument means, which the import writes and the atlas always opens.
constexpr std::string_view region_one = "one";
// The landmark the import's one name is for.
constexpr std::string_view import_landmark = "pillar";

// No default case, so a compiler that warns about unhandled enumerators can point out a new
// RevealDeny value. The return after the switch is reached only by a value that no case names.
WorldDenyDto deny_dto(rules::RevealDeny deny) {
  switch (deny) {
    case rules::RevealDeny::OutOfBounds:
      return WorldDenyDto::OutOfBounds;
    case rules::RevealDeny::Explored:
      return WorldDenyDto::Explored;
    case rules::RevealDeny::Water:
      return WorldDenyDto::Water;
    case rules::RevealDeny::NeedBridge:
      return WorldDenyDto::NeedBridge;
    case rules::RevealDeny::NotAdjacent:
      return WorldDenyDto::NotAdjacent;
    case rules::RevealDeny::NeedLight:
      return WorldDenyDto::NeedLight;
    case rules::RevealDeny::Gate:
      return WorldDenyDto::Gate;
    case rules::RevealDeny::HighWater:
      return WorldDenyDto::HighWater;
  }
  return WorldDenyDto::OutOfBounds;
}

// Built and NeedLight stand for themselves on the interface side, and NeedLight is the same
// WorldDenyDto value a reveal answers with. As above, the last return is reached only by a value
// outside the cases.
WorldDenyDto deny_dto(rules::BuildDeny deny) {
  switch (deny) {
    case rules::BuildDeny::Built:
      return WorldDenyDto::Built;
    case rules::BuildDeny::NeedBlueprint:
      return WorldDenyDto::NeedBlueprint;
    case rules::BuildDeny::NeedSite:
      return WorldDenyDto::NeedSite;
    case rules::BuildDeny::NeedLight:
      return WorldDenyDto::NeedLight;
  }
  return WorldDenyDto::Built;
}

// The type of Deny picks one of the two overloads above. An empty optional stays empty: it means
// the rules have no objection, and the two check calls hand it to the interface in that sense.
template <typename Deny>
std::optional<WorldDenyDto> deny_dto(const std::optional<Deny> &deny) {
  if (!deny) return std::nullopt;
  return deny_dto(*deny);
}

// "cannot reveal: NeedLight".
FfiError refusal(std::string_view action, WorldDenyDto why) {
  return invalid(fmt::format("cannot {}: {}", action, bridge::name(why)));
}

bridge::TileDto tile_dto(Tile tile) { return {.x = tile.x, .y = tile.y}; }

// Takes the same two steps as light(), earned first and then the balance on the same world, so the
// balance a check goes by agrees with the one the frame shows.
std::uint32_t balance_of(const World &world, const Ledger &ledger) {
  return rules::balance(rules::earned_all(world, ledger.completions, ledger.efforts), world);
}

// A guarded world write's answer: the world as written; the guard's refusal as "cannot <action>:
// <why>"; or the store's error.
template <typename Deny>
std::expected<World, FfiError> written_or_refused(store::WorldWrite<World> written, std::string_view action,
                                                  const std::optional<Deny> &why) {
  // The three outcomes are told apart in this order. What is neither a written world nor a store
  // error can only be the guard's refusal, and then the guard has left its reason in `why`;
  // value() would throw on an empty one. `why` has to be a reference: the caller passes it in the
  // same call that runs the write, so a copy could be made before the guard fills it.
  if (written) return std::move(*written);
  if (auto failed = store_failure(written.error())) return std::unexpected(*failed);
  return std::unexpected(refusal(action, deny_dto(why.value())));
}

// The reveal's rules on one world: the tile itself, then each cluster tile with the tiles before
// it as pending, so the whole batch is open ground and paid for. Run on the read before the
// write and again as the write's guard.
std::optional<rules::RevealDeny> check_reveal_batch(const RegionDef &def, const World &world, const Ledger &ledger,
                                                    Tile tile, std::span<const Tile> cluster, Date today) {
  // Worked out from the world passed in, not handed over by the caller, so when this runs as the
  // write's guard, light spent by another call in the meantime is already counted. The ledger
  // stays the one read before the write.
  const std::uint32_t balance = balance_of(world, ledger);
  if (auto deny = rules::check_reveal_on(def, world, balance, ledger.milestone_done, tile.x, tile.y, {}, today)) {
    return deny;
  }
  // With tile A and cluster {B, C}, A is checked with nothing pending, B with {A} and C with {A,
  // B}. The first refusal ends the loop, so one bad tile refuses the whole batch. Only A's check
  // is given the day.
  std::vector<Tile> batch{tile};
  for (Tile next : cluster) {
    if (auto deny = rules::check_reveal(def, world, balance, ledger.milestone_done, next.x, next.y, batch)) return deny;
    batch.push_back(next);
  }
  return std::nullopt;
}

// Like the reveal's check, it takes the balance from the world it is given, so it can judge both
// the world read first and the one the write sees.
std::optional<rules::BuildDeny> check_build_on(const RegionDef &def, const World &world, const Ledger &ledger,
                                               const BuildingDef &building) {
  return rules::check_build(def, world, building, balance_of(world, ledger));
}

// On success the pointer is not null, so callers dereference it without a check of their own.
std::expected<const BuildingDef *, FfiError> building_of(const RegionDef &def, std::string_view id) {
  const BuildingDef *building = def.building(id);
  if (building == nullptr) return std::unexpected(invalid("unknown building"));
  return building;
}

// The import's guard: region "one" holds no revealed tile, find or building (names aside).
bool untouched(const World &world) {
  const RegionState &one = world.region(region_one);
  return one.revealed.empty() && one.found.empty() && one.built.empty();
}

// Writes a one-byte letter as UTF-8, reading it as Latin-1, whose codes equal the first 256 code
// points. Code 0xE9 gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9, the two bytes of "é". The cast
// to unsigned char matters: where char is signed, such a letter would be negative, pass the test
// below 0x80 and go out as a single invalid byte.
std::string letter_text(char letter) {
  const auto code = static_cast<unsigned char>(letter);
  if (code < 0x80) return std::string(1, letter);
  return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

// Joins two sources: the fixed map from `def`, and the finds from `placed`, whose positions come
// from the world's seed. A find read from `def` would have no seeded position to show.
bridge::RegionDto region_dto(const RegionDef &def, const Region &placed) {
  bridge::RegionDto out{
      .id = std::string(def.id),
      .width = def.width,
      .height = def.height,
      .bridge_row = def.bridge_row,
      .rows = {},
      .free_tiles = {},
      .camp_tile = tile_dto(def.camp),
      .gift_tile = tile_dto(def.gift),
      .gate_tile = tile_dto(def.gate),
      .finds = {},
      .landmarks = {},
      .sites = {},
      .cluster = std::nullopt,
  };
  for (std::string_view row : def.rows) out.rows.emplace_back(row);
  for (Tile tile : def.free) out.free_tiles.push_back(tile_dto(tile));
  for (const Find &find : placed.finds) out.finds.push_back({.id = std::string(find.id), .x = find.x, .y = find.y});
  for (const Landmark &landmark : def.landmarks) {
    out.landmarks.push_back({.id = std::string(landmark.id), .x = landmark.x, .y = landmark.y});
  }
  for (const BuildingDef &building : def.buildings) {
    // The effect is carried over by number, not by name, so BuildingKind and bridge::EffectDto
    // must keep the same values for the same effects; a value added to or moved in one has to be
    // matched in the other.
    out.sites.push_back({.building = std::string(building.id),
                         .x = building.site.x,
                         .y = building.site.y,
                         .size = building.size,
                         .cost = building.cost,
                         .plan = std::string(building.plan),
                         .effect = static_cast<bridge::EffectDto>(building.kind)});
  }
  if (def.cluster)
    out.cluster = bridge::ClusterDto{.letter = letter_text(def.cluster->letter), .max_extra = def.cluster->count};
  return out;
}

// A focus session of this many minutes earns the most; a longer one counts as this long.
constexpr std::uint32_t longest_session = 180;

// Zero when the act earns nothing or the total falls. The test comes first because the numbers are
// unsigned: from 5 to 3, a plain subtraction would give 4294967294.
std::uint32_t gain(std::uint32_t before, std::uint32_t after) { return after > before ? after - before : 0; }

// The tasks (the lists dropped) and the world record, as the frame and the previews read them.
struct Loaded {
  // A shared handle, so the store stays alive for as long as a preview works on what was loaded
  // from it.
  std::shared_ptr<Store> store;
  std::vector<Task> tasks;
  World world;
};

// The tasks and the world come from two calls, one after the other. A world that changes
// afterwards is why reveal and build run their rules again inside the write, on the world that
// write reads.
std::expected<Loaded, FfiError> load() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto exported = store::export_all(**held);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  auto world = store::world_view(**held);
  if (!world) return std::unexpected(ffi_error(world.error()));
  return Loaded{.store = std::move(*held), .tasks = std::move(exported->tasks), .world = std::move(*world)};
}

// Land tiles that are open, in whole percent.
std::uint8_t open_percent(const RegionDef &def, const World &world) {
  // Water is left out of both counts, so a crossing built on water does not move the figure.
  std::uint32_t land = 0;
  std::uint32_t open = 0;
  for (Tile tile : def.all_tiles()) {
    if (def.is_water(tile.x, tile.y)) continue;
    ++land;
    if (rules::is_open(def, world, tile.x, tile.y)) ++open;
  }
  // Rounds down: 7 open tiles of 9 give 700 / 9 = 77, and 199 of 200 give 99, so 100 means that no
  // land tile is left closed. A region without land answers 0 instead of dividing by zero.
  return land == 0 ? 0 : static_cast<std::uint8_t>(open * 100 / land);
}

}  // namespace

// An absent id means region "one", but an id that is present and unknown, an empty string among
// them, is looked up as it stands and refused. On success the pointer is not null.
std::expected<const RegionDef *, FfiError> region_of(const std::optional<std::string> &id) {
  const RegionDef *def = region::by_id(id ? std::string_view(*id) : region_one);
  if (def == nullptr) return std::unexpected(invalid("unknown region"));
  return def;
}

// Asks for the store first, so when both would fail the store's error is the one answered. The
// calls below that take a region check the region first.
std::expected<StoreRegion, FfiError> store_and_region(const std::optional<std::string> &id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto def = region_of(id);
  if (!def) return std::unexpected(def.error());
  return StoreRegion{.store = std::move(*held), .def = *def};
}

// An empty result means that the store did not fail and the write's guard turned it down. The
// caller then decides what that means: written_or_refused makes it a refusal, the import answers
// false.
std::optional<FfiError> store_failure(const store::WorldWriteError &error) {
  if (const auto *failed = std::get_if<StoreError>(&error)) return ffi_error(*failed);
  return std::nullopt;
}

namespace {

// The stored sessions and the effort history, read once for every ledger one call makes.
struct History {
  // Kept beside the efforts made from them because ledger_of also needs the minutes spent on each
  // task, which it matches with the completions.
  std::vector<FocusSession> sessions;
  std::vector<effort::Effort> efforts;
};

std::expected<History, FfiError> read_history(const Store &s) {
  // One read of the sessions serves the effort history and the focus time per task.
  auto stored = store::focus_sessions_and_habit_days(s);
  if (!stored) return std::unexpected(ffi_error(stored.error()));
  auto efforts = focus::efforts(s, *stored);
  if (!efforts) return std::unexpected(efforts.error());
  // The sessions are moved out only here, after focus::efforts has read them from the same result.
  return History{.sessions = std::move(stored->sessions), .efforts = std::move(*efforts)};
}

// ledger_with on a history already read from `s`.
std::expected<Ledger, FfiError> ledger_of(const Store &s, const History &history, std::span<const Task> tasks,
                                          std::span<const std::string> simulated,
                                          std::span<const FocusSession> extra_sessions,
                                          std::optional<Uint128> excluded_task) {
  // The day comes from debug::world_today and not straight from the clock; the actions below take
  // theirs from the same call, so ledger and rules agree on what today is.
  const Date today = debug::world_today(s);
  // Simulated completions join the real ones before anything else is derived, so they also count
  // for the focused-task efforts further down.
  auto completions = debug::with_simulated(debug::completions(tasks, s.device_timezone(), today), simulated);
  if (!completions) return std::unexpected(completions.error());

  Ledger out;
  out.completions = std::move(*completions);
  // The first task in list order that is not deleted, has no parent and carries today's lantern.
  // With none, lantern_task keeps its default.
  const auto lantern = std::ranges::find_if(
      tasks, [&](const Task &task) { return !task.deleted && !task.parent_id && task.lantern_on == today; });
  if (lantern != tasks.end()) out.lantern_task = lantern->id.fmt();

  // The history is copied, not moved: a preview builds up to four ledgers from the same one. It
  // holds stored sessions only, so the extra ones, which exist just for this call, are turned into
  // efforts here.
  out.efforts.reserve(history.efforts.size() + extra_sessions.size());
  out.efforts.assign(history.efforts.begin(), history.efforts.end());
  for (const FocusSession &session : extra_sessions) {
    out.efforts.push_back({.id = ledger::id_number(session.id),
                           .date = session.on,
                           .units = session.effort(),
                           .source = effort::Source::Focus});
  }

  std::vector<effort::TaskFocus> focus;
  // Gathers focus time per task, and a session without a task has none to give. With no excluded
  // task the comparison is against an empty optional, which differs from every id, so nothing is
  // left out. Exclusion touches this list alone: the session's own effort has already been added
  // above, which is how world_focus_finish_gain tells the bonus from the session's light.
  const auto add_focus = [&](const FocusSession &session) {
    if (!session.task) return;
    const Uint128 task = ledger::id_number(*session.task);
    if (task != excluded_task) focus.push_back({.task = task, .minutes = session.minutes, .day = session.on});
  };
  std::ranges::for_each(history.sessions, add_focus);
  std::ranges::for_each(extra_sessions, add_focus);
  // Has to follow both the completions and the focus list, since it matches one with the other.
  // Stored and extra sessions count alike here.
  std::vector<effort::Effort> focused = effort::focused_tasks(out.completions, focus);
  out.efforts.insert(out.efforts.end(), focused.begin(), focused.end());

  // Read from the tasks as passed in; the simulated completions do not reach it.
  out.milestone_done = ledger::milestone_done(tasks);
  return out;
}

// What a preview compares: the light earned, before anything is spent.
std::expected<std::uint32_t, FfiError> earned_with(const Store &s, const History &history, const World &world,
                                                   std::span<const Task> tasks, std::span<const std::string> simulated,
                                                   std::span<const FocusSession> extra_sessions,
                                                   std::optional<Uint128> excluded_task) {
  auto ledger = ledger_of(s, history, tasks, simulated, extra_sessions, excluded_task);
  if (!ledger) return std::unexpected(ledger.error());
  return light(world, *ledger).earned;
}

}  // namespace

// Reads the store and the history anew on each call. Code that needs several ledgers at once reads
// one History and calls ledger_of, as the previews do. The tasks are the caller's and may be a
// changed copy.
std::expected<Ledger, FfiError> ledger_with(std::span<const Task> tasks, std::span<const std::string> simulated,
                                            std::span<const FocusSession> extra_sessions,
                                            std::optional<Uint128> excluded_task) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto history = read_history(**held);
  if (!history) return std::unexpected(history.error());
  return ledger_of(**held, *history, tasks, simulated, extra_sessions, excluded_task);
}

// The simulated completions live only in the ledger returned; the tasks they were added to are
// dropped here.
std::expected<State, FfiError> state(std::span<const std::string> simulated) {
  auto loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  auto ledger = ledger_with(loaded->tasks, simulated, {}, std::nullopt);
  if (!ledger) return std::unexpected(ledger.error());
  return State{.world = std::move(loaded->world), .ledger = std::move(*ledger)};
}

// Besides the light, counts the tasks done as distinct pairs of task and day, leaving steps out. A
// repeating task finished on two days counts twice, but two completions of it on one day count
// once.
bridge::LightDto light(const World &world, const Ledger &ledger) {
  const std::uint32_t earned = rules::earned_all(world, ledger.completions, ledger.efforts);
  std::vector<std::pair<Uint128, Date>> done;
  done.reserve(ledger.completions.size());
  for (const Completion &c : ledger.completions) {
    if (c.kind != CompletionKind::Step) done.emplace_back(c.task, c.date);
  }
  // unique drops only neighbours that are equal, hence the sort. It returns the leftover tail,
  // whose start is the end of the distinct pairs: (A,1), (A,1), (A,2), (B,1) leaves three.
  std::ranges::sort(done);
  const auto repeats = std::ranges::unique(done);
  return {
      .earned = earned,
      .spent = rules::spent(world),
      .balance = rules::balance(earned, world),
      .tasks_done = static_cast<std::uint32_t>(std::distance(done.begin(), repeats.begin())),
      .milestone_done = ledger.milestone_done,
  };
}

// Ticks a task in the caller's list in memory; nothing is stored. A task without a repeat rule
// gets a completion time, while a repeating one has its completed_until moved past the next
// occurrence and stays otherwise as it was. Call it after taking the "before" figure, since the
// list is changed in place.
std::expected<void, FfiError> complete_now(std::vector<Task> &tasks, const RecordId &id, const zones::Zone &zone) {
  const std::uint64_t now = now_ms();
  const auto task = std::ranges::find_if(tasks, [&](const Task &t) { return t.id == id; });
  if (task == tasks.end()) return std::unexpected(FfiError::of(bridge::ErrorCode::notFound, "task not found"));
  if (!task->rrule) {
    task->completed_at = static_cast<std::int64_t>(now);
    return {};
  }
  // An ended series has no next occurrence to tick: it cannot repeat, like a rule that fails.
  auto until = store::completed_until_after_tick(*task, zone);
  if (!until || !*until) return std::unexpected(invalid("cannot repeat"));
  task->completed_until = **until;
  return {};
}

// Mixes two scopes: tiles, finds, buildings and names are those of the one region, while seed,
// switch and light belong to the whole world. It reads nothing from the store, so an action can
// build its reply from the world its write returned.
bridge::WorldDto world_dto(const World &world, std::string_view region_id, const Ledger &ledger) {
  const RegionState &in = world.region(region_id);
  bridge::WorldDto out{
      .seed = static_cast<std::int64_t>(world.seed),
      .enabled = world.enabled,
      .tiles = {},
      .found = {},
      .built = {},
      .names = {},
      .light = light(world, ledger),
      .lantern_task = ledger.lantern_task,
  };
  out.tiles.reserve(in.revealed.size());
  for (Tile tile : in.revealed) out.tiles.push_back(tile_dto(tile));
  // Festival gifts are kept among the region's finds but are not reported to the interface as
  // finds.
  for (const std::string &find : in.found) {
    if (!gornbrim::festival::is_gift(find)) out.found.push_back(find);
  }
  for (const auto &[building, day] : in.built) out.built.push_back(building);
  for (const auto &[landmark, name] : in.names) out.names.push_back({.landmark = landmark, .name = name});
  return out;
}

// The views.

std::expected<bridge::WorldDto, FfiError> get_world(std::vector<std::string> simulated,
                                                    std::optional<std::string> region_id) {
  auto def = region_of(region_id);
  if (!def) return std::unexpected(def.error());
  auto current = state(simulated);
  if (!current) return std::unexpected(current.error());
  return world_dto(current->world, (*def)->id, current->ledger);
}

// The finds' places follow from the seed, so this asks for the world through world_ensure instead
// of only viewing it. world_reveal places them by the same call, and the two must agree on where
// each find lies.
std::expected<bridge::RegionDto, FfiError> get_region(std::optional<std::string> region_id) {
  auto def = region_of(region_id);
  if (!def) return std::unexpected(def.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto world = store::world_ensure(**held);
  if (!world) return std::unexpected(ffi_error(world.error()));
  return region_dto(**def, region::place_in_vault(**def, world->seed));
}

std::expected<std::vector<bridge::RegionSummaryDto>, FfiError> get_regions() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto world = store::world_view(**held);
  if (!world) return std::unexpected(ffi_error(world.error()));
  std::vector<bridge::RegionSummaryDto> out;
  for (const RegionDef &def : region::REGIONS) {
    // Any one of three is enough. The last keeps a region open once a tile in it has been
    // revealed, whatever the gate rule says now; the first needs no gate at all.
    const bool open =
        def.id == region_one || rules::region_open(def, *world) || !world->region(def.id).revealed.empty();
    out.push_back({.id = std::string(def.id), .open = open, .percent = open_percent(def, *world), .available = true});
  }
  // Regions still to come follow the playable ones in the list. They have no definition to
  // measure, so they go out closed, at 0 percent and marked unavailable.
  for (std::string_view coming : region::COMING) {
    out.push_back({.id = std::string(coming), .open = false, .percent = 0, .available = false});
  }
  return out;
}

// Reveal.

std::expected<std::optional<WorldDenyDto>, FfiError> world_check(std::uint16_t x, std::uint16_t y,
                                                                 std::vector<bridge::TileDto> cluster,
                                                                 std::vector<std::string> simulated,
                                                                 std::optional<std::string> region_id) {
  // A refusal by the rules is a normal answer here, and an empty one means the tile may be
  // revealed; the error side is kept for an unknown region or a failing store. The `cluster` tiles
  // are passed as pending, as if already chosen, and are not themselves checked.
  auto def = region_of(region_id);
  if (!def) return std::unexpected(def.error());
  auto current = state(simulated);
  if (!current) return std::unexpected(current.error());
  const std::uint32_t balance = light(current->world, current->ledger).balance;
  auto held = store();
  if (!held) return std::unexpected(held.error());
  std::vector<Tile> pending;
  pending.reserve(cluster.size());
  for (const bridge::TileDto &tile : cluster) pending.push_back({tile.x, tile.y});
  return deny_dto(rules::check_reveal_on(**def, current->world, balance, current->ledger.milestone_done, x, y, pending,
                                         debug::world_today(**held)));
}

std::expected<bridge::RevealDto, FfiError> world_reveal(std::uint16_t x, std::uint16_t y,
                                                        std::vector<std::string> simulated,
                                                        std::optional<std::string> region_id) {
  auto found_def = region_of(region_id);
  if (!found_def) return std::unexpected(found_def.error());
  const RegionDef &def = **found_def;
  auto current = state(simulated);
  if (!current) return std::unexpected(current.error());
  const Ledger &ledger = current->ledger;
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const Date today = debug::world_today(**held);

  const Tile tile{x, y};
  // The tile is checked alone first, because its cluster is worked out only once the tile itself
  // may be opened. The guard later checks both together.
  if (auto deny = check_reveal_batch(def, current->world, ledger, tile, {}, today)) {
    return std::unexpected(refusal("reveal", deny_dto(*deny)));
  }
  const std::vector<Tile> cluster =
      rules::cluster_tiles(def, current->world, balance_of(current->world, ledger), ledger.milestone_done, x, y, {});

  // The seed is needed to know what lies under the tiles, and it must be settled before the
  // entries are made.
  auto ensured = store::world_ensure(**held);
  if (!ensured) return std::unexpected(ffi_error(ensured.error()));
  const Region placed = region::place_in_vault(def, ensured->seed);
  const auto entry = [&](Tile at) {
    std::optional<std::string_view> find = placed.find_at(at.x, at.y);
    return store::RevealEntry{at, find ? std::optional<std::string>(*find) : std::nullopt};
  };
  // The chosen tile goes first and its cluster after it. The reply relies on this order: the front
  // entry is the tile's own find, the rest are the extras.
  std::vector<store::RevealEntry> entries{entry(tile)};
  for (Tile next : cluster) entries.push_back(entry(next));

  // Marks the point between check and write. A call hook can hold the call here, letting another
  // write land first; the guard below then has to catch it.
  bridge::before_write();
  // Declared outside the write so that the reason survives it: recheck fills it when the guard
  // refuses, and written_or_refused reads it afterwards.
  std::optional<rules::RevealDeny> why;
  auto written = written_or_refused(
      store::world_reveal_findings(
          **held, def.id, entries,
          recheck(why, [&](const World &now) { return check_reveal_batch(def, now, ledger, tile, cluster, today); })),
      "reveal", why);
  if (!written) return std::unexpected(written.error());

  // Built from the written world and the values already in hand. A read after the write could fail
  // and report an error for a reveal that is stored.
  bridge::RevealDto out{
      .find = entries.front().find_id,
      .landmark = std::nullopt,
      .tiles = {},
      .finds = {},
      .world = world_dto(*written, def.id, ledger),
  };
  // Looked up for the chosen tile only; a landmark opened by the cluster is not named in this
  // field.
  if (const Landmark *landmark = def.landmark_at(x, y)) out.landmark = std::string(landmark->id);
  for (Tile next : cluster) out.tiles.push_back(tile_dto(next));
  // Starts at the second entry, as the chosen tile's find is already in `find`.
  for (auto it = entries.begin() + 1; it != entries.end(); ++it) {
    if (it->find_id) out.finds.push_back(*it->find_id);
  }
  return out;
}

// Build.

std::expected<std::optional<WorldDenyDto>, FfiError> world_check_build(std::string building_id,
                                                                       std::vector<std::string> simulated,
                                                                       std::optional<std::string> region_id) {
  // Answers like world_check: the reason as a value, empty when the building may be built, and an
  // error for an unknown region or building or a failing read.
  auto def = region_of(region_id);
  if (!def) return std::unexpected(def.error());
  auto building = building_of(**def, building_id);
  if (!building) return std::unexpected(building.error());
  auto current = state(simulated);
  if (!current) return std::unexpected(current.error());
  return deny_dto(check_build_on(**def, current->world, current->ledger, **building));
}

// A crossing reveals its own site in the build's write: that tile is water, which no reveal
// takes, so a site left unrevealed by a failed second write could never be mended.
std::expected<bridge::WorldDto, FfiError> world_build(std::string building_id, std::vector<std::string> simulated,
                                                      std::optional<std::string> region_id) {
  // Same course as a reveal: names resolved, rules checked on the world as read, then the same
  // rules inside the write on the world found there. A building put up in between, or light spent,
  // is refused by the second check.
  auto found_def = region_of(region_id);
  if (!found_def) return std::unexpected(found_def.error());
  const RegionDef &def = **found_def;
  auto found_building = building_of(def, building_id);
  if (!found_building) return std::unexpected(found_building.error());
  const BuildingDef &building = **found_building;
  auto current = state(simulated);
  if (!current) return std::unexpected(current.error());
  const Ledger &ledger = current->ledger;
  if (auto deny = check_build_on(def, current->world, ledger, building)) {
    return std::unexpected(refusal("build", deny_dto(*deny)));
  }
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const Date today = debug::world_today(**held);
  // Stays empty for a building of any other kind, and the write then opens no tile.
  std::vector<Tile> opens;
  if (building.kind == BuildingKind::Cross) opens.push_back(building.site);

  bridge::before_write();
  std::optional<rules::BuildDeny> why;
  auto written = written_or_refused(
      store::world_build_revealing(
          **held, def.id, building.id, today, opens,
          recheck(why, [&](const World &now) { return check_build_on(def, now, ledger, building); })),
      "build", why);
  if (!written) return std::unexpected(written.error());
  return world_dto(*written, def.id, ledger);
}

// Names and the import.

std::expected<void, FfiError> world_name_landmark(std::string landmark, std::string name,
                                                  std::optional<std::string> region_id) {
  auto def = region_of(region_id);
  if (!def) return std::unexpected(def.error());
  // Landmarks are looked up in the given region alone, so another region's landmark is refused as
  // unknown.
  if (std::ranges::none_of((*def)->landmarks, [&](const Landmark &l) { return l.id == landmark; })) {
    return std::unexpected(invalid("unknown landmark"));
  }
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto written = store::world_name(**held, (*def)->id, landmark, utf8::trim(name));
  // std::get throws if the error is anything but a StoreError. It fits here because no guard is
  // passed to this write, so there is no refusal to tell apart; adding a guard would call for
  // store_failure instead.
  if (!written) return std::unexpected(ffi_error(std::get<StoreError>(written.error())));
  return {};
}

// One-time by its guard: once region "one" holds a tile, a find or a building, nothing is
// imported. The guard runs again inside the write, so a reveal that lands after the first look
// still wins over an earlier world kept on the device.
std::expected<bool, FfiError> world_import_prototype(std::vector<bridge::TileDto> tiles, std::vector<std::string> found,
                                                     std::vector<std::string> built,
                                                     std::optional<std::string> landmark) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto ensured = store::world_ensure(**held);
  if (!ensured) return std::unexpected(ffi_error(ensured.error()));
  // False means that nothing was imported and is not an error.
  if (!untouched(*ensured)) return false;

  const RegionDef &one = *region::by_id(region_one);
  std::vector<Tile> kept_tiles;
  for (const bridge::TileDto &tile : tiles) {
    // The bounds are tested before the water, so is_water is asked only about tiles on the map.
    // For a width of 10, x = 9 is kept and x = 10 dropped. Tiles that do not fit are skipped
    // without failing the import.
    if (tile.x < one.width && tile.y < one.height && !one.is_water(tile.x, tile.y))
      kept_tiles.push_back({tile.x, tile.y});
  }
  std::vector<std::string> kept_finds;
  for (std::string &find : found) {
    // Finds the region does not know are dropped in the same way.
    if (std::ranges::any_of(one.find_ids(), [&](const ZonedFind &f) { return f.id == find; })) {
      kept_finds.push_back(std::move(find));
    }
  }
  const Date today = debug::world_today(**held);
  std::vector<std::pair<std::string, Date>> kept_buildings;
  // The incoming list carries no build dates, so today stands for each one.
  for (std::string &building : built) {
    if (one.building(building) != nullptr) kept_buildings.emplace_back(std::move(building), today);
  }
  std::vector<std::pair<std::string, std::string>> names;
  if (landmark) {
    const std::string_view name = utf8::trim(*landmark);
    if (!name.empty()) names.emplace_back(import_landmark, name);
  }
  // When nothing usable is left there is no write, and the region stays open to a later import. So
  // does one that received only a name, since untouched() does not look at names.
  if (kept_tiles.empty() && kept_finds.empty() && kept_buildings.empty() && names.empty()) return false;

  bridge::before_write();
  auto written = store::world_import(**held, kept_tiles, kept_finds, kept_buildings, names,
                                     [](const Record &, const World &now) { return untouched(now); });
  // True only once the write is stored. Past the store's own errors, what remains is the guard's
  // refusal, answered like the first look with false.
  if (written) return true;
  if (auto failed = store_failure(written.error())) return std::unexpected(*failed);
  return false;
}

// The switch and the spring tide.

std::expected<void, FfiError> world_set_enabled(bool enabled) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto written = store::world_set_enabled(**held, enabled);
  // No guard here either, so the error is taken directly as the store's.
  if (!written) return std::unexpected(ffi_error(std::get<StoreError>(written.error())));
  return {};
}

// The store is needed only to learn the world's day, from which the tide follows.
std::expected<bool, FfiError> world_low_water() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return season::spring_tide(debug::world_today(**held));
}

// The previews: each compares the light earned with the act applied to a copy in memory.

std::expected<std::uint32_t, FfiError> world_light_gain(std::string task_id, std::vector<std::string> simulated) {
  auto loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  // One history serves both ledgers: ticking a task adds no session and no check-in, so what
  // differs between them comes from the task list alone.
  auto history = read_history(*loaded->store);
  if (!history) return std::unexpected(history.error());
  // Must come before complete_now, which changes the same list. The simulated completions go into
  // both figures, so they do not show up as gain.
  auto before = earned_with(*loaded->store, *history, loaded->world, loaded->tasks, simulated, {}, std::nullopt);
  if (!before) return std::unexpected(before.error());
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  if (auto done = complete_now(loaded->tasks, *id, loaded->store->device_timezone()); !done) {
    return std::unexpected(done.error());
  }
  auto after = earned_with(*loaded->store, *history, loaded->world, loaded->tasks, simulated, {}, std::nullopt);
  if (!after) return std::unexpected(after.error());
  return gain(*before, *after);
}

std::expected<std::uint32_t, FfiError> world_habit_light_gain(std::string habit_id, std::string date,
                                                              std::vector<std::string> simulated) {
  auto loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  auto ledger = ledger_with(loaded->tasks, simulated, {}, std::nullopt);
  if (!ledger) return std::unexpected(ledger.error());
  // Kept as a plain number, because the check-in is then added to this very ledger and the light
  // worked out again from it.
  const std::uint32_t before = light(loaded->world, *ledger).earned;
  auto id = parse_id(habit_id);
  if (!id) return std::unexpected(id.error());
  auto day = parse_date_text(date);
  if (!day) return std::unexpected(day.error());
  // The shape a stored check-in replays as.
  ledger->efforts.push_back(
      {.id = ledger::id_number(*id), .date = *day, .units = 2, .source = effort::Source::CheckIn});
  return gain(before, light(loaded->world, *ledger).earned);
}

std::expected<bridge::FocusGainDto, FfiError> world_focus_finish_gain(std::string task_id, std::string date,
                                                                      std::uint32_t minutes,
                                                                      std::vector<std::string> simulated) {
  // Splits the light of finishing a task with a focus session into three parts by adding one thing
  // at a time and taking four totals, e0 to e3.
  auto loaded = load();
  if (!loaded) return std::unexpected(loaded.error());
  auto id = parse_id(task_id);
  if (!id) return std::unexpected(id.error());
  std::vector<FocusSession> session;
  // With 0 minutes there is no session and the date is not even parsed; e1 then equals e0 and the
  // session's part is 0. A session of 200 minutes is made as one of 180.
  if (minutes > 0) {
    auto day = parse_date_text(date);
    if (!day) return std::unexpected(day.error());
    auto made = FocusSession::for_task(*day, std::min(minutes, longest_session), true, *id);
    if (!made)
      return std::unexpected(FfiError::of(bridge::ErrorCode::internal, std::string(crypto::message(made.error()))));
    session.push_back(std::move(*made));
  }
  const Uint128 task = ledger::id_number(*id);
  auto history = read_history(*loaded->store);
  if (!history) return std::unexpected(history.error());
  // e0 is the light as things stand, and e1 adds the session while the task is still unticked.
  auto e0 = earned_with(*loaded->store, *history, loaded->world, loaded->tasks, simulated, {}, std::nullopt);
  if (!e0) return std::unexpected(e0.error());
  auto e1 = earned_with(*loaded->store, *history, loaded->world, loaded->tasks, simulated, session, std::nullopt);
  if (!e1) return std::unexpected(e1.error());
  if (auto done = complete_now(loaded->tasks, *id, loaded->store->device_timezone()); !done) {
    return std::unexpected(done.error());
  }
  // The task is ticked now, but its focus time is held back, both from the new session and from
  // stored ones. That keeps the bonus for finishing focused work out of e2.
  auto e2 = earned_with(*loaded->store, *history, loaded->world, loaded->tasks, simulated, session, task);
  if (!e2) return std::unexpected(e2.error());
  // Same as e2 with the task's focus time let in, so the difference is the bonus alone.
  auto e3 = earned_with(*loaded->store, *history, loaded->world, loaded->tasks, simulated, session, std::nullopt);
  if (!e3) return std::unexpected(e3.error());
  // Totals of 10, 14, 20 and 23 give session 4, task 6 and bonus 3, which add up to the 13 between
  // e0 and e3. A step that lowers the total shows as 0.
  return bridge::FocusGainDto{.session = gain(*e0, *e1), .task = gain(*e1, *e2), .bonus = gain(*e2, *e3)};
}

}  // namespace gornbrim::api::world
