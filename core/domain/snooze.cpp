#include "core/domain/snooze.h"

namespace gornbrim::snooze {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::nanoseconds;

constexpr int candidate_minutes = 121;

std::unexpected<RecurrenceError> out_of_range() { return std::unexpected(RecurrenceError::DateOutOfRange); }

// The day the choice moves to: tomorrow, or next Monday (a week on when today is a Monday).
std::optional<Date> day_after(SnoozeChoice choice, Date today) {
  if (choice == SnoozeChoice::Tomorrow) return add_days(today, 1);
  unsigned from_monday = std::chrono::weekday{std::chrono::sys_days{today}}.iso_encoding() - 1;
  return add_days(today, 7 - from_monday);
}

// A wall-clock time plus one minute, into the next day when it must.
std::optional<LocalDateTime> next_minute(LocalDateTime t) {
  t.time += minutes{1};
  if (t.time < hours{24}) return t;
  auto day = add_days(t.date, 1);
  if (!day) return std::nullopt;
  return LocalDateTime{*day, t.time - hours{24}};
}

}  // namespace

std::expected<Instant, RecurrenceError> snooze_until(SnoozeChoice choice, Instant now, const zones::Zone &zone) {
  auto in_one_hour = [&]() -> std::expected<Instant, RecurrenceError> {
    auto at = shifted(now, hours{1});
    if (!at) return out_of_range();
    return *at;
  };
  Date today = zones::to_local(zone, now).date;
  switch (choice) {
    case SnoozeChoice::Hour:
      return in_one_hour();
    case SnoozeChoice::Tonight: {
      auto evening = recurrence::local_to_utc(LocalDateTime{today, hours{18}}, zone);
      if (!evening) return evening;
      if (*evening > now) return *evening;
      return in_one_hour();
    }
    case SnoozeChoice::Tomorrow:
    case SnoozeChoice::NextWeek: {
      auto day = day_after(choice, today);
      if (!day) return out_of_range();
      return recurrence::local_to_utc(LocalDateTime{*day, hours{9}}, zone);
    }
  }
  return out_of_range();
}

std::expected<Due, RecurrenceError> snoozed_due(SnoozeChoice choice, Instant now, const zones::Zone &zone,
                                                const std::optional<Due> &current) {
  if (choice == SnoozeChoice::Tomorrow || choice == SnoozeChoice::NextWeek) {
    auto day = day_after(choice, zones::to_local(zone, now).date);
    if (!day) return out_of_range();
    if (current) {
      if (const auto *timed = std::get_if<DueDateTime>(&*current)) {
        return Due{DueDateTime{LocalDateTime{*day, timed->local.time}, timed->tz}};
      }
    }
    return Due{*day};
  }
  auto until = snooze_until(choice, now, zone);
  if (!until) return std::unexpected(until.error());
  std::optional<LocalDateTime> candidate = zones::to_local(zone, *until);
  if (candidate->time % minutes{1} != nanoseconds{0}) {
    candidate->time -= candidate->time % minutes{1};
    candidate = next_minute(*candidate);
  }
  // In a repeated hour a wall-clock time reads as its earlier instant, which may fall before
  // the snooze end: the due then moves on a minute at a time.
  for (int tried = 0; candidate && tried < candidate_minutes; ++tried) {
    auto at = recurrence::local_to_utc(*candidate, zone);
    if (!at) return std::unexpected(at.error());
    if (*at >= *until) return Due{DueDateTime{*candidate, zone.name()}};
    candidate = next_minute(*candidate);
  }
  return out_of_range();
}

}  // namespace gornbrim::snooze
