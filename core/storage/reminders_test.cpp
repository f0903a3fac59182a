/*
 * Checks, against temporary stores filled with known records, which task and habit reminders come
 * next and which shown ones have gone stale. Two fixtures seed the store and fix `now`, so that no
 * result depends on the day of the run: tasks start on UTC, habits on New York time across a
 * daylight change. The `texts` overloads turn results into strings, so that one comparison covers
 * name, day, time and order. Each test has a store of its own, but steps within a test build on
 * each other: records are completed or damaged only after the reads that need them intact.
 */
#include "core/storage/reminders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/storage/completion.h"
#include "core/storage/habit_store.h"
#include "core/storage/settings_store.h"
#include "core/storage/store.h"
#include "core/storage/task_store_fixture.h"
#include "core/storage/tasks.h"
#include "tests/support/temp_store.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using Code = StoreError::Code;
using testing::all_day;
using testing::date;
using testing::ids_of;
using testing::instant;
using testing::put_records;
using testing::records_of;
using testing::sql_blob;
using testing::TempStore;
using testing::test_id;
using testing::timed;
using testing::utc_text;

// Lists take ids from 100 up and tasks take ids below 100, so an id of one kind never names a
// record of the other.
const RecordId home = test_id(100);
const RecordId gone = test_id(101);

void put_lists(TempStore &ts) {
  put_records(ts, records_of<List>({{.id = home, .name = "Home"}, {.id = gone, .name = "Gone", .deleted = true}}));
}

// One line per reminder, in the order given: title, UTC time, then the occurrence's date if there
// is one, as in "Call 2026-03-10T10:00:00 2026-03-10".
std::vector<std::string> texts(const std::vector<UpcomingReminder> &reminders) {
  std::vector<std::string> out;
  for (const UpcomingReminder &r : reminders) {
    out.push_back(r.title + " " + utc_text(r.reminder.at) +
                  (r.reminder.occurrence ? " " + format_date(*r.reminder.occurrence) : ""));
  }
  return out;
}

// Tasks from 08:00 UTC on 2026-03-10 (device zone UTC): two tie at 09:00, one is all-day, and
// the rest are never listed.
struct TaskReminders : ::testing::Test {
  // Offsets are minutes from the due time: Call, due at 10:00 with 0 and -60, reminds at 10:00 and
  // 09:00, and Pack with -60 falls on the same 09:00. The snooze of task 8 ends at 11:00 UTC on
  // 03-10, inside the 14 days, so only its lack of offsets keeps it out.
  TaskReminders() {
    put_lists(ts);
    put_records(
        ts, records_of<Task>({
                {.id = test_id(1),
                 .list_id = home,
                 .title = "Call",
                 .due = timed("2026-03-10T10:00:00", "UTC"),
                 .reminders = {0, -60}},
                {.id = test_id(2), .list_id = home, .title = "Plan", .due = all_day("2026-03-11"), .reminders = {0}},
                {.id = test_id(3),
                 .list_id = home,
                 .title = "Pack",
                 .due = timed("2026-03-10T10:00:00", "UTC"),
                 .reminders = {-60}},
                // Never listed: done, deleted, without a due, in a deleted list, without
                // offsets though snoozed, with a rule that cannot be read, too far ahead.
                {.id = test_id(4),
                 .list_id = home,
                 .title = "Done",
                 .due = all_day("2026-03-11"),
                 .reminders = {0},
                 .completed_at = 1},
                {.id = test_id(5),
                 .list_id = home,
                 .title = "Deleted",
                 .due = all_day("2026-03-11"),
                 .reminders = {0},
                 .deleted = true},
                {.id = test_id(6), .list_id = home, .title = "Undated", .reminders = {0}},
                {.id = test_id(7), .list_id = gone, .title = "Gone", .due = all_day("2026-03-11"), .reminders = {0}},
                {.id = test_id(8),
                 .list_id = home,
                 .title = "Snoozed",
                 .due = all_day("2026-03-11"),
                 .snoozed_until = 1'773'140'400'000},
                {.id = test_id(9),
                 .list_id = home,
                 .title = "Bad rule",
                 .due = all_day("2026-03-11"),
                 .reminders = {0},
                 .rrule = "FREQ=SOMETIMES"},
                {.id = test_id(10), .list_id = home, .title = "Later", .due = all_day("2026-04-30"), .reminders = {0}},
                {.id = test_id(11), .list_id = home, .title = "No offsets", .due = all_day("2026-03-11")},
            }));
    // A row from before the projection knew reminders: it is selected, then dropped.
    EXPECT_EQ(ts.exec("UPDATE tasks SET has_reminders = 1 WHERE id = " + sql_blob(test_id(11))), SQLITE_OK);
  }
  TempStore ts;
  // The queries take the time as an argument, so a fixed one keeps the 14-day window on the dates
  // above.
  const Instant now = instant("2026-03-10T08:00:00");
};

