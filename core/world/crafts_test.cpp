/*
 * Checks the craft and garden stages with tables of inputs placed on and just beside the
 * thresholds. Each table runs through one loop, and a trace of the input's size or value tells
 * which row failed.
 */
#include "core/world/crafts.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>
#include <vector>

namespace gornbrim {
namespace {

TEST(Crafts, CountAllSessionsAndOnlyTheLongOnesMinutes) {
  struct Case {
    std::vector<std::uint32_t> minutes;
    craft::Crafts want;
  };
  const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  // The long minutes decide the second stage: 30 + 25 = 55 leaves it at 0 with the 20 skipped,
  // four times 25 is 100 and still 0, five times is 125 and passes 120. 20 sessions of 30 make
  // exactly 600, 60 of 40 exactly 2400. With `most` twice the sum is held at the maximum, stage 3.
  for (const Case &c : std::initializer_list<Case>{
           {{}, {.sessions = 0, .count_stage = 0, .minutes_stage = 0}},
           {{30, 20, 25}, {.sessions = 3, .count_stage = 0, .minutes_stage = 0}},
           {{24, 24, 24, 24, 24}, {.sessions = 5, .count_stage = 1, .minutes_stage = 0}},
           {{25, 25, 25, 25, 25}, {.sessions = 5, .count_stage = 1, .minutes_stage = 1}},
           {{25, 25, 25, 25}, {.sessions = 4, .count_stage = 0, .minutes_stage = 0}},
           {std::vector<std::uint32_t>(20, 30), {.sessions = 20, .count_stage = 2, .minutes_stage = 2}},
           {std::vector<std::uint32_t>(60, 40), {.sessions = 60, .count_stage = 3, .minutes_stage = 3}},
           {{most, most, 24}, {.sessions = 3, .count_stage = 0, .minutes_stage = 3}},
       }) {
    SCOPED_TRACE(c.minutes.size());
    EXPECT_EQ(craft::crafts(c.minutes), c.want);
  }
}

TEST(Garden, StagesAndTendingChangeAtTheirThresholds) {
  struct Stage {
    std::uint32_t n;
    std::uint8_t stage;
    std::optional<std::uint32_t> next;
  };
  // Each stage is paired with the days missing to the next, so the two functions are held to the
  // same thresholds: at 5 the stage is 1 and 20 - 5 = 15 remain, from 60 on nothing is left.
  for (const Stage &c : std::initializer_list<Stage>{{0, 0, 5},
                                                     {4, 0, 1},
                                                     {5, 1, 15},
                                                     {19, 1, 1},
                                                     {20, 2, 40},
                                                     {59, 2, 1},
                                                     {60, 3, std::nullopt},
                                                     {std::numeric_limits<std::uint32_t>::max(), 3, std::nullopt}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(garden::stage(c.n), c.stage);
    EXPECT_EQ(garden::days_to_next_stage(c.n), c.next);
  }
  struct Tending {
    std::uint64_t n;
    std::uint8_t level;
  };
  // The last value before each threshold and the threshold itself.
  for (const Tending &c : std::initializer_list<Tending>{{0, 0}, {9, 0}, {10, 1}, {49, 1}, {50, 2}, {199, 2}, {200, 3}}) {
    SCOPED_TRACE(c.n);
    EXPECT_EQ(garden::tending(c.n), c.level);
  }
}

}  // namespace
}  // namespace gornbrim
