// Modules habit, focus and filters through the testing library: habits and their garden, focus
// sessions and crafts, filtered tasks and the pinned filters' stored text.
#include <sqlite3.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/dated_fixture.h"
#include "core/domain/civil_time.h"
#include "core/storage/settings_store.h"

namespace gornbrim::testing {
namespace {

using bridge::CraftsDto;
using bridge::FocusSessionDto;
using bridge::HabitDto;
using bridge::PinnedFilterDto;
using bridge::TaskFilterDto;

// The default today of these tests. Its ISO week runs from Monday 14 to Sunday 20 December.
const std::string wednesday = "2026-12-16";

// The day `days` after (before, when negative) the day's text.
std::string shifted(const std::string &day, long long days) {
  // A malformed day makes value() throw, so a mistyped date in a test cannot pass unnoticed.
  return format_date(add_days(parse_date(day).value(), days).value());
}

// Keeps the order of the tasks, so comparing titles also checks the order in which they are
// listed.
std::vector<std::string> titles(const std::vector<TaskDto> &tasks) {
  std::vector<std::string> out;
  for (const TaskDto &t : tasks) out.push_back(t.title);
  return out;
}

// Thin wrappers over the bridge calls. Those that unwrap the value are for calls that must
// succeed; mark and mark_past hand back the whole reply, so a test can also look at the error.
class Habits : public Dated {
 protected:
  std::string add(std::string name, std::uint8_t goal = 3) {
    return core().call<fn::add_habit>({.name = std::move(name), .weekly_goal = goal}).value();
  }
  Reply<void> mark(const std::string &id, std::string day, bool done = true) {
    return core().call<fn::set_habit_day>({.habit_id = id, .day = std::move(day), .done = done});
  }
  Reply<void> mark_past(const std::string &id, std::string day, std::string today, bool done = true) {
    return core().call<fn::set_habit_past_day>(
        {.habit_id = id, .day = std::move(day), .today = std::move(today), .done = done});
  }
  // `count` done days, the last `gap` days before `today`.
  std::string grown(std::string name, int count, int gap, const std::string &today = wednesday) {
    std::string id = add(std::move(name));
    // Marks consecutive days backwards from the latest: 4 days with gap 0 are the 16th, 15th, 14th
    // and 13th. A gap of -1 puts the latest day on tomorrow.
    for (int i = 0; i < count; ++i) EXPECT_TRUE(mark(id, shifted(today, -gap - i)).ok());
    return id;
  }
  HabitDto listed(const std::string &id, const std::string &today = wednesday) {
    const std::vector<HabitDto> all = core().call<fn::list_habits>({.today = today}).value();
    for (const HabitDto &h : all) {
      if (h.id == id) return h;
    }
    // Records the failure without ending the test; the caller goes on with an empty habit.
    ADD_FAILURE() << id << " is not listed";
    return {};
  }
  std::vector<std::string> days(const std::string &id, std::string today) {
    return core().call<fn::habit_days>({.habit_id = id, .today = std::move(today)}).value();
  }
  std::uint8_t tending() { return core().call<fn::habit_tending>().value(); }
};

// Follows habits from refused input through adding, editing and deleting, with the error expected
// at each step.
TEST_F(Habits, AreAddedTrimmedAndCheckedBeforeTheStore) {
  struct Case {
    std::string name;
    std::uint8_t goal;
  };
  // One letter over the limit; a name of exactly 100 is added further down.
  const std::string long_name(101, 'a');
  // Blank once trimmed, too long, goals just outside 1 to 7, and three names with a control
  // character inside, where trimming cannot reach it. The last literal is split because "ad" would
  // otherwise be read as more digits of the hex escape.
  for (const Case &c : std::initializer_list<Case>{
           {"   ", 3}, {long_name, 3}, {"Read", 0}, {"Read", 8}, {"Read\nWrite", 3}, {"Re\u0085ad", 3}, {"Re\x7f" "ad", 3}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core().call<fn::add_habit>({.name = c.name, .weekly_goal = c.goal}).error(), invalid("habit not valid"))
        << "even with no store open";
  }
  EXPECT_EQ(core().call<fn::add_habit>({.name = "Read", .weekly_goal = 3}).error(), not_open);
  // The id is malformed too, but the closed store is reported first; once the store is open, the
  // same id gives "malformed id".
  EXPECT_EQ(core().call<fn::edit_habit>({.habit_id = "x", .name = "Read", .weekly_goal = 3}).error(), not_open);
  EXPECT_EQ(core().call<fn::delete_habit>({.habit_id = "x"}).error(), not_open);

  open();
  // Space, tab and the wide space U+3000 are all trimmed, while the spaces between the words stay.
  // The goals 7 and 1 here are the two ends of the accepted range.
  std::string read = add(" \tRead a book\u3000 ", 7);
  std::string walk = add(std::string(100, 'w'), 1);
  std::vector<HabitDto> all = core().call<fn::list_habits>({.today = wednesday}).value();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0],
            (HabitDto{.id = read, .name = "Read a book", .weeklyGoal = 7, .doneThisWeek = 0, .doneToday = false,
                      .doneTotal = 0, .stage = 0, .sleeping = false, .daysToNextStage = 5}));
  EXPECT_EQ(all[1].name, std::string(100, 'w'));

