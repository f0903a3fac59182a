// What the light ledger reads after years of use, shared by the world benchmarks: the tasks of a
// store of 5,000 (task_shape.h) in memory, with lantern days on a fifth of the days and 20 daily
// repeating tasks ticked through today, each expanding 1,000 occurrences, and a year of focus
// sessions and check-ins.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "bench/task_shape.h"
#include "core/domain/focus.h"
#include "core/domain/zones.h"
#include "core/world/effort.h"
#include "core/world/ledger.h"

namespace gornbrim::bench {

struct LedgerInputs {
  Date today{};
  const zones::Zone *zone = nullptr;
  std::vector<Task> tasks;
  std::vector<Task> repeating;  // the daily tasks alone
  std::vector<effort::Effort> efforts;
  std::vector<effort::TaskFocus> focus;
};

inline const LedgerInputs &ledger_inputs() {
  static constexpr std::int64_t task_count = 5'000;
  static constexpr int repeating_count = 20;
  static const LedgerInputs in = [] {
    LedgerInputs out;
    out.zone = zones::find("Asia/Ho_Chi_Minh");
    if (!out.zone) out.zone = &zones::utc();
    // The day after the shape's last completion.
    const std::int64_t last_done_day = (1'700'000'000'000 + 60'000'000'000) / 86'400'000;
    out.today = date_from_day_number(last_done_day + 1);

    ShapedTasks shape = shaped_tasks(task_count);
    std::vector<Uint128> finished;
    for (auto &list : shape.tasks) {
      for (Task &t : list) {
        if (!t.parent_id && t.completed_at) {
          const std::int64_t day = *t.completed_at / 86'400'000;
          if (day % 5 == 0) t.lantern_days = {date_from_day_number(day)};
          finished.push_back(ledger::id_number(t.id));
        }
        out.tasks.push_back(std::move(t));
      }
    }
    std::mt19937_64 random(7);
    for (int i = 0; i < repeating_count; ++i) {
      Task t{.id = random_id(random), .list_id = shape.lists[0].id, .title = "Stretch"};
      t.due = Due{date_from_day_number(last_done_day + 1 - 999)};
      t.rrule = "FREQ=DAILY";
      t.completed_until = date_from_day_number(last_done_day + 2);
      out.repeating.push_back(t);
      out.tasks.push_back(std::move(t));
    }

    // A year: two focus sessions a day, every third on a finished task; five habits checked in
    // on four days a week.
    for (std::int64_t day = last_done_day - 364; day <= last_done_day; ++day) {
      const Date date = date_from_day_number(day);
      for (std::uint32_t minutes : {25u, 50u}) {
        FocusSession s{.on = date, .minutes = minutes, .finished = true};
        out.efforts.push_back({random(), date, s.effort(), effort::Source::Focus});
        if (random() % 3 == 0) out.focus.push_back({finished[random() % finished.size()], minutes, date});
      }
      for (std::uint64_t habit = 1; habit <= 5; ++habit) {
        if ((day + static_cast<std::int64_t>(habit)) % 7 < 4) {
          out.efforts.push_back({habit, date, 2, effort::Source::CheckIn});
        }
      }
    }
    return out;
  }();
  return in;
}

// The efforts the light counts: the stored ones and the focused tasks' of these completions.
inline std::vector<effort::Effort> efforts_with_focus(const LedgerInputs &in,
                                                      const std::vector<Completion> &completions) {
  std::vector<effort::Effort> efforts = in.efforts;
  auto focused = effort::focused_tasks(completions, in.focus);
  efforts.insert(efforts.end(), focused.begin(), focused.end());
  return efforts;
}

}  // namespace gornbrim::bench
