/*
 * Runs the export, the deadline query and the import against a temporary store. Each test first
 * puts records straight into the store, with deleted, orphaned or misplaced ones among them, then
 * compares ids in order, whole tasks, counts, the clock and the change sent to subscribers. The
 * deadline query is checked against a filtered export_all, so the two must keep the same selection
 * and order. The import tests run their cases one after another on a single store, so a case can
 * depend on what the earlier ones left behind.
 */
#include <gtest/gtest.h>

#include "core/storage/export_import.h"
#include "core/storage/habit_store.h"
#include "core/storage/store.h"
#include "core/storage/task_store_fixture.h"
#include "core/storage/tasks.h"
#include "tests/support/temp_store.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using Code = StoreError::Code;
using testing::ids_of;
using testing::put_records;
using testing::records_of;
using testing::stored;
using testing::TempStore;
using testing::test_id;

// value() throws on text that is no sort key, so a mistyped key fails the test instead of quietly
// changing the order.
SortKey key(std::string_view text) { return SortKey::parse(text).value(); }

// Keeps the order of the input, so comparing the result checks the sorting as well as the
// selection.
std::vector<RecordId> list_ids(const std::vector<List> &lists) {
  std::vector<RecordId> out;
  for (const List &l : lists) out.push_back(l.id);
  return out;
}

TEST(Export, ListsLiveTasksOfLiveListsTopLevelBeforeSubtasks) {
  TempStore ts;
  const RecordId first = test_id(100), second = test_id(101), gone = test_id(102);
  // Stored out of order on purpose: by key the lists run Gone (A), First (F), Second (V).
  // Insertion order would fail the test, and a deleted list that slipped through would come first.
  put_records(ts, records_of<List>({{.id = second, .name = "Second", .sort_key = key("V")},
                                    {.id = gone, .name = "Gone", .sort_key = key("A"), .deleted = true},
                                    {.id = first, .name = "First", .sort_key = key("F")}}));
  put_records(
      ts,
      records_of<Task>({
          {.id = test_id(1), .list_id = second, .title = "Sub", .parent_id = test_id(2), .sort_key = key("B")},
          {.id = test_id(2), .list_id = second, .title = "Top", .sort_key = key("k")},
          {.id = test_id(3), .list_id = second, .title = "Done", .sort_key = key("z"), .completed_at = 5},
          {.id = test_id(4), .list_id = second, .title = "Deleted", .sort_key = key("a"), .deleted = true},
          {.id = test_id(5), .list_id = first, .title = "First's", .sort_key = key("z")},
          {.id = test_id(6), .list_id = gone, .title = "In a deleted list"},
          {.id = test_id(7), .list_id = second, .title = "Sub of sub", .parent_id = test_id(1), .sort_key = key("A")},
      }));
  auto exported = store::export_all(ts.store());
  ASSERT_TRUE(exported) << message(exported.error());
  EXPECT_EQ(list_ids(exported->lists), (std::vector<RecordId>{first, second}));
  // List F comes before V, so task 5 leads. In the second list the top-level tasks 2 (k) and 3 (z)
  // come before the subtasks 7 (A) and 1 (B), although A and B are the smaller keys. Task 7
  // precedes its own parent 1, as subtasks are ordered by key and not by depth. The completed task
  // 3 stays in; the deleted task 4 and task 6 of the deleted list do not.
  EXPECT_EQ(ids_of(exported->tasks),
            (std::vector<RecordId>{test_id(5), test_id(2), test_id(3), test_id(7), test_id(1)}));

  // Overwrites only the record bytes. The row in tasks still leads the query to them, so the
  // export must fail as a whole rather than leave task 3 out.
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'00' WHERE record_id = " + testing::sql_blob(test_id(3))), SQLITE_OK);
  EXPECT_EQ(store::export_all(ts.store()).error().code, Code::BadEncoding);
}

