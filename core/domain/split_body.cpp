/*
 * Encodes, decodes and checks the body of a shared bill. People are referred to by their index in
 * the people list: the payer, the shares and the debts all hold such indexes, so reordering or
 * removing a person means changing those too. validate() returns the first broken rule and fixes
 * the number of people before it checks any index against it.
 */
#include "core/domain/split_body.h"

#include <algorithm>
#include <utility>

namespace gornbrim {
namespace {

// Inclusive: an amount of exactly this size passes.
constexpr std::int64_t max_money = 1'000'000'000'000;

bool money_in(std::int64_t value, std::int64_t low) { return value >= low && value <= max_money; }

std::unexpected<ValidationError> out_of_range(std::string_view field) {
  return std::unexpected(ValidationError{ValidationError::Code::OutOfRange, field});
}

}  // namespace

std::string SplitBody::encode() const {
  json::Writer w{.out = {}, .replace_invalid = true};
  // One block, sized ahead: the text of a large body would otherwise grow through several.
  w.out.reserve(json::Codec<SplitBody>::estimate(*this));
  json::Codec<SplitBody>::write(w, *this);
  // The move is needed because out is a member of w; a plain return would copy the text.
  return std::move(w.out);
}

// Writes a key and its value, so the caller must have an object open in the writer.
void SplitBody::serialize(json::Writer &w) const {
  w.member("body");
  json::Codec<SplitBody>::write(w, *this);
}

std::expected<SplitBody, json::DecodeError> SplitBody::deserialize(std::string_view text) {
  return json::decode<SplitBody>(text, json::document_depth);
}

std::expected<SplitBody, json::DecodeError> SplitBody::deserialize(const json::Value &value) {
  return json::decode<SplitBody>(value);
}

std::expected<void, ValidationError> SplitBody::validate() const {
  using Code = ValidationError::Code;
  if (v != 1) return out_of_range("body.v");
  const std::size_t n = people.size();
  if (n < 2 || n > 30) return out_of_range("body.people");
  // Exactly one person is marked, which makes the first match that me() finds the only one in a
  // valid body.
  if (std::ranges::count(people, true, &Person::me) != 1) {
    return std::unexpected(ValidationError{Code::InvalidFormat, "body.people"});
  }
  for (const Person &person : people) {
    if (auto ok = text::single_line("person", person.name, 100); !ok) return ok;
  }
  if (payer >= n) return out_of_range("body.payer");
  if (items.size() > 100) return out_of_range("body.items");
  for (const Item &item : items) {
    if (auto ok = text::single_line("item", item.name, 100); !ok) return ok;
    if (item.qty < 1 || item.qty > 1000) return out_of_range("item.qty");
    if (!money_in(item.amount, 0)) return out_of_range("item.amount");
    // An empty list passes, and so does the same person listed twice as long as the count stays
    // within the number of people.
    if (item.shares.size() > n) return out_of_range("item.shares");
    for (const Share &share : item.shares) {
      if (share.person >= n || share.units < 1 || share.units > 1000) return out_of_range("item.shares");
    }
  }
  if (!money_in(charges.vat, 0) || !money_in(charges.service, 0) || !money_in(charges.discount, 0)) {
    return out_of_range("body.charges");
  }
  // An absent total is accepted, as is a total of 0.
  if (bill_total && !money_in(*bill_total, 0)) return out_of_range("body.bill_total");
  for (const Debt &debt : debts) {
    // The payer cannot owe a debt here: with two people and payer 0, only person 1 can. Unlike the
    // other amounts, a debt must be at least 1.
    if (debt.person == payer || debt.person >= n) return out_of_range("debt.person");
    if (!money_in(debt.amount, 1)) return out_of_range("debt.amount");
  }
  // The limit counts bytes of the written text, although the message says characters.
  if (encode().size() > max_bytes) return std::unexpected(ValidationError{Code::TooLong, "body", max_bytes});
  return {};
}

std::optional<std::uint8_t> SplitBody::me() const {
  auto first = std::ranges::find(people, true, &Person::me);
  if (first == people.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(first - people.begin());
  // Without this, the cast would turn index 256 into 0 and name the wrong person. It matters for
  // bodies that were not validated, since a valid one has at most 30 people.
  if (index > 255) return std::nullopt;
  return static_cast<std::uint8_t>(index);
}

bool SplitBody::i_paid() const {
  auto mine = me();
  // With nobody marked the answer is false, even when payer is 0.
  return mine && *mine == payer;
}

// The user is always person 0 and the other person 1. If the other owes, payer is 0 and the debt
// names 1; otherwise payer is 1 and the debt names 0, so the debtor is never the payer. The names
// and the amount are not checked here; validate() does that.
SplitBody SplitBody::typed_debt(std::string my_name, std::string other_name, bool other_owes, std::int64_t amount) {
  SplitBody body;
  body.people = {Person{.name = std::move(my_name), .me = true}, Person{.name = std::move(other_name), .me = false}};
  body.payer = other_owes ? 0 : 1;
  body.debts = {Debt{.person = static_cast<std::uint8_t>(other_owes ? 1 : 0),
                     .amount = amount,
                     .adjusted = true,
                     .task_id = std::nullopt}};
  return body;
}

}  // namespace gornbrim
