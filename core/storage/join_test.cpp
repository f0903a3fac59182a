/*
 * Drives the join, kept-data, drop and fold functions against a temporary store and reads the
 * tables back, while the pure helpers in `join` are called directly. Joins are staged in a fixed
 * order: write local records, call `sign_in` to open the join, add records passed to `accept` that
 * play the account's side, then settle or resolve. What is written before `sign_in` counts as
 * older than the join, so moving a line across that call changes the case under test. Kept data
 * comes from signing in to one vault and then calling `forget_vault` with false. Checks look at
 * the outbox as well as the records, because a change that is not queued would not reach the
 * server.
 */
#include "core/storage/join.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/domain/habit.h"
#include "core/domain/settings.h"
#include "core/storage/habit_store.h"
#include "core/storage/settings_store.h"
#include "core/storage/sync_store_fixture.h"
#include "core/storage/tasks.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;
using Code = StoreError::Code;
using Kind = default_list::Kind;

// Compared as a whole against the change of an agreed sign-in, so a flag missing from that write
// fails the test just as an empty change would.
const Change every_flag{
    .lists = true, .tasks = true, .settings = true, .world = true, .splits = true, .contacts = true};

// Each call makes a separate list even when one of that kind exists, which the duplicate tests
// rely on. The streamed message is evaluated only when the expectation fails, so `error()` is not
// read on a successful result. After a failure the caller goes on with an empty id.
RecordId default_list_of(TempStore &ts, Kind kind) {
  auto list = store::create_default_list(ts.store(), kind == Kind::Personal ? "Personal" : "Work", kind);
  EXPECT_TRUE(list) << message(list.error());
  return list ? list->id : RecordId{};
}

// A default list the account already has: made here, then marked as the server's.
RecordId account_default(TempStore &ts, Kind kind) {
  // Called twice for one kind, this gives the account two default lists, which is how the
  // smallest-id rule gets a choice to make. `accept` has to follow the creation, since a new list
  // is still local data.
  RecordId id = default_list_of(ts, kind);
  accept(ts, id);
  return id;
}

std::optional<RecordId> list_of_task(TempStore &ts, const RecordId &task) {
  return stored(ts, task, RecordKind::Task).get_id("list_id").value();
}

// Looks for the row by id alone, without regard to a `deleted` field, so a record that is only
// marked deleted still counts as existing. A false result therefore means the row itself is gone.
bool exists(TempStore &ts, const RecordId &id) { return count(ts, "records", "record_id = " + sql_blob(id)) == "1"; }

// Holds only for exactly one outbox row; a record queued twice would read as not queued.
bool queued(TempStore &ts, const RecordId &id) { return count(ts, "outbox", "record_id = " + sql_blob(id)) == "1"; }

// --- settling after the first pull ----------------------------------------------------------

TEST(SettleJoin, AnAccountWithoutListsOrTasksTakesTheLocalDataAsItIs) {
  // Nothing is passed to `accept`, so the account side is empty and the local task does not lead
  // to a question. Both queue rows have to survive the settling, since they are what carries the
  // local data to the account.
  TempStore ts;
  RecordId personal = default_list_of(ts, Kind::Personal);
  RecordId task = new_task(ts, personal, "Mine");
  sign_in(ts, 1);
  EXPECT_EQ(store::settle_join(ts.store()).value(), JoinOutcome::Nothing);
  EXPECT_FALSE(store::join_pending(ts.store()).value());
  EXPECT_TRUE(queued(ts, personal));
  EXPECT_TRUE(queued(ts, task));
  EXPECT_EQ(store::settle_join(ts.store()).value(), JoinOutcome::Nothing) << "no join any more";
}

TEST(SettleJoin, OnlyUntouchedDefaultListsAreDroppedOutright) {
  TempStore ts;
  RecordId personal = default_list_of(ts, Kind::Personal);
  RecordId work = default_list_of(ts, Kind::Work);
  sign_in(ts, 1);
  // The account needs a list or task of its own here, otherwise settling would take the
  // empty-account path and return Nothing. It is not a default list, so it offers no counterpart
  // to either local one; they can still go because no live task sits in them.
  RecordId account = new_list(ts, "Account list");
  accept(ts, account);
  EXPECT_EQ(store::settle_join(ts.store()).value(), JoinOutcome::Dropped);
  EXPECT_FALSE(exists(ts, personal));
  EXPECT_FALSE(exists(ts, work));
  EXPECT_EQ(count(ts, "outbox"), "0") << "nothing of them is pushed";
  EXPECT_FALSE(store::join_pending(ts.store()).value());
}