// The export's tasks that hold a deadline, in its order, found from the stored bytes: never one
// without a deadline (a title naming the field is read and dropped), never one the export leaves
// out, and a task with a deadline in a changed position keeps the export's place.
TEST(Export, TasksWithDeadlineAreTheExportsInItsOrder) {
  TempStore ts;
  const RecordId first = test_id(100), second = test_id(101), gone = test_id(102);
  const Date day = testing::date("2026-05-01");
  put_records(ts, records_of<List>({{.id = second, .name = "Second", .sort_key = key("V")},
                                    {.id = gone, .name = "Gone", .sort_key = key("A"), .deleted = true},
                                    {.id = first, .name = "First", .sort_key = key("F")}}));
  // Each reason to be left out has its own task: 3 has only the word in its title, 4 is deleted, 6
  // sits in a deleted list, and 7 has no deadline until the edit further down.
  put_records(ts, records_of<Task>({
                      {.id = test_id(1),
                       .list_id = second,
                       .title = "Sub",
                       .parent_id = test_id(2),
                       .sort_key = key("B"),
                       .deadline = day},
                      {.id = test_id(2), .list_id = second, .title = "Top", .sort_key = key("k"), .deadline = day},
                      {.id = test_id(3), .list_id = second, .title = "deadline", .sort_key = key("z")},
                      {.id = test_id(4), .list_id = second, .title = "Deleted", .deleted = true, .deadline = day},
                      {.id = test_id(5), .list_id = first, .title = "First's", .completed_at = 5, .deadline = day},
                      {.id = test_id(6), .list_id = gone, .title = "In a deleted list", .deadline = day},
                      {.id = test_id(7), .list_id = first, .title = "None", .sort_key = key("A")},
                  }));
  // Recomputed on each call, so the second comparison reflects the edits made in between. It
  // decodes every exported task and filters on the field itself, without the search in the stored
  // bytes.
  const auto expected = [&] {
    std::vector<Task> out = store::export_all(ts.store()).value().tasks;
    std::erase_if(out, [](const Task &task) { return !task.deadline; });
    return out;
  };
  auto found = store::exported_tasks_with_deadline(ts.store());
  ASSERT_TRUE(found) << message(found.error());
  EXPECT_EQ(ids_of(*found), (std::vector<RecordId>{test_id(5), test_id(2), test_id(1)}));
  EXPECT_EQ(*found, expected());

  // A cleared deadline (stored as Null) leaves; a deadline set later joins in the export's place.
  TaskEdit clear;
  // The clear has to be explicit, because a default Clearable means that the field stays as it is.
  clear.deadline = Clearable<Date>::clear();
  ASSERT_TRUE(store::update_task(ts.store(), test_id(2), clear));
  TaskEdit set;
  // Assigning a date goes through Clearable's converting constructor and makes this an edit that
  // sets the field.
  set.deadline = day;
  ASSERT_TRUE(store::update_task(ts.store(), test_id(7), set));
  // Task 2 is gone and task 7 leads: it shares the first list with task 5, and its key A sorts
  // before the default key that 5 was given.
  EXPECT_EQ(ids_of(store::exported_tasks_with_deadline(ts.store()).value()),
            (std::vector<RecordId>{test_id(7), test_id(5), test_id(1)}));
  EXPECT_EQ(store::exported_tasks_with_deadline(ts.store()).value(), expected());
}

