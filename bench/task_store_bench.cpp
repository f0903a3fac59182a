// What a user waits for on the task screens, on stores of 1,000, 10,000 and 100,000 tasks
// (task_store_shape.h): each operation should cost about the same whatever the size.
#include <benchmark/benchmark.h>

#include "bench/task_store_shape.h"
#include "core/storage/completion.h"
#include "core/storage/tasks.h"

namespace {

using namespace gornbrim;
using namespace gornbrim::bench;

void BM_OpenStore(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(open_store(b.path));
}
BENCHMARK(BM_OpenStore)->Apply(sizes)->Unit(benchmark::kMillisecond);

// At the end of a list holding N/20 tasks.
void BM_CreateTask(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state)
    must(store::create_task(*b.store, b.lists[1], std::nullopt, "New task", Position::end()), "create");
}
BENCHMARK(BM_CreateTask)->Apply(sizes);

void BM_UpdateTask(benchmark::State &state) {
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    const RecordId &id = b.any[i++ % b.any.size()];
    must(store::update_task(*b.store, id, TaskEdit{.title = "Renamed " + std::to_string(i)}), "update");
  }
}
BENCHMARK(BM_UpdateTask)->Apply(sizes);

// Done and open again, in turns.
void BM_CompleteTask(benchmark::State &state) {
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    const RecordId &id = b.open_top[i++ % b.open_top.size()];
    bool done = (i / b.open_top.size()) % 2 == 0;
    must(store::set_completed(*b.store, id, done), "complete");
  }
}
BENCHMARK(BM_CompleteTask)->Apply(sizes);

// Behind another open task of its own list, among N/20 siblings.
void BM_MoveTaskInList(benchmark::State &state) {
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    const RecordId &id = b.open_top[i % b.open_top.size()];
    const RecordId &anchor = b.open_top[(i * 7 + 3) % b.open_top.size()];
    ++i;
    if (id == anchor) continue;
    must(store::move_task(*b.store, id, std::nullopt, Position::after(anchor)), "move");
  }
}
BENCHMARK(BM_MoveTaskInList)->Apply(sizes);

// A task with its subtasks into another list and back.
void BM_MoveTaskToList(benchmark::State &state) {
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    const RecordId &id = b.parents[(i / 2) % b.parents.size()];
    const RecordId &target = i % 2 == 0 ? b.lists[2] : b.lists[3];
    ++i;
    must(store::move_task(*b.store, id, target, Position::end()), "move");
  }
}
BENCHMARK(BM_MoveTaskToList)->Apply(sizes);

// The first page of a list: its open tasks and the 60 latest completed ones.
void BM_ListPage(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(store::tasks_in_list_limited(*b.store, b.lists[5], 60), "page"));
}
BENCHMARK(BM_ListPage)->Apply(sizes);

// The lists page's open counts.
void BM_OpenTaskCounts(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(store::open_task_counts(*b.store), "counts"));
}
BENCHMARK(BM_OpenTaskCounts)->Apply(sizes);

void BM_Subtasks(benchmark::State &state) {
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(must(store::subtasks(*b.store, b.parents[i++ % b.parents.size()]), "subtasks"));
  }
}
BENCHMARK(BM_Subtasks)->Apply(sizes);

// A word in ten tasks, and a word in about N/500 (at most 200 returned, as the search screen asks).
void BM_SearchRareWord(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(store::search(*b.store, "lantern", 200), "search"));
}
BENCHMARK(BM_SearchRareWord)->Apply(sizes);

void BM_SearchCommonWord(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(store::search(*b.store, b.common_word, 200), "search"));
}
BENCHMARK(BM_SearchCommonWord)->Apply(sizes);

}  // namespace