TEST(SettleJoin, UsersOwnDataWaitsForTheChoiceAndChangesNothingUntilThen) {
  TempStore ts;
  RecordId personal = default_list_of(ts, Kind::Personal);
  RecordId task = new_task(ts, personal, "Before the account");
  sign_in(ts, 1);
  accept(ts, new_list(ts, "Account list"));
  // The snapshot is taken once and settling runs twice, as it would when two syncs pass before the
  // user answers. The second AskUser shows that asking does not end the join, and the equal tables
  // show that no record or queue row moved.
  std::string before = sync_tables(ts);
  for (int sync = 0; sync < 2; ++sync) EXPECT_EQ(store::settle_join(ts.store()).value(), JoinOutcome::AskUser);
  EXPECT_EQ(sync_tables(ts), before);
  ASSERT_TRUE(store::resolve_join(ts.store(), false));
  EXPECT_FALSE(exists(ts, task));
  EXPECT_FALSE(exists(ts, personal));
  EXPECT_EQ(store::settle_join(ts.store()).value(), JoinOutcome::Nothing);
}

// Tasks the user wrote after signing in into a local default list that the settling drops
// were deleted without asking. They move to the account's list of that kind instead, and a
// default list the account has no counterpart for stays.
TEST(SettleJoin, DroppingDefaultListsMovesTheTasksWrittenSinceTheSignInAndKeepsListsTheAccountLacks) {
  TempStore ts;
  RecordId personal = default_list_of(ts, Kind::Personal);
  RecordId work = default_list_of(ts, Kind::Work);
  // A live task from before the sign-in would count as the user's own and turn the outcome into
  // AskUser. Deleted, it leaves the older local data at two untouched default lists and one
  // deleted record, which may be dropped.
  RecordId gone = new_task(ts, personal, "Deleted before");
  ASSERT_TRUE(store::delete_task(ts.store(), gone));
  sign_in(ts, 1);
  // Moves the clock past the join's stamp so that each field of the next two tasks is newer than
  // the join. They then fall outside the data being judged, and only the question of where they go
  // when their list is dropped remains.
  ts.set_now(ts.now() + 1000);
  RecordId written_after = new_task(ts, personal, "Written after the sign-in");
  RecordId work_after = new_task(ts, work, "Work after the sign-in");
  // Only a personal list is given to the account. The personal task therefore has somewhere to
  // move, while the work list must stay because dropping it would strand the live task inside it.
  RecordId account_personal = account_default(ts, Kind::Personal);

  EXPECT_EQ(store::settle_join(ts.store()).value(), JoinOutcome::Dropped);
  EXPECT_FALSE(exists(ts, personal));
  EXPECT_FALSE(exists(ts, gone)) << "deleted records are still dropped";
  EXPECT_EQ(list_of_task(ts, written_after), account_personal);
  EXPECT_TRUE(queued(ts, written_after));
  EXPECT_TRUE(exists(ts, work)) << "the account has no work list";
  EXPECT_EQ(list_of_task(ts, work_after), work);
  EXPECT_FALSE(store::join_pending(ts.store()).value());
}

TEST(ResolveJoin, KeepMovesLiveTasksToTheAccountListWithTheSmallerIdAndDeletesTheLocalList) {
  TempStore ts;
  RecordId personal = default_list_of(ts, Kind::Personal);
  RecordId work = default_list_of(ts, Kind::Work);
  std::vector<RecordId> tasks{new_task(ts, personal, "One"), new_task(ts, personal, "Two"),
                              new_task(ts, personal, "Three")};
  RecordId deleted = new_task(ts, personal, "Deleted");
  ASSERT_TRUE(store::delete_task(ts.store(), deleted));
  sign_in(ts, 1);
  // Read straight after the sign-in, so stamps given to later writes compare greater. The check on
  // `list_id` below uses it to tell a value rewritten by the answer from the one the task was
  // created with.
  Hlc join = ts->last_hlc().value();
  RecordId a = account_default(ts, Kind::Personal);
  RecordId b = account_default(ts, Kind::Personal);
  // The ids are not fixed in the test, so the expected target is worked out at run time; either of
  // the two lists may turn out to be the smaller.
  RecordId smaller = std::min(a, b);
  // Creating the tasks already queued them. Without emptying the outbox, the `queued` checks below
  // would pass even if the move forgot to queue its change.
  ASSERT_EQ(ts.exec("DELETE FROM outbox"), SQLITE_OK);
  EXPECT_EQ(store::settle_join(ts.store()).value(), JoinOutcome::AskUser);

  ASSERT_TRUE(store::resolve_join(ts.store(), true));
  for (const RecordId &task : tasks) {
    EXPECT_EQ(list_of_task(ts, task), smaller);
    EXPECT_GT(stamp_of(ts, task, RecordKind::Task, "list_id"), join);
    EXPECT_TRUE(queued(ts, task));
  }
  EXPECT_FALSE(exists(ts, personal));
  // The task's record remains although the list it names was just removed, so code reading deleted
  // tasks cannot assume that their `list_id` resolves.
  EXPECT_EQ(list_of_task(ts, deleted), personal) << "a deleted task stays where it was";
  EXPECT_TRUE(exists(ts, work)) << "the account has no work default list";
  EXPECT_FALSE(store::join_pending(ts.store()).value());
  // Passes the opposite answer on purpose: if a finished join still acted, false would delete the
  // surviving work list, which the next line checks.
  EXPECT_TRUE(store::resolve_join(ts.store(), false)) << "no join pending: nothing happens";
  EXPECT_TRUE(exists(ts, work));
}