  EXPECT_EQ(core().call<fn::edit_habit>({.habit_id = "x", .name = "Read", .weekly_goal = 3}).error(),
            invalid("malformed id"));
  ASSERT_TRUE(core().call<fn::edit_habit>({.habit_id = read, .name = "  Bake  ", .weekly_goal = 2}).ok());
  EXPECT_EQ(listed(read).name, "Bake");
  EXPECT_EQ(listed(read).weeklyGoal, 2);
  // The refusal comes from the storage call, since edit_habit has no check of its own; only the
  // code is compared, not the message.
  EXPECT_EQ(core().call<fn::edit_habit>({.habit_id = read, .name = "Bake", .weekly_goal = 9}).error().code,
            ErrorCode::invalid);
  EXPECT_EQ(core().call<fn::edit_habit>({.habit_id = unknown_id, .name = "Bake", .weekly_goal = 2}).error(), not_found);
  ASSERT_TRUE(core().call<fn::delete_habit>({.habit_id = walk}).ok());
  EXPECT_EQ(core().call<fn::list_habits>({.today = wednesday}).value().size(), 1u);
}

// Each row grows one habit and checks its stage, the days to the next stage and whether it sleeps.
TEST_F(Habits, GrowThroughTheStagesAndSleepAfterTwoWeeks) {
  open();
  struct Case {
    int count;
    int gap;  // days from the latest done day to today
    std::uint8_t stage;
    std::optional<std::uint32_t> next;
    bool sleeping;
  };
  // The first rows place the stages: 4 days with 1 to go put the next stage at 5, 20 with 40 to go
  // put the last at 60, and at 60 there is no next. The rows with a single day place sleep between
  // a gap of 13 and one of 14, and show that a day marked for tomorrow keeps the habit awake.
  for (const Case &c : std::initializer_list<Case>{{0, 0, 0, 5, false},
                                                   {4, 0, 0, 1, false},
                                                   {20, 1, 2, 40, false},
                                                   {60, 2, 3, std::nullopt, false},
                                                   {1, 13, 0, 4, false},
                                                   {1, 14, 0, 4, true},
                                                   {1, 30, 0, 4, true},
                                                   {1, -1, 0, 4, false}}) {
    SCOPED_TRACE(::testing::Message() << c.count << " days, the last " << c.gap << " before today");
    // Every row adds another habit named "h" to the same store; looking it up by id keeps the rows
    // apart.
    HabitDto h = listed(grown("h", c.count, c.gap));
    EXPECT_EQ(h.doneTotal, static_cast<std::uint32_t>(c.count));
    EXPECT_EQ(h.stage, c.stage);
    EXPECT_EQ(h.daysToNextStage, c.next);
    EXPECT_EQ(h.sleeping, c.sleeping);
  }
}

