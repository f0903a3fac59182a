// What every world action recomputes, since no light figure is stored: the completions of all
// tasks, the light they earn, and the effort bonuses of a year of focus sessions and check-ins.
// The tasks are those of a store of 5,000 (task_shape.h) in memory, with lantern days on a
// fifth of the days and 20 daily repeating tasks ticked through today, each expanding 1,000
// occurrences. BM_Completions/repeating_only is the occurrence expansion's share of
// BM_Completions/all.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/world_ledger_shape.h"
#include "core/world/effort.h"
#include "core/world/ledger.h"

using namespace gornbrim;

namespace {

using bench::LedgerInputs;

const LedgerInputs &inputs() { return bench::ledger_inputs(); }

// completions + earned + effort::extra, with the focused tasks' efforts added.
void BM_WorldAction(benchmark::State &state) {
  const LedgerInputs &in = inputs();
  for (auto _ : state) {
    auto completions = ledger::completions(in.tasks, *in.zone, in.today);
    auto efforts = bench::efforts_with_focus(in, completions);
    benchmark::DoNotOptimize(earned(completions) + effort::extra(completions, efforts));
  }
  state.counters["tasks"] = static_cast<double>(in.tasks.size());
  state.counters["efforts"] = static_cast<double>(in.efforts.size());
}
BENCHMARK(BM_WorldAction)->Unit(benchmark::kMillisecond);

// All tasks, and the occurrence expansion of the 20 repeating tasks alone.
void BM_Completions(benchmark::State &state, bool repeating_only) {
  const LedgerInputs &in = inputs();
  const std::vector<Task> &tasks = repeating_only ? in.repeating : in.tasks;
  std::size_t n = 0;
  for (auto _ : state) {
    auto completions = ledger::completions(tasks, *in.zone, in.today);
    n = completions.size();
    benchmark::DoNotOptimize(completions);
  }
  state.counters["completions"] = static_cast<double>(n);
}
BENCHMARK_CAPTURE(BM_Completions, all, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Completions, repeating_only, true)->Unit(benchmark::kMillisecond);

// The light sums over completions already made.
void BM_EarnedAndExtra(benchmark::State &state) {
  const LedgerInputs &in = inputs();
  const auto completions = ledger::completions(in.tasks, *in.zone, in.today);
  for (auto _ : state) {
    benchmark::DoNotOptimize(earned(completions) + effort::extra(completions, in.efforts));
  }
}
BENCHMARK(BM_EarnedAndExtra)->Unit(benchmark::kMillisecond);

}  // namespace
