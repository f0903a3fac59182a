// Module app's task functions and module quick_add, through the shipped library as the
// interface layer calls them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage/db.h"
#include "core/storage/store.h"
#include "core/storage/tasks.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::testing {
namespace {

namespace fn = bridge::fn;
using bridge::DueDto;
using bridge::ErrorCode;
using bridge::PositionDto;
using bridge::PositionKind;
using bridge::QuickAddChipDto;
using bridge::QuickAddDto;
using bridge::QuickAddPart;
using bridge::SecretBytes;
using bridge::TaskDto;
using bridge::TaskEditDto;

// The instrumented library reads the pinned zone files the expected instants were made with.
CoreLibrary &core() { return CoreLibrary::instrumented(); }

// Every store in these tests has a key of 32 bytes of this value. The last Tasks test builds its
// file directly and uses the same fill, otherwise open() could not open that file afterwards.
constexpr std::uint8_t key_fill = 0x42;
const PositionDto at_end{.kind = PositionKind::end, .anchor = {}};
// Well-formed as an id, so it passes the parsing that answers "malformed id" and gets as far as
// the lookup, which answers not_found because no task or list here has it.
const std::string unknown_id = "00000000-0000-4000-8000-000000000000";
const FfiError not_open = FfiError::of(ErrorCode::notOpen, "store is not open");
const FfiError not_found = FfiError::of(ErrorCode::notFound, "not found");

// Tests expect the text as well as the code. Many refusals share ErrorCode::invalid, so the text
// is what tells which check answered first.
FfiError invalid(std::string text) { return FfiError::of(ErrorCode::invalid, std::move(text)); }

// The open store belongs to the library and outlives a fixture object, so each test closes it at
// both ends. Without that, a store left open by one test would answer calls that the next one
// expects to fail with not_open.
class Tasks : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core().call<fn::close_store>().ok()); }
  // GoogleTest runs TearDown before the fixture's members are destroyed, so the library lets go of
  // planner.db while dir still exists.
  void TearDown() override { EXPECT_TRUE(core().call<fn::close_store>().ok()); }

  // The zone stands for the device's own, which may differ from the zone of a due. A failed ASSERT
  // here returns from this helper alone, and the calling test goes on to its next line.
  void open(std::string zone = "UTC") {
    ASSERT_TRUE(core()
                    .call<fn::open_store>({.path = (dir / "planner.db").string(),
                                           .key = SecretBytes(std::vector<std::uint8_t>(32, key_fill)),
                                           .zone = std::move(zone)})
                    .ok());
  }
  std::string new_list(std::string name = "Home") {
    return core().call<fn::create_list>({.name = std::move(name), .kind = {}}).value().id;
  }
  // Tasks are appended, so the order of the create calls is the order in which lists show them.
  // The comparisons of titles below depend on that.
  TaskDto create(const std::string &list, std::string title, std::optional<std::string> parent = std::nullopt) {
    return core()
        .call<fn::create_task>(
            {.list_id = list, .parent_id = std::move(parent), .title = std::move(title), .position = at_end})
        .value();
  }
  // Returns the whole reply and not its value, because many tests want the error of a refused
  // edit. Fields left out of the edit are absent and leave the task as it was.
  Reply<TaskDto> update(const std::string &task, TaskEditDto edit) {
    return core().call<fn::update_task>({.task_id = task, .edit = std::move(edit)});
  }
  TaskDto complete(const std::string &task, bool done) {
    return core().call<fn::set_task_completed>({.task_id = task, .done = done}).value();
  }
  // Keeps the order of its input, so comparing the result checks the sorting of an answer as well
  // as its contents.
  static std::vector<std::string> titles(const std::vector<TaskDto> &tasks) {
    std::vector<std::string> out;
    for (const TaskDto &t : tasks) out.push_back(t.title);
    return out;
  }

  TempDir dir;
};