TEST(ResolveJoin, DropTakesTheTasksWrittenIntoADroppedListAfterTheJoinBegan) {
  TempStore ts;
  RecordId personal = default_list_of(ts, Kind::Personal);
  new_task(ts, personal, "Before");
  sign_in(ts, 1);
  // Written after the join began, so it is not among the older data itself; it goes only because
  // the list holding it does. The empty `task_search` at the end shows that the search rows are
  // removed along with the records.
  RecordId after = new_task(ts, personal, "After");
  accept(ts, new_list(ts, "Account list"));
  ASSERT_TRUE(store::resolve_join(ts.store(), false));
  EXPECT_FALSE(exists(ts, after));
  EXPECT_EQ(count(ts, "task_search"), "0");
}

TEST(LocalBeforeJoin, CountsRecordsByTheirOldestStampAndAllWithoutAUsableJoinStamp) {
  TempStore ts;
  RecordId list = new_list(ts, "Before");
  RecordId edited = new_task(ts, list, "Before, edited after");
  sign_in(ts, 1);
  ts.set_now(ts.now() + 1000);
  // Changes the title alone, so the other fields keep their stamps from before the sign-in. One
  // old stamp is enough for the task to count as older data; "After", whose fields are all newer,
  // is left out.
  ASSERT_TRUE(store::update_task(ts.store(), edited, TaskEdit{.title = "Edited"}));
  RecordId after = new_task(ts, list, "After");
  // Sorts the ids because the records come back in the database's order, which the expected
  // vectors do not try to reproduce.
  auto ids = [&] {
    std::vector<RecordId> out;
    auto records = store::local_before_join(ts.store()).value();
    for (const Record &r : records) out.push_back(r.id);
    std::ranges::sort(out);
    return out;
  };
  std::vector<RecordId> before{list, edited};
  std::ranges::sort(before);
  EXPECT_EQ(ids(), before);
  std::vector<RecordId> all{list, edited, after};
  std::ranges::sort(all);
  // Covers a missing stamp and a two-byte blob too short to be one. With no usable boundary no
  // record can be shown to be newer than the join, so "After" is counted too and the result grows
  // from two ids to three.
  for (const char *stamp : {"NULL", "X'0102'"}) {
    ASSERT_EQ(ts.exec(std::string("UPDATE sync_state SET join_hlc = ") + stamp), SQLITE_OK);
    EXPECT_EQ(ids(), all) << stamp;
  }
}

// --- kept data and the user's agreement -----------------------------------------------------

TEST(KeptData, AgreementIsRecordedOnlyForKeptDataOfAnotherVaultWhileSignedOut) {
  TempStore ts;
  // Refusing to record is not an error here: the call succeeds and leaves the column unset.
  // `quote()` turns an SQL NULL into the text NULL, which lets the unset column be compared as a
  // string.
  ASSERT_TRUE(store::adopt_kept_data(ts.store(), vault_id(2)));
  EXPECT_EQ(ts.value("SELECT quote(join_merge_vault) FROM sync_state"), "NULL") << "nothing is kept";
  new_list(ts);
  // Signing in after creating the list ties it to vault 1, so once that vault is forgotten the
  // kept data has a known origin. Adopting it for vault 1 then needs no agreement, while vault 2
  // does.
  sign_in(ts, 1);
  EXPECT_EQ(store::adopt_kept_data(ts.store(), vault_id(2)).error().code, Code::OtherAccount);
  ASSERT_TRUE(store::forget_vault(ts.store(), false));
  ASSERT_TRUE(store::adopt_kept_data(ts.store(), vault_id(1)));
  EXPECT_EQ(ts.value("SELECT quote(join_merge_vault) FROM sync_state"), "NULL") << "the data came from it";
  ASSERT_TRUE(store::adopt_kept_data(ts.store(), vault_id(2)));
  EXPECT_EQ(ts.value("SELECT hex(join_merge_vault) FROM sync_state"), "02020202020202020202020202020202");
  ASSERT_TRUE(store::forget_kept_agreement(ts.store()));
  EXPECT_EQ(ts.value("SELECT quote(join_merge_vault) FROM sync_state"), "NULL");

  ASSERT_TRUE(store::adopt_kept_data(ts.store(), vault_id(2)));
  // The agreement has to be in place before this call, because the store holds data kept from
  // vault 1 and would refuse vault 2. The column still holds it afterwards, and withdrawing
  // succeeds without clearing it.
  sign_in(ts, 2);
  ASSERT_TRUE(store::forget_kept_agreement(ts.store()));
  EXPECT_EQ(ts.value("SELECT hex(join_merge_vault) FROM sync_state"), "02020202020202020202020202020202")
      << "kept while signed in";
}

