// Module groups: the device's group engine as the groups service drives it (groups made, members
// added, the staged-commit cycle, key packages, messages out and in, leaving), the relay cursor,
// the links from payment requests to tasks, and the list of this device's groups folded from
// their logs, the texts of the group events, the contacts and this device's side of the contact
// exchange. Every engine-backed function runs one cycle of group_engine.h, whose transaction also
// holds the function's own table write. The event builders touch neither the store nor the
// engine: they refuse an event that every fold would drop, so no screen reports as sent what no
// device will show.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/connect_texts.h"
#include "core/bridge/api/group_engine.h"
#include "core/bridge/api/lists.h"
#include "core/bridge/api/split.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/common/utf8.h"
#include "core/domain/civil_time.h"
#include "core/domain/group_event.h"
#include "core/groups/card.h"
#include "core/storage/contacts.h"
#include "core/storage/group_tables.h"

namespace gornbrim::api::groups {
namespace {

using bridge::FfiError;
using gornbrim::groups::CommitOut;
using gornbrim::groups::Member;
using gornbrim::groups::Received;

mls::ByteView text_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

std::string_view bytes_text(std::span<const std::uint8_t> bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

bridge::GroupCommitDto commit_dto(CommitOut out) {
  constexpr auto most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return {.epoch = static_cast<std::int64_t>(std::min(out.epoch, most)),
          .commit = std::move(out.commit),
          .welcome = std::move(out.welcome)};
}

// A cycle's result as the function answers it: the failure of access or persistence, else the
// operation's own value or its error through group_err.
template <class T>
std::expected<T, FfiError> cycle_answer(std::expected<std::expected<T, GroupError>, FfiError> cycled) {
  if (!cycled) return std::unexpected(std::move(cycled.error()));
  if (!*cycled) return std::unexpected(group_err(cycled->error()));
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(**cycled);
  }
}

std::expected<void, FfiError> store_answer(std::expected<void, StoreError> done) {
  if (!done) return failed<void>(done.error());
  return {};
}

// A received application message goes into the log when its plaintext is text; the sender is the
// one the engine authenticated (this device for its own), never the relay's word.
std::expected<void, StoreError> log_message(Writer &w, std::string_view group_id, std::int64_t seq,
                                            const std::expected<Received, GroupError> &got) {
  if (!got) return {};
  const auto *app = std::get_if<Received::Application>(&got->value);
  if (!app || !utf8::is_valid(app->plaintext.span())) return {};
  return store::add_group_message(w, group_id, seq, app->sender, bytes_text(app->plaintext.span()));
}

bool taken_in(const std::expected<Received, GroupError> &got) {
  if (!got) return false;
  const auto *app = std::get_if<Received::Application>(&got->value);
  return !app || utf8::is_valid(app->plaintext.span());
}

// The name of the first contact of `contacts` (read in name order) on the device, else its
// greeting in the group, else empty.
std::string display_name(const std::vector<Contact> &contacts, const GroupView &view, const std::string &device) {
  auto contact = std::ranges::find(contacts, device, &Contact::device);
  if (contact != contacts.end()) return contact->name;
  auto greeted = view.names.find(device);
  return greeted == view.names.end() ? std::string() : greeted->second;
}

// The items in which the debtor's person (its first place in the bill's devices) has a share,
// each once, in the body's order.
std::vector<std::string> items_of(const GroupBill &bill, const std::string &debtor) {
  std::vector<std::string> out;
  auto place = std::ranges::find(bill.devices, debtor);
  if (place == bill.devices.end()) return out;
  const auto person = static_cast<std::uint32_t>(place - bill.devices.begin());
  for (const Item &item : bill.body.items) {
    if (std::ranges::any_of(item.shares, [&](const Share &share) { return share.person == person; })) {
      out.push_back(item.name);
    }
  }
  return out;
}

bridge::GroupDto group_dto(std::string id, const GroupView &view, const std::vector<Member> &members,
                           const std::vector<Contact> &contacts, const std::string &me) {
  bridge::GroupDto dto{.id = std::move(id), .name = view.name, .members = {}, .bills = {}};
  dto.members.reserve(members.size());
  for (const Member &member : members) {
    dto.members.push_back({.device = member.identity,
                           .name = display_name(contacts, view, member.identity),
                           .me = member.identity == me});
  }
  dto.bills.reserve(view.bills.size());
  for (const GroupBill &bill : view.bills) {
    bridge::GroupBillDto &b =
        dto.bills.emplace_back(bridge::GroupBillDto{.id = bill.id,
                                                    .title = bill.title,
                                                    .date = format_date(bill.date),
                                                    .creator = bill.creator,
                                                    .creator_name = display_name(contacts, view, bill.creator),
                                                    .mine = bill.creator == me,
                                                    .total = bill.total_now(),
                                                    .requests = {}});
    b.requests.reserve(bill.requests.size());
    for (const Request &request : bill.requests) {
      b.requests.push_back({.device = request.device,
                            .name = display_name(contacts, view, request.device),
                            .amount = request.amount,
                            .rev = request.rev,
                            .status = static_cast<bridge::RequestStatusDto>(request.status),
                            .reason = request.reason,
                            .items = items_of(bill, request.device)});
    }
  }
  return dto;
}

// The event's text (the one writer, group_event::write), once it meets the rules every fold holds
// it to whatever the log: invalid with the broken rule's text otherwise.
std::expected<std::string, FfiError> event_json(GroupEvent event) {
  if (auto ok = group_event::check(event); !ok) return std::unexpected(invalid(message(ok.error())));
  auto text = group_event::write(event);
  if (!text) return std::unexpected(FfiError::of(bridge::ErrorCode::internal, "could not write the message"));
  return std::move(*text);
}

template <class Kind>
std::expected<std::string, FfiError> event_json_of(Kind kind) {
  return event_json(GroupEvent{.kind = std::move(kind)});
}

FfiError random_failed(crypto::RandomError e) {
  return FfiError::of(bridge::ErrorCode::internal, std::string(crypto::message(e)));
}

bridge::ContactDto contact_dto(Contact contact) {
  return {.id = contact.id.fmt(),
          .name = std::move(contact.name),
          .device = std::move(contact.device),
          .key = std::move(contact.key)};
}

// This device's card for the session, from the engine under its lock; the snapshot is saved as
// after every engine operation.
std::expected<connect::Card, FfiError> my_card(std::string session, std::string name) {
  return cycle_answer(with_engine([&](Engine &e) -> std::expected<connect::Card, GroupError> {
    return connect::Card{.device = e.device(),
                         .key = connect::hex(e.identity_key()),
                         .session = std::move(session),
                         .name = std::move(name)};
  }));
}

}  // namespace

// It has no error to give: a random source that fails is a panic, which the bridge answers.
std::string group_new_id() {
  auto id = RecordId::new_random();
  if (!id) throw std::runtime_error("random generator failed");
  return id->fmt();
}

std::expected<std::string, FfiError> group_my_device() { return device_id(); }

std::expected<void, FfiError> group_create(std::string group_id) {
  return cycle_answer(with_engine([&](Engine &e) { return e.create_group(text_bytes(group_id)); },
                                  [&](Writer &w, const std::expected<void, GroupError> &made) {
                                    return made ? store::add_local_group(w, group_id)
                                                : std::expected<void, StoreError>{};
                                  }));
}

// Each device must be a saved contact whose key reads as hex: checked before the engine is
// touched. The packages come in the order of the devices, each checked against the member at its
// place (not matched by the identity inside it).
std::expected<bridge::GroupCommitDto, FfiError> group_add(std::string group_id, std::vector<bridge::Bytes> key_packages,
                                                          std::vector<std::string> devices) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto contacts = store::contacts(**held);
  if (!contacts) return failed<bridge::GroupCommitDto>(contacts.error());
  std::vector<Member> members;
  members.reserve(devices.size());
  for (std::string &device : devices) {
    auto contact = std::ranges::find(*contacts, device, &Contact::device);
    if (contact == contacts->end()) return std::unexpected(invalid("not connected to this person"));
    auto key = connect::unhex(contact->key);
    if (!key) return std::unexpected(invalid("not connected to this person"));
    members.push_back(Member{std::move(device), std::move(*key)});
  }
  auto staged =
      cycle_answer(with_engine([&](Engine &e) { return e.add_members(text_bytes(group_id), key_packages, members); }));
  if (!staged) return std::unexpected(std::move(staged.error()));
  return commit_dto(std::move(*staged));
}

