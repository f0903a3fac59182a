// Two small progressions outside the light economy: the crafts that finished focus sessions
// build up, and the habit garden (each habit a plant that grows with its done days, the garden
// tended by the done days of all habits). Pure counting; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace gornbrim {

namespace craft {

struct Crafts {
  std::uint32_t sessions = 0;
  std::uint8_t count_stage = 0;    // 0 to 3, from the number of sessions
  std::uint8_t minutes_stage = 0;  // 0 to 3, from the minutes of the sessions of 25 minutes or more
  bool operator==(const Crafts &) const = default;
};

// One entry per finished focus session, its minutes.
Crafts crafts(std::span<const std::uint32_t> minutes);

}  // namespace craft

namespace garden {

// A habit plant's stage 0 to 3 from its done days.
std::uint8_t stage(std::uint32_t done_days);
// Done days still missing to the next stage; none once the plant is fully grown.
std::optional<std::uint32_t> days_to_next_stage(std::uint32_t done_days);
// The garden's tending level 0 to 3 from the done days of all habits together.
std::uint8_t tending(std::uint64_t done_days);

}  // namespace garden
}  // namespace gornbrim