TEST(KeptData, HasContentByTheFirstRuleThatApplies) {
  struct Case {
    const char *name;
    std::function<void(TempStore &)> setup;
    bool content;
  };
  // Has to run last in a setup, because the records written before it are the ones left behind.
  // `ASSERT_TRUE` inside a lambda returns from the lambda only, so after a failure the case still
  // goes on to its final check.
  auto kept = [](TempStore &ts) {
    sign_in(ts, 1);
    ASSERT_TRUE(store::forget_vault(ts.store(), false));
  };
  // The first two cases settle the answer before any content is read: signed in gives true with an
  // empty store, and a list that is not kept gives false. The later cases differ only in what was
  // kept.
  for (const Case &c :
       std::initializer_list<Case>{{"signed in", [](TempStore &ts) { sign_in(ts, 1); }, true},
                                   {"nothing kept", [](TempStore &ts) { default_list_of(ts, Kind::Personal); }, false},
                                   {"kept untouched defaults",
                                    [&](TempStore &ts) {
                                      default_list_of(ts, Kind::Personal);
                                      default_list_of(ts, Kind::Work);
                                      kept(ts);
                                    },
                                    false},
                                   {"a kept task",
                                    [&](TempStore &ts) {
                                      new_task(ts, default_list_of(ts, Kind::Personal), "Mine");
                                      kept(ts);
                                    },
                                    true},
                                   {"a bank account",
                                    [&](TempStore &ts) {
                                      Record settings = Settings{}.to_record(Hlc{.ms = 1});
                                      settings.set("bank_bin", std::string("970436"), Hlc{.ms = 1});
                                      settings.set("bank_account", std::string("0011"), Hlc{.ms = 1});
                                      put_records(ts, {settings});
                                      kept(ts);
                                    },
                                    true},
                                   {"a world with progress",
                                    [&](TempStore &ts) {
                                      Record world{.id = test_id(44), .kind = RecordKind::World, .fields = {}};
                                      world.set("seed", std::int64_t{7}, Hlc{.ms = 1});
                                      world.set("tile/3/4", true, Hlc{.ms = 1});
                                      put_records(ts, {world});
                                      kept(ts);
                                    },
                                    true},
                                   {"a bare world",
                                    [&](TempStore &ts) {
                                      Record world{.id = test_id(44), .kind = RecordKind::World, .fields = {}};
                                      world.set("seed", std::int64_t{7}, Hlc{.ms = 1});
                                      // Same keys as the case above, with false in place of true.
                                      // The seed is neutral and a false tile records nothing, so
                                      // this one value turns the answer from true to false.
                                      world.set("tile/3/4", false, Hlc{.ms = 1});
                                      put_records(ts, {world});
                                      kept(ts);
                                    },
                                    false}}) {
    SCOPED_TRACE(c.name);
    TempStore ts;
    c.setup(ts);
    EXPECT_EQ(store::kept_has_content(ts.store()).value(), c.content);
  }
}

// A kept list with two tasks, a subtask, a split whose debts name them, a list merged into the
// kept one, a deleted list whose tasks are left behind, and a deleted task whose live subtask
// and its subtask are left behind too.
struct KeptShape {
  // Holds the ids as they were before the move. Afterwards they serve only to check that the old
  // records are gone; the copies have to be found by name, title or kind.
  RecordId list, first, second, subtask, merged, merged_task, deleted_list, orphan, orphan_child, split;
  RecordId deleted_parent, child, grandchild;
};

KeptShape keep_data_of_vault_one(TempStore &ts) {
  KeptShape k;
  k.list = new_list(ts, "Kept");
  k.first = new_task(ts, k.list, "First");
  k.second = new_task(ts, k.list, "Second");
  k.subtask = new_task(ts, k.list, "Subtask", k.first);
  k.merged = new_list(ts, "Merged");
  k.merged_task = new_task(ts, k.merged, "In the merged list");
  // The edits are made on a copy and stored by `put_records` further down. Setting the fields on
  // the list's own record leaves the task inside it live, which is the state the move has to
  // resolve by following `merged_into`.
  Record merged = stored(ts, k.merged, RecordKind::List);
  merged.set("merged_into", k.list, Hlc{.ms = ts.now(), .counter = 9});
  merged.set("deleted", true, Hlc{.ms = ts.now(), .counter = 9});
  k.deleted_list = new_list(ts, "Deleted");
  k.orphan = new_task(ts, k.deleted_list, "Orphan");
  k.orphan_child = new_task(ts, k.deleted_list, "Orphan's child", k.orphan);
  Record gone = stored(ts, k.deleted_list, RecordKind::List);
  gone.set("deleted", true, Hlc{.ms = ts.now(), .counter = 9});
  // Only the parent gets marked deleted, while its list stays live. The parent receives no fresh
  // id, so Child has no parent to point to and is left behind, and Grandchild then loses its
  // parent in the same way.
  k.deleted_parent = new_task(ts, k.list, "Deleted parent");
  k.child = new_task(ts, k.list, "Child", k.deleted_parent);
  k.grandchild = new_task(ts, k.list, "Grandchild", k.child);
  Record parent = stored(ts, k.deleted_parent, RecordKind::Task);
  parent.set("deleted", true, Hlc{.ms = ts.now(), .counter = 9});
  k.split = test_id(0x5B);
  Record split{.id = k.split, .kind = RecordKind::Split, .fields = {}};
  split.set("occurred_on", *parse_date("2026-03-09"), Hlc{.ms = 1});
  // Names one task that moves and one that is left behind, so a single body shows both results:
  // the first id is replaced by a fresh one and the second becomes null.
  split.set("body", R"({"debts":[{"task_id":")" + k.first.fmt() + R"("},{"task_id":")" + k.orphan.fmt() + R"("}]})",
            Hlc{.ms = 1});
  put_records(ts, {merged, gone, parent, split, Settings{.theme = Theme::Dark}.to_record(Hlc{.ms = 1})});
  sign_in(ts, 1);
  EXPECT_TRUE(store::forget_vault(ts.store(), false));
  return k;
}

