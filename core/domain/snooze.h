// When a snooze ends, and the due a task gets when it is snoozed by moving its due. Pure
// computation over an instant and an IANA zone; every wall-clock time it makes is read with
// `recurrence::local_to_utc`.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "core/domain/record.h"
#include "core/domain/recurrence.h"
#include "core/domain/zones.h"

namespace gornbrim {

// In this order everywhere, the bridge's numbering included.
enum class SnoozeChoice : std::uint8_t { Hour, Tonight, Tomorrow, NextWeek };

namespace snooze {

// In an hour; tonight at 18:00 (in an hour once it is 18:00); tomorrow at 09:00; next Monday
// at 09:00 (a week on, on a Monday). DateOutOfRange when a date or instant leaves the range.
std::expected<Instant, RecurrenceError> snooze_until(SnoozeChoice choice, Instant now, const zones::Zone &zone);

// Hour and tonight: the first whole minute on the zone's clock that is not before the snooze
// end, as a timed due in `zone`. Tomorrow and next week: that day, keeping a timed due's time
// of day and zone; otherwise an all-day due.
std::expected<Due, RecurrenceError> snoozed_due(SnoozeChoice choice, Instant now, const zones::Zone &zone,
                                                const std::optional<Due> &current);

}  // namespace snooze
}  // namespace gornbrim
