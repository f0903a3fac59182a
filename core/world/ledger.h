// The light ledger: finished tasks as dated completions, and the light they earn per day, per
// ISO week and with the building bonuses. Every light and story rule reads the same completion
// list. Pure functions over borrowed inputs: no clock, no storage, no failure; safe from any
// thread.
#pragma once

#include <compare>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/ids.h"
#include "core/domain/task.h"
#include "core/domain/zones.h"

namespace gornbrim {

// Task and effort numbers: 16 id bytes read as one big-endian number, compared unsigned.
using Uint128 = unsigned __int128;

enum class CompletionKind : std::uint8_t {
  Done = 0,        // finished on a day its lantern was not lit
  LanternLit = 1,  // finished on a day its lantern was lit
  Step = 2,        // a subtask finished on a day its parent's lantern was lit, under the parent's id
};

// One dated completion; ordered by task, then date, then kind.
struct Completion {
  Uint128 task = 0;
  Date date{};
  CompletionKind kind = CompletionKind::Done;
  auto operator<=>(const Completion &) const = default;
};

namespace ledger {

Uint128 id_number(const RecordId &id);

// One completion per finished top-level task (its local date in `zone`), per finished
// occurrence of a recurring task (the id number with its low 32 bits XORed with the occurrence's
// day number; of the occurrences after `today` only the first counts, and only when ticked
// ahead), and per subtask finished on a day its parent's lantern is lit. Deleted tasks give
// nothing; a rule that cannot be read gives no occurrences. Task by task in list order, each
// task's own completion before its occurrences in time order.
std::vector<Completion> completions(std::span<const Task> tasks, const zones::Zone &zone, Date today);

// Whether some task that is not deleted is a finished milestone.
bool milestone_done(std::span<const Task> tasks);

}  // namespace ledger

// The light of each day that has a completion (equal completions count once): two for each of
// the first three tasks, one for each of the next three, six for a lantern, two for any steps.
// At most 17 a day.
std::map<Date, std::uint32_t> daily(std::span<const Completion> completions);

// 5 for each ISO week with lantern completions on at least three distinct days.
std::map<IsoWeek, std::uint32_t> weekly(std::span<const Completion> completions);

// The sums of daily and weekly.
std::uint32_t earned(std::span<const Completion> completions);
// earned plus 3 for every lantern day in the list.
std::uint32_t earned_with_lighthouse(std::span<const Completion> completions);
// 3 for every return on or after `since`: a completion day at least 8 days after the one before.
std::uint32_t rest_bonus(std::span<const Completion> completions, Date since);

}  // namespace gornbrim