// Called after a complete pull: a staged commit, or a sent message, that has not come back by
// then was never relayed, and a staged commit left behind would block every later one.
std::expected<std::optional<bridge::GroupCommitDto>, FfiError> group_commit_pending(std::string group_id) {
  auto staged = cycle_answer(with_engine([&](Engine &e) -> std::expected<std::optional<CommitOut>, GroupError> {
    if (auto dropped = e.drop_unreturned(text_bytes(group_id)); !dropped) return std::unexpected(dropped.error());
    return e.commit_pending(text_bytes(group_id));
  }));
  if (!staged) return std::unexpected(std::move(staged.error()));
  if (!*staged) return std::nullopt;
  return commit_dto(std::move(**staged));
}

std::expected<void, FfiError> group_commit_accepted(std::string group_id) {
  return cycle_answer(with_engine([&](Engine &e) { return e.merge_pending(text_bytes(group_id)); }));
}

std::expected<void, FfiError> group_commit_refused(std::string group_id) {
  return cycle_answer(with_engine([&](Engine &e) { return e.clear_pending(text_bytes(group_id)); }));
}

std::expected<std::vector<bridge::Bytes>, FfiError> group_key_packages(std::uint32_t count) {
  return cycle_answer(with_engine([&](Engine &e) { return e.key_packages(count); }));
}

