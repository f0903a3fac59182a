// Split bodies on the bill editor's paths: a body at the 49,152-byte limit read (at most 1 ms)
// and written (at most 0.5 ms); shares and recomputed debts of the heaviest bill to divide, 30
// people and 100 items each shared by all (at most 0.5 ms: the editor asks on every redraw).
#include <benchmark/benchmark.h>

#include <string>

#include "core/domain/split_body.h"

namespace {

using namespace gornbrim;

// 30 people and 100 items, each item shared by everyone with units 1 to 3.
SplitBody heaviest_bill() {
  SplitBody body;
  for (int p = 0; p < 30; ++p) body.people.push_back({.name = "Người " + std::to_string(p), .me = p == 0});
  for (int i = 0; i < 100; ++i) {
    Item item{.name = "Món " + std::to_string(i), .qty = 1, .amount = 37'000 + 1'013 * i, .shares = {}};
    for (std::uint8_t p = 0; p < 30; ++p) item.shares.push_back({p, static_cast<std::uint32_t>(1 + (p + i) % 3)});
    body.items.push_back(std::move(item));
  }
  body.charges = {.vat = 295'000, .service = 147'500, .discount = 50'000};
  body.bill_total = 3'000'000;
  for (std::uint8_t p = 1; p < 30; p += 3)
    body.debts.push_back({.person = p, .amount = 1, .adjusted = p % 2 == 0, .task_id = {}});
  return body;
}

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