TEST_F(TaskReminders, ListsTheNextRemindersByTimeTiesInRowOrder) {
  auto tasks = store::tasks_with_reminders(ts.store());
  ASSERT_TRUE(tasks) << message(tasks.error());
  std::vector<RecordId> ids = ids_of(*tasks);
  std::ranges::sort(ids);
  // Bad rule and Later are here although they yield no upcoming reminder: this query neither
  // computes the rule nor applies the 14-day window. No offsets is missing even though its row is
  // marked as having reminders.
  EXPECT_EQ(ids, (std::vector<RecordId>{test_id(1), test_id(2), test_id(3), test_id(9), test_id(10)}));
  // The two at 09:00 keep the order in which the statement returns their tasks.
  std::vector<std::string> tie;
  // The expected tie is built from the order the store returned, since the test does not fix which
  // of the two rows comes first.
  for (const Task &t : *tasks) {
    if (t.title == "Call" || t.title == "Pack") tie.push_back(t.title + " 2026-03-10T09:00:00 2026-03-10");
  }
  // Guards the indexing of `tie` below.
  ASSERT_EQ(tie.size(), 2u);
  auto upcoming = store::upcoming_reminders(ts.store(), now, 10);
  ASSERT_TRUE(upcoming) << message(upcoming.error());
  // Call appears twice, once per offset. Plan is all-day and reminds at 09:00, the time in force
  // before any settings edit. Bad rule is left out without failing the call, and Later, due 04-30,
  // lies beyond the 14 days.
  EXPECT_EQ(texts(*upcoming), (std::vector<std::string>{tie[0], tie[1], "Call 2026-03-10T10:00:00 2026-03-10",
                                                        "Plan 2026-03-11T09:00:00 2026-03-11"}));
  // The limit applies after sorting, so the two earliest reminders remain, not the first two rows.
  EXPECT_EQ(texts(store::upcoming_reminders(ts.store(), now, 2).value()), (std::vector<std::string>{tie[0], tie[1]}));
  EXPECT_TRUE(store::upcoming_reminders(ts.store(), now, 0)->empty());
}

TEST_F(TaskReminders, UseTheSettingsTimeAndTheDeviceZoneForAllDayTasks) {
  // 600 minutes after midnight is 10:00 local time, which at UTC+7 is 03:00 UTC.
  ASSERT_TRUE(store::update_settings(ts.store(), SettingsEdit{.default_reminder_minutes = 600}));
  ts->set_device_timezone(*zones::find("Asia/Ho_Chi_Minh"));  // UTC+7
  auto upcoming = store::upcoming_reminders(ts.store(), now, 10);
  ASSERT_TRUE(upcoming) << message(upcoming.error());
  // Plan is still the latest of the four: the change moves it from 09:00 to 03:00 on 03-11, after
  // Call's last reminder on 03-10.
  EXPECT_EQ(texts(*upcoming).back(), "Plan 2026-03-11T03:00:00 2026-03-11");
}

