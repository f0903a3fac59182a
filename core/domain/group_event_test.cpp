/*
 * Checks the group event rules from four sides: folding events into a view, the stateless check of
 * one event, the text reader, and the writer. Most fold tests start from one hot pot bill
 * published by An and send it events from entitled and unentitled devices, comparing views before
 * and after. The reader is also run against a slower reference reader kept here, which must give
 * the same answer on several thousand reshaped texts. The last test joins the parts: events are
 * written, read back and folded twice, and both folds must agree. Bill ids, revisions and amounts
 * in later tests rely on the values the shared helpers set.
 */
#include "core/domain/group_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/internal/group_event_json.h"
#include "core/json/value.h"

namespace gornbrim {
namespace {

using group_event::apply;
using group_event::read;
using group_event::write;
using Status = RequestStatus;

// These stand both for the sender of an event and for entries of a bill's device list. The fourth
// is on no bill built by the helpers, so an event from it can be refused for its sender alone.
const std::string an = "dev-an", binh = "dev-binh", chi = "dev-chi", stranger = "dev-x";

Date may(unsigned d) { return Date{std::chrono::year{2024}, std::chrono::May, std::chrono::day{d}}; }

// An paid 150,000 for hot pot shared by three: Bình and Chi owe 50,000 each.
SplitBody hot_pot() {
  // The payer is left at its default, person 0. That makes An's device the one entitled to publish
  // the bill, which the tests below take for granted.
  SplitBody body;
  body.people = {{.name = "An", .me = true}, {.name = "Bình", .me = false}, {.name = "Chi", .me = false}};
  // Each share pairs a person's index with a weight. Equal weights split 150,000 into three parts
  // of 50,000, the same as each debt below, so an unrevised bill totals exactly its item.
  body.items = {{.name = "Lẩu", .qty = 1, .amount = 150'000, .shares = {{0, 1}, {1, 1}, {2, 1}}}};
  body.debts = {{.person = 1, .amount = 50'000, .adjusted = false, .task_id = std::nullopt},
                {.person = 2, .amount = 50'000, .adjusted = false, .task_id = std::nullopt}};
  return body;
}

// The device order must follow the people of hot_pot: index 0 An, 1 Bình, 2 Chi. Many tests spell
// the default id out as "bill-1" in their events, so changing it here would turn those events into
// ones for an unknown bill.
GroupEvent::Bill hot_pot_bill(std::string bill_id = "bill-1") {
  return {.id = std::move(bill_id), .title = "Lẩu", .date = may(10), .devices = {an, binh, chi}, .body = hot_pot()};
}

// The argument's exact type picks the variant's alternative, so callers name the kind once and
// need not wrap it themselves.
GroupEvent ev(auto kind) { return GroupEvent{.kind = std::move(kind)}; }

// A view holding the hot pot bill, published by An.
GroupView with_bill() {
  GroupView view;
  // The result is checked with EXPECT because gtest's ASSERT macros return without a value and
  // cannot be used in a helper that returns a view.
  apply(view, an, ev(hot_pot_bill()));
  EXPECT_EQ(view.bills.size(), 1u);
  return view;
}

// Requests follow the order of the debts, and Bình's debt is the first. The reference points into
// the view passed in, so that view has to outlive it; at() throws when the bill was not accepted.
const Request &binhs(const GroupView &view) { return view.bills.at(0).requests.at(0); }

// Applies the event and tells whether the view changed.
bool changes(GroupView &view, const std::string &sender, GroupEvent event) {
  // The whole view is copied and compared, so a false answer proves that nothing moved anywhere,
  // not just in the field a test is about. An event that is permitted but leaves equal values also
  // counts as no change.
  const GroupView before = view;
  apply(view, sender, std::move(event));
  return view != before;
}

TEST(GroupBill, AcceptedWholeWithOneRequestPerDebt) {
  GroupView view = with_bill();
  const GroupBill &bill = view.bills[0];
  EXPECT_EQ(bill.creator, an);
  EXPECT_EQ(bill.title, "Lẩu");
  EXPECT_EQ(bill.date, may(10));
  // Revision numbers start at 1, not at the 0 a plain Request holds. A debtor's first reply
  // therefore has to carry 1.
  EXPECT_EQ(bill.requests, (std::vector<Request>{
                               {.device = binh, .reason = "", .amount = 50'000, .rev = 1, .status = Status::Pending},
                               {.device = chi, .reason = "", .amount = 50'000, .rev = 1, .status = Status::Pending}}));
  EXPECT_EQ(bill.total_now(), 150'000) << "amounts that equal the shares give the grand total";
}

TEST(GroupBill, RefusedUnlessEveryConditionHolds) {
  struct Case {
    std::string_view what;
    std::function<void(GroupEvent::Bill &)> change;
    std::string sender;
    bool accepted;
  };
  // Each case alters one thing in a bill that would otherwise be accepted, so a refusal points to
  // a single rule; limits come in pairs, 200 and 201 characters or 64 and 65 bytes. Two debtors on
  // one device are refused since later events name a debtor by device alone and could not tell the
  // two requests apart. An empty device text is no fault in itself.
  const std::vector<Case> cases = {
      {"as sent", [](GroupEvent::Bill &) {}, an, true},
      {"empty title", [](GroupEvent::Bill &b) { b.title = ""; }, an, true},
      {"200-character title", [](GroupEvent::Bill &b) { b.title = std::string(200, 't'); }, an, true},
      {"201-character title", [](GroupEvent::Bill &b) { b.title = std::string(201, 't'); }, an, false},
      {"a tab in the title", [](GroupEvent::Bill &b) { b.title = "Lẩu\tbò"; }, an, false},
      {"64-byte id", [](GroupEvent::Bill &b) { b.id = std::string(64, 'i'); }, an, true},
      {"65-byte id", [](GroupEvent::Bill &b) { b.id = std::string(65, 'i'); }, an, false},
      {"empty id", [](GroupEvent::Bill &b) { b.id = ""; }, an, false},
      {"sent by a debtor", [](GroupEvent::Bill &) {}, binh, false},
      {"sent by a stranger", [](GroupEvent::Bill &) {}, stranger, false},
      {"one device too few", [](GroupEvent::Bill &b) { b.devices.pop_back(); }, an, false},
      {"one device too many", [](GroupEvent::Bill &b) { b.devices.push_back("dev-d"); }, an, false},
      {"two debtors on one device", [](GroupEvent::Bill &b) { b.devices[2] = binh; }, an, false},
      {"a body that breaks a rule", [](GroupEvent::Bill &b) { b.body.debts[0].amount = 0; }, an, false},
      {"a person without a device text", [](GroupEvent::Bill &b) { b.devices[2] = ""; }, an, true},
      {"the payer's device also a debtor's", [](GroupEvent::Bill &b) { b.devices[1] = an; }, an, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GroupEvent::Bill bill = hot_pot_bill();
    c.change(bill);
    // Every case folds into its own empty view; otherwise the second accepted bill would be turned
    // away for its repeated id.
    GroupView view;
    EXPECT_EQ(changes(view, c.sender, ev(bill)), c.accepted);
  }

  // An id already in the view is ignored, whoever sends it and whatever it holds.
  GroupView view = with_bill();
  GroupEvent::Bill other = hot_pot_bill();
  other.title = "Other";
  other.body.debts[0].amount = 10'000;
  EXPECT_FALSE(changes(view, an, ev(other)));
  // The same content passes once the id is new, so the refusal above came from the id alone. It
  // also shows that a debt need not equal its share: 10,000 is accepted against a share of 50,000.
  other.id = "bill-2";
  EXPECT_TRUE(changes(view, an, ev(other)));
  EXPECT_EQ(view.bills.back().id, "bill-2") << "appended";
}

// The rules that need no log, with the failure the writers of events report; the fold drops what
// fails them (the tables around this one).
TEST(GroupEventCheck, NamesTheFirstRuleAnEventBreaks) {
  // People and devices grow together to 31, so the counts still match and the size of the body is
  // the one rule broken. The repeated guest device does no harm here, as the added guests owe
  // nothing.
  GroupEvent::Bill crowded = hot_pot_bill();
  crowded.body.people.resize(31, Person{.name = "Khách", .me = false});
  crowded.devices.resize(31, "dev-guest");
  GroupEvent::Bill few_devices = hot_pot_bill();
  few_devices.devices.pop_back();
  GroupEvent::Bill long_title = hot_pot_bill();
  long_title.title = std::string(201, 't');
  struct Case {
    std::string_view what;
    GroupEvent event;
    std::optional<std::string> error;
  };
  // The bill "b" exists nowhere, and its events still pass: check sees no log, so unknown bills
  // are left to the fold. The paid event with a control character as its bill passes too, because
  // a reference to a bill has no text rule of its own. The long reason fails even on an accepting
  // reply, where the fold would discard it.
  const std::vector<Case> cases = {
      {"a bill", ev(hot_pot_bill()), std::nullopt},
      {"31 people", ev(crowded), "body.people is out of range"},
      {"a device fewer than people", ev(few_devices), "devices has an invalid format"},
      {"a long bill title", ev(long_title), "title is longer than 200 characters"},
      {"an empty id", ev(hot_pot_bill("")), "id is out of range"},
      {"a blank hello", ev(GroupEvent::Hello{" "}), "name must not be blank"},
      {"a group name with a line break", ev(GroupEvent::GroupName{"Nhà\ntrọ"}), "name contains control characters"},
      {"a 101-character hello", ev(GroupEvent::Hello{std::string(101, 'n')}), "name is longer than 100 characters"},
      {"an empty rename", ev(GroupEvent::Rename{"b", ""}), std::nullopt},
      {"a rename with DEL", ev(GroupEvent::Rename{"b", "a\x7f"}), "title contains control characters"},
      {"a revise of 0", ev(GroupEvent::Revise{"b", binh, 0}), "amount is out of range"},
      {"a revise of 10^12", ev(GroupEvent::Revise{"b", binh, 1'000'000'000'000}), std::nullopt},
      {"a revise of 10^12 + 1", ev(GroupEvent::Revise{"b", binh, 1'000'000'000'001}), "amount is out of range"},
      {"an accepting reply with a long reason", ev(GroupEvent::Reply{"b", 1, true, std::string(201, 'r')}),
       "reason is longer than 200 characters"},
      {"a paid event", ev(GroupEvent::Paid{"\x01"}), std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto checked = group_event::check(c.event);
    // Wrapping the message in an optional gives both arms a common type, so a passing check
    // compares equal to a case without an error.
    EXPECT_EQ(checked ? std::nullopt : std::optional(message(checked.error())), c.error);
  }
}

// Every request state against every event that moves a request, from the device entitled to
// send it and from devices that are not.
TEST(GroupRequest, TheTransitionTable) {
  // The enumerators double as column numbers of the table and as the loop's bounds below, so their
  // order must match the columns.
  enum Event { Accept, Reject, Revise, Paid, Received, Cancel };
  constexpr Status states[] = {Status::Pending, Status::Accepted, Status::Rejected,
                               Status::Paid,    Status::Received, Status::Cancelled};
  using O = std::optional<Status>;
  // Rows: states as above; columns: events as above; none: the event is ignored.
  const O table[6][6] = {
      {Status::Accepted, Status::Rejected, Status::Pending, {}, {}, Status::Cancelled},
      {{}, {}, Status::Pending, Status::Paid, Status::Received, Status::Cancelled},
      {{}, {}, Status::Pending, {}, {}, Status::Cancelled},
      {{}, {}, {}, {}, Status::Received, Status::Cancelled},
      {{}, {}, {}, {}, {}, {}},
      {{}, {}, {}, {}, {}, Status::Cancelled},
  };
  // Each event is built to fail on nothing but the state or the sender: replies carry revision 1,
  // which a fresh request has, and the revise asks for 40,000, since repeating the current 50,000
  // would be ignored in every state.
  auto event = [](Event e) -> GroupEvent {
    switch (e) {
      case Accept:
        return ev(GroupEvent::Reply{.bill = "bill-1", .rev = 1, .accept = true, .reason = ""});
      case Reject:
        return ev(GroupEvent::Reply{.bill = "bill-1", .rev = 1, .accept = false, .reason = "quá nhiều"});
      case Revise:
        return ev(GroupEvent::Revise{.bill = "bill-1", .debtor = binh, .amount = 40'000});
      case Paid:
        return ev(GroupEvent::Paid{.bill = "bill-1"});
      case Received:
        return ev(GroupEvent::Received{.bill = "bill-1", .debtor = binh});
      case Cancel:
        return ev(GroupEvent::Cancel{.bill = "bill-1", .debtor = binh});
    }
    return {};
  };
  for (std::size_t s = 0; s < 6; ++s) {
    for (int e = Accept; e <= Cancel; ++e) {
      SCOPED_TRACE(::testing::Message() << "state " << s << ", event " << e);
      GroupView start = with_bill();
      // The state is set by hand, not reached through events, so each row starts with the same
      // amount and revision. A rejected start gets a reason, to show which events clear it and
      // which leave it.
      start.bills[0].requests[0].status = states[s];
      start.bills[0].requests[0].reason = states[s] == Status::Rejected ? "earlier" : "";
      // Replies and payments belong to the debtor's device; revising, confirming receipt and
      // cancelling belong to the creator's.
      const bool from_debtor = e == Accept || e == Reject || e == Paid;
      const std::string entitled = from_debtor ? binh : an;

      // Nobody else moves Bình's request: not a stranger, not Chi, not the creator for a debtor's
      // event nor Bình for a creator's.
      for (const std::string &other : {stranger, chi, from_debtor ? an : binh}) {
        GroupView view = start;
        apply(view, other, event(static_cast<Event>(e)));
        // Only Bình's request is compared, not the whole view. Chi has a pending request of her
        // own at revision 1, so her reply is a valid event that rightly moves her request while
        // his must stay put.
        EXPECT_EQ(binhs(view), binhs(start)) << other;
      }

      GroupView view = start;
      // A filled cell does not by itself mean a change. Cancelling a cancelled request ends where
      // it began, so no change is expected, whereas revising a pending one keeps the status but
      // moves the amount to 40,000 and the revision to 2.
      const bool moves = table[s][e] && (*table[s][e] != states[s] || e == Revise);
      EXPECT_EQ(changes(view, entitled, event(static_cast<Event>(e))), moves);
      const Request &got = binhs(view);
      const Request &was = binhs(start);
      if (!table[s][e]) {
        EXPECT_EQ(got, was);
        continue;
      }
      EXPECT_EQ(got.status, *table[s][e]);
      EXPECT_EQ(got.rev, e == Revise ? 2u : 1u);
      EXPECT_EQ(got.amount, e == Revise ? 40'000 : 50'000);
      // Rejecting stores the new reason, while revising and accepting clear it. The other events
      // leave it alone, so a rejected request that is then cancelled still holds "earlier".
      EXPECT_EQ(got.reason, e == Reject ? "quá nhiều" : e == Revise || e == Accept ? "" : was.reason);
      EXPECT_EQ(view.bills[0].requests[1], start.bills[0].requests[1]) << "Chi's request stays";
    }
  }
}

// Follows one request through its life: pending at 50,000, revised to 40,000 as revision 2,
// accepted, revised to 45,000 as revision 3, accepted again, paid, then cancelled. The refused
// events in between must leave it unmoved, or the later steps would start from the wrong state or
// revision.
TEST(GroupRequest, RevisionsRepliesAndPayments) {
  GroupView view = with_bill();
  auto revise = [](std::int64_t amount) {
    return ev(GroupEvent::Revise{.bill = "bill-1", .debtor = binh, .amount = amount});
  };
  auto reply = [](std::uint32_t rev, bool accept, std::string reason = "") {
    return ev(GroupEvent::Reply{.bill = "bill-1", .rev = rev, .accept = accept, .reason = std::move(reason)});
  };
  EXPECT_FALSE(changes(view, an, revise(50'000))) << "the same amount";
  EXPECT_FALSE(changes(view, an, revise(0)));
  EXPECT_FALSE(changes(view, an, revise(1'000'000'000'001)));
  EXPECT_FALSE(changes(view, an, ev(GroupEvent::Revise{.bill = "bill-1", .debtor = stranger, .amount = 1})));
  EXPECT_FALSE(changes(view, an, ev(GroupEvent::Revise{.bill = "bill-2", .debtor = binh, .amount = 1})));
  // The upper limit is tried on a copy. The main view has to stay at revision 1 for the next
  // revise to give revision 2.
  GroupView highest = view;
  EXPECT_TRUE(changes(highest, an, revise(1'000'000'000'000)));
  EXPECT_TRUE(changes(view, an, revise(40'000)));
  EXPECT_EQ(binhs(view).rev, 2u);

  // A reply must carry the request's revision; an accepting one may not carry a long reason.
  EXPECT_FALSE(changes(view, binh, reply(1, true)));
  // The reason is checked before the reply is applied, so one character over the limit voids the
  // whole reply, even though acceptance keeps no reason. With exactly 200 characters the same
  // reply goes through further down.
  EXPECT_FALSE(changes(view, binh, reply(2, true, std::string(201, 'r'))));
  EXPECT_FALSE(changes(view, binh, reply(2, false, "a\nb")));
  EXPECT_FALSE(changes(view, an, reply(2, true))) << "the creator has no request";
  EXPECT_FALSE(changes(view, stranger, reply(2, true)));
  EXPECT_FALSE(changes(view, binh, ev(GroupEvent::Paid{.bill = "bill-1"}))) << "paid before accepted";
  EXPECT_FALSE(changes(view, an, ev(GroupEvent::Received{.bill = "bill-1", .debtor = binh})))
      << "received while pending";
  EXPECT_TRUE(changes(view, binh, reply(2, true, std::string(200, 'r'))));
  EXPECT_EQ(binhs(view).status, Status::Accepted);
  EXPECT_EQ(binhs(view).reason, "") << "an accepting reply leaves no reason";

  // Received straight after accepted; a revise of an accepted request starts over.
  GroupView branch = view;
  // Receipt is tested on a branch because it ends the request; the main view must still be
  // accepted for the revise that follows.
  EXPECT_TRUE(changes(branch, an, ev(GroupEvent::Received{.bill = "bill-1", .debtor = binh})));
  EXPECT_EQ(binhs(branch).status, Status::Received);
  EXPECT_FALSE(changes(branch, an, ev(GroupEvent::Cancel{.bill = "bill-1", .debtor = binh}))) << "received is final";
  // The earlier acceptance was for 40,000, so a new amount puts the request back to pending and
  // the debtor has to reply again, now with revision 3.
  EXPECT_TRUE(changes(view, an, revise(45'000)));
  EXPECT_EQ(binhs(view),
            (Request{.device = binh, .reason = "", .amount = 45'000, .rev = 3, .status = Status::Pending}));
  EXPECT_TRUE(changes(view, binh, reply(3, true)));
  EXPECT_TRUE(changes(view, binh, ev(GroupEvent::Paid{.bill = "bill-1"})));
  EXPECT_FALSE(changes(view, an, revise(44'000))) << "a paid request is not revised";
  EXPECT_TRUE(changes(view, an, ev(GroupEvent::Cancel{.bill = "bill-1", .debtor = binh}))) << "a paid one is cancelled";
  EXPECT_EQ(binhs(view).status, Status::Cancelled);
}

TEST(GroupBill, RenamedByItsCreatorOnly) {
  GroupView view = with_bill();
  // Bình has a request on this bill, but taking part does not entitle him to change its title.
  EXPECT_FALSE(changes(view, binh, ev(GroupEvent::Rename{.bill = "bill-1", .title = "Mine"})));
  EXPECT_FALSE(changes(view, an, ev(GroupEvent::Rename{.bill = "bill-1", .title = std::string(201, 't')})));
  EXPECT_FALSE(changes(view, an, ev(GroupEvent::Rename{.bill = "bill-1", .title = "a\x7F"})));
  EXPECT_TRUE(changes(view, an, ev(GroupEvent::Rename{.bill = "bill-1", .title = ""})));
  EXPECT_EQ(view.bills[0].title, "");
}

TEST(GroupView, NamesFollowTheNameRule) {
  struct Case {
    std::string name;
    bool kept;
  };
  // The ideographic and no-break spaces show that blankness covers Unicode spaces, not just ASCII
  // ones. U+0085 is a control character two bytes long in UTF-8, which a test on single ASCII
  // bytes would miss. The list's type is spelled out because a bare braced list of braced cases
  // has no type to deduce.
  for (const Case &c : std::initializer_list<Case>{{"Bình", true},
                                                   {" Bình ", true},
                                                   {std::string(100, 'b'), true},
                                                   {std::string(101, 'b'), false},
                                                   {"   ", false},
                                                   {"\u3000\u00A0", false},
                                                   {"", false},
                                                   {"Bình\nAn", false},
                                                   {"B\u0085", false}}) {
    SCOPED_TRACE(c.name);
    GroupView hello;
    EXPECT_EQ(changes(hello, binh, ev(GroupEvent::Hello{.name = c.name})), c.kept);
    if (c.kept) {
      // Surrounding spaces are kept: a name that is valid as a whole is not trimmed before it is
      // stored.
      EXPECT_EQ(hello.names.at(binh), c.name) << "stored as sent";
    }
    GroupView named;
    EXPECT_EQ(changes(named, stranger, ev(GroupEvent::GroupName{.name = c.name})), c.kept) << "anyone names the group";
  }
  // Names are kept per sender, so Bình's second valid hello replaces his own entry and leaves An's
  // alone. The group's name is a single value, so the later of two senders overwrites the earlier
  // one.
  GroupView view;
  apply(view, binh, ev(GroupEvent::Hello{.name = "Bình"}));
  apply(view, an, ev(GroupEvent::Hello{.name = "An"}));
  apply(view, binh, ev(GroupEvent::Hello{.name = " "}));
  EXPECT_EQ(view.names.at(binh), "Bình") << "an invalid hello keeps the last valid name";
  apply(view, binh, ev(GroupEvent::Hello{.name = "Bình Nguyễn"}));
  EXPECT_EQ(view.names, (std::map<std::string, std::string>{{an, "An"}, {binh, "Bình Nguyễn"}}));
  apply(view, an, ev(GroupEvent::GroupName{.name = "Nhà"}));
  apply(view, binh, ev(GroupEvent::GroupName{.name = "Phòng 4"}));
  EXPECT_EQ(view.name, "Phòng 4") << "the last valid one wins";
}

TEST(GroupEventText, TextOkCountsScalarsAndRefusesControls) {
  EXPECT_TRUE(group_event::text_ok("", 0));
  // The text is 5 bytes but 3 scalar values, as its last letter takes 3 bytes. A limit counted in
  // bytes would refuse it here.
  EXPECT_TRUE(group_event::text_ok("Phở", 3));
  EXPECT_FALSE(group_event::text_ok("Phở", 2));
  // U+00A0 comes right after the last control character, U+009F, and must pass. The two characters
  // take 6 bytes together.
  EXPECT_TRUE(group_event::text_ok("😀\u00A0", 2));
  // The samples sit at or near the ends of both control ranges. U+0000 is left out because a view
  // made from a plain literal stops at the first zero byte.
  for (std::string_view control : {"\x01", "\x1F", "\x7F", "\u0080", "\u009F"}) {
    EXPECT_FALSE(group_event::text_ok(std::string("a") + std::string(control), 10))
        << "U+" << std::hex << int(control[0]);
  }
}

TEST(GroupBill, TotalNowMovesWithEachRevision) {
  GroupView view = with_bill();
  const std::int64_t grand = view.bills[0].body.shares().total;
  // The grand total is 150,000, and Bình's request moves from 50,000 to 40,000, so the bill now
  // comes to 140,000.
  apply(view, an, ev(GroupEvent::Revise{.bill = "bill-1", .debtor = binh, .amount = 40'000}));
  EXPECT_EQ(view.bills[0].total_now(), grand - 10'000);

  // A request whose device is no person's adds nothing; the sums hold at the i64 bounds.
  GroupBill bill = view.bills[0];
  // With no person found for the device, the cut of 10,000 drops out. Chi's request still equals
  // her share and adds 0, which brings back the grand total.
  bill.requests[0].device = stranger;
  EXPECT_EQ(bill.total_now(), grand);
  bill.requests[0].device = binh;
  // The share has to come off the amount before the sum is touched: 150,000 plus (max - 50,000)
  // passes the bound and is held at max. Adding the amount first and taking the share off
  // afterwards would end 50,000 below max.
  bill.requests[0].amount = std::numeric_limits<std::int64_t>::max();
  bill.requests[1].amount = std::numeric_limits<std::int64_t>::max();
  EXPECT_EQ(bill.total_now(), std::numeric_limits<std::int64_t>::max());
  bill.requests[0].amount = bill.requests[1].amount = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(bill.total_now(), std::numeric_limits<std::int64_t>::min());
}

// ---------------------------------------------------------------------------------------------
// Reading and writing.

TEST(GroupEventReader, AcceptsAndRefusesTheDocumentedForms) {
  const std::string body = hot_pot().encode();
  struct Case {
    std::string text;
    std::optional<GroupEvent> read;
  };
  const GroupEvent reply = ev(GroupEvent::Reply{.bill = "b", .rev = 2, .accept = false, .reason = "sai"});
  const GroupEvent no_reason = ev(GroupEvent::Reply{.bill = "b", .rev = 2, .accept = true, .reason = ""});
  const GroupEvent bill =
      ev(GroupEvent::Bill{.id = "b", .title = "", .date = may(10), .devices = {an, binh, chi}, .body = hot_pot()});
  // The date and the body go in as raw text, so malformed forms can be tried while the rest of the
  // bill stays valid.
  auto bill_with = [&](std::string date, std::string body_json) {
    return R"({"t":"bill","id":"b","title":"","date":")" + date +
           R"(","devices":["dev-an","dev-binh","dev-chi"],"body":)" + body_json + "}";
  };
  // Reading settles form, not sense: the lowest i64 is read as an amount although check would
  // refuse it. Keys of no meaning may repeat, and a "t" nested inside one does not count as a
  // second tag. Numbers must be written as plain integers, so 1.0 and 1e3 are refused despite
  // their whole values, and 4294967296 is one more than a u32 holds. A leading byte order mark is
  // not white space.
  const std::vector<Case> cases = {
      {R"({"t":"reply","bill":"b","rev":2,"accept":false,"reason":"sai"})", reply},
      {" \t\r\n{\"reason\":\"sai\",\"accept\":false,\"rev\":2,\"bill\":\"b\",\"t\":\"reply\"}\n", reply},
      {R"({"t":"reply","bill":"b","rev":2,"accept":true})", no_reason},
      {R"({"t":"reply","extra":{"t":[1,2]},"bill":"b","rev":2,"accept":true,"x":null,"x":1})", no_reason},
      {bill_with("2024-05-10", body), bill},
      {R"({"t":"revise","bill":"b","debtor":"d","amount":-9223372036854775808})",
       ev(GroupEvent::Revise{.bill = "b", .debtor = "d", .amount = std::numeric_limits<std::int64_t>::min()})},
      {R"({"t":"reply","bill":"b","rev":4294967295,"accept":true})",
       ev(GroupEvent::Reply{.bill = "b", .rev = 4'294'967'295u, .accept = true, .reason = ""})},
      // Unreadable.
      {R"({"bill":"b","rev":2,"accept":true})", std::nullopt},
      {R"({"t":"reply","bill":"b","rev":2,"accept":true,"t":"reply"})", std::nullopt},
      {R"({"t":"Reply","bill":"b","rev":2,"accept":true})", std::nullopt},
      {R"({"t":"Bill","id":"b"})", std::nullopt},
      {R"({"t":"tip","bill":"b"})", std::nullopt},
      {R"({"t":1,"bill":"b"})", std::nullopt},
      {R"({"t":"reply","bill":"b","rev":2,"accept":true,"bill":"c"})", std::nullopt},
      {R"({"t":"reply","bill":"b","rev":2})", std::nullopt},
      {R"({"t":"reply","bill":"b","rev":2,"accept":1})", std::nullopt},
      {R"({"t":"reply","bill":"b","rev":2,"accept":true,"reason":null})", std::nullopt},
      {R"({"t":"reply","bill":"b","rev":-1,"accept":true})", std::nullopt},
      {R"({"t":"reply","bill":"b","rev":4294967296,"accept":true})", std::nullopt},
      {R"({"t":"reply","bill":"b","rev":1.0,"accept":true})", std::nullopt},
      {R"({"t":"revise","bill":"b","debtor":"d","amount":9223372036854775808})", std::nullopt},
      {R"({"t":"revise","bill":"b","debtor":"d","amount":1.0})", std::nullopt},
      {R"({"t":"revise","bill":"b","debtor":"d","amount":1e3})", std::nullopt},
      {R"({"t":"revise","bill":"b","debtor":"d","amount":"1"})", std::nullopt},
      {bill_with("2024-02-30", body), std::nullopt},
      {bill_with("2024-2-3", body), std::nullopt},
      {bill_with("+2024-05-10", body), std::nullopt},
      {bill_with("2024-05-10", R"({"v":1,"people":[],"people":[],"payer":0,"bill_total":null})"), std::nullopt},
      {bill_with("2024-05-10", "[1,[],0]"), std::nullopt},
      {bill_with("2024-05-10", R"({"people":[],"payer":0})"), std::nullopt},
      {R"({"t":"paid","bill":"b"} x)", std::nullopt},
      {R"({"t":"paid","bill":"b"}{})", std::nullopt},
      {R"([{"t":"paid","bill":"b"}])", std::nullopt},
      {R"(["paid","b"])", std::nullopt},
      {"", std::nullopt},
      {"\xEF\xBB\xBF{\"t\":\"paid\",\"bill\":\"b\"}", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 120));
    EXPECT_EQ(read(c.text), c.read);
  }
}

// The reader as it was before it read in one pass: the whole text captured, "t" looked up
// among its members, the kind read from the captured value, a bill's body captured again and
// read on its own. The one-pass reader must answer the same on every text.
struct WholeBillText {
  std::string id;
  std::string title;
  // Kept as text, so its exact form can be tested before it is turned into a date.
  std::string date;
  std::vector<std::string> devices;
  // Kept as a captured value, so its kind can be tested before the split body's reader is given
  // it.
  json::Value body;
};

}  // namespace
}  // namespace gornbrim

// A specialization has to be declared in a namespace that encloses its template, so the unnamed
// namespace is closed around it. It must also come before the first decode of this type below.
template <>
struct gornbrim::json::Schema<gornbrim::WholeBillText> {
  static constexpr std::tuple fields{field("id", &WholeBillText::id), field("title", &WholeBillText::title),
                                     field("date", &WholeBillText::date), field("devices", &WholeBillText::devices),
                                     field("body", &WholeBillText::body)};
};

namespace gornbrim {
namespace {

template <std::size_t I = 0>
std::optional<GroupEvent> whole_kind(std::size_t index, const json::Value &event) {
  using Kind = decltype(GroupEvent::kind);
  // Ends the recursion. As a constexpr branch it also keeps the code below from being compiled for
  // an index past the last alternative.
  if constexpr (I == std::variant_size_v<Kind>) {
    return std::nullopt;
  } else {
    if (index != I) return whole_kind<I + 1>(index, event);
    using Alternative = std::variant_alternative_t<I, Kind>;
    if constexpr (std::is_same_v<Alternative, GroupEvent::Bill>) {
      auto read = json::decode<WholeBillText>(event);
      // Ten characters rule out "2024-2-3", and a leading digit rules out a signed year that
      // happens to fit the length, such as "+202-05-10". What is left for parse_date is whether
      // the day exists.
      if (!read || read->date.size() != 10 || read->date[0] < '0' || read->date[0] > '9') return std::nullopt;
      auto date = parse_date(read->date);
      // An event's body must be an object, so the split body's array form is turned away before
      // its reader could see it.
      if (!date || read->body.kind != json::Value::Kind::Object) return std::nullopt;
      auto body = SplitBody::deserialize(read->body);
      if (!body) return std::nullopt;
      return ev(GroupEvent::Bill{
          .id = read->id, .title = read->title, .date = *date, .devices = read->devices, .body = *body});
    } else {
      auto read = json::decode<Alternative>(event);
      if (!read) return std::nullopt;
      return ev(*read);
    }
  }
}

std::optional<GroupEvent> read_whole(std::string_view text) {
  auto event = json::capture(text, json::document_depth);
  if (!event || event->kind != json::Value::Kind::Object) return std::nullopt;
  const json::Value *tag = nullptr;
  // The scan goes on after finding the tag, because a second "t" anywhere among the members voids
  // the event, even when both agree.
  for (const json::Value::Member &member : event->members) {
    if (member.key != "t") continue;
    if (tag != nullptr) return std::nullopt;
    tag = &member.value;
  }
  if (tag == nullptr || tag->kind != json::Value::Kind::String) return std::nullopt;
  auto known = std::ranges::find(group_event::tags, tag->text);
  if (known == std::end(group_event::tags)) return std::nullopt;
  return whole_kind(static_cast<std::size_t>(known - std::begin(group_event::tags)), *event);
}

// Each event of a small log written, then reshaped: the tag moved, repeated or escaped, keys
// added around it, the body in its other forms, every prefix, and single bytes replaced.
TEST(GroupEventReader, OnePassReadsAsTheWholeTextRead) {
  const std::string body = hot_pot().encode();
  // The same bill in the array form, with some trailing values left out. As an event's body it has
  // to be refused, and both readers must say so.
  const std::string array_body = R"([1,[["An",true],["Bình"],["Chi",false]],0,[["Lẩu",1,150000,[[0,1],[1,1],[2,1]]]],)"
                                 R"([0,0,0],null,[[1,50000,false,null],[2,50000]]])";
  std::vector<std::string> texts;
  for (const GroupEvent &event :
       {ev(GroupEvent::Hello{.name = "Bình"}), ev(GroupEvent::GroupName{.name = "Nhà"}), ev(hot_pot_bill()),
        ev(GroupEvent::Rename{.bill = "b", .title = "Phở"}),
        ev(GroupEvent::Revise{.bill = "b", .debtor = binh, .amount = 40'000}),
        ev(GroupEvent::Reply{.bill = "b", .rev = 2, .accept = false, .reason = "sai"}),
        ev(GroupEvent::Paid{.bill = "b"}), ev(GroupEvent::Received{.bill = "b", .debtor = binh}),
        ev(GroupEvent::Cancel{.bill = "b", .debtor = chi})}) {
    const std::string text = write(event).value();
    // The first comma ends the tag because the writer is compact, puts "t" first, and no tag holds
    // a comma. From {"t":"paid","bill":"b"} this takes "t":"paid", and the next two lines take
    // "bill":"b"} and then the same without its brace.
    const std::string tag = text.substr(1, text.find(',') - 1);  // "t":"kind"
    const std::string rest = text.substr(text.find(',') + 1);    // the kind's members and the brace
    const std::string members = rest.substr(0, rest.size() - 1);
    texts.push_back(text);
    texts.push_back("{" + members + "," + tag + "}");
    // Puts the tag after the first member. A kind with a single member has no further comma: find
    // gives npos, npos + 1 wraps to 0, and the result is simply the text as written.
    texts.push_back("{" + rest.substr(0, rest.find(',') + 1) + tag + "," + rest.substr(rest.find(',') + 1));
    texts.push_back("{" + members + "," + tag + "," + tag + "}");
    texts.push_back("{" + tag + "," + members + "," + tag + "}");
    // Spells the key with a Unicode escape, so a reader that compared raw bytes with "t" would
    // miss the tag.
    texts.push_back(R"({"\u0074")" + tag.substr(3) + "," + rest);
    // Places a nested "t" and a bare kind name ahead of the real tag; neither may be taken for it.
    texts.push_back(R"({"x":{"t":"paid","body":[]},"y":[)" + tag.substr(4) + "]," + tag + "," + rest);
    // A "body" arrives before the kind is known. For a bill it is a duplicate key and voids the
    // event; for the other kinds it is an unknown key to be skipped.
    texts.push_back(R"({"body":[1,2],)" + members + "," + tag + "}");
    texts.push_back("{" + tag + R"(,"body":"x",)" + rest);
    texts.push_back("{" + tag + R"(,"t":null,)" + rest);
    texts.push_back(R"({"t":)" + tag.substr(4) + R"(,)" + rest.substr(0, rest.size() - 1) + R"(,"zz":1}  )");
    texts.push_back("{" + tag + "}");
    texts.push_back(R"({"t":{"t":)" + tag.substr(4) + "}," + rest);
    // No proper prefix closes the outer object, so each of them must be refused, wherever the cut
    // falls.
    for (std::size_t end = 0; end < text.size(); ++end) texts.push_back(text.substr(0, end));
    // A quotation mark or bracket at every byte breaks strings, numbers and structure in turn, and
    // also cuts into multi-byte characters, which leaves invalid UTF-8.
    for (std::size_t at = 0; at < text.size(); ++at) {
      for (char c : {'"', '['}) {
        std::string changed = text;
        changed[at] = c;
        texts.push_back(std::move(changed));
      }
    }
  }
  for (const std::string &form : {body, array_body, std::string("null"), std::string("[]"), std::string("{}"),
                                  std::string(R"({"v":1,"people":[["An",true],["B"]],"payer":0,"v":1})")}) {
    const std::string members = R"("id":"b","title":"","date":"2024-05-10","devices":["dev-an","dev-binh","dev-chi"])";
    // Each form of the body is tried after the tag, before it, and on both sides of it. In the
    // second the reader meets the body without knowing that it belongs to a bill; the third is
    // refused as a repeated key.
    texts.push_back(R"({"t":"bill",)" + members + R"(,"body":)" + form + "}");
    texts.push_back(R"({"body":)" + form + "," + members + R"(,"t":"bill"})");
    texts.push_back(R"({)" + members + R"(,"body":)" + form + R"(,"t":"bill","body":)" + form + "}");
  }
  // Two readers that refused everything would agree as well, so the texts that do read are counted
  // and must be numerous.
  std::size_t read_some = 0;
  for (const std::string &text : texts) {
    const std::optional<GroupEvent> expected = read_whole(text);
    EXPECT_EQ(read(text), expected) << text;
    read_some += expected.has_value();
  }
  EXPECT_GT(read_some, 400u) << "many of the reshaped texts read";
}

TEST(GroupEventReader, NestingIsLimitedFromTheEventObject) {
  // The event object is level 1 and the arrays add to it: 126 of them reach level 127, and one
  // more is too deep. The arrays sit under an unknown key, so the limit holds for skipped values
  // too.
  auto nested = [](std::size_t arrays) {
    return R"({"t":"paid","bill":"b","deep":)" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
  };
  EXPECT_TRUE(read(nested(126))) << "127 levels with the event object";
  EXPECT_FALSE(read(nested(127)));
}

TEST(GroupEventWriter, CompactTagFirstWithTheEscapes) {
  const std::string texts = "\"\\\n\x01\x7F Phở";  // as given
  // The line feed gets its short escape and U+0001 the long form. U+007F needs no escape in the
  // output, and as a raw string cannot express it, it comes from an ordinary literal joined on.
  const std::string escaped = R"(\"\\\n\u0001)"
                              "\x7F Phở";  // as written
  const SplitBody body = hot_pot();
  struct Case {
    GroupEvent event;
    std::string text;
  };
  // Several of these events would fail check, with a negative amount, control characters or two
  // devices for three people. The writer encodes them all the same, so the rules have to be
  // applied separately.
  const std::vector<Case> cases = {
      {ev(GroupEvent::Hello{.name = texts}), R"({"t":"hello","name":")" + escaped + R"("})"},
      {ev(GroupEvent::GroupName{.name = texts}), R"({"t":"group_name","name":")" + escaped + R"("})"},
      {ev(GroupEvent::Bill{.id = texts, .title = texts, .date = may(1), .devices = {texts, ""}, .body = body}),
       R"({"t":"bill","id":")" + escaped + R"(","title":")" + escaped + R"(","date":"2024-05-01","devices":[")" +
           escaped + R"(",""],"body":)" + body.encode() + "}"},
      {ev(GroupEvent::Rename{.bill = texts, .title = texts}),
       R"({"t":"rename","bill":")" + escaped + R"(","title":")" + escaped + R"("})"},
      {ev(GroupEvent::Revise{.bill = "b", .debtor = texts, .amount = -40'000}),
       R"({"t":"revise","bill":"b","debtor":")" + escaped + R"(","amount":-40000})"},
      {ev(GroupEvent::Reply{.bill = "b", .rev = 4'294'967'295u, .accept = true, .reason = ""}),
       R"({"t":"reply","bill":"b","rev":4294967295,"accept":true,"reason":""})"},
      {ev(GroupEvent::Reply{.bill = "b", .rev = 0, .accept = false, .reason = texts}),
       R"({"t":"reply","bill":"b","rev":0,"accept":false,"reason":")" + escaped + R"("})"},
      {ev(GroupEvent::Paid{.bill = texts}), R"({"t":"paid","bill":")" + escaped + R"("})"},
      {ev(GroupEvent::Received{.bill = "b", .debtor = texts}),
       R"({"t":"received","bill":"b","debtor":")" + escaped + R"("})"},
      {ev(GroupEvent::Cancel{.bill = "b", .debtor = texts}),
       R"({"t":"cancel","bill":"b","debtor":")" + escaped + R"("})"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    std::optional<std::string> written = write(c.event);
    // ASSERT stops the test here, as the lines after it dereference the result.
    ASSERT_TRUE(written);
    EXPECT_EQ(*written, c.text);
    EXPECT_EQ(read(*written), c.event) << "reads back as the same event";
  }
  // 0xC3 opens a two-byte character whose second byte does not follow. In the bill below, 0xFF
  // occurs in no UTF-8 text at all, and the bad name deep in the body must void the whole event
  // rather than leave a partial text.
  EXPECT_EQ(write(ev(GroupEvent::Paid{.bill = "\xC3"})), std::nullopt) << "not UTF-8";
  GroupEvent::Bill broken = hot_pot_bill();
  broken.body.people[1].name = "\xFF";
  EXPECT_EQ(write(ev(broken)), std::nullopt) << "not UTF-8 inside the body";
}

TEST(GroupLog, TheSameLogFoldsToTheSameView) {
  GroupEvent::Bill second = hot_pot_bill("bill-2");
  second.title = "Cà phê";
  // Bill-1's request for Bình goes from pending to rejected, is revised to 40,000, then accepted,
  // paid and received. Chi's copy of the bill must vanish, both because she is not its payer and
  // because its id is taken.
  const std::vector<std::pair<std::string, GroupEvent>> events = {
      {an, ev(GroupEvent::GroupName{.name = "Nhà"})},
      {binh, ev(GroupEvent::Hello{.name = "Bình"})},
      {an, ev(hot_pot_bill())},
      {chi, ev(hot_pot_bill())},
      {binh, ev(GroupEvent::Reply{.bill = "bill-1", .rev = 1, .accept = false, .reason = "đắt quá"})},
      {an, ev(GroupEvent::Revise{.bill = "bill-1", .debtor = binh, .amount = 40'000})},
      {binh, ev(GroupEvent::Reply{.bill = "bill-1", .rev = 2, .accept = true, .reason = ""})},
      {binh, ev(GroupEvent::Paid{.bill = "bill-1"})},
      {an, ev(second)},
      {chi, ev(GroupEvent::Reply{.bill = "bill-2", .rev = 1, .accept = true, .reason = ""})},
      {an, ev(GroupEvent::Received{.bill = "bill-1", .debtor = binh})},
      {an, ev(GroupEvent::Cancel{.bill = "bill-2", .debtor = chi})},
  };
  std::vector<std::pair<std::string, std::string>> log;
  // The log holds texts, not events, so each fold goes through the reader as well, the way a
  // stored log would.
  for (const auto &[sender, event] : events) log.emplace_back(sender, write(event).value());
  log.emplace_back(an, "not an event");
  auto fold = [&] {
    GroupView view;
    for (const auto &[sender, text] : log) {
      // A text that does not read is skipped and the fold carries on; here that is the last entry.
      if (auto event = read(text)) apply(view, sender, std::move(*event));
    }
    return view;
  };
  const GroupView first = fold();
  EXPECT_EQ(fold(), first);
  EXPECT_EQ(first.name, "Nhà");
  ASSERT_EQ(first.bills.size(), 2u);
  // The reason given with the rejection is gone because the revise cleared it, and the revision is
  // 2 after that one change of amount.
  EXPECT_EQ(binhs(first),
            (Request{.device = binh, .reason = "", .amount = 40'000, .rev = 2, .status = Status::Received}));
  EXPECT_EQ(first.bills[1].requests[1].status, Status::Cancelled);
  // 150,000 less the 10,000 taken off Bình's request. Its being received makes no difference,
  // since the total goes by amounts and not by status.
  EXPECT_EQ(first.bills[0].total_now(), 140'000);
}

}  // namespace
}  // namespace gornbrim
