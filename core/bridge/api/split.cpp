// Module split: bills with their payment-reminder tasks, the running sums of a draft, the
// receipt parser, the payment code and the user's bank account. parse_bill, split_sums and
// vietqr_payload compute from their arguments alone (the interface calls them while it draws);
// the others borrow the open store.
#include "core/bridge/api/split.h"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/domain/bill.h"
#include "core/domain/lowercase.h"
#include "core/domain/split.h"
#include "core/domain/vietqr.h"
#include "core/storage/contacts.h"

namespace gornbrim::api::split {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// The switch names its three states without a default, so a compiler that warns about unhandled
// enumerators can point here when a state is added. A value outside the three falls through to the
// return after it and shows as open.
bridge::DebtStateDto state_dto(store::DebtState state) {
  switch (state) {
    case store::DebtState::Open:
      return bridge::DebtStateDto::open;
    case store::DebtState::Settled:
      return bridge::DebtStateDto::settled;
    case store::DebtState::Cancelled:
      return bridge::DebtStateDto::cancelled;
  }
  return bridge::DebtStateDto::open;
}

// Takes the records by value so that titles and notes can be moved out of them. It stops at the
// first due that is no date. Every record is read, also one for a person without a debt, so a bad
// due there fails the save as well.
std::expected<std::vector<store::DebtTask>, FfiError> debt_tasks_of(std::vector<bridge::DebtTaskDto> dtos) {
  std::vector<store::DebtTask> out;
  out.reserve(dtos.size());
  for (bridge::DebtTaskDto &dto : dtos) {
    auto due = optional_date(dto.due);
    if (!due) return std::unexpected(due.error());
    out.push_back({.person = dto.person, .title = std::move(dto.title), .notes = std::move(dto.notes), .due = *due});
  }
  return out;
}

// Appends the name unless one of the same lower case came before it.
void add_name(std::string name, std::unordered_set<std::string> &seen, std::vector<std::string> &out) {
  // The set holds the lowered forms and the list the names as written, so the first spelling is
  // kept: "DŨNG" followed by "Dũng" leaves "DŨNG" alone. The lowered copy is made before the name
  // is moved.
  if (seen.insert(text::lower(name)).second) out.push_back(std::move(name));
}

}  // namespace

std::expected<SplitBody, FfiError> split_body(const bridge::SplitDto &bill) {
  SplitBody body;
  body.debts.reserve(bill.debts.size());
  for (const bridge::SplitDebtDto &debt : bill.debts) {
    // A debt that has no task yet carries no id, which passes as an empty one. This is the only
    // step of the conversion that can fail, and it comes before the people and items are copied.
    auto task = parse_optional_id(debt.task_id);
    if (!task) return std::unexpected(task.error());
    body.debts.push_back({.person = debt.person, .amount = debt.amount, .adjusted = debt.adjusted, .task_id = *task});
  }
  body.people.reserve(bill.people.size());
  for (const bridge::SplitPersonDto &person : bill.people) body.people.push_back({person.name, person.me});
  body.payer = bill.payer;
  body.items.reserve(bill.items.size());
  for (const bridge::SplitItemDto &item : bill.items) {
    // The reference stays good while the shares are added, because the item list does not grow
    // again until the next turn of the loop.
    Item &copy = body.items.emplace_back(Item{.name = item.name, .qty = item.qty, .amount = item.amount, .shares = {}});
    copy.shares.reserve(item.shares.size());
    for (const bridge::SplitShareDto &share : item.shares) copy.shares.push_back({share.person, share.units});
  }
  body.charges = {.vat = bill.vat, .service = bill.service, .discount = bill.discount};
  body.bill_total = bill.bill_total;
  body.v = 1;
  return body;
}

std::vector<bridge::SplitDebtDto> debts_to_dto(std::span<const Debt> debts, std::span<const store::DebtState> states) {
  std::vector<bridge::SplitDebtDto> out;
  out.reserve(debts.size());
  // The index alone ties a debt to its state. Both spans must therefore be in the same order, and
  // nothing here would notice if they were not.
  for (std::size_t i = 0; i < debts.size(); ++i) {
    const Debt &debt = debts[i];
    out.push_back({.person = debt.person,
                   .amount = debt.amount,
                   .adjusted = debt.adjusted,
                   .task_id = debt.task_id ? std::optional(debt.task_id->fmt()) : std::nullopt,
                   .state = i < states.size() ? state_dto(states[i]) : bridge::DebtStateDto::open});
  }
  return out;
}

