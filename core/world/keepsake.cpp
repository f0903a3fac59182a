#include "core/world/keepsake.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "core/world/daylife.h"
#include "core/world/deco.h"
#include "core/world/internal/tile_flags.h"
#include "core/world/seeded.h"

namespace gornbrim::keepsake {
namespace {

// A coordinate one step west or north, held at 0.
std::uint16_t back(std::uint16_t v) { return v > 0 ? static_cast<std::uint16_t>(v - 1) : v; }

// Where no keepsake lies but for water: the camp, landmarks, footprints, the day life's spots,
// region "one"'s slots and lantern post, and the tiles north-west and west of the camp.
internal::TileFlags kept_off(const RegionDef &def, std::uint64_t region_seed) {
  internal::TileFlags tiles(def);
  tiles.set(def.camp);
  tiles.set_landmarks(def);
  tiles.set_footprints(def);
  for (const Tile t : daylife::reserved(def, region_seed)) tiles.set(t);
  if (def.id == "one") {
    for (const deco::Slot &s : deco::ONE_SLOTS) tiles.set({s.x, s.y});
    tiles.set(deco::LANTERN_POST);
  }
  tiles.set({back(def.camp.x), back(def.camp.y)});
  tiles.set({back(def.camp.x), def.camp.y});
  return tiles;
}

}  // namespace

std::vector<Keepsake> keepsakes(const RegionDef &def, std::uint64_t region_seed, Date date, const RegionState &state) {
  const std::uint64_t z =
      seeded::splitmix64(region_seed ^ (static_cast<std::uint64_t>(day_number(date)) * seeded::GAMMA));
  const auto draw = [z](std::uint64_t i) { return seeded::mix(z + i * seeded::GAMMA); };
  const std::uint64_t count = 3 + draw(1) % 3;
  std::array<std::string_view, 8> order = ONE;
  for (std::uint64_t i = 7; i >= 1; --i) std::swap(order[i], order[draw(9 - i) % (i + 1)]);

  const internal::TileFlags off = kept_off(def, region_seed);
  // The open land (the revealed tiles on the map and the free tiles, which the tables keep on
  // it), read by x, then y: in ascending (x, y).
  internal::TileFlags open(def);
  for (const Tile t : state.revealed) open.set(t);
  for (const Tile t : def.free) open.set(t);
  std::vector<Tile> candidates;
  candidates.reserve(state.revealed.size() + def.free.size());
  for (std::uint16_t x = 0; x < def.width; ++x) {
    for (std::uint16_t y = 0; y < def.height; ++y) {
      const Tile t{x, y};
      if (open[t] && !off[t] && !def.is_water(x, y)) candidates.push_back(t);
    }
  }

  std::vector<Keepsake> placed;
  for (const std::string_view id : order) {
    if (placed.size() >= count || candidates.empty()) break;
    const std::uint64_t h = seeded::fnv1a64(id);
    // The first of equal scores; the last candidate then fills the taken one's place.
    std::size_t best = 0;
    std::uint64_t best_score = 0;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      const Tile t = candidates[i];
      const std::uint64_t score = seeded::splitmix64((seeded::tile_word(t.x, t.y) * seeded::SPREAD) ^ z ^ h);
      if (i == 0 || score < best_score) {
        best = i;
        best_score = score;
      }
    }
    placed.push_back({candidates[best], id});
    candidates[best] = candidates.back();
    candidates.pop_back();
  }
  return placed;
}

std::vector<Keepsake> waiting(const RegionDef &def, std::uint64_t region_seed, Date date, const RegionState &state) {
  std::vector<Keepsake> lying = keepsakes(def, region_seed, date, state);
  std::erase_if(lying, [&](const Keepsake &k) {
    const auto kept = state.kept_on.find(k.id);
    return kept != state.kept_on.end() && kept->second == date;
  });
  return lying;
}

std::optional<std::string_view> at(const RegionDef &def, std::uint64_t region_seed, Date date, const RegionState &state,
                                   std::uint16_t x, std::uint16_t y) {
  for (const Keepsake &k : waiting(def, region_seed, date, state)) {
    if (k.tile == Tile{x, y}) return k.id;
  }
  return std::nullopt;
}

}  // namespace gornbrim::keepsake
