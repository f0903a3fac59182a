// Recurrence rule texts come from stored and synced task records.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/domain/recurrence.h"

using namespace gornbrim;

// Feeds arbitrary rule text to rule_set and expands what it accepts. Refused text ends the run
// early; an accepted rule must keep its expansion within the occurrence and step bounds, in time
// order and before the end of the range, or the process aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte picks the due; the rest is the rule text.
  std::string_view rule(reinterpret_cast<const char *>(data + 1), size - 1);
  using namespace std::chrono;
  // The timed due is at 02:30, so a daily rule meets the hour New York skips on 8 March 2026.
  Due due = data[0] % 2
                ? Due{Date{year{2026}, March, day{8}}}
                : Due{DueDateTime{{Date{year{2026}, March, day{1}}, hours{2} + minutes{30}}, "America/New_York"}};
  auto set = recurrence::rule_set(rule, due);
  if (!set) return 0;
  Instant from{sys_days{Date{year{2026}, March, day{1}}}.time_since_epoch()};
  Instant to = from + days{40 + data[0] % 400};
  auto got = set->expand(from, to);
  if (got.occurrences.size() > recurrence::RuleSet::max_occurrences) std::abort();
  if (got.steps > recurrence::RuleSet::max_steps) std::abort();
  // Starting at the lower bound makes the first comparison check it too; equal instants pass.
  Instant previous = from;
  for (const Occurrence &o : got.occurrences) {
    Instant at = std::holds_alternative<Date>(o) ? Instant{sys_days{std::get<Date>(o)}.time_since_epoch()}
                                                 : std::get<TimedOccurrence>(o).at;
    if (at < previous || at >= to) std::abort();
    previous = at;
  }
  return 0;
}