// One task goes through edits, ticks and an untick, and then a one-off task does the same. Each
// step starts from the state the one before it left, so moving a step changes the dates expected
// after it.
TEST_F(Tasks, CreateEditAndCompleteARepeatingTask) {
  open();
  std::string list = new_list();
  TaskDto created = create(list, "Water the plants");
  EXPECT_EQ(created.listId, list);
  EXPECT_EQ(created.title, "Water the plants");
  EXPECT_FALSE(created.done);
  EXPECT_FALSE(created.nextDate);
  EXPECT_EQ(created.subtaskCount, 0u);

  TaskDto edited = update(created.id, {.priority = 3,
                                       .due = DueDto{.date = "2024-05-10", .time = {}, .zone = {}},
                                       .reminders = std::vector<std::int32_t>{0, -60},
                                       .rrule = "FREQ=DAILY",
                                       .estimateMin = 25,
                                       .deadline = "2024-05-12"})
                       .value();
  EXPECT_EQ(edited.due, (DueDto{.date = "2024-05-10", .time = {}, .zone = {}}));
  EXPECT_EQ(edited.rrule, "FREQ=DAILY");
  EXPECT_EQ(edited.reminders, (std::vector<std::int32_t>{0, -60}));
  // Nothing is completed yet, so the open occurrence is the due date itself.
  EXPECT_EQ(edited.nextDate, "2024-05-10");
  EXPECT_EQ(edited.deadline, "2024-05-12");
  EXPECT_EQ(edited.estimateMin, 25);
  EXPECT_FALSE(edited.dueAt) << "an all-day occurrence has no instant";

  // An absent field means "leave alone", so removal needs a value of its own: 0 for the estimate
  // and the empty text for the deadline.
  TaskDto removed = update(created.id, {.estimateMin = 0, .deadline = ""}).value();
  EXPECT_FALSE(removed.estimateMin) << "0 removes the estimate";
  EXPECT_FALSE(removed.deadline) << "the empty text removes the deadline";
  EXPECT_EQ(removed.priority, 3) << "what the edit leaves out stays";
  // Puts the deadline back two days after the due of 2024-05-10, so that the ticks below can show
  // it moving with the occurrence.
  ASSERT_TRUE(update(created.id, {.deadline = "2024-05-12"}).ok());

  // Done moves the open occurrence, and its deadline, a day on; not done moves both back.
  TaskDto ticked = complete(created.id, true);
  EXPECT_FALSE(ticked.done) << "a repeating task is never done";
  // Ticking the occurrence of 05-10 sets this to the following day. With a daily rule that is also
  // the date of the next open occurrence, so the two fields agree here.
  EXPECT_EQ(ticked.completedUntil, "2024-05-11");
  EXPECT_EQ(ticked.nextDate, "2024-05-11");
  EXPECT_EQ(ticked.deadline, "2024-05-13");
  // This second tick moves the occurrence from 05-11 to 05-12. The untick after it goes back one
  // step, to 05-11 with the deadline on 05-13, and not to the original due.
  EXPECT_EQ(complete(created.id, true).nextDate, "2024-05-12");
  TaskDto unticked = complete(created.id, false);
  EXPECT_EQ(unticked.nextDate, "2024-05-11");
  EXPECT_EQ(unticked.deadline, "2024-05-13");
  // Reads the task again and compares all of it, which shows that the answer of the write and the
  // stored task agree.
  EXPECT_EQ(core().call<fn::get_task>({.task_id = created.id}).value(), unticked) << "as stored";

  // A one-off task that is done still shows its due date.
  TaskDto once = create(list, "Dentist");
  // Paris is two hours ahead of UTC on this date, so 15:30 there is 13:30 UTC. The device zone is
  // UTC, so the expected instant comes out right only if the due's own zone is used.
  ASSERT_TRUE(update(once.id, {.due = DueDto{.date = "2024-06-01", .time = "15:30", .zone = "Europe/Paris"}}).ok());
  TaskDto done = complete(once.id, true);
  EXPECT_TRUE(done.done);
  EXPECT_TRUE(done.completedAt);
  EXPECT_EQ(done.nextDate, "2024-06-01");
  EXPECT_EQ(done.dueAt, 1717248600000) << "2024-06-01T13:30:00Z";

  // A rule on a done task opens it again.
  TaskDto reopened = update(once.id, {.rrule = "FREQ=WEEKLY"}).value();
  EXPECT_FALSE(reopened.done);
  EXPECT_FALSE(reopened.completedAt);
  EXPECT_EQ(reopened.nextDate, "2024-06-01");
  // The task has FREQ=WEEKLY at this point. An edit that took the new rule would show FREQ=DAILY,
  // and one that ignored both fields would still show FREQ=WEEKLY, so an absent rule proves the
  // flag was applied.
  EXPECT_EQ(update(once.id, {.rrule = "FREQ=DAILY", .clearRrule = true}).value().rrule, std::nullopt)
      << "the clear flag wins over the rule beside it";
}

