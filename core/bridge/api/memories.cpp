// Module memories: memories, books, the year map, and the weekly expeditions with their efforts.
#include "core/bridge/api/memories.h"

#include <cstdlib>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/bridge/api/world.h"
#include "core/bridge/call_hook.h"
#include "core/storage/export_import.h"
#include "core/storage/habit_store.h"
#include "core/storage/world_store.h"
#include "core/world/expedition.h"
#include "core/world/region.h"

namespace gornbrim::api::memories {
namespace {

using bridge::FfiError;

// What a kept week adds, whatever its challenge.
constexpr std::uint32_t kept_week_units = 6;

// The landmark whose memory carries its gate's opening day.
constexpr std::string_view gate_landmark = "gate";
// The choice text of the lantern challenge, which the interface sends as an empty id.
constexpr std::string_view lantern_choice = "lantern";

// The switch has no default, so a compiler that checks enum switches can point here when a new
// kind is added.
bridge::ChallengeKindDto kind_dto(ChallengeKind kind) {
  switch (kind) {
    case ChallengeKind::Milestone:
      return bridge::ChallengeKindDto::milestone;
    case ChallengeKind::Habit:
      return bridge::ChallengeKindDto::habit;
    case ChallengeKind::Lantern:
      return bridge::ChallengeKindDto::lantern;
  }
  // Reached only by a value that no case names; a function with a result must not run off its end.
  return bridge::ChallengeKindDto::lantern;
}

// What both expedition functions start from: the week, the tasks and habits, the stored choices
// and the week's chosen challenge, if its choice still names one.
struct Week {
  // Shared ownership keeps the store alive after week_of returns, so week_choose_expedition writes
  // to the store it read from.
  std::shared_ptr<Store> store;
  IsoWeek week;
  // The key under which the week's choice is stored, such as "2026_10"; a week below ten is not
  // padded, as in "2026_9".
  std::string key;
  std::vector<Task> tasks;
  std::vector<Habit> habits;
  // Empty both when nothing is stored for the week and when the stored choice no longer resolves,
  // for example after its task was removed.
  std::optional<Challenge> chosen;
};

// The date is parsed before the store is asked for, so a malformed day gives its own error even
// when no store is open. The first read that fails ends the call with its error.
std::expected<Week, FfiError> week_of(const std::string &day) {
  auto date = parse_date_text(day);
  if (!date) return std::unexpected(date.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto exported = store::export_all(**held);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  auto habits = store::habits(**held);
  if (!habits) return std::unexpected(ffi_error(habits.error()));
  auto choices = store::world_expedition_choices(**held);
  if (!choices) return std::unexpected(ffi_error(choices.error()));
  // The store pointer is moved out of `held` here, so reads through `**held` have to stay above
  // this line.
  Week out{.store = std::move(*held),
           .week = iso_week(*date),
           .key = {},
           .tasks = std::move(exported->tasks),
           .habits = std::move(*habits),
           .chosen = std::nullopt};
  out.key = expedition::week_key(out.week);
  // The choice is resolved against out.tasks and out.habits because the lists they came from have
  // been moved away by now.
  if (const auto stored = choices->find(out.key); stored != choices->end()) {
    out.chosen = expedition::challenge_of(stored->second, out.tasks, out.habits);
  }
  return out;
}

// The week's pick is kept: it can no longer change.
bool locked(const std::optional<Challenge> &chosen, const Week &week) {
  // A week without a resolvable pick is not locked, so a choice whose task is gone can be
  // replaced. The test of `chosen` must come first, since it guards the dereference.
  return chosen && expedition::kept(*chosen, week.tasks, week.habits, week.week);
}

}  // namespace

std::vector<effort::Effort> efforts(const gornbrim::world::ExpeditionChoices &choices, std::span<const Task> tasks,
                                    std::span<const Habit> habits) {
  std::vector<effort::Effort> out;
  // The keys come in text order, not in week order: "2026_10" precedes "2026_9". A caller that
  // needs time order has to sort.
  for (const auto &[key, choice] : choices) {
    const std::optional<Date> monday = expedition::parse_week(key);
    // An entry that cannot be used is passed over, so one bad key or stale choice does not cost
    // the other weeks their efforts.
    if (!monday) continue;
    const std::optional<Challenge> challenge = expedition::challenge_of(choice, tasks, habits);
    if (!challenge) continue;
    const IsoWeek week = iso_week(*monday);
    if (!expedition::kept(*challenge, tasks, habits, week)) continue;
    // Two decimal digits are enough for a week number, which ends at 53, so week 9 of 2026 gives
    // 2026 * 100 + 9 = 202609. The year is widened before std::abs, so even the lowest 32-bit
    // value has a representable absolute value.
    const Uint128 id =
        Uint128{static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(week.year)))} * 100 + week.week;
    out.push_back({.id = id, .date = *monday, .units = kept_week_units, .source = effort::Source::Expedition});
  }
  return out;
}

// Looking back.

std::expected<std::vector<bridge::MemoryDto>, FfiError> world_memories() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto world = store::world_view(**held);
  if (!world) return std::unexpected(ffi_error(world.error()));
  std::vector<bridge::MemoryDto> out;
  // Walking the known regions fixes the order of the answer and leaves out names stored under a
  // region id that is not among them.
  for (const RegionDef &def : region::REGIONS) {
    for (const auto &[landmark, name] : world->region(def.id).names) {
      bridge::MemoryDto memory{.region = std::string(def.id), .landmark = landmark, .name = name, .opened_on = {}};
      if (landmark == gate_landmark) {
        // The opening day is a separate read, made for the gate landmark alone. If it fails, the
        // whole answer fails.
        auto opened = store::world_gate_opened(**held, def.id);
        if (!opened) return std::unexpected(ffi_error(opened.error()));
        // A gate can have a name and no opening day; `opened_on` then stays empty.
        if (*opened) memory.opened_on = format_date(**opened);
      }
      out.push_back(std::move(memory));
    }
  }
  return out;
}

