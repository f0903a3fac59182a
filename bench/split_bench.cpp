// Split bodies on the bill editor's paths: a body at the 49,152-byte limit read (at most 1 ms)
// and written (at most 0.5 ms); shares and recomputed debts of the heaviest bill to divide, 30
// people and 100 items each shared by all (at most 0.5 ms: the editor asks on every redraw).
#include <benchmark/benchmark.h>

#include <string>

#include "bench/split_shape.h"
#include "core/domain/split_body.h"

namespace {

using namespace gornbrim;
using gornbrim::bench::heaviest_bill;

// Items of the heaviest bill until the written text is 49,152 bytes; the last item's name
// takes up the rest.
SplitBody body_at_the_limit() {
  SplitBody body = heaviest_bill();
  body.items.clear();
  const std::vector<Item> all = heaviest_bill().items;
  for (const Item &item : all) {
    body.items.push_back(item);
    if (body.encode().size() > SplitBody::max_bytes) {
      body.items.pop_back();
      break;
    }
  }
  body.items.back().name += std::string(SplitBody::max_bytes - body.encode().size(), 'x');
  return body;
}

void BM_ReadBodyAtTheLimit(benchmark::State &state) {
  const std::string text = body_at_the_limit().encode();
  for (auto _ : state) benchmark::DoNotOptimize(SplitBody::deserialize(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ReadBodyAtTheLimit)->Unit(benchmark::kMicrosecond);

void BM_WriteBodyAtTheLimit(benchmark::State &state) {
  const SplitBody body = body_at_the_limit();
  for (auto _ : state) benchmark::DoNotOptimize(body.encode());
}
BENCHMARK(BM_WriteBodyAtTheLimit)->Unit(benchmark::kMicrosecond);

void BM_SharesAndDebtsOfTheHeaviestBill(benchmark::State &state) {
  const SplitBody body = heaviest_bill();
  for (auto _ : state) {
    SplitBody working = body;
    benchmark::DoNotOptimize(working.shares());
    working.recompute_debts();
    benchmark::DoNotOptimize(working.debts);
  }
}
BENCHMARK(BM_SharesAndDebtsOfTheHeaviestBill)->Unit(benchmark::kMicrosecond);

}  // namespace