std::expected<bridge::Bytes, FfiError> group_encrypt(std::string group_id, std::string message) {
  return cycle_answer(with_engine([&](Engine &e) { return e.encrypt(text_bytes(group_id), text_bytes(message)); }));
}

std::expected<void, FfiError> group_record_own(std::string group_id, std::int64_t seq, std::string text) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto device = device_id();
  if (!device) return std::unexpected(device.error());
  return store_answer(store::add_group_message(**held, group_id, seq, *device, text));
}

// True when the message was taken in (or is this device's own), false when it was ignored.
// What the engine takes in and the log row it gives are stored in one transaction, so a failed
// write leaves the message to be taken again by the next pull.
std::expected<bool, FfiError> group_receive(std::int64_t seq, std::string group_id, std::string sender, bool welcome,
                                            bridge::Bytes message) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto device = device_id();
  if (!device) return std::unexpected(device.error());

  if (welcome) {
    auto is_this_group = [&](const std::expected<mls::Bytes, GroupError> &joined) {
      return joined && bytes_text(*joined) == group_id;
    };
    auto joined = with_engine([&](Engine &e) { return e.join(message); },
                              [&](Writer &w, const std::expected<mls::Bytes, GroupError> &id) {
                                return is_this_group(id) ? store::add_local_group(w, group_id)
                                                         : std::expected<void, StoreError>{};
                              });
    if (!joined) return std::unexpected(std::move(joined.error()));
    return is_this_group(*joined);
  }

  auto access = engine();
  if (!access) return std::unexpected(std::move(access.error()));
  if (sender == *device) {
    // What this device sent, handed back: its staged commit is merged, a message it encrypted and
    // may not have recorded goes into the log at this seq (a row recorded already stays).
    auto own = (*access)->receive_own(text_bytes(group_id), message);
    if (own && !*own) return true;
    std::expected<Received, GroupError> got =
        own ? std::expected<Received, GroupError>(std::move(**own)) : std::unexpected(own.error());
    auto saved = engine_holder().persist(*access, [&](Writer &w) { return log_message(w, group_id, seq, got); });
    if (!saved) return std::unexpected(std::move(saved.error()));
    return taken_in(got);
  }
  auto has = (*access)->has_group(text_bytes(group_id));
  if (!has) return std::unexpected(group_err(has.error()));
  if (!*has) return false;
  auto got = engine_holder().cycle(
      *access, [&](Engine &e) { return e.receive(text_bytes(group_id), message); },
      [&](Writer &w, const std::expected<Received, GroupError> &received) {
        return log_message(w, group_id, seq, received);
      });
  if (!got) return std::unexpected(std::move(got.error()));
  return taken_in(*got);
}

std::expected<std::int64_t, FfiError> group_cursor() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto state = store::mls_state(**held);
  if (!state) return failed<std::int64_t>(state.error());
  return *state ? (*state)->cursor : 0;
}

// The cursor lives in the snapshot's row: stored with the snapshot, never without it.
std::expected<void, FfiError> group_set_cursor(std::int64_t cursor) {
  return cycle_answer(with_engine(
      [](Engine &) -> std::expected<void, GroupError> { return {}; },
      [&](Writer &w, const std::expected<void, GroupError> &) { return store::save_group_cursor(w, cursor); }));
}

