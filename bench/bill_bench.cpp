// The receipt parser runs synchronously on the interface thread when a scanned receipt comes back:
// a 60-line receipt should take at most 2 ms. The 1,000-line one shows how the alignment of names
// and the quantity guess, both quadratic, grow.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/receipt_shape.h"
#include "core/domain/bill.h"

namespace {

using namespace gornbrim;
using gornbrim::bench::receipt;

void BM_ParseBill(benchmark::State &state) {
  const std::vector<bill::OcrLine> lines = receipt(static_cast<int>(state.range(0)));
  std::size_t items = 0;
  for (auto _ : state) {
    bill::BillDraft draft = bill::parse_bill(lines);
    items = draft.items.size();
    benchmark::DoNotOptimize(draft);
  }
  state.counters["lines"] = static_cast<double>(lines.size());
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_ParseBill)->Arg(60)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