TEST_F(Habits, CountTodaysIsoWeekFromMondayToSunday) {
  open();
  std::string id = add("Run");
  // The 13th is the Sunday before the week and the 21st the Monday after it. Of the five days, the
  // 14th, 16th and 20th fall inside, and the 20th counts although it is later than today.
  for (const char *day : {"2026-12-13", "2026-12-14", "2026-12-16", "2026-12-20", "2026-12-21"})
    ASSERT_TRUE(mark(id, day).ok());
  HabitDto h = listed(id);
  EXPECT_EQ(h.doneThisWeek, 3u) << "Monday 14th to Sunday 20th";
  EXPECT_TRUE(h.doneToday);
  EXPECT_EQ(h.doneTotal, 5u);
  EXPECT_FALSE(listed(id, "2026-12-15").doneToday);
  ASSERT_TRUE(mark(id, wednesday, false).ok());
  EXPECT_FALSE(listed(id).doneToday);
  // Writing "not done" on an unmarked day succeeds and adds nothing: the total is the five days
  // less the one unmarked above.
  ASSERT_TRUE(mark(id, "2027-01-01", false).ok()) << "a day never marked may be written not done";
  EXPECT_EQ(listed(id).doneTotal, 4u);
}

// The errors before the store is opened show the order of the checks: date, id, range of days,
// then store.
TEST_F(Habits, ShowTheDoneDaysOfTheWeekSoFarAndTheSevenBefore) {
  EXPECT_EQ(core().call<fn::habit_days>({.habit_id = "x", .today = "16.12.2026"}).error(), invalid("malformed date"));
  EXPECT_EQ(core().call<fn::habit_days>({.habit_id = "x", .today = wednesday}).error(), invalid("malformed id"));
  EXPECT_EQ(core().call<fn::habit_days>({.habit_id = unknown_id, .today = wednesday}).error(), not_open);
  // This is the first day of the earliest year std::chrono can hold. It parses, but the seven
  // weeks before it cannot be expressed.
  EXPECT_EQ(core().call<fn::habit_days>({.habit_id = unknown_id, .today = "-32767-01-01"}).error(),
            invalid("day out of range"));
  open();
  std::string id = add("Stretch");
  // The 25th of October lies one day before the range that Wednesday shows, and the 17th of
  // December one day after it.
  for (const std::string &day :
       std::vector<std::string>{"2026-10-25", "2026-10-26", "2026-11-30", "2026-12-14", wednesday, "2026-12-17"})
    ASSERT_TRUE(mark(id, day).ok());
  // Wednesday reaches back 2 + 49 days, to Monday 26 October; Monday itself exactly 49.
  EXPECT_EQ(days(id, wednesday), (std::vector<std::string>{"2026-10-26", "2026-11-30", "2026-12-14", wednesday}));
  EXPECT_EQ(days(id, "2026-12-14"), (std::vector<std::string>{"2026-10-26", "2026-11-30", "2026-12-14"}));
  // Sunday is the last day of its ISO week, so the range reaches back 6 + 49 = 55 days, to Monday
  // 19 October, and takes in the 25th. The 14th of December is now in the future and drops out.
  EXPECT_EQ(days(id, "2026-12-13"), (std::vector<std::string>{"2026-10-25", "2026-10-26", "2026-11-30"}));
  // An id with no habit reads as an empty list, and so does a deleted habit's below.
  EXPECT_TRUE(days(unknown_id, wednesday).empty());
  ASSERT_TRUE(core().call<fn::delete_habit>({.habit_id = id}).ok());
  EXPECT_TRUE(days(id, wednesday).empty());
}