std::expected<bridge::Bytes, FfiError> group_leave(std::string group_id) {
  return cycle_answer(with_engine([&](Engine &e) { return e.leave(text_bytes(group_id)); }));
}

// A group the engine no longer holds is marked left all the same, so that it leaves the list.
std::expected<void, FfiError> group_forget(std::string group_id, std::int64_t now_ms) {
  auto gone = [](const std::expected<void, GroupError> &forgot) {
    return forgot || forgot.error() == GroupError::NoSuchGroup;
  };
  auto forgot =
      with_engine([&](Engine &e) { return e.forget(text_bytes(group_id)); },
                  [&](Writer &w, const std::expected<void, GroupError> &done) {
                    return gone(done) ? store::mark_group_left(w, group_id, now_ms) : std::expected<void, StoreError>{};
                  });
  if (!forgot) return std::unexpected(std::move(forgot.error()));
  if (!gone(*forgot)) return std::unexpected(group_err(forgot->error()));
  return {};
}

std::expected<std::optional<std::string>, FfiError> group_task(std::string request_key) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto task = store::group_task(**held, request_key);
  if (!task) return failed<std::optional<std::string>>(task.error());
  if (!*task) return std::nullopt;
  return (*task)->fmt();
}

std::expected<void, FfiError> group_set_task(std::string request_key, std::string task_id) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto task = parse_id(task_id);
  if (!task) return std::unexpected(task.error());
  return store_answer(store::set_group_task(**held, request_key, *task));
}

std::expected<void, FfiError> group_clear_task(std::string request_key) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return store_answer(store::clear_group_task(**held, request_key));
}

// Nothing is cached: each call folds every log from the start. The engine is taken once per
// group, for its members only; a group it no longer holds is left out.
std::expected<std::vector<bridge::GroupDto>, FfiError> list_groups() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto me = device_id();
  if (!me) return std::unexpected(me.error());
  auto contacts = store::contacts(**held);
  if (!contacts) return failed<std::vector<bridge::GroupDto>>(contacts.error());
  auto ids = store::local_groups(**held);
  if (!ids) return failed<std::vector<bridge::GroupDto>>(ids.error());
  std::vector<bridge::GroupDto> out;
  out.reserve(ids->size());
  for (std::string &id : *ids) {
    auto log = store::group_messages(**held, id);
    if (!log) return failed<std::vector<bridge::GroupDto>>(log.error());
    std::vector<Member> members;
    {
      auto access = engine();
      if (!access) return std::unexpected(std::move(access.error()));
      auto got = (*access)->members(text_bytes(id));
      if (!got && got.error() == GroupError::NoSuchGroup) continue;
      if (!got) return std::unexpected(group_err(got.error()));
      members = std::move(*got);
    }
    GroupView view;
    for (store::GroupMessage &entry : *log) {
      if (auto event = group_event::read(entry.body)) group_event::apply(view, entry.sender, std::move(*event));
    }
    out.push_back(group_dto(std::move(id), view, members, *contacts, *me));
  }
  return out;
}

// ---- Group events ----

std::expected<std::string, FfiError> group_event_hello(std::string name) {
  return event_json_of(GroupEvent::Hello{.name = std::move(name)});
}

std::expected<std::string, FfiError> group_event_name(std::string name) {
  return event_json_of(GroupEvent::GroupName{.name = std::move(name)});
}

// A shared bill always gets a new id; the split's own is not used. Task ids link this device's
// own tasks and mean nothing to the others, so every debt goes out without one.
std::expected<std::string, FfiError> group_event_bill(bridge::SplitDto split, std::vector<std::string> devices) {
  auto body = split::split_body(split);
  if (!body) return std::unexpected(std::move(body.error()));
  for (Debt &debt : body->debts) debt.task_id.reset();
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(random_failed(id.error()));
  auto day = parse_date_text(split.date);
  if (!day) return std::unexpected(std::move(day.error()));
  return event_json_of(GroupEvent::Bill{.id = id->fmt(),
                                        .title = std::move(split.title),
                                        .date = *day,
                                        .devices = std::move(devices),
                                        .body = std::move(*body)});
}

