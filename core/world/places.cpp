/*
 * Works out what the player has reached from the region tables and the revealed tiles, keeping no
 * state of its own. reached() filters the output of places(), so whatever places() leaves out can
 * never be reached. open_letters() asks letter_open() about one letter after another, and
 * great_lamp() counts days from a given start.
 */
#include "core/world/places.h"

#include <algorithm>

namespace gornbrim::places {
namespace {

bool revealed(const World &world, std::string_view region_id, Tile t) {
  return world.region(region_id).revealed.contains(t);
}

}  // namespace

std::vector<Place> places(const RegionDef &def) {
  std::vector<Place> out;
  for (const BuildingDef &b : def.buildings) {
    bool in_block = false;
    // The footprint runs `size` tiles to the right along the site's row. Size 0 tests no tile and
    // keeps the building.
    for (std::uint32_t i = 0; i < b.size; ++i) {
      in_block = in_block || def.in_free_block({static_cast<std::uint16_t>(b.site.x + i), b.site.y});
    }
    if (in_block) continue;
    const auto y = static_cast<std::uint16_t>(b.kind == BuildingKind::Cross ? b.site.y + 1 : b.site.y);
    out.push_back({b.id, b.site.x, y, Kind::Building});
  }
  for (const Landmark &l : def.landmarks) {
    if (Tile{l.x, l.y} == def.gate || (def.id == "five" && l.id == "broken_tower")) continue;
    out.push_back({l.id, l.x, l.y, Kind::Landmark});
  }
  return out;
}

std::vector<Reached> reached(const RegionDef &def, const World &world) {
  const RegionState &state = world.region(def.id);
  std::vector<Reached> out;
  for (const Place &p : places(def)) {
    if (!state.revealed.contains(Tile{p.x, p.y})) continue;
    out.push_back({p.id, p.x, p.y, p.kind, p.kind == Kind::Building && state.built.contains(p.id)});
  }
  return out;
}

bool letter_open(const World &world, std::uint8_t letter, bool flag) {
  // Letters count from 1, so 0 must be turned away before the index is formed.
  if (letter < 1 || letter > LETTERS.size()) return false;
  const Letter &l = LETTERS[letter - 1];
  switch (l.condition) {
    case Letter::Condition::Always:
      return true;
    case Letter::Condition::GateOf:
      return std::ranges::any_of(l.regions, [&](std::string_view id) {
        const RegionDef *def = id.empty() ? nullptr : region::by_id(id);
        return def && revealed(world, id, def->gate);
      });
    case Letter::Condition::Landmark: {
      const RegionDef *def = region::by_id(l.regions[0]);
      if (!def) return false;
      const auto at = std::ranges::find(def->landmarks, l.landmark, &Landmark::id);
      return at != def->landmarks.end() && revealed(world, def->id, {at->x, at->y});
    }
    case Letter::Condition::Flag:
      return flag;
  }
  return false;
}

std::vector<std::uint8_t> open_letters(const World &world, bool flag) {
  std::vector<std::uint8_t> open;
  // Stops at the first closed letter: with region two's gate but not region one's, only letter 1
  // is open.
  for (std::uint8_t n = 1; n <= LETTERS.size() && letter_open(world, n, flag); ++n) open.push_back(n);
  return open;
}

std::optional<Lamp> great_lamp(const World &world, std::optional<Date> since, const std::set<Date> &days) {
  if (!since || !revealed(world, "five", GREAT_LAMP)) return std::nullopt;
  // lower_bound includes `since` itself. Thirty days from then on give 21 nights and a lit lamp.
  const auto n = static_cast<std::uint64_t>(std::distance(days.lower_bound(*since), days.end()));
  return Lamp{static_cast<std::uint32_t>(std::min<std::uint64_t>(n, LAMP_NIGHTS)), n >= LAMP_NIGHTS};
}

}  // namespace gornbrim::places
