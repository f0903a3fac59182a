// The sync driver's one knob for tests: how long a running sync waits for each answer before it
// fails with "no response". The functions themselves (run_sync, sync_reply) are declared with
// every other bridge function in bridge_core/api.h.
#pragma once

#include <chrono>
#include <optional>

namespace gornbrim::api::account {

// sync::answer_wait unless set; none gives it back. Read when a wait starts. Thread-safe.
void set_answer_wait_for_testing(std::optional<std::chrono::milliseconds> wait);

}  // namespace gornbrim::api::account
