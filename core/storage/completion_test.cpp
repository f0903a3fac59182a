/*
 * Runs the completion, snooze and restore writes against a temporary store and compares the
 * outcome with tables of expected values. A test puts records in first, often past validation so
 * that it can start from any progress, then calls the operation and checks both the returned task
 * and what the store holds. Dates and errors are compared as text through bound_text, and raw
 * fields through stored_field. Change notices, the outbox length and field stamps show whether
 * anything was written at all. Subscriptions and baselines are therefore taken after the set-up
 * and before the calls under test.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/domain/settings.h"
#include "core/storage/completion.h"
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
using testing::new_list;
using testing::new_task;
using testing::put_records;
using testing::stored;
using testing::TempStore;
using testing::test_id;
using testing::timed;

// A task of `list` with that due and rule, put as it is (no validation), so tests can start
// from any progress.
RecordId put_task(TempStore &ts, std::uint8_t n, const RecordId &list, std::optional<Due> due,
                  std::optional<std::string> rule, std::optional<Date> completed_until = std::nullopt) {
  Task t{.id = test_id(n), .list_id = list, .title = "Water the plants"};
  t.due = std::move(due);
  t.rrule = std::move(rule);
  t.completed_until = completed_until;
  // The record holds empty optionals as Null too: later checks expect "null", not "absent", for
  // fields that no operation wrote.
  put_records(ts, {t.to_record(Hlc{.ms = 1, .counter = 0, .node = 0})});
  return t.id;
}

// Folds a result into one string so that a table can compare it in one step. An error gets a
// prefix, so it can equal neither a date nor "none", and the failed check prints its message.
std::string bound_text(const std::expected<Task, StoreError> &task) {
  if (!task) return "error: " + message(task.error());
  return task->completed_until ? format_date(*task->completed_until) : "none";
}

// Reads the raw record instead of the Task view, where an empty optional would not tell a field
// that was never stored ("absent") from one that was cleared ("null").
std::string stored_field(TempStore &ts, const RecordId &id, std::string_view field) {
  Record record = stored(ts, id, RecordKind::Task);
  auto found = record.fields.find(field);
  if (found == record.fields.end()) return "absent";
  return std::visit(
      [](const auto &v) -> std::string {
        using V = std::decay_t<decltype(v)>;
        // The lambda is instantiated for every type the field can hold. With if constexpr on V, a
        // branch for another type is dropped, so format_date(v) need not compile for a bool or a
        // Null.
        if constexpr (std::is_same_v<V, Null>) return "null";
        if constexpr (std::is_same_v<V, Date>) return format_date(v);
        if constexpr (std::is_same_v<V, Timestamp>) return std::to_string(v.ms);
        if constexpr (std::is_same_v<V, bool>) return v ? "true" : "false";
        return "other";
      },
      found->second.value);
}

// Each step starts from the bound the step before it left, so the order within a case matters. A
// bound is the first day not yet done: everything before it counts as completed.
TEST(SetCompleted, TicksAndUnticksARecurringTaskOneOccurrenceAtATime) {
  struct Step {
    bool done;
    std::string_view bound;
  };
  struct Case {
    std::string_view rule;
    Due due;
    std::vector<Step> steps;
  };
  const Due monday = all_day("2026-03-02");
  // Traced for the Tuesday due of 03-10: the first tick finds the due itself and stores 03-11; the
  // second finds Monday 03-16 and stores 03-17. Unticking looks for the last occurrence before
  // 03-17, which is 03-16, and makes that the bound. The next untick finds only 03-10, the due
  // date, so the bound is cleared.
  const Case cases[] = {
      // Daily from 2026-03-02: unticking at 03-03 reopens the first occurrence, the due date.
      {"FREQ=DAILY", monday, {{true, "2026-03-03"}, {true, "2026-03-04"}, {false, "2026-03-03"}, {false, "none"}}},
      // Mondays from 2026-03-02: one tick step is a week; unticking reopens 03-09, 03-02 stays done.
      {"FREQ=WEEKLY;BYDAY=MO",
       monday,
       {{true, "2026-03-03"}, {true, "2026-03-10"}, {false, "2026-03-09"}, {false, "none"}}},
      // Due on Tuesday 03-10, every Monday: the due is the first occurrence, then 03-16.
      {"FREQ=WEEKLY;BYDAY=MO",
       all_day("2026-03-10"),
       {{true, "2026-03-11"}, {true, "2026-03-17"}, {false, "2026-03-16"}, {false, "none"}}},
      // The same at 09:00 in New York, across its clock change of 03-08.
      {"FREQ=WEEKLY;BYDAY=MO",
       timed("2026-03-03T09:00:00", "America/New_York"),
       {{true, "2026-03-04"}, {true, "2026-03-10"}, {false, "2026-03-09"}, {false, "none"}}},
      // COUNT counts the due: two occurrences, then the series has ended and a tick keeps it.
      {"FREQ=WEEKLY;BYDAY=MO;COUNT=2",
       all_day("2026-03-10"),
       {{true, "2026-03-11"}, {true, "2026-03-17"}, {true, "2026-03-17"}, {false, "2026-03-16"}, {false, "none"}}},
      // An UNTIL before the due leaves the due alone.
      {"FREQ=DAILY;UNTIL=20260301", monday, {{true, "2026-03-03"}, {true, "2026-03-03"}, {false, "none"}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rule << " from " << format_date(due_date(c.due)));
    // A new store for each case lets id 1 be used again with no progress carried over.
    TempStore ts;
    RecordId id = put_task(ts, 1, new_list(ts), c.due, std::string(c.rule));
    for (const Step &s : c.steps) EXPECT_EQ(bound_text(store::set_completed(ts.store(), id, s.done)), s.bound);
    // Every case ends by unticking the first occurrence, which writes Null to the bound. A
    // recurring task's progress never goes to completed_at.
    EXPECT_EQ(stored_field(ts, id, "completed_until"), "null");
    EXPECT_EQ(stored_field(ts, id, "completed_at"), "null");
  }
}

// Over a thousand days of a daily rule: the one occurrence before the bound reopens, not the
// hundreds after the thousandth.
TEST(SetCompleted, UntickingAfterYearsReopensOnlyTheLastOccurrence) {
  struct Case {
    std::string_view rule;
    std::string_view bound;
    std::string_view after;
  };
  // The due is 2020-01-31, so one daily expansion from there would stop at 1000 occurrences, in
  // October 2022, short of these bounds in 2023 and 2024. The backward search finds the day before
  // the bound in its first window. The leap-day rule needs the doubling: windows of 1 to 1024 days
  // before 2023-06-01 hold no 29 February, and the next one is cut off at the due date and finds
  // 2020-02-29.
  const Case cases[] = {
      {"FREQ=DAILY", "2023-06-01", "2023-05-31"},
      {"FREQ=DAILY", "2024-01-05", "2024-01-04"},  // more than 1464 days after the due
      {"FREQ=HOURLY;INTERVAL=12", "2023-06-01", "2023-05-31"},
      {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "2023-06-01", "2020-02-29"},
      {"FREQ=MONTHLY;BYMONTHDAY=31", "2022-01-01", "2021-12-31"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rule << " from " << c.bound);
    TempStore ts;
    RecordId id = put_task(ts, 1, new_list(ts), all_day("2020-01-31"), std::string(c.rule), date(c.bound));
    EXPECT_EQ(bound_text(store::set_completed(ts.store(), id, false)), c.after);
  }
}

TEST(SetCompleted, TickingWithNoOccurrenceLeftKeepsWhatIsDone) {
  struct Case {
    std::string_view what;
    std::string_view rule;
    std::optional<Date> bound;
  };
  // COUNT=3 gives 03-02 to 03-04, all before the bound. With INTERVAL=10 the next occurrence is in
  // March 2036, while the search from 2026-03-02 ends on 2030-03-05. With the early UNTIL only the
  // due date occurs, and it lies before 03-03.
  const Case cases[] = {
      {"ended series", "FREQ=DAILY;COUNT=3", date("2026-03-10")},
      {"next occurrence beyond the search", "FREQ=YEARLY;INTERVAL=10", date("2026-03-03")},
      {"UNTIL before the due, whose one occurrence is done", "FREQ=DAILY;UNTIL=20260301", date("2026-03-03")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempStore ts;
    RecordId id = put_task(ts, 1, new_list(ts), all_day("2026-03-02"), std::string(c.rule), c.bound);
    // Gives the tick a snooze to end, which shows that the clearing does not depend on the bound
    // moving.
    ASSERT_TRUE(store::snooze(ts.store(), id, 1'772'000'000'000));
    auto task = store::task(ts.store(), id).value();
    // An empty optional here means that nothing is left to tick, which differs from an error:
    // value() would throw on that.
    EXPECT_EQ(store::completed_until_after_tick(task, zones::utc()).value(), std::nullopt);
    auto done = store::set_completed(ts.store(), id, true);
    ASSERT_TRUE(done) << message(done.error());
    EXPECT_EQ(done->completed_until, c.bound) << "no occurrence is reopened";
    EXPECT_EQ(done->snoozed_until, std::nullopt) << "done still ends the snooze";
    // Read again from the store, since the returned task alone would not show what was saved.
    EXPECT_EQ(store::task(ts.store(), id)->completed_until, c.bound);
  }
}

TEST(SetCompleted, ARecurringTasksTickFindsTheNextOccurrenceInTheDueZone) {
  TempStore ts;
  RecordId list = new_list(ts);
  // 23:30 in Tokyo is 14:30 UTC: occurrence dates are Tokyo's.
  RecordId id = put_task(ts, 1, list, timed("2026-03-02T23:30:00", "Asia/Tokyo"), "FREQ=WEEKLY;BYDAY=MO,TH");
  // The first tick passes Monday 03-02, the second Thursday 03-05. Unticking then makes 03-05 the
  // bound, so that Thursday is open again and Monday stays done.
  EXPECT_EQ(bound_text(store::set_completed(ts.store(), id, true)), "2026-03-03");
  EXPECT_EQ(bound_text(store::set_completed(ts.store(), id, true)), "2026-03-06");
  EXPECT_EQ(bound_text(store::set_completed(ts.store(), id, false)), "2026-03-05");
  // The device zone decides only where an all-day day begins.
  ts->set_device_timezone(*zones::find("Pacific/Kiritimati"));
  // Kiritimati is 14 hours ahead of UTC, so its midnight falls on the previous UTC day. Taking the
  // occurrence's date in UTC would give 03-01 and a bound one day early.
  RecordId all_day_id = put_task(ts, 2, list, all_day("2026-03-02"), "FREQ=MONTHLY");
  EXPECT_EQ(bound_text(store::set_completed(ts.store(), all_day_id, true)), "2026-03-03");
  EXPECT_EQ(bound_text(store::set_completed(ts.store(), all_day_id, true)), "2026-04-03");
}

TEST(SetCompleted, AOneOffTaskIsDoneAtTheGivenTimeButNeverLaterThanNow) {
  TempStore ts;
  RecordId id = new_task(ts, new_list(ts), "Post the letter");
  // The checks below expect exactly this value, so the store's clock must not advance between this
  // reading and the writes.
  const std::int64_t now = static_cast<std::int64_t>(ts.now());
  ASSERT_TRUE(store::snooze(ts.store(), id, now + 1000));
  struct Step {
    bool done;
    std::optional<std::int64_t> at;
    std::optional<std::int64_t> completed_at;
  };
  // An hour ahead is cut down to now, an hour ago is kept, and no time means now. With done false
  // the given time is ignored and completed_at becomes Null.
  const Step steps[] = {
      {true, now + 3'600'000, now},
      {true, now - 3'600'000, now - 3'600'000},  // again: replaced
      {true, std::nullopt, now},
      {false, now - 5, std::nullopt},
  };
  for (const Step &s : steps) {
    auto task = store::set_completed_at(ts.store(), id, s.done, s.at);
    ASSERT_TRUE(task) << message(task.error());
    EXPECT_EQ(task->completed_at, s.completed_at);
  }
  EXPECT_EQ(stored_field(ts, id, "completed_at"), "null");
  EXPECT_EQ(stored_field(ts, id, "completed_until"), "null");
  EXPECT_EQ(stored_field(ts, id, "snoozed_until"), "null") << "the first done ended the snooze";

  // The first snooze was ended by a tick, so a new one is needed to show that unticking leaves it
  // alone.
  ASSERT_TRUE(store::snooze(ts.store(), id, now + 1000));
  ASSERT_TRUE(store::set_completed(ts.store(), id, false));
  EXPECT_EQ(stored_field(ts, id, "snoozed_until"), std::to_string(now + 1000)) << "not done keeps a snooze";
}

TEST(CompleteOccurrence, MovesTheBoundPastTheDateButNeverBack) {
  struct Case {
    std::optional<Date> bound;
    Date occurrence;
    std::string_view after;
  };
  // The new bound is the day after the occurrence, written only when it is later than the present
  // one. 03-09 gives 03-10, which replaces 03-03; 03-01 gives 03-02, which is earlier; 03-02 gives
  // 03-03, which is equal, so the bound stays. 03-04 is a Wednesday, not an occurrence of the
  // Monday rule, and still gives 03-05.
  const Case cases[] = {
      {date("2026-03-03"), date("2026-03-09"), "2026-03-10"},  // 03-03 to 03-09 count as done
      {date("2026-03-03"), date("2026-03-01"), "2026-03-03"},
      {date("2026-03-03"), date("2026-03-02"), "2026-03-03"},
      {std::nullopt, date("2026-03-04"), "2026-03-05"},  // any date, not only an occurrence
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(format_date(c.occurrence));
    TempStore ts;
    RecordId id = put_task(ts, 1, new_list(ts), all_day("2026-03-02"), "FREQ=WEEKLY;BYDAY=MO", c.bound);
    ASSERT_TRUE(store::snooze(ts.store(), id, 1'772'000'000'000));
    auto task = store::complete_occurrence_at(ts.store(), id, c.occurrence, 5);
    EXPECT_EQ(bound_text(task), c.after);
    EXPECT_EQ(stored_field(ts, id, "snoozed_until"), "null") << "the snooze ends even when the bound stays";
    EXPECT_EQ(stored_field(ts, id, "completed_at"), "null") << "the time is not used";
  }
  TempStore ts;
  RecordId id = put_task(ts, 1, new_list(ts), all_day("2026-03-02"), "FREQ=DAILY");
  // The last day the calendar type can hold, 32767-12-31. The day after it cannot be formed, so
  // the write fails instead of storing a wrapped date.
  auto last = std::chrono::year::max() / std::chrono::December / 31;
  auto no_next = store::complete_occurrence(ts.store(), id, last);
  ASSERT_FALSE(no_next);
  EXPECT_EQ(message(no_next.error()), "recurrence error");
}

TEST(CompleteOccurrence, WithoutADateOrARuleMarksTheTaskDone) {
  TempStore ts;
  RecordId list = new_list(ts);
  RecordId once = new_task(ts, list, "Post the letter");
  const std::int64_t now = static_cast<std::int64_t>(ts.now());
  // Without a rule the date is ignored and the call goes on to set_completed_at, which is why the
  // given time counts here.
  auto task = store::complete_occurrence_at(ts.store(), once, date("2026-03-09"), now - 60'000);
  ASSERT_TRUE(task) << message(task.error());
  EXPECT_EQ(task->completed_at, now - 60'000);
  EXPECT_EQ(stored_field(ts, once, "completed_until"), "null");

  RecordId daily = put_task(ts, 1, list, all_day("2026-03-02"), "FREQ=DAILY");
  EXPECT_EQ(bound_text(store::complete_occurrence(ts.store(), daily, std::nullopt)), "2026-03-03")
      << "ticks the next one";
  // The first read, made before any write starts, already reports that the id names no task.
  auto missing = store::complete_occurrence(ts.store(), test_id(9), date("2026-03-09"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, Code::Missing);
}

// Covers failures at different stages: loading the record, expanding the rule, and validating the
// edited task just before it is stored.
TEST(Completion, FailuresChangeNothing) {
  TempStore ts;
  RecordId list = new_list(ts);
  RecordId undated = put_task(ts, 1, list, std::nullopt, "FREQ=DAILY");
  RecordId bad_rule = put_task(ts, 2, list, all_day("2026-03-02"), "FREQ=SOMETIMES");
  // The bound is needed for this case: unticking a task without one returns early, before the rule
  // and its zone are looked at.
  RecordId unknown_zone =
      put_task(ts, 3, list, timed("2026-03-02T09:00:00", "Mars/Olympus"), "FREQ=DAILY", date("2026-03-05"));
  // A stored recurring task that also holds completed_at breaks a rule once it is written.
  Task both{.id = test_id(4), .list_id = list, .title = "Both"};
  // Ticking this task computes a new bound without trouble. It is the validation of the edited
  // record that refuses the write.
  both.due = all_day("2026-03-02");
  both.rrule = "FREQ=DAILY";
  both.completed_at = 5;
  put_records(ts, {both.to_record(Hlc{.ms = 1, .counter = 0, .node = 0})});

  struct Case {
    std::string_view what;
    // Held as a function so that the call runs in the loop, after the outbox length and the
    // subscription have been taken.
    std::function<std::expected<Task, StoreError>()> run;
    std::string_view error;
  };
  // The list's id does exist, but the load asks for a record of kind Task, so it fails like an
  // unknown id.
  const Case cases[] = {
      {"no due, no bound", [&] { return store::set_completed(ts.store(), undated, true); }, "recurrence error"},
      {"bad rule", [&] { return store::set_completed(ts.store(), bad_rule, true); }, "recurrence error"},
      {"unknown zone, untick", [&] { return store::set_completed(ts.store(), unknown_zone, false); },
       "recurrence error"},
      {"invalid after", [&] { return store::set_completed(ts.store(), both.id, true); },
       "invalid input: completed_at is only for non-recurring tasks"},
      {"missing", [&] { return store::set_completed(ts.store(), test_id(9), true); }, "not found"},
      {"a list", [&] { return store::set_completed(ts.store(), list, true); }, "not found"},
      {"snooze missing", [&] { return store::snooze(ts.store(), test_id(9), 1); }, "not found"},
  };
  // Taken after the set-up, so only a write made by the failing calls could change the length or
  // send a notice.
  std::uint64_t outbox = ts->outbox_len().value();
  auto changes = ts->subscribe();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto got = c.run();
    ASSERT_FALSE(got);
    EXPECT_EQ(message(got.error()), c.error);
  }
  EXPECT_EQ(ts->outbox_len().value(), outbox);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
}

TEST(Snooze, SetsTheEndAndLeavesTheDue) {
  TempStore ts;
  RecordId id = put_task(ts, 1, new_list(ts), all_day("2026-03-02"), std::nullopt);
  auto changes = ts->subscribe();
  // The second value lies before the epoch: snooze sets no lower limit, and a later call replaces
  // the earlier end.
  for (std::int64_t until : {std::int64_t{1'772'000'000'000}, std::int64_t{-5}}) {
    auto task = store::snooze(ts.store(), id, until);
    ASSERT_TRUE(task) << message(task.error());
    EXPECT_EQ(task->snoozed_until, until);
    EXPECT_EQ(task->due, all_day("2026-03-02"));
    EXPECT_EQ(stored_field(ts, id, "snoozed_until"), std::to_string(until));
    EXPECT_EQ(changes.try_recv(), (Change{.tasks = true}));
  }
}

TEST(Restore, BringsBackADeletedListWithItsTasksInOneWrite) {
  TempStore ts;
  RecordId home = new_list(ts);
  RecordId parent = new_task(ts, home, "Paint the fence");
  RecordId child = new_task(ts, home, "Buy paint", parent);
  RecordId other = new_task(ts, new_list(ts, "Work"), "Report");
  auto deleted = store::delete_list(ts.store(), home);
  ASSERT_TRUE(deleted);
  // Stored so that settings_id names a real record. Restore tries only lists, tasks and splits,
  // finds none under that id and passes over it.
  put_records(ts, {Settings{}.to_record(Hlc{.ms = 1, .counter = 0, .node = 0})});
  auto changes = ts->subscribe();
  // Kept to compare afterwards: writing the live task again would put a new stamp on this field,
  // even with the same value.
  Hlc live_stamp = stored(ts, other, RecordKind::Task).fields.at("deleted").hlc;
  std::vector<RecordId> ids = *deleted;
  // The second pass reads through the same write's connection, sees the record already live and
  // skips it.
  ids.push_back(ids.front());  // twice: restored once
  ids.push_back(other);        // live: not written
  ids.push_back(test_id(77));  // nothing
  ids.push_back(settings_id);  // no list, task or split
  ASSERT_TRUE(store::restore(ts.store(), ids));
  // One notice covers the list and its tasks, and the empty queue after it shows that there was a
  // single write.
  EXPECT_EQ(changes.try_recv(), (Change{.lists = true, .tasks = true}));
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_FALSE(store::list(ts.store(), home)->deleted);
  EXPECT_FALSE(store::task(ts.store(), parent)->deleted);
  EXPECT_FALSE(store::task(ts.store(), child)->deleted);
  EXPECT_EQ(stored(ts, other, RecordKind::Task).fields.at("deleted").hlc, live_stamp);
  // The child still hangs under its parent, because restoring changes only the deleted field.
  EXPECT_EQ(testing::ids_of(store::subtasks(ts.store(), parent).value()), std::vector<RecordId>{child});

  // Only what is named comes back.
  ASSERT_TRUE(store::delete_task(ts.store(), parent));
  // Deleting the parent also deleted its child. Restore does not follow that link, so the child
  // stays deleted unless its id is given.
  const RecordId just_parent[] = {parent};
  ASSERT_TRUE(store::restore(ts.store(), just_parent));
  EXPECT_FALSE(store::task(ts.store(), parent)->deleted);
  EXPECT_TRUE(store::task(ts.store(), child)->deleted);
  (void)changes.try_recv();
  (void)changes.try_recv();
  // The notices of the delete and the restore have been taken off the queue, so one found now
  // could only come from this empty call.
  ASSERT_TRUE(store::restore(ts.store(), {}));
  EXPECT_EQ(changes.try_recv(), std::nullopt) << "an empty restore sends no notice";
}

// Builds the raw record by hand so that fields can be left out: no value for deleted leaves that
// field absent, and without the day the record cannot be read as a Split.
Record split_record(std::uint8_t n, std::optional<bool> deleted, bool with_day = true) {
  Record r{.id = test_id(n), .kind = RecordKind::Split, .fields = {}};
  const Hlc stamp{.ms = 1, .counter = 0, .node = 0};
  r.set("body", std::string(R"({"v":1,"people":[{"name":"Me","me":true},{"name":"Lan"}],"payer":0})"), stamp);
  if (with_day) r.set("occurred_on", date("2026-03-09"), stamp);
  if (deleted) r.set("deleted", *deleted, stamp);
  return r;
}

TEST(Restore, BringsBackSplitsAndStopsAtAnUnreadableRecord) {
  TempStore ts;
  // Split 1 is deleted, split 2 has no deleted field and reads as live, and split 3 is deleted but
  // lacks its day.
  put_records(ts, {split_record(1, true), split_record(2, std::nullopt), split_record(3, true, false)});
  const RecordId two[] = {test_id(1), test_id(2)};
  ASSERT_TRUE(store::restore(ts.store(), two));
  EXPECT_EQ(std::get<bool>(stored(ts, test_id(1), RecordKind::Split).fields.at("deleted").value), false);
  EXPECT_EQ(stored(ts, test_id(2), RecordKind::Split).fields.count("deleted"), 0u) << "a live split is not written";

  RecordId list = new_list(ts);
  ASSERT_TRUE(store::delete_list(ts.store(), list));
  // The order matters: the list is restored first within the write, then the unreadable split
  // fails it. With the split first there would be nothing to roll back.
  const RecordId with_bad[] = {list, test_id(3)};
  auto failed = store::restore(ts.store(), with_bad);
  ASSERT_FALSE(failed);
  EXPECT_EQ(message(failed.error()), "stored record is unreadable: field occurred_on has the wrong type");
  EXPECT_TRUE(store::list(ts.store(), list)->deleted) << "the whole write rolled back";
}

}  // namespace
}  // namespace gornbrim
