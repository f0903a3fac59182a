// The companion: a fox in region "two" that, once the player has met it and has fifty
// completions, shows a mood that follows the player's day and welcomes them back after three or
// more days without a completion, on about one day in two with a keepsake as a gift (drawn from
// the world seed and the date through seeded.h). Pure functions over borrowed inputs: no clock,
// no failure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "core/domain/civil_time.h"
#include "core/domain/world.h"
#include "core/world/ledger.h"

namespace gornbrim {

// In the bridge's order.
enum class CompanionMood : std::uint8_t { sleeping = 0, playful = 1, glad = 2, welcoming = 3 };

struct Companion {
  std::optional<std::string_view> gift{};  // one of keepsake::ONE, only when welcoming
  std::uint32_t rest_days = 0;
  CompanionMood mood = CompanionMood::sleeping;
  bool operator==(const Companion &) const = default;
};

namespace companion {

// Region "two" has a revealed tile.
bool met(const World &world);
// Whole days between the latest completion before today and today, that day excluded; 0
// without one. Today's completions do not count.
std::uint32_t rest_days(std::span<const Completion> completions, Date today);
// On about one day in two, a keepsake that does not lie in region "two" today and was not
// kept there today.
std::optional<std::string_view> gift(const World &world, Date today);
// None before fifty completions or before the fox is met. Welcoming (with the day's gift) after
// three rest days; else glad when a lantern is lit today (`lantern_today`, or a lantern
// completion dated today), playful with another completion today, sleeping without.
std::optional<Companion> companion(const World &world, std::span<const Completion> completions, bool lantern_today,
                                   Date today);

}  // namespace companion
}  // namespace gornbrim
