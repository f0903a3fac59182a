/*
 * Checks the weekly challenges from offer to outcome: which records are picked, how stored choices
 * and week keys are read back, and when a challenge counts as kept. Small numbered builders make
 * the records, so an expected challenge can be rebuilt from its number alone. Most cases sit in
 * ISO week 5 of 2026, whose edges fall on January 26 and February 1. The last two tests sweep long
 * ranges of dates and years, comparing the key reader with the calendar code and with a list of
 * long years read from a file.
 */
#include "core/world/expedition.h"

#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <numeric>
#include <set>
#include <vector>

#include "core/world/story.h"
#include "core/world/world_test_support.h"
#include "tests/support/temp_dir.h"

namespace gornbrim {

// GoogleTest finds this by argument-dependent lookup, so it stands in Challenge's own namespace
// and not in the unnamed one below.
inline void PrintTo(const Challenge &c, std::ostream *out) {
  *out << "{" << static_cast<int>(c.kind) << " " << c.id.fmt() << " " << c.text << "}";
}

namespace {

using namespace world_testing;
using expedition::kept;
using expedition::offers;

// An open milestone, as completed_at stays unset. Id and title both follow from the number, which
// matters because challenges compare by both.
Task milestone_task(std::uint8_t n) {
  Task t;
  t.id = small_id(n);
  t.title = "Milestone " + std::to_string(n);
  t.milestone = true;
  return t;
}

Habit habit_of(std::uint8_t n, std::uint8_t goal = 3) {
  return Habit{.id = small_id(n), .name = "Habit " + std::to_string(n), .weekly_goal = goal};
}

// Milestones 1 to 3 and habits 10 and 11 are eligible. Each of the other records fails a single
// condition, so dropping one of the filters in offers would change the counts and shift the picks.
TEST(Expedition, OffersPickByWeekNumberAmongOpenMilestonesAndLiveHabits) {
  // Listed out of id order: the pick sorts by id.
  std::vector<Task> tasks{milestone_task(3), milestone_task(1), milestone_task(2)};
  Task finished = milestone_task(4);
  // Whether a time is set decides, not its value, so 1 is enough.
  finished.completed_at = 1;
  Task deleted = milestone_task(5);
  deleted.deleted = true;
  Task plain = milestone_task(6);
  plain.milestone = false;
  tasks.insert(tasks.end(), {finished, deleted, plain});
  Habit gone = habit_of(20);
  gone.deleted = true;
  std::vector<Habit> habits{habit_of(11), gone, habit_of(10)};

  struct Case {
    IsoWeek week;
    std::uint8_t milestone, habit;
  };
  // Week 1 gives 1 mod 3 = 1, milestone 2, and 1 mod 2 = 1, habit 11. Week 53 gives 53 mod 3 = 2,
  // milestone 3. Week 2 gives habit 10, as 2 mod 2 = 0. The year plays no part: week 1 of 1999
  // picks the same as week 1 of 2026.
  for (const Case &c : std::initializer_list<Case>{
           {{2026, 1}, 2, 11}, {{2026, 3}, 1, 11}, {{2026, 53}, 3, 11}, {{1999, 1}, 2, 11}, {{2026, 2}, 3, 10}}) {
    SCOPED_TRACE(expedition::week_key(c.week));
    EXPECT_EQ(offers(tasks, habits, c.week),
              (std::vector<Challenge>{Challenge::milestone(milestone_task(c.milestone)),
                                      Challenge::habit(habit_of(c.habit)), Challenge::lantern()}));
  }
  // With no eligible record the lantern challenge is still offered.
  EXPECT_EQ(offers(std::vector{finished, deleted, plain}, std::vector{gone}, {2026, 1}),
            std::vector<Challenge>{Challenge::lantern()});
}

// Follows one stored choice through its life: resolved from its id, written back to the same text,
// judged as kept, then placed among offers that no longer contain it because it is finished.
TEST(Expedition, AFinishedChosenMilestoneStillResolvesReplacesTheOfferAndIsKept) {
  Task chosen = milestone_task(1);
  chosen.completed_at = 1'700'000'000'000;
  const std::vector<Habit> habits{habit_of(10)};
  const IsoWeek week{2026, 5};
  const std::string choice = chosen.id.fmt();
  auto resolved = expedition::challenge_of(choice, std::vector{chosen}, habits);
  ASSERT_TRUE(resolved);
  EXPECT_EQ(*resolved, Challenge::milestone(chosen));
  EXPECT_EQ(expedition::choice_of(*resolved), choice);
  EXPECT_TRUE(kept(*resolved, std::vector{chosen}, habits, week));
  EXPECT_TRUE(kept(*resolved, std::vector{chosen}, habits, {2020, 1}));  // finished in any week

  // Another open milestone: the chosen one takes its place.
  std::vector<Task> tasks{chosen, milestone_task(2)};
  auto week_offers = offers(tasks, habits, week);
  // Milestone 2 is the one open milestone left, so 5 mod 1 = 0 picks it. This confirms that the
  // replacement below really replaces something.
  ASSERT_EQ(week_offers.front(), Challenge::milestone(milestone_task(2)));
  EXPECT_EQ(expedition::with_chosen(week_offers, *resolved),
            (std::vector<Challenge>{*resolved, Challenge::habit(habit_of(10)), Challenge::lantern()}));
  // None left open: it goes to the front.
  EXPECT_EQ(expedition::with_chosen(offers(std::vector{chosen}, habits, week), *resolved),
            (std::vector<Challenge>{*resolved, Challenge::habit(habit_of(10)), Challenge::lantern()}));
  // A chosen habit other than the week's replaces the habit offer.
  EXPECT_EQ(expedition::with_chosen(offers({}, std::vector{habit_of(10), habit_of(11)}, {2026, 1}),
                                    Challenge::habit(habit_of(10))),
            (std::vector<Challenge>{Challenge::habit(habit_of(10)), Challenge::lantern()}));
  // Lantern replaces lantern, so the list does not grow.
  EXPECT_EQ(expedition::with_chosen({Challenge::lantern()}, Challenge::lantern()),
            std::vector<Challenge>{Challenge::lantern()});
}

// Records 1, 2 and 4 exist but are deleted or no milestone, and 9 does not exist. They all have to
// resolve to nothing, so a caller cannot tell these cases apart.
TEST(Expedition, ChoiceTextsResolveOnlyToLiveMilestonesHabitsAndTheLantern) {
  Task deleted = milestone_task(1);
  deleted.deleted = true;
  Task plain = milestone_task(2);
  plain.milestone = false;
  Habit gone = habit_of(4);
  gone.deleted = true;
  const std::vector<Task> tasks{deleted, plain, milestone_task(3)};
  const std::vector<Habit> habits{gone, habit_of(5)};
  struct Case {
    std::string choice;
    std::optional<Challenge> want;
  };
  // An id in braces is read as well, so a stored choice need not be in the form choice_of writes.
  // The lantern word has no such leeway: a capital letter or a trailing space makes it fail, first
  // as the word and then as an id.
  for (const Case &c : std::initializer_list<Case>{
           {"lantern", Challenge::lantern()},
           {small_id(3).fmt(), Challenge::milestone(milestone_task(3))},
           {small_id(5).fmt(), Challenge::habit(habit_of(5))},
           {"{" + small_id(5).fmt() + "}", Challenge::habit(habit_of(5))},
           {small_id(1).fmt(), std::nullopt},
           {small_id(2).fmt(), std::nullopt},
           {small_id(4).fmt(), std::nullopt},
           {small_id(9).fmt(), std::nullopt},
           {"Lantern", std::nullopt},
           {"lantern ", std::nullopt},
           {"", std::nullopt},
           {"not-an-id", std::nullopt},
       }) {
    SCOPED_TRACE(c.choice);
    EXPECT_EQ(expedition::challenge_of(c.choice, tasks, habits), c.want);
  }
  EXPECT_EQ(expedition::choice_of(Challenge::lantern()), "lantern");
}

TEST(Expedition, HabitsAreKeptOnTheirWeeklyGoalWithinTheWeek) {
  const IsoWeek week{2026, 5};  // Monday 2026-01-26 to Sunday 2026-02-01
  struct Case {
    const char *what;
    std::vector<const char *> days;
    bool kept;
  };
  // The last case has four done days, but January 25 is the Sunday before the week and February 2
  // the Monday after it. Two remain, below the goal of three.
  for (const Case &c : std::initializer_list<Case>{
           {"three days", {"2026-01-26", "2026-01-28", "2026-02-01"}, true},
           {"two days", {"2026-01-26", "2026-01-28"}, false},
           {"two days and the neighbouring weeks", {"2026-01-25", "2026-01-27", "2026-01-29", "2026-02-02"}, false},
       }) {
    SCOPED_TRACE(c.what);
    Habit h = habit_of(10, 3);
    for (const char *day : c.days) h.done_days.insert(date(day));
    EXPECT_EQ(kept(Challenge::habit(h), {}, std::vector{h}, week), c.kept);
  }
  // A challenge whose habit is not in the list is not kept.
  EXPECT_FALSE(kept(Challenge::habit(habit_of(10)), {}, std::vector{habit_of(11)}, week));
}

// Each case starts with at least a lit Monday and Wednesday, so whatever is added decides whether
// a third distinct day is reached.
TEST(Expedition, LanternsAreKeptOnThreeDistinctLitDaysOfTheWeek) {
  const IsoWeek week{2026, 5};
  // A plain task, since lantern days count whether or not the task is a milestone. With done false
  // it has neither a completion time nor a completed_until date.
  auto lit_task = [](std::uint8_t n, std::vector<const char *> days, bool done = true) {
    Task t = milestone_task(n);
    t.milestone = false;
    for (const char *day : days) t.lantern_days.push_back(date(day));
    if (done) t.completed_at = 1'700'000'000'000;
    return t;
  };
  // Both tasks are open with a lantern on January 30; they differ by one day in completed_until,
  // which pins down that the bound is exclusive.
  Task ticked_through = lit_task(5, {"2026-01-30"}, false);
  ticked_through.completed_until = date("2026-01-31");
  Task ticked_before = lit_task(6, {"2026-01-30"}, false);
  ticked_before.completed_until = date("2026-01-30");
  // Its day is in lantern_on and not in lantern_days, so the case passes only if all_lantern_days
  // reports both.
  Task current = lit_task(7, {}, true);
  current.lantern_on = date("2026-01-29");
  Task deleted = lit_task(8, {"2026-01-29"});
  deleted.deleted = true;
  const Task monday_wednesday = lit_task(1, {"2026-01-26", "2026-01-28"});
  const Task monday_again = lit_task(2, {"2026-01-26"});
  struct Case {
    const char *what;
    std::vector<Task> tasks;
    bool kept;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"Monday, Monday, Wednesday", {monday_wednesday, monday_again}, false},
           {"and Friday", {monday_wednesday, monday_again, lit_task(3, {"2026-01-30"})}, true},
           {"and Friday of an open task", {monday_wednesday, lit_task(3, {"2026-01-30"}, false)}, false},
           {"and Friday ticked through", {monday_wednesday, ticked_through}, true},
           {"and Friday ticked up to Friday", {monday_wednesday, ticked_before}, false},
           {"and the current lantern day", {monday_wednesday, current}, true},
           {"and a deleted task's day", {monday_wednesday, deleted}, false},
           {"and next Monday", {monday_wednesday, lit_task(3, {"2026-02-02"})}, false},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(kept(Challenge::lantern(), c.tasks, {}, week), c.kept);
  }
}

TEST(Expedition, WeekKeysAndTheirReading) {
  EXPECT_EQ(expedition::week_key(iso_week(date("2026-01-26"))), "2026_5");
  // January 1, 2027 is a Friday, and its ISO week belongs to the year of its Thursday, 2026. The
  // key must take the ISO year, not the calendar year.
  EXPECT_EQ(expedition::week_key(iso_week(date("2027-01-01"))), "2026_53");
  struct Case {
    std::string_view key;
    std::optional<Date> monday;
  };
  // Refusals come from two places. 2147483648 and 4294967296 exceed the number readers' limits,
  // while 2147483647 and 4294967295 pass them and fail because no Monday can be given for them.
  // "+-2026_5" fails since a single sign is taken off, and "2027_53" because that year has 52
  // weeks.
  for (const Case &c : std::initializer_list<Case>{
           {"2026_5", date("2026-01-26")},
           {"2026_05", date("2026-01-26")},
           {"+2026_+5", date("2026-01-26")},
           {"0002026_0000000005", date("2026-01-26")},
           {"2026_53", date("2026-12-28")},
           {"2026_1", date("2025-12-29")},
           {"-1_1", date("-0001-01-04")},
           {"2027_53", std::nullopt},
           {"2026_0", std::nullopt},
           {"2026_54", std::nullopt},
           {"2026-5", std::nullopt},
           {"2026_5_1", std::nullopt},
           {"_5", std::nullopt},
           {"2026_", std::nullopt},
           {"2026_-5", std::nullopt},
           {"+-2026_5", std::nullopt},
           {" 2026_5", std::nullopt},
           {"2026_5 ", std::nullopt},
           {"2147483647_1", std::nullopt},
           {"2147483648_1", std::nullopt},
           {"-2147483648_1", std::nullopt},
           {"-2147483649_1", std::nullopt},
           {"2026_4294967295", std::nullopt},
           {"2026_4294967296", std::nullopt},
           {"99999999999999999999999_1", std::nullopt},
           {"", std::nullopt},
       }) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(expedition::parse_week(c.key), c.monday);
  }
}

