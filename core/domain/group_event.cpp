#include "core/domain/group_event.h"

#include <algorithm>
#include <utility>

#include "core/common/utf8.h"
#include "core/domain/errors.h"
#include "core/domain/split_sums.h"
#include "core/json/codec.h"
#include "core/json/value.h"

namespace gornbrim {
namespace {

// A bill event as it is read: its day and body checked once the keys have been read.
struct BillEventText {
  std::string id;
  std::string title;
  std::string date;
  std::vector<std::string> devices;
  json::Value body;
};

}  // namespace
}  // namespace gornbrim

namespace gornbrim::json {

template <>
struct Schema<GroupEvent::Hello> {
  static constexpr std::tuple fields{field("name", &GroupEvent::Hello::name)};
};
template <>
struct Schema<GroupEvent::GroupName> {
  static constexpr std::tuple fields{field("name", &GroupEvent::GroupName::name)};
};
template <>
struct Schema<BillEventText> {
  static constexpr std::tuple fields{field("id", &BillEventText::id), field("title", &BillEventText::title),
                                     field("date", &BillEventText::date), field("devices", &BillEventText::devices),
                                     field("body", &BillEventText::body)};
};
template <>
struct Schema<GroupEvent::Rename> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Rename::bill),
                                     field("title", &GroupEvent::Rename::title)};
};
template <>
struct Schema<GroupEvent::Revise> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Revise::bill),
                                     field("debtor", &GroupEvent::Revise::debtor),
                                     field("amount", &GroupEvent::Revise::amount)};
};
template <>
struct Schema<GroupEvent::Reply> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Reply::bill), field("rev", &GroupEvent::Reply::rev),
                                     field("accept", &GroupEvent::Reply::accept),
                                     defaulted("reason", &GroupEvent::Reply::reason)};
};
template <>
struct Schema<GroupEvent::Paid> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Paid::bill)};
};
template <>
struct Schema<GroupEvent::Received> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Received::bill),
                                     field("debtor", &GroupEvent::Received::debtor)};
};
template <>
struct Schema<GroupEvent::Cancel> {
  static constexpr std::tuple fields{field("bill", &GroupEvent::Cancel::bill),
                                     field("debtor", &GroupEvent::Cancel::debtor)};
};

}  // namespace gornbrim::json

namespace gornbrim::group_event {
namespace {

using Kind = decltype(GroupEvent::kind);
static_assert(std::variant_size_v<Kind> == std::size(tags));

constexpr std::size_t max_id_bytes = 64;
constexpr std::size_t max_title_chars = 200;
constexpr std::size_t max_name_chars = 100;
constexpr std::int64_t max_amount = 1'000'000'000'000;

// Only the written form: four digits of year, two of month, two of day.
std::optional<Date> event_date(std::string_view text) {
  if (text.size() != 10 || text[0] < '0' || text[0] > '9') return std::nullopt;
  return parse_date(text);
}

std::optional<GroupEvent::Bill> bill_of(BillEventText read) {
  auto date = event_date(read.date);
  if (!date || read.body.kind != json::Value::Kind::Object) return std::nullopt;
  auto body = SplitBody::deserialize(read.body);
  if (!body) return std::nullopt;
  return GroupEvent::Bill{.id = std::move(read.id),
                          .title = std::move(read.title),
                          .date = *date,
                          .devices = std::move(read.devices),
                          .body = std::move(*body)};
}

// The kind at `index` read from the whole event; the tag "t" is skipped as a key it does not know.
template <std::size_t I = 0>
std::optional<GroupEvent> read_kind(std::size_t index, const json::Value &event) {
  if constexpr (I == std::variant_size_v<Kind>) {
    return std::nullopt;
  } else {
    if (index != I) return read_kind<I + 1>(index, event);
    using Alternative = std::variant_alternative_t<I, Kind>;
    if constexpr (std::is_same_v<Alternative, GroupEvent::Bill>) {
      auto read = json::decode<BillEventText>(event);
      if (!read) return std::nullopt;
      auto bill = bill_of(std::move(*read));
      if (!bill) return std::nullopt;
      return GroupEvent{.kind = std::move(*bill)};
    } else {
      auto read = json::decode<Alternative>(event);
      if (!read) return std::nullopt;
      return GroupEvent{.kind = std::move(*read)};
    }
  }
}

bool write_bill(json::Writer &w, const GroupEvent::Bill &bill) {
  bool ok = true;
  w.member("id");
  ok = ok && w.text(bill.id);
  w.member("title");
  ok = ok && w.text(bill.title);
  w.member("date");
  ok = ok && w.text(format_date(bill.date));
  w.member("devices");
  ok = ok && json::Codec<std::vector<std::string>>::write(w, bill.devices);
  w.member("body");
  return ok && json::Codec<SplitBody>::write(w, bill.body);
}

using Checked = std::expected<void, ValidationError>;

// text_ok with the failure named after `field`; the empty text passes.
Checked free_text(std::string_view field, std::string_view text, std::size_t max_chars) {
  std::size_t chars = 0;
  for (char32_t c : utf8::Scalars(text)) {
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F))
      return std::unexpected(ValidationError{ValidationError::Code::ControlChars, field});
    ++chars;
  }
  if (chars > max_chars) return std::unexpected(ValidationError{ValidationError::Code::TooLong, field, max_chars});
  return {};
}