TEST(MoveKeptRecords, AnAgreedSignInMovesKeptDataToFreshIdsWithItsReferences) {
  TempStore ts;
  KeptShape k = keep_data_of_vault_one(ts);
  // Calls `save_vault` directly because the refusal is the expected result. Three attempts fail
  // for different reasons before the agreed one, and the attempt with vault 3 must leave the
  // agreement with vault 2 usable.
  EXPECT_EQ(store::save_vault(ts.store(), vault_row(2), 1).error().code, Code::OtherAccount) << "not agreed";
  ASSERT_TRUE(store::adopt_kept_data(ts.store(), vault_id(2)));
  ASSERT_TRUE(store::forget_kept_agreement(ts.store()));
  EXPECT_EQ(store::save_vault(ts.store(), vault_row(2), 1).error().code, Code::OtherAccount) << "withdrawn";
  ASSERT_TRUE(store::adopt_kept_data(ts.store(), vault_id(2)));
  EXPECT_EQ(store::save_vault(ts.store(), vault_row(3), 1).error().code, Code::OtherAccount) << "agreed to 2 only";
  // Subscribes after the preparation, so the first change received is that of the sign-in and not
  // of an earlier write.
  auto changes = ts->subscribe();
  sign_in(ts, 2);
  EXPECT_EQ(changes.try_recv(), every_flag);

  // Records that moved are missing under their old ids because the copies carry new ones, and the
  // rest were not copied. The settings id is on the list although it is fixed: that record is
  // parked until the first pull.
  for (const RecordId &old : {k.list, k.first, k.second, k.subtask, k.merged, k.merged_task, k.deleted_list, k.orphan,
                              k.orphan_child, k.split, k.deleted_parent, k.child, k.grandchild, settings_id}) {
    EXPECT_FALSE(exists(ts, old));
  }
  auto lists = store::records_where(ts.store(), RecordCondition::Lists).value();
  ASSERT_EQ(lists.size(), 1u) << "the deleted lists are not copied";
  RecordId list = lists[0].id;
  EXPECT_EQ(std::get<std::string>(lists[0].fields.at("name").value), "Kept");
  std::map<std::string, Task> tasks;
  auto top_level = store::tasks_in_list(ts.store(), list, true).value();
  for (const Task &task : top_level) tasks.emplace(task.title, task);
  ASSERT_EQ(tasks.size(), 3u);
  EXPECT_EQ(tasks.at("In the merged list").list_id, list) << "the end of the merge chain, renumbered";
  auto subtasks = store::subtasks(ts.store(), tasks.at("First").id).value();
  ASSERT_EQ(subtasks.size(), 1u);
  EXPECT_EQ(subtasks[0].title, "Subtask");
  // Nine tasks were kept. First, Second, Subtask and the task of the merged list move, which makes
  // four; Orphan, its child, the deleted parent, Child and Grandchild do not. The search table
  // must agree, or it would hold rows for tasks that are gone.
  EXPECT_EQ(count(ts, "tasks"), "4");
  EXPECT_EQ(count(ts, "task_search"), "4");
  auto splits = store::records_where(ts.store(), RecordCondition::LocalData).value();
  auto split = std::ranges::find(splits, RecordKind::Split, &Record::kind);
  ASSERT_NE(split, splits.end());
  EXPECT_EQ(std::get<std::string>(split->fields.at("body").value),
            R"({"debts":[{"task_id":")" + tasks.at("First").id.fmt() + R"("},{"task_id":null}]})");
  EXPECT_EQ(count(ts, "kept_singletons"), "1") << "the settings are parked";
  // The copied list, tasks and split are new to vault 2, so each needs a queue row of its own to
  // be pushed there.
  EXPECT_EQ(count(ts, "outbox"), count(ts, "records"));
  // Joins two columns into one string: 1 for a join that is now pending, and NULL because the data
  // no longer counts as kept from another vault.
  EXPECT_EQ(ts.value("SELECT join_pending || quote(kept_from_vault) FROM sync_state"), "1NULL");

  // The first pull finds no settings in the vault: the parked ones return.
  EXPECT_EQ(store::settle_join(ts.store()).value(), JoinOutcome::Nothing);
  EXPECT_EQ(store::settings(ts.store()).value().theme, Theme::Dark);
}

