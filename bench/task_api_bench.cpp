// The bridge's share of a task call: each operation through the core library as the interface
// layer calls it (arguments encoded, dispatched to the pool, the task records built, the reply
// posted and decoded), beside the same store operation called directly, on stores of 1,000,
// 10,000 and 100,000 tasks (task_store_shape.h). The bridge opens its own copy of each store,
// so two stores never write one file.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bridge_store.h"
#include "bench/task_store_shape.h"
#include "core/storage/tasks.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

// At the end of a list holding N/20 tasks.
void BM_CreateTaskDirect(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state)
    must(store::create_task(*b.store, b.lists[1], std::nullopt, "New task", Position::end()), "create");
}
BENCHMARK(BM_CreateTaskDirect)->Apply(sizes)->UseRealTime();

void BM_CreateTaskBridge(benchmark::State &state) {
  open_in_bridge(state.range(0));
  const std::string list = built(state.range(0)).lists[1].fmt();
  for (auto _ : state) {
    must_reply(core().call<fn::create_task>({.list_id = list,
                                             .parent_id = {},
                                             .title = "New task",
                                             .position = {.kind = bridge::PositionKind::end, .anchor = {}}}),
               "create");
  }
}
BENCHMARK(BM_CreateTaskBridge)->Apply(sizes)->UseRealTime();

void BM_UpdateTaskDirect(benchmark::State &state) {
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    const RecordId &id = b.any[i++ % b.any.size()];
    must(store::update_task(*b.store, id, TaskEdit{.title = "Renamed " + std::to_string(i)}), "update");
  }
}
BENCHMARK(BM_UpdateTaskDirect)->Apply(sizes)->UseRealTime();

// Also counts the subtasks of the task's list for its record.
void BM_UpdateTaskBridge(benchmark::State &state) {
  open_in_bridge(state.range(0));
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    std::string id = b.any[i++ % b.any.size()].fmt();
    must_reply(core().call<fn::update_task>({.task_id = id, .edit = {.title = "Renamed " + std::to_string(i)}}),
               "update");
  }
}
BENCHMARK(BM_UpdateTaskBridge)->Apply(sizes)->UseRealTime();

// The first page of a list: its open tasks and the 60 latest completed ones.
void BM_TasksPageDirect(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(store::tasks_in_list_limited(*b.store, b.lists[5], 60), "page"));
}
BENCHMARK(BM_TasksPageDirect)->Apply(sizes)->UseRealTime();

void BM_TasksPageBridge(benchmark::State &state) {
  open_in_bridge(state.range(0));
  const std::string list = built(state.range(0)).lists[5].fmt();
  for (auto _ : state) must_reply(core().call<fn::get_tasks_page>({.list_id = list, .done_limit = 60}), "page");
}
BENCHMARK(BM_TasksPageBridge)->Apply(sizes)->UseRealTime();

// A word in about N/500 tasks, at most 200 returned.
void BM_SearchDirect(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(store::search(*b.store, b.common_word, 200), "search"));
}
BENCHMARK(BM_SearchDirect)->Apply(sizes)->UseRealTime();

void BM_SearchBridge(benchmark::State &state) {
  open_in_bridge(state.range(0));
  const std::string word = built(state.range(0)).common_word;
  for (auto _ : state) must_reply(core().call<fn::search_tasks>({.query = word}), "search");
}
BENCHMARK(BM_SearchBridge)->Apply(sizes)->UseRealTime();

}  // namespace