// Compares the two ways to mark a day: one held to the last week, the other free of any window.
TEST_F(Habits, MarkPastDaysOnlyWithinAWeekOfToday) {
  EXPECT_EQ(mark("x", "2026-12-40").error(), invalid("malformed date"));
  // The date is valid here, so the closed store is reported, ahead of the malformed id; with the
  // store open, the id is what fails.
  EXPECT_EQ(mark("x", wednesday).error(), not_open);
  EXPECT_EQ(mark_past("x", wednesday, "today").error(), invalid("malformed date"));
  // Both the id and the store would fail as well, but the window is checked before either.
  EXPECT_EQ(mark_past("x", shifted(wednesday, -8), wednesday).error(), invalid("day out of reach"));
  open();
  EXPECT_EQ(mark("x", wednesday).error(), invalid("malformed id"));
  EXPECT_EQ(mark(unknown_id, wednesday).error(), not_found);
  std::string id = add("Write");
  struct Case {
    int before;
    bool reached;
  };
  // Both ends of the window are included: today and 7 days before pass, 8 days before and tomorrow
  // do not.
  for (const Case &c : std::initializer_list<Case>{{0, true}, {7, true}, {8, false}, {-1, false}}) {
    SCOPED_TRACE(c.before);
    Reply<void> marked = mark_past(id, shifted(wednesday, -c.before), wednesday);
    if (c.reached) {
      EXPECT_TRUE(marked.ok()) << marked.describe();
    } else {
      EXPECT_EQ(marked.error(), invalid("day out of reach"));
    }
  }
  // Only the two accepted days were written; the refused ones left nothing behind.
  EXPECT_EQ(days(id, wednesday), (std::vector<std::string>{shifted(wednesday, -7), wednesday}));
  // A day within reach can be unmarked as well as marked.
  ASSERT_TRUE(mark_past(id, shifted(wednesday, -7), wednesday, false).ok());
  EXPECT_EQ(days(id, wednesday), (std::vector<std::string>{wednesday}));
  ASSERT_TRUE(mark(id, "1999-01-01").ok()) << "set_habit_day has no window";
  // The two are today and the day in 1999, since the day a week back was unmarked above.
  EXPECT_EQ(listed(id).doneTotal, 2u);
}

// Places the two steps of the garden at 10 and 50 done days, summed over all habits.
TEST_F(Habits, TendTheGardenByAllDoneDaysTogether) {
  EXPECT_EQ(core().call<fn::habit_tending>().error(), not_open);
  open();
  EXPECT_EQ(tending(), 0);
  std::string a = grown("a", 5, 0);
  std::string b = grown("b", 4, 0);
  EXPECT_EQ(tending(), 0) << "9 days";
  // Far from the grown days, so it surely adds a new one: 5 + 4 + 1 = 10.
  ASSERT_TRUE(mark(b, "2020-01-01").ok());
  EXPECT_EQ(tending(), 1) << "10 days";
  // 10 + 39 = 49, one short of the next step; the single day marked after it makes 50.
  std::string c = grown("c", 39, 100);
  EXPECT_EQ(tending(), 1) << "49 days";
  ASSERT_TRUE(mark(c, "2020-01-01").ok());
  EXPECT_EQ(tending(), 2) << "50 days";
  // Takes 40 days away and leaves 10, which is still enough for the first step.
  ASSERT_TRUE(core().call<fn::delete_habit>({.habit_id = c}).ok());
  EXPECT_EQ(tending(), 1) << "a deleted habit's days no longer count";
}

// ---------------------------------------------------------------------------------------------

class Focus : public Dated {
 protected:
  // Returns the whole reply, as the tests look at both the saved session and the error. By default
  // the session is finished and belongs to no task.
  Reply<FocusSessionDto> save(std::string date, std::uint32_t minutes, bool finished = true,
                              std::optional<std::string> task = std::nullopt) {
    return core().call<fn::save_focus_session>(
        {.date = std::move(date), .minutes = minutes, .finished = finished, .task_id = std::move(task)});
  }
  std::uint32_t minutes_for(const std::string &task) {
    return core().call<fn::focus_minutes_for_task>({.task_id = task}).value();
  }
  std::vector<FocusSessionDto> sessions() { return core().call<fn::focus_sessions>().value(); }
  CraftsDto crafts() { return core().call<fn::focus_crafts>().value(); }
};