std::expected<std::string, FfiError> group_event_rename(std::string bill_id, std::string title) {
  return event_json_of(GroupEvent::Rename{.bill = std::move(bill_id), .title = std::move(title)});
}

std::expected<std::string, FfiError> group_event_revise(std::string bill_id, std::string debtor, std::int64_t amount) {
  return event_json_of(GroupEvent::Revise{.bill = std::move(bill_id), .debtor = std::move(debtor), .amount = amount});
}

std::expected<std::string, FfiError> group_event_reply(std::string bill_id, std::uint32_t rev, bool accept,
                                                       std::string reason) {
  return event_json_of(
      GroupEvent::Reply{.bill = std::move(bill_id), .rev = rev, .accept = accept, .reason = std::move(reason)});
}

std::expected<std::string, FfiError> group_event_paid(std::string bill_id) {
  return event_json_of(GroupEvent::Paid{.bill = std::move(bill_id)});
}

std::expected<std::string, FfiError> group_event_received(std::string bill_id, std::string debtor) {
  return event_json_of(GroupEvent::Received{.bill = std::move(bill_id), .debtor = std::move(debtor)});
}

std::expected<std::string, FfiError> group_event_cancel(std::string bill_id, std::string debtor) {
  return event_json_of(GroupEvent::Cancel{.bill = std::move(bill_id), .debtor = std::move(debtor)});
}

// ---- Contacts ----

std::expected<std::vector<bridge::ContactDto>, FfiError> list_contacts() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto contacts = store::contacts(**held);
  if (!contacts) return failed<std::vector<bridge::ContactDto>>(contacts.error());
  std::vector<bridge::ContactDto> out;
  out.reserve(contacts->size());
  for (Contact &contact : *contacts) out.push_back(contact_dto(std::move(contact)));
  return out;
}

// The contact to update is the first, in name order, whose id text is the one passed or whose
// device is the (non-empty) device passed; an id that matches none does not name the new one.
// An empty device keeps the contact's device and key, and the key passed is dropped.
std::expected<bridge::ContactDto, FfiError> save_contact(std::optional<std::string> contact_id, std::string name,
                                                         std::string device, std::string key) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto contacts = store::contacts(**held);
  if (!contacts) return failed<bridge::ContactDto>(contacts.error());
  auto found = std::ranges::find_if(*contacts, [&](const Contact &c) {
    return (contact_id && c.id.fmt() == *contact_id) || (!device.empty() && c.device == device);
  });
  Contact contact;
  if (found != contacts->end()) {
    contact = std::move(*found);
  } else {
    auto made = Contact::create({});
    if (!made) return std::unexpected(random_failed(made.error()));
    contact = std::move(*made);
  }
  contact.name = std::move(name);
  if (!device.empty()) {
    contact.device = std::move(device);
    contact.key = std::move(key);
  }
  if (auto saved = store::save_contact(**held, contact); !saved) return failed<bridge::ContactDto>(saved.error());
  return contact_dto(std::move(contact));
}

std::expected<void, FfiError> delete_contact(std::string contact_id) {
  auto id = parse_id(contact_id);
  if (!id) return std::unexpected(id.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return store_answer(store::delete_contact(**held, *id));
}

// ---- The contact exchange ----

// A new session each time: "c" and the 32 hexadecimal digits of a new random id.
std::expected<bridge::ConnectStartDto, FfiError> connect_start(std::string name) {
  auto id = RecordId::new_random();
  if (!id) return std::unexpected(random_failed(id.error()));
  std::string session = "c";
  for (char c : id->fmt()) {
    if (c != '-') session.push_back(c);
  }
  auto card = my_card(session, std::move(name));
  if (!card) return std::unexpected(std::move(card.error()));
  auto text = card->encode();
  if (!text) return std::unexpected(card_unwritten());
  return bridge::ConnectStartDto{.card = std::move(*text), .session = std::move(session)};
}

// The answer card carries no name: the user on the other side names this device themselves.
std::expected<bridge::ConnectPeerDto, FfiError> connect_read(std::string text) {
  auto shown = card_in(text);
  if (!shown) return std::unexpected(std::move(shown.error()));
  auto mine = my_card(shown->session, {});
  if (!mine) return std::unexpected(std::move(mine.error()));
  return answer_peer(*shown, *mine);
}

}  // namespace gornbrim::api::groups
