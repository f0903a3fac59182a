/*
 * Checks the light rules on hand-written completion lists, then the step before them: how tasks
 * become dated completions. The list tests call daily, weekly, earned and rest_bonus directly, so
 * they do not depend on dating. The Ledger tests build tasks in memory and pass the zone and today
 * in as arguments. Where whole vectors are compared, the order of completions is part of the
 * check. SCOPED_TRACE names the table row that failed.
 */
#include "core/world/ledger.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <set>
#include <vector>

#include "core/world/world_test_support.h"

namespace gornbrim {
namespace {

using namespace world_testing;

// At UTC+7 local midnight falls at 17:00 UTC, which the dating cases rely on.
const zones::Zone &ho_chi_minh() { return *zones::find("Asia/Ho_Chi_Minh"); }

// Milliseconds of a UTC wall-clock text, also for years an Instant cannot hold.
std::int64_t ms_at(std::string_view utc) {
  LocalDateTime t = gornbrim::testing::local(utc);
  using std::chrono::milliseconds;
  milliseconds days = std::chrono::sys_days{t.date}.time_since_epoch();
  return (days + std::chrono::duration_cast<milliseconds>(t.time)).count();
}

// A null `at` leaves the task open, so that a parent or recurring task adds no completion of its
// own.
Task finished(std::uint8_t n, std::optional<std::int64_t> at) {
  Task t;
  t.id = small_id(n);
  t.title = "Task " + std::to_string(n);
  t.completed_at = at;
  return t;
}

// Ticked off up to, but not including, `until`: from 2024-03-01 until 2024-03-04 three occurrences
// are finished. completed_at stays empty, so only occurrences give completions unless a test sets
// it.
Task daily_task(std::string_view due, std::string_view until) {
  Task t = finished(9, std::nullopt);
  t.due = Due{date(due)};
  t.rrule = "FREQ=DAILY";
  t.completed_until = date(until);
  return t;
}

// Five dones give 3 x 2 + 2 x 1 = 8; with seven, the last adds nothing to 9. Of two lanterns one
// earns six and the other counts as a plain task, so with a done it is 6 + 2 + 2 = 10. The cap is
// 9 + 6 + 2 = 17.
TEST(Daily, WorkedExamplesAndTheDaysCap) {
  struct Case {
    const char *what;
    std::vector<Completion> day;
    std::uint32_t light;
  };
  // Ids run up from `first`, because equal completions would count once and lower the sum.
  auto plain = [](int n, std::uint8_t first = 1) {
    std::vector<Completion> out;
    for (int i = 0; i < n; ++i) out.push_back(done(first + i, "2024-05-01"));
    return out;
  };
  auto with = [](std::vector<Completion> v, std::initializer_list<Completion> more) {
    v.insert(v.end(), more);
    return v;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"one done", plain(1), 2},
           {"three done", plain(3), 6},
           {"five done", plain(5), 8},
           {"seven done", plain(7), 9},
           {"one lantern", {lit(1, "2024-05-01")}, 6},
           {"two lanterns and a done", {lit(1, "2024-05-01"), lit(2, "2024-05-01"), done(3, "2024-05-01")}, 10},
           {"a done and steps of two parents",
            {done(1, "2024-05-01"), step(7, "2024-05-01"), step(8, "2024-05-01")},
            4},
           {"two equal steps count once", {step(7, "2024-05-01"), step(7, "2024-05-01")}, 2},
           {"equal dones count once", {done(1, "2024-05-01"), done(1, "2024-05-01")}, 2},
           {"six plain", plain(6), 9},
           {"six plain, a lantern, a step", with(plain(6), {lit(40, "2024-05-01"), step(41, "2024-05-01")}), 17},
           {"everything at once",
            with(plain(40), {lit(50, "2024-05-01"), lit(51, "2024-05-01"), step(52, "2024-05-01")}), 17},
       }) {
    SCOPED_TRACE(c.what);
    auto got = daily(c.day);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got.at(date("2024-05-01")), c.light);
  }
  EXPECT_TRUE(daily({}).empty());
  // The later day stands on both sides of the earlier one, so light must be gathered by date, not
  // by runs in the list.
  auto two_days = daily(std::vector{done(1, "2024-05-02"), lit(1, "2024-05-01"), done(2, "2024-05-02")});
  EXPECT_EQ(two_days, (std::map<Date, std::uint32_t>{{date("2024-05-01"), 6}, {date("2024-05-02"), 4}}));
}