// Checks which error is reported first, then the limits on minutes, and that refused sessions
// leave no trace.
TEST_F(Focus, SessionsAreCheckedAsTheyAreSaved) {
  const FfiError not_saved = invalid("focus session not saved");
  EXPECT_EQ(save("2026-02-30", 25).error(), invalid("malformed date")) << "before the store";
  EXPECT_EQ(save(wednesday, 25, true, "task").error(), invalid("malformed id"));
  // Zero minutes break the rules, yet the closed store is reported: save_focus_session asks for
  // the store before it validates, the other way round from add_habit.
  EXPECT_EQ(save(wednesday, 0).error(), not_open);
  EXPECT_EQ(core().call<fn::focus_minutes_for_task>({.task_id = "task"}).error(), invalid("malformed id"));
  EXPECT_EQ(core().call<fn::focus_minutes_for_task>({.task_id = unknown_id}).error(), not_open);
  EXPECT_EQ(core().call<fn::focus_sessions>().error(), not_open);
  EXPECT_EQ(core().call<fn::focus_crafts>().error(), not_open);

  open();
  // The test creates no task with this id, so a session can be saved for a task the store does not
  // hold.
  const std::string task = "6f1c9a52-3b0e-4d7a-9c21-5e8f0b3d4a17";
  struct Case {
    std::uint32_t minutes;
    bool saved;
  };
  // The accepted range is 1 to 180 minutes, both ends included. All four are unfinished and name
  // the same task, which the sums below rely on.
  for (const Case &c : std::initializer_list<Case>{{0, false}, {1, true}, {180, true}, {181, false}}) {
    SCOPED_TRACE(c.minutes);
    Reply<FocusSessionDto> reply = save(wednesday, c.minutes, false, task);
    if (c.saved) {
      EXPECT_EQ(reply.value().minutes, c.minutes);
      EXPECT_EQ(reply.value().taskId, task);
      EXPECT_FALSE(reply.value().finished);
    } else {
      EXPECT_EQ(reply.error(), not_saved);
    }
  }
  EXPECT_EQ(sessions().size(), 2u) << "refused sessions are not stored";
  // 1 + 180 from the two saved sessions. Minutes for a task count whether or not the session was
  // finished.
  EXPECT_EQ(minutes_for(task), 181u) << "unfinished sessions count";
  EXPECT_EQ(minutes_for(unknown_id), 0u);
  EXPECT_EQ(crafts(), (CraftsDto{.enduringLevel = 0, .stillnessLevel = 0, .finishedSessions = 0}))
      << "unfinished sessions earn no craft";
}

// The earliest day is saved first and expected last, so the order of saving cannot pass for the
// order of listing.
TEST_F(Focus, AreListedNewestDayFirstThenById) {
  open();
  FocusSessionDto early = save("2026-12-01", 30).value();
  FocusSessionDto a = save(wednesday, 25).value();
  FocusSessionDto b = save(wednesday, 50).value();
  EXPECT_EQ(a.date, wednesday);
  EXPECT_FALSE(a.taskId);
  // The ids are made when the sessions are saved, so which of the two comes first is known only at
  // run time.
  std::vector<FocusSessionDto> same_day = a.id < b.id ? std::vector{a, b} : std::vector{b, a};
  EXPECT_EQ(sessions(), (std::vector<FocusSessionDto>{same_day[0], same_day[1], early}));
}

