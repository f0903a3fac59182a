// Module memories of the world API: so far the kept weekly expeditions as the effort records
// the light counts (its bridge functions are not built yet). Pure; any thread.
#pragma once

#include <span>
#include <vector>

#include "core/domain/habit.h"
#include "core/domain/task.h"
#include "core/domain/world.h"
#include "core/world/effort.h"

namespace gornbrim::api::memories {

// One effort per chosen week, in ascending week-key order, whose choice still names a challenge
// (expedition::challenge_of) that was kept in that ISO week: source Expedition, id the absolute
// ISO year × 100 + the week number, the week's Monday, 6 units. A key that names no week and a
// choice that names nothing give none.
std::vector<effort::Effort> efforts(const gornbrim::world::ExpeditionChoices &choices, std::span<const Task> tasks,
                                    std::span<const Habit> habits);

}  // namespace gornbrim::api::memories