// Copies out of a const view, so the caller can still use the view afterwards. The debt states
// have to stand in the order of the body's debts, because they are matched by position.
bridge::SplitDto view_to_dto(const store::SplitView &view) {
  const Split &split = view.split;
  const SplitBody &body = split.body;
  bridge::SplitDto dto{.id = split.id.fmt(),
                       .title = split.title,
                       .date = format_date(split.occurred_on),
                       .people = {},
                       .payer = body.payer,
                       .items = {},
                       .vat = body.charges.vat,
                       .service = body.charges.service,
                       .discount = body.charges.discount,
                       .bill_total = body.bill_total,
                       .debts = debts_to_dto(body.debts, view.debt_states)};
  dto.people.reserve(body.people.size());
  for (const Person &person : body.people) dto.people.push_back({.name = person.name, .me = person.me});
  dto.items.reserve(body.items.size());
  for (const Item &item : body.items) {
    // The stored item has no such mark to give back, so an item sent with `uncertain` set comes
    // back without it after a save.
    bridge::SplitItemDto &copy = dto.items.emplace_back(bridge::SplitItemDto{
        .name = item.name, .qty = item.qty, .amount = item.amount, .shares = {}, .uncertain = false});
    copy.shares.reserve(item.shares.size());
    for (const Share &share : item.shares) copy.shares.push_back({.person = share.person, .units = share.units});
  }
  return dto;
}

// The texts of the lines are moved into the parser's input and the names out of its draft, so
// neither is copied. Items come back with no shares, since the receipt parser says nothing about
// who had what.
bridge::BillDraftDto parse_bill(std::vector<bridge::OcrLineDto> lines) {
  std::vector<bill::OcrLine> input;
  input.reserve(lines.size());
  for (bridge::OcrLineDto &line : lines) {
    input.push_back(
        {.text = std::move(line.text), .x = line.x, .y = line.y, .w = line.w, .h = line.h, .conf = line.conf});
  }
  bill::BillDraft draft = bill::parse_bill(input);
  bridge::BillDraftDto dto{.items = {},
                           .vat = draft.vat,
                           .service = draft.service,
                           .discount = draft.discount,
                           .total = draft.total,
                           .balanced = draft.balanced};
  dto.items.reserve(draft.items.size());
  for (bill::BillItem &item : draft.items) {
    dto.items.push_back({.name = std::move(item.name),
                         .qty = item.qty,
                         .amount = item.amount,
                         .shares = {},
                         .uncertain = item.uncertain});
  }
  return dto;
}

// For three people with shares of 50,000, 65,000 and 65,000 and the first as payer, the total is
// 180,000 and persons 1 and 2 owe 65,000 each. A printed total of 185,000 gives a difference of
// 5,000 and changes no debt.
std::expected<bridge::SplitSumsDto, FfiError> split_sums(bridge::SplitDto split) {
  auto body = split_body(split);
  if (!body) return std::unexpected(body.error());
  ShareTotals totals = body->shares();
  const std::int64_t difference = body->bill_difference();
  // Rewrites the debts inside the body, so the answer below must read them from the body and not
  // from the argument. Amounts marked as adjusted by hand are kept.
  body->recompute_debts();
  return bridge::SplitSumsDto{.shares = std::move(totals.shares),
                              .unassigned = totals.unassigned,
                              .total = totals.total,
                              .difference = difference,
                              .debts = debts_to_dto(body->debts, {})};
}