TEST(MoveKeptRecords, AFailureInsideTheMoveStoresNothingOfTheSignIn) {
  TempStore ts;
  keep_data_of_vault_one(ts);
  ASSERT_TRUE(store::adopt_kept_data(ts.store(), vault_id(2)));
  // Taken after the agreement is recorded, so the equal tables below also prove that a failed
  // sign-in does not use the agreement up and can be tried again.
  std::string before = sync_tables(ts);
  Hlc clock = ts->last_hlc().value();
  auto changes = ts->subscribe();
  // Makes the write fail at a late point, before its queue rows, when the move has work to undo.
  // Records, clock and vault row must go back together, and no subscriber may hear of the attempt.
  ts->inject_fault_before_outbox(true);
  auto refused = store::save_vault(ts.store(), vault_row(2), 5);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, Code::InjectedFault);
  ts->inject_fault_before_outbox(false);
  EXPECT_EQ(sync_tables(ts), before);
  EXPECT_EQ(ts->last_hlc().value(), clock);
  EXPECT_FALSE(changes.try_recv());
  RecordId later = new_list(ts);
  EXPECT_NE(stamp_of(ts, later, RecordKind::List, "name").node, 5) << "the device index was not taken";
}

// --- parked settings and world ---------------------------------------------------------------

TEST(RestoreSingletons, ParkedRecordsReturnWhereTheVaultHasNoneAndWorldProgressOnlyIntoABareWorld) {
  // Both worlds use one id, so restoring has to merge fields into the vault's record and cannot
  // just add a second one. Seeds 11 and 99 and content versions 1 and 2 show which side each field
  // came from.
  const RecordId world_id = test_id(0x40);
  Record parked_world{.id = world_id, .kind = RecordKind::World, .fields = {}};
  parked_world.set("seed", std::int64_t{11}, Hlc{.ms = 1});
  parked_world.set("content_version", std::int64_t{1}, Hlc{.ms = 1});
  parked_world.set("tile/1/2", true, Hlc{.ms = 1});
  parked_world.set("found/lamp", std::int64_t{3}, Hlc{.ms = 1});
  Record bare = Record{.id = world_id, .kind = RecordKind::World, .fields = {}};
  bare.set("seed", std::int64_t{99}, Hlc{.ms = 2});
  bare.set("content_version", std::int64_t{2}, Hlc{.ms = 2});
  bare.set("enabled", true, Hlc{.ms = 2});
  bare.set("tile/9/9", false, Hlc{.ms = 2});
  // Differs from `bare` by one true progress field, which is enough to keep the parked progress
  // and its seed out.
  Record progressed = bare;
  progressed.set("built/hut", true, Hlc{.ms = 2});
  Record parked_settings = Settings{.theme = Theme::Dark}.to_record(Hlc{.ms = 1});
  Record vault_settings = Settings{.theme = Theme::Light}.to_record(Hlc{.ms = 2});

  struct Case {
    const char *name;
    std::vector<Record> vault_copies;
    std::string theme;
    std::string seed;
    bool tile;
  };
  // Settings and world are decided separately: in the second case the vault's theme wins while the
  // parked world still returns whole. In the third the seed changes from 99 to 11 because it
  // travels with the progress; in the fourth it stays 99 and the parked tile is discarded.
  for (const Case &c :
       std::initializer_list<Case>{{"the vault has neither", {}, "dark", "11", true},
                                   {"the vault's own settings win", {vault_settings}, "light", "11", true},
                                   {"progress into a bare world", {bare}, "dark", "11", true},
                                   {"a world with progress stays", {progressed}, "dark", "99", false}}) {
    SCOPED_TRACE(c.name);
    TempStore ts;
    sign_in(ts, 1);
    put_records(ts, c.vault_copies);
    for (const Record &copy : c.vault_copies) accept(ts, copy.id);
    for (const Record &parked : {parked_world, parked_settings}) {
      std::string hex = to_hex(encoded(parked));
      // An SQL blob literal accepts only hex digits between its quotes, so the spaces have to go
      // before the text is pasted in. The kind column holds the enum's value plus one.
      std::erase(hex, ' ');
      ASSERT_EQ(ts.exec("INSERT INTO kept_singletons VALUES (" + sql_blob(parked.id) + ", " +
                        std::to_string(static_cast<int>(parked.kind) + 1) + ", X'" + hex + "')"),
                SQLITE_OK);
    }
    Hlc before = ts->last_hlc().value();
    ASSERT_TRUE(store::restore_singletons(ts.store()));
    EXPECT_EQ(count(ts, "kept_singletons"), "0");
    Record settings = stored(ts, settings_id, RecordKind::Settings);
    EXPECT_EQ(std::get<std::string>(settings.fields.at("theme").value), c.theme);
    Record world = stored(ts, world_id, RecordKind::World);
    EXPECT_EQ(std::to_string(std::get<std::int64_t>(world.fields.at("seed").value)), c.seed);
    EXPECT_EQ(world.fields.contains("tile/1/2"), c.tile);
    if (c.name == std::string("progress into a bare world")) {
      // The parked fields were stamped at 1 and the vault's at 2. Copied with their old stamps
      // they would look older than what they replace, so restoring has to stamp them afresh.
      EXPECT_GT(world.fields.at("tile/1/2").hlc, before) << "copied with this write's stamp";
      EXPECT_GT(world.fields.at("found/lamp").hlc, before);
      EXPECT_EQ(world.fields.at("content_version").value, FieldValue(std::int64_t{2})) << "the vault's stays";
      EXPECT_EQ(world.fields.at("enabled").value, FieldValue(true));
    }
  }
}

