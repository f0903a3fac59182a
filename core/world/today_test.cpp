/*
 * Runs each case twice, first with the day's completions alone and then mixed with those of the
 * days before and after, and expects the same figures both times.
 */
#include "core/world/today.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/world/world_test_support.h"

namespace gornbrim {
namespace {

using namespace world_testing;

TEST(Today, FiguresOfTheDaysCompletionsAlone) {
  const std::vector<Completion> other_days{lit(1, "2024-05-01"), done(2, "2024-05-03"), step(3, "2024-05-03")};
  struct Case {
    const char *what;
    std::vector<Completion> todays;
    Today want;
  };
  // `want` lists light, taper_from, cap and tasks. The thresholds move with the lantern and the
  // step, not with the number of tasks: a lantern alone gives 12 and 15, and with a step 14 and
  // 17. The step is missing from the task count.
  for (const Case &c : std::initializer_list<Case>{
           {"nothing today", {}, {0, 6, 9, 0}},
           {"one lantern", {lit(1, "2024-05-02")}, {6, 12, 15, 1}},
           {"a step alone", {step(3, "2024-05-02")}, {2, 8, 11, 0}},
           {"one task done and lit is one task", {done(1, "2024-05-02"), lit(1, "2024-05-02")}, {8, 12, 15, 1}},
           {"four tasks, a lantern and a step",
            {done(1, "2024-05-02"), done(2, "2024-05-02"), done(3, "2024-05-02"), lit(4, "2024-05-02"),
             step(5, "2024-05-02")},
            {14, 14, 17, 4}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(today::today(c.todays, date("2024-05-02")), c.want);
    std::vector<Completion> all = other_days;
    all.insert(all.end(), c.todays.begin(), c.todays.end());
    EXPECT_EQ(today::today(all, date("2024-05-02")), c.want);
  }
}

}  // namespace
}  // namespace gornbrim
