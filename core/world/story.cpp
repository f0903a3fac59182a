/*
 * Reduces completions to counts and turns facts into ordered story lines. For a week, week_facts
 * finds the Monday and Sunday through week_days, keeps the completions between them, and takes the
 * lantern days from tally and the chest from weekly; week_story then writes the lines. day_story
 * works from facts its caller has already filled in. Both stories open with a line that is there
 * whatever the facts hold, and leave out tiles, finds and other extras that are zero or empty.
 * Nothing is kept between calls.
 */
#include "core/world/story.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace gornbrim::story {
namespace {

// Clamps at 4294967295 where a plain cast would wrap a larger size round to a small count.
std::uint32_t count_of(std::size_t n) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
}

// Fewer than three finds are named one by one; more are counted.
void append_finds(const std::vector<std::string> &finds, std::vector<StoryLine> &lines) {
  if (finds.size() >= 3) {
    lines.push_back({std::nullopt, count_of(finds.size()), StoryTemplate::finds});
    return;
  }
  for (const std::string &find : finds) lines.push_back({find, 1, StoryTemplate::find});
}

}  // namespace

Tally tally(std::span<const Completion> completions, Date from, Date to) {
  std::vector<std::pair<Date, Uint128>> tasks;
  std::vector<Date> lantern_days;
  for (const Completion &c : completions) {
    if (c.date < from || c.date > to) continue;
    // The two tests are independent: a LanternLit completion enters both lists, a Step neither.
    if (c.kind != CompletionKind::Step) tasks.emplace_back(c.date, c.task);
    if (c.kind == CompletionKind::LanternLit) lantern_days.push_back(c.date);
  }
  // unique drops only neighbouring repeats, so the sort has to come first. A task completed twice
  // on one date counts once; completed on two dates, it counts twice.
  std::ranges::sort(tasks);
  tasks.erase(std::ranges::unique(tasks).begin(), tasks.end());
  std::ranges::sort(lantern_days);
  lantern_days.erase(std::ranges::unique(lantern_days).begin(), lantern_days.end());
  return {count_of(tasks.size()), count_of(lantern_days.size())};
}

std::pair<Date, Date> week_days(IsoWeek week) {
  auto monday = iso_week_monday(week);
  // Sunday is empty when Monday is, and also when Monday exists but six days later lies outside
  // the calendar, so the one test below covers both.
  auto sunday = monday ? add_days(*monday, 6) : std::nullopt;
  if (!sunday) {
    const Date epoch{std::chrono::year{1970}, std::chrono::January, std::chrono::day{1}};
    return {epoch, *add_days(epoch, 6)};
  }
  return {*monday, *sunday};
}

WeekFacts week_facts(std::span<const Completion> completions, Date day, std::uint32_t tiles,
                     std::vector<std::string> finds) {
  const IsoWeek week = iso_week(day);
  const auto [monday, sunday] = week_days(week);
  // weekly sees this week's completions only, and its result is still looked up by week: no entry
  // means a chest of 0.
  std::vector<Completion> in_week;
  for (const Completion &c : completions) {
    if (c.date >= monday && c.date <= sunday) in_week.push_back(c);
  }
  const auto bonus = weekly(in_week);
  const auto chest = bonus.find(week);
  return WeekFacts{.finds = std::move(finds),
                   .week = week,
                   .lantern_days = tally(in_week, monday, sunday).lantern_days,
                   .tiles = tiles,
                   .chest = chest == bonus.end() ? 0 : chest->second};
}

std::vector<StoryLine> week_story(const WeekFacts &facts) {
  std::vector<StoryLine> lines{{std::nullopt, facts.week.week, StoryTemplate::week}};
  if (facts.lantern_days > 0) {
    lines.push_back({std::nullopt, facts.lantern_days, StoryTemplate::weekLanterns});
  } else {
    // A week without lanterns gets a line of its own, so the second line is always about lanterns
    // or their absence.
    lines.push_back({std::nullopt, 0, StoryTemplate::weekQuiet});
  }
  if (facts.tiles > 0) lines.push_back({std::nullopt, facts.tiles, StoryTemplate::tiles});
  append_finds(facts.finds, lines);
  if (facts.chest > 0) lines.push_back({std::nullopt, facts.chest, StoryTemplate::chest});
  return lines;
}

std::vector<StoryLine> day_story(const DayFacts &facts) {
  std::vector<StoryLine> lines;
  // 0 and 1 both read as a single evening, and the lantern line below splits at the same point.
  // With days 3, tasks 5, lantern 2, two finds and the rest 0, the lines are sinceDays 3, tasks 5,
  // lanternDays 2, find, find.
  if (facts.days < 2) {
    lines.push_back({std::nullopt, 0, StoryTemplate::evening});
  } else {
    lines.push_back({std::nullopt, facts.days, StoryTemplate::sinceDays});
  }
  if (facts.tasks > 0) {
    lines.push_back({std::nullopt, facts.tasks, StoryTemplate::tasks});
  } else {
    lines.push_back({std::nullopt, 0, StoryTemplate::quiet});
  }
  if (facts.lantern > 0) {
    if (facts.days < 2) {
      // The count is fixed at 1 here, whatever number above zero facts.lantern holds.
      lines.push_back({std::nullopt, 1, StoryTemplate::lantern});
    } else {
      lines.push_back({std::nullopt, facts.lantern, StoryTemplate::lanternDays});
    }
  }
  if (facts.tiles > 0) lines.push_back({std::nullopt, facts.tiles, StoryTemplate::tiles});
  append_finds(facts.finds, lines);
  if (facts.waiting > 0) lines.push_back({std::nullopt, facts.waiting, StoryTemplate::waiting});
  return lines;
}

}  // namespace gornbrim::story
