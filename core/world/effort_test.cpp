/*
 * Follows effort from single records to the light of a day. The first tests feed records to
 * per_source and extra_daily, and the later ones check which completion earns the credit for focus
 * time. Helpers build records from short day strings, and session takes its units from
 * FocusSession::effort, so those rows also depend on the rule for session lengths. The last test
 * gets its completions from ledger::completions instead of writing them by hand.
 */
#include "core/world/effort.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <vector>

#include "core/domain/focus.h"
#include "core/world/world_test_support.h"

namespace gornbrim {
namespace effort {

// Stands in Effort's own namespace because GoogleTest finds PrintTo by argument-dependent lookup.
// In the unnamed namespace below it would not be found for this type.
inline void PrintTo(const Effort &e, std::ostream *out) {
  *out << "{" << hex128(e.id) << " " << format_date(e.date) << " " << e.units << " " << static_cast<int>(e.source)
       << "}";
}

}  // namespace effort

namespace {

using namespace world_testing;
using effort::Effort;
using effort::Source;

Effort effort_of(Uint128 id, std::string_view day, std::uint32_t units, Source source) {
  return {id, date(day), units, source};
}

// A focus session's effort as the replay of focus history makes it.
Effort session(std::uint8_t n, std::uint32_t minutes, std::string_view day) {
  FocusSession s{.id = small_id(n), .on = date(day), .minutes = minutes, .finished = true};
  return {ledger::id_number(s.id), s.on, s.effort(), Source::Focus};
}

// Each row gives the whole expected map, so a stray key fails as well as a wrong number. Repeats
// of an id are merged only within one date and source; across either border they count again.
TEST(Effort, PerSourceKeepsEachIdsLargestRecordAndCapsTheSum) {
  const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  struct Case {
    const char *what;
    std::vector<Effort> efforts;
    std::map<std::pair<Date, Source>, std::uint32_t> want;
  };
  const auto may1 = date("2024-05-01");
  // The focused tasks have different ids, so both count: 3 + 3 = 6, held at the cap of 4. In the
  // last row the 5 Reserved units are held at 4 too, since that source has a cap although no
  // record is meant to carry it.
  for (const Case &c : std::initializer_list<Case>{
           {"one record twice",
            {effort_of(1, "2024-05-01", 3, Source::Focus), effort_of(1, "2024-05-01", 3, Source::Focus)},
            {{{may1, Source::Focus}, 3}}},
           {"2 and 4 units of one id count 4",
            {effort_of(1, "2024-05-01", 2, Source::WildBoard), effort_of(1, "2024-05-01", 4, Source::WildBoard)},
            {{{may1, Source::WildBoard}, 4}}},
           {"two focused tasks of 3",
            {effort_of(1, "2024-05-01", 3, Source::FocusedTask), effort_of(2, "2024-05-01", 3, Source::FocusedTask)},
            {{{may1, Source::FocusedTask}, 4}}},
           {"zero units stay as zero", {effort_of(1, "2024-05-01", 0, Source::Focus)}, {{{may1, Source::Focus}, 0}}},
           {"sums saturate before the cap",
            {effort_of(1, "2024-05-01", most, Source::Focus), effort_of(2, "2024-05-01", most, Source::Focus)},
            {{{may1, Source::Focus}, 8}}},
           {"one id on two days and in two sources",
            {effort_of(1, "2024-05-01", 2, Source::CheckIn), effort_of(1, "2024-05-02", 2, Source::CheckIn),
             effort_of(1, "2024-05-01", 6, Source::Expedition), effort_of(2, "2024-05-01", 5, Source::Reserved)},
            {{{may1, Source::CheckIn}, 2},
             {{may1, Source::Reserved}, 4},
             {{may1, Source::Expedition}, 6},
             {{date("2024-05-02"), Source::CheckIn}, 2}}},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(effort::per_source(c.efforts), c.want);
  }
}

// Separates the two parts of a day's light, the limited sum and the bonus for mixing, by varying
// the number of sources and whether a task was finished that day.
TEST(Effort, ExtraDailyCapsAtTwelveAndRewardsMixedDays) {
  // Finished on the same date as the cases' efforts, so it adds one kind to the day and no units.
  const std::vector<Completion> finished_that_day{done(9, "2024-05-01")};
  struct Case {
    const char *what;
    std::vector<Effort> efforts;
    bool completion;
    // No value means that the day must have no entry, which is different from an entry of 0.
    std::optional<std::uint32_t> want;
  };
  // The number goes into the id, so four habits are four records: 4 × 2 = 8 units, held at the
  // CheckIn cap of 6.
  auto habit = [](std::uint8_t n) { return effort_of(100 + n, "2024-05-01", 2, Source::CheckIn); };
  // Sharing id 1 is harmless here, because records are merged only within the same source.
  auto one = [](Source s) { return effort_of(1, "2024-05-01", 1, s); };
  // Two sources of 1 unit give 2 + 1 = 3 and three give 3 + 2 = 5. The worked day reaches the
  // limit of 12, and its sessions, habits and finished task are three kinds, so 12 + 2 = 14. The
  // 25-minute session gives 2 alone and 3 beside a finished task.
  for (const Case &c : std::initializer_list<Case>{
           {"the worked day",
            {session(1, 30, "2024-05-01"), session(2, 50, "2024-05-01"), habit(1), habit(2), habit(3), habit(4)},
            true,
            14},
           {"a 25-minute session alone", {session(1, 25, "2024-05-01")}, false, 2},
           {"a 25-minute session and a finished task", {session(1, 25, "2024-05-01")}, true, 3},
           {"an unfinished session", {effort_of(1, "2024-05-01", 0, Source::Focus)}, true, std::nullopt},
           {"two sources", {one(Source::Focus), one(Source::CheckIn)}, false, 3},
           {"three sources", {one(Source::Focus), one(Source::CheckIn), one(Source::WildBoard)}, false, 5},
           {"five sources and a completion",
            {one(Source::Focus), one(Source::CheckIn), one(Source::WildBoard), one(Source::Expedition),
             one(Source::FocusedTask)},
            true,
            7},
       }) {
    SCOPED_TRACE(c.what);
    auto got = effort::extra_daily(c.completion ? finished_that_day : std::vector<Completion>{}, c.efforts);
    // The completion in this row must not create an entry by itself, as a session of 0 units is no
    // effort.
    if (!c.want) {
      EXPECT_TRUE(got.empty());
      continue;
    }
    EXPECT_EQ(got, (std::map<Date, std::uint32_t>{{date("2024-05-01"), *c.want}}));
  }
  // A day with completions but no effort has no entry; extra adds the days up.
  std::vector<Effort> two_days{session(1, 25, "2024-05-01"), session(2, 40, "2024-05-03")};
  // The completion on 2 May falls between the two effort days, so a third entry would show that
  // completions alone make light.
  EXPECT_EQ(effort::extra_daily(std::vector{done(9, "2024-05-02")}, two_days).size(), 2u);
  // 1 May has 2 units and a bonus of 1 for the finished task. 3 May has 4 units of a single kind
  // and so no bonus.
  EXPECT_EQ(effort::extra(finished_that_day, two_days), 3u + 4u);
  EXPECT_EQ(effort::extra({}, {}), 0u);
}

// Walks the edges of the rule: the 15 minutes, the sixth and seventh day, a completion before the
// focus, and which completion is chosen when there are several.
TEST(Effort, FocusedTasksCreditTheFirstCompletionWithinSixDays) {
  const Uint128 task = 7;
  struct Case {
    const char *what;
    std::vector<Completion> completions;
    std::vector<effort::TaskFocus> focus;
    std::vector<Effort> want;
  };
  auto focus = [&](std::uint32_t minutes, std::string_view day) { return effort::TaskFocus{task, minutes, date(day)}; };
  // The credit carries the date of the completion, not of the focus time.
  auto credited = [&](std::string_view day, std::uint32_t units) {
    return effort_of(task, day, units, Source::FocusedTask);
  };
  const std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
  // In the first row neither session reaches 15 minutes, but both lead to the completion on 9 May
  // and add up to 20 there. In the row with two completions the later one is given first, so
  // taking the first in input order would credit 4 May with 2 units instead of 2 May with 3.
  for (const Case &c : std::initializer_list<Case>{
           {"Monday and Wednesday, lit on Thursday",
            {lit(task, "2024-05-09")},
            {focus(10, "2024-05-06"), focus(10, "2024-05-08")},
            {credited("2024-05-09", 3)}},
           {"ten minutes alone", {lit(task, "2024-05-09")}, {focus(10, "2024-05-06")}, {}},
           {"fifteen minutes, not lit",
            {done(task, "2024-05-09")},
            {focus(15, "2024-05-09")},
            {credited("2024-05-09", 2)}},
           {"finished six days after",
            {done(task, "2024-05-07")},
            {focus(20, "2024-05-01")},
            {credited("2024-05-07", 2)}},
           {"finished seven days after", {done(task, "2024-05-08")}, {focus(20, "2024-05-01")}, {}},
           {"finished before the focus day", {done(task, "2024-04-30")}, {focus(20, "2024-05-01")}, {}},
           {"the earliest completion in the window",
            {done(task, "2024-05-04"), lit(task, "2024-05-02")},
            {focus(20, "2024-05-01")},
            {credited("2024-05-02", 3)}},
           {"lit by any completion of that day",
            {done(task, "2024-05-02"), lit(task, "2024-05-02")},
            {focus(20, "2024-05-01")},
            {credited("2024-05-02", 3)}},
           {"a step under the task's number is no completion of it",
            {step(task, "2024-05-02")},
            {focus(20, "2024-05-01")},
            {}},
           {"minutes saturate",
            {done(task, "2024-05-02")},
            {focus(most, "2024-05-01"), focus(most, "2024-05-02")},
            {credited("2024-05-02", 2)}},
           {"other tasks", {done(task + 1, "2024-05-02")}, {focus(20, "2024-05-01")}, {}},
       }) {
    SCOPED_TRACE(c.what);
    // Compares the list as a whole, so the rows with nothing expected also prove that no record of
    // 0 units is made.
    EXPECT_EQ(effort::focused_tasks(c.completions, c.focus), c.want);
  }
}

// Runs the same focus time twice against one recurring task, first with occurrences done and then
// with the task itself completed as well.
TEST(Effort, FocusOnARecurringTaskCountsOnlyForItsOwnCompletion) {
  Task t;
  t.id = small_id(5);
  t.due = Due{date("2024-05-01")};
  t.rrule = "FREQ=DAILY";
  t.completed_until = date("2024-05-04");
  // 30 minutes is above the threshold of 15, so a missing credit can't be blamed on too little
  // time.
  std::vector<effort::TaskFocus> focus{{ledger::id_number(t.id), 30, date("2024-05-02")}};
  auto occurrences_only = ledger::completions(std::vector{t}, zones::utc(), date("2024-05-10"));
  // Makes sure there are completions to look at, since the next check would also pass on an empty
  // list.
  ASSERT_EQ(occurrences_only.size(), 3u);
  EXPECT_TRUE(effort::focused_tasks(occurrences_only, focus).empty());

  // Gives the task a completion of its own one day after the focus day, inside the window. It is
  // not lit, so the credit is 2 units on 3 May.
  t.completed_at = 1'714'737'600'000;  // 2024-05-03T12:00:00Z
  EXPECT_EQ(effort::focused_tasks(ledger::completions(std::vector{t}, zones::utc(), date("2024-05-10")), focus),
            (std::vector<Effort>{effort_of(ledger::id_number(t.id), "2024-05-03", 2, Source::FocusedTask)}));
}

}  // namespace
}  // namespace gornbrim
