// The shape of a task list after years of use, in memory: the tasks a store of N tasks holds
// in the benchmarks that compare task operations across sizes (task_store_shape.h writes them
// to a store), for benchmarks of rules that read tasks without a store. The same tasks and ids
// on every run.
//
// Shape of N tasks: 20 lists of N/20 tasks each; a tenth of them subtasks of the list's
// top-level tasks, half of those done; 30 open top-level tasks per list and every other one
// completed (the history grows, the open set does not), completed over about two years from
// November 2023; a third dated; titles of four words drawn from 2,000, so a word occurs in about
// N/500 tasks; the word "lantern" in exactly ten tasks.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "core/domain/list.h"
#include "core/domain/task.h"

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

struct ShapedTasks {
  std::vector<List> lists;
  std::vector<std::vector<Task>> tasks;  // per list, in the order of `lists`
  std::vector<RecordId> open_top;        // open top-level tasks of lists[0]
  std::vector<RecordId> parents;         // top-level tasks with subtasks, any list
  std::vector<RecordId> any;             // a sample of tasks of every kind
  std::string common_word;
};

inline ShapedTasks shaped_tasks(std::int64_t tasks) {
  ShapedTasks b;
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
    b.lists.push_back(list);
    std::vector<Task> &batch = b.tasks.emplace_back();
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
  }
  return b;
}

}  // namespace gornbrim::bench