// Where an edit has more than one thing wrong, the error shows which check ran first. The steps go
// from checks that need no store to those that need the stored task.
TEST_F(Tasks, EditsRefuseBadDatesBeforeTheStoreAndClearFlagsWin) {
  // Dates are read before the store is borrowed, the task id after it.
  EXPECT_EQ(update("nope", {.deadline = "2024-13-01"}).error(), invalid("malformed date"));
  // Without a date in the edit nothing is refused before the store is needed, so the malformed id
  // goes unnoticed. The same call further down, with a store open, answers "malformed id".
  EXPECT_EQ(update("nope", {.title = "x"}).error(), not_open);
  open();
  std::string list = new_list();
  TaskDto task = create(list, "Call Ana");
  // Sets a due and a lantern date, so that the clear flags near the end of the test have something
  // to remove.
  ASSERT_TRUE(
      update(task.id, {.due = DueDto{.date = "2024-05-10", .time = {}, .zone = {}}, .lantern = "2024-05-10"}).ok());

  struct Case {
    DueDto due;
    std::string error;
  };
  // All the rows go to the same existing task, so the id and the store cannot be the cause of a
  // refusal. Dates and times must have their full zero-padded form, and 24:00 is not a time.
  for (const Case &c : {
           // The zone is unknown too, yet the date's error is the one expected, so the date is
           // checked ahead of the zone.
           Case{{.date = "2024-5-10", .time = "09:00", .zone = "Not/AZone"}, "malformed date"},
           Case{{.date = "10.05.2024", .time = {}, .zone = {}}, "malformed date"},
           Case{{.date = "2024-05-10", .time = "09:00", .zone = {}}, "a timed due needs a timezone"},
           Case{{.date = "2024-05-10", .time = "24:00", .zone = "UTC"}, "malformed time"},
           Case{{.date = "2024-05-10", .time = "9:00", .zone = "UTC"}, "malformed time"},
           Case{{.date = "2024-05-10", .time = "09:00:00", .zone = "UTC"}, "malformed time"},
           Case{{.date = "2024-05-10", .time = "09:00", .zone = "Mars/Olympus_Mons"}, "unknown timezone"},
       }) {
    EXPECT_EQ(update(task.id, {.due = c.due}).error(), invalid(c.error))
        << c.due.date << " " << c.due.time.value_or("");
  }
  // The empty text does not remove a lantern date as it does a deadline. It is read as a date and
  // refused, and removal goes through clearLantern.
  EXPECT_EQ(update(task.id, {.lantern = ""}).error(), invalid("malformed date"));
  EXPECT_EQ(update(task.id, {.deadline = "soon"}).error(), invalid("malformed date"));
  EXPECT_EQ(update("nope", {.title = "x"}).error(), invalid("malformed id"));
  EXPECT_EQ(update(unknown_id, {.title = "x"}).error(), not_found);
  EXPECT_EQ(update(task.id, {.title = "  "}).error(), invalid("invalid input: title must not be blank"));
  // Priority 3 was accepted in the test above, so 4 is the first value past the upper bound.
  EXPECT_EQ(update(task.id, {.priority = 4}).error(), invalid("invalid input: priority is out of range"));

  // The zone name is unknown but causes no error, because without a time it is neither looked up
  // nor kept. The stored due comes back with an empty zone.
  EXPECT_EQ(update(task.id, {.due = DueDto{.date = "2024-05-11", .time = {}, .zone = "Not/AZone"}}).value().due,
            (DueDto{.date = "2024-05-11", .time = {}, .zone = {}}))
      << "a zone without a time makes an all-day due";
  // A reminder has to be present for the next line to be refused, since clearing the due alone
  // would leave a reminder with no date to count from.
  ASSERT_TRUE(update(task.id, {.reminders = std::vector<std::int32_t>{-15}}).ok());
  EXPECT_EQ(update(task.id, {.clearDue = true}).error(), invalid("invalid input: reminders requires a due date"));
  // Emptying the reminders in the same edit makes clearDue acceptable, so the rules apply to the
  // task as the whole edit leaves it. Either "junk" would answer "malformed date" if it were read,
  // so success shows that both flags are looked at first.
  TaskDto cleared = update(task.id, {.due = DueDto{.date = "junk", .time = {}, .zone = {}},
                                     .clearDue = true,
                                     .reminders = std::vector<std::int32_t>{},
                                     .lantern = "junk",
                                     .clearLantern = true})
                        .value();
  EXPECT_FALSE(cleared.due) << "clearDue wins and the due beside it is not read";
  EXPECT_FALSE(cleared.nextDate);
  EXPECT_FALSE(cleared.lanternOn);

  TaskDto timed =
      update(task.id, {.due = DueDto{.date = "2024-05-11", .time = "18:05", .zone = "Asia/Tokyo"}, .evening = true})
          .value();
  EXPECT_EQ(timed.due, (DueDto{.date = "2024-05-11", .time = "18:05", .zone = "Asia/Tokyo"}));
  EXPECT_FALSE(timed.evening) << "evening belongs to an all-day due";
  // This edit does not mention evening, yet it now reads true. The flag from the edit before was
  // stored and merely not shown while the due had a time.
  EXPECT_TRUE(update(task.id, {.due = DueDto{.date = "2024-05-11", .time = {}, .zone = {}}}).value().evening);
}

