// Module split through the core library as the interface layer calls it, on a store file of the
// test's own: the numbers and modes of the nine functions, a bill's road from its first save to
// its restore, the failures in the order they are checked (none of them writing), and the edge
// cases of sums, tasks, lists, the payment code, the bank account and the names.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bridge/api/bridge_store_fixture.h"
#include "core/domain/contact.h"
#include "core/storage/contacts.h"
#include "core/storage/unchanged_fixture.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_store.h"

namespace gornbrim::testing {
namespace {

namespace fn = bridge::fn;
using bridge::BankAccountDto;
using bridge::DebtStateDto;
using bridge::DebtTaskDto;
using bridge::DueDto;
using bridge::ErrorCode;
using bridge::ListDto;
using bridge::OcrLineDto;
using bridge::SplitDebtDto;
using bridge::SplitDto;
using bridge::SplitItemDto;
using bridge::SplitSumsDto;
using bridge::TaskDto;

CoreLibrary &core() { return instrumented_core(); }

FfiError invalid(std::string text) { return FfiError::of(ErrorCode::invalid, std::move(text)); }
// Whole errors are kept here, code and text, so a comparison with them also catches a changed
// message.
const FfiError not_open = FfiError::of(ErrorCode::notOpen, "store is not open");
const FfiError not_found = FfiError::of(ErrorCode::notFound, "not found");
// Well formed, so it gets past the id parser and fails only when a record is looked up.
const std::string unknown_id = "00000000-0000-4000-8000-000000000000";

// An paid for three: phở for everyone, tea for Bình and Chi. Shares 50,000, 65,000, 65,000.
SplitDto dinner(std::string title = "Phở Thìn", std::string date = "2024-05-10") {
  // The phở is 150,000 / 3 = 50,000 each and the tea 30,000 / 2 = 15,000 for each of its two
  // drinkers. An is the payer and so has no debt. The first item is marked uncertain so that a
  // save can be seen to drop the mark.
  return SplitDto{
      .id = "",
      .title = std::move(title),
      .date = std::move(date),
      .people = {{.name = "An", .me = true}, {.name = "Bình", .me = false}, {.name = "Chi", .me = false}},
      .payer = 0,
      .items = {{.name = "Phở bò",
                 .qty = 3,
                 .amount = 150'000,
                 .shares = {{.person = 0, .units = 1}, {.person = 1, .units = 1}, {.person = 2, .units = 1}},
                 .uncertain = true},
                {.name = "Trà đá",
                 .qty = 2,
                 .amount = 30'000,
                 .shares = {{.person = 1, .units = 1}, {.person = 2, .units = 1}},
                 .uncertain = false}},
      .vat = 0,
      .service = 0,
      .discount = 0,
      .bill_total = std::nullopt,
      .debts = {{.person = 1, .amount = 65'000, .adjusted = false, .task_id = {}, .state = DebtStateDto::open},
                {.person = 2, .amount = 65'000, .adjusted = false, .task_id = {}, .state = DebtStateDto::open}}};
}

// One reminder for each debt of dinner(), matched by the person's position in the bill. Changing
// only the verb or the due makes a second save whose effect on the tasks can be told apart.
std::vector<DebtTaskDto> reminders(std::string verb = "owes", std::optional<std::string> due = "2024-05-17") {
  return {{.person = 1, .title = "Bình " + verb, .notes = "for phở", .due = due},
          {.person = 2, .title = "Chi " + verb, .notes = "for phở", .due = due}};
}

// The fixture's helpers go through the encoded bridge calls, so each test covers the conversion of
// arguments and answers as well as the functions. `save` hands back the whole reply for tests that
// expect a failure; `saved` is for a save that must succeed.
class Splits : public BridgeStoreFile {
 protected:
  // The rows a failed call must leave, read while the bridge has the file closed.
  StoredRows rows() {
    close();
    StoredRows out = stored_rows(ts);
    // Opened again before returning, so the calls that follow find a store as they did before.
    open();
    return out;
  }

  Reply<SplitDto> save(SplitDto bill, std::vector<DebtTaskDto> tasks = reminders(), std::string list = "Bills") {
    return core().call<fn::save_split>(
        {.split = std::move(bill), .list_name = std::move(list), .debt_tasks = std::move(tasks)});
  }
  SplitDto saved(SplitDto bill, std::vector<DebtTaskDto> tasks = reminders(), std::string list = "Bills") {
    Reply<SplitDto> reply = save(std::move(bill), std::move(tasks), std::move(list));
    EXPECT_TRUE(reply.ok()) << reply.describe();
    // A failed save is recorded and an empty bill returned, so the test goes on and reports more
    // instead of ending on the missing value.
    return reply.ok() ? reply.value() : SplitDto{};
  }
  std::vector<SplitDto> listed() { return core().call<fn::list_splits>().value(); }
  Reply<TaskDto> task(const std::optional<std::string> &id) {
    // An absent id is sent as an empty text, so a debt without a task shows up as a failed reply
    // and not as a read of an empty optional.
    return core().call<fn::get_task>({.task_id = id.value_or("")});
  }
  std::vector<ListDto> lists() { return core().call<fn::get_lists>().value(); }
  SplitSumsDto sums(SplitDto bill) { return core().call<fn::split_sums>({.split = std::move(bill)}).value(); }
  Reply<std::string> payload(std::string bin, std::string account, std::int64_t amount, std::string note = "Phở") {
    return core().call<fn::vietqr_payload>(
        {.bank_bin = std::move(bin), .bank_account = std::move(account), .amount = amount, .note = std::move(note)});
  }
};

struct Binding {
  std::int32_t id;
  std::string_view name;
  bridge::Mode mode;
  bool fallible;
  // Compares all four fields at once, so one expectation for each function covers its number,
  // name, mode and fallibility.
  bool operator==(const Binding &) const = default;
};

// Takes the number as a template argument and looks the rest up in the bridge's compile-time
// table, so nothing is called to learn a function's mode.
template <std::int32_t Id>
Binding binding() {
  return {Id, Function<Id>::name, Function<Id>::mode, Function<Id>::fallible};
}

// The nine functions' numbers, modes and whether they can fail, as the interface layer's
// bridge client numbers them.
TEST(SplitBindings, NumbersAndModes) {
  using enum bridge::Mode;
  // The six functions that borrow the store are async; the three that compute from their arguments
  // are sync. Of those three only parse_bill cannot fail: split_sums may meet a malformed task id
  // and vietqr_payload may refuse its input.
  EXPECT_EQ(binding<fn::delete_split>(), (Binding{24, "delete_split", async, true}));
  EXPECT_EQ(binding<fn::get_bank_account>(), (Binding{38, "get_bank_account", async, true}));
  EXPECT_EQ(binding<fn::list_splits>(), (Binding{90, "list_splits", async, true}));
  EXPECT_EQ(binding<fn::parse_bill>(), (Binding{99, "parse_bill", sync, false}));
  EXPECT_EQ(binding<fn::save_split>(), (Binding{122, "save_split", async, true}));
  EXPECT_EQ(binding<fn::set_bank_account>(), (Binding{125, "set_bank_account", async, true}));
  EXPECT_EQ(binding<fn::split_recent_names>(), (Binding{136, "split_recent_names", async, true}));
  EXPECT_EQ(binding<fn::split_sums>(), (Binding{137, "split_sums", sync, true}));
  EXPECT_EQ(binding<fn::vietqr_payload>(), (Binding{148, "vietqr_payload", sync, true}));
}

// Fixes the bytes themselves and not just the decoded values, because a matching mistake in the
// encoder and the decoder would cancel out in a round trip.
TEST_F(Splits, TheBridgeBytesOfEmptyArgumentsAndAnswers) {
  // No account: one absent byte in, a bare success out, and nothing saved.
  EXPECT_EQ(encode_args<fn::set_bank_account>({.account = std::nullopt}), Bytes{0x00});
  Reply<void> cleared = core().call<fn::set_bank_account>({.account = std::nullopt});
  EXPECT_EQ(cleared.bytes(), Bytes{0x00});
  // An empty store: empty lists and an absent account.
  EXPECT_EQ(encode_args<fn::list_splits>({}), Bytes{});
  // One success byte, then a count of zero in four bytes.
  EXPECT_EQ(core().call<fn::list_splits>().bytes(), (Bytes{0x00, 0, 0, 0, 0}));
  // The first byte is the success of the call, the second says that no account follows.
  EXPECT_EQ(core().call<fn::get_bank_account>().bytes(), (Bytes{0x00, 0x00}));
  EXPECT_EQ(core().call<fn::split_recent_names>().bytes(), (Bytes{0x00, 0, 0, 0, 0}));

  // No lines read is still a draft, from a function with no error to give.
  Reply<bridge::BillDraftDto> draft = core().call<fn::parse_bill>({.lines = {}});
  // Checked for success first, as a draft with nothing in it could otherwise be confused with a
  // reply that carries nothing.
  ASSERT_TRUE(draft.ok()) << draft.describe();
  EXPECT_EQ(draft.value(), (bridge::BillDraftDto{}));

  // A negative amount crosses as its eight little-endian bytes and is judged by the function.
  Bytes args =
      encode_args<fn::vietqr_payload>({.bank_bin = "970436", .bank_account = "0011", .amount = -1, .note = ""});
  // Each text is a four-byte length followed by its bytes: 4 + 6 for the BIN, 4 + 4 for the
  // account, then 8 for the amount and 4 for the empty note, 30 in all.
  ASSERT_EQ(args.size(), 4u + 6 + 4 + 4 + 8 + 4);
  // The amount starts after 10 + 8 = 18 bytes. In two's complement -1 has all its bits set, hence
  // eight bytes of 0xFF.
  EXPECT_EQ(Bytes(args.begin() + 18, args.begin() + 26), Bytes(8, 0xFF));
  EXPECT_EQ(payload("970436", "0011", -1).error(), invalid("amount is out of range"));

  // The sums fail in the reply the synchronous call returns.
  SplitDto broken = dinner();
  broken.debts[0].task_id = "nope";
  // Goes below the typed call to look at the raw reply: the error must be in the bytes returned at
  // once, since no later answer comes for a synchronous function.
  Bytes reply = core().dispatch_sync(fn::split_sums, encode_args<fn::split_sums>({.split = broken}));
  ASSERT_FALSE(reply.empty());
  EXPECT_EQ(reply[0], 1) << "an error reply";
  EXPECT_EQ(decode_reply<SplitSumsDto>(reply).error(), invalid("malformed id"));
}

// Follows one bill through draft sums, first save, payment, second save, deletion and restore.
// Each stage works on the answer of the one before, so the steps cannot be reordered.
TEST_F(Splits, ABillFromItsFirstSaveToItsRestore) {
  SplitDto first = dinner();
  SplitSumsDto drafted = sums(first);
  EXPECT_EQ(drafted.shares, (std::vector<std::int64_t>{50'000, 65'000, 65'000}));
  // The debts that are saved are the ones the sums gave, which ties the two functions together: a
  // draft's computed debts have to be acceptable to a save.
  first.debts = drafted.debts;

  SplitDto answer = saved(first);
  // The usual text of a UUID: 32 hexadecimal digits and 4 hyphens.
  EXPECT_EQ(answer.id.size(), 36u) << "a new id";
  EXPECT_EQ(answer.title, "Phở Thìn");
  EXPECT_EQ(answer.date, "2024-05-10");
  EXPECT_FALSE(answer.items[0].uncertain) << "not stored";
  ASSERT_EQ(answer.debts.size(), 2u);
  for (const SplitDebtDto &debt : answer.debts) {
    EXPECT_TRUE(debt.task_id);
    EXPECT_EQ(debt.state, DebtStateDto::open);
  }
  const std::string binh = answer.debts[0].task_id.value(), chi = answer.debts[1].task_id.value();
  TaskDto binh_task = task(binh).value();
  EXPECT_EQ(binh_task.title, "Bình owes");
  EXPECT_EQ(binh_task.notes, "for phở");
  EXPECT_EQ(binh_task.due, (DueDto{.date = "2024-05-17", .time = {}, .zone = {}}));
  // The request names no reminder for the task, yet the saved task has this one.
  EXPECT_EQ(binh_task.reminders, std::vector<std::int32_t>{0});
  // The store had no list for bill tasks, so the save made one under the name passed and put it
  // last.
  EXPECT_EQ(lists().back().name, "Bills");
  EXPECT_EQ(lists().back().id, binh_task.listId);
  // Listing must give the very record the save answered, states and task ids included.
  EXPECT_EQ(listed(), std::vector<SplitDto>{answer});

  // The sums of the saved bill keep its debts' tasks.
  SplitSumsDto again = sums(answer);
  // The sums rebuild the debts, so a lost id here would make the next save create second tasks for
  // the same people.
  EXPECT_EQ(again.debts[0].task_id, binh);
  EXPECT_EQ(again.debts[1].task_id, chi);

  // Chi pays; the bill is saved again under its id with other texts and another due.
  ASSERT_TRUE(core().call<fn::set_task_completed>({.task_id = chi, .done = true}).ok());
  answer.title = "Phở Thìn Lò Đúc";
  // Both the verb and the due differ from the first save, so the checks below can show that the
  // title is taken over while the due is not.
  SplitDto resaved = saved(answer, reminders("still owes", "2024-06-01"));
  EXPECT_EQ(resaved.id, answer.id);
  EXPECT_EQ(resaved.title, "Phở Thìn Lò Đúc");
  EXPECT_EQ(resaved.debts[0].task_id, binh);
  EXPECT_EQ(resaved.debts[1].task_id, chi);
  EXPECT_EQ(resaved.debts[0].state, DebtStateDto::open);
  EXPECT_EQ(resaved.debts[1].state, DebtStateDto::settled);
  TaskDto retitled = task(chi).value();
  EXPECT_EQ(retitled.title, "Chi still owes");
  EXPECT_EQ(retitled.due, (DueDto{.date = "2024-05-17", .time = {}, .zone = {}})) << "the due stays";
  EXPECT_TRUE(retitled.done) << "and so does the completion";
  EXPECT_EQ(listed(), std::vector<SplitDto>{resaved}) << "one bill, not two";

  std::vector<std::string> removed = core().call<fn::delete_split>({.split_id = answer.id}).value();
  // The bill's id comes first, then its tasks in the order of the debts.
  EXPECT_EQ(removed, (std::vector<std::string>{answer.id, binh, chi})) << "a completed task goes too";
  EXPECT_TRUE(listed().empty());
  EXPECT_EQ(task(binh).error().code, ErrorCode::notFound);

  ASSERT_TRUE(core().call<fn::restore>({.ids = removed}).ok());
  // Equal to the bill as last saved, including Chi's settled debt, so the restore brought back the
  // tasks' completion along with the bill.
  EXPECT_EQ(listed(), std::vector<SplitDto>{resaved});
  EXPECT_EQ(task(binh).value().title, "Bình still owes");
  EXPECT_TRUE(task(chi).value().done);
}

// Every failure of a save, delete, payment code or account in the order the functions check,
// on a store holding a bill whose task list was deleted (so a save must make a list). None
// writes a record, queues one for sync or moves the clock.
TEST_F(Splits, FailuresAreCheckedInOrderAndWriteNothing) {
  SplitDto kept = saved(dinner());
  // The list is found through a task of the bill, as the bill itself does not name its list.
  ASSERT_TRUE(core().call<fn::delete_list>({.list_id = task(kept.debts[0].task_id).value().listId}).ok());
  // A second list with a task in it supplies an id that exists but belongs to no bill. Saving or
  // deleting a bill under that id must answer that nothing was found.
  const std::string home = core().call<fn::create_list>({.name = "Home", .kind = {}}).value().id;
  const std::string chore = core()
                                .call<fn::create_task>({.list_id = home,
                                                        .parent_id = {},
                                                        .title = "Sweep",
                                                        .position = {.kind = bridge::PositionKind::end, .anchor = {}}})
                                .value()
                                .id;

  // Each case starts from a fresh valid dinner and breaks only what it names, so the error can be
  // traced to that change, or to the order of the checks where two things are broken.
  auto with = [](const std::function<void(SplitDto &)> &change) {
    SplitDto bill = dinner();
    change(bill);
    return bill;
  };
  auto many_people = [](SplitDto &b, std::size_t n) {
    b.people.clear();
    // Exactly one person is "me", so the number of people is what a case breaks. With one person
    // left the debts of persons 1 and 2 also point outside the bill, but the count is reported
    // first.
    for (std::size_t i = 0; i < n; ++i) b.people.push_back({.name = "P" + std::to_string(i), .me = i == 0});
  };
  // 30 people sharing 100 items of 100-character names: a valid bill whose text passes 49,152 bytes.
  auto too_long = [&](SplitDto &b) {
    many_people(b, 30);
    b.items.clear();
    for (int i = 0; i < 100; ++i) {
      SplitItemDto item{.name = std::string(100, 'x'), .qty = 1, .amount = 1'000, .shares = {}, .uncertain = false};
      // The item names give 100 x 100 = 10,000 characters and the 100 x 30 = 3,000 shares the
      // rest. Each item is within its own limits, so only the length of the whole body can be
      // refused.
      for (std::uint8_t p = 0; p < 30; ++p) item.shares.push_back({.person = p, .units = 1000});
      b.items.push_back(std::move(item));
    }
  };
  // Returns a call to be made later, with the arguments copied into it, because the table is built
  // before the snapshot is taken and a save must not run until its turn. The copies also let one
  // call run more than once.
  auto save_with = [&](SplitDto bill, std::vector<DebtTaskDto> tasks = reminders(), std::string list = "Bills") {
    return [this, bill = std::move(bill), tasks = std::move(tasks), list = std::move(list)] {
      return save(bill, tasks, list).error();
    };
  };
  // The store's own refusals carry this prefix; malformed ids and dates and the payment code's
  // errors do not.
  auto input = [](std::string_view what) { return invalid("invalid input: " + std::string(what)); };
  std::vector<DebtTaskDto> blank_title = reminders(), long_notes = reminders(), bad_due = reminders();
  blank_title[0].title = " ";
  // One character past the limit of 10,000.
  long_notes[1].notes = std::string(10'001, 'n');
  // The month has one digit, which the date parser does not accept.
  bad_due[1].due = "2024-5-17";

  struct Failure {
    std::string_view what;
    std::function<FfiError()> call;
    // Compared as a whole, so a case fails on the right code with the wrong text as well.
    FfiError error;
  };
  const std::vector<Failure> failures = {
      // Read before the store is borrowed: the debts' ids, the day, the bill's id, the dues.
      {"task id, before the day", save_with(with([](SplitDto &b) {
         // Both the id and the day are bad here, and only the order of the checks decides which of
         // them is reported.
         b.debts[1].task_id = "nope";
         b.date = "10/05/2024";
       })),
       invalid("malformed id")},
      {"day, before the id", save_with(with([](SplitDto &b) {
         // Has the right shape but is no day of the calendar, so a check of the digits and hyphens
         // alone would let it through.
         b.date = "2024-02-30";
         b.id = "nope";
       })),
       invalid("malformed date")},
      {"id, before the dues", save_with(with([](SplitDto &b) { b.id = "nope"; }), bad_due), invalid("malformed id")},
      {"due", save_with(dinner(), bad_due), invalid("malformed date")},
      // The bill's rules, the first broken one reported.
      {"blank title, before the body", save_with(with([&](SplitDto &b) {
         // A title of white space is refused, while an empty one is allowed in a later test. The
         // single person would be refused too, but the title is looked at first.
         b.title = " \t";
         many_people(b, 1);
       })),
       input("title must not be blank")},
      {"long title", save_with(with([](SplitDto &b) { b.title = std::string(201, 't'); })),
       input("title is longer than 200 characters")},
      {"title with a tab", save_with(with([](SplitDto &b) { b.title = "a\tb"; })),
       input("title contains control characters")},
      {"one person", save_with(with([&](SplitDto &b) { many_people(b, 1); })), input("body.people is out of range")},
      {"31 people", save_with(with([&](SplitDto &b) { many_people(b, 31); })), input("body.people is out of range")},
      {"nobody is me", save_with(with([](SplitDto &b) { b.people[0].me = false; })),
       input("body.people has an invalid format")},
      {"blank person", save_with(with([](SplitDto &b) { b.people[2].name = ""; })), input("person must not be blank")},
      {"payer", save_with(with([](SplitDto &b) { b.payer = 3; })), input("body.payer is out of range")},
      {"101 items", save_with(with([](SplitDto &b) { b.items.resize(101, b.items[1]); })),
       input("body.items is out of range")},
      {"blank item", save_with(with([](SplitDto &b) { b.items[1].name = " "; })), input("item must not be blank")},
      {"quantity", save_with(with([](SplitDto &b) { b.items[0].qty = 1001; })), input("item.qty is out of range")},
      {"amount", save_with(with([](SplitDto &b) { b.items[0].amount = -1; })), input("item.amount is out of range")},
      {"units", save_with(with([](SplitDto &b) { b.items[1].shares[0].units = 0; })),
       input("item.shares is out of range")},
      {"share outside the people", save_with(with([](SplitDto &b) { b.items[1].shares[0].person = 3; })),
       input("item.shares is out of range")},
      {"charges", save_with(with([](SplitDto &b) { b.discount = 1'000'000'000'001; })),
       input("body.charges is out of range")},
      {"printed total", save_with(with([](SplitDto &b) { b.bill_total = -5; })),
       input("body.bill_total is out of range")},
      {"the payer owes", save_with(with([](SplitDto &b) { b.debts[1].person = 0; })),
       input("debt.person is out of range")},
      {"debt amount", save_with(with([](SplitDto &b) { b.debts[0].amount = 0; })),
       input("debt.amount is out of range")},
      {"body too long", save_with(with(too_long)), input("body is longer than 49152 characters")},
      // Inside the write.
      {"no debt task for Chi", save_with(dinner(), {reminders()[0]}), input("debt.task has an invalid format")},
      {"blank list name", save_with(dinner(), blank_title, " "), input("name must not be blank")},
      {"blank task title", save_with(dinner(), blank_title), input("title must not be blank")},
      {"long task notes", save_with(dinner(), long_notes), input("notes is longer than 10000 characters")},
      {"renamed task, blank title", save_with(kept, blank_title), input("title must not be blank")},
      {"a task's id", save_with(with([&](SplitDto &b) { b.id = chore; })), not_found},
      // Deleting, the payment code, the account.
      {"delete, malformed id", [] { return core().call<fn::delete_split>({.split_id = "0b1c7d2e"}).error(); },
       invalid("malformed id")},
      {"delete, no such split", [] { return core().call<fn::delete_split>({.split_id = unknown_id}).error(); },
       not_found},
      {"delete, a task's id", [&] { return core().call<fn::delete_split>({.split_id = chore}).error(); }, not_found},
      {"payment code", [this] { return payload("97043", "0011", 0).error(); },
       invalid("bank_bin has an invalid format")},
      {"account",
       [] {
         // The BIN is good, so the hyphen in the account is what is refused. The check is the
         // store's, hence the prefix that the payment code's message lacks.
         return core()
             .call<fn::set_bank_account>({.account = BankAccountDto{.bank_bin = "970436", .bank_account = "0011-22"}})
             .error();
       },
       input("bank_account has an invalid format")},
      {"account without a BIN",
       [] {
         // An empty BIN does not mean "no account": only an absent record clears the saved one.
         return core()
             .call<fn::set_bank_account>({.account = BankAccountDto{.bank_bin = "", .bank_account = "0011"}})
             .error();
       },
       input("bank_bin has an invalid format")},
  };

  // Taken after all the setup and before the first failing call. Anything the setup wrote is
  // therefore in it, and any later difference comes from a failure case.
  const StoredRows before = rows();
  // Makes sure that the snapshot holds records and a clock value in upper-case hexadecimal. Two
  // empty snapshots would also be equal and would prove nothing.
  ASSERT_NE(before.records.find(':'), std::string::npos) << before.records;
  ASSERT_TRUE(!before.last_hlc.empty() && before.last_hlc.find_first_not_of("0123456789ABCDEF") == std::string::npos)
      << before.last_hlc;
  for (const Failure &f : failures) {
    SCOPED_TRACE(f.what);
    EXPECT_EQ(f.call(), f.error);
    // Compared after every case and not once at the end, so a stray write is reported under the
    // case that made it. Reading the rows also closes and reopens the file, so the next case meets
    // a store just opened.
    EXPECT_EQ(rows(), before);
  }

  // Without a store, what is read before the store still fails first.
  close();
  // These two saves and the delete further down tell the orders apart: a save reads its arguments
  // before it asks for the store, a delete asks for the store first.
  EXPECT_EQ(save(with([](SplitDto &b) { b.date = "x"; })).error(), invalid("malformed date"));
  EXPECT_EQ(save(dinner(), bad_due).error(), invalid("malformed date"));
  EXPECT_EQ(save(with([](SplitDto &b) { b.title = " "; })).error(), not_open) << "the rules come after the store";
  EXPECT_EQ(core().call<fn::delete_split>({.split_id = "nope"}).error(), not_open) << "the store comes first";
  EXPECT_EQ(core().call<fn::list_splits>().error(), not_open);
  EXPECT_EQ(core().call<fn::get_bank_account>().error(), not_open);
  EXPECT_EQ(core().call<fn::set_bank_account>({.account = std::nullopt}).error(), not_open);
  EXPECT_EQ(core().call<fn::split_recent_names>().error(), not_open);
  // The payment code computes from its arguments alone, so it must succeed even here.
  EXPECT_TRUE(payload("970436", "0011", 1).ok()) << "no store needed";
  open();
}

// Shows which id decides what: the bill's id whether it is a new bill, a debt's task id which task
// it keeps, and the existing list, not the name passed, where the tasks go.
TEST_F(Splits, IdsTasksAndTheListForBillTasks) {
  // A well-formed id no split has: the split is made under it.
  SplitDto named = dinner();
  named.id = "6f1c2d3e-4a5b-4c6d-8e7f-101112131415";
  named.debts[0].task_id = unknown_id;  // a task that does not exist gets a new one
  SplitDto first = saved(named);
  EXPECT_EQ(first.id, named.id);
  ASSERT_TRUE(first.debts[0].task_id);
  // The id was well formed but no task had it, so the debt must come back with a task of its own.
  EXPECT_NE(first.debts[0].task_id, unknown_id);
  const std::string bills = task(first.debts[0].task_id).value().listId;
  EXPECT_EQ(lists().back().id, bills);
  EXPECT_EQ(lists().back().name, "Bills");

  // A later bill puts its tasks into the same list, whatever name it passes.
  SplitDto second = saved(dinner("Bánh mì", "2024-05-11"), reminders(), "Other");
  EXPECT_EQ(task(second.debts[0].task_id).value().listId, bills);

  // Chi's debt dropped and Bình's moved to Chi: Bình's task follows the debt, Chi's old one goes.
  SplitDto edited = second;
  edited.debts = {edited.debts[0]};
  // The debt keeps its task id and changes only its person. That makes the task follow the debt:
  // it is retitled from the reminder for person 2, and the task that Chi had before is removed.
  edited.debts[0].person = 2;
  SplitDto moved = saved(edited);
  ASSERT_EQ(moved.debts.size(), 1u);
  EXPECT_EQ(moved.debts[0].task_id, second.debts[0].task_id);
  EXPECT_EQ(task(second.debts[0].task_id).value().title, "Chi owes");
  EXPECT_EQ(task(second.debts[1].task_id).error().code, ErrorCode::notFound);

  // After the list is deleted the next bill makes a new one at the end of the lists.
  ASSERT_TRUE(core().call<fn::delete_list>({.list_id = bills}).ok());
  SplitDto third = saved(dinner("Cơm tấm", "2024-05-12"), reminders(), "Hóa đơn");
  const std::string made = task(third.debts[0].task_id).value().listId;
  // The deleted list must not be brought back to hold the new tasks.
  EXPECT_NE(made, bills);
  EXPECT_EQ(lists().back().id, made);
  EXPECT_EQ(lists().back().name, "Hóa đơn");

  // An empty title is a title; debt tasks of people without a debt are passed over.
  SplitDto untitled = dinner("");
  // Only Bình's debt is left, so the reminder for Chi and the one added for An below have no debt
  // to belong to.
  untitled.debts.pop_back();
  std::vector<DebtTaskDto> extra = reminders();
  // The empty title would be refused if a task were made from it, so the successful save further
  // down shows that none is made. Its due is still read, and fails the first try.
  extra.push_back({.person = 0, .title = "", .notes = "", .due = "not a day either"});
  EXPECT_EQ(save(untitled, extra).error(), invalid("malformed date")) << "every due is read";
  extra.back().due = std::nullopt;
  SplitDto empty_title = saved(untitled, extra);
  EXPECT_EQ(empty_title.title, "");
  EXPECT_EQ(empty_title.debts.size(), 1u);
}

TEST_F(Splits, ListingAndDeleting) {
  SplitDto a = dinner("A", "2024-05-10"), b = dinner("B", "2024-05-10"), c = dinner("C", "2024-05-12");
  // A and B share a day, and their ids run against both their titles and the order of saving. Only
  // sorting by id can then put B before A.
  a.id = "20000000-0000-4000-8000-000000000000";
  b.id = "10000000-0000-4000-8000-000000000000";
  // Without debts there are no tasks to make, so these bills are saved with no reminders.
  a.debts = b.debts = c.debts = {};
  saved(a, {});
  saved(b, {});
  SplitDto later = saved(c, {});
  std::vector<std::string> order;
  for (const SplitDto &s : listed()) order.push_back(s.title);
  EXPECT_EQ(order, (std::vector<std::string>{"C", "B", "A"})) << "the later day first, then by id";

  EXPECT_EQ(core().call<fn::delete_split>({.split_id = later.id}).value(), std::vector<std::string>{later.id});
  EXPECT_EQ(listed().size(), 2u) << "a deleted split is not listed";

  // A split whose tasks were deleted already answers only its own id.
  SplitDto owed = saved(dinner("D", "2024-05-13"));
  for (const SplitDebtDto &debt : owed.debts)
    ASSERT_TRUE(core().call<fn::delete_task>({.task_id = debt.task_id.value()}).ok());
  // D has the latest day of all the bills, so it stands first in the list.
  SplitDto cancelled = listed().front();
  // Deleting the reminder task, unlike completing it, cancels the debt.
  EXPECT_EQ(cancelled.debts[0].state, DebtStateDto::cancelled);
  EXPECT_EQ(core().call<fn::delete_split>({.split_id = owed.id}).value(), std::vector<std::string>{owed.id});
}

TEST_F(Splits, SumsOfDraftsThatNeedNotBeValid) {
  // In each row the shares and the unassigned amount add up to the total: with the tea unassigned,
  // 3 x 50,000 + 30,000 = 180,000. The debts are pairs of person and amount.
  struct Case {
    std::string_view what;
    std::function<void(SplitDto &)> change;
    std::vector<std::int64_t> shares;
    std::int64_t unassigned, total, difference;
    std::vector<std::pair<std::uint8_t, std::int64_t>> debts;
  };
  // VAT of 18,000 less a discount of 9,000 adds 9,000 to 180,000, or 5%: 50,000 becomes 52,500 and
  // 65,000 becomes 68,250. The difference is the printed total less the computed one, and 0 when
  // none was printed; a printed 0 counts as printed and gives -180,000. When somebody else paid,
  // only the debt of "me" is listed.
  const std::vector<Case> cases = {
      {"as drafted", [](SplitDto &) {}, {50'000, 65'000, 65'000}, 0, 180'000, 0, {{1, 65'000}, {2, 65'000}}},
      {"tea unassigned",
       [](SplitDto &b) { b.items[1].shares.clear(); },
       {50'000, 50'000, 50'000},
       30'000,
       180'000,
       0,
       {{1, 50'000}, {2, 50'000}}},
      {"nothing assigned",
       [](SplitDto &b) { b.items[0].shares.clear(), b.items[1].shares.clear(); },
       {0, 0, 0},
       180'000,
       180'000,
       0,
       {}},
      {"charges follow what each had",
       [](SplitDto &b) { b.vat = 18'000, b.discount = 9'000; },
       {52'500, 68'250, 68'250},
       0,
       189'000,
       0,
       {{1, 68'250}, {2, 68'250}}},
      {"printed higher",
       [](SplitDto &b) { b.bill_total = 185'000; },
       {50'000, 65'000, 65'000},
       0,
       180'000,
       5'000,
       {{1, 65'000}, {2, 65'000}}},
      {"printed lower",
       [](SplitDto &b) { b.bill_total = 0; },
       {50'000, 65'000, 65'000},
       0,
       180'000,
       -180'000,
       {{1, 65'000}, {2, 65'000}}},
      {"Bình paid: only my debt",
       [](SplitDto &b) { b.payer = 1; },
       {50'000, 65'000, 65'000},
       0,
       180'000,
       0,
       {{0, 50'000}}},
      {"adjusted amounts stay, an adjusted 0 is dropped",
       [](SplitDto &b) {
         // Both people would owe 65,000 by the shares. Chi's adjusted 0 must not be computed anew
         // and is left out, and Bình's 70,000 stays although it differs from the share.
         b.debts = {{.person = 2, .amount = 0, .adjusted = true, .task_id = {}, .state = DebtStateDto::open},
                    {.person = 1, .amount = 70'000, .adjusted = true, .task_id = {}, .state = DebtStateDto::open}};
       },
       {50'000, 65'000, 65'000},
       0,
       180'000,
       0,
       {{1, 70'000}}},
      {"one person, a share outside the people",
       [](SplitDto &b) { b.people.resize(1), b.items[1].shares[0].person = 7; },
       {150'000},
       30'000,
       180'000,
       0,
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Made anew for each case, so no change carries over to the next.
    SplitDto bill = dinner();
    c.change(bill);
    SplitSumsDto got = sums(bill);
    EXPECT_EQ(got.shares, c.shares);
    EXPECT_EQ(got.unassigned, c.unassigned);
    EXPECT_EQ(got.total, c.total);
    EXPECT_EQ(got.difference, c.difference);
    std::vector<std::pair<std::uint8_t, std::int64_t>> debts;
    for (const SplitDebtDto &d : got.debts) {
      debts.emplace_back(d.person, d.amount);
      // The sums know nothing of tasks' states, so a debt in their answer reads as open.
      EXPECT_EQ(d.state, DebtStateDto::open);
    }
    EXPECT_EQ(debts, c.debts);
  }

  // A debt keeps its person's task id through the sums.
  SplitDto tasked = dinner();
  // No task has this id, which does not matter here: the sums only check its form and do not look
  // it up.
  tasked.debts[1].task_id = unknown_id;
  EXPECT_EQ(sums(tasked).debts[1].task_id, unknown_id);
}

TEST_F(Splits, PaymentCodeAndBankAccount) {
  // The upper limit is inclusive; the table below has one more than this, which is refused.
  EXPECT_TRUE(payload("970436", "0011004455667", 1'000'000'000'000).ok()) << "10^12 itself passes";
  std::string code = payload("970436", "0011004455667", 150'000, "Phở Thìn").value();
  // The note loses its diacritics and capitals on the way into the code: "Phở Thìn" is found as
  // "pho thin".
  EXPECT_NE(code.find("pho thin"), std::string::npos) << code;
  struct Case {
    std::string bin, account;
    std::int64_t amount;
    std::string_view message;
  };
  // The last row breaks both the BIN and the amount and must report the BIN. With a good BIN and
  // account, a negative amount gets the same message as 0 and as one above the limit.
  for (const Case &c : std::initializer_list<Case>{
           {"97043", "0011", 1, "bank_bin has an invalid format"},
           {"970436", std::string(20, '1'), 1, "bank_account has an invalid format"},
           {"970436", "0011-2", 1, "bank_account has an invalid format"},
           {"970436", "0011", 0, "amount is out of range"},
           {"970436", "0011", -150'000, "amount is out of range"},
           {"970436", "0011", 1'000'000'000'001, "amount is out of range"},
           {"97043", "0011", -1, "bank_bin has an invalid format"},
       }) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(payload(c.bin, c.account, c.amount).error(), invalid(std::string(c.message))) << "no prefix";
  }

  const BankAccountDto mine{.bank_bin = "970436", .bank_account = "0011004455667"};
  ASSERT_TRUE(core().call<fn::set_bank_account>({.account = mine}).ok());
  EXPECT_EQ(core().call<fn::get_bank_account>().value(), mine);
  ASSERT_TRUE(core().call<fn::set_bank_account>({.account = std::nullopt}).ok());
  // Clearing leaves nothing behind: the read succeeds and holds no account.
  EXPECT_EQ(core().call<fn::get_bank_account>().value(), std::nullopt);
}

TEST_F(Splits, RecentNames) {
  in_process([](Store &store) {
    // Written straight into the store and not through a bridge call. "Zoe" is saved first but
    // "bình" must come out first, so the answer cannot simply follow the order of saving.
    for (const char *name : {"Zoe", "bình"}) ASSERT_TRUE(store::save_contact(store, Contact::create(name).value()));
  });
  SplitDto older = dinner("Old", "2024-05-01");
  // Differs from the newer bill's "DŨNG" only in case. The newer bill is read first, so its
  // spelling is the one kept.
  older.people[2].name = "Dũng";
  older.debts = {};
  saved(older, {});
  SplitDto newer = dinner("New", "2024-05-02");
  // "Tôi" is marked as me and must not appear. The spaces around "Em" must stay, as names are not
  // trimmed.
  newer.people = {{.name = "Tôi", .me = true}, {.name = "DŨNG", .me = false}, {.name = " Em ", .me = false}};
  newer.debts = {};
  saved(newer, {});
  // Has the latest day, so its names would come first among those from bills if a deleted bill
  // were still read.
  SplitDto gone = dinner("Gone", "2024-05-03");
  gone.people[1].name = "Gone";
  gone.debts = {};
  ASSERT_TRUE(core().call<fn::delete_split>({.split_id = saved(gone, {}).id}).ok());

  // Contacts by name first, then bills newest first; a name's first form wins; never "me".
  EXPECT_EQ(core().call<fn::split_recent_names>().value(), (std::vector<std::string>{"bình", "Zoe", "DŨNG", " Em "}));
}

}  // namespace
}  // namespace gornbrim::testing
