// The effort history the world's light counts besides finished tasks, replayed from the store:
// the internal routine of module focus (its bridge functions are declared in
// bridge_core/api.h). Reads only; any thread.
#pragma once

#include <expected>
#include <span>
#include <vector>

#include "core/bridge/error.h"
#include "core/domain/focus.h"
#include "core/storage/store.h"
#include "core/world/effort.h"

namespace gornbrim::api::focus {

// In this order: one effort per stored focus session (source Focus, units FocusSession::effort,
// sessions with 0 units included); one per habit check-in that was not back-filled (source
// CheckIn, 2 units; the mark's stamp dated in the device zone, a mark made 1 to 7 days after
// its day left out); the laid patches of the wild boards; the kept weekly expeditions
// (memories::efforts). The reads follow one another, with no snapshot across them; the world
// record is read only when a board has placements, the tasks and habits only when an
// expedition was chosen. The first failing read fails the whole call (store error conversion).
std::expected<std::vector<effort::Effort>, bridge::FfiError> efforts(const Store &store);
// The same, on the sessions the caller read with store::focus_sessions from that store, for a
// caller that needs them as well: the sessions are the slowest of these reads.
std::expected<std::vector<effort::Effort>, bridge::FfiError> efforts(const Store &store,
                                                                     std::span<const FocusSession> sessions);

}  // namespace gornbrim::api::focus
