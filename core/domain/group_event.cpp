#include "core/domain/group_event.h"

#include <algorithm>
#include <cstddef>
#include <expected>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/common/utf8.h"
#include "core/domain/errors.h"
#include "core/domain/internal/group_event_json.h"
#include "core/domain/split_sums.h"
#include "core/json/codec.h"
#include "core/json/parse.h"
#include "core/json/value.h"

namespace gornbrim {
namespace {

// A bill event as it is read: its day checked once the keys have been read.
struct BillEventText {
  std::string id;
  std::string title;
  std::string date;
  std::vector<std::string> devices;
  SplitBody body;
};

}  // namespace
}  // namespace gornbrim

namespace gornbrim::json {

template <>
struct Schema<BillEventText> {
  static constexpr std::tuple fields{field("id", &BillEventText::id), field("title", &BillEventText::title),
                                     field("date", &BillEventText::date), field("devices", &BillEventText::devices),
                                     field("body", &BillEventText::body)};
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

std::optional<GroupEvent> bill_of(BillEventText read) {
  auto date = event_date(read.date);
  if (!date) return std::nullopt;
  return GroupEvent{.kind = GroupEvent::Bill{.id = std::move(read.id),
                                             .title = std::move(read.title),
                                             .date = *date,
                                             .devices = std::move(read.devices),
                                             .body = std::move(read.body)}};
}

// What a kind is read as: itself, but for a bill, whose day is checked after.
template <class T>
struct Wire {
  using type = T;
};
template <>
struct Wire<GroupEvent::Bill> {
  using type = BillEventText;
};

template <class>
struct ReadersOf;
template <class... A>
struct ReadersOf<std::variant<A...>> {
  using type = std::variant<std::monostate, json::Reader<typename Wire<A>::type>...>;
};
// None until the tag is read, then the reader of the kind it names.
using KindReader = ReadersOf<Kind>::type;

template <std::size_t... I>
void start_reader(KindReader &reader, std::size_t kind, std::index_sequence<I...>) {
  ((kind == I ? (reader.emplace<I + 1>(), 0) : 0), ...);
}

// Reads an event in one pass over its text, into the kind's own reader, with the rules a
// reader of the kind alone does not hold: a top-level object, "t" once, a bill's body an object.
// The members before "t" are held whole until the tag names the kind, then handed over ahead of
// the rest (the writer puts the tag first, so a log written here has none).
class EventReader final : public json::Handler {
 public:
  EventReader() : _builder(_held) {}

  std::expected<void, json::DecodeError> event(json::Event &e) override {
    using K = json::Event::Kind;
    const std::size_t depth = _depth;  // of the containers around the event
    if (e.opens()) ++_depth;
    if (e.closes()) --_depth;
    if (depth == 0 && e.kind != K::BeginObject) return refused();
    if (_tag_next) {
      _tag_next = false;
      return start(e);
    }
    const bool top_key = depth == 1 && e.kind == K::Key;
    if (top_key && *e.text == "t") {
      if (_reader.index() != 0) return refused();
      _tag_next = true;
      return {};
    }
    if (_reader.index() == 0) return _builder.event(e);
    if (_body_next) {
      _body_next = false;
      if (e.kind != K::BeginObject) return refused();
    }
    _body_next = top_key && *e.text == "body" && std::holds_alternative<json::Reader<BillEventText>>(_reader);
    return forward(e);
  }

  // The event once the whole text has been handed over.
  std::optional<GroupEvent> take() {
    return std::visit(
        []<class R>(R &reader) -> std::optional<GroupEvent> {
          if constexpr (std::is_same_v<R, std::monostate>) {
            return std::nullopt;
          } else {
            if (!reader.done()) return std::nullopt;
            if constexpr (std::is_same_v<R, json::Reader<BillEventText>>) {
              return bill_of(reader.take());
            } else {
              return GroupEvent{.kind = reader.take()};
            }
          }
        },
        _reader);
  }

 private:
  static std::unexpected<json::DecodeError> refused() {
    return std::unexpected(json::DecodeError{json::DecodeErrorKind::Syntax, "not a group event"});
  }

  std::expected<void, json::DecodeError> forward(json::Event &e) {
    return std::visit(
        [&]<class R>(R &reader) -> std::expected<void, json::DecodeError> {
          if constexpr (std::is_same_v<R, std::monostate>) {
            return refused();
          } else {
            return reader.event(e);
          }
        },
        _reader);
  }

  // The tag's value names the kind; the members held so far go through event() again.
  std::expected<void, json::DecodeError> start(json::Event &tag) {
    if (tag.kind != json::Event::Kind::String) return refused();
    auto known = std::ranges::find(tags, *tag.text);
    if (known == std::end(tags)) return refused();
    start_reader(_reader, static_cast<std::size_t>(known - std::begin(tags)),
                 std::make_index_sequence<std::variant_size_v<Kind>>{});
    json::Event open{.kind = json::Event::Kind::BeginObject};
    if (auto fed = forward(open); !fed) return fed;
    for (json::Value::Member &member : _held.members) {
      json::Event key{.kind = json::Event::Kind::Key, .text = &member.key};
      if (auto fed = event(key); !fed) return fed;
      if (auto fed = json::replay(member.value, *this); !fed) return fed;
    }
    return {};
  }

  json::Value _held;  // the members before the tag
  json::ValueBuilder _builder;
  KindReader _reader;
  std::size_t _depth = 0;
  bool _tag_next = false;   // the last event was the key "t" of the event object
  bool _body_next = false;  // the last event was the key "body" of a bill
};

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
  EventReader reader;
  if (!json::parse(text, reader, json::document_depth)) return std::nullopt;
  return reader.take();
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