TEST_F(TaskReminders, ShownRemindersAreStaleOnceTheyNoLongerStand) {
  // A list that cannot be read, and a task in it.
  Record odd = List{.id = test_id(102), .name = "Odd"}.to_record(Hlc{.ms = 1, .counter = 0, .node = 0});
  put_records(ts, {odd});
  // The list is stored in a valid form first and its data then replaced with one whose name is a
  // number, so the record exists but cannot be read as a list.
  odd.set("name", std::int64_t{1}, Hlc{.ms = 1, .counter = 0, .node = 0});
  testing::overwrite_data(ts, odd);
  // List 103 is never stored, so Listless stands for a task whose list is missing, while In odd
  // has a list that is present but unreadable.
  put_records(ts, records_of<Task>({
                      {.id = test_id(20),
                       .list_id = test_id(102),
                       .title = "In odd",
                       .due = all_day("2026-03-11"),
                       .reminders = {0}},
                      {.id = test_id(21),
                       .list_id = test_id(103),
                       .title = "Listless",
                       .due = all_day("2026-03-11"),
                       .reminders = {0}},
                  }));
  // Plan's reminder would stand until this point; completing the task is what makes the "completed
  // since" case stale.
  ASSERT_TRUE(store::set_completed(ts.store(), test_id(2), true));
  struct Case {
    std::string_view what;
    ShownReminder shown;
    bool stale;
  };
  // The first three cases share task 1 and show that both time and occurrence must match: 09:30
  // lies between its two real reminders, and the third has a real time but the wrong day.
  const Case cases[] = {
      {"still current", {instant("2026-03-10T10:00:00"), test_id(1), date("2026-03-10")}, false},
      {"another time", {instant("2026-03-10T09:30:00"), test_id(1), date("2026-03-10")}, true},
      {"another occurrence", {instant("2026-03-10T10:00:00"), test_id(1), date("2026-03-11")}, true},
      {"no such task", {instant("2026-03-10T10:00:00"), test_id(99), std::nullopt}, true},
      {"its list is deleted", {instant("2026-03-11T09:00:00"), test_id(7), date("2026-03-11")}, true},
      {"its list is unreadable", {instant("2026-03-11T09:00:00"), test_id(20), date("2026-03-11")}, true},
      {"its list is missing", {instant("2026-03-11T09:00:00"), test_id(21), date("2026-03-11")}, true},
      {"completed since", {instant("2026-03-11T09:00:00"), test_id(2), date("2026-03-11")}, true},
      {"deleted since", {instant("2026-03-11T09:00:00"), test_id(5), date("2026-03-11")}, true},
      {"its rule cannot be read", {instant("2026-03-11T09:00:00"), test_id(9), date("2026-03-11")}, true},
  };
  std::vector<ShownReminder> shown;
  std::vector<bool> want;
  for (const Case &c : cases) {
    shown.push_back(c.shown);
    want.push_back(c.stale);
  }
  auto stale = store::stale_reminders(ts.store(), shown);
  ASSERT_TRUE(stale) << message(stale.error());
  ASSERT_EQ(stale->size(), want.size());
  // Flags answer the entries by position, so comparing one at a time lets a failure name its case.
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ((*stale)[i], want[i]) << cases[i].what;
  EXPECT_TRUE(store::stale_reminders(ts.store(), {})->empty());

  // A task that cannot be read is not a stale reminder: the call fails.
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'00' WHERE record_id = " + sql_blob(test_id(3))), SQLITE_OK);
  // Time and day are exactly those of Pack's reminder, 10:00 less 60 minutes, so the error can
  // come only from the damaged record and not from a mismatch. The damage is done last because it
  // would fail any later call that reads this task.
  const ShownReminder of_bad{instant("2026-03-10T09:00:00"), test_id(3), date("2026-03-10")};
  EXPECT_EQ(store::stale_reminders(ts.store(), {&of_bad, 1}).error().code, Code::BadEncoding);
}