std::expected<std::vector<bridge::BookDto>, FfiError> world_books() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const Store &s = **held;
  auto exported = store::export_all(s);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  // The set does two jobs: several completions on one day count once, and the days come out
  // ascending, which the grouping below relies on.
  std::set<Date> days;
  for (const Completion &c : debug::completions(exported->tasks, s.device_timezone(), debug::world_today(s))) {
    days.insert(c.date);
  }
  std::vector<bridge::BookDto> out;
  for (Date day : days) {
    const IsoWeek week = iso_week(day);
    // Comparing with the last book is enough because the days ascend. The ISO year is compared,
    // not the calendar year: 2020-12-31 and 2021-01-01 both belong to week 53 of 2020 and share a
    // book.
    if (!out.empty() && out.back().iso_year == week.year && out.back().iso_week == week.week) {
      ++out.back().days;
    } else {
      out.push_back({.iso_year = week.year, .iso_week = week.week, .days = 1});
    }
  }
  return out;
}

std::expected<std::vector<bridge::RegionPictureDto>, FfiError> world_year_map() {
  // The lambda confines the store handle: it is let go when the view has been read, before the
  // pictures are built.
  auto world = [] -> std::expected<World, FfiError> {
    auto held = store();
    if (!held) return std::unexpected(held.error());
    auto read = store::world_view(**held);
    if (!read) return std::unexpected(ffi_error(read.error()));
    return std::move(*read);
  }();
  if (!world) return std::unexpected(world.error());
  std::vector<bridge::RegionPictureDto> out;
  for (const RegionDef &def : region::REGIONS) {
    bridge::RegionPictureDto picture{.region = std::string(def.id), .rows = {}, .tiles = {}};
    for (std::string_view row : def.rows) picture.rows.emplace_back(row);
    // Tiles are flattened to x, y, x, y, so the array has two numbers per tile. The revealed tiles
    // go before the region's free ones, an order the test checks.
    for (Tile tile : world->region(def.id).revealed) picture.tiles.insert(picture.tiles.end(), {tile.x, tile.y});
    for (Tile tile : def.free) picture.tiles.insert(picture.tiles.end(), {tile.x, tile.y});
    out.push_back(std::move(picture));
  }
  return out;
}

// The weekly expeditions.

std::expected<std::vector<bridge::ChallengeDto>, FfiError> week_expeditions(std::string day) {
  auto week = week_of(day);
  if (!week) return std::unexpected(week.error());
  std::vector<Challenge> offers = expedition::offers(week->tasks, week->habits, week->week);
  // The offers are computed without regard to the stored pick. If the pick were missing from them,
  // no entry below would compare equal to it and be marked as chosen.
  if (week->chosen) offers = expedition::with_chosen(std::move(offers), *week->chosen);
  std::vector<bridge::ChallengeDto> out;
  out.reserve(offers.size());
  for (const Challenge &offer : offers) {
    // The empty id sent for the lantern is turned back into its choice text by
    // week_choose_expedition.
    const bool lantern = offer.kind == ChallengeKind::Lantern;
    out.push_back({.kind = kind_dto(offer.kind),
                   .id = lantern ? std::string() : expedition::choice_of(offer),
                   .title = offer.text,
                   .kept = expedition::kept(offer, week->tasks, week->habits, week->week),
                   .chosen = week->chosen && *week->chosen == offer});
  }
  return out;
}

std::expected<void, FfiError> week_choose_expedition(std::string day, std::string choice) {
  auto week = week_of(day);
  if (!week) return std::unexpected(week.error());
  // This comes before the check of the offers, so a kept week answers success to whatever choice
  // is sent, even one that is not on offer.
  if (locked(week->chosen, *week)) return {};
  // `choice` may be moved from here, so the code below uses `text`.
  const std::string text = choice.empty() ? std::string(lantern_choice) : std::move(choice);
  const std::vector<Challenge> offers = expedition::offers(week->tasks, week->habits, week->week);
  if (std::ranges::none_of(offers, [&](const Challenge &c) { return expedition::choice_of(c) == text; })) {
    return std::unexpected(invalid("not on offer this week"));
  }

  // Inside the write: a pick kept meanwhile still locks the week.
  bridge::before_write();
  // The guard resolves the choice found in the record at write time, but judges it by the tasks
  // and habits read at the start of the call. It returns true to let the write go ahead.
  auto written =
      store::world_expedition_choose(*week->store, week->key, text, [&](const Record &record, const World &) {
        const gornbrim::world::ExpeditionChoices now = gornbrim::world::expedition_choices(record);
        const auto stored = now.find(week->key);
        if (stored == now.end()) return true;
        return !locked(expedition::challenge_of(stored->second, week->tasks, week->habits), *week);
      });
  if (!written) {
    // An error for which store_failure gives nothing falls through to success.
    if (auto failed = world::store_failure(written.error())) return std::unexpected(*failed);
  }
  return {};
}

}  // namespace gornbrim::api::memories
