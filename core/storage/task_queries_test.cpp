/*
 * Runs the list and task reads against real temporary stores and checks which rows come back and
 * in what order. Most tests put records with fixed ids straight into the store, so that ties,
 * tombstones and live tasks in deleted lists can be set up exactly, then compare the returned ids
 * with a written-out list. Others damage rows with plain SQL to see that a read fails as a whole.
 * The last test runs the store's operations on one connection and inspects the query plans of the
 * statements cached there, so it depends on those operations having run first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "core/storage/cipher/test_db.h"
#include "core/storage/internal/rows.h"
#include "core/storage/store.h"
#include "core/storage/task_store_fixture.h"
#include "core/storage/tasks.h"
#include "tests/support/hex.h"
#include "tests/support/temp_store.h"

namespace gornbrim {
namespace {

using Code = StoreError::Code;
using testing::ids_of;
using testing::new_list;
using testing::new_task;
using testing::put_records;
using testing::records_of;
using testing::sql_blob;
using testing::TempStore;
using testing::test_id;

// value() throws on text that does not parse, so a mistyped key stops the test at once.
SortKey key(std::string_view text) { return SortKey::parse(text).value(); }

// The month can be replaced: may(1, 6) is 1 June 2026.
Date may(unsigned d, unsigned month = 5) {
  return Date{std::chrono::year{2026}, std::chrono::month{month}, std::chrono::day{d}};
}

// One list with open, completed and deleted top-level tasks and a subtask; ids fixed so that
// the order of ties shows.
struct ListFixture {
  TempStore ts;
  RecordId home = test_id(100);
  // B is stored before A under the same key V, so a result of A, B can only come from the tie
  // being broken by id, not from the order of insertion.
  RecordId b = test_id(2), a = test_id(1), c = test_id(3);  // open: keys V, V, k
  RecordId done_old = test_id(4), done_new = test_id(5);    // completed at 10, 20
  RecordId gone = test_id(6), sub = test_id(7), sub_done = test_id(8);

  // put_records asserts inside itself, and a fatal gtest assertion returns only from the function
  // that holds it. The constructor therefore runs on after a failed put, and the failure is still
  // recorded.
  ListFixture() {
    put_records(ts, records_of<List>({{.id = home, .name = "Home"}}));
    put_records(ts, records_of<Task>({
                        {.id = b, .list_id = home, .title = "B", .sort_key = key("V")},
                        {.id = a, .list_id = home, .title = "A", .sort_key = key("V")},
                        {.id = c, .list_id = home, .title = "C", .sort_key = key("k")},
                        {.id = done_old, .list_id = home, .title = "Old", .sort_key = key("F"), .completed_at = 10},
                        {.id = done_new, .list_id = home, .title = "New", .sort_key = key("z"), .completed_at = 20},
                        {.id = gone, .list_id = home, .title = "Gone", .sort_key = key("A"), .deleted = true},
                        {.id = sub, .list_id = home, .title = "Sub", .parent_id = a},
                        {.id = sub_done, .list_id = home, .title = "Sub done", .parent_id = a, .completed_at = 5},
                    }));
  }
};

TEST(TasksInList, ListsTheLiveTopLevelTasksByKeyThenId) {
  ListFixture f;
  // Keys compare byte by byte, and upper-case letters come before lower-case ones in ASCII, so
  // both V tasks precede the one with k.
  EXPECT_EQ(ids_of(store::tasks_in_list(f.ts.store(), f.home, false).value()), (std::vector<RecordId>{f.a, f.b, f.c}));
  // Completed tasks take their place by key here: F puts "Old" ahead of V, and z puts "New" behind
  // k. "Gone" has the lowest key, A, and is still missing because it is deleted.
  EXPECT_EQ(ids_of(store::tasks_in_list(f.ts.store(), f.home, true).value()),
            (std::vector<RecordId>{f.done_old, f.a, f.b, f.c, f.done_new}));
  // A limit of 0 removes the completed part and leaves the open tasks whole.
  EXPECT_EQ(ids_of(store::tasks_in_list_limited(f.ts.store(), f.home, 0).value()),
            (std::vector<RecordId>{f.a, f.b, f.c}));
  EXPECT_EQ(ids_of(store::tasks_in_list_limited(f.ts.store(), f.home, 1).value()),
            (std::vector<RecordId>{f.a, f.b, f.c, f.done_new}));
  // The completed part runs by completion time, latest first, so 20 comes before 10 although the
  // keys F and z would give the opposite order.
  EXPECT_EQ(ids_of(store::tasks_in_list_limited(f.ts.store(), f.home, 60).value()),
            (std::vector<RecordId>{f.a, f.b, f.c, f.done_new, f.done_old}));
  // Subtasks come back whether completed or not. Neither was given a key, so they tie and the id
  // decides.
  EXPECT_EQ(ids_of(store::subtasks(f.ts.store(), f.a).value()), (std::vector<RecordId>{f.sub, f.sub_done}));
  // An unknown list is an empty result, not an error.
  EXPECT_TRUE(store::tasks_in_list(f.ts.store(), test_id(99), true)->empty());

  // A list whose tasks are all done.
  RecordId all_done = test_id(101);
  put_records(f.ts, records_of<List>({{.id = all_done, .name = "Done"}}));
  put_records(f.ts, records_of<Task>({{.id = test_id(20), .list_id = all_done, .title = "X", .completed_at = 1}}));
  EXPECT_TRUE(store::tasks_in_list(f.ts.store(), all_done, false)->empty());
  EXPECT_EQ(ids_of(store::tasks_in_list(f.ts.store(), all_done, true).value()), std::vector<RecordId>{test_id(20)});
}

TEST(TaskCounts, CountLiveTasksPerParentAndPerList) {
  ListFixture f;
  // The fixture has three completed tasks, but "Sub done" has a parent and is not counted.
  // Comparing the expected itself with 2u also fails the check when it holds an error.
  EXPECT_EQ(store::done_count(f.ts.store(), f.home), 2u);
  EXPECT_EQ(store::done_count(f.ts.store(), test_id(99)), 0u);
  EXPECT_EQ(store::subtask_counts(f.ts.store(), f.home).value(),
            (std::vector<store::SubtaskCount>{{.parent_id = f.a, .total = 2, .completed = 1}}));
  EXPECT_TRUE(store::subtask_counts(f.ts.store(), test_id(99))->empty());

  // A deleted list counts like any other (a live task can sit in one after a sync); a list
  // without open tasks has no entry.
  RecordId gone = test_id(101), empty = test_id(102);
  put_records(f.ts, records_of<List>({{.id = gone, .name = "Gone", .deleted = true}, {.id = empty, .name = "Empty"}}));
  put_records(f.ts, records_of<Task>({{.id = test_id(20), .list_id = gone, .title = "Left"}}));
  auto counts = store::open_task_counts(f.ts.store());
  ASSERT_TRUE(counts);
  // open_task_counts sets no order, so the entries are sorted by list id before they are compared.
  std::ranges::sort(*counts, {}, &store::OpenTaskCount::list_id);
  // Home has three open top-level tasks, A, B and C; its subtasks and its deleted task do not
  // count. The list named "Empty" has no entry at all, not one with 0.
  EXPECT_EQ(*counts, (std::vector<store::OpenTaskCount>{{.list_id = f.home, .open = 3}, {.list_id = gone, .open = 1}}));
}

TEST(TaskCounts, RefuseAnIdBlobOfAnotherLength) {
  ListFixture f;
  // The projection column is changed directly, since the normal write path starts from a record
  // with a proper id. The two bytes cannot be read back as a RecordId, and that one group fails
  // the whole count.
  ASSERT_EQ(f.ts.exec("UPDATE tasks SET parent_id = X'0102' WHERE id = " + sql_blob(f.sub)), SQLITE_OK);
  EXPECT_EQ(store::subtask_counts(f.ts.store(), f.home).error(), StoreError::of(Code::Missing));
  // The task changed here has to be open and top-level, as "C" is; a subtask would not reach
  // open_task_counts.
  ASSERT_EQ(f.ts.exec("UPDATE tasks SET list_id = X'01' WHERE id = " + sql_blob(f.c)), SQLITE_OK);
  EXPECT_EQ(store::open_task_counts(f.ts.store()).error(), StoreError::of(Code::Missing));
}

TEST(StarredTasks, ListsOpenStarredTasksOfLiveListsDatedFirst) {
  TempStore ts;
  RecordId home = test_id(100), gone = test_id(101);
  put_records(ts, records_of<List>({{.id = home, .name = "Home"}, {.id = gone, .name = "Gone", .deleted = true}}));
  // The undated task has the lowest key given here, A, to show that having a date counts before
  // the key. Each of the last four breaks exactly one condition: not starred, completed, in a
  // deleted list, deleted.
  put_records(ts, records_of<Task>({
                      {.id = test_id(1), .list_id = home, .title = "Undated", .sort_key = key("A"), .starred = true},
                      {.id = test_id(2), .list_id = home, .title = "Later", .starred = true, .due = Due{may(20)}},
                      {.id = test_id(3), .list_id = home, .title = "Sooner", .starred = true, .due = Due{may(2)}},
                      {.id = test_id(4), .list_id = home, .title = "Not starred", .due = Due{may(1)}},
                      {.id = test_id(5), .list_id = home, .title = "Done", .starred = true, .completed_at = 1},
                      {.id = test_id(6), .list_id = gone, .title = "Gone list", .starred = true},
                      {.id = test_id(7), .list_id = home, .title = "Gone", .starred = true, .deleted = true},
                  }));
  EXPECT_EQ(ids_of(store::starred_tasks(ts.store()).value()),
            (std::vector<RecordId>{test_id(3), test_id(2), test_id(1)}));
}

// The range under test is 1 to 31 May, with one-off tasks on both end days to show that they
// belong to it.
TEST(TasksForDates, ReturnsOneOffsInTheRangeAndEarlierSeriesOnce) {
  TempStore ts;
  RecordId home = test_id(100), gone = test_id(101);
  put_records(ts, records_of<List>({{.id = home, .name = "Home"}, {.id = gone, .name = "Gone", .deleted = true}}));
  // Builds a due value with a whole hour and a time zone, next to the plain dates the other tasks
  // use.
  auto at = [](Date date, int hour, std::string tz) {
    return Due{DueDateTime{.local = {.date = date, .time = std::chrono::hours{hour}}, .tz = std::move(tz)}};
  };
  put_records(
      ts,
      records_of<Task>({
          {.id = test_id(1), .list_id = home, .title = "Weekly", .due = Due{may(5, 1)}, .rrule = "FREQ=WEEKLY"},
          {.id = test_id(2), .list_id = home, .title = "June", .due = Due{may(1, 6)}},
          {.id = test_id(3), .list_id = home, .title = "At eight", .sort_key = key("A"), .due = at(may(10), 8, "UTC")},
          {.id = test_id(4), .list_id = home, .title = "All day", .sort_key = key("z"), .due = Due{may(10)}},
          // 07:00 in Ho Chi Minh City is midnight UTC: before 08:00 UTC on the same date.
          {.id = test_id(5), .list_id = home, .title = "Saigon", .due = at(may(10), 7, "Asia/Ho_Chi_Minh")},
          {.id = test_id(6), .list_id = home, .title = "First", .due = Due{may(1)}},
          {.id = test_id(7), .list_id = home, .title = "Last", .due = Due{may(31)}},
          {.id = test_id(8), .list_id = home, .title = "April", .due = Due{may(30, 4)}},
          {.id = test_id(9), .list_id = home, .title = "Undated"},
          {.id = test_id(10), .list_id = gone, .title = "Gone list", .due = Due{may(3)}},
          {.id = test_id(11), .list_id = home, .title = "Deleted", .due = Due{may(3)}, .deleted = true},
          {.id = test_id(12), .list_id = home, .title = "Done", .due = Due{may(4)}, .completed_at = 1},
          {.id = test_id(13), .list_id = home, .title = "Series later", .due = Due{may(1, 6)}, .rrule = "FREQ=DAILY"},
      }));
  auto got = store::tasks_for_dates(ts.store(), may(1), may(31));
  ASSERT_TRUE(got) << message(got.error());
  // The weekly series leads because it sorts by its own date, 5 January. Task 12 is completed and
  // still listed. On 10 May the time decides before the key: "All day" with key z comes ahead of
  // "At eight" with key A, and "Saigon" stands between them. "June", "April" and the series that
  // begins on 1 June fall outside.
  EXPECT_EQ(ids_of(*got), (std::vector<RecordId>{test_id(1), test_id(6), test_id(12), test_id(4), test_id(5),
                                                 test_id(3), test_id(7)}));
  // A range that ends before it starts keeps only the series.
  EXPECT_EQ(ids_of(store::tasks_for_dates(ts.store(), may(31), may(1)).value()), std::vector<RecordId>{test_id(1)});
}

TEST(TaskById, ReturnsDeletedOnesAndRefusesOtherKinds) {
  TempStore ts;
  RecordId home = new_list(ts);
  RecordId id = new_task(ts, home, "Gone");
  // Deleting leaves the record in place as a tombstone, so the read by id below still finds it.
  ASSERT_TRUE(store::delete_task(ts.store(), id));
  auto task = store::task(ts.store(), id);
  ASSERT_TRUE(task);
  EXPECT_TRUE(task->deleted);
  // Ids of lists and tasks are told apart by the kind of the stored record: an existing id of the
  // wrong kind gives the same Missing as an id that was never stored.
  EXPECT_EQ(store::task(ts.store(), home).error(), StoreError::of(Code::Missing));
  EXPECT_EQ(store::list(ts.store(), id).error(), StoreError::of(Code::Missing));
  EXPECT_EQ(store::list(ts.store(), test_id(99)).error(), StoreError::of(Code::Missing));
  EXPECT_EQ(store::list(ts.store(), home)->name, "Home");
}

TEST(TaskQueries, FailWholeOnAnUnreadableRow) {
  ListFixture f;
  RecordId starred = new_task(f.ts, f.home, "Starred");
  // The star and the date of 3 May make this one task turn up in each of the reads below.
  ASSERT_TRUE(store::update_task(f.ts.store(), starred, TaskEdit{.starred = true, .due = Due{may(3)}}));
  // Only the record's data is damaged. The projection row in tasks stays as it was, so the queries
  // still select the task and fail when they read its content.
  ASSERT_EQ(f.ts.exec("UPDATE records SET data = X'FF' WHERE record_id = " + sql_blob(starred)), SQLITE_OK);
  std::vector<std::pair<std::string_view, std::expected<std::vector<Task>, StoreError>>> reads;
  reads.emplace_back("tasks_in_list", store::tasks_in_list(f.ts.store(), f.home, false));
  // The damaged task is open, so this fails in the first of its two queries, before the limit
  // matters.
  reads.emplace_back("tasks_in_list_limited", store::tasks_in_list_limited(f.ts.store(), f.home, 5));
  reads.emplace_back("starred_tasks", store::starred_tasks(f.ts.store()));
  reads.emplace_back("tasks_for_dates", store::tasks_for_dates(f.ts.store(), may(1), may(31)));
  reads.emplace_back("search", store::search(f.ts.store(), "starred", 200));
  for (const auto &[name, got] : reads) {
    SCOPED_TRACE(name);
    ASSERT_FALSE(got);
    EXPECT_EQ(message(got.error()), "stored record has an unreadable encoding");
  }
  EXPECT_EQ(message(store::task(f.ts.store(), starred).error()), "stored record has an unreadable encoding");
  // Rows that do not reach it still read.
  EXPECT_TRUE(store::subtasks(f.ts.store(), f.a));

  // A record that decodes but is no task.
  Record wrong = Task{.id = f.c, .list_id = f.home, .title = "C"}.to_record(Hlc{.ms = 1, .counter = 0, .node = 0});
  // An integer title encodes and decodes without trouble, so this reaches the view and fails
  // there, naming the field, unlike the bytes above.
  wrong.set("title", std::int64_t{5}, Hlc{.ms = 1, .counter = 0, .node = 0});
  testing::overwrite_data(f.ts, wrong);
  // Two rows of this list are now unreadable. "Starred" was created at the end, behind the key z
  // of "New", so "C" with key k is read first and its error is the one returned.
  auto unreadable = store::tasks_in_list(f.ts.store(), f.home, true);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(message(unreadable.error()), "stored record is unreadable: field title has the wrong type");
}

TEST(QueryTasks, RefusesParametersThatDoNotMatchTheStatement) {
  ListFixture f;
  // Two values for a statement with a single parameter: the mismatch has to come back as an error,
  // not be ignored.
  const sql::Param none[] = {sql::Param(std::int64_t{1}), sql::Param(std::int64_t{2})};
  auto got = store::query_tasks(f.ts.store(), "SELECT r.data FROM records r WHERE r.kind = ?1", none);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().code, Code::Storage);
  // This kind selects the fixture's eight task records. The query has no filter on deleted, so
  // "Gone" is among them.
  const sql::Param kind[] = {sql::Param(std::int64_t{2})};
  EXPECT_EQ(
      store::query_tasks(f.ts.store(), "SELECT r.data FROM records r WHERE r.kind = ?1 ORDER BY r.record_id", kind)
          ->size(),
      8u);
}

// Tasks 1 and 2 are the ones that may be found by the first queries: 3 sits in a deleted list and
// 4 is itself deleted, though both titles match.
TEST(Search, FindsFoldedPrefixesOfLiveTasksInLiveLists) {
  TempStore ts;
  RecordId home = test_id(100), gone = test_id(101);
  put_records(ts, records_of<List>({{.id = home, .name = "Home"}, {.id = gone, .name = "Gone", .deleted = true}}));
  put_records(ts, records_of<Task>({
                      {.id = test_id(1), .list_id = home, .title = "Đà Nẵng"},
                      {.id = test_id(2), .list_id = home, .title = "Trip", .notes = "fly to Đà Nẵng"},
                      {.id = test_id(3), .list_id = gone, .title = "Đà Nẵng in a deleted list"},
                      {.id = test_id(4), .list_id = home, .title = "Đà Nẵng deleted", .deleted = true},
                      {.id = test_id(5), .list_id = home, .title = "Hà Nội", .parent_id = test_id(2)},
                  }));
  // The queries differ from the stored text in case, in diacritics or in length; "nan" matches as
  // the beginning of the folded "nang".
  for (std::string_view query : {"DA NANG", "nan", "đà", "Nẵng"}) {
    SCOPED_TRACE(query);
    auto found = store::search(ts.store(), query, 200);
    ASSERT_TRUE(found) << message(found.error());
    // The title alone is the better match.
    EXPECT_EQ(ids_of(*found), (std::vector<RecordId>{test_id(1), test_id(2)}));
  }
  // A subtask is found like any other task.
  EXPECT_EQ(ids_of(store::search(ts.store(), "ha noi", 200).value()), std::vector<RecordId>{test_id(5)});
  // The limit is applied after ranking, so the better match remains.
  EXPECT_EQ(ids_of(store::search(ts.store(), "nang", 1).value()), std::vector<RecordId>{test_id(1)});
  // Every word has to match: "nang" alone finds tasks, but no task contains "hue".
  EXPECT_TRUE(store::search(ts.store(), "nang hue", 200)->empty());
}

TEST(Search, ListsOpenTasksBeforeCompletedOnesThenByRank) {
  TempStore ts;
  RecordId home = new_list(ts);
  // The completed task is nothing but the search word and still comes last. Of the open ones, the
  // short title with two hits ranks above the long one with a single hit.
  put_records(ts, records_of<Task>({
                      {.id = test_id(1), .list_id = home, .title = "tea", .completed_at = 1},
                      {.id = test_id(2), .list_id = home, .title = "buy tea and cakes and bread and more"},
                      {.id = test_id(3), .list_id = home, .title = "tea tea"},
                  }));
  EXPECT_EQ(ids_of(store::search(ts.store(), "tea", 200).value()),
            (std::vector<RecordId>{test_id(3), test_id(2), test_id(1)}));
}

TEST(Search, RunsNoQueryForTextWithoutWords) {
  TempStore ts;
  new_task(ts, new_list(ts), "Anything");
  // Without the index table a search that reaches the database must fail, so success in the loop
  // shows that no query ran. The last check confirms that a text with a word does fail.
  ASSERT_EQ(ts.exec("DROP TABLE task_search"), SQLITE_OK);
  for (std::string_view text : {"", "?!", "  -- "}) {
    auto found = store::search(ts.store(), text, 200);
    ASSERT_TRUE(found) << text;
    EXPECT_TRUE(found->empty());
  }
  EXPECT_EQ(store::search(ts.store(), "anything", 200).error().code, Code::Storage);
}

// The statements cached on `conn` whose plan reads the tasks table or one of its indexes from
// end to end, with the plan line that does.
std::vector<std::string> scans_of_every_task(Connection &conn) {
  std::vector<std::string> out;
  // Passing null yields the connection's first prepared statement, and passing a statement yields
  // the next, so the loop sees those still prepared on this connection and not finalized ones.
  for (sqlite3_stmt *stmt = sqlite3_next_stmt(conn.handle(), nullptr); stmt;
       stmt = sqlite3_next_stmt(conn.handle(), stmt)) {
    std::string sql = sqlite3_sql(stmt);
    // Opening the store compares the live tasks with the search index, by design once per open.
    if (sql == "SELECT count(*) FROM tasks WHERE deleted = 0" || sql.starts_with("EXPLAIN")) continue;
    // EXPLAIN QUERY PLAN describes the steps without running the statement, so its parameters can
    // stay unbound.
    auto plan = ::gornbrim::testing::query(conn.handle(), "EXPLAIN QUERY PLAN " + sql);
    EXPECT_EQ(plan.rc, SQLITE_OK) << sql;
    for (const auto &row : plan.rows) {
      const std::string &detail = row.back();
      // The name must end the line or be followed by a space; a bare prefix "SCAN t" would also
      // match a scan of task_search. Lookups through an index are reported as SEARCH and do not
      // match.
      bool scan = detail == "SCAN tasks" || detail == "SCAN t" || detail.starts_with("SCAN tasks ") ||
                  detail.starts_with("SCAN t ");
      // That index holds the open top-level tasks only, whose number does not grow with the history.
      if (scan && !detail.ends_with("USING INDEX tasks_open")) {
        out.push_back(sql + "\n    " + detail);
      }
    }
  }
  return out;
}

// A user waits for each of these; none may cost a visit of every task in the store.
TEST(TaskStatements, NeverReadEveryTask) {
  DbKey::Bytes bytes;
  bytes.fill(3);
  auto db = Database::open_in_memory(DbKey::from_bytes(bytes));
  ASSERT_TRUE(db);
  // One pooled connection: every statement below is cached on it.
  auto opened = Store::open(std::move(*db));
  ASSERT_TRUE(opened) << message(opened.error());
  Store &store = *opened;
  std::map<std::string, std::string> found;  // scan → the first operation that ran it
  // Runs after the operation whose result it is given. Statements stay cached, so a scan shows up
  // again in each later check; emplace keeps the first entry, which names the operation that
  // brought it in.
  auto check = [&](std::string_view what, auto &&result) {
    EXPECT_TRUE(result) << what;
    auto scans = store.read([&](Connection &conn) -> std::expected<std::vector<std::string>, StoreError> {
      return scans_of_every_task(conn);
    });
    ASSERT_TRUE(scans);
    for (const std::string &scan : *scans) found.emplace(scan, what);
  };
  auto home = store::create_list(store, "Home", Position::end());
  auto work = store::create_list(store, "Work", Position::end());
  ASSERT_TRUE(home && work);
  auto top = store::create_task(store, home->id, std::nullopt, "Top", Position::end());
  ASSERT_TRUE(top);
  auto child = store::create_task(store, home->id, top->id, "Child", Position::end());
  // The first check also covers what was cached before it, such as the statements of creating
  // lists and the top-level task.
  check("create", child);
  check("update", store::update_task(store, child->id, TaskEdit{.title = "Renamed", .due = Due{may(3)}}));
  check("move in list", store::move_task(store, top->id, std::nullopt, Position::start()));
  // This carries the child along to the second list, which is why the reads that follow ask for
  // that list: it then holds both a top-level task and a subtask.
  check("move to list", store::move_task(store, top->id, work->id, Position::end()));
  check("tasks in list", store::tasks_in_list(store, work->id, false));
  check("page", store::tasks_in_list_limited(store, work->id, 60));
  check("subtasks", store::subtasks(store, top->id));
  check("subtask counts", store::subtask_counts(store, work->id));
  check("open counts", store::open_task_counts(store));
  check("starred", store::starred_tasks(store));
  check("dates", store::tasks_for_dates(store, may(1), may(31)));
  check("search", store::search(store, "renamed", 200));
  // The deletions come last because the reads before them need live rows to work on.
  check("delete task", store::delete_task(store, top->id));
  check("delete list", store::delete_list(store, home->id));
  EXPECT_TRUE(found.empty()) << ::testing::PrintToString(found);
}

}  // namespace
}  // namespace gornbrim