// Two separate measures: one level follows the number of finished sessions, the other the minutes
// of sessions that last 25 or more.
TEST_F(Focus, CraftsGrowWithFinishedSessionsAndTheMinutesOfLongOnes) {
  open();
  // Four finished sessions are one short of the first level; the fifth reaches it.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(save(wednesday, 24).ok());
  EXPECT_EQ(crafts(), (CraftsDto{.enduringLevel = 0, .stillnessLevel = 0, .finishedSessions = 4}));
  ASSERT_TRUE(save(wednesday, 24).ok());
  EXPECT_EQ(crafts(), (CraftsDto{.enduringLevel = 1, .stillnessLevel = 0, .finishedSessions = 5}))
      << "five sessions of 24 minutes: none is long";
  // 4 x 25 = 100 long minutes, not yet enough for a level.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(save(wednesday, 25).ok());
  // Long but unfinished: had it counted, the long minutes would already be 200.
  ASSERT_TRUE(save(wednesday, 100, false).ok());
  EXPECT_EQ(crafts().stillnessLevel, 0) << "100 long minutes";
  // Brings the long minutes to 125 and the finished sessions to 5 + 5 = 10; the unfinished one is
  // in neither figure.
  ASSERT_TRUE(save(wednesday, 25).ok());
  EXPECT_EQ(crafts(), (CraftsDto{.enduringLevel = 1, .stillnessLevel = 1, .finishedSessions = 10}))
      << "five sessions of 25 minutes: 125 long minutes";
}

// A database that refuses the write is a storage failure, not a session the rules refuse.
TEST_F(Focus, AFailedWriteIsAStorageErrorNotInvalidInput) {
  // Sets the fault up directly in the store before the bridge opens it. The trigger is part of the
  // database's schema, so it is still there then, and aborts each insert into the records table.
  in_process([](Store &store) {
    auto broken = store.read([](Connection &conn) -> std::expected<int, StoreError> {
      return sqlite3_exec(conn.handle(),
                          "CREATE TRIGGER no_room BEFORE INSERT ON records "
                          "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END",
                          nullptr, nullptr, nullptr);
    });
    // The lambda returns SQLite's own result code, so this makes sure the trigger really was
    // created.
    ASSERT_EQ(broken.value(), SQLITE_OK);
  });
  open();
  Reply<FocusSessionDto> reply = save(wednesday, 25);
  EXPECT_EQ(reply.error().code, ErrorCode::storage) << reply.describe();
  // Validation comes before the write, so a session that breaks the rules never meets the trigger.
  EXPECT_EQ(save(wednesday, 0).error(), invalid("focus session not saved")) << "the rules still speak first";
  EXPECT_TRUE(sessions().empty());
}

// ---------------------------------------------------------------------------------------------

class Filters : public Dated {
 protected:
  // The date defaults to Wednesday, and matters only when the filter asks for overdue tasks.
  Reply<std::vector<TaskDto>> filtered(TaskFilterDto filter, std::string today = wednesday) {
    return core().call<fn::filter_tasks>({.filter = std::move(filter), .today = std::move(today)});
  }
  Reply<void> pin(std::vector<PinnedFilterDto> filters) {
    return core().call<fn::set_pinned_filters>({.filters = std::move(filters)});
  }
  std::vector<PinnedFilterDto> pinned() { return core().call<fn::get_pinned_filters>().value(); }
  // The stored text, read past the bridge.
  std::string stored() {
    // The bridge lets go of the store while the test reads it directly; it is opened again
    // afterwards, so the test can go on calling.
    close();
    std::string text;
    in_process([&](Store &store) { text = store::pinned_filters(store).value(); });
    open();
    return text;
  }
  // Goes round the checks and the JSON writer of set_pinned_filters, so a test can store text that
  // the bridge itself would not write.
  void store_text(std::string text) {
    close();
    // A failed assertion here leaves only the lambda, so the store is still opened again.
    in_process([&](Store &store) { ASSERT_TRUE(store::set_pinned_filters(store, std::move(text))); });
    open();
  }
};

