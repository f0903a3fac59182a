// The region rules as the world screen meets them. BM_PlaceInVault: one region's finds placed
// from a world seed, the mean over 1,000 seeds. BM_RevealAfterTask: the core's side of revealing
// a tile once a task is done, on the ledger's tasks (world_ledger_shape.h) and the whole-map
// world (world_store_shape.h): the light ledger (completions, earned_all), then balance, the
// reveal check, the region's placement, the find under the tile and the store's write; the
// counters give each step's share and the time of all but the ledger. BM_OpenWorld: what opening
// the world computes besides the ledger (the view, spent and balance, the six placements, which
// regions are open, the unknown regions), with each step's share.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "bench/world_ledger_shape.h"
#include "bench/world_store_shape.h"
#include "core/storage/world_store.h"
#include "core/world/ledger.h"
#include "core/world/region.h"
#include "core/world/rules.h"
#include "core/world/seeded.h"

namespace {

using namespace gornbrim;
using Clock = std::chrono::steady_clock;

// One iteration per world seed, so the time is the mean over the 1,000.
void BM_PlaceInVault(benchmark::State &state) {
  const RegionDef &def = region::REGIONS[static_cast<std::size_t>(state.range(0))];
  std::uint64_t k = 0;
  for (auto _ : state) benchmark::DoNotOptimize(region::place_in_vault(def, seeded::splitmix64(k++)));
  state.SetLabel(std::string(def.id));
}
BENCHMARK(BM_PlaceInVault)->DenseRange(0, 5)->Iterations(1'000)->Unit(benchmark::kMicrosecond);

// Times the steps of one iteration and reports each one's share of the whole, in percent.
template <std::size_t N>
class Steps {
 public:
  explicit Steps(const std::array<const char *, N> &names) : _names(names) {}
  template <typename Step>
  void run(std::size_t i, Step step) {
    const auto start = Clock::now();
    step();
    _spent[i] += Clock::now() - start;
  }
  void report(benchmark::State &state, std::size_t first_counted) const {
    Clock::duration total{}, counted{};
    for (std::size_t i = 0; i < N; ++i) {
      total += _spent[i];
      if (i >= first_counted) counted += _spent[i];
    }
    for (std::size_t i = 0; i < N; ++i) {
      state.counters[std::string(_names[i]) + "_%"] =
          100.0 * static_cast<double>(_spent[i].count()) / static_cast<double>(total.count());
    }
    state.counters["without_ledger_ms"] = benchmark::Counter(std::chrono::duration<double, std::milli>(counted).count(),
                                                             benchmark::Counter::kAvgIterations);
  }

 private:
  std::array<const char *, N> _names;
  std::array<Clock::duration, N> _spent{};
};

// A tile of region "one" beside the whole-map world's revealed rows.
constexpr Tile reveal_tile{3, 9};

void BM_RevealAfterTask(benchmark::State &state) {
  const bench::LedgerInputs &in = bench::ledger_inputs();
  Store &store = *bench::full_world_store().store;
  const RegionDef &one = *region::by_id("one");
  World world = bench::must(store::world_view(store), "view");
  Steps<7> steps(
      {"completions", "earned_all", "balance", "check_reveal_on", "place_in_vault", "find_at", "world_reveal_finding"});
  for (auto _ : state) {
    std::vector<Completion> completions;
    std::uint32_t earned = 0, balance = 0;
    std::optional<rules::RevealDeny> deny;
    Region placed;
    std::optional<std::string_view> find;
    steps.run(0, [&] { completions = ledger::completions(in.tasks, *in.zone, in.today); });
    steps.run(1, [&] { earned = rules::earned_all(world, completions, bench::efforts_with_focus(in, completions)); });
    steps.run(2, [&] { balance = rules::balance(earned, world); });
    steps.run(3, [&] {
      deny = rules::check_reveal_on(one, world, balance, ledger::milestone_done(in.tasks), reveal_tile.x, reveal_tile.y,
                                    {}, in.today);
    });
    steps.run(4, [&] { placed = region::place_in_vault(one, world.seed); });
    steps.run(5, [&] { find = placed.find_at(reveal_tile.x, reveal_tile.y); });
    steps.run(6, [&] {
      world =
          bench::must_write(store::world_reveal_finding(store, "one", reveal_tile.x, reveal_tile.y, find), "reveal");
    });
    benchmark::DoNotOptimize(deny);
  }
  steps.report(state, 2);
}
BENCHMARK(BM_RevealAfterTask)->Unit(benchmark::kMillisecond);

void BM_OpenWorld(benchmark::State &state) {
  Store &store = *bench::full_world_store().store;
  const bench::LedgerInputs &in = bench::ledger_inputs();
  const auto completions = ledger::completions(in.tasks, *in.zone, in.today);
  const World before = bench::must(store::world_view(store), "view");
  const std::uint32_t earned = rules::earned_all(before, completions, bench::efforts_with_focus(in, completions));
  Steps<5> steps({"world_view", "spent_balance", "placements", "region_open", "unknown_regions"});
  for (auto _ : state) {
    World world;
    steps.run(0, [&] { world = bench::must(store::world_view(store), "view"); });
    steps.run(1, [&] { benchmark::DoNotOptimize(rules::spent(world) + rules::balance(earned, world)); });
    steps.run(2, [&] {
      for (const RegionDef &def : region::REGIONS) benchmark::DoNotOptimize(region::place_in_vault(def, world.seed));
    });
    steps.run(3, [&] {
      for (const RegionDef &def : region::REGIONS) benchmark::DoNotOptimize(rules::region_open(def, world));
    });
    steps.run(4, [&] { benchmark::DoNotOptimize(rules::unknown_regions(world)); });
  }
  steps.report(state, 0);
}
BENCHMARK(BM_OpenWorld)->Unit(benchmark::kMillisecond);

}  // namespace
