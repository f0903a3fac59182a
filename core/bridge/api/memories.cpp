// Module memories: the kept weekly expeditions' efforts.
#include "core/bridge/api/memories.h"

#include <cstdlib>

#include "core/world/expedition.h"

namespace gornbrim::api::memories {
namespace {

// What a kept week adds, whatever its challenge.
constexpr std::uint32_t kept_week_units = 6;

}  // namespace

std::vector<effort::Effort> efforts(const gornbrim::world::ExpeditionChoices &choices, std::span<const Task> tasks,
                                    std::span<const Habit> habits) {
  std::vector<effort::Effort> out;
  for (const auto &[key, choice] : choices) {
    const std::optional<Date> monday = expedition::parse_week(key);
    if (!monday) continue;
    const std::optional<Challenge> challenge = expedition::challenge_of(choice, tasks, habits);
    if (!challenge) continue;
    const IsoWeek week = iso_week(*monday);
    if (!expedition::kept(*challenge, tasks, habits, week)) continue;
    const Uint128 id =
        Uint128{static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(week.year)))} * 100 + week.week;
    out.push_back({.id = id, .date = *monday, .units = kept_week_units, .source = effort::Source::Expedition});
  }
  return out;
}

}  // namespace gornbrim::api::memories
