// The shape of a task store after years of use, built once per size (in the benchmark's temp
// folder) and shared by every benchmark of that size, for the benchmarks that compare task
// operations across store sizes.
//
// Shape of a store of N tasks: 20 lists of N/20 tasks each; a tenth of them subtasks of the
// list's top-level tasks, half of those done; 30 open top-level tasks per list and every other
// one completed (the history grows, the open set does not); a third dated; titles of four words
// drawn from 2,000, so a word occurs in about N/500 tasks; the word "lantern" in exactly ten
// tasks.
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
#include "core/domain/list.h"
#include "core/domain/task.h"
#include "core/storage/db.h"
#include "core/storage/store.h"

namespace gornbrim::bench {

inline constexpr int list_count = 20;

// A version-4 record id from `random`: the same ids on every run.
inline RecordId random_id(std::mt19937_64 &random) {
  RecordId::Bytes bytes;
  for (auto &byte : bytes) byte = static_cast<std::uint8_t>(random());
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80);
  return RecordId(bytes);
}
inline constexpr int vocabulary = 2000;
inline constexpr std::int64_t open_per_list = 30;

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

inline std::string word(int n) {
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

inline Built &built(std::int64_t tasks) {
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
  auto id = [&] { return random_id(random); };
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

inline void sizes(benchmark::internal::Benchmark *bench) {
  bench->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
}

}  // namespace gornbrim::bench