TEST(WorldContent, ProgressAndBareWorlds) {
  struct Case {
    std::string_view key;
    FieldValue value;
    bool progress;
  };
  // Only null and false cancel a progress key, so the integer 0 under "expedition/3" still counts.
  // "tiles" is long enough at five characters but lacks the slash of the prefix, and "seed" is not
  // a progress key whatever it holds.
  for (const Case &c : std::initializer_list<Case>{{"tile/1/2", false, false},
                                                   {"tile/1/2", Null{}, false},
                                                   {"tile/1/2", true, true},
                                                   {"kept_on/lamp", *parse_date("2026-01-02"), true},
                                                   {"expedition/3", std::int64_t{0}, true},
                                                   {"name", std::string("Bo"), false},
                                                   {"seed", std::int64_t{5}, false},
                                                   {"tiles", true, false}}) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(join::is_progress(c.key, c.value), c.progress);
  }
  Record world{.id = test_id(1), .kind = RecordKind::World, .fields = {}};
  // A world without fields is bare, since no field speaks against it; parked progress may
  // therefore go into it.
  EXPECT_TRUE(join::bare_world(world));
  world.set("content_version", std::int64_t{3}, Hlc{});
  world.set("enabled", true, Hlc{});
  world.set("tile/0/0", false, Hlc{});
  world.set("name/camp", Null{}, Hlc{});
  EXPECT_TRUE(join::bare_world(world));
  world.set("companion", std::string("fox"), Hlc{});
  EXPECT_FALSE(join::bare_world(world)) << "any other value is content";
}

TEST(Follow, EndsAtTheLastMergeAndStopsALoop) {
  const RecordId a = test_id(1), b = test_id(2), c = test_id(3);
  EXPECT_EQ(join::follow({{a, b}, {b, c}}, a), c);
  EXPECT_EQ(join::follow({{a, b}, {b, c}}, c), std::nullopt);
  // The first step leads from a to b. The eight further steps alternate a, b and so on, and as
  // eight is even the walk finishes on b again.
  EXPECT_EQ(join::follow({{a, b}, {b, a}}, a), b) << "one step, then eight more around the loop";
  // The larger Work id comes first in the input, so the result shows that ids are compared and
  // that the first entry seen does not simply win.
  EXPECT_EQ(join::first_by_kind({{{c, Kind::Work}, {a, Kind::Work}, {b, Kind::Personal}}}),
            (std::map<Kind, RecordId>{{Kind::Personal, b}, {Kind::Work, a}}));
}

// --- dropping never-pushed records ----------------------------------------------------------

TEST(DropLocal, DeletesOnlyWhatTheServerNeverHadAndPublishesTheKindsDeleted) {
  TempStore ts;
  RecordId list = new_list(ts);
  RecordId accepted = new_task(ts, list, "Accepted");
  accept(ts, accepted);
  Habit habit = Habit::create("Read", 3).value();
  ASSERT_TRUE(store::save_habit(ts.store(), habit));
  put_records(ts, {Settings{}.to_record(Hlc{.ms = 1})});
  auto changes = ts->subscribe();
  ASSERT_TRUE(store::drop_local(ts.store(), {}));
  EXPECT_FALSE(changes.try_recv()) << "nothing to drop publishes nothing";
  // One id for each reason to act or not: a task the server has, a habit it never had, settings
  // that are kept although local, and an id with no record, which is passed over without an error.
  const RecordId ids[] = {accepted, habit.id, settings_id, test_id(77)};
  ASSERT_TRUE(store::drop_local(ts.store(), ids));
  EXPECT_TRUE(exists(ts, accepted));
  EXPECT_FALSE(exists(ts, habit.id));
  EXPECT_TRUE(exists(ts, settings_id));
  EXPECT_EQ(changes.try_recv(), (Change{.world = true})) << "habits move the world's flag";
}