// Everything that can be malformed is read before the store is borrowed, in this order: the debts'
// task ids, the day, the bill's id, the dues. Such a mistake is reported even while no store is
// open. The bill's limits are checked later, by the store's own save.
std::expected<bridge::SplitDto, FfiError> save_split(bridge::SplitDto split, std::string list_name,
                                                     std::vector<bridge::DebtTaskDto> debt_tasks) {
  auto body = split_body(split);
  if (!body) return std::unexpected(body.error());
  auto day = parse_date_text(split.date);
  if (!day) return std::unexpected(day.error());
  Split bill{
      .id = {}, .title = std::move(split.title), .occurred_on = *day, .body = std::move(*body), .deleted = false};
  // An empty id asks for a new bill. Any well-formed id is taken as it stands, without looking
  // here whether a bill has it; that is left to the store.
  if (split.id.empty()) {
    auto made = Split::create(std::move(bill.title), bill.occurred_on, std::move(bill.body));
    if (!made) return std::unexpected(FfiError::of(ErrorCode::internal, std::string(crypto::message(made.error()))));
    // Replaces the whole bill, whose title and body were moved into `create` just before, so
    // nothing may read the old ones in between.
    bill = std::move(*made);
  } else {
    auto id = parse_id(split.id);
    if (!id) return std::unexpected(id.error());
    bill.id = *id;
  }
  auto tasks = debt_tasks_of(std::move(debt_tasks));
  if (!tasks) return std::unexpected(tasks.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto saved = store::save_split(**held, std::move(bill), list_name, *tasks);
  if (!saved) return failed<bridge::SplitDto>(saved.error());
  return view_to_dto(*saved);
}

std::expected<std::vector<bridge::SplitDto>, FfiError> list_splits() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto views = store::splits(**held);
  if (!views) return failed<std::vector<bridge::SplitDto>>(views.error());
  std::vector<bridge::SplitDto> out;
  out.reserve(views->size());
  for (const store::SplitView &view : *views) out.push_back(view_to_dto(view));
  return out;
}

// Borrows the store before it reads the id, the other way round from save_split: with no store
// open, a malformed id is reported as a store that is not open.
std::expected<std::vector<std::string>, FfiError> delete_split(std::string split_id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto id = parse_id(split_id);
  if (!id) return std::unexpected(id.error());
  auto removed = store::delete_split(**held, *id);
  if (!removed) return failed<std::vector<std::string>>(removed.error());
  // These are the ids of what was removed, the bill's own and those of its reminder tasks; the
  // same list can be handed to restore to undo the deletion.
  return id_texts(*removed);
}

std::expected<std::string, FfiError> vietqr_payload(std::string bank_bin, std::string bank_account, std::int64_t amount,
                                                    std::string note) {
  // A negative amount turns into one above 2^63, which the builder refuses as out of range after
  // it has checked the account, as it refuses 0.
  auto payload = vietqr::payload(bank_bin, bank_account, static_cast<std::uint64_t>(amount), note);
  // The builder's message is passed on as it is, without the "invalid input: " that the store's
  // refusals carry.
  if (!payload) return std::unexpected(invalid(message(payload.error())));
  return std::move(*payload);
}

std::expected<std::optional<bridge::BankAccountDto>, FfiError> get_bank_account() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto account = store::bank_account(**held);
  if (!account) return failed<std::optional<bridge::BankAccountDto>>(account.error());
  // Two levels are told apart here: a failed read is an error, while no account saved is a success
  // holding nothing.
  if (!*account) return std::nullopt;
  return bridge::BankAccountDto{.bank_bin = std::move((*account)->bin), .bank_account = std::move((*account)->account)};
}

std::expected<void, FfiError> set_bank_account(std::optional<bridge::BankAccountDto> account) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // Left empty when no account is passed, which makes the store clear the saved one. An account
  // that is passed goes on unchecked; the store refuses a bad one.
  std::optional<store::BankAccount> wanted;
  if (account) wanted = store::BankAccount{std::move(account->bank_bin), std::move(account->bank_account)};
  if (auto set = store::set_bank_account(**held, wanted); !set) return failed<void>(set.error());
  return {};
}

// Contacts go in before the people of the bills, so a contact's spelling wins over the one typed
// into a bill, and bills are taken in the order the store lists them.
std::expected<std::vector<std::string>, FfiError> split_recent_names() {
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  {
    // The inner block ends this borrow before the next one begins, so the function does not hold
    // two at once. The contacts and the bills are therefore two separate reads.
    auto held = store();
    if (!held) return std::unexpected(held.error());
    auto contacts = store::contacts(**held);
    if (!contacts) return failed<std::vector<std::string>>(contacts.error());
    for (Contact &contact : *contacts) add_name(std::move(contact.name), seen, out);
  }
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto views = store::splits(**held);
  if (!views) return failed<std::vector<std::string>>(views.error());
  for (store::SplitView &view : *views) {
    for (Person &person : view.split.body.people) {
      if (!person.me) add_name(std::move(person.name), seen, out);
    }
  }
  return out;
}

}  // namespace gornbrim::api::split