TEST(Expedition, EveryDaysWeekKeyReadsBackToItsMonday) {
  const Date first = date("1900-01-01");
  for (std::int64_t n = day_number(first); n <= day_number(date("2199-12-31")); ++n) {
    const Date day = date_from_day_number(n);
    const IsoWeek week = iso_week(day);
    auto monday = expedition::parse_week(expedition::week_key(week));
    // A key that does not read back gives -1. The check below then stops at its first condition
    // and never dereferences the empty optional.
    std::int64_t back = monday ? day_number(day) - day_number(*monday) : -1;
    // story::week_days has to agree with the key reader on the Monday, and its last day must not
    // come before the day tested.
    auto [from, to] = story::week_days(week);
    if (back < 0 || back >= 7 || std::chrono::weekday{*monday} != std::chrono::Monday || from != *monday || to < day)
      FAIL() << format_date(day);
  }
}

// Python's date.fromisocalendar() is the oracle of which years have a week 53
// (core/domain/testdata/iso_weeks.py).
TEST(Expedition, Week53ExistsExactlyInTheLongIsoYears) {
  std::ifstream in(gornbrim::testing::source_path("core/domain/testdata/iso_long_years.txt"));
  ASSERT_TRUE(in) << "missing iso_long_years.txt";
  std::set<std::int32_t> long_years;
  for (std::int32_t year; in >> year;) long_years.insert(year);
  // A 400-year cycle holds 71 long years, so years 1 to 9999 have about 1,775. A list cut short is
  // reported here and not as a puzzling mismatch below.
  ASSERT_GT(long_years.size(), 1700u);
  // Every week of one whole 400-year cycle of the calendar; the weeks at the ends of every year.
  std::vector<std::uint32_t> all_weeks(55);
  std::iota(all_weeks.begin(), all_weeks.end(), 0u);
  const std::vector<std::uint32_t> end_weeks{0, 1, 52, 53, 54};
  std::string key;
  for (std::int32_t year = 1; year <= 9999; ++year) {
    const bool long_year = long_years.contains(year);
    // Later years test just the weeks where an answer can change: 0 and 1 at the start, 52 to 54
    // at the end.
    for (std::uint32_t week : year <= 400 ? all_weeks : end_weeks) {
      key = std::to_string(year);
      key += '_';
      key += std::to_string(week);
      bool exists = week >= 1 && (week <= 52 || (week == 53 && long_year));
      // One check per year and week: a failure message only where they differ.
      if (expedition::parse_week(key).has_value() != exists) FAIL() << key << (exists ? " refused" : " accepted");
    }
  }
}

}  // namespace
}  // namespace gornbrim
