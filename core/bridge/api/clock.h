// The bridge's one clock: every API function that needs the current time reads it, and so do
// the write stamps of the store the bridge opens. The system clock unless a test has fixed it.
// Also how the bridge reads the instants it is given. Thread-safe.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "core/bridge/error.h"
#include "core/domain/zones.h"

namespace gornbrim::api {

// Milliseconds since the Unix epoch; 0 before it.
std::uint64_t now_ms();
// now_ms as an instant.
Instant now();

// Holds the clock at `ms` (0 or later) until it is fixed again; none gives the system clock back.
void fix_clock(std::optional<std::uint64_t> ms);

// The instant `ms` milliseconds from the epoch, or invalid "time out of range" when it lies
// beyond the instants the core computes with (about 1678 to 2262).
std::expected<Instant, bridge::FfiError> instant_of_ms(std::int64_t ms);
// Whether `ms` falls on a date the calendar holds (years -32767 to 32767), for instants that are
// only stored; else invalid "time out of range".
std::expected<void, bridge::FfiError> check_date_of_ms(std::int64_t ms);

}  // namespace gornbrim::api