// One set of tasks in two lists, filtered by each criterion alone, by some together and by none.
TEST_F(Filters, KeepOpenTopLevelTasksThatMeetEveryCriterion) {
  // The list id is malformed as well, but the closed store is reported first.
  EXPECT_EQ(filtered({.overdue = false, .starred = false, .high_priority = false, .list_id = "x"}).error(), not_open);
  open();
  std::string home = new_list("Home");
  std::string work = new_list("Work");
  TaskDto late = task(home, "late", {.starred = true, .priority = 3, .due = on("2026-12-15")});
  task(home, "today", {.priority = 2, .due = on(wednesday)});
  // Its due date has passed, yet the rows with overdue do not expect this repeating task.
  task(work, "daily", {.starred = true, .due = on("2026-12-01"), .rrule = "FREQ=DAILY"});
  // Starred, of top priority and with a past due date: only its completion keeps it out of the
  // results.
  complete(task(work, "done", {.starred = true, .priority = 3, .due = on("2026-12-01")}).id);
  task(work, "urgent", {.priority = 3});
  // A subtask of "late". No row expects it, as only top-level tasks are listed.
  ASSERT_TRUE(core()
                  .call<fn::create_task>({.list_id = home,
                                          .parent_id = late.id,
                                          .title = "sub",
                                          .position = {.kind = bridge::PositionKind::end, .anchor = {}}})
                  .ok());

  struct Case {
    bool overdue, starred, high;
    std::string list;  // empty for none
    std::vector<std::string> titles;
  };
  // The row with overdue and high priority in Work is empty because criteria must all hold:
  // "urgent" has no due date and "late" is in the other list. An id that belongs to no list also
  // gives an empty result.
  for (const Case &c : std::initializer_list<Case>{
           {false, false, false, "", {"late", "today", "daily", "urgent"}},
           {true, false, false, "", {"late"}},
           {false, true, false, "", {"late", "daily"}},
           {false, false, true, "", {"late", "urgent"}},
           {false, false, false, work, {"daily", "urgent"}},
           {false, true, false, work, {"daily"}},
           {true, false, true, work, {}},
           {false, false, false, unknown_id, {}},
       }) {
    TaskFilterDto filter{.overdue = c.overdue,
                         .starred = c.starred,
                         .high_priority = c.high,
                         .list_id = c.list.empty() ? std::nullopt : std::optional(c.list)};
    SCOPED_TRACE(::testing::PrintToString(filter));
    EXPECT_EQ(titles(filtered(filter).value()), c.titles);
  }
  // A task due today is not overdue yet; a day later it is.
  EXPECT_EQ(titles(filtered({.overdue = true}, "2026-12-17").value()), (std::vector<std::string>{"late", "today"}));
  EXPECT_EQ(filtered({}, "").value().size(), 4u) << "today is not read without overdue";
  EXPECT_EQ(filtered({.overdue = true}, "").error(), invalid("malformed date"));
  // The criterion takes a list's id, so its name fails to parse.
  EXPECT_EQ(filtered({.list_id = "Work"}).error(), invalid("malformed id"));
  EXPECT_EQ(core().call<fn::task_filter_dto_default>().value(), TaskFilterDto{});
}

// Pins the exact stored text, as other devices read the same text once the settings record has
// synced.
TEST_F(Filters, PinnedFiltersAreStoredAsCompactJson) {
  open();
  EXPECT_TRUE(pinned().empty()) << "nothing pinned yet";
  // The first name keeps its outer spaces, and two entries are identical: names are neither
  // trimmed nor required to be unique. The list id "x" is stored as it stands, since only
  // filter_tasks parses it.
  std::vector<PinnedFilterDto> filters{
      {.name = " Gấp \"ngay\" ", .filter = {.overdue = true, .starred = false, .high_priority = true, .list_id = "x"}},
      {.name = "Gấp \"ngay\"", .filter = {}},
      {.name = "Gấp \"ngay\"", .filter = {}}};
  ASSERT_TRUE(pin(filters).ok());
  EXPECT_EQ(pinned(), filters);
  // Fixes the order of the keys, the escaped quotes, the letters beyond ASCII written as they are,
  // and null for a missing list id.
  EXPECT_EQ(stored(),
            "[{\"name\":\" Gấp \\\"ngay\\\" \",\"filter\":{\"overdue\":true,\"starred\":false,\"high_priority\":true,"
            "\"list_id\":\"x\"}},"
            "{\"name\":\"Gấp \\\"ngay\\\"\",\"filter\":{\"overdue\":false,\"starred\":false,\"high_priority\":false,"
            "\"list_id\":null}},"
            "{\"name\":\"Gấp \\\"ngay\\\"\",\"filter\":{\"overdue\":false,\"starred\":false,\"high_priority\":false,"
            "\"list_id\":null}}]");
  // Unpinning everything writes an empty array, not an empty text.
  ASSERT_TRUE(pin({}).ok());
  EXPECT_EQ(stored(), "[]");
  EXPECT_TRUE(pinned().empty());
}

