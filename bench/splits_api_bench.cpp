// The split functions end to end through the core library's entry points, as the splits screens
// call them (arguments encoded, dispatched, the answer built, the reply decoded). Aims: the sums
// of the heaviest bill (split_shape.h) at most 1 ms, asked on every redraw of the bill editor; a
// 60-line receipt (receipt_shape.h) read at most 3 ms; every bill of the store of
// splits_store_shape.h listed, reported beside BM_Splits of splits_store_bench.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench/bridge_store.h"
#include "bench/receipt_shape.h"
#include "bench/split_shape.h"
#include "bench/splits_store_shape.h"
#include "core/bridge/api/split.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

void BM_SplitSumsOfTheHeaviestBill(benchmark::State &state) {
  const Split bill{.id = {},
                   .title = "Tất niên",
                   .occurred_on = Date{std::chrono::year{2024}, std::chrono::December, std::chrono::day{31}},
                   .body = heaviest_bill(),
                   .deleted = false};
  const bridge::SplitDto dto = api::split::view_to_dto({.split = bill, .debt_states = {}});
  for (auto _ : state) benchmark::DoNotOptimize(must_reply(core().call<fn::split_sums>({.split = dto}), "sums"));
}
BENCHMARK(BM_SplitSumsOfTheHeaviestBill)->Unit(benchmark::kMicrosecond);

void BM_ParseBillOf60Lines(benchmark::State &state) {
  std::vector<bridge::OcrLineDto> lines;
  for (const bill::OcrLine &line : receipt(60))
    lines.push_back({.text = line.text, .x = line.x, .y = line.y, .w = line.w, .h = line.h, .conf = line.conf});
  std::size_t items = 0;
  for (auto _ : state) {
    items = must_reply(core().call<fn::parse_bill>({.lines = lines}), "parse").items.size();
  }
  state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_ParseBillOf60Lines)->Unit(benchmark::kMicrosecond);

void BM_ListSplits(benchmark::State &state) {
  split_store();  // its pointer to the store goes stale here, and is not used
  open_in_bridge(background_tasks);
  std::size_t bills = 0;
  for (auto _ : state) bills = must_reply(core().call<fn::list_splits>(), "list").size();
  state.counters["bills"] = static_cast<double>(bills);
}
BENCHMARK(BM_ListSplits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