// 2024-05-06 is the Monday of week 19, so 05-05 belongs to the week before and leaves week 19 only
// two lantern days. The ISO year can differ from the calendar year: 2024-12-30 is already in week
// 1 of 2025. A week short of three days has no entry, rather than a 0.
TEST(Weekly, ThreeDistinctLanternDaysOfOneIsoWeekEarnFive) {
  struct Case {
    const char *what;
    std::vector<Completion> list;
    std::map<IsoWeek, std::uint32_t> want;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"Mon, Tue, Thu", {lit(1, "2024-05-06"), lit(2, "2024-05-07"), lit(3, "2024-05-09")}, {{{2024, 19}, 5}}},
           {"seven days still 5",
            {lit(1, "2024-05-06"), lit(1, "2024-05-07"), lit(1, "2024-05-08"), lit(1, "2024-05-09"),
             lit(1, "2024-05-10"), lit(1, "2024-05-11"), lit(1, "2024-05-12")},
            {{{2024, 19}, 5}}},
           {"two on one day are one lantern day",
            {lit(1, "2024-05-06"), lit(2, "2024-05-06"), lit(3, "2024-05-07")},
            {}},
           {"Sunday, Monday, Tuesday span two weeks",
            {lit(1, "2024-05-05"), lit(1, "2024-05-06"), lit(1, "2024-05-07")},
            {}},
           {"across New Year in week 1 of 2025",
            {lit(1, "2024-12-30"), lit(1, "2024-12-31"), lit(1, "2025-01-01")},
            {{{2025, 1}, 5}}},
           {"steps and dones make no lantern day",
            {step(1, "2024-05-06"), done(2, "2024-05-07"), step(3, "2024-05-08"), lit(4, "2024-05-09")},
            {}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(weekly(c.list), c.want);
  }
}

// Three lantern days give 3 x 6 + 5 = 23, and the lighthouse adds 3 x 3 to make 32. The fourth
// lantern shares 05-09, so it adds 2 as a plain task and no lighthouse share: 25 and 34.
TEST(Earned, AddsTheWeeklyBonusAndTheLighthousesShare) {
  std::vector<Completion> week{lit(1, "2024-05-06"), lit(2, "2024-05-07"), lit(3, "2024-05-09")};
  EXPECT_EQ(earned(week), 23u);
  EXPECT_EQ(earned_with_lighthouse(week), 32u);
  week.push_back(lit(4, "2024-05-09"));  // a second lantern on a lantern day: a plain task
  EXPECT_EQ(earned(week), 25u);
  EXPECT_EQ(earned_with_lighthouse(week), 34u);
  EXPECT_EQ(earned({}), 0u);
  EXPECT_EQ(earned_with_lighthouse({}), 0u);
}