// Each text is stored directly and then read through the bridge. A text that cannot be read gives
// an empty list, never an error.
TEST_F(Filters, ReadALenientStoredTextButNotARepeatedKey) {
  open();
  // Spacing, the order of the keys and unknown keys do not matter, and the criteria left out read
  // as false.
  store_text(R"( [ {"filter": {"list_id": null, "flag": 1}, "name": "All", "note": [1]} ] )");
  EXPECT_EQ(pinned(), (std::vector<PinnedFilterDto>{{.name = "All", .filter = {}}}));
  store_text(R"([{"name":"A","filter":{"starred":true,"starred":false}}])");
  EXPECT_TRUE(pinned().empty()) << "a repeated key spoils the whole text";
  store_text(R"([{"name":"A","name":"B","filter":{}}])");
  EXPECT_TRUE(pinned().empty());
  // A valid array followed by anything more is refused as a whole.
  store_text("[] x");
  EXPECT_TRUE(pinned().empty());
}

// Covers both limits from each side, and shows that a refusal changes nothing in the store.
TEST_F(Filters, RefuseMoreThanTwentyAndNamesOverSixtyCharacters) {
  const FfiError refused = invalid("invalid filter");
  std::vector<PinnedFilterDto> twenty(20, PinnedFilterDto{.name = "f", .filter = {}});
  std::vector<PinnedFilterDto> twenty_one(21, PinnedFilterDto{.name = "f", .filter = {}});
  EXPECT_EQ(pin(twenty_one).error(), refused) << "even with no store open";
  // Twenty pass the checks, so the call gets as far as the closed store.
  EXPECT_EQ(pin(twenty).error(), not_open);
  open();
  ASSERT_TRUE(pin(twenty).ok());
  std::string wide;
  // This letter takes more than one byte in UTF-8, so 60 of them pass only because characters are
  // counted, not bytes.
  for (int i = 0; i < 60; ++i) wide += "ữ";
  struct Case {
    std::string name;
    bool accepted;
  };
  // The third name would fit if trimmed, but counts 1 + 59 + 1 = 61 characters as given.
  for (const Case &c : std::initializer_list<Case>{{wide, true},
                                                   {std::string(60, 'a'), true},
                                                   {" " + std::string(59, 'a') + " ", false},
                                                   {wide + "a", false},
                                                   {"   ", false},
                                                   {"", false}}) {
    SCOPED_TRACE(c.name);
    // A valid entry stands in front of the tested one, so a single bad name is seen to refuse the
    // whole list.
    Reply<void> reply = pin({{.name = "kept", .filter = {}}, {.name = c.name, .filter = {}}});
    if (c.accepted) {
      EXPECT_TRUE(reply.ok()) << reply.describe();
    } else {
      EXPECT_EQ(reply.error(), refused);
    }
  }
  ASSERT_TRUE(pin(twenty_one).error() == refused);
  // The two are the entries of the last accepted case; the four refused cases after it and the
  // list of 21 left them alone.
  EXPECT_EQ(pinned().size(), 2u) << "a refused list leaves the stored one";
}

}  // namespace
}  // namespace gornbrim::testing
