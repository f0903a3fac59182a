/*
 * Filters the completions down to one day, then derives that day's light, its two thresholds and
 * its count of distinct tasks.
 */
#include "core/world/today.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace gornbrim::today {

Today today(std::span<const Completion> completions, Date day) {
  std::vector<Completion> todays;
  std::vector<Uint128> tasks;
  bool lantern = false, step = false;
  for (const Completion &c : completions) {
    if (c.date != day) continue;
    todays.push_back(c);
    lantern = lantern || c.kind == CompletionKind::LanternLit;
    step = step || c.kind == CompletionKind::Step;
    if (c.kind != CompletionKind::Step) tasks.push_back(c.task);
  }
  // `unique` only drops neighbouring duplicates, so a task both done and lit needs the sort to
  // count once.
  std::ranges::sort(tasks);
  tasks.erase(std::ranges::unique(tasks).begin(), tasks.end());

  // A lantern and a step raise both thresholds: together they give base 8, hence 14 and 17.
  const std::uint32_t base = (lantern ? 6 : 0) + (step ? 2 : 0);
  const auto light = daily(todays);
  // `todays` holds a single date, so the first entry is the only one; no entry means no light.
  return Today{.light = light.empty() ? 0 : light.begin()->second,
               .taper_from = base + 6,
               .cap = base + 9,
               .tasks = static_cast<std::uint32_t>(
                   std::min<std::size_t>(tasks.size(), std::numeric_limits<std::uint32_t>::max()))};
}

}  // namespace gornbrim::today
