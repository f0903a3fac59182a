// Module evening: the evening and week stories, the evening reveal and the aim tiles.
#include "core/bridge/api/evening.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/bridge/api/world.h"
#include "core/bridge/call_hook.h"
#include "core/storage/export_import.h"
#include "core/storage/world_store.h"
#include "core/world/evening.h"
#include "core/world/region.h"
#include "core/world/rules.h"
#include "core/world/story.h"

namespace gornbrim::api::evening {
namespace {

using bridge::FfiError;

// The evening reveal works on the home region.
constexpr std::string_view home = "one";
// An evening story looks back this many days before today at most.
constexpr std::int64_t longest_look_back = 365;

// The template is carried over by number, so both enumerations must list their templates in the
// same order. A change to one needs the same change in the other.
std::vector<bridge::StoryLineDto> lines_dto(const std::vector<story::StoryLine> &lines) {
  std::vector<bridge::StoryLineDto> out;
  out.reserve(lines.size());
  for (const story::StoryLine &line : lines) {
    out.push_back(
        {.template_ = static_cast<bridge::StoryTemplateDto>(line.template_), .count = line.count, .name = line.name});
  }
  return out;
}

// Whether the tiles still light in this order on `now`: each passes the reveal rules with the
// tiles before it pending, on the balance the ledger leaves on `now`.
bool still_lights(const RegionDef &def, const World &now, const world::Ledger &ledger, std::span<const Tile> order) {
  // The balance comes from the world as it is at the write, but with the ledger read earlier, so
  // light spent by another write in between is noticed.
  const std::uint32_t balance = world::light(now, ledger).balance;
  for (std::size_t i = 0; i < order.size(); ++i) {
    // check_reveal answers a reason when it refuses. For three tiles, the third is checked with
    // the first two pending, so a tile may depend on those before it but not on those after. One
    // refusal rejects the whole order.
    if (rules::check_reveal(def, now, balance, ledger.milestone_done, order[i].x, order[i].y, order.first(i))) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Exports the tasks once and takes both results from that export, so they agree with each other.
// Simulated days are added to the completions only; the milestones come from the real tasks.
std::expected<Completed, FfiError> completions(const Store &store, std::span<const std::string> simulated, Date day) {
  auto exported = store::export_all(store);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  auto all = debug::with_simulated(debug::completions(exported->tasks, store.device_timezone(), day), simulated);
  if (!all) return std::unexpected(all.error());
  return Completed{.completions = std::move(*all), .milestone_done = ledger::milestone_done(exported->tasks)};
}

// Walks the region's own list, not the caller's, so the result has the region's order, and ids the
// region does not know drop out.
std::vector<std::string> known_finds(std::span<const std::string> finds) {
  std::vector<std::string> out;
  std::set<std::string_view> seen;
  for (const ZonedFind &find : region::by_id(home)->find_ids()) {
    // The insert runs first and fails for an id already met, so an id the region lists twice comes
    // out once. Repeats in the caller's list have no effect either.
    if (seen.insert(find.id).second && std::ranges::find(finds, find.id) != finds.end()) out.emplace_back(find.id);
  }
  return out;
}

// The simulated days go into the state, so the light they would bring is part of the balance.
std::expected<Balance, FfiError> balance(std::span<const std::string> simulated) {
  auto current = world::state(simulated);
  if (!current) return std::unexpected(current.error());
  return Balance{.balance = world::light(current->world, current->ledger).balance,
                 .milestone_done = current->ledger.milestone_done};
}

std::expected<std::vector<bridge::StoryLineDto>, FfiError> world_evening_story(std::string since, std::uint32_t tiles,
                                                                               std::vector<std::string> finds,
                                                                               std::vector<std::string> simulated) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const Date today = debug::world_today(**held);
  auto start = parse_date_text(since);
  if (!start) return std::unexpected(start.error());
  // For a start of 2026-03-08 and today 2026-03-10 this is 2. A start after today gives 0, so the
  // story covers today alone; one two years ago gives 365.
  const std::int64_t back = std::clamp<std::int64_t>(day_number(today) - day_number(*start), 0, longest_look_back);
  auto done = completions(**held, simulated, today);
  if (!done) return std::unexpected(done.error());
  // The start is rebuilt from `back`, not taken from `since`, so that the tally covers the same
  // limited span as the day count below.
  const story::Tally tally = story::tally(done->completions, date_from_day_number(day_number(today) - back), today);
  auto waiting = balance(simulated);
  if (!waiting) return std::unexpected(waiting.error());
  // Both ends count: a look back of 2 makes 3 days. The number of tiles is the caller's and is
  // passed through unchecked, while the finds are filtered.
  return lines_dto(story::day_story({.finds = known_finds(finds),
                                     .days = static_cast<std::uint32_t>(back + 1),
                                     .tasks = tally.tasks,
                                     .lantern = tally.lantern_days,
                                     .tiles = tiles,
                                     .waiting = waiting->balance}));
}

std::expected<std::vector<bridge::StoryLineDto>, FfiError> world_week_story(std::string date, std::uint32_t tiles,
                                                                            std::vector<std::string> finds,
                                                                            std::vector<std::string> simulated) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto day = parse_date_text(date);
  if (!day) return std::unexpected(day.error());
  // The completions are taken up to the end of the asked week, not up to today, so the clock plays
  // no part. For 2026-03-10, a Tuesday, that day is 2026-03-15.
  const Date sunday = story::week_days(iso_week(*day)).second;
  auto done = completions(**held, simulated, sunday);
  if (!done) return std::unexpected(done.error());
  return lines_dto(story::week_story(story::week_facts(done->completions, *day, tiles, known_finds(finds))));
}

// The order is taken again from a fresh read whenever another write changed the world between
// the read and the write, so the tiles lit are always those the light paid for. With no tile to
// light nothing is written, not even the world record.
std::expected<bridge::LitDto, FfiError> world_reveal_many(std::optional<bridge::TileDto> aim,
                                                          std::vector<std::string> simulated) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const RegionDef &def = *region::by_id(home);
  const std::optional<Tile> toward = aim ? std::optional<Tile>(Tile{aim->x, aim->y}) : std::nullopt;
  // Each turn ends in an answer or an error, except when the guard refuses the write; only then is
  // everything read and ordered again.
  for (;;) {
    auto current = world::state(simulated);
    if (!current) return std::unexpected(current.error());
    const world::Ledger &ledger = current->ledger;
    const std::vector<Tile> order = gornbrim::evening::light_order(
        def, current->world, world::light(current->world, ledger).balance, ledger.milestone_done, toward);
    if (order.empty()) return bridge::LitDto{};
    auto ensured = store::world_ensure(**held);
    if (!ensured) return std::unexpected(ffi_error(ensured.error()));

    // Where the finds lie follows from the world's seed, which is why the record had to be ensured
    // first.
    const Region placed = region::place_in_vault(def, ensured->seed);
    std::vector<store::RevealEntry> entries;
    bridge::LitDto out;
    // The entries to write and the answer are filled side by side from the same order, so the
    // answer names just what is written. It is returned only once the write has succeeded.
    for (Tile tile : order) {
      const std::optional<std::string_view> find = placed.find_at(tile.x, tile.y);
      entries.push_back({tile, find ? std::optional<std::string>(*find) : std::nullopt});
      out.tiles.push_back({.x = tile.x, .y = tile.y});
      if (find) out.finds.emplace_back(*find);
    }
    bridge::before_write();
    // The guard captures this turn's ledger and order by reference; both live until the turn ends,
    // after the write is done.
    auto written = store::world_reveal_findings(**held, def.id, entries, [&](const Record &, const World &now) {
      return still_lights(def, now, ledger, order);
    });
    if (written) return out;
    // A fault of the store ends the call, since trying again would not be a matter of fresh data.
    // A refusal by the guard falls through to the next turn.
    if (auto failed = world::store_failure(written.error())) return std::unexpected(*failed);
  }
}

// Fixed tiles, with no store read. North and south share column 5, east and west share row 16; a
// value that matches no case gets (5, 16), where those two lines cross.
bridge::TileDto world_aim_tile(bridge::AimDto aim) {
  switch (aim) {
    case bridge::AimDto::north:
      return {.x = 5, .y = 0};
    case bridge::AimDto::east:
      return {.x = 15, .y = 16};
    case bridge::AimDto::south:
      return {.x = 5, .y = 25};
    case bridge::AimDto::west:
      return {.x = 0, .y = 16};
  }
  return {.x = 5, .y = 16};
}

}  // namespace gornbrim::api::evening
