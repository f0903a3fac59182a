// Module memories of the world API: looking back (the named landmarks with their gates' opening
// days, one book per ISO week with finished work, a picture of each region), the weekly
// expeditions offered, chosen and kept, and the kept weeks as the effort records the light
// counts. Only a choice writes, one world write whose guard looks again whether the week's pick
// is kept already. Any thread; `efforts` is pure.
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
