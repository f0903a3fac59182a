// One bill split: the people at the table (one marked as the device's user), the payer, the
// items with each person's units, the charges, the total printed on the bill and the debts owed
// to the payer. Here are its one JSON form (one compact writer; one strict reader fed three
// ways, which accept and refuse the same documents), the rules of a valid body, and the exact
// division into shares and debts (split_sums.h). Money is whole đồng in i64 and never passes
// through a floating type; a person is named everywhere by its index in `people`. Plain values
// and pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/errors.h"
#include "core/domain/id_json.h"
#include "core/domain/ids.h"
#include "core/json/codec.h"

namespace gornbrim {

struct Person {
  std::string name;
  bool me = false;
  bool operator==(const Person &) const = default;
};

// A person's weight in an item: the item is divided in proportion to units.
struct Share {
  std::uint8_t person = 0;
  std::uint32_t units = 0;
  bool operator==(const Share &) const = default;
};

struct Item {
  std::string name;
  std::uint32_t qty = 0;    // the count printed on the line; enters no sum
  std::int64_t amount = 0;  // the price of the whole line
  std::vector<Share> shares;
  bool operator==(const Item &) const = default;
};

struct Charges {
  std::int64_t vat = 0;
  std::int64_t service = 0;
  std::int64_t discount = 0;
  bool operator==(const Charges &) const = default;
};

// What `person` owes the payer; `adjusted` marks an amount set by hand, which recomputation
// keeps; `task_id` is the payment-reminder task that tracks the debt.
struct Debt {
  std::uint8_t person = 0;
  std::int64_t amount = 0;
  bool adjusted = false;
  std::optional<RecordId> task_id;
  bool operator==(const Debt &) const = default;
};

// Per person in the order of `people`; items nobody shares; all items plus the net charges.
struct ShareTotals {
  std::vector<std::int64_t> shares;
  std::int64_t unassigned = 0;
  std::int64_t total = 0;
  bool operator==(const ShareTotals &) const = default;
};

struct SplitBody {
  // The size limit of a valid body's JSON text, in bytes.
  static constexpr std::size_t max_bytes = 49152;

  std::uint8_t v = 1;
  std::vector<Person> people;
  std::uint8_t payer = 0;
  std::vector<Item> items;
  Charges charges;
  std::optional<std::int64_t> bill_total;
  std::vector<Debt> debts;

  // The compact JSON text: every key of every object in declared order, an absent optional as
  // null. Never fails: text that is not UTF-8 is written with U+FFFD in place.
  std::string encode() const;
  // The key "body" and the same object as its value, as the next member of an object `w` is
  // writing ("," first unless it is the first). Text that is not UTF-8 follows w's policy.
  void serialize(json::Writer &w) const;

  // The reader checks shape and widths only (validate() holds the limits). It is fed:
  //  1. a text holding one JSON value, white space around it allowed;
  //  2. the events of an enclosing document being parsed: SplitBody as a member of the
  //     document's own described type, or a json::Reader<SplitBody> the document's handler
  //     feeds (nesting counted from the document's start);
  //  3. a value held whole, captured from a parsed document (json::Value).
  // Keys in any order, a key of the type given twice refused, others skipped whatever they hold;
  // each type also reads from an array of its values in declared order, trailing defaults
  // filled; at most json::document_depth levels of nesting. One failure, no partial body.
  static std::expected<SplitBody, json::DecodeError> deserialize(std::string_view text);
  static std::expected<SplitBody, json::DecodeError> deserialize(const json::Value &value);

  // The first failing rule, in the documented order, with its message ("body.v is out of
  // range", "person must not be blank", "body is longer than 49152 characters", …).
  std::expected<void, ValidationError> validate() const;

  // The index of the first person marked as the user; none when nobody is, or when that index
  // does not fit in a u8.
  std::optional<std::uint8_t> me() const;
  bool i_paid() const;

  // The body of a debt typed by hand between the user (person 0) and one other (person 1), with
  // no bill: one adjusted debt, owed to whoever did not owe. Not validated.
  static SplitBody typed_debt(std::string my_name, std::string other_name, bool other_owes, std::int64_t amount);

  // split_sums.cpp: exact, saturating at the i64 bounds, on bodies that need not be valid.
  ShareTotals shares() const;
  // bill_total − total (0 without a printed total).
  std::int64_t bill_difference() const;
  // Replaces `debts`: the user's debt to the payer, or everyone's debt to the user who paid;
  // an adjusted amount and a debt's task survive while that person still owes.
  void recompute_debts();

  bool operator==(const SplitBody &) const = default;
};

}  // namespace gornbrim

namespace gornbrim::json {

template <>
struct Schema<Person> {
  static constexpr bool also_array = true;
  static constexpr std::tuple fields{field("name", &Person::name), defaulted("me", &Person::me)};
};
template <>
struct Schema<Share> {
  static constexpr bool also_array = true;
  static constexpr std::tuple fields{field("person", &Share::person), field("units", &Share::units)};
};
template <>
struct Schema<Item> {
  static constexpr bool also_array = true;
  static constexpr std::tuple fields{field("name", &Item::name), field("qty", &Item::qty),
                                     field("amount", &Item::amount), defaulted("shares", &Item::shares)};
};
template <>
struct Schema<Charges> {
  static constexpr bool also_array = true;
  static constexpr std::tuple fields{defaulted("vat", &Charges::vat), defaulted("service", &Charges::service),
                                     defaulted("discount", &Charges::discount)};
};
template <>
struct Schema<Debt> {
  static constexpr bool also_array = true;
  static constexpr std::tuple fields{field("person", &Debt::person), field("amount", &Debt::amount),
                                     defaulted("adjusted", &Debt::adjusted), field("task_id", &Debt::task_id)};
};
template <>
struct Schema<SplitBody> {
  static constexpr bool also_array = true;
  static constexpr std::tuple fields{field("v", &SplitBody::v),
                                     field("people", &SplitBody::people),
                                     field("payer", &SplitBody::payer),
                                     defaulted("items", &SplitBody::items),
                                     defaulted("charges", &SplitBody::charges),
                                     field("bill_total", &SplitBody::bill_total),
                                     defaulted("debts", &SplitBody::debts)};
};

}  // namespace gornbrim::json