// What check() holds for each kind; the kinds that carry only ids have no rule of their own.
struct Rules {
  Checked operator()(const GroupEvent::Hello &e) const { return text::single_line("name", e.name, max_name_chars); }
  Checked operator()(const GroupEvent::GroupName &e) const { return text::single_line("name", e.name, max_name_chars); }
  Checked operator()(const GroupEvent::Bill &e) const {
    if (e.id.empty() || e.id.size() > max_id_bytes) {
      return std::unexpected(ValidationError{ValidationError::Code::OutOfRange, "id"});
    }
    if (auto ok = free_text("title", e.title, max_title_chars); !ok) return ok;
    if (auto ok = e.body.validate(); !ok) return ok;
    if (e.devices.size() != e.body.people.size()) {
      return std::unexpected(ValidationError{ValidationError::Code::InvalidFormat, "devices"});
    }
    return {};
  }
  Checked operator()(const GroupEvent::Rename &e) const { return free_text("title", e.title, max_title_chars); }
  Checked operator()(const GroupEvent::Revise &e) const {
    if (e.amount < 1 || e.amount > max_amount) {
      return std::unexpected(ValidationError{ValidationError::Code::OutOfRange, "amount"});
    }
    return {};
  }
  Checked operator()(const GroupEvent::Reply &e) const { return free_text("reason", e.reason, max_title_chars); }
  Checked operator()(const auto &) const { return {}; }
};

GroupBill *bill_named(GroupView &view, std::string_view id) {
  auto found = std::ranges::find(view.bills, id, &GroupBill::id);
  return found == view.bills.end() ? nullptr : &*found;
}

Request *request_of(GroupBill &bill, std::string_view device) {
  auto found = std::ranges::find(bill.requests, device, &Request::device);
  return found == bill.requests.end() ? nullptr : &*found;
}

// The request of `device` in the bill named `id`, when the sender may touch it: the bill's
// creator when `by_creator`, anyone otherwise (the debtor's own device is then the device).
Request *request(GroupView &view, std::string_view sender, std::string_view id, std::string_view device,
                 bool by_creator) {
  GroupBill *bill = bill_named(view, id);
  if (bill == nullptr || (by_creator && bill->creator != sender)) return nullptr;
  return request_of(*bill, device);
}

void accept_bill(GroupView &view, std::string_view sender, GroupEvent::Bill &&event) {
  if (bill_named(view, event.id) != nullptr) return;
  const std::vector<std::string> &devices = event.devices;
  if (event.body.payer >= devices.size() || devices[event.body.payer] != sender) return;
  std::vector<Request> requests;
  requests.reserve(event.body.debts.size());
  for (const Debt &debt : event.body.debts) {
    if (debt.person >= devices.size()) return;
    const std::string &device = devices[debt.person];
    if (std::ranges::find(requests, device, &Request::device) != requests.end()) return;
    requests.push_back(
        {.device = device, .reason = {}, .amount = debt.amount, .rev = 1, .status = RequestStatus::Pending});
  }
  view.bills.push_back({.id = std::move(event.id),
                        .title = std::move(event.title),
                        .date = event.date,
                        .creator = std::string(sender),
                        .devices = std::move(event.devices),
                        .body = std::move(event.body),
                        .requests = std::move(requests)});
}

struct Fold {
  GroupView &view;
  std::string_view sender;

