// The shape of a task store after years of use (task_shape.h), built once per size (in the
// benchmark's temp folder) and shared by every benchmark of that size, for the benchmarks that
// compare task operations across store sizes.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "bench/task_shape.h"
#include "core/domain/list.h"
#include "core/domain/task.h"
#include "core/storage/db.h"
#include "core/storage/store.h"

namespace gornbrim::bench {

// Every byte of the stores' key.
inline constexpr std::uint8_t key_fill = 0x3c;

inline DbKey key() {
  DbKey::Bytes bytes;
  bytes.fill(key_fill);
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

inline void must(std::expected<void, StoreError> value, const char *what) {
  if (!value) {
    std::fprintf(stderr, "%s: %s\n", what, message(value.error()).c_str());
    std::abort();
  }
}

inline Store open_store(const std::filesystem::path &path) {
  auto db = Database::open(path, key());
  if (!db) {
    std::fprintf(stderr, "open: %s\n", message(db.error()).c_str());
    std::abort();
  }
  return must(Store::open(std::move(*db)), "open store");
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

inline Built &built(std::int64_t tasks) {
  static std::map<std::int64_t, std::unique_ptr<Built>> stores;
  auto &slot = stores[tasks];
  if (slot) return *slot;
  slot = std::make_unique<Built>();
  Built &b = *slot;
  b.path = bench::folder() / ("tasks-" + std::to_string(tasks) + ".db");
  b.store = std::make_unique<Store>(open_store(b.path));

  ShapedTasks shape = shaped_tasks(tasks);
  for (std::size_t l = 0; l < shape.lists.size(); ++l) {
    b.lists.push_back(shape.lists[l].id);
    must(b.store->write([&](Writer &w) -> std::expected<void, StoreError> {
      if (auto put = w.put(shape.lists[l].to_record(w.stamp())); !put) return put;
      for (const Task &task : shape.tasks[l]) {
        if (auto put = w.put(task.to_record(w.stamp())); !put) return put;
      }
      return {};
    }),
         "build");
  }
  b.open_top = std::move(shape.open_top);
  b.parents = std::move(shape.parents);
  b.any = std::move(shape.any);
  b.common_word = std::move(shape.common_word);
  return b;
}

inline void sizes(benchmark::internal::Benchmark *bench) {
  bench->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
}

}  // namespace gornbrim::bench
