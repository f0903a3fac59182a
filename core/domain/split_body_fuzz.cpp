// Split bodies come from other devices, group messages and backup files: any bytes. The first
// byte picks the mode.
//  - Even: the rest is a body's text, read through each of its three inputs, which must agree;
//    an accepted body writes a text that reads back equal and writes the same bytes; the rules
//    and sums run on it, and the shares add up wherever they must.
//  - Odd: the rest is the "body" of a split record, read as a split and renumbered; a body the
//    renumbering cannot handle stays byte for byte, and a second renumbering changes nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/domain/split.h"
#include "core/domain/split_body.h"
#include "core/domain/split_sums.h"

using namespace gornbrim;

namespace {

struct Enclosing {
  SplitBody body;
};

}  // namespace

template <>
struct gornbrim::json::Schema<Enclosing> {
  static constexpr std::tuple fields{field("body", &Enclosing::body)};
};

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

using split::add_saturating;
using split::subtract_saturating;

// What the shares must add up to, when they must: some shared item has a positive amount and
// the assigned items plus the net charges are positive.
std::optional<std::int64_t> shares_must_sum_to(const SplitBody &body) {
  const std::size_t n = body.people.size();
  std::int64_t assigned = 0;
  bool weighted = false;
  for (const Item &item : body.items) {
    bool shared = false;
    for (const Share &share : item.shares) shared = shared || (share.person < n && share.units > 0);
    if (!shared) continue;
    assigned = add_saturating(assigned, item.amount);
    weighted = weighted || item.amount > 0;
  }
  const Charges &c = body.charges;
  const std::int64_t net = subtract_saturating(add_saturating(c.vat, c.service), c.discount);
  const std::int64_t total = add_saturating(assigned, net);
  if (!weighted || total <= 0) return std::nullopt;
  return total;
}

void check_body(std::string_view text) {
  auto own = SplitBody::deserialize(text);
  // The third input: the same text held whole first.
  auto held = json::capture(text, json::document_depth);
  require(own.has_value() == (held && SplitBody::deserialize(*held).has_value()));
  if (own) require(*own == *SplitBody::deserialize(*held));
  // The second input: the text as a member of an enclosing document, one level deeper. Only a
  // text that is one JSON value keeps its meaning there.
  if (json::capture(text, json::unlimited_depth)) {
    auto enclosed = json::decode<Enclosing>(R"({"body":)" + std::string(text) + "}", json::document_depth);
    if (enclosed) require(own && *own == enclosed->body);
    if (own && !enclosed) require(enclosed.error().kind == json::DecodeErrorKind::Depth);
  } else {
    require(!own);
  }
  if (!own) return;

  const std::string written = own->encode();
  auto again = SplitBody::deserialize(written);
  require(again && *again == *own && again->encode() == written);

  (void)own->validate();
  const ShareTotals totals = own->shares();
  require(totals.shares.size() == own->people.size());
  std::int64_t sum = 0;
  for (std::int64_t share : totals.shares) {
    require(share >= 0);
    sum = add_saturating(sum, share);
  }
  if (auto must = shares_must_sum_to(*own)) require(sum == *must);
  (void)own->bill_difference();
  SplitBody recomputed = *own;
  recomputed.recompute_debts();
  for (std::size_t i = 0; i < recomputed.debts.size(); ++i) {
    require(recomputed.debts[i].amount > 0);
    require(i == 0 || recomputed.debts[i - 1].person < recomputed.debts[i].person);
  }
}

const RecordId task_a{RecordId::Bytes{0xA0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xA0}};
const RecordId task_b{RecordId::Bytes{0xB0, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, 0xB0}};

void check_record(std::string_view text) {
  const Hlc stamp{.ms = 1'700'000'000'000, .counter = 1, .node = 2};
  Record record{.id = task_a, .kind = RecordKind::Split, .fields = {}};
  record.set("occurred_on", Date{}, stamp);
  record.set("body", std::string(text), stamp);
  auto split = Split::from_record(record);
  if (split) {
    auto back = Split::from_record(split->to_record(stamp));
    require(back && *back == *split);
  }

  // B maps to itself, so a second renumbering finds every task id already final.
  const std::unordered_map<RecordId, RecordId> map{{task_a, task_b}, {task_b, task_b}};
  Record renumbered = record;
  split::remap_debt_tasks(renumbered, map);
  const std::string &once = std::get<std::string>(renumbered.fields.at("body").value);
  require(renumbered.fields.at("body").hlc == stamp);
  auto value = json::capture(text, json::document_depth);
  const bool handled = value && value->kind == json::Value::Kind::Object && value->find("debts") != nullptr;
  if (!handled) require(once == text);
  Record twice = renumbered;
  split::remap_debt_tasks(twice, map);
  require(twice == renumbered);
  // Renumbering changes no part of a body but its task ids.
  if (split) {
    auto after = Split::from_record(renumbered);
    require(after.has_value());
    for (Debt &d : split->body.debts) d.task_id.reset();
    for (Debt &d : after->body.debts) d.task_id.reset();
    require(after->body == split->body);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char *>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    check_body(text);
  } else {
    check_record(text);
  }
  return 0;
}