// Several calls here have two faults at once, so that the error tells the order of the checks: ids
// read ahead of the store, then the store, then what is in it.
TEST_F(Tasks, CreateChecksItsArgumentsInOrder) {
  const std::string some_id = "0b7a4a2e-3c1d-4f6e-9a8b-1c2d3e4f5a6b";
  // The list id is malformed too and would give the same text. With no store open, though, a list
  // id read after the store would have answered not_open, as the next call shows.
  EXPECT_EQ(
      core().call<fn::create_task>({.list_id = "x", .parent_id = "bad", .title = "t", .position = at_end}).error(),
      invalid("malformed id"))
      << "the parent is read before the store";
  EXPECT_EQ(
      core().call<fn::create_task>({.list_id = "x", .parent_id = some_id, .title = "t", .position = at_end}).error(),
      not_open)
      << "the store before the list";
  // Both ids are malformed and share one error text, so this shows that a bad id is noticed before
  // the store but not which of the two is read first.
  EXPECT_EQ(core().call<fn::move_task>({.task_id = "x", .target_list_id = "bad", .position = at_end}).error(),
            invalid("malformed id"));
  EXPECT_EQ(core().call<fn::restore>({.ids = {"bad"}}).error(), invalid("malformed id"));
  EXPECT_EQ(core().call<fn::restore>({.ids = {some_id}}).error(), not_open);
  EXPECT_EQ(core().call<fn::get_starred_tasks>().error(), not_open);
  // An empty query finds nothing in an open store, but that shortcut does not hide a store that is
  // closed.
  EXPECT_EQ(core().call<fn::search_tasks>({.query = ""}).error(), not_open);

  open();
  std::string list = new_list();
  std::string other = new_list("Work");
  TaskDto parent = create(list, "Trip");
  TaskDto child = create(list, "Pack", parent.id);
  EXPECT_EQ(child.parentId, parent.id);
  const FfiError bad_parent = invalid("invalid input: parent_id has an invalid format");
  // Varies just the list and the parent, so the two refusals below differ from an accepted call in
  // nothing but how those two relate.
  auto create_under = [&](const std::string &in, const std::string &under) {
    return core().call<fn::create_task>({.list_id = in, .parent_id = under, .title = "t", .position = at_end});
  };
  EXPECT_EQ(create_under(list, child.id).error(), bad_parent) << "no subtask of a subtask";
  EXPECT_EQ(create_under(other, parent.id).error(), bad_parent) << "no parent in another list";
  EXPECT_EQ(
      core().call<fn::create_task>({.list_id = unknown_id, .parent_id = {}, .title = "t", .position = at_end}).error(),
      not_found);
  // The kinds before and after are relative to another task, so an absent anchor is refused, while
  // at_end leaves its anchor empty without harm.
  EXPECT_EQ(
      core()
          .call<fn::create_task>(
              {.list_id = list, .parent_id = {}, .title = "t", .position = {.kind = PositionKind::after, .anchor = {}}})
          .error(),
      invalid("position needs an anchor id"));
  EXPECT_EQ(core()
                .call<fn::create_task>({.list_id = list,
                                        .parent_id = {},
                                        .title = "First",
                                        .position = {.kind = PositionKind::before, .anchor = parent.id}})
                .value()
                .title,
            "First");
  // Only top-level tasks are listed, so "Pack" is missing. No task titled "t" appears either,
  // which shows that the refused creations left nothing in this list.
  EXPECT_EQ(titles(core().call<fn::get_tasks>({.list_id = list, .include_done = false}).value()),
            (std::vector<std::string>{"First", "Trip"}));
}

