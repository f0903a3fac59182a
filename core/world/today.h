// Today's figures for the world page's light bar: the light earned today, where each further
// task starts to give less, the most the day can give, and the tasks done. Pure; any thread.
#pragma once

#include <cstdint>
#include <span>

#include "core/domain/civil_time.h"
#include "core/world/ledger.h"

namespace gornbrim {

struct Today {
  std::uint32_t light = 0;       // the daily light of today's completions
  std::uint32_t taper_from = 0;  // the light after three tasks
  std::uint32_t cap = 0;         // the light after six tasks
  std::uint32_t tasks = 0;       // distinct tasks done today, steps aside
  bool operator==(const Today &) const = default;
};

namespace today {

// Completions of other days never change the figures.
Today today(std::span<const Completion> completions, Date day);

}  // namespace today
}  // namespace gornbrim
