/*
 * Turns a task's due, rule and progress into occurrences, and those into reminder instants. Each
 * stage feeds the next: occurrences expands and filters, raw_reminders adds the offsets to each
 * occurrence and removes repeated instants, and reminders lays the snooze over that list.
 * reminder_instants reads the list before the snooze, is_current_reminder the one after it. Ranges
 * are half-open throughout, and a rule or zone error passes up unchanged.
 */
#include "core/domain/occurrences.h"

#include <algorithm>

namespace gornbrim::recurrence {
namespace {

using std::chrono::minutes;
using std::chrono::nanoseconds;
using std::chrono::seconds;

constexpr seconds one_day{86'400};
constexpr long long minutes_per_day = 1440;

// `t` moved by `d`, held at the ends of Instant's range: nothing lies beyond them.
Instant clamped(Instant t, seconds d) {
  return shifted(t, d).value_or(d < seconds{0} ? Instant::min() : Instant::max());
}

// `m` minutes after the start of `date` on the zone's wall clock.
std::optional<Instant> wall_time(Date date, long long m, const zones::Zone &zone) {
  // Whole days in m move the date and the rest is the time of day, so 1440 gives 00:00 of the next
  // date and 1500 gives 01:00 there. m must not be negative, since the remainder would be too.
  auto day = add_days(date, m / minutes_per_day);
  if (!day) return std::nullopt;
  return zones::to_utc(zone, LocalDateTime{*day, minutes{m % minutes_per_day}});
}

// Whether an all-day occurrence's day on the device's wall clock overlaps [from, to); a day
// whose bounds cannot be read there overlaps nothing.
bool day_overlaps(Date date, Instant from, Instant to, const zones::Zone &zone) {
  auto start = wall_time(date, 0, zone);
  auto end = wall_time(date, minutes_per_day, zone);
  return start && end && *start < to && *end > from;
}

}  // namespace

std::expected<std::vector<Occurrence>, RecurrenceError> occurrences(const Task &task, Instant from, Instant to,
                                                                    const zones::Zone &device_zone) {
  std::vector<Occurrence> found;
  if (!task.due || task.deleted || from >= to) return found;
  if (!task.rrule) {
    // completed_at ends only a task without a rule; a repeating one is cut by completed_until
    // below.
    if (task.completed_at) return found;
    auto one = single_occurrence(*task.due);
    if (!one) return std::unexpected(one.error());
    found.push_back(*one);
  } else {
    auto set = rule_set(*task.rrule, *task.due);
    if (!set) return std::unexpected(set.error());
    // A day either way, so that an all-day occurrence (kept at 00:00 UTC) is found whatever
    // the device's offset.
    found = set->expand(clamped(from, -one_day), clamped(to, one_day), max_occurrences).occurrences;
  }
  std::vector<Occurrence> out;
  for (std::size_t i = 0; i < found.size(); ++i) {
    const Occurrence &o = found[i];
    // Compares with the previous expanded result, not with the last one kept, so a repeat is
    // dropped whether or not its twin passed the filters.
    if (i > 0 && o == found[i - 1]) continue;
    if (task.completed_until && occurrence_date(o) < *task.completed_until) continue;
    if (const auto *timed = std::get_if<TimedOccurrence>(&o)) {
      // The expansion reached a day beyond both ends, so timed results have to be cut back to the
      // range asked for.
      if (from <= timed->at && timed->at < to) out.push_back(o);
    } else if (day_overlaps(std::get<Date>(o), from, to, device_zone)) {
      out.push_back(o);
    }
  }
  return out;
}

std::expected<std::vector<Reminder>, RecurrenceError> raw_reminders(const Task &task, Instant from,
                                                                    std::uint16_t all_day_minutes,
                                                                    const zones::Zone &device_zone) {
  std::vector<Reminder> out;
  if (task.reminders.empty()) return out;
  Instant horizon = clamped(from, reminder_horizon);
  // A reminder may fire before its occurrence, so occurrences are sought past the horizon by the
  // largest lead: with offsets 0 and -1440 the search runs 1440 minutes further. Widening to 64
  // bits before negating keeps the smallest 32-bit offset from overflowing.
  std::int64_t lead_minutes = -static_cast<std::int64_t>(*std::ranges::min_element(task.reminders));
  auto found = occurrences(task, from, clamped(horizon, minutes{lead_minutes}), device_zone);
  if (!found) return std::unexpected(found.error());
  for (const Occurrence &o : *found) {
    Instant base;
    if (const auto *timed = std::get_if<TimedOccurrence>(&o)) {
      base = timed->at;
    } else {
      auto at = wall_time(std::get<Date>(o), all_day_minutes, device_zone);
      if (!at) return std::unexpected(RecurrenceError::DateOutOfRange);
      base = *at;
    }
    for (std::int32_t offset : task.reminders) {
      // An offset that leaves the range of Instant yields no value and is skipped, whereas an
      // unreadable all-day time above fails the whole call.
      auto at = shifted(base, minutes{offset});
      if (at && from <= *at && *at < horizon) out.push_back({*at, occurrence_date(o)});
    }
  }
  // Sorting orders equal instants by occurrence, so unique, which compares at alone and keeps the
  // first of a run, leaves the earliest occurrence.
  std::ranges::sort(out);
  auto repeats = std::ranges::unique(out, {}, &Reminder::at);
  out.erase(repeats.begin(), repeats.end());
  return out;
}

std::expected<std::vector<Reminder>, RecurrenceError> reminders(const Task &task, Instant from,
                                                                std::uint16_t all_day_minutes,
                                                                const zones::Zone &device_zone) {
  auto out = raw_reminders(task, from, all_day_minutes, device_zone);
  // The task's state is tested again because raw_reminders returns an empty list for these tasks,
  // and a snooze would otherwise put a reminder into it.
  if (!out || !task.snoozed_until || !task.due || task.deleted || task.completed_at) return out;
  auto until = from_unix_ms(*task.snoozed_until);
  if (!until || *until < from || *until >= clamped(from, reminder_horizon)) return out;
  // Dropping reminders at the snooze end as well as before it keeps the list sorted, with no
  // instant twice, once the new one goes in front.
  std::erase_if(*out, [&](const Reminder &r) { return r.at <= *until; });
  out->insert(out->begin(), Reminder{*until, std::nullopt});
  return out;
}

std::expected<std::vector<Instant>, RecurrenceError> reminder_instants(const Task &task, Instant from,
                                                                       std::uint16_t all_day_minutes,
                                                                       const zones::Zone &device_zone) {
  auto found = raw_reminders(task, from, all_day_minutes, device_zone);
  if (!found) return std::unexpected(found.error());
  std::vector<Instant> out;
  out.reserve(found->size());
  for (const Reminder &r : *found) out.push_back(r.at);
  return out;
}

std::expected<bool, RecurrenceError> is_current_reminder(const Task &task, Instant at, std::optional<Date> occurrence,
                                                         std::uint16_t all_day_minutes,
                                                         const zones::Zone &device_zone) {
  // Starting the window at the instant itself puts a reminder that fires then at the front of the
  // list.
  auto list = reminders(task, at, all_day_minutes, device_zone);
  if (!list) return std::unexpected(list.error());
  if (occurrence) return std::ranges::find(*list, Reminder{at, occurrence}) != list->end();
  // Only a snooze's end has no occurrence, so comparing the whole Reminder also refuses an
  // ordinary one that fires at the same instant.
  return !list->empty() && list->front() == Reminder{at, std::nullopt};
}

}  // namespace gornbrim::recurrence