// A gap is the difference between neighbouring completion days, so 8 means seven empty days
// between them. Only the day of return is held against `since`; the gap itself may begin earlier.
TEST(RestBonus, CountsReturnsAfterSevenEmptyDaysFromSince) {
  struct Case {
    const char *what;
    std::vector<Completion> list;
    const char *since;
    std::uint32_t want;
  };
  // The returns fall on 05-11 and 05-20: from 05-05 both count, from 05-15 only the second.
  std::vector<Completion> may{done(1, "2024-05-01"), done(2, "2024-05-03"), lit(3, "2024-05-11"),
                              done(4, "2024-05-20")};
  for (const Case &c : std::initializer_list<Case>{
           {"gaps 2, 8, 9 from 05-05", may, "2024-05-05", 6},
           {"from 05-15", may, "2024-05-15", 3},
           {"a gap of exactly 7", {done(1, "2024-05-01"), done(1, "2024-05-08")}, "2024-01-01", 0},
           {"a gap of 8", {done(1, "2024-05-01"), done(1, "2024-05-09")}, "2024-01-01", 3},
           {"a return before since", {done(1, "2024-01-01"), done(1, "2024-04-01")}, "2024-04-02", 0},
           {"a step alone marks a day", {done(1, "2024-05-01"), step(2, "2024-05-09")}, "2024-05-09", 3},
           {"the first day is no return", {done(1, "2024-05-01")}, "2000-01-01", 0},
           {"nothing", {}, "2000-01-01", 0},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(rest_bonus(c.list, date(c.since)), c.want);
  }
}

// The sixteen bytes, F0 to FF, all differ, so any two swapped bytes would change the number.
TEST(Ledger, IdNumbersReadTheIdBytesBigEndian) {
  RecordId::Bytes bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(0xF0 + i);
  Uint128 want = (Uint128{0xF0F1F2F3F4F5F6F7} << 64) | Uint128{0xF8F9FAFBFCFDFEFF};
  EXPECT_EQ(hex128(ledger::id_number(RecordId(bytes))), hex128(want));
}

// Instants before 1970 are negative and must round down: -1 ms lies in day -1, 1969-12-31, where
// plain integer division would give day 0. Seven hours further east the same instant is dated
// 1970-01-01. At the calendar's ends the offset decides whether a local date exists; without one
// the finished task gives no completion. The 64-bit extremes must not wrap round into a valid date
// when an offset is applied.
TEST(Ledger, CompletionsAreDatedInTheLocalZoneWithFloorDivision) {
  const auto most = std::numeric_limits<std::int64_t>::max();
  const auto least = std::numeric_limits<std::int64_t>::min();
  struct Case {
    const char *what;
    std::int64_t at;
    const zones::Zone *zone;
    std::optional<Date> want;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"00:30 local is 17:30 UTC the day before", ms_at("2024-05-01T17:30:00"), &ho_chi_minh(),
            date("2024-05-02")},
           {"23:30 local", ms_at("2024-05-02T16:30:00"), &ho_chi_minh(), date("2024-05-02")},
           {"one ms before 1970", -1, &zones::utc(), date("1969-12-31")},
           {"one ms before 1970 in UTC+7", -1, &ho_chi_minh(), date("1970-01-01")},
           {"a day and a ms before 1970", -86'400'001, &zones::utc(), date("1969-12-30")},
           {"the calendar's last day", ms_at("+32767-12-31T16:59:59"), &ho_chi_minh(), date("+32767-12-31")},
           {"local date past the calendar", ms_at("+32767-12-31T17:00:00"), &ho_chi_minh(), std::nullopt},
           {"the calendar's first day", ms_at("-32767-01-01T00:00:00"), zones::find("Europe/Berlin"),
            date("-32767-01-01")},
           {"local date before the calendar", ms_at("-32767-01-01T00:00:00"), zones::find("America/New_York"),
            std::nullopt},
           {"largest 64-bit instant", most, &ho_chi_minh(), std::nullopt},
           {"smallest 64-bit instant", least, &ho_chi_minh(), std::nullopt},
           {"largest in a zone with rules", most, zones::find("Europe/Berlin"), std::nullopt},
           {"smallest in a zone with rules", least, zones::find("America/New_York"), std::nullopt},
       }) {
    SCOPED_TRACE(c.what);
    ASSERT_NE(c.zone, nullptr);
    std::vector<Task> tasks{finished(1, c.at)};
    // `today` does not matter here: it limits occurrences, and this task has no rule.
    auto got = ledger::completions(tasks, *c.zone, date("2024-05-02"));
    if (!c.want) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    EXPECT_EQ(got, (std::vector<Completion>{{ledger::id_number(small_id(1)), *c.want, CompletionKind::Done}}));
  }
}

