// Every create and move computes a key between two neighbours.
#include <benchmark/benchmark.h>

#include "core/domain/sort_key.h"

using gornbrim::SortKey;

// Times SortKey::between with two neighbours from an evenly spaced run, and with no upper bound
// after a last key of 1, 64 or 1,023 characters.
static void BM_BetweenNeighbours(benchmark::State &state) {
  auto keys = SortKey::evenly_spaced(1000);
  std::size_t i = 0;
  for (auto _ : state) {
    auto mid = SortKey::between(keys[i], keys[i + 1]);
    benchmark::DoNotOptimize(mid);
    // 1,000 keys make 999 pairs, so i wraps after 998 and i + 1 stays in range.
    i = (i + 1) % (keys.size() - 1);
  }
}
BENCHMARK(BM_BetweenNeighbours);

static void BM_AppendAfterLast(benchmark::State &state) {
  auto last = SortKey::parse(std::string(static_cast<std::size_t>(state.range(0)), 'z'));
  for (auto _ : state) {
    auto next = SortKey::between(*last, std::nullopt);
    benchmark::DoNotOptimize(next);
  }
}
BENCHMARK(BM_AppendAfterLast)->Arg(1)->Arg(64)->Arg(1023);
