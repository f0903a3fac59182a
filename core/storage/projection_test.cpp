/*
 * Checks projections in two groups. The `Projection` tests turn `List` and `Task` values into
 * records and compare the computed rows, without a database. The `PutProjection` tests write
 * records through a `TempStore` and then look at the lists, tasks and task_search tables, to see
 * that stored rows equal computed ones, that a task keeps its rowid and has at most one search
 * row, and that folded queries find the text. Many tests start from `a_task` and change the fields
 * they are about.
 */
#include "core/storage/projection.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/domain/list.h"
#include "core/domain/settings.h"
#include "core/domain/task.h"
#include "core/storage/search.h"
#include "tests/support/temp_store.h"

namespace gornbrim {
namespace {

using testing::sql_blob;
using testing::TempStore;
using testing::test_id;

sql::Blob blob_of(const RecordId &id) { return sql::Blob(id.bytes().begin(), id.bytes().end()); }
// The text has to parse, as the result is dereferenced directly; the same holds for `timed`.
Date date(std::string_view text) { return *parse_date(text); }
Due timed(std::string_view when, std::string_view tz) { return DueDateTime{*parse_local(when), std::string(tz)}; }

// No row column holds a stamp, so one fixed value serves wherever a record is just projected or
// looked up. It is also why rows written under a store's own stamp can equal those computed under
// this one.
constexpr Hlc stamp{.ms = 1'700'000'000'000, .counter = 0, .node = 1};

// Leaves the sort key, due, notes and reminders at their defaults, which the row tests rely on:
// the default sort key shows up as "V".
Task a_task() { return Task{.id = test_id(1), .list_id = test_id(2), .title = "Buy milk"}; }

// GoogleTest's ASSERT macros need a function that returns void, so a failure is recorded with
// EXPECT and a default row goes back, for the caller's own comparisons to fail on.
TaskRow row_of(const Task &task) {
  auto rows = store::projection(task.to_record(stamp));
  EXPECT_TRUE(rows.has_value());
  if (!rows || !std::holds_alternative<TaskRow>(*rows)) return {};
  return std::get<TaskRow>(*rows);
}

// The record is built inside the write, from that write's stamp, so a later edit of the same task
// does not reuse the stamp of the earlier one.
std::expected<void, StoreError> put(TempStore &ts, const std::function<Record(Hlc)> &make) {
  return ts->write([&](Writer &w) { return w.put(make(w.stamp())); });
}

TEST(Projection, GivesTheFourDueColumnsOfEachKindOfDue) {
  struct Case {
    std::string_view what;
    std::optional<Due> due;
    std::optional<std::string> due_date, due_local, due_tz;
    std::optional<std::int64_t> due_at;
  };
  // Instants from Python's zoneinfo: datetime.fromisoformat(local).replace(tzinfo=ZoneInfo(zone),
  // fold=0).timestamp() * 1000, floored.
  const Case cases[] = {
      {"none", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"all day", date("2026-03-01"), "2026-03-01", std::nullopt, std::nullopt, std::nullopt},
      {"timed, seconds always written", timed("2026-03-01T09:05:00", "Asia/Ho_Chi_Minh"), "2026-03-01",
       "2026-03-01T09:05:00", "Asia/Ho_Chi_Minh", 1'772'330'700'000},
      {"timed, fraction dropped from the text only", timed("2026-03-01T09:05:07.250", "Asia/Ho_Chi_Minh"), "2026-03-01",
       "2026-03-01T09:05:07", "Asia/Ho_Chi_Minh", 1'772'330'707'250},
      {"skipped time: the offset before the jump", timed("2026-03-08T02:30:00", "America/New_York"), "2026-03-08",
       "2026-03-08T02:30:00", "America/New_York", 1'772'955'000'000},
      {"repeated time: the earlier instant", timed("2026-11-01T01:30:00", "America/New_York"), "2026-11-01",
       "2026-11-01T01:30:00", "America/New_York", 1'793'511'000'000},
      {"milliseconds round down before the epoch", timed("1969-12-31T23:59:59.9995", "UTC"), "1969-12-31",
       "1969-12-31T23:59:59", "UTC", -1},
      {"unknown zone: no instant, the rest filled", timed("2026-03-01T09:05:00", "Mars/Olympus"), "2026-03-01",
       "2026-03-01T09:05:00", "Mars/Olympus", std::nullopt},
  };
  // Each case changes nothing but the due of a fresh task, so a difference in the four columns
  // comes from the due; the trace names the case that failed.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Task task = a_task();
    task.due = c.due;
    TaskRow row = row_of(task);
    EXPECT_EQ(row.due_date, c.due_date);
    EXPECT_EQ(row.due_local, c.due_local);
    EXPECT_EQ(row.due_tz, c.due_tz);
    // The skipped 02:30 in New York is read at UTC-5 and gives 07:30 UTC; the repeated 01:30 is
    // read at UTC-4 and gives 05:30 UTC. 23:59:59.9995 lies half a millisecond before the epoch:
    // -0.5 rounds down to -1, where cutting off the fraction would give 0.
    EXPECT_EQ(row.due_at, c.due_at);
  }
}

TEST(Projection, TakesTheTaskRowFromTheView) {
  Task task = a_task();
  task.notes = "two\nlines";
  task.parent_id = test_id(3);
  task.sort_key = *SortKey::parse("Vk");
  task.starred = true;
  task.priority = 2;
  task.due = date("2026-03-01");
  task.rrule = "FREQ=WEEKLY";
  task.completed_until = date("2026-03-08");
  task.deleted = true;
  task.reminders = {-60};
  // Compares the whole row, so a field that is mixed up or dropped fails here. The task is
  // deleted, yet its row is complete, and the offset of -60 is seen only as has_reminders.
  EXPECT_EQ(row_of(task), (TaskRow{.list_id = blob_of(test_id(2)),
                                   .parent_id = blob_of(test_id(3)),
                                   .title = "Buy milk",
                                   .notes = "two\nlines",
                                   .sort_key = "Vk",
                                   .starred = true,
                                   .priority = 2,
                                   .due_date = "2026-03-01",
                                   .due_local = std::nullopt,
                                   .due_tz = std::nullopt,
                                   .due_at = std::nullopt,
                                   .rrule = "FREQ=WEEKLY",
                                   .completed_at = std::nullopt,
                                   .completed_until = "2026-03-08",
                                   .deleted = true,
                                   .has_reminders = true}));

  // The counterpart of the full task above: completed_at, empty there, is set here, and the fields
  // left alone show what an untouched task yields.
  Task plain = a_task();
  plain.completed_at = 1'700'000'123'456;
  TaskRow row = row_of(plain);
  EXPECT_EQ(row.parent_id, std::nullopt);
  EXPECT_EQ(row.notes, "");
  EXPECT_EQ(row.sort_key, "V");
  EXPECT_EQ(row.completed_at, 1'700'000'123'456);
  EXPECT_FALSE(row.has_reminders);
  EXPECT_FALSE(row.deleted);
}

TEST(Projection, GivesAListRowAndNoRowForTheOtherKinds) {
  // Deleted on purpose: the list must still give a `ListRow` with the flag set, not `NoRow`. Its
  // sort key is unset and comes out as "V".
  List list{.id = test_id(2), .name = "Việc nhà", .color = "#30A46C", .icon = "home", .deleted = true};
  EXPECT_EQ(
      store::projection(list.to_record(stamp)),
      Projection(ListRow{.name = "Việc nhà", .color = "#30A46C", .icon = "home", .sort_key = "V", .deleted = true}));
  for (RecordKind kind : {RecordKind::Settings, RecordKind::World, RecordKind::Split, RecordKind::Contact,
                          RecordKind::FocusSession, RecordKind::Habit}) {
    SCOPED_TRACE(name(kind));
    Record record{.id = test_id(5), .kind = kind, .fields = {}};
    record.set("title", std::int64_t{5}, stamp);  // whatever it holds, it is never read
    EXPECT_EQ(store::projection(record), Projection(NoRow{}));
  }
}

TEST(Projection, RefusesAListOrTaskItsViewCannotRead) {
  Record task = a_task().to_record(stamp);
  // One field of a good record gets a value of another type, so the error must name just that
  // field. The kind is still Task, so the view has to read it.
  task.set("title", std::int64_t{5}, stamp);
  auto rows = store::projection(task);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(message(rows.error()), "stored record is unreadable: field title has the wrong type");

  Record list = List{.id = test_id(2), .name = "Home"}.to_record(stamp);
  // The text "no" is refused, not converted to false.
  list.set("deleted", std::string("no"), stamp);
  rows = store::projection(list);
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(message(rows.error()), "stored record is unreadable: field deleted has the wrong type");
}

TEST(PutProjection, WritesRowsThatReadBackEqual) {
  TempStore ts;
  Task task = a_task();
  // An unknown zone gives a row with due_tz set and due_at empty, so both a filled and a NULL due
  // column make the round trip.
  task.due = timed("2026-03-01T09:05:00", "Mars/Olympus");
  // An offset of 0 is still a reminder: has_reminders must come out as 1 because the list has an
  // entry, whatever its value.
  task.reminders = {0};
  List list{.id = test_id(2), .name = "Home"};
  ASSERT_TRUE(ts->write([&](Writer &w) -> std::expected<void, StoreError> {
    if (auto done = w.put(list.to_record(w.stamp())); !done) return done;
    return w.put(task.to_record(w.stamp()));
  }));
  auto conn = ts->database().conn();
  ASSERT_TRUE(conn.has_value());
  for (const Record &record : {list.to_record(stamp), task.to_record(stamp)}) {
    SCOPED_TRACE(name(record.kind));
    // The whole `expected` is compared, so an error on either side does not pass for a row.
    EXPECT_EQ(store::read_projection(**conn, record), store::projection(record));
  }
  // The edge the consistency check leans on: NULL is written as NULL and read back as absent.
  EXPECT_EQ(ts.value("SELECT quote(due_at) || ' ' || due_tz || ' ' || has_reminders FROM tasks"),
            "NULL Mars/Olympus 1");
  // Same kind, but an id that was not written: the lookup has to run and report `NoRow`, not an
  // error.
  Record missing = a_task().to_record(stamp);
  missing.id = test_id(9);
  EXPECT_EQ(store::read_projection(**conn, missing), Projection(NoRow{}));
}

TEST(PutProjection, KeepsATasksRowidAndOneSearchRowThroughEditsDeleteAndRestore) {
  TempStore ts;
  Task task = a_task();
  Task other = a_task();
  other.id = test_id(7);
  // The other task goes in first and is not edited afterwards, so the final count also shows that
  // the writes to `task` left its search row alone.
  ASSERT_TRUE(put(ts, [&](Hlc h) { return other.to_record(h); }));
  ASSERT_TRUE(put(ts, [&](Hlc h) { return task.to_record(h); }));
  std::string where = " WHERE id = " + sql_blob(task.id);
  std::string rowid = ts.value("SELECT rowid FROM tasks" + where);
  // With no matching row `group_concat` gives NULL, which shows as "NULL"; two rows would show
  // joined by "|". One string thus checks both the number of search rows and their text.
  auto search_rows = [&] { return ts.value("SELECT group_concat(text, '|') FROM task_search WHERE rowid = " + rowid); };
  EXPECT_EQ(search_rows(), "buy milk\n");

  task.title = "Mua sữa";
  task.notes = "Hai hộp";
  ASSERT_TRUE(put(ts, [&](Hlc h) { return task.to_record(h); }));
  // An edit that replaced the row could give it a new rowid and leave the old search row behind
  // under the old one.
  EXPECT_EQ(ts.value("SELECT rowid FROM tasks" + where), rowid);
  EXPECT_EQ(search_rows(), "mua sua\nhai hop");

  task.deleted = true;
  ASSERT_TRUE(put(ts, [&](Hlc h) { return task.to_record(h); }));
  // Deleting sets the flag and keeps the tasks row; just the search row goes.
  EXPECT_EQ(ts.value("SELECT rowid || ' ' || deleted FROM tasks" + where), rowid + " 1");
  EXPECT_EQ(search_rows(), "NULL");

  task.deleted = false;
  ASSERT_TRUE(put(ts, [&](Hlc h) { return task.to_record(h); }));
  // Restoring finds the tasks row still there, so the search row returns under the same rowid.
  EXPECT_EQ(ts.value("SELECT rowid || ' ' || deleted FROM tasks" + where), rowid + " 0");
  EXPECT_EQ(search_rows(), "mua sua\nhai hop");
  // One for each of the two tasks, so the four writes of `task` left no extra row under another
  // rowid.
  EXPECT_EQ(ts.value("SELECT count(*) FROM task_search"), "2");
}

TEST(PutProjection, WritesNoRowForTheOtherKinds) {
  TempStore ts;
  ASSERT_TRUE(put(ts, [](Hlc h) { return Settings{}.to_record(h); }));
  ASSERT_TRUE(put(ts, [](Hlc h) {
    Record habit{.id = test_id(4), .kind = RecordKind::Habit, .fields = {}};
    habit.set("name", std::string("Read"), h);
    return habit;
  }));
  // Both records did reach the store, so the zeros below mean that they have no projection, not
  // that the writes failed.
  EXPECT_EQ(ts.value("SELECT count(*) FROM records"), "2");
  EXPECT_EQ(ts.value("SELECT (SELECT count(*) FROM lists) + (SELECT count(*) FROM tasks) + "
                     "(SELECT count(*) FROM task_search)"),
            "0");
}

// The folded index and the folded query meet whatever the accents and case on either side.
TEST(PutProjection, IndexesTextThatTheFoldedQueryFinds) {
  TempStore ts;
  Task milk = a_task();
  milk.title = "Mua sữa, 2 hộp!";
  Task trip = a_task();
  trip.id = test_id(3);
  trip.title = "Bay ra Đà Nẵng";
  trip.notes = "ĐI HỌC về";
  ASSERT_TRUE(put(ts, [&](Hlc h) { return milk.to_record(h); }));
  ASSERT_TRUE(put(ts, [&](Hlc h) { return trip.to_record(h); }));
  auto found = [&](std::string_view text) {
    auto query = search::fts_query(text);
    EXPECT_TRUE(query.has_value());
    std::string quoted;
    // The query is pasted into a quoted SQL literal, so a single quote in it is doubled.
    for (char c : query.value_or("")) quoted += c == '\'' ? std::string("''") : std::string(1, c);
    // The match runs on the folded text, while the join by rowid brings back the title as it was
    // typed.
    return ts.value(
        "SELECT group_concat(t.title, '|') FROM task_search s JOIN tasks t ON t.rowid = s.rowid "
        "WHERE task_search MATCH '" +
        quoted + "'");
  };
  // The two words stand apart in the title and have different case and accents, and still match.
  EXPECT_EQ(found("SỮA hop"), "Mua sữa, 2 hộp!");
  // "nan" is just the beginning of "nang", the folded form of "Nẵng", so a partly typed word is
  // enough.
  EXPECT_EQ(found("da nan"), "Bay ra Đà Nẵng");
  // These words stand in the notes, not in the title, so the notes are shown to be indexed too.
  EXPECT_EQ(found("di hoc"), "Bay ra Đà Nẵng");
  EXPECT_EQ(found("mua \"OR\" bay"), "NULL");  // every word must match; OR is only a word
}

}  // namespace
}  // namespace gornbrim