  void operator()(GroupEvent::Hello &&e) const { view.names.insert_or_assign(std::string(sender), std::move(e.name)); }
  void operator()(GroupEvent::GroupName &&e) const { view.name = std::move(e.name); }
  void operator()(GroupEvent::Bill &&e) const { accept_bill(view, sender, std::move(e)); }
  void operator()(GroupEvent::Rename &&e) const {
    GroupBill *bill = bill_named(view, e.bill);
    if (bill == nullptr || bill->creator != sender) return;
    bill->title = std::move(e.title);
  }
  void operator()(GroupEvent::Revise &&e) const {
    Request *r = request(view, sender, e.bill, e.debtor, true);
    if (r == nullptr || r->amount == e.amount) return;
    if (r->status != RequestStatus::Pending && r->status != RequestStatus::Accepted &&
        r->status != RequestStatus::Rejected) {
      return;
    }
    r->amount = e.amount;
    ++r->rev;
    r->status = RequestStatus::Pending;
    r->reason.clear();
  }
  void operator()(GroupEvent::Reply &&e) const {
    Request *r = request(view, sender, e.bill, sender, false);
    if (r == nullptr || r->status != RequestStatus::Pending || r->rev != e.rev) return;
    r->status = e.accept ? RequestStatus::Accepted : RequestStatus::Rejected;
    r->reason = e.accept ? std::string() : std::move(e.reason);
  }
  void operator()(GroupEvent::Paid &&e) const {
    Request *r = request(view, sender, e.bill, sender, false);
    if (r != nullptr && r->status == RequestStatus::Accepted) r->status = RequestStatus::Paid;
  }
  void operator()(GroupEvent::Received &&e) const {
    Request *r = request(view, sender, e.bill, e.debtor, true);
    if (r != nullptr && (r->status == RequestStatus::Accepted || r->status == RequestStatus::Paid)) {
      r->status = RequestStatus::Received;
    }
  }
  void operator()(GroupEvent::Cancel &&e) const {
    Request *r = request(view, sender, e.bill, e.debtor, true);
    if (r != nullptr && r->status != RequestStatus::Received) r->status = RequestStatus::Cancelled;
  }
};

}  // namespace

std::optional<GroupEvent> read(std::string_view text) {
  auto event = json::capture(text, json::document_depth);
  if (!event || event->kind != json::Value::Kind::Object) return std::nullopt;
  const json::Value *tag = nullptr;
  for (const json::Value::Member &member : event->members) {
    if (member.key != "t") continue;
    if (tag != nullptr) return std::nullopt;
    tag = &member.value;
  }
  if (tag == nullptr || tag->kind != json::Value::Kind::String) return std::nullopt;
  auto known = std::ranges::find(tags, tag->text);
  if (known == std::end(tags)) return std::nullopt;
  return read_kind(static_cast<std::size_t>(known - std::begin(tags)), *event);
}

std::optional<std::string> write(const GroupEvent &event) {
  json::Writer w;
  w.out.push_back('{');
  w.key("t");
  w.text(tags[event.kind.index()]);
  const bool ok = std::visit(
      [&]<class T>(const T &kind) {
        if constexpr (std::is_same_v<T, GroupEvent::Bill>) {
          return write_bill(w, kind);
        } else {
          return json::Codec<T>::write_members(w, kind, false);
        }
      },
      event.kind);
  if (!ok) return std::nullopt;
  w.out.push_back('}');
  return std::move(w.out);
}

std::expected<void, ValidationError> check(const GroupEvent &event) { return std::visit(Rules{}, event.kind); }

// The rules of check() first, then those that need the view and the sender.
void apply(GroupView &view, std::string_view sender, GroupEvent event) {
  if (!check(event)) return;
  std::visit(Fold{view, sender}, std::move(event.kind));
}

bool text_ok(std::string_view text, std::size_t max_chars) { return free_text("text", text, max_chars).has_value(); }

}  // namespace gornbrim::group_event

namespace gornbrim {

std::int64_t GroupBill::total_now() const {
  const ShareTotals totals = body.shares();
  std::int64_t total = totals.total;
  for (const Request &request : requests) {
    auto person = std::ranges::find(devices, request.device);
    if (person == devices.end()) continue;
    const auto at = static_cast<std::size_t>(person - devices.begin());
    if (at >= totals.shares.size()) continue;
    total = split::add_saturating(total, split::subtract_saturating(request.amount, totals.shares[at]));
  }
  return total;
}

}  // namespace gornbrim
