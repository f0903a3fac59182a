// Module places: the world story.
#include "core/bridge/api/places.h"

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/store_handle.h"
#include "core/storage/export_import.h"
#include "core/storage/world_store.h"
#include "core/world/places.h"
#include "core/world/region.h"

namespace gornbrim::api::places {
namespace {

using bridge::FfiError;

// The first of these gates to open starts the great lamp's count.
constexpr std::string_view lamp_gates[] = {"four_a", "four_b"};

// Unset days are skipped, so the result is none only when no day is set. For {none, 9 May, 4 May},
// out becomes 9 May and then 4 May.
std::optional<Date> earliest(std::span<const std::optional<Date>> days) {
  std::optional<Date> out;
  for (const std::optional<Date> &day : days) {
    if (day && (!out || *day < *out)) out = day;
  }
  return out;
}

}  // namespace

// Places follow the order of REGIONS, and within a region the order reached() gives. The ids are
// copied into strings the result owns.
std::vector<bridge::PlaceDto> places_of(const World &world) {
  std::vector<bridge::PlaceDto> out;
  for (const RegionDef &def : region::REGIONS) {
    for (const gornbrim::places::Reached &place : gornbrim::places::reached(def, world)) {
      out.push_back({.region = std::string(def.id),
                     .id = std::string(place.id),
                     .building = place.kind == gornbrim::places::Kind::Building,
                     .built = place.built});
    }
  }
  return out;
}

// A failure at any step returns its error at once, so a caller never gets a partly filled story.
std::expected<bridge::WorldStoryDto, FfiError> world_story(std::vector<std::string> simulated) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  const Date today = debug::world_today(**held);
  auto read = store::world_with_gates(**held, lamp_gates);
  if (!read) return std::unexpected(ffi_error(read.error()));
  const World &world = read->world;

  std::optional<gornbrim::places::Lamp> lamp;
  // Until a gate has opened the export is skipped and `simulated` is not looked at; lamp stays
  // empty, and lamp_days is then none rather than zero.
  if (const std::optional<Date> start = earliest(read->opened)) {
    auto exported = store::export_all(**held);
    if (!exported) return std::unexpected(ffi_error(exported.error()));
    auto done =
        debug::with_simulated(debug::completions(exported->tasks, (*held)->device_timezone(), today), simulated);
    if (!done) return std::unexpected(done.error());
    // A set, so several completions on one date count once: three on Monday and one on Tuesday
    // make two days.
    std::set<Date> days;
    for (const Completion &c : *done) days.insert(c.date);
    lamp = gornbrim::places::great_lamp(world, start, days);
  }

  // This has to follow the lamp step, since the open letters depend on whether the lamp is lit; no
  // lamp counts as unlit.
  const std::vector<std::uint8_t> letters = gornbrim::places::open_letters(world, lamp && lamp->lit);
  return bridge::WorldStoryDto{
      .letters = bridge::Bytes(letters.begin(), letters.end()),
      .places = places_of(world),
      .lamp_days = lamp ? std::optional<std::uint32_t>(lamp->nights) : std::nullopt,
      .lamp_goal = gornbrim::places::LAMP_NIGHTS,
  };
}

}  // namespace gornbrim::api::places