TEST(Import, WritesListsThenTasksWhoseListIsStored) {
  TempStore ts;
  const RecordId stored_list = test_id(100), new_list = test_id(101);
  put_records(ts, records_of<List>({{.id = stored_list, .name = "Stored", .deleted = true}}));
  Habit habit{.id = test_id(102), .name = "Read", .weekly_goal = 1};
  // A record that exists but is not a list. A task naming its id as list_id must be skipped just
  // like one naming an unknown id.
  ASSERT_TRUE(store::save_habit(ts.store(), habit));
  // Milestone is a field the task view writes only when set: it survives an import that lacks it.
  put_records(ts,
              records_of<Task>(
                  {{.id = test_id(1), .list_id = stored_list, .title = "Old", .deleted = true, .milestone = true}}));

  struct Case {
    std::string_view what;
    std::vector<List> lists;
    std::vector<Task> tasks;
    store::ImportCounts counts;
    Change change;
  };
  // The order of the cases matters. Task 1 is restored while its list is still deleted, which
  // shows that a deleted list counts as stored; only the last case brings that list back. In the
  // third case, task 3 names an id with no record and task 4 names the habit, so one task of three
  // is counted.
  const Case cases[] = {
      {"nothing", {}, {}, {0, 0}, {}},
      {"a new list and a task of it",
       {{.id = new_list, .name = "New"}},
       {{.id = test_id(2), .list_id = new_list, .title = "Fresh"}},
       {1, 1},
       {.lists = true, .tasks = true}},
      {"tasks of a deleted stored list, of nothing and of a habit",
       {},
       {{.id = test_id(1), .list_id = stored_list, .title = "Restored"},
        {.id = test_id(3), .list_id = test_id(120), .title = "Orphan"},
        {.id = test_id(4), .list_id = habit.id, .title = "Of a habit"}},
       {0, 1},
       {.tasks = true}},
      {"the deleted list itself", {{.id = stored_list, .name = "Back"}}, {}, {1, 0}, {.lists = true}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Clock and subscription are taken anew for each case, before the import, so that what is
    // compared below comes from this import alone.
    Hlc clock = ts->last_hlc().value();
    auto changes = ts->subscribe();
    auto counts = store::import(ts.store(), c.lists, c.tasks);
    ASSERT_TRUE(counts) << message(counts.error());
    EXPECT_EQ(*counts, c.counts);
    EXPECT_GT(ts->last_hlc().value(), clock) << "one write commits, even an empty one";
    // An import that wrote no record must notify nobody, even though its write moved the clock.
    EXPECT_EQ(changes.try_recv(), c.change.any() ? std::optional(c.change) : std::nullopt);
  }
  EXPECT_EQ(store::list(ts.store(), stored_list)->name, "Back");
  EXPECT_FALSE(store::list(ts.store(), stored_list)->deleted);
  // Title and deletion flag come from the import, while the milestone comes from the record stored
  // before it: a merge, not a replacement.
  Task restored = store::task(ts.store(), test_id(1)).value();
  EXPECT_EQ(restored.title, "Restored");
  EXPECT_FALSE(restored.deleted);
  EXPECT_TRUE(restored.milestone);
  // The skipped tasks must be absent from the store, not merely left out of the count.
  EXPECT_EQ(store::task(ts.store(), test_id(3)).error().code, Code::Missing);
  EXPECT_EQ(store::task(ts.store(), test_id(4)).error().code, Code::Missing);
  EXPECT_EQ(store::task(ts.store(), test_id(2))->title, "Fresh");
}

TEST(Import, WritesNothingWhenAnythingIsInvalidOrFails) {
  TempStore ts;
  const RecordId home = test_id(100);
  const List good{.id = home, .name = "Home"};
  const Task task{.id = test_id(1), .list_id = home, .title = "Task"};
  struct Case {
    std::string_view what;
    std::vector<List> lists;
    std::vector<Task> tasks;
    bool fault;
    std::string_view error;
  };
  // A valid item stands before each invalid one, so an import that checked and wrote item by item
  // would leave records behind. The first two cases are refused before a write begins; the third
  // passes validation and fails inside the write, which must then undo the list and the task.
  const Case cases[] = {
      {"a list with a bad colour",
       {good, {.id = test_id(101), .name = "Bad", .color = "blue"}},
       {task},
       false,
       "invalid input: color has an invalid format"},
      {"a task with a blank title",
       {good},
       {task, {.id = test_id(2), .list_id = home, .title = " "}},
       false,
       "invalid input: title must not be blank"},
      {"a failing write", {good}, {task}, true, "injected fault"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Hlc clock = ts->last_hlc().value();
    auto changes = ts->subscribe();
    ts->inject_fault_before_outbox(c.fault);
    auto counts = store::import(ts.store(), c.lists, c.tasks);
    // Switched off at once, so that the fault covers the import and nothing that follows.
    ts->inject_fault_before_outbox(false);
    ASSERT_FALSE(counts);
    EXPECT_EQ(message(counts.error()), c.error);
    EXPECT_EQ(ts.value("SELECT count(*) FROM records"), "0");
    // The clock must be rolled back with the rows. This differs from an empty import, which
    // succeeds and does move it.
    EXPECT_EQ(ts->last_hlc().value(), clock);
    EXPECT_EQ(changes.try_recv(), std::nullopt);
  }
}

}  // namespace
}  // namespace gornbrim
