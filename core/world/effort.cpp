/*
 * Turns effort records into light per day. per_source reduces the records to one capped number per
 * date and source, extra_daily folds those into one number per date and adds the bonus, and extra
 * adds up the dates. focused_tasks stands before that chain: it makes Effort records from focus
 * time and completions, which a caller can pass on with the others.
 */
#include "core/world/effort.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace gornbrim::effort {
namespace {

// Compares against the maximum less b, because a + b would already have wrapped by the time it
// could be tested.
std::uint32_t add_saturated(std::uint32_t a, std::uint32_t b) {
  return a > std::numeric_limits<std::uint32_t>::max() - b ? std::numeric_limits<std::uint32_t>::max() : a + b;
}

// A value outside the table names no source and earns nothing.
std::uint32_t cap_of(Source source) {
  auto index = static_cast<std::size_t>(source);
  return index < CAPS.size() ? CAPS[index] : 0;
}

}  // namespace

std::map<std::pair<Date, Source>, std::uint32_t> per_source(std::span<const Effort> efforts) {
  std::vector<Effort> sorted(efforts.begin(), efforts.end());
  // Each id's largest record first within its (date, source).
  std::ranges::sort(sorted, [](const Effort &a, const Effort &b) {
    return std::tie(a.date, a.source, a.id, b.units) < std::tie(b.date, b.source, b.id, a.units);
  });
  std::map<std::pair<Date, Source>, std::uint32_t> out;
  const Effort *previous = nullptr;
  for (const Effort &e : sorted) {
    // Creates the entry before looking at the units, so a record of 0 units still leaves an entry
    // of 0.
    auto slot = out.try_emplace(std::pair{e.date, e.source}, 0).first;
    bool same_id = previous && previous->date == e.date && previous->source == e.source && previous->id == e.id;
    // Sorting put the largest record of an id first, so the rest of its run is skipped: 2 and 4
    // units of one id count 4, not 6.
    if (!same_id) slot->second = add_saturated(slot->second, e.units);
    previous = &e;
  }
  // The cap applies to the finished sum: two focused tasks of 3 units make 6 and are held at 4.
  for (auto &[key, units] : out) units = std::min(units, cap_of(key.second));
  return out;
}

std::map<Date, std::uint32_t> extra_daily(std::span<const Completion> completions, std::span<const Effort> efforts) {
  std::vector<Date> completion_days;
  completion_days.reserve(completions.size());
  for (const Completion &c : completions) completion_days.push_back(c.date);
  // Sorted for the binary_search below.
  std::ranges::sort(completion_days);
  completion_days.erase(std::ranges::unique(completion_days).begin(), completion_days.end());

  std::map<Date, std::uint32_t> out;
  const auto sources = per_source(efforts);
  for (auto day = sources.begin(); day != sources.end();) {
    const Date date = day->first.first;
    std::uint32_t total = 0, active = 0;
    // The map orders by date first, so one date's sources are adjacent. This loop moves the outer
    // iterator past them.
    for (; day != sources.end() && day->first.first == date; ++day) {
      // A source at 0 is no kind of effort and must not raise the bonus.
      if (day->second == 0) continue;
      total += day->second;  // capped values, at most 32 in all
      ++active;
    }
    if (active == 0) continue;
    std::uint32_t kinds = active + (std::ranges::binary_search(completion_days, date) ? 1 : 0);
    // The bonus is added after the limit of 12, so it is not lost on a full day. Five sources of 1
    // unit and a completion make 6 kinds, index 3, and 5 + 2 = 7.
    out.emplace_hint(out.end(), date, std::min(total, 12u) + BONUS[std::min<std::size_t>(kinds, BONUS.size() - 1)]);
  }
  return out;
}

std::uint32_t extra(std::span<const Completion> completions, std::span<const Effort> efforts) {
  std::uint32_t sum = 0;
  for (const auto &[date, light] : extra_daily(completions, efforts)) sum = add_saturated(sum, light);
  return sum;
}

std::vector<Effort> focused_tasks(std::span<const Completion> completions, std::span<const TaskFocus> focus) {
  // Per task, its completion days with whether a lantern was lit on them; steps stand under a
  // parent's id and are no completion of the focused task.
  std::map<Uint128, std::map<Date, bool>> finished;
  for (const Completion &c : completions) {
    if (c.kind == CompletionKind::Step) continue;
    bool &lit = finished[c.task][c.date];
    // One lit completion marks the day, whatever order the records come in.
    lit = lit || c.kind == CompletionKind::LanternLit;
  }
  std::map<std::pair<Uint128, Date>, std::uint32_t> minutes;
  for (const TaskFocus &f : focus) {
    auto task = finished.find(f.task);
    if (task == finished.end()) continue;
    auto first = task->second.lower_bound(f.day);
    // The span is inclusive: focus on 1 May counts for a completion on 7 May, 6 days later, but
    // not on 8 May.
    if (first == task->second.end() || day_number(first->first) - day_number(f.day) > 6) continue;
    auto &total = minutes[{f.task, first->first}];
    total = add_saturated(total, f.minutes);
  }
  std::vector<Effort> out;
  for (const auto &[key, total] : minutes) {
    // Tested on the sum, so two sessions of 10 minutes credited to the same day pass with 20.
    if (total < 15) continue;
    const auto &[task, date] = key;
    // The at calls find their entries, since the keys of `minutes` were taken from `finished`.
    out.push_back({task, date, finished.at(task).at(date) ? 3u : 2u, Source::FocusedTask});
  }
  return out;
}

}  // namespace gornbrim::effort
