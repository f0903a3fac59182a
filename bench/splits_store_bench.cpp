// The splits screens' store calls on a store of years of use (splits_store_shape.h). Aims: the
// listing of every bill with its debts' states under 150 ms; a save that must make a task, and so
// reads every bill to find the list, under 50 ms; a save that only retitles its three tasks under
// 10 ms; the 500 contacts in name order under 10 ms.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "bench/splits_store_shape.h"
#include "core/storage/contacts.h"
#include "core/storage/split_store.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

std::vector<store::DebtTask> debt_tasks(const std::string &verb) {
  std::vector<store::DebtTask> out;
  for (std::uint8_t p = 1; p <= 4; ++p)
    out.push_back({.person = p, .title = verb + " " + std::to_string(p), .notes = verb, .due = std::nullopt});
  return out;
}

void BM_Splits(benchmark::State &state) {
  SplitStore &s = split_store();
  for (auto _ : state) benchmark::DoNotOptimize(must(store::splits(*s.store), "splits"));
}
BENCHMARK(BM_Splits)->Unit(benchmark::kMillisecond);

// A new bill whose one debt needs a task: the list is found through every stored bill.
void BM_SaveSplitMakingATask(benchmark::State &state) {
  SplitStore &s = split_store();
  std::mt19937_64 random(7);
  SplitBody body = bill_body(random);
  body.debts.resize(1);
  const auto tasks = debt_tasks("Thu");
  for (auto _ : state) {
    Split bill{.id = random_id(random), .title = "Bữa mới", .occurred_on = s.bills[0].occurred_on, .body = body};
    benchmark::DoNotOptimize(must(store::save_split(*s.store, std::move(bill), "Hóa đơn", tasks), "save"));
  }
}
BENCHMARK(BM_SaveSplitMakingATask)->Unit(benchmark::kMillisecond);

// A stored bill saved again: its three tasks are retitled in place.
void BM_SaveSplitRetitling(benchmark::State &state) {
  SplitStore &s = split_store();
  std::size_t i = 0;
  for (auto _ : state) {
    const Split &bill = s.bills[i++ % s.bills.size()];
    benchmark::DoNotOptimize(
        must(store::save_split(*s.store, bill, "Hóa đơn", debt_tasks("Nhắc " + std::to_string(i))), "save"));
  }
}
BENCHMARK(BM_SaveSplitRetitling)->Unit(benchmark::kMillisecond);

void BM_Contacts(benchmark::State &state) {
  SplitStore &s = split_store();
  for (auto _ : state) benchmark::DoNotOptimize(must(store::contacts(*s.store), "contacts"));
}
BENCHMARK(BM_Contacts)->Unit(benchmark::kMillisecond);

}  // namespace