// A failing database says nothing about whether a list still exists: a damaged page under the
// list's record must fail the call, not withdraw the reminder.
TEST(StaleReminders, ADatabaseFailureOnTheListIsAnErrorNotAStaleReminder) {
  TempStore ts;
  // A name long enough that the list's record spills onto overflow pages of its own.
  put_records(ts, records_of<List>({{.id = home, .name = std::string(12'000, 'x')}}));
  put_records(ts, records_of<Task>({{.id = test_id(1),
                                     .list_id = home,
                                     .title = "Call",
                                     .due = timed("2026-03-10T10:00:00", "UTC"),
                                     .reminders = {0}}}));
  // SQLite's dbstat table tells which pages belong to the records table; an overflow page holds
  // only the tail of a large row, so damage there leaves other records readable.
  std::string pages =
      ts.value("SELECT group_concat(pageno) FROM dbstat WHERE name = 'records' AND pagetype = 'overflow'");
  ASSERT_NE(pages, "NULL");
  // The pages come as a comma-separated list, and `stol` stops at the first comma.
  long page = std::stol(pages);  // the first of them
  // Closed before the file is edited and reopened afterwards, so that the damaged page is read
  // from the file and not from an open connection's cache.
  ts.close();
  {
    std::fstream file(ts.file(), std::ios::in | std::ios::out | std::ios::binary);
    ASSERT_TRUE(file);
    // SQLite numbers pages from 1, so page 5 would begin at 4 * 4096 = 16384 and the byte changed
    // would be at 16584. The 200 bytes skip the page's leading link to the next overflow page.
    const std::streamoff at = (page - 1) * 4096 + 200;
    file.seekg(at);
    char byte = static_cast<char>(file.get());
    // Reading moved the position on by one, and a file stream needs a seek between a read and a
    // write.
    file.seekp(at);
    file.put(static_cast<char>(byte ^ 0x04));
  }
  ASSERT_TRUE(ts.reopen());
  // The task must still be readable; otherwise the call below could fail because of the task and
  // prove nothing about the list.
  ASSERT_TRUE(store::task(ts.store(), test_id(1)));
  auto list = store::list(ts.store(), home);
  ASSERT_FALSE(list);
  ASSERT_EQ(list.error(), StoreError::sqlite(SqliteError::from_result(SQLITE_CORRUPT)));

  const ShownReminder shown{instant("2026-03-10T10:00:00"), test_id(1), date("2026-03-10")};
  // The shown reminder matches the task exactly, so the list is the only thing that can change the
  // answer, and its error must come through unchanged.
  auto stale = store::stale_reminders(ts.store(), {&shown, 1});
  ASSERT_FALSE(stale) << "reported as stale: " << (*stale)[0];
  EXPECT_EQ(stale.error(), list.error());
}

// The habit form puts the local day before the UTC time; the two dates can differ, as 23:59 in New
// York is already the next day in UTC.
std::vector<std::string> texts(const std::vector<UpcomingHabitReminder> &reminders) {
  std::vector<std::string> out;
  for (const UpcomingHabitReminder &r : reminders)
    out.push_back(r.name + " " + format_date(r.day) + " " + utc_text(r.at));
  return out;
}

// Habits on the clock of New York, where 2026-03-08 02:00 jumps to 03:00. Now is Saturday
// 2026-03-07 12:00 (17:00 UTC), in ISO week 10 (03-02 to 03-08).
struct HabitReminders : ::testing::Test {
  // Run's two done days meet its goal of 2 for week 10 only, so it wants reminders again from
  // Monday 03-09. Write is already done on a day still ahead.
  HabitReminders() {
    ts->set_device_timezone(*zones::find("America/New_York"));
    for (const Habit &h :
         {Habit{.id = test_id(1), .name = "Read", .weekly_goal = 7},
          Habit{
              .id = test_id(2), .name = "Run", .weekly_goal = 2, .done_days = {date("2026-03-02"), date("2026-03-03")}},
          Habit{.id = test_id(3), .name = "Write", .weekly_goal = 7, .done_days = {date("2026-03-09")}},
          Habit{.id = test_id(4), .name = "Gone", .weekly_goal = 7, .deleted = true}}) {
      EXPECT_TRUE(store::save_habit(ts.store(), h));
    }
  }
  // An error is recorded as a test failure and gives an empty list, so the caller's check can go
  // on without a value. The default limit of 100 is well above the 14 days one time can yield.
  std::vector<std::string> upcoming(std::vector<HabitReminderTime> times, std::size_t limit = 100) {
    auto found = store::upcoming_habit_reminders(ts.store(), times, now, limit);
    EXPECT_TRUE(found) << message(found.error());
    return found ? texts(*found) : std::vector<std::string>{};
  }
  TempStore ts;
  const Instant now = instant("2026-03-07T17:00:00");
};

TEST_F(HabitReminders, StartAfterNowAndFollowTheLocalClock) {
  // 12:00 today is now itself: the first is tomorrow's, already in daylight time.
  EXPECT_EQ(upcoming({{test_id(1), 720}}, 2),
            (std::vector<std::string>{"Read 2026-03-08 2026-03-08T16:00:00", "Read 2026-03-09 2026-03-09T16:00:00"}));
  // 02:30 does not exist on 03-08; it reads with the offset before the jump.
  auto gap = upcoming({{test_id(1), 150}}, 2);
  // At UTC-5, 02:30 is 07:30 UTC, which local clocks show as 03:30. The next day 02:30 exists at
  // UTC-4 and is 06:30 UTC.
  EXPECT_EQ(gap,
            (std::vector<std::string>{"Read 2026-03-08 2026-03-08T07:30:00", "Read 2026-03-09 2026-03-09T06:30:00"}));
  // Today and the 13 days after it; the last minute of the day is a time, the next is not.
  std::vector<std::string> late = upcoming({{test_id(1), 1439}});
  ASSERT_EQ(late.size(), 14u);
  // 23:59 is 04:59 UTC the next day before the clock change and 03:59 after it, as the last entry
  // shows.
  EXPECT_EQ(late.front(), "Read 2026-03-07 2026-03-08T04:59:00");
  EXPECT_EQ(late.back(), "Read 2026-03-20 2026-03-21T03:59:00");
  EXPECT_TRUE(upcoming({{test_id(1), 1440}}).empty());
  // A deleted habit and an unknown id are skipped without an error.
  EXPECT_TRUE(upcoming({{test_id(4), 600}, {test_id(9), 600}}).empty());
  EXPECT_TRUE(upcoming({}).empty());
}

TEST_F(HabitReminders, SkipDaysDoneAndWeeksWhoseGoalIsMet) {
  // Run has met its goal for week 10; Write is done on 03-09.
  EXPECT_EQ(upcoming({{test_id(2), 1200}, {test_id(3), 1200}}, 4),
            (std::vector<std::string>{"Write 2026-03-07 2026-03-08T01:00:00", "Write 2026-03-08 2026-03-09T00:00:00",
                                      "Run 2026-03-09 2026-03-10T00:00:00", "Run 2026-03-10 2026-03-11T00:00:00"}));
  // Ties keep the order of the times given.
  EXPECT_EQ(upcoming({{test_id(3), 600}, {test_id(1), 600}}, 4),
            (std::vector<std::string>{"Write 2026-03-08 2026-03-08T14:00:00", "Read 2026-03-08 2026-03-08T14:00:00",
                                      "Read 2026-03-09 2026-03-09T14:00:00", "Write 2026-03-10 2026-03-10T14:00:00"}));
  // Today's 10:00 is already past at noon, which is why the lists above begin on 03-08.
  EXPECT_TRUE(upcoming({{test_id(1), 600}}, 0).empty());

  struct Case {
    ShownHabitReminder shown;
    bool stale;
  };
  // Run appears on both sides of the week's end: stale on Saturday 03-07, with its goal met, and
  // wanted again on Monday 03-09.
  const Case cases[] = {
      {{test_id(1), date("2026-03-07")}, false},  //
      {{test_id(3), date("2026-03-09")}, true},   // done that day
      {{test_id(3), date("2026-03-10")}, false},  //
      {{test_id(2), date("2026-03-07")}, true},   // the week's goal is met
      {{test_id(2), date("2026-03-09")}, false},  //
      {{test_id(4), date("2026-03-07")}, true},   // deleted
      {{test_id(9), date("2026-03-07")}, true},   // no such habit
  };
  std::vector<ShownHabitReminder> shown;
  std::vector<bool> want;
  for (const Case &c : cases) {
    shown.push_back(c.shown);
    want.push_back(c.stale);
  }
  EXPECT_EQ(store::stale_habit_reminders(ts.store(), shown).value(), want);
  EXPECT_TRUE(store::stale_habit_reminders(ts.store(), {})->empty());
  // Marking 03-07 done turns the first case, current until now, into a stale one.
  ASSERT_TRUE(store::set_habit_day(ts.store(), test_id(1), habit::done_field(date("2026-03-07")), true));
  EXPECT_EQ(store::stale_habit_reminders(ts.store(), {&shown[0], 1}).value(), std::vector<bool>{true});
}

}  // namespace
}  // namespace gornbrim
