/*
 * Serves the time from one atomic value that holds either a fixed time or a marker for the system
 * clock, and range-checks instants handed in as milliseconds. now reads through now_ms, so
 * fix_clock steers both. The two checks share one error but differ in range: one needs an Instant,
 * the other only a calendar date.
 */
#include "core/bridge/api/clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>

#include "core/domain/civil_time.h"
#include "core/storage/store.h"

namespace gornbrim::api {
namespace {

constexpr std::uint64_t system = std::numeric_limits<std::uint64_t>::max();
std::atomic<std::uint64_t> fixed{system};

bridge::FfiError out_of_range() { return bridge::FfiError::of(bridge::ErrorCode::invalid, "time out of range"); }

}  // namespace

std::uint64_t now_ms() {
  // Loaded once, so the value compared with the marker is the value returned even if fix_clock
  // runs in between.
  std::uint64_t held = fixed.load(std::memory_order_acquire);
  return held == system ? store::wall_clock_ms() : held;
}

Instant now() {
  // Only a clock fixed past the year 2262 leaves Instant's range.
  auto instant = from_unix_ms(static_cast<std::int64_t>(std::min<std::uint64_t>(now_ms(), INT64_MAX)));
  return instant ? *instant : Instant::max();
}

void fix_clock(std::optional<std::uint64_t> ms) {
  // A time equal to the marker is lowered by one, so it still fixes the clock.
  fixed.store(ms ? std::min(*ms, system - 1) : system, std::memory_order_release);
}

std::expected<Instant, bridge::FfiError> instant_of_ms(std::int64_t ms) {
  auto instant = from_unix_ms(ms);
  if (!instant) return std::unexpected(out_of_range());
  return *instant;
}

std::expected<void, bridge::FfiError> check_date_of_ms(std::int64_t ms) {
  constexpr std::int64_t ms_a_day = 86'400'000;
  // Division rounds towards zero, so a negative remainder takes off one more day: -1 ms gives 0 -
  // 1 = day -1, while -86'400'000 ms gives exactly day -1.
  std::int64_t days = ms / ms_a_day - (ms % ms_a_day < 0 ? 1 : 0);
  // The calendar's first and last days, as days from the epoch.
  static const std::int64_t first = day_number(std::chrono::year{-32767} / std::chrono::January / 1);
  static const std::int64_t last = day_number(std::chrono::year{32767} / std::chrono::December / 31);
  if (days < first || days > last) return std::unexpected(out_of_range());
  return {};
}

}  // namespace gornbrim::api
