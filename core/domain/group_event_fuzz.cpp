// Group events come from other members' devices: any bytes, from any sender. The first byte
// picks the mode.
//  - Even: the rest is an event's text; an accepted event writes a text that reads back as the
//    same event and writes the same bytes again.
//  - Odd: the rest builds a log, event by event (its kind, its sender among four devices, its
//    bill among three ids and its values all chosen by the bytes), folded from an empty view.
//    After each event: no bill is removed or changed but for its title and requests, no request
//    appears or goes, at most one request changes, and it moves only along the request table.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/domain/group_event.h"

using namespace gornbrim;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_text(std::string_view text) {
  auto event = group_event::read(text);
  if (!event) return;
  auto written = group_event::write(*event);
  require(written.has_value());
  auto again = group_event::read(*written);
  require(again && *again == *event && group_event::write(*again) == written);
}

// Reads the fuzzer's bytes from the front; zeros once they run out.
struct Bytes {
  const std::uint8_t *data;
  std::size_t size;
  std::uint8_t next() {
    if (size == 0) return 0;
    --size;
    return *data++;
  }
  std::int64_t amount() {
    // Mostly near the real range, sometimes at the i64 bounds.
    switch (next() % 8) {
      case 0:
        return std::numeric_limits<std::int64_t>::max();
      case 1:
        return std::numeric_limits<std::int64_t>::min();
      case 2:
        return static_cast<std::int64_t>(next()) - 128;
      default:
        return static_cast<std::int64_t>(next() << 8 | next()) * 1'000;
    }
  }
};

const std::string devices[] = {"a", "b", "c", "x"};
const std::string ids[] = {"b1", "b2", "b3"};
const std::string texts[] = {"", "Lẩu", " ", "a\tb", std::string(201, 't'), "Bình"};

const std::string &pick(Bytes &in, std::span<const std::string> from) { return from[in.next() % from.size()]; }

// Mostly a bill the fold accepts from `sender` (its devices distinct, the payer's the sender's,
// debts of people other than the payer); the bytes also break each of those.
GroupEvent::Bill bill(Bytes &in, const std::string &sender) {
  SplitBody body;
  const std::size_t people = 2 + in.next() % 3;
  for (std::size_t p = 0; p < people; ++p) body.people.push_back({.name = "P" + std::to_string(p), .me = p == 0});
  body.payer = static_cast<std::uint8_t>(in.next() % people);
  Item item{.name = "Món", .qty = 1, .amount = 100'000 + in.next() * 1'000, .shares = {}};
  for (std::uint8_t p = 0; p < people; ++p) item.shares.push_back({p, 1u + in.next() % 3});
  body.items.push_back(std::move(item));
  const std::size_t debts = in.next() % people;
  for (std::size_t d = 0; d < debts; ++d) {
    const std::uint8_t k = in.next();
    const std::size_t person = k % 8 == 0 ? k % (people + 1) : (body.payer + 1 + k % (people - 1)) % people;
    body.debts.push_back({.person = static_cast<std::uint8_t>(person),
                          .amount = k % 16 == 1 ? 0 : 1 + in.next() * 1'000,
                          .adjusted = false,
                          .task_id = std::nullopt});
  }
  GroupEvent::Bill out{.id = pick(in, ids),
                       .title = pick(in, texts),
                       .date = Date{std::chrono::year{2024}, std::chrono::May, std::chrono::day{1}},
                       .devices = {},
                       .body = std::move(body)};
  const std::uint8_t shape = in.next();
  const std::size_t count = shape % 8 == 0 ? people - 1 + shape % 3 : people;
  for (std::size_t d = 0; d < count; ++d) out.devices.push_back(devices[(shape / 8 + d) % std::size(devices)]);
  if (shape % 4 != 1 && out.body.payer < count) out.devices[out.body.payer] = sender;
  return out;
}

GroupEvent event(Bytes &in, const std::string &sender) {
  const std::string &id = pick(in, ids);
  switch (in.next() % 9) {
    case 0:
      return {GroupEvent::Hello{.name = pick(in, texts)}};
    case 1:
      return {GroupEvent::GroupName{.name = pick(in, texts)}};
    case 2:
      return {bill(in, sender)};
    case 3:
      return {GroupEvent::Rename{.bill = id, .title = pick(in, texts)}};
    case 4:
      return {GroupEvent::Revise{.bill = id, .debtor = pick(in, devices), .amount = in.amount()}};
    case 5:
      return {GroupEvent::Reply{
          .bill = id, .rev = in.next() % 4u, .accept = in.next() % 2 == 0, .reason = pick(in, texts)}};
    case 6:
      return {GroupEvent::Paid{.bill = id}};
    case 7:
      return {GroupEvent::Received{.bill = id, .debtor = pick(in, devices)}};
    default:
      return {GroupEvent::Cancel{.bill = id, .debtor = pick(in, devices)}};
  }
}

using S = RequestStatus;
const std::set<std::pair<S, S>> moves = {
    {S::Pending, S::Accepted},   {S::Pending, S::Rejected},  {S::Pending, S::Cancelled},  {S::Accepted, S::Pending},
    {S::Accepted, S::Paid},      {S::Accepted, S::Received}, {S::Accepted, S::Cancelled}, {S::Rejected, S::Pending},
    {S::Rejected, S::Cancelled}, {S::Paid, S::Received},     {S::Paid, S::Cancelled},     {S::Pending, S::Pending},
};

void check_step(const GroupView &before, const GroupView &after) {
  require(after.bills.size() >= before.bills.size());
  std::size_t changed = 0;
  for (std::size_t i = 0; i < before.bills.size(); ++i) {
    const GroupBill &was = before.bills[i];
    const GroupBill &is = after.bills[i];
    require(is.id == was.id && is.creator == was.creator && is.devices == was.devices && is.body == was.body &&
            is.date == was.date);
    require(is.requests.size() == was.requests.size());
    for (std::size_t r = 0; r < was.requests.size(); ++r) {
      const Request &old = was.requests[r];
      const Request &now = is.requests[r];
      require(now.device == old.device);
      if (now == old) continue;
      ++changed;
      require(moves.contains({old.status, now.status}));
      // Only a revision changes the amount and the revision number, and it starts over.
      const bool revised = now.rev != old.rev;
      require(revised == (now.amount != old.amount));
      if (revised) require(now.rev == old.rev + 1 && now.status == S::Pending && now.reason.empty());
    }
  }
  require(changed <= 1);
  for (std::size_t i = before.bills.size(); i < after.bills.size(); ++i) {
    require(after.bills.size() == before.bills.size() + 1);
    const GroupBill &added = after.bills[i];
    require(added.devices.at(added.body.payer) == added.creator && added.requests.size() == added.body.debts.size());
    for (const Request &r : added.requests) require(r.status == S::Pending && r.rev == 1);
  }
}

void check_fold(Bytes in) {
  GroupView view;
  for (int step = 0; step < 64 && in.size > 0; ++step) {
    const std::string &sender = pick(in, devices);
    GroupEvent next = event(in, sender);
    // What the fold sees is what the wire carries: the event read back from its text.
    auto written = group_event::write(next);
    require(written && group_event::read(*written) == next);
    const GroupView before = view;
    group_event::apply(view, sender, std::move(next));
    check_step(before, view);
    for (const GroupBill &b : view.bills) (void)b.total_now();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size == 0) return 0;
  if (data[0] % 2 == 0) {
    check_text(std::string_view(reinterpret_cast<const char *>(data + 1), size - 1));
  } else {
    check_fold(Bytes{data + 1, size - 1});
  }
  return 0;
}
