/*
 * Works out whether the companion appears today, in which mood and with what gift. companion is
 * the entry point: it checks the conditions for appearing, gets the pause from rest_days, and
 * calls gift only after a long enough one.
 */
#include "core/world/companion.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "core/world/keepsake.h"
#include "core/world/region.h"
#include "core/world/seeded.h"

namespace gornbrim::companion {
namespace {

constexpr std::string_view HOME = "two";

}  // namespace

bool met(const World &world) { return !world.region(HOME).revealed.empty(); }

// Counts the whole days between the latest completion before today and today. With the latest on
// day 10 and today day 14 the result is 14 - 10 - 1 = 3. Completions of today or later are
// skipped, so the count cannot go negative; with no earlier one it is 0.
std::uint32_t rest_days(std::span<const Completion> completions, Date today) {
  std::optional<Date> latest;
  for (const Completion &c : completions) {
    if (c.date < today && (!latest || c.date > *latest)) latest = c.date;
  }
  if (!latest) return 0;
  const std::int64_t days = day_number(today) - day_number(*latest) - 1;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(days, std::numeric_limits<std::uint32_t>::max()));
}

std::optional<std::string_view> gift(const World &world, Date today) {
  const std::uint64_t seed = region::region_seed(world.seed, HOME);
  // The draws depend on the date and the region seed alone, so asking again on the same day
  // repeats them. The unsigned arithmetic wraps by design of the type.
  const std::uint64_t base = (static_cast<std::uint64_t>(day_number(today)) * seeded::GAMMA) ^ seed ^ seeded::SALT_FOX;
  const auto draw = [base](std::uint64_t i) { return seeded::mix(base + i * seeded::GAMMA); };
  // An odd first draw means a day without a gift.
  if (draw(1) % 2 == 1) return std::nullopt;

  const RegionState &state = world.region(HOME);
  const std::vector<Keepsake> lying = keepsake::keepsakes(*region::by_id(HOME), seed, today, state);
  std::vector<std::string_view> candidates;
  for (const std::string_view id : keepsake::ONE) {
    // Leaves out keepsakes already lying in the region, so the gift never doubles one of them.
    if (std::ranges::find(lying, id, &Keepsake::id) == lying.end()) candidates.push_back(id);
  }
  if (candidates.empty()) return std::nullopt;
  const std::string_view pick = candidates[draw(2) % candidates.size()];
  const auto kept = state.kept_on.find(pick);
  // Once the picked keepsake has been kept today, it is not offered again that day.
  if (kept != state.kept_on.end() && kept->second == today) return std::nullopt;
  return pick;
}

std::optional<Companion> companion(const World &world, std::span<const Completion> completions, bool lantern_today,
                                   Date today) {
  if (completions.size() < 50 || !met(world)) return std::nullopt;
  Companion fox{.rest_days = rest_days(completions, today)};
  // Tested before today's completions, so a return after three rest days stays welcoming even once
  // something is completed today.
  if (fox.rest_days >= 3) {
    fox.mood = CompanionMood::welcoming;
    fox.gift = gift(world, today);
    return fox;
  }
  const auto dated_today = [&](const Completion &c) { return c.date == today; };
  // Must precede the playful check, which a lantern completion dated today would also satisfy.
  if (lantern_today || std::ranges::any_of(completions, [&](const Completion &c) {
        return dated_today(c) && c.kind == CompletionKind::LanternLit;
      })) {
    fox.mood = CompanionMood::glad;
  } else if (std::ranges::any_of(completions, dated_today)) {
    fox.mood = CompanionMood::playful;
  }
  return fox;
}

}  // namespace gornbrim::companion
