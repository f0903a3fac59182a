// What a user waits for on the task screens, on stores of 1,000, 10,000 and 100,000 tasks: each
// operation should cost about the same whatever the size. A store is built once per run and
// size (in the benchmark's temp folder) and shared by every benchmark of that size.
//
// Shape of a store of N tasks, as years of use leave it: 20 lists of N/20 tasks each; a tenth
// of them subtasks of the list's top-level tasks, half of those done; 30 open top-level tasks
// per list and every other one completed (the history grows, the open set does not); a third
// dated; titles of four words drawn from 2,000, so a word occurs in about N/500 tasks; the
// word "lantern" in exactly ten tasks.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "core/storage/db.h"
#include "core/storage/store.h"

namespace {

using namespace gornbrim;

constexpr int list_count = 20;
constexpr int vocabulary = 2000;
constexpr std::int64_t open_per_list = 30;

DbKey key() {
  DbKey::Bytes bytes;
  bytes.fill(0x3c);
  return DbKey::from_bytes(bytes);
}

template <typename T>
T must(std::expected<T, StoreError> value, const char *what) {
  if (!value) {
    std::fprintf(stderr, "%s: %s\n", what, message(value.error()).c_str());
    std::abort();
  }
  return std::move(*value);
}

void must(std::expected<void, StoreError> value, const char *what) {
  if (!value) {
    std::fprintf(stderr, "%s: %s\n", what, message(value.error()).c_str());
    std::abort();
  }
}

Store open_store(const std::filesystem::path &path) {
  auto db = Database::open(path, key());
  if (!db) {
    std::fprintf(stderr, "open: %s\n", message(db.error()).c_str());
    std::abort();
  }
  return must(Store::open(std::move(*db)), "open store");
}

std::string word(int n) {
  static const char *const syllables[] = {"ba", "ke", "lo", "mi", "nu", "ra", "si", "to", "vu", "xe"};
  std::string out;
  do {
    out += syllables[n % 10];
    n /= 10;
  } while (n > 0);
  out += 'q';  // no syllable starts with it: no word is a prefix of another
  return out;
}

struct Built {
  std::filesystem::path path;
  std::unique_ptr<Store> store;
  std::vector<RecordId> lists;
  std::vector<RecordId> open_top;  // open top-level tasks of lists[0]
  std::vector<RecordId> parents;   // top-level tasks with subtasks, any list
  std::vector<RecordId> any;       // a sample of tasks of every kind
  std::string common_word;
};

Built &built(std::int64_t tasks) {
  static std::map<std::int64_t, std::unique_ptr<Built>> stores;
  auto &slot = stores[tasks];
  if (slot) return *slot;
  slot = std::make_unique<Built>();
  Built &b = *slot;
  b.path = bench::folder() / ("tasks-" + std::to_string(tasks) + ".db");
  b.store = std::make_unique<Store>(open_store(b.path));
  b.common_word = word(7);

  std::mt19937_64 random(tasks);
  auto below = [&](std::uint64_t n) { return static_cast<std::uint64_t>(random() % n); };
  auto id = [&] {
    RecordId::Bytes bytes;
    for (auto &byte : bytes) byte = static_cast<std::uint8_t>(random());
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
    return RecordId(bytes);
  };
  const std::int64_t per_list = tasks / list_count;
  const std::int64_t top_per_list = per_list - per_list / 10;
  const Date first_day = Date{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{1}};

  auto list_keys = SortKey::evenly_spaced(list_count);
  for (int l = 0; l < list_count; ++l) {
    List list{.id = id(), .name = "List " + std::to_string(l), .sort_key = list_keys[l]};
    b.lists.push_back(list.id);
    std::vector<Task> batch;
    auto keys = SortKey::evenly_spaced(static_cast<std::uint64_t>(top_per_list));
    std::vector<RecordId> top;
    for (std::int64_t i = 0; i < per_list; ++i) {
      bool is_sub = i >= top_per_list;
      Task task{.id = id(), .list_id = list.id};
      for (int w = 0; w < 4; ++w) {
        if (w) task.title += ' ';
        task.title += word(static_cast<int>(below(vocabulary)));
      }
      if ((l * per_list + i) % (tasks / 10) == 0) task.title += " lantern";
      if (is_sub) {
        task.parent_id = top[below(top.size())];
        task.sort_key = SortKey::evenly_spaced(1)[0];
      } else {
        task.sort_key = keys[static_cast<std::size_t>(i)];
        top.push_back(task.id);
      }
      if (below(3) == 0)
        task.due = Due{date_from_day_number(day_number(first_day) + static_cast<std::int64_t>(below(900)))};
      bool open = is_sub ? below(2) == 0 : i < open_per_list;
      if (!open) task.completed_at = 1'700'000'000'000 + static_cast<std::int64_t>(below(60'000'000'000));
      if (l == 0 && !is_sub && !task.completed_at) b.open_top.push_back(task.id);
      if (is_sub && b.parents.size() < 1000) b.parents.push_back(*task.parent_id);
      if (below(20) == 0) b.any.push_back(task.id);
      batch.push_back(std::move(task));
    }
    must(b.store->write([&](Writer &w) -> std::expected<void, StoreError> {
      if (auto put = w.put(list.to_record(w.stamp())); !put) return put;
      for (const Task &task : batch) {
        if (auto put = w.put(task.to_record(w.stamp())); !put) return put;
      }
      return {};
    }),
         "build");
  }
  return b;
}

void sizes(benchmark::internal::Benchmark *bench) {
  bench->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
}

void BM_OpenStore(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(open_store(b.path));
}
BENCHMARK(BM_OpenStore)->Apply(sizes)->Unit(benchmark::kMillisecond);

// At the end of a list holding N/20 tasks.
void BM_CreateTask(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) must(b.store->create_task(b.lists[1], std::nullopt, "New task", Position::end()), "create");
}
BENCHMARK(BM_CreateTask)->Apply(sizes);

void BM_UpdateTask(benchmark::State &state) {
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    const RecordId &id = b.any[i++ % b.any.size()];
    must(b.store->update_task(id, TaskEdit{.title = "Renamed " + std::to_string(i)}), "update");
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
    must(b.store->set_completed(id, done), "complete");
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
    must(b.store->move_task(id, std::nullopt, Position::after(anchor)), "move");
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
    must(b.store->move_task(id, target, Position::end()), "move");
  }
}
BENCHMARK(BM_MoveTaskToList)->Apply(sizes);

// The first page of a list: its open tasks and the 60 latest completed ones.
void BM_ListPage(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(b.store->tasks_in_list_limited(b.lists[5], 60), "page"));
}
BENCHMARK(BM_ListPage)->Apply(sizes);

// The lists page's open counts.
void BM_OpenTaskCounts(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(b.store->open_task_counts(), "counts"));
}
BENCHMARK(BM_OpenTaskCounts)->Apply(sizes);

void BM_Subtasks(benchmark::State &state) {
  Built &b = built(state.range(0));
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(must(b.store->subtasks(b.parents[i++ % b.parents.size()]), "subtasks"));
  }
}
BENCHMARK(BM_Subtasks)->Apply(sizes);

// A word in ten tasks, and a word in about N/500 (at most 200 returned, as the search screen asks).
void BM_SearchRareWord(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(b.store->search("lantern", 200), "search"));
}
BENCHMARK(BM_SearchRareWord)->Apply(sizes);

void BM_SearchCommonWord(benchmark::State &state) {
  Built &b = built(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(must(b.store->search(b.common_word, 200), "search"));
}
BENCHMARK(BM_SearchCommonWord)->Apply(sizes);

}  // namespace
