/*
 * Exercises the store calls that create, place, edit, move and delete lists and tasks, each test
 * against a TempStore of its own. Rows are seeded through the store's own calls, or through
 * put_records where ids, sort keys or parent links must be fixed by hand, and are then read back
 * as typed items, raw records or plain SQL. Besides the values, the tests check what a write
 * leaves around them: the stamp on a field, the change a subscriber receives and the outbox row.
 * Refusals are compared by error code or message text. Sort keys depend on the siblings alive at
 * the time, so the order in which a test creates and deletes items decides the keys it expects.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "core/storage/internal/rows.h"
#include "core/storage/store.h"
#include "core/storage/task_store_fixture.h"
#include "core/storage/tasks.h"
#include "tests/support/temp_store.h"

namespace gornbrim {
namespace task_writes_test {

using Code = StoreError::Code;
using testing::ids_of;
using testing::new_list;
using testing::new_task;
using testing::put_records;
using testing::records_of;
using testing::sql_blob;
using testing::stamp_of;
using testing::stored;
using testing::TempStore;
using testing::test_id;

// Computes a key inside a write because task_sort_key takes a Writer, but stores no task with it.
// One test can therefore ask for many positions in turn without the answers influencing each
// other.
std::expected<SortKey, StoreError> task_key(TempStore &ts, const RecordId &list_id,
                                            const std::optional<RecordId> &parent_id, const Position &position,
                                            const std::optional<RecordId> &excluded = std::nullopt) {
  return ts->write([&](Writer &w) { return store::task_sort_key(w, list_id, parent_id, position, excluded); });
}

// Folds the key and the error into one string, so a table of cases can hold either outcome in the
// same column and a failure prints readable text.
std::string text_of(const std::expected<SortKey, StoreError> &key) {
  return key ? key->text() : "error: " + message(key.error());
}

// value() throws on text that SortKey refuses, so a mistyped key in a test stops that test instead
// of being compared.
SortKey key(std::string_view text) { return SortKey::parse(text).value(); }

// Builds the expected key with SortKey itself, so tests need not spell out keys that depend on the
// splitting rule. A missing bound leaves that end open; bounds with no key between them make
// value() throw.
std::string between(std::optional<std::string_view> lower, std::optional<std::string_view> upper) {
  return SortKey::between(lower ? std::optional(key(*lower)) : std::nullopt,
                          upper ? std::optional(key(*upper)) : std::nullopt)
      .value()
      .text();
}

// Runs the same four positions twice, first in an empty list and then beside one live sibling.
// With no sibling, start and end both give "V"; beside a sibling at "V", start gives "F" and end
// gives "k".
TEST(TaskSortKey, PlacesAnItemAmongTheLiveSiblings) {
  TempStore ts;
  RecordId home = new_list(ts);
  // An id that no row has. Round 0 uses it as the anchor, because a list without tasks offers
  // none.
  RecordId nowhere = test_id(9);
  struct Case {
    Position position;
    std::string_view empty;     // no sibling
    std::string_view one_at_v;  // one sibling keyed V
  };
  RecordId first{};
  for (int round = 0; round < 2; ++round) {
    if (round == 1) {
      first = new_task(ts, home, "Only");
      ASSERT_EQ(store::task(ts.store(), first)->sort_key.text(), "V");
      // A deleted sibling is no sibling.
      RecordId gone = new_task(ts, home, "Gone");
      // Gone was appended after the task at "V" and so took "k". If it still counted, the end
      // position would need a key above "k", and the expected "k" below would fail.
      ASSERT_TRUE(store::delete_task(ts.store(), gone));
    }
    for (const Case &c : std::initializer_list<Case>{
             {Position::start(), "V", "F"},
             {Position::end(), "V", "k"},
             {Position::before(round ? first : nowhere), "error: not found", "F"},
             {Position::after(round ? first : nowhere), "error: not found", "k"},
         }) {
      // The positions carry no name of their own, so the round and the numeric kind are what
      // identifies a failing case.
      SCOPED_TRACE(::testing::Message() << "round " << round << ", kind " << static_cast<int>(c.position.kind));
      EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, c.position)), round ? c.one_at_v : c.empty);
    }
  }
}

// Passing the excluded id mimics a move: the item is dropped from the siblings before its position
// is worked out. It can then be neither its own anchor nor its own neighbour.
TEST(TaskSortKey, LeavesOutTheMovedItemAndAnchorsOutsideTheSiblings) {
  TempStore ts;
  RecordId home = new_list(ts), work = new_list(ts, "Work");
  RecordId a = new_task(ts, home, "A"), b = new_task(ts, home, "B");
  // Shares the list with A and B but has A as its parent, so it is no sibling of theirs. It tests
  // that siblings are matched by parent as well as by list.
  RecordId child = new_task(ts, home, "Child", a);
  RecordId elsewhere = new_task(ts, work, "Elsewhere");
  // Read from the store because only the first key, "V", is plain from the setup; B's depends on
  // how keys are appended.
  std::string key_b = store::task(ts.store(), b)->sort_key.text();

  EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, Position::before(a), a)), "error: not found");
  EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, Position::after(a), a)), "error: not found");
  // Already first: the key goes below the next sibling, not below the item itself.
  EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, Position::start(), a)), between(std::nullopt, key_b));
  EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, Position::after(elsewhere))), "error: not found");
  EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, Position::before(child))), "error: not found");
  // The same child becomes a valid anchor once A is given as the parent. It is A's only child and
  // holds "V", so the new key has just that lower bound.
  EXPECT_EQ(text_of(task_key(ts, home, a, Position::after(child))), between("V", std::nullopt));
}

// Writes the two tasks directly, as appending through the store gives each new sibling a key of
// its own.
TEST(TaskSortKey, CannotSplitTwoEqualKeysButStillReachesTheEnds) {
  TempStore ts;
  RecordId home = new_list(ts);
  // Equal keys order by id bytes: 1 before 2.
  put_records(ts, records_of<Task>({{.id = test_id(1), .list_id = home, .title = "One", .sort_key = key("V")},
                                    {.id = test_id(2), .list_id = home, .title = "Two", .sort_key = key("V")}}));
  for (const Position &between_them : {Position::after(test_id(1)), Position::before(test_id(2))}) {
    // Both positions name the same gap, once from each side. Its bounds are "V" and "V", and no
    // key sorts strictly between equal bounds, so the call reports Rebalance rather than returning
    // a third "V".
    auto got = task_key(ts, home, std::nullopt, between_them);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().code, Code::Rebalance);
    EXPECT_EQ(message(got.error()), "sort keys need rebalancing");
  }
  EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, Position::start())), "F");
  EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, Position::end())), "k");
  // Task 1 comes first in the tie, so nothing lies below it and only the upper bound "V" counts.
  // The result is the same as for the start position.
  EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, Position::before(test_id(1)))), "F");
}

// Only the neighbours of the position are read: a malformed key among them is refused, one
// elsewhere in the list (or on the moved item) is never looked at.
TEST(TaskSortKey, RefusesAMalformedKeyAmongTheNeighboursItReads) {
  TempStore ts;
  RecordId home = new_list(ts);
  RecordId bad = new_task(ts, home, "Bad");
  RecordId good = new_task(ts, home, "Good");
  RecordId last = new_task(ts, home, "Last");
  const std::string good_key = store::task(ts.store(), good)->sort_key.text(),
                    last_key = store::task(ts.store(), last)->sort_key.text();
  // Raw SQL puts in a key that SortKey would not parse. 'a0' sorts after "V" but before Good's
  // "k", so the damaged task stays first in the list, and that is why start and before(good) run
  // into it.
  ASSERT_EQ(ts.exec("UPDATE tasks SET sort_key = 'a0' WHERE id = " + sql_blob(bad)), SQLITE_OK);
  const std::string refused = "error: invalid input: sort_key has an invalid format";
  struct Case {
    Position position;
    std::optional<RecordId> excluded;
    std::string want;
  };
  for (const Case &c : std::initializer_list<Case>{
           {Position::start(), std::nullopt, refused},
           {Position::before(good), std::nullopt, refused},
           {Position::after(good), std::nullopt, between(good_key, last_key)},
           {Position::end(), std::nullopt, between(last_key, std::nullopt)},
           {Position::start(), bad, between(std::nullopt, good_key)},
           {Position::after(last), bad, between(last_key, std::nullopt)},
       }) {
    // Start occurs twice in the table, so the suffix for an excluded task is needed to tell the
    // two cases apart.
    SCOPED_TRACE(::testing::Message() << "kind " << static_cast<int>(c.position.kind) << (c.excluded ? ", moved" : ""));
    EXPECT_EQ(text_of(task_key(ts, home, std::nullopt, c.position, c.excluded)), c.want);
  }
}

// Lists follow the same placement rules as tasks but have no parent, so all live lists form a
// single row of siblings.
TEST(ListSortKey, PlacesAListAmongTheLiveLists) {
  TempStore ts;
  EXPECT_EQ(text_of(ts->write([](Writer &w) { return store::list_sort_key(w, Position::start(), std::nullopt); })),
            "V");
  RecordId home = new_list(ts, "Home");
  RecordId gone = new_list(ts, "Gone");
  // Gone was appended after Home and held "k". Deleting it frees that end, which is why Last can
  // be expected at exactly "k" further down.
  ASSERT_TRUE(store::delete_list(ts.store(), gone));
  RecordId first = new_list(ts, "First", Position::start());
  // First took "F" below Home's "V", so Middle has to land strictly between these two.
  RecordId middle = new_list(ts, "Middle", Position::after(first));
  RecordId last = new_list(ts, "Last", Position::end());
  auto lists = store::lists(ts.store());
  ASSERT_TRUE(lists);
  std::vector<RecordId> order;
  for (const List &list : *lists) order.push_back(list.id);
  // Last was created after Middle, yet Home stands between them: the listing follows sort keys and
  // not creation order, and leaves out the deleted list.
  EXPECT_EQ(order, (std::vector<RecordId>{first, middle, home, last}));
  EXPECT_EQ(store::list(ts.store(), first)->sort_key.text(), "F");
  EXPECT_EQ(store::list(ts.store(), last)->sort_key.text(), "k");
  auto anchored_on_deleted = store::create_list(ts.store(), "X", Position::before(gone));
  ASSERT_FALSE(anchored_on_deleted);
  // A deleted anchor gives the same error as one that never existed, so a caller holding an
  // outdated position gets Missing and no list is created.
  EXPECT_EQ(anchored_on_deleted.error().code, Code::Missing);
}

// A default list is an ordinary list with an extra default_kind field in its record. The typed
// List is checked for the usual colour and icon, the raw Record for the mark.
TEST(CreateList, ValidatesAndMarksDefaultListsAtTheEnd) {
  TempStore ts;
  // Subscribed before the first write, so that the change from creating Home is the one received.
  auto receiver = ts->subscribe();
  RecordId home = new_list(ts, "Home");
  EXPECT_EQ(receiver.try_recv(), (Change{.lists = true}));
  auto work = store::create_default_list(ts.store(), "Work", default_list::Kind::Work);
  ASSERT_TRUE(work);
  EXPECT_EQ(work->color, List::default_color);
  EXPECT_EQ(work->icon, List::default_icon);
  EXPECT_GT(work->sort_key, store::list(ts.store(), home)->sort_key);
  Record record = stored(ts, work->id, RecordKind::List);
  EXPECT_EQ(record.get_text("default_kind").value(), "work");
  // The mark carries the newest stamp in the store, which ties it to the latest write.
  EXPECT_EQ(record.fields.at("default_kind").hlc, ts->last_hlc().value());
  EXPECT_EQ(default_list::marked(record), default_list::Kind::Work);
  // An unmarked list lacks the field altogether, instead of holding an empty or null value.
  EXPECT_FALSE(stored(ts, home, RecordKind::List).fields.contains("default_kind"));

  auto blank = store::create_list(ts.store(), "  ", Position::end());
  ASSERT_FALSE(blank);
  EXPECT_EQ(message(blank.error()), "invalid input: name must not be blank");
  // Home and Work are the only lists, so the refused blank name left no row behind.
  EXPECT_EQ(store::lists(ts.store())->size(), 2u);
}

// The colour has to go in with the new list. Setting it in a second write would announce two
// changes per list, and a refused colour would come too late to prevent the list.
TEST(CreateList, SetsTheColourInTheSameWriteOrWritesNothing) {
  TempStore ts;
  auto receiver = ts->subscribe();
  auto red = store::create_list(ts.store(), "Red", Position::end(), "#E5484D");
  ASSERT_TRUE(red);
  EXPECT_EQ(red->color, "#E5484D");
  EXPECT_EQ(stored(ts, red->id, RecordKind::List).fields.at("color").hlc, ts->last_hlc().value());
  auto work = store::create_default_list(ts.store(), "Work", default_list::Kind::Work, "#F76B15");
  ASSERT_TRUE(work);
  EXPECT_EQ(store::list(ts.store(), work->id)->color, "#F76B15");
  EXPECT_EQ(receiver.try_recv(), (Change{.lists = true}));
  EXPECT_EQ(receiver.try_recv(), (Change{.lists = true}));
  // Two creations gave two changes and the third receive finds the queue empty. A separate write
  // for either colour would show up here.
  EXPECT_EQ(receiver.try_recv(), std::nullopt) << "one write each";

  // A colour the list refuses leaves no list behind that a retry would duplicate.
  for (bool marked : {false, true}) {
    auto refused = marked ? store::create_default_list(ts.store(), "Personal", default_list::Kind::Personal, "red")
                          : store::create_list(ts.store(), "Blue", Position::end(), "#12345");
    // Both ways of creating a list run the colour check: "red" lacks the # form, and "#12345" has
    // one digit fewer than the accepted "#E5484D".
    ASSERT_FALSE(refused);
    EXPECT_EQ(message(refused.error()), "invalid input: color has an invalid format");
  }
  EXPECT_EQ(store::lists(ts.store())->size(), 2u);
  // One entry for each list that was created. A refused creation must not queue anything for
  // sending either.
  EXPECT_EQ(ts->outbox_len(), 2u);
}

TEST(UpdateList, SetsOnlyTheGivenFieldsAndKeepsADeletedListDeleted) {
  TempStore ts;
  RecordId home = new_list(ts, "Home");
  // The stamp shared by the fields as created. The colour must still carry it after the rename,
  // which shows that an edit does not restamp fields it was not given.
  Hlc created = ts->last_hlc().value();
  auto edited = store::update_list(ts.store(), home, ListEdit{.name = "House"});
  ASSERT_TRUE(edited);
  EXPECT_EQ(edited->name, "House");
  EXPECT_EQ(edited->color, List::default_color);
  EXPECT_EQ(stamp_of(ts, home, RecordKind::List, "name"), ts->last_hlc().value());
  EXPECT_EQ(stamp_of(ts, home, RecordKind::List, "color"), created);

  auto bad = store::update_list(ts.store(), home, ListEdit{.name = "Lost", .color = "blue"});
  // The edit pairs a good name with a bad colour. The refusal covers the whole edit, so the name
  // stays "House" instead of being half applied.
  ASSERT_FALSE(bad);
  EXPECT_EQ(message(bad.error()), "invalid input: color has an invalid format");
  EXPECT_EQ(store::list(ts.store(), home)->name, "House");

  ASSERT_TRUE(store::delete_list(ts.store(), home));
  auto renamed = store::update_list(ts.store(), home, ListEdit{.icon = "star"});
  ASSERT_TRUE(renamed);
  // An edit reaches a tombstoned list and its new icon is stored, but writing a field does not
  // bring the list back to life.
  EXPECT_TRUE(renamed->deleted);
  EXPECT_EQ(store::list(ts.store(), home)->icon, "star");

  // Even an edit with no fields set needs an existing list, so an unknown id is reported and not
  // passed over as nothing to do.
  EXPECT_EQ(store::update_list(ts.store(), test_id(9), ListEdit{}).error().code, Code::Missing);
}

// The moved list is left out of its own neighbours. A goes after B, so its key must fall between
// those of B and C, and before(a) finds no anchor.
TEST(MoveList, TakesANewKeyAmongTheOtherLists) {
  TempStore ts;
  RecordId a = new_list(ts, "A"), b = new_list(ts, "B"), c = new_list(ts, "C");
  auto moved = store::move_list(ts.store(), a, Position::after(b));
  ASSERT_TRUE(moved);
  EXPECT_GT(moved->sort_key, store::list(ts.store(), b)->sort_key);
  EXPECT_LT(moved->sort_key, store::list(ts.store(), c)->sort_key);
  EXPECT_EQ(store::move_list(ts.store(), a, Position::before(a)).error().code, Code::Missing);
  EXPECT_EQ(store::move_list(ts.store(), test_id(9), Position::end()).error().code, Code::Missing);
}

TEST(DeleteList, TombstonesTheListAndEveryTaskInItAndMayNameATaskTwice) {
  TempStore ts;
  RecordId home = test_id(10), other = test_id(11);
  put_records(ts, records_of<List>({{.id = home, .name = "Home"}, {.id = other, .name = "Other"}}));
  // Ids fixed so that the list's rows come top-level task first, then by parent.
  RecordId task = test_id(1), sub = test_id(2), subsub = test_id(3), kept = test_id(4);
  put_records(ts, records_of<Task>({{.id = task, .list_id = home, .title = "Task"},
                                    {.id = sub, .list_id = home, .title = "Sub", .parent_id = task},
                                    {.id = subsub, .list_id = home, .title = "Subsub", .parent_id = sub},
                                    {.id = kept, .list_id = other, .title = "Kept"}}));
  // The order of the returned ids follows the order in which the list's rows are read. This inner
  // query has no ORDER BY, so its order is asserted first; if it ever differs, the test stops here
  // and not at a puzzling mismatch below.
  ASSERT_EQ(ts.value("SELECT group_concat(hex(substr(id, 1, 1)), ',') FROM (SELECT id FROM tasks WHERE list_id = " +
                     sql_blob(home) + " AND deleted = 0)"),
            "01,02,03");
  auto receiver = ts->subscribe();
  auto deleted = store::delete_list(ts.store(), home);
  ASSERT_TRUE(deleted) << message(deleted.error());
  // The task brings everything below it; the rows met afterwards are named again.
  EXPECT_EQ(*deleted, (std::vector<RecordId>{home, task, sub, subsub, sub, subsub}));
  // One change carries both flags, so a subscriber hears of the list and its tasks together.
  EXPECT_EQ(receiver.try_recv(), (Change{.lists = true, .tasks = true}));
  for (const RecordId &id : {task, sub, subsub}) EXPECT_TRUE(store::task(ts.store(), id)->deleted);
  EXPECT_TRUE(store::list(ts.store(), home)->deleted);
  EXPECT_FALSE(store::task(ts.store(), kept)->deleted);

  Hlc first = stamp_of(ts, home, RecordKind::List, "deleted");
  auto again = store::delete_list(ts.store(), home);
  ASSERT_TRUE(again);
  // No live task is left in the list, so the second call names only the list itself. It still
  // writes a tombstone with a later stamp, as the next check shows.
  EXPECT_EQ(*again, std::vector<RecordId>{home});
  EXPECT_GT(stamp_of(ts, home, RecordKind::List, "deleted"), first);
  // An existing id is not enough: a task's id given as a list is Missing, since the lookup is by
  // kind of record.
  EXPECT_EQ(store::delete_list(ts.store(), task).error().code, Code::Missing);
}

// Tells two failures apart. A list that is deleted or absent and a parent that does not exist are
// "not found"; a parent that exists but is deleted or belongs to another list is invalid input on
// parent_id.
TEST(CreateTask, NeedsALiveListAndALiveParentInIt) {
  TempStore ts;
  RecordId home = new_list(ts, "Home"), work = new_list(ts, "Work"), gone = new_list(ts, "Gone");
  RecordId top = new_task(ts, home, "Top");
  RecordId dropped = new_task(ts, home, "Dropped");
  RecordId at_work = new_task(ts, work, "At work");
  RecordId in_gone = new_task(ts, gone, "In gone");
  ASSERT_TRUE(store::delete_task(ts.store(), dropped));
  // This tombstones the task in it as well, so the later edit of in_gone reaches a deleted task in
  // a deleted list.
  ASSERT_TRUE(store::delete_list(ts.store(), gone));

  struct Case {
    std::string_view name;
    RecordId list;
    std::optional<RecordId> parent;
    std::string title;
    std::string error;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"deleted list", gone, std::nullopt, "T", "not found"},
           {"a task's id as the list", top, std::nullopt, "T", "not found"},
           {"missing parent", home, test_id(9), "T", "not found"},
           {"a list's id as the parent", home, work, "T", "not found"},
           {"deleted parent", home, dropped, "T", "invalid input: parent_id has an invalid format"},
           {"parent in another list", home, at_work, "T", "invalid input: parent_id has an invalid format"},
           {"blank title", home, std::nullopt, " ", "invalid input: title must not be blank"},
       }) {
    SCOPED_TRACE(c.name);
    auto got = store::create_task(ts.store(), c.list, c.parent, c.title, Position::end());
    ASSERT_FALSE(got);
    EXPECT_EQ(message(got.error()), c.error);
  }
  // A task of a deleted list is still edited.
  EXPECT_TRUE(store::update_task(ts.store(), in_gone, TaskEdit{.title = "Still here"}));

  // Nothing limits the depth.
  RecordId child = new_task(ts, home, "Child", top);
  auto grandchild = store::create_task(ts.store(), home, child, "Grandchild", Position::start());
  ASSERT_TRUE(grandchild);
  EXPECT_EQ(grandchild->parent_id, child);
  EXPECT_EQ(grandchild->list_id, home);
  // Keys are relative to siblings under one parent. Grandchild is the first below Child and starts
  // at "V" again, whatever keys the levels above use.
  EXPECT_EQ(grandchild->sort_key.text(), "V");
  // The returned task must equal a fresh read, so callers can use the result without loading it
  // again.
  EXPECT_EQ(store::task(ts.store(), grandchild->id).value(), *grandchild);
}

// The walk goes down level by level through live children. Sibling shares only the list with Top
// and must survive.
TEST(DeleteTask, TombstonesTheWholeLiveSubtree) {
  TempStore ts;
  RecordId home = new_list(ts);
  RecordId top = new_task(ts, home, "Top"), sibling = new_task(ts, home, "Sibling");
  RecordId child = new_task(ts, home, "Child", top), other_child = new_task(ts, home, "Other child", top);
  RecordId grandchild = new_task(ts, home, "Grandchild", child);
  RecordId great = new_task(ts, home, "Great-grandchild", grandchild);
  RecordId done_before = new_task(ts, home, "Deleted before", child);
  // Already deleted before the walk, so its id must be missing from the result: the returned ids
  // are those this call tombstones.
  ASSERT_TRUE(store::delete_task(ts.store(), done_before));

  auto receiver = ts->subscribe();
  auto deleted = store::delete_task(ts.store(), top);
  ASSERT_TRUE(deleted) << message(deleted.error());
  // Both children come before the grandchild, so the order is by depth and not branch by branch.
  EXPECT_EQ(*deleted, (std::vector<RecordId>{top, child, other_child, grandchild, great}));
  EXPECT_EQ(receiver.try_recv(), (Change{.tasks = true}));
  for (const RecordId &id : *deleted) EXPECT_TRUE(store::task(ts.store(), id)->deleted);
  EXPECT_FALSE(store::task(ts.store(), sibling)->deleted);
  EXPECT_EQ(store::delete_task(ts.store(), home).error().code, Code::Missing);
}

TEST(UpdateTask, StampsExactlyTheGivenFieldsAndTheirCompanions) {
  TempStore ts;
  RecordId home = new_list(ts);
  RecordId id = new_task(ts, home, "Plan");
  Date day = Date{std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{9}};
  ASSERT_TRUE(store::update_task(ts.store(), id, TaskEdit{.due = Due{day}, .estimate_min = std::uint16_t{30}}));
  // The stamp of the write that set due and estimate_min together. After due is written again,
  // estimate_min must still carry it.
  Hlc set_due = ts->last_hlc().value();

  // The same due again is still written, with the new stamp; nothing else moves.
  auto receiver = ts->subscribe();
  ts.set_now(ts.now() + 1000);
  auto same = store::update_task(ts.store(), id, TaskEdit{.due = Due{day}});
  ASSERT_TRUE(same);
  EXPECT_EQ(stamp_of(ts, id, RecordKind::Task, "due"), ts->last_hlc().value());
  EXPECT_EQ(stamp_of(ts, id, RecordKind::Task, "estimate_min"), set_due);
  EXPECT_EQ(receiver.try_recv(), (Change{.tasks = true}));

  // An empty edit sets nothing, but the task is still stored and announced.
  Record before = stored(ts, id, RecordKind::Task);
  // Remembers when the task was queued. The field stamps do not change on an empty edit, so the
  // queue time is the trace that shows the task was stored again.
  auto outbox_time = ts.value("SELECT enqueued_at FROM outbox WHERE record_id = " + sql_blob(id));
  // Moves the clock on, as two writes at the same moment could get equal queue times and the
  // inequality below would prove nothing.
  ts.set_now(ts.now() + 1000);
  auto untouched = store::update_task(ts.store(), id, TaskEdit{});
  ASSERT_TRUE(untouched);
  // Compares the whole record with its stamps, so even restamping a field with the same value
  // would fail.
  EXPECT_EQ(stored(ts, id, RecordKind::Task), before);
  EXPECT_EQ(receiver.try_recv(), (Change{.tasks = true}));
  EXPECT_NE(ts.value("SELECT enqueued_at FROM outbox WHERE record_id = " + sql_blob(id)), outbox_time);

  auto edited = store::update_task(ts.store(), id,
                                   TaskEdit{.title = "Plan the trip",
                                            .notes = "Bus at 7",
                                            .starred = true,
                                            .priority = std::uint8_t{2},
                                            .reminders = Offsets{-30, 0},
                                            .milestone = true,
                                            .estimate_min = Clearable<std::uint16_t>::clear(),
                                            .deadline = day,
                                            .evening = true});
  ASSERT_TRUE(edited) << message(edited.error());
  // Starts from the task as it was, so the comparison also covers fields the edit does not
  // mention, such as due and sort_key.
  Task want = *untouched;
  want.title = "Plan the trip";
  want.notes = "Bus at 7";
  want.starred = true;
  want.priority = 2;
  want.reminders = {-30, 0};
  want.milestone = true;
  want.estimate_min.reset();
  want.deadline = day;
  want.evening = true;
  EXPECT_EQ(*edited, want);
  EXPECT_EQ(store::task(ts.store(), id).value(), want);
  // A cleared field stays in the record as an explicit Null and is not removed, so the clearing
  // itself is on record.
  EXPECT_EQ(stored(ts, id, RecordKind::Task).fields.at("estimate_min").value, FieldValue(Null{}));

  // A failed check writes nothing.
  auto bad = store::update_task(ts.store(), id, TaskEdit{.title = "Lost", .priority = std::uint8_t{4}});
  // Priority 4 is refused where 2 was accepted above. The title in the same edit is valid, yet it
  // must not be stored.
  ASSERT_FALSE(bad);
  EXPECT_EQ(message(bad.error()), "invalid input: priority is out of range");
  EXPECT_EQ(store::task(ts.store(), id)->title, "Plan the trip");
  EXPECT_EQ(store::update_task(ts.store(), home, TaskEdit{}).error().code, Code::Missing);
}

// A one-off task records completion in completed_at, a repeating one in completed_until. Setting
// or clearing rrule must therefore also clear the field that no longer applies, though the edit
// names only the rule.
TEST(UpdateTask, ARuleAndItsProgressFieldNeverMeet) {
  TempStore ts;
  RecordId home = new_list(ts);
  Date day = Date{std::chrono::year{2026}, std::chrono::month{1}, std::chrono::day{5}};
  Task one_off{.id = test_id(1), .list_id = home, .title = "Done once", .due = Due{day}, .completed_at = 1234};
  Task weekly{.id = test_id(2),
              .list_id = home,
              .title = "Weekly",
              .due = Due{day},
              .rrule = "FREQ=WEEKLY",
              .completed_until = Date{std::chrono::year{2026}, std::chrono::month{2}, std::chrono::day{2}}};
  put_records(ts, records_of<Task>({one_off, weekly}));

  auto repeating = store::update_task(ts.store(), one_off.id, TaskEdit{.rrule = std::string("FREQ=DAILY")});
  ASSERT_TRUE(repeating) << message(repeating.error());
  EXPECT_EQ(repeating->rrule, "FREQ=DAILY");
  // The edit named only the rule; the completion time 1234 was dropped along with it.
  EXPECT_EQ(repeating->completed_at, std::nullopt);

  auto single = store::update_task(ts.store(), weekly.id, TaskEdit{.rrule = Clearable<std::string>::clear()});
  ASSERT_TRUE(single) << message(single.error());
  EXPECT_EQ(single->rrule, std::nullopt);
  EXPECT_EQ(single->completed_until, std::nullopt);
  Record record = stored(ts, weekly.id, RecordKind::Task);
  EXPECT_EQ(record.fields.at("completed_until").value, FieldValue(Null{}));
  // The cleared companion gets the stamp of this very write, so it counts as newer than the date
  // it replaces.
  EXPECT_EQ(record.fields.at("completed_until").hlc, ts->last_hlc().value());
}

// The steps build on each other, so their order matters. The day being left is what enters the
// history; the day being set does not. Leaving March 3 for March 2, for example, turns {1, 5} into
// {1, 3, 5}.
TEST(UpdateTask, KeepsTheLanternHistory) {
  TempStore ts;
  RecordId home = new_list(ts);
  RecordId id = new_task(ts, home, "Lantern");
  auto march = [](unsigned d) { return Date{std::chrono::year{2026}, std::chrono::month{3}, std::chrono::day{d}}; };
  struct Step {
    std::string_view name;
    Clearable<Date> lantern_on;
    std::optional<Date> on;
    std::vector<Date> days;
  };
  for (const Step &s : std::initializer_list<Step>{
           {"first day", march(1), march(1), {}},
           {"moved: the old day goes into the history", march(5), march(5), {march(1)}},
           {"the same day again adds nothing", march(5), march(5), {march(1)}},
           {"cleared: the day goes into the history", Clearable<Date>::clear(), std::nullopt, {march(1), march(5)}},
           {"back on a day already in the history", march(1), march(1), {march(1), march(5)}},
           {"moved off it: not added twice, kept sorted", march(3), march(3), {march(1), march(5)}},
           {"an earlier day", march(2), march(2), {march(1), march(3), march(5)}},
       }) {
    SCOPED_TRACE(s.name);
    auto edited = store::update_task(ts.store(), id, TaskEdit{.lantern_on = s.lantern_on});
    ASSERT_TRUE(edited) << message(edited.error());
    EXPECT_EQ(edited->lantern_on, s.on);
    EXPECT_EQ(edited->lantern_days, s.days);
  }
}

// The history starts full with days start+0 to start+499, and the current day is start+600.
// Clearing it makes 501 entries, so the earliest is dropped and start+1 to start+600 remain.
TEST(UpdateTask, CutsTheLanternHistoryToTheLatest500Days) {
  TempStore ts;
  RecordId home = new_list(ts);
  Date start = Date{std::chrono::year{2024}, std::chrono::month{1}, std::chrono::day{1}};
  Task task{.id = test_id(1), .list_id = home, .title = "Old lamp"};
  for (int i = 0; i < 500; ++i) task.lantern_days.push_back(date_from_day_number(day_number(start) + i));
  task.lantern_on = date_from_day_number(day_number(start) + 600);
  // Written directly, which avoids five hundred edits to fill the history.
  put_records(ts, records_of<Task>({task}));

  auto edited = store::update_task(ts.store(), task.id, TaskEdit{.lantern_on = Clearable<Date>::clear()});
  ASSERT_TRUE(edited) << message(edited.error());
  ASSERT_EQ(edited->lantern_days.size(), 500u);
  EXPECT_EQ(edited->lantern_days.front(), date_from_day_number(day_number(start) + 1));
  EXPECT_EQ(edited->lantern_days.back(), *task.lantern_on);
  EXPECT_EQ(edited->lantern_on, std::nullopt);
}

TEST(MoveTask, CarriesTheWholeSubtreeIntoAnotherList) {
  TempStore ts;
  RecordId home = new_list(ts, "Home"), work = new_list(ts, "Work"), gone = new_list(ts, "Gone");
  ASSERT_TRUE(store::delete_list(ts.store(), gone));
  RecordId top = new_task(ts, home, "Top");
  RecordId moving = new_task(ts, home, "Moving", top);
  RecordId child = new_task(ts, home, "Child", moving), grandchild = new_task(ts, home, "Grandchild", child);
  RecordId deleted_child = new_task(ts, home, "Deleted child", moving);
  ASSERT_TRUE(store::delete_task(ts.store(), deleted_child));
  RecordId there = new_task(ts, work, "Already there");
  std::string child_key = store::task(ts.store(), child)->sort_key.text();

  // Three refused targets: a deleted list, a task's id used as a list, and an anchor that lives in
  // the old list. Each must leave the task where it was, as the successful move below starts from
  // there.
  EXPECT_EQ(store::move_task(ts.store(), moving, gone, Position::end()).error().code, Code::Missing);
  EXPECT_EQ(store::move_task(ts.store(), moving, top, Position::end()).error().code, Code::Missing);
  EXPECT_EQ(store::move_task(ts.store(), moving, work, Position::after(top)).error().code, Code::Missing);

  auto moved = store::move_task(ts.store(), moving, work, Position::before(there));
  ASSERT_TRUE(moved) << message(moved.error());
  EXPECT_EQ(moved->list_id, work);
  // Top stays behind in Home, so the moved task cannot keep it as parent and becomes a top-level
  // task of Work.
  EXPECT_EQ(moved->parent_id, std::nullopt);
  EXPECT_LT(moved->sort_key, store::task(ts.store(), there)->sort_key);
  EXPECT_EQ(store::task(ts.store(), moving).value(), *moved);
  EXPECT_EQ(ids_of(store::tasks_in_list(ts.store(), work, true).value()), (std::vector<RecordId>{moving, there}));
  for (const RecordId &id : {child, grandchild}) EXPECT_EQ(store::task(ts.store(), id)->list_id, work);
  EXPECT_EQ(store::task(ts.store(), child)->parent_id, moving);
  EXPECT_EQ(store::task(ts.store(), grandchild)->parent_id, child);
  // The child's siblings moved with it and its parent is unchanged, so its key still holds and
  // only list_id needs rewriting.
  EXPECT_EQ(store::task(ts.store(), child)->sort_key.text(), child_key);
  // The walk follows live children only, so a tombstoned one keeps its old list.
  EXPECT_EQ(store::task(ts.store(), deleted_child)->list_id, home);
  // Counts rows without regard to the deleted flag: Moving, Child, Grandchild and the task that
  // was already there.
  EXPECT_EQ(ts.value("SELECT count(*) FROM tasks WHERE list_id = " + sql_blob(work)), "4");
}

TEST(MoveTask, WithinItsListKeepsItsParentAndPlacesItAmongItsSiblings) {
  TempStore ts;
  RecordId home = new_list(ts);
  RecordId top = new_task(ts, home, "Top");
  RecordId a = new_task(ts, home, "A", top), b = new_task(ts, home, "B", top);
  // Giving no list and giving the task's current list must behave alike. Each round ends with B
  // after A again, so the second starts from the same order as the first.
  for (const std::optional<RecordId> &target : {std::optional<RecordId>(), std::optional(home)}) {
    auto moved = store::move_task(ts.store(), b, target, Position::start());
    ASSERT_TRUE(moved) << message(moved.error());
    EXPECT_EQ(moved->parent_id, top);
    EXPECT_EQ(moved->list_id, home);
    EXPECT_EQ(ids_of(store::subtasks(ts.store(), top).value()), (std::vector<RecordId>{b, a}));
    ASSERT_TRUE(store::move_task(ts.store(), b, target, Position::after(a)));
    EXPECT_EQ(ids_of(store::subtasks(ts.store(), top).value()), (std::vector<RecordId>{a, b}));
  }
  // The task is left out of its own siblings, so placing it after itself finds no anchor.
  EXPECT_EQ(store::move_task(ts.store(), b, std::nullopt, Position::after(b)).error().code, Code::Missing);
  EXPECT_EQ(store::move_task(ts.store(), test_id(9), std::nullopt, Position::end()).error().code, Code::Missing);
}

// Parent links come from other devices and from imports unchecked, so they may loop.
TEST(TaskWalks, EndOnParentCycles) {
  struct Case {
    std::string_view name;
    std::vector<std::pair<std::uint8_t, std::uint8_t>> links;  // task, parent
    std::vector<std::uint8_t> deleted;                         // what deleting task 1 tombstones
  };
  for (const Case &c : std::initializer_list<Case>{
           {"own parent", {{1, 1}}, {1}},
           {"two in a loop", {{1, 2}, {2, 1}}, {1, 2}},
           {"three in a loop with a tail", {{1, 3}, {2, 1}, {3, 2}, {4, 2}}, {1, 2, 3, 4}},
       }) {
    // Each case opens its own store, as all of them reuse the same task ids.
    SCOPED_TRACE(c.name);
    TempStore ts;
    RecordId home = test_id(100), work = test_id(101);
    put_records(ts, records_of<List>({{.id = home, .name = "Home"}, {.id = work, .name = "Work"}}));
    std::vector<Record> tasks;
    for (auto [n, parent] : c.links) {
      tasks.push_back(Task{.id = test_id(n), .list_id = home, .title = "Loop", .parent_id = test_id(parent)}.to_record(
          Hlc{.ms = 1, .counter = 0, .node = 0}));
    }
    put_records(ts, tasks);

    auto moved = store::move_task(ts.store(), test_id(1), work, Position::end());
    ASSERT_TRUE(moved) << message(moved.error());
    // Inside a loop the parent is also a descendant, so it moves along with the rest. In the last
    // case the walk from 1 finds 2, then 3 and 4, and must stop when 3 leads back to 1.
    for (auto [n, parent] : c.links) EXPECT_EQ(store::task(ts.store(), test_id(n))->list_id, work) << int(n);
    // The moved task loses its parent even though that parent came along, and this opens the loop.
    EXPECT_EQ(moved->parent_id, std::nullopt);

    // Tie the loop again, then delete.
    ASSERT_TRUE(ts->write([&](Writer &w) { return w.put(tasks.front()); }));
    // The record put back is task 1 as first built, with the parent link that closes the loop, so
    // the deletion has to cope with a cycle as well.
    auto deleted = store::delete_task(ts.store(), test_id(1));
    ASSERT_TRUE(deleted) << message(deleted.error());
    std::vector<RecordId> want;
    for (std::uint8_t n : c.deleted) want.push_back(test_id(n));
    EXPECT_EQ(std::set<RecordId>(deleted->begin(), deleted->end()), std::set<RecordId>(want.begin(), want.end()));
    // The sets above ignore order and repeats; the size check adds that no task is named twice,
    // even when the loop leads back to it.
    EXPECT_EQ(deleted->size(), want.size());
    for (const RecordId &id : want) EXPECT_TRUE(store::task(ts.store(), id)->deleted);
  }
}

}  // namespace
}  // namespace gornbrim
