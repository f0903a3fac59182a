/*
 * Checks the split store through its public functions, each test against its own temporary store:
 * the bank account kept in the settings record, and split bills that are saved, listed, deleted,
 * imported and exported with the debt tasks tied to them. Tests build bills with hotpot and owes
 * and task texts with reminders, hand them to a store call, and read the effect back through the
 * store's readers, the raw record with its stamps, the outbox and the change subscription. A bill
 * and a task are linked by the task id inside a debt, so several tests feed the split one save
 * returned into the next. Order matters: subscribe before the write whose change is expected, and
 * call set_now before the write whose stamp is checked.
 */
#include "core/storage/split_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <ranges>
#include <string>
#include <thread>
#include <vector>

#include "core/domain/settings.h"
#include "core/storage/completion.h"
#include "core/storage/task_store_fixture.h"
#include "core/storage/unchanged_fixture.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;
using store::DebtState;
using store::DebtTask;
using store::SplitView;

TEST(BankAccount, CountsOnlyTwoNonEmptyTexts) {
  TempStore ts;
  EXPECT_EQ(store::bank_account(ts.store()).value(), std::nullopt) << "no settings record";
  struct Case {
    const char *name;
    std::optional<FieldValue> bin;
    std::optional<FieldValue> account;
    std::optional<store::BankAccount> expected;
  };
  // All cases share one store, but each builds its record anew from default settings, so nothing
  // in the record put by one case is carried over from the case before.
  for (const Case &c :
       {Case{"both set", std::string("970436"), std::string("AB12cd"), store::BankAccount{"970436", "AB12cd"}},
        Case{"account empty", std::string("970436"), std::string(""), std::nullopt},
        Case{"cleared", std::string(""), std::string(""), std::nullopt},
        Case{"bin missing", std::nullopt, std::string("0123"), std::nullopt},
        Case{"account not a text", std::string("970436"), std::int64_t{123}, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    Record settings = Settings{}.to_record(Hlc{.ms = 1});
    // A nullopt leaves the field out of the record altogether, which is a different input from an
    // empty text; both must read as no account.
    if (c.bin) settings.set("bank_bin", *c.bin, Hlc{.ms = 1});
    if (c.account) settings.set("bank_account", *c.account, Hlc{.ms = 1});
    ASSERT_TRUE(ts->write([&](Writer &w) { return w.put(settings); }));
    EXPECT_EQ(store::bank_account(ts.store()).value(), c.expected);
  }
  // Replaces the stored bytes with data that does not decode. The read must then answer an error
  // and not nullopt, or a damaged record would look like an account that was never set.
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'00' WHERE record_id = " + sql_blob(settings_id)), SQLITE_OK);
  EXPECT_EQ(message(store::bank_account(ts.store()).error()), "stored record has an unreadable encoding");
}

TEST(SetBankAccount, CreatesTheSettingsRecordThenWritesBothFieldsWithOneStamp) {
  TempStore ts;
  auto changes = ts->subscribe();
  ASSERT_TRUE(store::set_bank_account(ts.store(), store::BankAccount{"970436", "AB12cd"}));
  EXPECT_EQ(store::bank_account(ts.store()).value(), (store::BankAccount{"970436", "AB12cd"}));
  // The expected record is default settings plus the two bank fields, all stamped start_ms.
  // Comparing whole records shows that creating the settings and setting the account share one
  // stamp and that the defaults are stored too.
  Record expected = Settings{}.to_record(Hlc{.ms = TempStore::start_ms});
  expected.set("bank_bin", std::string("970436"), Hlc{.ms = TempStore::start_ms});
  expected.set("bank_account", std::string("AB12cd"), Hlc{.ms = TempStore::start_ms});
  EXPECT_EQ(stored(ts, settings_id, RecordKind::Settings), expected);
  EXPECT_EQ(changes.try_recv(), (Change{.settings = true}));
  // Creating the record and setting two fields leave a single outbox row.
  EXPECT_EQ(ts->outbox_len().value(), 1u);

  // A clear writes two empty texts under a new stamp; the other fields keep theirs.
  ts.set_now(TempStore::start_ms + 1000);
  ASSERT_TRUE(store::set_bank_account(ts.store(), std::nullopt));
  EXPECT_EQ(store::bank_account(ts.store()).value(), std::nullopt);
  const Record cleared = stored(ts, settings_id, RecordKind::Settings);
  for (const std::string field : {"bank_bin", "bank_account"}) {
    EXPECT_EQ(cleared.fields.at(field).value, FieldValue(std::string())) << field;
    EXPECT_EQ(cleared.fields.at(field).hlc, Hlc{.ms = TempStore::start_ms + 1000}) << field;
  }
  EXPECT_EQ(cleared.fields.at("theme").hlc, Hlc{.ms = TempStore::start_ms});
  EXPECT_EQ(changes.try_recv(), (Change{.settings = true}));
}

TEST(SetBankAccount, AnInvalidAccountWritesNothing) {
  TempStore ts;
  ASSERT_TRUE(store::set_bank_account(ts.store(), store::BankAccount{"970436", "0123456789"}));
  const Record before = stored(ts, settings_id, RecordKind::Settings);
  // Reads one scalar, which works because the first save left one outbox row. Its time is compared
  // again at the end to show that the failed saves did not queue the record anew.
  const std::string enqueued = ts.value("SELECT enqueued_at FROM outbox");
  // Moves the clock on so that a stray write would show: it would carry stamps and an enqueue time
  // of start_ms + 1000 instead of the ones remembered above.
  ts.set_now(TempStore::start_ms + 1000);
  auto changes = ts->subscribe();
  struct Case {
    store::BankAccount account;
    std::string_view error;
  };
  // The bin is checked before the account: {"97043x", ""} is wrong in both fields yet reports
  // bank_bin. The account is only reported once the bin passes, as with "970436" and an empty
  // account, so a half-filled account is refused and not taken as a clear.
  for (const Case &c : {Case{{"97043", "0123"}, "invalid input: bank_bin has an invalid format"},
                        Case{{"97043x", ""}, "invalid input: bank_bin has an invalid format"},
                        Case{{"970436", ""}, "invalid input: bank_account has an invalid format"},
                        Case{{"970436", "0123-4567"}, "invalid input: bank_account has an invalid format"}}) {
    SCOPED_TRACE(c.error);
    auto done = store::set_bank_account(ts.store(), c.account);
    ASSERT_FALSE(done);
    EXPECT_EQ(message(done.error()), c.error);
  }
  EXPECT_EQ(stored(ts, settings_id, RecordKind::Settings), before);
  EXPECT_EQ(ts.value("SELECT enqueued_at FROM outbox"), enqueued);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_EQ(store::bank_account(ts.store()).value(), (store::BankAccount{"970436", "0123456789"}));
}

Date may(unsigned day) { return Date{std::chrono::year{2024}, std::chrono::month{5}, std::chrono::day{day}}; }

// A bill of a hotpot the user (person 0) paid for four friends, owed the debts given.
Split hotpot(const RecordId &id, Date day, std::vector<Debt> debts, std::string title = "Lẩu") {
  SplitBody body;
  body.people = {{"Tôi", true}, {"Lan", false}, {"Minh", false}, {"Hoa", false}, {"Tuấn", false}};
  body.payer = 0;
  // All five people take an equal part of 500'000, which is 100'000 each, the same amount owes
  // puts on a debt.
  body.items = {{.name = "Lẩu bò", .qty = 1, .amount = 500'000, .shares = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}}};
  // The debts are taken as given and not derived from the items, so a test can pass none at all,
  // or two debts for the same person.
  body.debts = std::move(debts);
  return Split{.id = id, .title = std::move(title), .occurred_on = day, .body = std::move(body)};
}

// Without a task id the debt has no task yet: save_split makes one for it, while import_splits
// stores the debt as it is.
Debt owes(std::uint8_t person, std::optional<RecordId> task = std::nullopt) {
  return {.person = person, .amount = 100'000, .adjusted = false, .task_id = task};
}

// One debt task for each friend: "<verb> Lan", … with notes "<verb>".
std::vector<DebtTask> reminders(const std::string &verb) {
  std::vector<DebtTask> out;
  for (std::uint8_t p = 1; p <= 4; ++p) {
    // The names follow the order of people in hotpot, and index 0 is blank because the payer owes
    // nothing. Person p therefore sits at index p - 1 of the result: tasks[1] is for person 2,
    // Minh.
    const char *names[] = {"", "Lan", "Minh", "Hoa", "Tuấn"};
    out.push_back({.person = p, .title = verb + " " + names[p], .notes = verb, .due = std::nullopt});
  }
  return out;
}

constexpr std::string_view bill_list = "Hóa đơn";

// This helper and task_of return a value, and gtest's ASSERT macros only work in functions
// returning void, hence EXPECT here.
SplitView saved(TempStore &ts, Split split, const std::vector<DebtTask> &tasks) {
  auto view = store::save_split(ts.store(), std::move(split), bill_list, tasks);
  EXPECT_TRUE(view) << message(view.error());
  return view.value();
}

// Reads deleted tasks as well, which callers rely on when they check the deleted flag. If the read
// fails, the failure is recorded and a default Task is returned, so the test goes on.
Task task_of(TempStore &ts, const std::optional<RecordId> &id) {
  EXPECT_TRUE(id.has_value());
  auto task = store::task(ts.store(), id.value_or(RecordId{}));
  EXPECT_TRUE(task) << message(task.error());
  return task.value_or(Task{});
}

// Stores splits as a backup brings them: tasks are neither made nor touched.
void stored_splits(TempStore &ts, const std::vector<Split> &splits) {
  // The ASSERT below leaves only this helper; after a failed import the calling test still runs
  // on.
  auto done = store::import_splits(ts.store(), splits);
  ASSERT_TRUE(done) << message(done.error());
}

TEST(SaveSplit, ANewSplitMakesOneListAfterTheLiveListsAndATaskPerDebtInDebtOrder) {
  TempStore ts;
  // Two lists and a task exist already, but no bill does. The save must therefore make a list of
  // its own and not borrow one, and that list must come third.
  const RecordId home = new_list(ts, "Home");
  new_list(ts, "Work");
  new_task(ts, home, "Buy rice");
  auto changes = ts->subscribe();
  std::vector<DebtTask> tasks = reminders("Thu tiền");
  tasks[1].due = may(3);  // Minh's
  ts.set_now(TempStore::start_ms + 1'000);

  // The debts name Minh before Lan while the debt tasks list Lan before Minh. Finding Minh's task
  // first in the new list shows that the order comes from the debts and not from the tasks
  // argument.
  const SplitView view = saved(ts, hotpot(test_id(1), may(1), {owes(2), owes(1)}), tasks);
  EXPECT_EQ(view.debt_states, (std::vector{DebtState::Open, DebtState::Open}));
  const std::vector<List> lists = store::lists(ts.store()).value();
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[2].name, bill_list);
  const std::vector<Task> made = store::tasks_in_list(ts.store(), lists[2].id, true).value();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(view.split.body.debts[0].task_id, made[0].id);
  EXPECT_EQ(view.split.body.debts[1].task_id, made[1].id);
  EXPECT_EQ((std::pair{made[0].title, made[0].notes}),
            (std::pair<std::string, std::string>{"Thu tiền Minh", "Thu tiền"}));
  EXPECT_EQ(made[0].due, Due(may(3)));
  // A task made with a due date gets the single reminder value 0; Lan's, made without a due date,
  // gets none.
  EXPECT_EQ(made[0].reminders, (std::vector<std::int32_t>{0}));
  EXPECT_EQ(made[1].title, "Thu tiền Lan");
  EXPECT_EQ(made[1].due, std::nullopt);
  EXPECT_TRUE(made[1].reminders.empty());
  // One change covers the list, the tasks and the split, and no second one follows, so the whole
  // save is published as a single write.
  EXPECT_EQ(changes.try_recv(), (Change{.lists = true, .tasks = true, .splits = true}));
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_EQ(store::splits(ts.store()).value(), std::vector{view});
  const Record record = stored(ts, test_id(1), RecordKind::Split);
  // Each field carries the store's last stamp, so making the list and the tasks did not leave the
  // split with stamps older than the end of the write.
  for (const auto &[name, field] : record.fields) EXPECT_EQ(field.hlc, ts->last_hlc().value()) << name;

  // Again, under other titles and another due: the same tasks are retitled where they stand.
  Split edited = view.split;
  edited.title = "Lẩu cá";
  std::vector<DebtTask> later = reminders("Nhắc");
  // A due date counts only when a task is made. Minh's debt already has a task, so may 9 is
  // ignored and may 3 stays, while title and notes are replaced.
  later[1].due = may(9);
  ts.set_now(TempStore::start_ms + 2'000);
  const SplitView again = saved(ts, edited, later);
  EXPECT_EQ(again.split, edited);
  EXPECT_EQ(again.debt_states, view.debt_states);
  EXPECT_EQ(store::lists(ts.store())->size(), 3u);
  const std::vector<Task> retitled = store::tasks_in_list(ts.store(), lists[2].id, true).value();
  ASSERT_EQ(retitled.size(), 2u);
  EXPECT_EQ(retitled[0].id, made[0].id);
  EXPECT_EQ((std::pair{retitled[0].title, retitled[0].notes}),
            (std::pair<std::string, std::string>{"Nhắc Minh", "Nhắc"}));
  EXPECT_EQ(retitled[0].due, Due(may(3))) << "an existing task keeps its due";
  EXPECT_EQ(retitled[0].sort_key, made[0].sort_key);
  EXPECT_EQ(retitled[1].title, "Nhắc Lan");
  // The lists flag is off this time, because both debts already had tasks and no list had to be
  // made.
  EXPECT_EQ(changes.try_recv(), (Change{.tasks = true, .splits = true}));
  EXPECT_EQ(stored(ts, test_id(1), RecordKind::Split).fields.at("title").value, FieldValue(std::string("Lẩu cá")));
}

// The rule under test: among the bills with a debt that has a task, take the latest, then its
// first such debt, then that task's list. If the trail ends in a task or list that cannot be used,
// a new list is made; the search does not fall back to an older bill.
TEST(SaveSplit, PutsNewTasksIntoTheListOfTheLatestBillsFirstTaskWhileThatListIsUsable) {
  struct Case {
    std::string_view what;
    // Stores earlier bills; the list the new task must go into, or none for a new list.
    std::function<std::optional<RecordId>(TempStore &)> earlier;
  };
  const Case cases[] = {
      {"no bill holds a task",
       [](TempStore &ts) {
         new_list(ts, "Home");
         // This bill is later than the one saved below, but its debt has no task, so it points to
         // no list. Home is not used merely because it exists.
         stored_splits(ts, {hotpot(test_id(20), may(9), {owes(1)})});
         return std::nullopt;
       }},
      {"the latest day decides",
       [](TempStore &ts) {
         const RecordId a = new_list(ts, "A"), b = new_list(ts, "B"), c = new_list(ts, "C");
         // The bills fall on days 1, 3, 2 and 4. Day 4 has no task and is passed over, so day 3
         // decides and gives B. The bill of C is stored after it with a higher id, so neither
         // storing order nor id outranks the day.
         stored_splits(ts, {hotpot(test_id(20), may(1), {owes(1, new_task(ts, a, "a"))}),
                            hotpot(test_id(21), may(3), {owes(1, new_task(ts, b, "b"))}),
                            hotpot(test_id(22), may(2), {owes(1, new_task(ts, c, "c"))}),
                            hotpot(test_id(23), may(4), {owes(1)})});
         return b;
       }},
      {"of one day, the bill read last",
       [](TempStore &ts) {
         const RecordId a = new_list(ts, "A"), b = new_list(ts, "B");
         // Both bills are of may 2, so the day cannot decide and the second one stored, which also
         // has the higher id, gives the list.
         stored_splits(ts, {hotpot(test_id(20), may(2), {owes(1, new_task(ts, a, "a"))})});
         stored_splits(ts, {hotpot(test_id(21), may(2), {owes(1, new_task(ts, b, "b"))})});
         return b;
       }},
      {"the first debt that has a task",
       [](TempStore &ts) {
         const RecordId a = new_list(ts, "A"), b = new_list(ts, "B");
         // Debt 1 has no task and is skipped; debt 2 leads to B and settles it, although debt 3
         // leads to A.
         stored_splits(ts, {hotpot(test_id(20), may(2),
                                   {owes(1), owes(2, new_task(ts, b, "b")), owes(3, new_task(ts, a, "a"))})});
         return b;
       }},
      {"a deleted bill counts",
       [](TempStore &ts) {
         const RecordId a = new_list(ts, "A"), b = new_list(ts, "B");
         stored_splits(ts, {hotpot(test_id(20), may(1), {owes(1, new_task(ts, a, "a"))}),
                            hotpot(test_id(21), may(3), {owes(1, new_task(ts, b, "b"))})});
         // Deleting the bill also deletes its task, so this case shows that a deleted task of a
         // deleted bill still leads to its list, as long as the list itself lives.
         EXPECT_TRUE(store::delete_split(ts.store(), test_id(21)));
         return b;
       }},
      {"its list deleted",
       [](TempStore &ts) {
         const RecordId a = new_list(ts, "A"), b = new_list(ts, "B");
         stored_splits(ts, {hotpot(test_id(20), may(1), {owes(1, new_task(ts, a, "a"))}),
                            hotpot(test_id(21), may(3), {owes(1, new_task(ts, b, "b"))})});
         // The older bill still leads to the live list A, yet a new list is expected: the latest
         // bill alone is asked.
         EXPECT_TRUE(store::delete_list(ts.store(), b));
         return std::nullopt;
       }},
      {"its task vanished",
       [](TempStore &ts) {
         const RecordId a = new_list(ts, "A");
         // The latest bill names a task id that was never stored, so there is no list to follow,
         // and A is again not used instead.
         stored_splits(ts, {hotpot(test_id(20), may(1), {owes(1, new_task(ts, a, "a"))}),
                            hotpot(test_id(21), may(3), {owes(1, test_id(99))})});
         return std::nullopt;
       }},
      {"its list not stored (not pulled yet)",
       [](TempStore &ts) {
         const RecordId a = new_list(ts, "A");
         // The task itself is stored, but no list has the id it names. New tasks must not go into
         // a list the user cannot see.
         Task orphan{.id = test_id(98), .list_id = test_id(97), .title = "From another device"};
         put_records(ts, records_of({orphan}));
         stored_splits(ts, {hotpot(test_id(20), may(1), {owes(1, new_task(ts, a, "a"))}),
                            hotpot(test_id(21), may(3), {owes(1, orphan.id)})});
         return std::nullopt;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempStore ts;
    const std::optional<RecordId> expected = c.earlier(ts);
    // Counted after the earlier bills are stored, so the checks below can tell a reused list (same
    // count) from a new one (one more).
    const std::size_t lists_before = store::lists(ts.store())->size();
    // Neither debt brings a task id, so both need a new task and the store has to choose a list.
    const SplitView view = saved(ts, hotpot(test_id(1), may(5), {owes(2), owes(3)}), reminders("Thu"));
    const Task first = task_of(ts, view.split.body.debts[0].task_id);
    EXPECT_EQ(task_of(ts, view.split.body.debts[1].task_id).list_id, first.list_id) << "one list per save";
    const std::vector<List> lists = store::lists(ts.store()).value();
    if (expected) {
      EXPECT_EQ(first.list_id, *expected);
      EXPECT_EQ(lists.size(), lists_before);
      const std::vector<Task> in_list = store::tasks_in_list(ts.store(), *expected, false).value();
      // The list may already hold tasks of earlier bills, so only the last two places are checked.
      // With task b already in B the new tasks sit at indexes 1 and 2 of three.
      ASSERT_GE(in_list.size(), 2u);
      EXPECT_EQ(in_list[in_list.size() - 2].id, view.split.body.debts[0].task_id) << "at the end, in debt order";
      EXPECT_EQ(in_list.back().id, view.split.body.debts[1].task_id);
    } else {
      ASSERT_EQ(lists.size(), lists_before + 1);
      EXPECT_EQ(lists.back().name, bill_list);
      EXPECT_EQ(first.list_id, lists.back().id);
    }
  }
}

// A draft that removes a person moves the later debts down one index with their task ids; a
// stored debt's task is kept while any debt still names it.
TEST(SaveSplit, KeysTheTasksItKeepsOnTheTaskIdAlone) {
  TempStore ts;
  const SplitView first = saved(ts, hotpot(test_id(1), may(1), {owes(1), owes(2), owes(3)}), reminders("Thu"));
  const std::optional<RecordId> lan = first.split.body.debts[0].task_id, minh = first.split.body.debts[1].task_id,
                                hoa = first.split.body.debts[2].task_id;
  // Builds a chain of two levels below Lan's task, so that retiring the task has to reach subtasks
  // of subtasks.
  const RecordId under_lan = new_task(ts, task_of(ts, lan).list_id, "Chuyển khoản", *lan);
  const RecordId deeper = new_task(ts, task_of(ts, lan).list_id, "Ảnh biên lai", under_lan);

  // Lan is removed: Minh's and Hoa's debts move to indexes 0 and 1.
  Split without_lan = first.split;
  without_lan.body.debts.erase(without_lan.body.debts.begin());
  // The debts at indexes 0 and 1 now belong to Minh and Hoa and carry their own ids. Matching by
  // position would have given Minh the title of Lan's task and deleted Hoa's.
  const SplitView second = saved(ts, without_lan, reminders("Nhắc"));
  EXPECT_EQ(second.split, without_lan) << "no task made";
  EXPECT_EQ(second.debt_states, (std::vector{DebtState::Open, DebtState::Open}));
  EXPECT_EQ(task_of(ts, minh).title, "Nhắc Minh");
  EXPECT_EQ(task_of(ts, hoa).title, "Nhắc Hoa");
  // Lan's task is named by no debt of the saved bill, so it is deleted together with everything
  // below it.
  for (const RecordId &gone : {*lan, under_lan, deeper}) EXPECT_TRUE(task_of(ts, gone).deleted);

  // Minh's debt becomes Tuấn's with the same task: the task stays and takes Tuấn's title.
  Split moved = second.split;
  // Only the person changes, from 2 to 4, and the task id stays. The id decides which task is
  // kept, the person decides which title it gets.
  moved.body.debts[0].person = 4;
  const SplitView third = saved(ts, moved, reminders("Đòi"));
  EXPECT_EQ(third.split, moved);
  const Task tuan = task_of(ts, minh);
  EXPECT_FALSE(tuan.deleted);
  EXPECT_EQ(tuan.title, "Đòi Tuấn");

  // Two debts naming one task: the first keeps it, the later gets a task of its own.
  Split twice = third.split;
  // The second debt belongs to Hoa and gives up her task id for the one already held by the first.
  // It must get a new task titled for Hoa, or one task would stand for two debts.
  twice.body.debts[1].task_id = minh;
  const SplitView fourth = saved(ts, twice, reminders("Xin"));
  EXPECT_EQ(fourth.split.body.debts[0].task_id, minh);
  ASSERT_TRUE(fourth.split.body.debts[1].task_id);
  EXPECT_NE(fourth.split.body.debts[1].task_id, minh);
  EXPECT_EQ(task_of(ts, fourth.split.body.debts[1].task_id).title, "Xin Hoa");
  EXPECT_TRUE(task_of(ts, hoa).deleted) << "no debt names Hoa's old task any more";
  EXPECT_EQ(fourth.debt_states, (std::vector{DebtState::Open, DebtState::Open}));
}

TEST(SaveSplit, RetitlesADeletedTaskWhoseDebtStaysCancelledAndReplacesAMissingOne) {
  TempStore ts;
  const SplitView first = saved(ts, hotpot(test_id(1), may(1), {owes(1), owes(2)}), reminders("Thu"));
  const RecordId lan = *first.split.body.debts[0].task_id;
  // Deleting the task by hand cancels the debt. Saving the bill again must not undo that, so the
  // task is retitled but stays deleted.
  ASSERT_TRUE(store::delete_task(ts.store(), lan));
  Split edited = first.split;
  edited.body.debts[1].task_id = test_id(99);  // a task that was never stored
  std::vector<DebtTask> tasks = reminders("Nhắc");
  // Unlike the due given for an existing task, this one is used, because Minh's debt names a task
  // that is not there and gets a new one.
  tasks[1].due = may(7);
  const SplitView second = saved(ts, edited, tasks);
  EXPECT_EQ(second.split.body.debts[0].task_id, lan);
  EXPECT_EQ(second.debt_states, (std::vector{DebtState::Cancelled, DebtState::Open}));
  const Task kept = task_of(ts, lan);
  EXPECT_TRUE(kept.deleted);
  EXPECT_EQ(kept.title, "Nhắc Lan");
  const Task replacing = task_of(ts, second.split.body.debts[1].task_id);
  EXPECT_NE(replacing.id, test_id(99));
  EXPECT_EQ(replacing.due, Due(may(7)));
  // The bill being saved is the only one, so its own tasks lead to the list for the new task, and
  // no second list is made.
  EXPECT_EQ(replacing.list_id, task_of(ts, lan).list_id);
  EXPECT_EQ(store::lists(ts.store())->size(), 1u);
  EXPECT_TRUE(task_of(ts, first.split.body.debts[1].task_id).deleted) << "Minh's first task is no debt's any more";
}

TEST(SaveSplit, UsesEachPersonsFirstDebtTaskAndIgnoresTheRest) {
  TempStore ts;
  // Person 3 has no debt, so the first entry is ignored. Lan has two entries and the first wins
  // with title, notes and due; had the second leaked in, the task would be due on may 2.
  std::vector<DebtTask> tasks = {{.person = 3, .title = "Not used", .notes = "", .due = may(2)},
                                 {.person = 1, .title = "First for Lan", .notes = "a", .due = std::nullopt},
                                 {.person = 1, .title = "Second for Lan", .notes = "b", .due = may(2)}};
  const SplitView view = saved(ts, hotpot(test_id(1), may(1), {owes(1)}), tasks);
  const Task lan = task_of(ts, view.split.body.debts[0].task_id);
  EXPECT_EQ((std::pair{lan.title, lan.notes}), (std::pair<std::string, std::string>{"First for Lan", "a"}));
  EXPECT_EQ(lan.due, std::nullopt);
  EXPECT_EQ(ts.value("SELECT count(*) FROM tasks"), "1");

  // Without debts, a save only retires the stored debts' tasks: no task, no list.
  auto changes = ts->subscribe();
  Split settled = view.split;
  settled.body.debts.clear();
  // An empty tasks argument is accepted here because no debt asks for an entry.
  EXPECT_EQ(saved(ts, settled, {}).debt_states, std::vector<DebtState>{});
  EXPECT_TRUE(task_of(ts, lan.id).deleted);
  EXPECT_EQ(store::lists(ts.store())->size(), 1u);
  EXPECT_EQ(changes.try_recv(), (Change{.tasks = true, .splits = true}));
}

// The states are read inside the write, on its connection: a save answers them while the pool
// has no other connection to lend.
TEST(SaveSplit, AnswersTheStatesWithoutASecondConnection) {
  TempStore ts;
  std::vector<PooledConnection> held;
  // Takes all connections but one; for a pool of 4 the loop would run for i = 0, 1 and 2. They
  // stay in held until the test ends, so the save below has to manage with the one left.
  for (std::size_t i = 0; i + 1 < Database::file_pool_size; ++i) held.push_back(ts->database().conn().value());
  auto view = store::save_split(ts.store(), hotpot(test_id(1), may(1), {owes(1)}), bill_list, reminders("Thu"));
  ASSERT_TRUE(view) << message(view.error());
  EXPECT_EQ(view->debt_states, std::vector{DebtState::Open});
}

TEST(DeleteSplit, AnswersTheSplitThenItsLiveTasksWithTheirSubtasks) {
  TempStore ts;
  const RecordId list = new_list(ts, "Hóa đơn");
  const RecordId open = new_task(ts, list, "Lan"), completed = new_task(ts, list, "Minh"),
                 deleted = new_task(ts, list, "Hoa");
  // The debts cover the ways a debt can stand when the bill is deleted: no task, an open one with
  // subtasks, one completed below, one deleted below, and an id that was never stored.
  stored_splits(ts, {hotpot(test_id(1), may(1),
                            {owes(1), owes(1, open), owes(2, completed), owes(3, deleted), owes(4, test_id(99))})});
  const RecordId sub = new_task(ts, list, "Chuyển khoản", open);
  const RecordId deeper = new_task(ts, list, "Ảnh", sub);
  const RecordId gone_sub = new_task(ts, list, "Bỏ", open);
  ASSERT_TRUE(store::delete_task(ts.store(), gone_sub));
  ASSERT_TRUE(store::set_completed(ts.store(), completed, true));
  ASSERT_TRUE(store::delete_task(ts.store(), deleted));
  auto changes = ts->subscribe();

  auto removed = store::delete_split(ts.store(), test_id(1));
  ASSERT_TRUE(removed) << message(removed.error());
  // The split's id comes first, then the tasks in debt order, each followed by its live subtasks
  // from the top down. A completed task still counts as live. Left out are the task and subtask
  // deleted earlier, the debt without a task and the unknown id.
  EXPECT_EQ(*removed, (std::vector<RecordId>{test_id(1), open, sub, deeper, completed}));
  // The first id is the split's own and cannot be read as a task.
  for (const RecordId &id : *removed | std::views::drop(1)) EXPECT_TRUE(task_of(ts, id).deleted);
  EXPECT_EQ(changes.try_recv(), (Change{.tasks = true, .splits = true}));
  EXPECT_EQ(store::splits(ts.store()).value(), std::vector<SplitView>{});
  const Record record = stored(ts, test_id(1), RecordKind::Split);
  EXPECT_EQ(record.fields.at("deleted"), (Stamped{ts->last_hlc().value(), true}));
  EXPECT_LT(record.fields.at("body").hlc, ts->last_hlc().value()) << "only the mark is written";

  // Again: its tasks are all deleted now.
  EXPECT_EQ(store::delete_split(ts.store(), test_id(1)), std::vector{test_id(1)});
  EXPECT_EQ(changes.try_recv(), (Change{.splits = true}));
  // An id that belongs to a task answers the same error as one that was never stored.
  for (const RecordId &unknown : {test_id(50), open}) {
    EXPECT_EQ(outcome(store::delete_split(ts.store(), unknown)), "not found");
  }
}

TEST(Splits, ListsLiveSplitsLaterDayFirstThenByIdWithEachDebtsState) {
  TempStore ts;
  const RecordId home = new_list(ts, "Home");
  const RecordId open = new_task(ts, home, "open"), settled = new_task(ts, home, "settled"),
                 cancelled = new_task(ts, home, "cancelled"), settled_then_deleted = new_task(ts, home, "both");
  // One task goes through both loops, completed and then deleted, to show which of the two states
  // wins.
  for (const RecordId &id : {settled, settled_then_deleted}) ASSERT_TRUE(store::set_completed(ts.store(), id, true));
  for (const RecordId &id : {cancelled, settled_then_deleted}) ASSERT_TRUE(store::delete_task(ts.store(), id));
  // Stored in an order that matches neither day nor id, so the listing has to sort for itself.
  stored_splits(ts, {hotpot(test_id(3), may(1), {}), hotpot(test_id(9), may(1), {}),
                     hotpot(test_id(2), may(1),
                            {owes(1), owes(2, open), owes(3, settled), owes(4, cancelled), owes(1, test_id(99)),
                             owes(2, settled_then_deleted)}),
                     hotpot(test_id(8), may(2), {}), hotpot(test_id(7), may(1), {}), hotpot(test_id(6), may(3), {})});
  ASSERT_TRUE(store::delete_split(ts.store(), test_id(7)));
  Record unreadable = hotpot(test_id(9), may(1), {}).to_record(Hlc{.ms = 1});
  // The record still decodes, but its body text is not a valid split body. Such a bill is left out
  // of the listing without an error, unlike the bytes that do not decode at the end of this test.
  unreadable.set("body", std::string("{}"), Hlc{.ms = 1});
  overwrite_data(ts, unreadable);

  const std::vector<SplitView> listed = store::splits(ts.store()).value();
  std::vector<RecordId> order;
  for (const SplitView &view : listed) order.push_back(view.split.id);
  // Day 3 gives bill 6 and day 2 gives bill 8; day 1 gives bills 2 and 3 by rising id. Bill 7 is
  // deleted and bill 9 unreadable, so neither appears.
  EXPECT_EQ(order, (std::vector{test_id(6), test_id(8), test_id(2), test_id(3)}));
  // A debt with no task, or with a task that is not stored, counts as open. A deleted task means
  // cancelled, even if it was completed before.
  EXPECT_EQ(listed[2].debt_states, (std::vector{DebtState::Open, DebtState::Open, DebtState::Settled,
                                                DebtState::Cancelled, DebtState::Open, DebtState::Cancelled}));
  EXPECT_EQ(listed[2].split, hotpot(test_id(2), may(1),
                                    {owes(1), owes(2, open), owes(3, settled), owes(4, cancelled), owes(1, test_id(99)),
                                     owes(2, settled_then_deleted)}));

  std::vector<Split> exported = store::export_splits(ts.store()).value();
  ASSERT_EQ(exported.size(), listed.size());
  for (std::size_t i = 0; i < listed.size(); ++i) EXPECT_EQ(exported[i], listed[i].split);

  // A debt's task that does not read, and a split record that does not decode, fail it whole.
  const Record good_task = stored(ts, open, RecordKind::Task);
  Record odd_task = good_task;
  odd_task.set("title", std::int64_t{7}, Hlc{.ms = 1});
  overwrite_data(ts, odd_task);
  EXPECT_EQ(outcome(store::splits(ts.store())), "stored record is unreadable: field title has the wrong type");
  EXPECT_EQ(outcome(store::export_splits(ts.store())), "stored record is unreadable: field title has the wrong type");
  // Puts the good task back, so the next failure can only come from the split record.
  overwrite_data(ts, good_task);
  // Bill 7 is deleted and would not be listed anyway, yet bytes that do not decode still fail the
  // whole call.
  ASSERT_EQ(ts.exec("UPDATE records SET data = X'00' WHERE record_id = " + sql_blob(test_id(7))), SQLITE_OK);
  EXPECT_EQ(outcome(store::splits(ts.store())), "stored record has an unreadable encoding");
}

TEST(ImportSplits, MergesEachLiveAndTouchesNoTask) {
  TempStore ts;
  const SplitView view = saved(ts, hotpot(test_id(1), may(1), {owes(1)}), reminders("Thu"));
  ASSERT_TRUE(store::delete_split(ts.store(), test_id(1)));
  // Takes the stored bytes and not the decoded tasks, so even a change that no reader would show
  // counts as touching a task.
  const std::string tasks_before = ts.value("SELECT group_concat(hex(data)) FROM records WHERE kind = 2");
  auto changes = ts->subscribe();

  // Has the id of the bill deleted above. One debt names a task that does not exist and the other
  // has none: import keeps both as given and makes no tasks.
  Split revived = hotpot(test_id(1), may(4), {owes(2, test_id(99)), owes(3)}, "Lẩu nấm");
  // Set on purpose: import stores the bill as live whatever this flag says, so the flag is cleared
  // below before comparing.
  revived.deleted = true;
  const Split fresh = hotpot(test_id(2), may(2), {owes(4)});
  // Gives the import a time of its own, so the outbox query further down counts only the rows it
  // queued.
  ts.set_now(TempStore::start_ms + 5'000);
  EXPECT_EQ(store::import_splits(ts.store(), std::vector{revived, fresh}), 2u);
  EXPECT_EQ(ts.value("SELECT group_concat(hex(data)) FROM records WHERE kind = 2"), tasks_before);
  revived.deleted = false;
  EXPECT_EQ(store::export_splits(ts.store()).value(), (std::vector{revived, fresh}));
  EXPECT_EQ(changes.try_recv(), (Change{.splits = true}));
  EXPECT_EQ(ts.value("SELECT count(*) FROM outbox WHERE enqueued_at = " + std::to_string(ts.now())), "2");

  // An empty import is one write that changes no record.
  const Hlc clock = ts->last_hlc().value();
  EXPECT_EQ(store::import_splits(ts.store(), {}), 0u);
  EXPECT_GT(ts->last_hlc().value(), clock);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  (void)view;
}

TEST(SplitWrites, AFailedWriteLeavesRecordsOutboxAndClockAndPublishesNothing) {
  TempStore ts;
  const SplitView view = saved(ts, hotpot(test_id(1), may(1), {owes(1), owes(2)}), reminders("Thu"));
  const RecordId task = *view.split.body.debts[0].task_id;
  // Its list is deleted, so a save that needs a task makes a list first.
  ASSERT_TRUE(store::delete_list(ts.store(), task_of(ts, task).list_id));
  std::vector<DebtTask> lan_only = reminders("Thu");
  // Keeps only the entry for Lan, although the bill also has a debt of Minh.
  lan_only.resize(1);
  // The title is verb, space and name, so the shortest one is 497 + 1 + 3 = 501 characters, one
  // over the limit of 500.
  std::vector<DebtTask> too_long = reminders(std::string(497, 'x'));
  const Split new_bill = hotpot(test_id(2), may(2), {owes(1), owes(2)});
  // One character over the limit of 200 for a split's title.
  const Split long_title = hotpot(test_id(3), may(2), {}, std::string(201, 't'));
  // The entries whose second value is true use valid input and fail only through the injected
  // fault; the others are refused for their own input. Several fail late, after a list or earlier
  // records were written within the same call, so they show that this work is undone too. The
  // lambdas capture locals by reference and must run before the test returns.
  const FailingWrite writes[] = {
      {"a split breaking a rule", false,
       [&](Store &s) { return outcome(store::save_split(s, long_title, bill_list, {})); },
       "invalid input: title is longer than 200 characters", true},
      {"a debt without a debt task, although its task exists", false,
       [&](Store &s) { return outcome(store::save_split(s, view.split, bill_list, lan_only)); },
       "invalid input: debt.task has an invalid format"},
      {"a task retitled too long", false,
       [&](Store &s) { return outcome(store::save_split(s, view.split, bill_list, too_long)); },
       "invalid input: title is longer than 500 characters"},
      {"a new task too long, after its list was made", false,
       [&](Store &s) { return outcome(store::save_split(s, new_bill, bill_list, too_long)); },
       "invalid input: title is longer than 500 characters"},
      {"a blank list name", false,
       [&](Store &s) { return outcome(store::save_split(s, new_bill, " ", reminders("Thu"))); },
       "invalid input: name must not be blank"},
      {"a split under a task's id", false,
       [&](Store &s) {
         // The id belongs to a stored task, so the save must be refused and must not overwrite
         // that record with a split.
         return outcome(store::save_split(s, hotpot(task, may(2), {owes(1)}), bill_list, reminders("Thu")));
       },
       "not found"},
      {"a failing save", true,
       [&](Store &s) { return outcome(store::save_split(s, new_bill, bill_list, reminders("Thu"))); },
       "injected fault"},
      {"deleting an unknown split", false, [&](Store &s) { return outcome(store::delete_split(s, test_id(50))); },
       "not found"},
      {"deleting a task's id", false, [&](Store &s) { return outcome(store::delete_split(s, task)); }, "not found"},
      {"a failing delete", true, [&](Store &s) { return outcome(store::delete_split(s, test_id(1))); },
       "injected fault"},
      {"an import whose third title is too long", false,
       [&](Store &s) {
         // The first two bills are valid and only the third fails, so neither of the first two may
         // remain stored.
         return outcome(store::import_splits(s, std::vector{new_bill, view.split, long_title}));
       },
       "invalid input: title is longer than 200 characters", true},
      {"an import under a task's id", false,
       [&](Store &s) {
         return outcome(store::import_splits(s, std::vector{new_bill, hotpot(task, may(2), {})}));
       },
       "not found"},
      {"a failing import", true, [&](Store &s) { return outcome(store::import_splits(s, std::vector{new_bill})); },
       "injected fault"},
  };
  expect_nothing_written(ts, writes);
}

// Eight bills saved at once on a fresh store: the clock lock lets one save make the list, and
// every later one finds it through the bills saved before.
TEST(SaveSplit, ConcurrentSavesShareOneListForBillTasks) {
  TempStore ts;
  constexpr int saves = 8;
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed.
  std::vector<std::string> errors(saves);
  {
    // A jthread joins when destroyed, so leaving this block waits for all the saves before the
    // results are read.
    std::vector<std::jthread> threads;
    for (int i = 0; i < saves; ++i) {
      // The index is captured by value, since the loop changes it while the threads run.
      threads.emplace_back([&, i] {
        // The split gets its id from create; hotpot only lends its body here, so its empty id is
        // never stored.
        auto split =
            Split::create("Bill " + std::to_string(i), may(1), hotpot(RecordId{}, may(1), {owes(1), owes(2)}).body);
        if (!split) {
          errors[i] = "no random id";
          return;
        }
        auto view = store::save_split(ts.store(), *split, bill_list, reminders("Thu"));
        if (!view) errors[i] = message(view.error());
      });
    }
  }
  EXPECT_EQ(errors, std::vector<std::string>(saves));
  const std::vector<List> lists = store::lists(ts.store()).value();
  ASSERT_EQ(lists.size(), 1u);
  // Eight saves with two debts each make 16 tasks, all of them in the one list.
  EXPECT_EQ(store::tasks_in_list(ts.store(), lists[0].id, true)->size(), 2u * saves);
  const std::vector<SplitView> listed = store::splits(ts.store()).value();
  ASSERT_EQ(listed.size(), std::size_t{saves});
  for (const SplitView &view : listed) EXPECT_EQ(view.debt_states, (std::vector{DebtState::Open, DebtState::Open}));
}

}  // namespace
}  // namespace gornbrim
