#include "core/world/evening.h"

#include <cstdlib>
#include <set>
#include <tuple>

#include "core/world/internal/reveal.h"
#include "core/world/internal/tile_flags.h"

namespace gornbrim::evening {

std::vector<Tile> light_order(const RegionDef &def, const World &world, std::uint32_t balance, bool milestone_done,
                              std::optional<Tile> aim) {
  const Tile target = aim.value_or(def.camp);
  std::vector<Tile> chosen;
  // The chosen tiles again, for the adjacency test, and how many of them cost light.
  std::set<Tile> pending;
  std::uint64_t paid = 0;
  const auto is_pending = [&](Tile t) { return pending.contains(t); };
  // The tiles beside open ground (free, revealed or chosen): the check refuses every other one as
  // not adjacent, so only these are asked.
  internal::TileFlags near(def);
  const auto mark_around = [&](Tile t) {
    for (const Tile n : rules::internal::neighbours(t.x, t.y)) near.set(n);
  };
  for (const Tile t : def.free) mark_around(t);
  for (const Tile t : world.region(def.id).revealed) mark_around(t);
  for (;;) {
    std::optional<std::tuple<int, std::uint16_t, std::uint16_t>> best;
    for (const Tile t : def.all_tiles()) {
      if (!near[t] || pending.contains(t) ||
          rules::internal::check_reveal(def, world, balance, milestone_done, t.x, t.y, is_pending, paid)) {
        continue;
      }
      const std::tuple key(std::abs(t.x - target.x) + std::abs(t.y - target.y), t.y, t.x);
      if (!best || key < *best) best = key;
    }
    if (!best) return chosen;
    const Tile next{std::get<2>(*best), std::get<1>(*best)};
    chosen.push_back(next);
    pending.insert(next);
    mark_around(next);
    if (!def.is_free(next.x, next.y)) ++paid;
  }
}

}  // namespace gornbrim::evening
