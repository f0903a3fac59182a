/*
 * Works out what a region shows on a date. day_life() joins the season and its first day, the tree
 * tiles with a seeded turning day each, and the visitor, who stands on the tile from visit_spot().
 * Each draw mixes the region seed with a salt of its own and with the tile or the day, so equal
 * inputs give equal pictures and no call relies on an earlier one. The tree tiles do not depend on
 * the date.
 */
#include "core/world/daylife.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <tuple>

#include "core/world/internal/tile_flags.h"
#include "core/world/seeded.h"

namespace gornbrim::daylife {
namespace {

// A negative day number would wrap to a large word; a draw needs no more than the same word for
// the same day.
std::uint64_t epoch_word(Date date) { return static_cast<std::uint64_t>(day_number(date)); }

// Adding 3 modulo 4 is one step back that cannot go below zero: 0 becomes 3, 3 becomes 2.
Season previous(Season s) { return static_cast<Season>((static_cast<std::uint8_t>(s) + 3) % 4); }

// The first day of the run of days with the date's season, at most 366 days back.
Date season_start(Date date, Season season) {
  Date start = date;
  for (int step = 0; step < 366; ++step) {
    const auto before = add_days(start, -1);
    // Also stops where add_days has no earlier date to give.
    if (!before || season::season(*before) != season) break;
    start = *before;
  }
  return start;
}

constexpr std::array<std::string_view, 3> ANTELOPES{"antelope_week", "antelope_lit", "antelope_rest"};

}  // namespace

bool on_footprint(const RegionDef &def, Tile tile) {
  return std::ranges::any_of(def.buildings, [&](const BuildingDef &b) {
    // The west test comes first so that the difference is not negative. A site at x 10 with size 2
    // covers 10 and 11; size 0 covers nothing.
    return tile.y == b.site.y && tile.x >= b.site.x && tile.x - b.site.x < b.size;
  });
}

std::vector<Tile> tree_spots(const RegionDef &def, std::uint64_t region_seed) {
  struct Scored {
    std::uint64_t score = 0;
    Tile tile{};
    auto key() const { return std::tuple(score, tile.x, tile.y); }
  };
  // The six smallest (score, x, y) so far, ascending.
  std::array<Scored, 6> best{};
  std::size_t n = 0;
  internal::TileFlags blocked(def);
  for (const Tile t : def.free) blocked.set(t);
  blocked.set(def.gift);
  blocked.set(def.gate);
  blocked.set_landmarks(def);
  blocked.set_footprints(def);
  for (std::uint16_t y = 0; y < def.height; ++y) {
    // The table may hold fewer rows than the height, or rows shorter than the width; a tile
    // without a letter is no ground.
    const std::string_view row = y < def.rows.size() ? def.rows[y] : std::string_view{};
    for (std::uint16_t x = 0; x < def.width && x < row.size(); ++x) {
      const char letter = row.data()[x];
      const Tile t{x, y};
      if ((letter != 'f' && letter != 'g') || blocked[t]) continue;
      // The score depends on the tile, the seed and the salt alone, so it stays the same from day
      // to day; x and y in the key settle equal scores.
      const Scored s{
          seeded::splitmix64((seeded::tile_word(t.x, t.y) * seeded::GAMMA) ^ region_seed ^ seeded::SALT_TREES), t};
      if (n == best.size() && !(s.key() < best.back().key())) continue;
      // While there is room the list grows by one slot. Once full, i starts at the last slot,
      // whose largest key is overwritten as the smaller ones shift right.
      if (n < best.size()) ++n;
      std::size_t i = n - 1;
      for (; i > 0 && s.key() < best[i - 1].key(); --i) best[i] = best[i - 1];
      best[i] = s;
    }
  }
  std::vector<Tile> spots;
  for (std::size_t i = 0; i < n; ++i) spots.push_back(best[i].tile);
  // From score order to tile order, which day_life() keeps for its trees.
  std::ranges::sort(spots);
  return spots;
}

Tile visit_spot(const RegionDef &def) {
  const Tile west{static_cast<std::uint16_t>(def.camp.x - 1), def.camp.y};
  if (def.in_free_block(west) && !on_footprint(def, west)) return west;
  for (const Tile t : def.free) {
    if (t != def.camp && !on_footprint(def, t)) return t;
  }
  return def.gift;
}

std::set<Tile> reserved(const RegionDef &def, std::uint64_t region_seed) {
  const std::vector<Tile> trees = tree_spots(def, region_seed);
  std::set<Tile> tiles(trees.begin(), trees.end());
  tiles.insert(visit_spot(def));
  return tiles;
}

bool week_praise(Date date, const std::set<Date> &days) {
  const std::chrono::weekday weekday{std::chrono::sys_days{date}};
  if (weekday != std::chrono::Saturday && weekday != std::chrono::Sunday) return false;
  // Five days back from a Saturday, six from a Sunday. Without such a date the count starts at the
  // earliest day in the set.
  const auto monday = add_days(date, weekday == std::chrono::Saturday ? -5 : -6);
  const auto from = monday ? days.lower_bound(*monday) : days.begin();
  std::size_t n = 0;
  // Counts the date itself too and stops at three, as more days change nothing.
  for (auto at = from; at != days.end() && *at <= date && n < 3; ++at) ++n;
  return n >= 3;
}

std::optional<Visitor> visit(const RegionDef &def, std::uint64_t region_seed, Date date, const std::set<Date> &days,
                             const Counts &counts) {
  const Tile spot = visit_spot(def);
  const auto at = [&](std::string_view sprite, VisitorKind kind) { return Visitor{sprite, spot.x, spot.y, kind}; };
  if (const auto festival = season::festival(date)) {
    switch (*festival) {
      case Festival::Tet:
        return at("owl_tet", VisitorKind::Owl);
      case Festival::MidAutumnEve:
      case Festival::MidAutumn:
        return at("owl_moon", VisitorKind::Owl);
      case Festival::Solstice:
        return at("owl_solstice", VisitorKind::Owl);
    }
  }
  // Saturday and Sunday share an ISO week and so the same antelope: week 10 gives 10 % 3 = 1,
  // "antelope_lit".
  if (week_praise(date, days)) return at(ANTELOPES[iso_week(date).week % 3], VisitorKind::Antelope);

  const std::uint64_t z = seeded::splitmix64(region_seed ^ seeded::SALT_VISIT ^ (epoch_word(date) * seeded::SPREAD));
  const auto draw = [z](std::uint64_t i) { return seeded::mix(z + i * seeded::GAMMA); };
  // Remainders 0 and 1 of seven bring an owl. The choice of owl below uses another draw, so the
  // counts cannot change whether one comes.
  if (draw(1) % 7 >= 2) return std::nullopt;
  std::array<std::string_view, 6> owls{"owl_atlas", "owl_stars", "owl_sky"};
  std::size_t n = 3;
  // Names are appended without gaps, at most to the array's six. A larger n can change the owl of
  // a day already begun.
  if (counts.revealed >= 20) owls[n++] = "owl_progress";
  if (counts.fragments >= 1) owls[n++] = "owl_remember";
  if (counts.built >= 1) owls[n++] = "owl_built";
  return at(owls[draw(3) % n], VisitorKind::Owl);
}

DayLife day_life(const RegionDef &def, std::uint64_t region_seed, Date date, const std::set<Date> &days,
                 const Counts &counts) {
  DayLife life;
  life.season = season::season(date);
  const Date start = season_start(date, life.season);
  const std::int64_t since = day_number(date) - day_number(start);
  const std::uint64_t start_word = epoch_word(start);
  for (const Tile t : tree_spots(def, region_seed)) {
    // A day from 0 to 13 after the season's start. The start date is part of the draw, so a tree's
    // turning day differs from season to season.
    const std::uint64_t turn = seeded::splitmix64((seeded::tile_word(t.x, t.y) * seeded::GAMMA) ^ seeded::SALT_LOOK ^
                                                  region_seed ^ start_word) %
                               14;
    const bool turned = static_cast<std::uint64_t>(since) >= turn;
    life.trees.push_back({t.x, t.y, turned ? life.season : previous(life.season)});
  }
  life.visitor = visit(def, region_seed, date, days, counts);
  return life;
}

}  // namespace gornbrim::daylife