// The parent is found by id. It need not be finished, may be deleted, and may stand after the
// subtask in the list. Its lit days come from lantern_days as well as lantern_on.
TEST(Ledger, SubtasksGiveStepsUnderTheirParentOnlyOnItsLitDays) {
  const Date lit_day = date("2024-05-02");
  const std::int64_t on_lit_day = ms_at("2024-05-02T10:00:00");
  Task parent = finished(1, std::nullopt);
  parent.lantern_days = {lit_day};
  auto sub = [&](std::uint8_t n, std::int64_t at, std::uint8_t of = 1) {
    Task t = finished(n, at);
    t.parent_id = small_id(of);
    return t;
  };
  const Uint128 parent_number = ledger::id_number(parent.id);
  // Carries the parent's number, so two subtasks give equal completions, which daily counts once.
  const Completion its_step{parent_number, lit_day, CompletionKind::Step};
  struct Case {
    const char *what;
    std::vector<Task> tasks;
    std::vector<Completion> want;
  };
  Task deleted_parent = parent;
  deleted_parent.deleted = true;
  Task unlit_parent = parent;
  unlit_parent.lantern_days.clear();
  Task deleted_sub = sub(2, on_lit_day);
  deleted_sub.deleted = true;
  Task finished_parent = parent;
  finished_parent.completed_at = on_lit_day;
  for (const Case &c : std::initializer_list<Case>{
           {"lit day", {parent, sub(2, on_lit_day)}, {its_step}},
           {"deleted parent still lit", {deleted_parent, sub(2, on_lit_day)}, {its_step}},
           {"parent's lantern_on",
            {[&] {
               Task p = unlit_parent;
               p.lantern_on = lit_day;
               return p;
             }(),
             sub(2, on_lit_day)},
            {its_step}},
           {"another day", {parent, sub(2, ms_at("2024-05-03T10:00:00"))}, {}},
           {"unlit parent", {unlit_parent, sub(2, on_lit_day)}, {}},
           {"no such parent", {parent, sub(2, on_lit_day, 7)}, {}},
           {"deleted subtask", {parent, deleted_sub}, {}},
           {"two subtasks, two equal steps", {parent, sub(2, on_lit_day), sub(3, on_lit_day)}, {its_step, its_step}},
           {"the later of two equal ids is the parent", {parent, sub(2, on_lit_day), unlit_parent}, {}},
           {"the parent's own completion first in list order",
            {sub(2, on_lit_day), finished_parent},
            {its_step, {parent_number, lit_day, CompletionKind::LanternLit}}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ledger::completions(c.tasks, zones::utc(), date("2024-05-10")), c.want);
  }
}

TEST(Ledger, FinishedOccurrencesUpToTodayAndTheFirstTickedAhead) {
  // A due date without a time is already a calendar date, so both zones must give the same days.
  for (const zones::Zone *zone : {&zones::utc(), &ho_chi_minh()}) {
    SCOPED_TRACE(zone->name());
    // 31 days of January, 29 of February and 10 of March make 70, the last being today itself.
    auto got = ledger::completions(std::vector{daily_task("2024-01-01", "2024-03-11")}, *zone, date("2024-03-10"));
    ASSERT_EQ(got.size(), 70u);
    std::set<Uint128> numbers;
    const Uint128 base = ledger::id_number(small_id(9));
    for (std::size_t i = 0; i < got.size(); ++i) {
      Date want = *add_days(date("2024-01-01"), static_cast<long long>(i));
      EXPECT_EQ(got[i].date, want);
      EXPECT_EQ(got[i].kind, CompletionKind::Done);
      // Only the last four id bytes change.
      EXPECT_EQ(got[i].task ^ base, Uint128{static_cast<std::uint32_t>(day_number(want))});
      numbers.insert(got[i].task);
    }
    EXPECT_EQ(numbers.size(), 70u);

    // Ticked ahead through 03-13, but of the three days after today only 03-11 counts, hence 71.
    auto ahead = ledger::completions(std::vector{daily_task("2024-01-01", "2024-03-14")}, *zone, date("2024-03-10"));
    ASSERT_EQ(ahead.size(), 71u);
    EXPECT_EQ(ahead.back().date, date("2024-03-11"));
  }
}

// The task's own completion keeps the plain id number and comes first, although the occurrence of
// 03-01 is earlier. The occurrence of 03-02 shares its date and kind and differs only by number.
TEST(Ledger, OccurrencesFollowTheirTasksOwnCompletionAndItsLanternDays) {
  Task t = daily_task("2024-03-01", "2024-03-04");
  t.lantern_days = {date("2024-03-02")};
  t.completed_at = ms_at("2024-03-02T08:00:00");
  const Uint128 n = ledger::id_number(t.id);
  auto occurrence = [&](std::string_view day, CompletionKind kind) {
    // The cast to 32 bits confines the day number to the low four bytes; a negative day would
    // otherwise spread into the upper ones.
    return Completion{n ^ static_cast<std::uint32_t>(day_number(date(day))), date(day), kind};
  };
  EXPECT_EQ(ledger::completions(std::vector{t}, zones::utc(), date("2024-03-10")),
            (std::vector<Completion>{{n, date("2024-03-02"), CompletionKind::LanternLit},
                                     occurrence("2024-03-01", CompletionKind::Done),
                                     occurrence("2024-03-02", CompletionKind::LanternLit),
                                     occurrence("2024-03-03", CompletionKind::Done)}));

  // An unreadable rule leaves only the task's own completion; a deleted task gives nothing.
  t.rrule = "FREQ=SOMETIMES";
  EXPECT_EQ(ledger::completions(std::vector{t}, zones::utc(), date("2024-03-10")),
            (std::vector<Completion>{{n, date("2024-03-02"), CompletionKind::LanternLit}}));
  t.deleted = true;
  EXPECT_TRUE(ledger::completions(std::vector{t}, zones::utc(), date("2024-03-10")).empty());
}

// The ledger's zone is UTC, yet the dates stay those of the due's own zone; converted to UTC, the
// first would be 2024-02-29.
TEST(Ledger, TimedOccurrencesAreDatedOnTheirOwnWallClock) {
  Task t = finished(4, std::nullopt);
  // 06:30 in Ho Chi Minh City is 23:30 UTC of the day before.
  t.due = gornbrim::testing::timed("2024-03-01T06:30:00", "Asia/Ho_Chi_Minh");
  t.rrule = "FREQ=DAILY";
  t.completed_until = date("2024-03-03");
  auto got = ledger::completions(std::vector{t}, zones::utc(), date("2024-03-10"));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].date, date("2024-03-01"));
  EXPECT_EQ(got[1].date, date("2024-03-02"));
}

// In the second check each task misses one condition: one is deleted, one unfinished, one no
// milestone. A subtask counts as well, even with its parent absent from the list.
TEST(Ledger, MilestoneDoneNeedsALiveFinishedMilestone) {
  Task milestone = finished(1, ms_at("2024-05-01T10:00:00"));
  milestone.milestone = true;
  Task deleted = milestone;
  deleted.deleted = true;
  Task open = milestone;
  open.completed_at.reset();
  Task sub = milestone;
  sub.parent_id = small_id(2);
  Task plain = finished(3, ms_at("2024-05-01T10:00:00"));
  EXPECT_FALSE(ledger::milestone_done({}));
  EXPECT_FALSE(ledger::milestone_done(std::vector{deleted, open, plain}));
  EXPECT_TRUE(ledger::milestone_done(std::vector{deleted, sub}));
  EXPECT_TRUE(ledger::milestone_done(std::vector{plain, milestone}));
}

}  // namespace
}  // namespace gornbrim
