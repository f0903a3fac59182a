// A task's occurrences in a time range and the instants its reminders fire, from its due, its
// rule, its progress (completed_at, completed_until), its snooze and its reminder offsets. The
// other half of the recurrence module: pure computation, no state; safe from any thread.
//
// All-day occurrences belong to the device zone's day: a range finds one when it overlaps that
// local day, and its reminders fire at the all-day reminder time on the device's wall clock.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <optional>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/recurrence.h"
#include "core/domain/task.h"
#include "core/domain/zones.h"

namespace gornbrim {

// One reminder firing: when, and the occurrence it belongs to (none for a snooze's end).
// Ordered by `at`, then by occurrence, no occurrence first.
struct Reminder {
  Instant at;
  std::optional<Date> occurrence;

  auto operator<=>(const Reminder &) const = default;
};

namespace recurrence {

// Most expander results one call looks at, and how far ahead reminders look.
inline constexpr std::size_t max_occurrences = RuleSet::max_occurrences;
inline constexpr std::chrono::seconds reminder_horizon{14 * 86'400};

// The occurrences in [from, to), in time order: empty without a due, for a deleted task, for a
// completed one-off task, or when `from` is not before `to`. Occurrences dated before
// completed_until are done and left out. The expansion covers the range widened by a day on
// each side and stops after its first `max_occurrences` results; an occurrence equal to the one
// before it (an all-day rule that repeats within a day) is the same occurrence, listed once.
std::expected<std::vector<Occurrence>, RecurrenceError> occurrences(const Task &task, Instant from, Instant to,
                                                                    const zones::Zone &device_zone);

// The reminders that fire in [from, from + 14 days), sorted, one per instant (the earliest
// occurrence keeps it). `all_day_minutes` after local midnight is when an all-day occurrence
// reminds. Snoozes are ignored here.
std::expected<std::vector<Reminder>, RecurrenceError> raw_reminders(const Task &task, Instant from,
                                                                    std::uint16_t all_day_minutes,
                                                                    const zones::Zone &device_zone);

// As raw_reminders, with the snooze applied: an open task snoozed until S within the 14 days
// loses every reminder at or before S and gets one at S, first, with no occurrence.
std::expected<std::vector<Reminder>, RecurrenceError> reminders(const Task &task, Instant from,
                                                                std::uint16_t all_day_minutes,
                                                                const zones::Zone &device_zone);

// The instants of raw_reminders, in order.
std::expected<std::vector<Instant>, RecurrenceError> reminder_instants(const Task &task, Instant from,
                                                                       std::uint16_t all_day_minutes,
                                                                       const zones::Zone &device_zone);

// Whether a reminder that fired at `at` still stands: with an occurrence, when the reminders
// from `at` on hold exactly that one; without (a snooze's end), when they begin with it.
std::expected<bool, RecurrenceError> is_current_reminder(const Task &task, Instant at, std::optional<Date> occurrence,
                                                         std::uint16_t all_day_minutes,
                                                         const zones::Zone &device_zone);

}  // namespace recurrence
}  // namespace gornbrim
