/*
 * Turns plain totals into stages from 0 to 3. Each stage function, for sessions, long-session
 * minutes, one habit's done days and the garden's total, goes through the same threshold count, so
 * a stage begins exactly on its threshold. Nothing is kept between calls: the caller passes the
 * whole total each time.
 */
#include "core/world/crafts.h"

#include <limits>

namespace gornbrim {

namespace {

// Adds one per threshold reached, which gives a stage as long as the thresholds ascend: 25 against
// 5, 20, 60 is 1 + 1 + 0 = 2.
template <typename N>
std::uint8_t thresholds(N n, N first, N second, N third) {
  return static_cast<std::uint8_t>((n >= first) + (n >= second) + (n >= third));
}

}  // namespace

namespace craft {

Crafts crafts(std::span<const std::uint32_t> minutes) {
  constexpr std::uint32_t long_session = 25;
  const auto sessions = static_cast<std::uint32_t>(minutes.size());
  std::uint32_t long_minutes = 0;
  for (std::uint32_t m : minutes) {
    if (m < long_session) continue;
    // Stops at the largest value instead of wrapping, so more minutes cannot lower the stage.
    long_minutes = m > std::numeric_limits<std::uint32_t>::max() - long_minutes ? std::numeric_limits<std::uint32_t>::max()
                                                                                 : long_minutes + m;
  }
  return {.sessions = sessions,
          .count_stage = thresholds<std::uint32_t>(sessions, 5, 20, 60),
          .minutes_stage = thresholds<std::uint32_t>(long_minutes, 120, 600, 2400)};
}

}  // namespace craft

namespace garden {

std::uint8_t stage(std::uint32_t done_days) { return thresholds<std::uint32_t>(done_days, 5, 20, 60); }

std::optional<std::uint32_t> days_to_next_stage(std::uint32_t done_days) {
  // The thresholds of stage() again, ascending; change both together. 19 gives 20 - 19 = 1.
  for (std::uint32_t next : {5u, 20u, 60u}) {
    if (done_days < next) return next - done_days;
  }
  return std::nullopt;
}

std::uint8_t tending(std::uint64_t done_days) { return thresholds<std::uint64_t>(done_days, 10, 50, 200); }

}  // namespace garden
}  // namespace gornbrim
