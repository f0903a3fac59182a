// The effort history the world's light counts besides finished tasks, replayed from the store:
// the internal routine of module focus (its bridge functions are declared in
// bridge_core/api.h). Reads only; any thread.
#pragma once

#include <expected>
#include <vector>

#include "core/bridge/error.h"
#include "core/domain/focus.h"
#include "core/storage/habit_store.h"
#include "core/storage/store.h"
#include "core/world/effort.h"

namespace gornbrim::api::focus {

// In this order: one effort per stored focus session (source Focus, units FocusSession::effort,
// sessions with 0 units included); one per habit check-in that was not back-filled (source
// CheckIn, 2 units; the mark's stamp dated in the device zone, a mark made 1 to 7 days after
// its day left out); the laid patches of the wild boards; the kept weekly expeditions
// (memories::efforts). The sessions and the habits come from one read; the other reads follow,
// with no snapshot across them; the world
// record is read only when a board has placements, the tasks and habits only when an
// expedition was chosen. The first failing read fails the whole call (store error conversion).
std::expected<std::vector<effort::Effort>, bridge::FfiError> efforts(const Store &store);
// The same, on the sessions and habit days the caller read with
// store::focus_sessions_and_habit_days from that store, for a caller that needs the sessions as
// well: that read is the slowest of these.
std::expected<std::vector<effort::Effort>, bridge::FfiError> efforts(const Store &store,
                                                                     const store::SessionsAndHabitDays &read);

}  // namespace gornbrim::api::focus
