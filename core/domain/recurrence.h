// Recurrence rules and local time: wall-clock times to UTC, a task's recurrence rule
// (RFC 5545 RRULE, checked and expanded by libical) and its single occurrence when it does
// not recur. Pure computation, no state; safe from any thread.
//
// One zone database decides every result: libical expands rules in zone-less wall-clock time
// only, and each occurrence is converted with the zone module.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/record.h"
#include "core/domain/zones.h"

namespace gornbrim {

enum class RecurrenceError { InvalidRule, UnknownZone, DateOutOfRange };
std::string_view message(RecurrenceError e);

// An occurrence of a timed task: its wall-clock time in the due's zone and its instant.
struct TimedOccurrence {
  LocalDateTime local;
  Instant at;
  bool operator==(const TimedOccurrence &) const = default;
};

// An all-day occurrence (a Date) or a timed one.
using Occurrence = std::variant<Date, TimedOccurrence>;

// The date an occurrence falls on: its own date, or the local date of a timed one.
Date occurrence_date(const Occurrence &occurrence);

namespace recurrence {

// A wall-clock time read in `zone`: a repeated time takes the earlier instant; a skipped
// time takes the offset in force just before the jump (found stepping back 15 minutes at a
// time, at most 16 steps). DateOutOfRange when no step helps or the instant is out of range.
std::expected<Instant, RecurrenceError> local_to_utc(const LocalDateTime &local, const zones::Zone &zone);

// A task's rule bound to its due, ready to expand. Cheap to copy; immutable.
class RuleSet {
 public:
  // Most occurrences one expansion yields.
  static constexpr std::size_t max_occurrences = 1000;
  // Most steps the expander may take in one expansion. Dense rules whose start lies far back
  // are moved forward by whole intervals first, so only rules with COUNT and BY parts can
  // reach it; the expansion then ends there.
  static constexpr std::uint32_t max_steps = 50'000;

  struct Expansion {
    std::vector<Occurrence> occurrences;
    std::uint32_t steps = 0;  // expander steps taken
  };

  // The occurrences whose instant lies in [from, to), in time order, at most `limit`. An
  // all-day occurrence's instant is its date at 00:00 UTC. An occurrence whose wall-clock
  // time cannot be read in the zone is left out.
  //
  // The due is always the first occurrence, as RFC 5545 counts DTSTART, also when the rule
  // would not produce it (due on a Tuesday, every Monday): COUNT includes it, and an UNTIL
  // before it leaves the due alone.
  Expansion expand(Instant from, Instant to, std::size_t limit = max_occurrences) const;

  bool all_day() const { return _all_day; }

  struct Parsed;  // the expander's parsed rule

 private:
  friend std::expected<RuleSet, RecurrenceError> rule_set(std::string_view rule, const Due &due);
  RuleSet() = default;

  std::shared_ptr<const Parsed> _rule;
  std::chrono::local_seconds _start{};         // DTSTART as wall-clock time, whole seconds
  std::chrono::nanoseconds _start_fraction{};  // and the rest, carried by every occurrence
  const zones::Zone *_zone = nullptr;          // UTC for an all-day due
  bool _all_day = false;
  std::optional<Instant> _until;  // an UNTIL given in UTC, applied to instants
  Occurrence _first;              // the due, as an occurrence of the rule
  Instant _first_at{};
  bool _only_first = false;  // COUNT=1 on a due the rule does not produce itself
};

// Parses a bare rule value ("FREQ=WEEKLY;BYDAY=MO") and binds it to the due: an all-day due
// starts at its date 00:00 UTC; a timed one at its instant, read as wall-clock time in its
// zone so that occurrences keep that time across offset changes.
std::expected<RuleSet, RecurrenceError> rule_set(std::string_view rule, const Due &due);

std::expected<void, RecurrenceError> validate_rrule(std::string_view rule, const Due &due);

// The one occurrence of a task that does not recur.
std::expected<Occurrence, RecurrenceError> single_occurrence(const Due &due);

}  // namespace recurrence
}  // namespace gornbrim