// The setup is one open task with a done and an open subtask, and two done tasks. That way each
// count and listing below would differ if it mixed up subtasks, done tasks or lists.
TEST_F(Tasks, ListsPagesSubtasksStarsAndCounts) {
  open();
  std::string list = new_list();
  TaskDto a = create(list, "A");
  TaskDto b = create(list, "B");
  TaskDto c = create(list, "C");
  TaskDto a1 = create(list, "A1", a.id);
  create(list, "A2", a.id);
  complete(a1.id, true);
  complete(b.id, true);
  complete(c.id, true);

  std::vector<TaskDto> open_only = core().call<fn::get_tasks>({.list_id = list, .include_done = false}).value();
  ASSERT_EQ(titles(open_only), std::vector<std::string>{"A"});
  // Done subtasks are part of the total: A1 and A2 make 2, and subtasksDone says that one of them
  // is finished. Completing A1 leaves its parent open.
  EXPECT_EQ(open_only[0].subtaskCount, 2u);
  EXPECT_EQ(open_only[0].subtasksDone, 1u);
  EXPECT_EQ(core().call<fn::get_task>({.task_id = a.id}).value().subtaskCount, 2u);
  std::vector<TaskDto> subtasks = core().call<fn::get_subtasks>({.parent_id = a.id}).value();
  EXPECT_EQ(titles(subtasks), (std::vector<std::string>{"A1", "A2"}));
  EXPECT_EQ(subtasks[0].subtaskCount, 0u) << "a subtask has none of its own";
  // With done tasks included, all of them keep their place in the list. The paged call below
  // differs, as it puts the open ones first and then the done ones by time of completion.
  EXPECT_EQ(titles(core().call<fn::get_tasks>({.list_id = list, .include_done = true}).value()),
            (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(titles(core().call<fn::get_tasks_page>({.list_id = list, .done_limit = 0}).value()),
            std::vector<std::string>{"A"});
  // B and C may be completed within one millisecond; the tie goes to the lower id.
  TaskDto done_b = core().call<fn::get_task>({.task_id = b.id}).value();
  TaskDto done_c = core().call<fn::get_task>({.task_id = c.id}).value();
  // The completion time is negated so that the smaller pair is the later one. If B was completed
  // at 1000 and C at 1001, the pairs start with -1000 and -1001, C's is smaller and "C" is
  // expected. Equal times fall through to the ids.
  std::string latest = std::pair(-*done_b.completedAt, b.id) < std::pair(-*done_c.completedAt, c.id) ? "B" : "C";
  // The limit applies to done tasks alone. A is open and is returned whatever the limit, as the
  // call with 0 above shows.
  EXPECT_EQ(titles(core().call<fn::get_tasks_page>({.list_id = list, .done_limit = 1}).value()),
            (std::vector<std::string>{"A", latest}))
      << "the latest completed first";
  // B and C make the 2. A1 is completed as well, but it is a subtask.
  EXPECT_EQ(core().call<fn::get_done_count>({.list_id = list}).value(), 2u) << "subtasks are not counted";
  EXPECT_EQ(core().call<fn::get_done_count>({.list_id = "x"}).error(), invalid("malformed id"));

  ASSERT_TRUE(update(a.id, {.starred = true}).ok());
  ASSERT_TRUE(update(c.id, {.starred = true}).ok());
  // C has a star too but is done, so it is left out.
  EXPECT_EQ(titles(core().call<fn::get_starred_tasks>().value()), std::vector<std::string>{"A"}) << "open ones only";

  // Moving to another list takes the subtasks along and makes the task top-level there.
  std::string other = new_list("Work");
  // The id stays the same across the move, and the subtask count read from the new list shows that
  // A1 and A2 still belong to the task.
  ASSERT_TRUE(core().call<fn::move_task>({.task_id = a.id, .target_list_id = other, .position = at_end}).ok());
  std::vector<TaskDto> moved = core().call<fn::get_tasks>({.list_id = other, .include_done = false}).value();
  ASSERT_EQ(titles(moved), std::vector<std::string>{"A"});
  EXPECT_EQ(moved[0].subtaskCount, 2u);
  EXPECT_EQ(core().call<fn::move_task>({.task_id = a.id, .target_list_id = unknown_id, .position = at_end}).error(),
            not_found);
}

TEST_F(Tasks, DeleteThenRestoreBringsBackTheTaskAndItsSubtasks) {
  open();
  std::string list = new_list();
  TaskDto parent = create(list, "Trip");
  TaskDto child = create(list, "Pack", parent.id);
  TaskDto other = create(list, "Other");
  ASSERT_TRUE(update(parent.id, {.due = DueDto{.date = "2024-05-10", .time = {}, .zone = {}}}).ok());

  // The answer names every task that was deleted, the parent first. It can be handed to restore as
  // it is, which is how an undo works.
  std::vector<std::string> deleted = core().call<fn::delete_task>({.task_id = parent.id}).value();
  EXPECT_EQ(deleted, (std::vector<std::string>{parent.id, child.id}));
  EXPECT_EQ(core().call<fn::get_task>({.task_id = parent.id}).error(), not_found) << "a deleted task is gone";
  EXPECT_EQ(core().call<fn::get_task>({.task_id = child.id}).error(), not_found) << "and so are its subtasks";
  EXPECT_EQ(titles(core().call<fn::get_tasks>({.list_id = list, .include_done = true}).value()),
            std::vector<std::string>{"Other"});

  // The bad id comes last, after two that could be restored. Nothing may come back, so all ids
  // have to be parsed before the first one is acted on.
  std::vector<std::string> with_bad = deleted;
  with_bad.push_back("not-an-id");
  EXPECT_EQ(core().call<fn::restore>({.ids = with_bad}).error(), invalid("malformed id"));
  EXPECT_EQ(titles(core().call<fn::get_tasks>({.list_id = list, .include_done = true}).value()),
            std::vector<std::string>{"Other"})
      << "one bad id restores nothing";

  // An undo may name tasks that changed since the deletion, so ids that are well-formed but have
  // nothing to restore do not fail the call.
  std::vector<std::string> undo = deleted;
  undo.push_back(unknown_id);  // names nothing: passed over
  undo.push_back(other.id);    // live: left as it is
  ASSERT_TRUE(core().call<fn::restore>({.ids = undo}).ok());
  std::vector<TaskDto> back = core().call<fn::get_tasks>({.list_id = list, .include_done = true}).value();
  // Trip is ahead of Other again, so a restored task returns to its old place and is not appended.
  // Pack is a subtask and shows up in the count on the next line.
  EXPECT_EQ(titles(back), (std::vector<std::string>{"Trip", "Other"}));
  EXPECT_EQ(back[0].subtaskCount, 1u);
  EXPECT_EQ(back[0].nextDate, "2024-05-10");
  EXPECT_TRUE(core().call<fn::get_task>({.task_id = child.id}).ok()) << "restored, it reads again";
  EXPECT_EQ(core().call<fn::delete_task>({.task_id = unknown_id}).error(), not_found);
}

TEST_F(Tasks, SearchFindsWordPrefixesAndNothingForAQueryWithoutWords) {
  open();
  std::string list = new_list();
  create(list, "Buy lanterns for Tết");
  create(list, "Lantern festival");
  TaskDto done = create(list, "Old lantern");
  complete(done.id, true);
  create(list, "Milk");

  // None of these holds a word, the last being punctuation alone. The answer is an empty result,
  // not an error and not every task.
  for (const char *query : {"", "   ", "?! -- ..."}) {
    EXPECT_TRUE(core().call<fn::search_tasks>({.query = query}).value().empty()) << '"' << query << '"';
  }
  // The prefix matches "lanterns", "Lantern" and "lantern", so upper and lower case do not matter.
  // "Milk" is the one title without a match.
  std::vector<TaskDto> found = core().call<fn::search_tasks>({.query = "lant"}).value();
  ASSERT_EQ(found.size(), 3u);
  // Only the last place is checked, since the order of the two open matches is not what this test
  // is about.
  EXPECT_EQ(found.back().title, "Old lantern") << "open tasks before completed ones";
  // All three lantern titles match the first word, but "fest" is a prefix of a word in just one of
  // them.
  EXPECT_EQ(titles(core().call<fn::search_tasks>({.query = "lantern fest"}).value()),
            std::vector<std::string>{"Lantern festival"})
      << "every word must match";
}

// A repeating task's next open occurrence is looked for in windows of 15, 400 and 1,098 days.
TEST_F(Tasks, TheNextDateOfARepeatingTaskAfterOneCompletion) {
  open("Asia/Ho_Chi_Minh");
  std::string list = new_list();
  struct Case {
    std::string rrule;
    // Absent when no further occurrence is found, either because the rule has ended or because the
    // next one lies beyond the widest window.
    std::optional<std::string> next;
    std::optional<std::string> deadline;  // the due's is two days later
  };
  // From 2024-01-10 the next dates are 1, 31, 731 and 1,096 days away, so each window is needed by
  // some row. Every fourth year gives 1,461 days, past the limit of 1,098, and COUNT=1 has no
  // second occurrence, so both rows expect no date.
  for (const Case &c : {
           Case{"FREQ=DAILY", "2024-01-11", "2024-01-13"},
           Case{"FREQ=MONTHLY", "2024-02-10", "2024-02-12"},
           Case{"FREQ=YEARLY;INTERVAL=2", "2026-01-10", "2026-01-12"},
           Case{"FREQ=YEARLY;INTERVAL=3", "2027-01-10", "2027-01-12"},
           Case{"FREQ=YEARLY;INTERVAL=4", {}, {}},
           Case{"FREQ=DAILY;COUNT=1", {}, {}},
       }) {
    TaskDto task = create(list, c.rrule);
    ASSERT_TRUE(update(task.id, {.due = DueDto{.date = "2024-01-10", .time = {}, .zone = {}},
                                 .rrule = c.rrule,
                                 .deadline = "2024-01-12"})
                    .ok());
    TaskDto after = complete(task.id, true);
    EXPECT_EQ(after.nextDate, c.next) << c.rrule;
    // The deadline keeps its distance of two days from the occurrence. Where there is no next
    // occurrence, there is no deadline to show either.
    EXPECT_EQ(after.deadline, c.deadline) << c.rrule;
    EXPECT_FALSE(after.dueAt) << c.rrule;
  }
}

// Kiritimati runs 25 hours ahead of Pago Pago: an occurrence just after midnight there falls
// on the day before yesterday on the device, before the device's own midnight of that date
// less a day. Instants by Python's zoneinfo.
TEST_F(Tasks, TheNextDateOfATimedRepeatingTaskInAZoneFarAheadOfTheDevice) {
  open("Pacific/Pago_Pago");
  std::string list = new_list();
  TaskDto task = create(list, "Call the atoll");
  // Half past midnight on 29 December at UTC+14 is 10:30 UTC on the 28th, which is 23:30 on the
  // 27th in Pago Pago at UTC-11. The date expected below is still the 29th, the one in the due's
  // own zone.
  TaskDto fresh = update(task.id, {.due = DueDto{.date = "2024-12-29", .time = "00:30", .zone = "Pacific/Kiritimati"},
                                   .rrule = "FREQ=DAILY"})
                      .value();
  EXPECT_EQ(fresh.nextDate, "2024-12-29") << "the due is the first occurrence";
  EXPECT_EQ(fresh.dueAt, 1735381800000);
  TaskDto ticked = complete(task.id, true);
  EXPECT_EQ(ticked.completedUntil, "2024-12-30");
  EXPECT_EQ(ticked.nextDate, "2024-12-30") << "the open occurrence right after the ticked one";
  // Exactly 86,400,000 milliseconds after the first instant, as the zone's offset does not change
  // between the two days. A search that started at the device's date could skip this occurrence
  // and show a later one.
  EXPECT_EQ(ticked.dueAt, 1735468200000);
}

// Instants by Python's zoneinfo (testdata/make_due_instants.py), for dues in zones other than
// the device's, in gaps and in repeated hours.
TEST_F(Tasks, DueInstantsOfTimedDuesMatchAnIndependentConversion) {
  open("Asia/Tokyo");
  std::string list = new_list();
  std::ifstream data(source_path("core/bridge/api/testdata/due_instants.txt"));
  ASSERT_TRUE(data) << "testdata missing";
  std::string line;
  int rows = 0;
  while (std::getline(data, line)) {
    // Comment and blank lines are not counted in rows, so the total at the end covers data lines
    // alone.
    if (line.empty() || line[0] == '#') continue;
    std::istringstream in(line);
    std::string kind, zone, day, time;
    std::int64_t ms = 0;
    ASSERT_TRUE(in >> kind >> zone >> day >> time >> ms) << line;
    ++rows;
    TaskDto task = create(list, line);
    TaskEditDto edit{.due = DueDto{.date = day, .time = time, .zone = zone}};
    // A daily row tests the instant of a computed occurrence and not of the due itself. The due is
    // set one day early with a daily rule, so that one completion brings the open occurrence to
    // the row's day.
    if (kind == "daily") {
      auto date = parse_date(day);
      ASSERT_TRUE(date) << line;
      // For a row of 2024-03-31 the due would become 2024-03-30. Both helpers work on calendar
      // dates, so a change of clocks between the two days does not matter.
      edit.due->date = format_date(*add_days(*date, -1));
      edit.rrule = "FREQ=DAILY";
    }
    TaskDto shown = update(task.id, edit).value();
    if (kind == "daily") shown = complete(task.id, true);
    EXPECT_EQ(shown.nextDate, day) << line;
    EXPECT_EQ(shown.dueAt, ms) << line;
    EXPECT_EQ(shown.due->zone, zone) << "kept as stored";
  }
  // Guards against a file that is empty or cut short, with which the loop would pass without
  // checking much. A row added to the data has to be counted here too.
  EXPECT_EQ(rows, 9);
}

// The counts of a list cannot be read (a subtask's parent link in its index row is broken),
// while its tasks can still be written.
TEST_F(Tasks, AWriteThatCommittedIsAnsweredEvenWhenItsSubtasksCannotBeCounted) {
  std::string parent_id;
  {
    // This block writes the file through the storage layer, and its scope ends before open() is
    // called, so the direct store is gone by the time the library opens the same file. Only
    // parent_id is carried out of it.
    std::vector<std::uint8_t> bytes(32, key_fill);
    auto database =
        Database::open(dir / "planner.db", DbKey::from_bytes(std::span<std::uint8_t, 32>(bytes.data(), 32)));
    auto store = Store::open(std::move(database.value()));
    RecordId list = store::create_list(*store, "Home", Position::end()).value().id;
    RecordId parent = store::create_task(*store, list, std::nullopt, "Trip", Position::end()).value().id;
    RecordId child = store::create_task(*store, list, parent, "Pack", Position::end()).value().id;
    parent_id = parent.fmt();
    auto broken = store->read([&](Connection &conn) -> std::expected<int, StoreError> {
      // An SQLite blob literal takes hex digits alone, so the dashes of the printed id are dropped
      // before it goes between the quotes.
      std::string hex = child.fmt();
      std::erase(hex, '-');
      // The parent link becomes a blob of two bytes, too short for an id, while the parent's own
      // row stays as it was. Counting its subtasks then fails without harming anything the later
      // writes touch.
      std::string sql = "UPDATE tasks SET parent_id = x'0102' WHERE id = x'" + hex + "'";
      return sqlite3_exec(conn.handle(), sql.c_str(), nullptr, nullptr, nullptr);
    });
    // SQLite also answers SQLITE_OK for an update that matches no row. That the child's row was
    // really changed is shown by the failing read below.
    ASSERT_EQ(broken.value(), SQLITE_OK);
  }
  open();
  Reply<TaskDto> read = core().call<fn::get_task>({.task_id = parent_id});
  ASSERT_FALSE(read.ok()) << "a read fails as its counts do";

  // The rename is already stored when the counting fails. An error here would make the caller
  // believe that nothing was written, so the task is answered all the same.
  TaskDto renamed = update(parent_id, {.title = "Trip to Huế"}).value();
  EXPECT_EQ(renamed.title, "Trip to Huế");
  TaskDto done = complete(parent_id, true);
  EXPECT_TRUE(done.done);
  // The title comes from a second write that did not set it, so the first one was kept.
  EXPECT_EQ(done.title, "Trip to Huế");
}

// ---------------------------------------------------------------------------------------------

Reply<QuickAddDto> parse(std::string text, std::string now = "2026-03-10T14:00",
                         std::vector<std::string> lists = {"Cá nhân", "Công việc"},
                         std::vector<QuickAddPart> off = {}) {
  // The default moment is a Tuesday afternoon, fixed so that relative words give the same dates on
  // any day the tests run. Lists are matched by name and answered by their index in list_names.
  return core().call<fn::parse_quick_add>({.text = std::move(text),
                                           .now = std::move(now),
                                           .day_first = true,
                                           .list_names = std::move(lists),
                                           .parts_off = std::move(off)});
}

TEST(QuickAdd, ReadsTheLineWithoutAStore) {
  ASSERT_TRUE(core().call<fn::close_store>().ok());
  // "thứ 6" is Friday, the 13th after Tuesday the 10th, and "3 giờ chiều" is three in the
  // afternoon. "#cong viec" finds "Công việc" at index 1 without its accents, and two exclamation
  // marks give priority 2.
  QuickAddDto draft = parse("Họp nhóm thứ 6 lúc 3 giờ chiều #cong viec !!").value();
  // What was recognised is cut from the title. Chips point into the original text with an
  // exclusive end: "Họp nhóm " takes 9 units, so "thứ 6" covers 9 to 14.
  EXPECT_EQ(draft, (QuickAddDto{.title = "Họp nhóm",
                                .date = "2026-03-13",
                                .time = "15:00",
                                .rrule = {},
                                .priority = 2,
                                .list = 1,
                                .evening = false,
                                .chips = {{.part = QuickAddPart::date, .start = 9, .end = 14},
                                          {.part = QuickAddPart::time, .start = 15, .end = 30},
                                          {.part = QuickAddPart::list, .start = 31, .end = 41},
                                          {.part = QuickAddPart::priority, .start = 42, .end = 44}}}));
  EXPECT_EQ(parse("Họp nhóm thứ 6 lúc 3 giờ chiều #cong viec !!").value(), draft) << "the same every time";
  QuickAddDto repeat = parse("run every morning at 7am").value();
  EXPECT_EQ(repeat.rrule, "FREQ=DAILY");
  EXPECT_EQ(repeat.time, "07:00");
  EXPECT_EQ(parse("Họp tối nay").value().evening, true);

  // A part that is switched off stays in the title as typed and gets no chip. The line holds only
  // a date and a list, both off, so nothing is recognised.
  QuickAddDto off = parse("Họp nhóm thứ 6 #cong viec", "2026-03-10T14:00", {"Cá nhân", "Công việc"},
                          {QuickAddPart::date, QuickAddPart::list})
                        .value();
  EXPECT_EQ(off.title, "Họp nhóm thứ 6 #cong viec");
  EXPECT_TRUE(off.chips.empty());
}

TEST(QuickAdd, ChipOffsetsCountUtf16CodeUnits) {
  // 🎉 is one character outside the Basic Multilingual Plane (two units); ọ and ẹ are one each.
  QuickAddDto draft = parse("🎉 Gọi mẹ ngày mai 9h sáng").value();
  EXPECT_EQ(draft.date, "2026-03-11");
  // The emoji takes 2 units, so "ngày mai" starts at 10. Counting whole characters would give 9,
  // and every chip after the emoji would mark the wrong text.
  EXPECT_EQ(draft.chips, (std::vector<QuickAddChipDto>{{.part = QuickAddPart::date, .start = 10, .end = 18},
                                                       {.part = QuickAddPart::time, .start = 19, .end = 26}}));
  // Two characters of two units each and a space put "tomorrow" at 5, and its 8 letters end at 13.
  EXPECT_EQ(parse("𝄞𝄞 tomorrow").value().chips,
            (std::vector<QuickAddChipDto>{{.part = QuickAddPart::date, .start = 5, .end = 13}}));
}

TEST(QuickAdd, NowMustBeADateAndATimeToTheMinute) {
  const FfiError bad_now = invalid("now is not YYYY-MM-DDTHH:MM");
  // In turn: nothing at all, seconds added, a space for the T, no time, an hour past 23, a day
  // that does not exist and an hour of one digit.
  for (const char *now : {"", "2026-03-10T14:00:00", "2026-03-10 14:00", "2026-03-10", "2026-03-10T24:00",
                          "2026-02-30T10:00", "2026-03-10T4:00"}) {
    EXPECT_EQ(parse("call mom tomorrow", now).error(), bad_now) << now;
  }
  // The last minute of a year is accepted, and the day after it has to carry into the month and
  // the year.
  EXPECT_EQ(parse("call mom tomorrow", "2026-12-31T23:59").value().date, "2027-01-01");
}

}  // namespace
}  // namespace gornbrim::testing