// --- folding duplicate default lists ---------------------------------------------------------

TEST(Fold, KeepsTheSmallestUntouchedDefaultListPerKindAndMovesTheLiveTasks) {
  TempStore ts;
  std::vector<RecordId> personal{default_list_of(ts, Kind::Personal), default_list_of(ts, Kind::Personal)};
  std::vector<RecordId> work{default_list_of(ts, Kind::Work), default_list_of(ts, Kind::Work),
                             default_list_of(ts, Kind::Work)};
  // Sorting puts the list expected to survive at index 0 for each kind, and the later entries are
  // the ones to be folded into it.
  std::ranges::sort(personal);
  std::ranges::sort(work);
  // Still of the personal kind, but the new name makes it the user's own. It must neither be
  // folded nor be chosen as the survivor, even if its id happens to be the smallest.
  RecordId renamed = default_list_of(ts, Kind::Personal);
  ASSERT_TRUE(store::update_list(ts.store(), renamed, ListEdit{.name = "Family"}));
  RecordId moving = new_task(ts, personal[1], "Moves");
  RecordId deleted = new_task(ts, personal[1], "Deleted");
  ASSERT_TRUE(store::delete_task(ts.store(), deleted));
  ASSERT_EQ(ts.exec("DELETE FROM outbox"), SQLITE_OK);

  auto changes = ts->subscribe();
  // One personal and two work lists are folded, and one live task moves, giving 3 + 1. The two
  // writes are published separately, lists before tasks, so the order of the two received changes
  // matters.
  EXPECT_EQ(store::fold_duplicate_defaults(ts.store()).value(), 3u + 1u);
  EXPECT_EQ(changes.try_recv(), (Change{.lists = true}));
  EXPECT_EQ(changes.try_recv(), (Change{.tasks = true}));
  for (const RecordId &folded : {personal[1], work[1], work[2]}) {
    Record list = stored(ts, folded, RecordKind::List);
    EXPECT_EQ(list.fields.at("deleted").value, FieldValue(true));
    EXPECT_TRUE(queued(ts, folded));
  }
  EXPECT_EQ(default_list::merged_into(stored(ts, personal[1], RecordKind::List)), personal[0]);
  EXPECT_EQ(default_list::merged_into(stored(ts, work[2], RecordKind::List)), work[0]);
  EXPECT_FALSE(stored(ts, renamed, RecordKind::List).fields.contains("merged_into")) << "renamed: not a default";
  EXPECT_EQ(list_of_task(ts, moving), personal[0]);
  EXPECT_TRUE(queued(ts, moving));
  EXPECT_EQ(list_of_task(ts, deleted), personal[1]) << "deleted tasks stay";
}

TEST(Fold, FollowsChainsOfEarlierMergesAndLeavesALoopWhereItEnds) {
  const RecordId a = test_id(1), b = test_id(2), c = test_id(3), x = test_id(8), y = test_id(9);
  TempStore ts;
  // Writes the deleted mark and the merge target by hand, to imitate merges finished before this
  // fold. The fold has to read these stored merges and not only the ones it makes itself.
  auto merged = [&](const RecordId &id, const RecordId &into) {
    Record list = list_record(id, "Merged", TempStore::start_ms);
    list.set("deleted", true, Hlc{.ms = TempStore::start_ms});
    list.set("merged_into", into, Hlc{.ms = TempStore::start_ms});
    return list;
  };
  put_records(ts, {merged(a, b), merged(b, c), list_record(c, "End", TempStore::start_ms), merged(x, y), merged(y, x),
                   task_record(test_id(11), a, "In A", TempStore::start_ms),
                   task_record(test_id(12), x, "In X", TempStore::start_ms)});
  // No list here is folded, so the count of 1 is the task from A alone. It goes to C in one move,
  // without being rewritten to B on the way; the task in X adds nothing to the count.
  EXPECT_EQ(store::fold_duplicate_defaults(ts.store()).value(), 1u);
  EXPECT_EQ(list_of_task(ts, test_id(11)), c) << "straight to the end of A → B → C";
  EXPECT_EQ(list_of_task(ts, test_id(12)), x) << "the walk around X ⇄ Y ends on X itself";
}

TEST(Fold, NothingToFoldOnlyAdvancesTheClockAndPublishesNothing) {
  TempStore ts;
  default_list_of(ts, Kind::Personal);
  Hlc before = ts->last_hlc().value();
  // Creating the list published a change of its own, so subscribing only now makes the empty
  // channel speak for the fold alone.
  auto changes = ts->subscribe();
  EXPECT_EQ(store::fold_duplicate_defaults(ts.store()).value(), 0u);
  EXPECT_GT(ts->last_hlc().value(), before);
  EXPECT_FALSE(changes.try_recv());
}

}  // namespace
}  // namespace gornbrim
