// The world's day as the world page and the evening reveal ask it. BM_LightOrder: the evening's
// light order on a fresh region with a balance that lights every tile it may (south of the river;
// with the crossing built, the whole map), per region. BM_RegionDay: one region's day life,
// waiting keepsakes and companion over the ledger's completions (world_ledger_shape.h) and a
// world that has revealed every tile. BM_WildBoard: the layout, replay and efforts of a full
// board.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "bench/world_ledger_shape.h"
#include "core/world/companion.h"
#include "core/world/daylife.h"
#include "core/world/evening.h"
#include "core/world/keepsake.h"
#include "core/world/ledger.h"
#include "core/world/region.h"
#include "core/world/wild.h"

namespace {

using namespace gornbrim;

constexpr std::uint64_t bench_seed = 0x7261'6e64'6f6d'2121;

// Region `r` fresh (range 1 = 0) or with its crossing built on a revealed site (1).
void BM_LightOrder(benchmark::State &state) {
  const RegionDef &def = region::REGIONS[static_cast<std::size_t>(state.range(0))];
  World world;
  if (state.range(1) == 1) {
    for (const BuildingDef &b : def.buildings) {
      if (b.kind != BuildingKind::Cross) continue;
      world.region_mut(def.id).revealed.insert(b.site);
      world.region_mut(def.id).built[std::string(b.id)] = date_from_day_number(20'000);
    }
  }
  std::size_t lit = 0;
  for (auto _ : state) {
    const auto order = evening::light_order(def, world, 1'000'000, true, std::nullopt);
    lit = order.size();
    benchmark::DoNotOptimize(order.data());
  }
  state.counters["tiles"] = static_cast<double>(lit);
  state.SetLabel(std::string(def.id) + (state.range(1) == 1 ? " bridged" : " fresh"));
}
BENCHMARK(BM_LightOrder)->ArgsProduct({{0, 1, 2, 3, 4, 5}, {0, 1}})->Unit(benchmark::kMillisecond);

// Every tile of every region revealed, two buildings built in each, fragments found.
World whole_map_world() {
  World world;
  world.seed = bench_seed;
  for (const RegionDef &def : region::REGIONS) {
    RegionState &state = world.region_mut(def.id);
    for (const Tile t : def.all_tiles()) state.revealed.insert(t);
    for (std::size_t i = 0; i < 2 && i < def.buildings.size(); ++i) {
      state.built[std::string(def.buildings[i].id)] = date_from_day_number(20'000);
    }
    for (const ZonedFind &f : def.find_ids()) state.found.emplace(f.id);
  }
  return world;
}

void BM_RegionDay(benchmark::State &state) {
  const bench::LedgerInputs &in = bench::ledger_inputs();
  const auto completions = ledger::completions(in.tasks, *in.zone, in.today);
  std::set<Date> days;
  for (const Completion &c : completions) days.insert(c.date);
  const World world = whole_map_world();
  daylife::Counts counts;
  for (const auto &[id, region] : world.regions) {
    counts.revealed += static_cast<std::uint32_t>(region.revealed.size());
    counts.built += static_cast<std::uint32_t>(region.built.size());
    for (const std::string &f : region.found) counts.fragments += f.starts_with("fragment_") ? 1 : 0;
  }
  const RegionDef &def = *region::by_id("two");
  const std::uint64_t seed = region::region_seed(world.seed, def.id);
  for (auto _ : state) {
    benchmark::DoNotOptimize(daylife::day_life(def, seed, in.today, days, counts));
    benchmark::DoNotOptimize(keepsake::waiting(def, seed, in.today, world.region(def.id)));
    benchmark::DoNotOptimize(companion::companion(world, completions, false, in.today));
  }
  state.counters["completions"] = static_cast<double>(completions.size());
}
BENCHMARK(BM_RegionDay)->Unit(benchmark::kMicrosecond);

void BM_WildBoard(benchmark::State &state) {
  // All 35 patches, stored in cell order, so replay needs several passes.
  world::WildPlacements stored;
  std::uint16_t index = 0;
  for (std::uint16_t x = 0; x < wild::SIDE; ++x) {
    for (std::uint16_t y = 0; y < wild::SIDE; ++y) {
      if (wild::Cell{x, y} == wild::CENTRE) continue;
      stored[index] = wild::encode(x, y, static_cast<std::uint8_t>(index % 4), date_from_day_number(20'000));
      ++index;
    }
  }
  std::size_t records = 0;
  for (auto _ : state) {
    const wild::Layout layout = wild::layout(bench_seed, "wild_a");
    const wild::Board board = wild::replay(layout, stored);
    const auto efforts = wild::efforts("wild_a", board);
    records = efforts.size();
    benchmark::DoNotOptimize(efforts.data());
  }
  state.counters["efforts"] = static_cast<double>(records);
}
BENCHMARK(BM_WildBoard)->Unit(benchmark::kMicrosecond);

}  // namespace
