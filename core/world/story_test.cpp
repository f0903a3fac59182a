/*
 * Checks how completions become the figures and lines of the day and week stories. Tables of small
 * cases go through tally and day_story, while week_days and week_facts are tried on dates around
 * the turn of the year, where the ISO week's year can differ from the calendar's. The facts that
 * week_facts returns feed week_story, so the order of its lines and its choice of templates are
 * checked on the same values.
 */
#include "core/world/story.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

#include "core/world/world_test_support.h"

namespace gornbrim {
namespace story {

// GoogleTest finds this by argument-dependent lookup, so it has to stay in StoryLine's namespace.
// The cast makes the template print as its number.
inline void PrintTo(const StoryLine &line, std::ostream *out) {
  *out << "{" << static_cast<int>(line.template_) << " " << line.count << " " << line.name.value_or("-") << "}";
}

}  // namespace story

namespace {

using namespace world_testing;
using story::StoryLine;
using T = StoryTemplate;

// The braces follow StoryLine's member order (name, count, template), not the order of the
// parameters.
StoryLine line(T t, std::uint32_t count, std::optional<std::string> name = std::nullopt) {
  return {std::move(name), count, t};
}

TEST(Story, TallyCountsTaskDaysAndLanternDaysWithinItsBounds) {
  struct Case {
    const char *what;
    std::vector<Completion> list;
    story::Tally want;
  };
  // Each `want` holds task-days, then lantern days. A task counts once per day, so done and lit
  // together give 1 but two dates give 2, while two lanterns on one day make one lantern day. Both
  // bounds belong to the range: 1 and 3 May count, 30 April and 4 May do not.
  for (const Case &c : std::initializer_list<Case>{
           {"a step alone", {step(1, "2024-05-02")}, {0, 0}},
           {"a lantern", {lit(1, "2024-05-02")}, {1, 1}},
           {"done and lit on one day", {done(1, "2024-05-02"), lit(1, "2024-05-02")}, {1, 1}},
           {"one task on two days", {done(1, "2024-05-01"), done(1, "2024-05-03")}, {2, 0}},
           {"two lanterns on one day", {lit(1, "2024-05-02"), lit(2, "2024-05-02")}, {2, 1}},
           {"outside the bounds", {lit(1, "2024-04-30"), lit(2, "2024-05-04")}, {0, 0}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(story::tally(c.list, date("2024-05-01"), date("2024-05-03")), c.want);
  }
}

TEST(Story, WeekDaysRunMondayToSundayOrFallBackToTheEpochsWeek) {
  using Days = std::pair<Date, Date>;
  EXPECT_EQ(story::week_days({2026, 1}), (Days{date("2025-12-29"), date("2026-01-04")}));
  EXPECT_EQ(story::week_days({2026, 53}), (Days{date("2026-12-28"), date("2027-01-03")}));
  // The fallback starts on day 0 itself, a Thursday, so it is the one result here that does not
  // run from Monday to Sunday.
  const Days epoch{date("1970-01-01"), date("1970-01-07")};
  // 2027 starts on a Friday and has only 52 ISO weeks, unlike 2026, which starts on a Thursday and
  // has 53.
  EXPECT_EQ(story::week_days({2027, 53}), epoch);
  EXPECT_EQ(story::week_days({2026, 0}), epoch);
  EXPECT_EQ(story::week_days({-32768, 53}), epoch);  // its Monday lies before the calendar
  EXPECT_EQ(story::week_days({32767, 52}), (Days{date("+32767-12-25"), date("+32767-12-31")}));
}

TEST(Story, WeekFactsAndTheWeekStory) {
  // Lanterns on four days of ISO week 1 of 2026, one more just outside it, and a task.
  const std::vector<Completion> list{lit(1, "2025-12-28"), lit(1, "2025-12-29"), lit(2, "2025-12-31"),
                                     lit(3, "2026-01-01"), lit(4, "2026-01-04"), done(5, "2026-01-02")};
  WeekFacts facts = story::week_facts(list, date("2026-01-01"), 3, {"amber", "reed"});
  EXPECT_EQ(facts, (WeekFacts{{"amber", "reed"}, {2026, 1}, 4, 3, 5}));
  // The ISO week number travels as the count of the first line, and each of the two finds gets a
  // line of its own with its name.
  EXPECT_EQ(story::week_story(facts),
            (std::vector<StoryLine>{line(T::week, 1), line(T::weekLanterns, 4), line(T::tiles, 3),
                                    line(T::find, 1, "amber"), line(T::find, 1, "reed"), line(T::chest, 5)}));

  // Two lantern days earn no chest; nothing lit is a quiet week; three finds are counted.
  WeekFacts quiet = story::week_facts(list, date("2025-12-28"), 0, {"a", "b", "c"});
  // 28 December 2025 is the Sunday that closes week 52, so its lantern counts here and was left
  // out of week 1 above.
  EXPECT_EQ(quiet, (WeekFacts{{"a", "b", "c"}, {2025, 52}, 1, 0, 0}));
  // Tiles and chest are 0 and add no line.
  EXPECT_EQ(story::week_story(quiet),
            (std::vector<StoryLine>{line(T::week, 52), line(T::weekLanterns, 1), line(T::finds, 3)}));
  EXPECT_EQ(story::week_story(story::week_facts({}, date("2026-01-26"), 0, {})),
            (std::vector<StoryLine>{line(T::week, 5), line(T::weekQuiet, 0)}));
}

TEST(Story, DayStoryLines) {
  struct Case {
    const char *what;
    DayFacts facts;
    std::vector<StoryLine> want;
  };
  // The opening line depends on `days`: up to 1 gives `evening`, more gives `sinceDays` with the
  // number. It also picks the lantern's template, so one lantern is `lantern` on the first evening
  // but `lanternDays` over two days. No tasks gives `quiet` even when a lantern was lit.
  for (const Case &c : std::initializer_list<Case>{
           {"a first quiet evening", {.days = 1}, {line(T::evening, 0), line(T::quiet, 0)}},
           {"no days counts as the first", {.days = 0}, {line(T::evening, 0), line(T::quiet, 0)}},
           {"a lantern on the first evening",
            {.days = 1, .tasks = 2, .lantern = 1},
            {line(T::evening, 0), line(T::tasks, 2), line(T::lantern, 1)}},
           {"two days with a lantern",
            {.days = 2, .lantern = 1},
            {line(T::sinceDays, 2), line(T::quiet, 0), line(T::lanternDays, 1)}},
           {"everything",
            {.finds = {"amber", "reed"}, .days = 5, .tasks = 7, .lantern = 3, .tiles = 4, .waiting = 12},
            {line(T::sinceDays, 5), line(T::tasks, 7), line(T::lanternDays, 3), line(T::tiles, 4),
             line(T::find, 1, "amber"), line(T::find, 1, "reed"), line(T::waiting, 12)}},
           {"three finds",
            {.finds = {"a", "b", "c"}, .days = 1},
            {line(T::evening, 0), line(T::quiet, 0), line(T::finds, 3)}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(story::day_story(c.facts), c.want);
  }
}

TEST(Story, TemplatesKeepTheBridgesOrder) {
  // These numbers are the contract: a template moved or inserted further up can shift the ones
  // after it, which the checks spread over the enum are there to catch.
  EXPECT_EQ(static_cast<int>(T::evening), 0);
  EXPECT_EQ(static_cast<int>(T::lanternDays), 5);
  EXPECT_EQ(static_cast<int>(T::waiting), 9);
  EXPECT_EQ(static_cast<int>(T::chest), 13);
}

}  // namespace
}  // namespace gornbrim
