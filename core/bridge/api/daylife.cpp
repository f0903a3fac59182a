// Module daylife: a region's day life.
#include "core/bridge/api/daylife.h"

#include <array>
#include <set>
#include <string>
#include <string_view>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/world.h"
#include "core/storage/export_import.h"
#include "core/storage/world_store.h"
#include "core/world/festival.h"

namespace gornbrim::api::daylife {
namespace {

using bridge::FfiError;

// A season's name and the look of a tree that shows it, by season number.
constexpr std::array<std::string_view, 4> season_names{"spring", "summer", "autumn", "winter"};
constexpr std::array<std::string_view, 4> tree_looks{"blossom", "flame", "amber", "bare"};
// Looked up by the visitor kind's number, so the order here has to follow that enumeration, as the
// two tables above follow the season and tree look numbers.
constexpr std::array<std::string_view, 2> visitor_kinds{"owl", "antelope"};

constexpr std::string_view fragment_prefix = "fragment_";

// The enumerator's number is the index. at() throws for a number past the end instead of reading
// beyond the table, so a new enumerator needs its own entry.
std::string named(const auto &table, auto value) { return std::string(table.at(static_cast<std::size_t>(value))); }

}  // namespace

// Sums the regions the world record holds. A region whose found ids are "fragment_a" and "glowcap"
// adds 1 to the fragments, because only the prefix is compared.
gornbrim::daylife::Counts tallies(const World &world) {
  gornbrim::daylife::Counts out;
  for (const auto &[id, region] : world.regions) {
    out.revealed += static_cast<std::uint32_t>(region.revealed.size());
    for (const std::string &found : region.found) {
      if (found.starts_with(fragment_prefix)) ++out.fragments;
    }
    out.built += static_cast<std::uint32_t>(region.built.size());
  }
  return out;
}

std::expected<bridge::DayLifeDto, FfiError> world_day_life(std::optional<std::string> region) {
  auto call = world::store_and_region(region);
  if (!call) return std::unexpected(call.error());
  const Date today = debug::world_today(*call->store);
  // The region's seed below is derived from the world's seed, so the record has to exist before
  // the look can be worked out.
  auto world = store::world_ensure(*call->store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  auto exported = store::export_all(*call->store);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  // A set, because only the days matter: three completions on 10 March and one on 9 March leave
  // two dates. The kind of a completion is not looked at.
  std::set<Date> done;
  for (const Completion &c : debug::completions(exported->tasks, call->store->device_timezone(), today)) {
    done.insert(c.date);
  }

  const DayLife life = gornbrim::daylife::day_life(*call->def, region::region_seed(world->seed, call->def->id), today,
                                                   done, tallies(*world));
  // Visitor and scene start absent and are filled below only when the day has one.
  bridge::DayLifeDto out{
      .date = format_date(today),
      .season = named(season_names, life.season),
      .trees = {},
      .visitor = std::nullopt,
      .scene = std::nullopt,
  };
  for (const Tree &tree : life.trees)
    out.trees.push_back({.x = tree.x, .y = tree.y, .state = named(tree_looks, tree.look)});
  if (life.visitor) {
    out.visitor = bridge::VisitorDto{.kind = named(visitor_kinds, life.visitor->kind),
                                     .line = std::string(life.visitor->sprite),
                                     .x = life.visitor->x,
                                     .y = life.visitor->y};
  }
  // An empty view means no scene for this date; the field then stays absent instead of carrying an
  // empty string.
  if (const std::string_view scene = gornbrim::festival::scene(today); !scene.empty()) out.scene = std::string(scene);
  return out;
}

}  // namespace gornbrim::api::daylife
