/*
 * Derives light from the task list in two stages. The first turns tasks into completions, each a
 * number, a local date and a kind; the second reads only those completions and adds up light by
 * day, by ISO week and in total. Nothing is stored between calls, so an edited or deleted task
 * changes the result the next time it is computed. Dates are handled as day numbers since 1970,
 * and one that falls off the calendar drops its completion instead of failing the call.
 */
#include "core/world/ledger.h"

#include <algorithm>
#include <chrono>
#include <unordered_map>

#include "core/domain/occurrences.h"

namespace gornbrim {
namespace ledger {
namespace {

using std::chrono::December;
using std::chrono::January;

constexpr Date epoch{std::chrono::year{1970}, January, std::chrono::day{1}};
constexpr std::int64_t first_calendar_day =
    std::chrono::sys_days{std::chrono::year::min() / January / 1}.time_since_epoch().count();
constexpr std::int64_t last_calendar_day =
    std::chrono::sys_days{std::chrono::year::max() / December / 31}.time_since_epoch().count();

// Division in C++ rounds toward zero, so a negative remainder takes one more off: -1 over 1000
// gives -1, not 0. `b` must be positive.
constexpr std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); }

// The local date of a stored instant, floor-divided so that instants before 1970 round down.
std::optional<Date> local_date(std::int64_t ms, const zones::Zone &zone) {
  std::int64_t secs = floor_div(ms, 1000);
  // Far outside the calendar already in UTC (no offset reaches two days): the zone's rules are
  // never asked about years they cannot name.
  std::int64_t utc_day = floor_div(secs, 86'400);
  if (utc_day < first_calendar_day - 2 || utc_day > last_calendar_day + 2) return std::nullopt;
  std::int64_t offset = zone.offset_at(std::chrono::sys_seconds{std::chrono::seconds{secs}}).count();
  // The offset is added before the division into days, so the date turns at local midnight. One
  // millisecond before 1970 at UTC+7 is second -1 + 25,200 = 25,199, which is day 0.
  return add_days(epoch, floor_div(secs + offset, 86'400));
}

CompletionKind lit_or_done(const Task &task, Date day) {
  return task.is_lantern_on(day) ? CompletionKind::LanternLit : CompletionKind::Done;
}

std::optional<Instant> local_midnight(std::int64_t day, const zones::Zone &zone) {
  auto date = add_days(epoch, day);
  if (!date) return std::nullopt;
  return zones::to_utc(zone, LocalDateTime{*date});
}

// The finished occurrences of a recurring task: those dated before completed_until within the
// window, of the ones after today only the first (ticked ahead).
void append_occurrences(const Task &task, Uint128 number, const zones::Zone &zone, Date today,
                        std::vector<Completion> &out) {
  if (!task.completed_until || !task.due) return;
  const std::int64_t now = day_number(today);
  const std::int64_t until = day_number(*task.completed_until);
  // The look back is 3,660 days from tomorrow or from `completed_until`, whichever is earlier; the
  // look ahead is at most 400 days from today. With today at 20,000 and `completed_until` at
  // 20,010, the window starts no earlier than 16,341 and ends at 20,010.
  const std::int64_t upper = std::min(now + 1, until);
  const std::int64_t start = std::max(day_number(due_date(*task.due)) - 1, upper - 3660);
  const std::int64_t end = std::min(now + 400, until);
  auto from = local_midnight(start, zone);
  auto to = local_midnight(end, zone);
  if (!from || !to) return;

  // Works on a copy so that the caller's task keeps its state. With `completed_until` cleared, the
  // occurrences are asked for as if none were finished, and the loop below decides which of them
  // are.
  Task open = task;
  open.completed_until.reset();
  open.deleted = false;
  auto found = recurrence::occurrences(open, *from, *to, zone);
  if (!found) return;
  bool future_taken = false;
  for (const Occurrence &o : *found) {
    Date k = occurrence_date(o);
    bool counts = k < *task.completed_until;
    // The flag is set by the first later occurrence whether or not it counts. A daily task ticked
    // through the 13th when today is the 10th yields the 11th and nothing for the 12th and 13th.
    if (day_number(k) > now) {
      counts = counts && !future_taken;
      future_taken = true;
    }
    if (counts) {
      // Mixing the day into the low 32 bits gives each date of one task its own number.
      out.push_back({number ^ Uint128{static_cast<std::uint32_t>(day_number(k))}, k, lit_or_done(task, k)});
    }
  }
}

}  // namespace

// The first byte ends up highest: bytes 01 and 02 give 0x0102.
Uint128 id_number(const RecordId &id) {
  Uint128 n = 0;
  for (std::uint8_t byte : id.bytes()) n = (n << 8) | byte;
  return n;
}

std::vector<Completion> completions(std::span<const Task> tasks, const zones::Zone &zone, Date today) {
  // Filled before the main loop because a child may be listed before its parent. Of two tasks with
  // the same id, the later one is found.
  std::unordered_map<RecordId, const Task *> by_id;
  by_id.reserve(tasks.size());
  for (const Task &task : tasks) by_id.insert_or_assign(task.id, &task);

  std::vector<Completion> out;
  for (const Task &task : tasks) {
    if (task.deleted) continue;
    // A child yields at most a step, and only if its parent's lantern was on that day. It carries
    // the parent's number, so several steps of one parent on one day are equal and collapse in
    // daily().
    if (task.parent_id) {
      if (!task.completed_at) continue;
      auto day = local_date(*task.completed_at, zone);
      auto parent = by_id.find(*task.parent_id);
      if (day && parent != by_id.end() && parent->second->is_lantern_on(*day)) {
        out.push_back({id_number(*task.parent_id), *day, CompletionKind::Step});
      }
      continue;
    }
    const Uint128 number = id_number(task.id);
    if (task.completed_at) {
      if (auto day = local_date(*task.completed_at, zone)) out.push_back({number, *day, lit_or_done(task, *day)});
    }
    append_occurrences(task, number, zone, today, out);
  }
  return out;
}

bool milestone_done(std::span<const Task> tasks) {
  return std::ranges::any_of(tasks, [](const Task &t) { return !t.deleted && t.milestone && t.completed_at; });
}

}  // namespace ledger

namespace {

// The distinct dates of the lantern completions, ascending.
std::vector<Date> ledger_lantern_days(std::span<const Completion> completions) {
  std::vector<Date> days;
  for (const Completion &c : completions) {
    if (c.kind == CompletionKind::LanternLit) days.push_back(c.date);
  }
  std::ranges::sort(days);
  days.erase(std::ranges::unique(days).begin(), days.end());
  return days;
}

}  // namespace

// No sum below can wrap: a list names at most the calendar's 24 million days, each worth at
// most 17 + 3 light, and a week at most 5.

std::map<Date, std::uint32_t> daily(std::span<const Completion> completions) {
  std::vector<Completion> sorted(completions.begin(), completions.end());
  // Sorting by all three fields brings each date together and puts equal completions side by side,
  // as the removal of duplicates needs.
  std::ranges::sort(sorted, {}, [](const Completion &c) { return std::tie(c.date, c.task, c.kind); });
  sorted.erase(std::ranges::unique(sorted).begin(), sorted.end());

  std::map<Date, std::uint32_t> light;
  for (auto day = sorted.begin(); day != sorted.end();) {
    std::uint64_t n = 0;
    bool lit = false, step = false;
    auto next = day;
    for (; next != sorted.end() && next->date == day->date; ++next) {
      switch (next->kind) {
        case CompletionKind::Done:
          ++n;
          break;
        // The day's first lantern is its bonus; any further one is a plain task.
        case CompletionKind::LanternLit:
          if (lit) ++n;
          lit = true;
          break;
        case CompletionKind::Step:
          step = true;
          break;
      }
    }
    // The first three plain tasks give 2 each and the next three 1 each, so 9 at most; the test on
    // `n` keeps the unsigned subtraction from wrapping. Five done, two lanterns and a step: n is
    // 6, so 9 + 6 + 2 = 17.
    std::uint64_t plain = 2 * std::min<std::uint64_t>(n, 3) + std::min<std::uint64_t>(n > 3 ? n - 3 : 0, 3);
    light.emplace_hint(light.end(), day->date, static_cast<std::uint32_t>(plain + (lit ? 6 : 0) + (step ? 2 : 0)));
    day = next;
  }
  return light;
}

std::map<IsoWeek, std::uint32_t> weekly(std::span<const Completion> completions) {
  std::map<IsoWeek, std::uint32_t> days_in_week;
  for (Date day : ledger_lantern_days(completions)) ++days_in_week[iso_week(day)];
  std::map<IsoWeek, std::uint32_t> bonus;
  for (const auto &[week, days] : days_in_week) {
    // A flat 5 from three lantern days up, so seven days give no more than three. Weeks below that
    // have no entry.
    if (days >= 3) bonus.emplace_hint(bonus.end(), week, 5);
  }
  return bonus;
}

std::uint32_t earned(std::span<const Completion> completions) {
  std::uint32_t sum = 0;
  for (const auto &[day, light] : daily(completions)) sum += light;
  for (const auto &[week, light] : weekly(completions)) sum += light;
  return sum;
}

std::uint32_t earned_with_lighthouse(std::span<const Completion> completions) {
  // Paid per day and not per lantern. One lantern on each of three days of a week gives 18 + 5,
  // and 9 more here, so 32.
  return earned(completions) + 3 * static_cast<std::uint32_t>(ledger_lantern_days(completions).size());
}

std::uint32_t rest_bonus(std::span<const Completion> completions, Date since) {
  std::vector<std::int64_t> days;
  days.reserve(completions.size());
  for (const Completion &c : completions) days.push_back(day_number(c.date));
  std::ranges::sort(days);
  days.erase(std::ranges::unique(days).begin(), days.end());
  const std::int64_t from = day_number(since);
  std::uint32_t returns = 0;
  for (std::size_t i = 1; i < days.size(); ++i) {
    // A gap of 8 means seven empty days: completions on days 100 and 108 earn 3, on 100 and 107
    // nothing. Only the day of return must be on or after `since`; the one before the gap may be
    // older. The very first completion has no gap and earns nothing.
    if (days[i] >= from && days[i] - days[i - 1] >= 8) ++returns;
  }
  return 3 * returns;
}

}  // namespace gornbrim
