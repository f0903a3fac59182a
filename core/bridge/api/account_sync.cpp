// Module account: the sync driver. The engine runs on a thread of its own and asks the interface
// layer for every server call as an item of the run_sync stream; the answers come back through
// sync_reply and reach the waiting transport through the process-wide slot REPLIES.
//
// Locks: REPLIES is taken before a reply channel's mutex, never the other way round, and only
// for short steps; the transport waits on its channel alone.
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "bridge_core/api.h"
#include "core/bridge/api/account.h"
#include "core/bridge/api/account_sync.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/log.h"
#include "core/common/channel.h"
#include "core/common/guarded.h"
#include "core/storage/sync_support.h"
#include "core/sync/run/engine.h"
#include "core/sync/run/transport.h"

namespace gornbrim::api::account {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;
using bridge::SyncCallDto;
using bridge::SyncCallKind;
using sync::SyncError;

// Linux keeps 15 characters of a thread's name.
constexpr const char *sync_thread_name = "gornbrim-sync";

std::atomic<std::int64_t> answer_wait_override_ms{-1};

std::chrono::milliseconds answer_wait() {
  std::int64_t ms = answer_wait_override_ms.load();
  if (ms < 0) return sync::answer_wait;
  return std::chrono::milliseconds(ms);
}

// The answer numbered `request`, or none once the deadline passed or the sending end is gone
// with nothing left queued. Answers numbered for any other request are dropped on the way, so a
// stray answer never stands for the one awaited.
std::optional<Reply> receive(channel::Receiver<Reply> &replies, std::uint64_t request,
                             std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    std::optional<Reply> reply = replies.recv_until(deadline);
    if (!reply || reply->request == request) return reply;
  }
}

// The running sync's side of REPLIES: the latest request number, which sync it belongs to, and
// the sending end of its channel.
struct Slot {
  std::uint64_t request = 0;
  std::uint64_t sync = 0;
  channel::Sender<Reply> sender;
};

// Never destroyed: the detached sync thread may still look it up at exit.
Guarded<std::optional<Slot>> &REPLIES() {
  static auto *slot = new Guarded<std::optional<Slot>>(std::nullopt);
  return *slot;
}

// Numbers each run_sync, so that a sync's thread touches the slot only while it holds that sync.
std::uint64_t last_sync = 0;  // under the REPLIES lock

FfiError replies_poisoned() { return FfiError::of(ErrorCode::internal, "lock poisoned"); }

}  // namespace

BridgeTransport::BridgeTransport(std::uint64_t sync, channel::Receiver<Reply> receiver,
                                 bridge::StreamSink<SyncCallDto> sink)
    : _sync(sync), _receiver(std::move(receiver)), _sink(std::move(sink)) {}

std::expected<sync::api::PushResponse, SyncError> BridgeTransport::push(const sync::api::PushRequest &request) {
  auto body = sync::api::encode(request);
  if (!body) return std::unexpected(SyncError::of(SyncError::Kind::Inconsistent));
  auto reply = call(SyncCallKind::push, std::move(*body), 0);
  if (!reply) return std::unexpected(reply.error());
  return sync::read_answer<sync::api::PushResponse>(reply->status, reply->body);
}

std::expected<sync::PullResponse, SyncError> BridgeTransport::pull(std::uint64_t cursor) {
  auto reply = call(SyncCallKind::pull, {}, cursor);
  if (!reply) return std::unexpected(reply.error());
  return sync::read_answer<sync::PullResponse>(reply->status, reply->body);
}

void BridgeTransport::post_done(std::string report) const {
  _sink.add(SyncCallDto{0, SyncCallKind::done, std::move(report), 0});
}

std::expected<Reply, SyncError> BridgeTransport::call(SyncCallKind kind, std::string body, std::uint64_t cursor) {
  const std::uint64_t number = ++_requests;
  {
    auto slot = REPLIES().lock();
    if (slot && **slot && (*slot)->value().sync == _sync) (*slot)->value().request = number;
  }
  if (!_sink.add(SyncCallDto{number, kind, std::move(body), cursor})) {
    return std::unexpected(SyncError::transport("stream closed"));
  }
  auto reply = receive(_receiver, number, std::chrono::steady_clock::now() + answer_wait());
  if (!reply) return std::unexpected(SyncError::transport("no response"));
  return std::move(*reply);
}

namespace {

std::uint32_t saturated(std::uint64_t count) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::numeric_limits<std::uint32_t>::max()));
}

// One line of JSON; a failure sends its flags, never its text. "keyRotated", which asks the user
// for the passphrase, only when the run noted a keyring under keys rotated elsewhere
// (`rotation_noted`): a 409 "key_retired" alone is the server's word, which could raise the
// prompt at will.
std::string report_json(const std::expected<sync::SyncReport, SyncError> &result, bool rotation_noted) {
  sync::SyncReport counts;
  bool unauthorized = false;
  bool key_rotated = false;
  bool vault_full = false;
  bool local_data_choice = false;
  if (result) {
    counts = *result;
  } else {
    const SyncError &e = result.error();
    unauthorized = sync::message(e).find("unauthorized") != std::string::npos;
    key_rotated = e.kind == SyncError::Kind::KeysRotated && rotation_noted;
    vault_full = e.kind == SyncError::Kind::VaultFull;
    local_data_choice = e.kind == SyncError::Kind::LocalDataChoice;
  }
  return fmt::format(
      R"({{"ok":{},"pulled":{},"pushed":{},"conflicts":{},"rejected":{},"unauthorized":{},"keyRotated":{},)"
      R"("vaultFull":{},"localDataChoice":{}}})",
      result.has_value(), saturated(counts.pulled), saturated(counts.pushed), saturated(counts.conflicts),
      saturated(counts.rejected.size()), unauthorized, key_rotated, vault_full, local_data_choice);
}

// Empties the slot while it still holds `sync`: a newer sync's slot is left alone.
void forget_sync(std::uint64_t sync) {
  std::optional<Slot> ended;
  auto slot = REPLIES().lock();
  if (slot && **slot && (*slot)->value().sync == sync) ended = std::exchange(**slot, std::nullopt);
}

void run(std::shared_ptr<Store> store, std::uint64_t sync, channel::Receiver<Reply> receiver,
         bridge::StreamSink<SyncCallDto> sink) {
  pthread_setname_np(pthread_self(), sync_thread_name);
  try {
    BridgeTransport transport(sync, std::move(receiver), std::move(sink));
    auto result = sync::engine::sync(*store, transport);
    bool rotation_noted = false;
    if (!result && result.error().kind == SyncError::Kind::KeysRotated) {
      auto rotated = store::rotated_keyring(*store);
      rotation_noted = rotated && rotated->has_value();
    }
    transport.post_done(report_json(result, rotation_noted));
    forget_sync(sync);
  } catch (...) {
    // The transport is gone, so the stream has closed without its done item; the slot keeps the
    // channel, whose answers now fail with "sync ended" until the next run_sync replaces it.
    bridge::log(bridge::LogLevel::error, "the sync thread ended abnormally");
  }
  store.reset();
}

}  // namespace

void set_answer_wait_for_testing(std::optional<std::chrono::milliseconds> wait) {
  answer_wait_override_ms.store(wait ? std::max<std::int64_t>(wait->count(), 0) : -1);
}

std::expected<void, FfiError> run_sync(bridge::StreamSink<SyncCallDto> sink) {
  auto held = store();
  if (!held) return std::unexpected(held.error());  // the sink goes with this call: the stream ends

  auto [sender, receiver] = channel::make_channel<Reply>();
  std::uint64_t sync = 0;
  std::optional<Slot> replaced;  // its channel's waiting sync fails at once, once released below
  {
    auto slot = REPLIES().lock();
    if (!slot) return std::unexpected(replies_poisoned());
    sync = ++last_sync;
    replaced = std::exchange(**slot, Slot{0, sync, std::move(sender)});
  }
  replaced.reset();

  try {
    std::thread(run, std::move(*held), sync, std::move(receiver), std::move(sink)).detach();
  } catch (const std::exception &) {
    forget_sync(sync);  // no thread waits on its channel: answers fail at once
    return std::unexpected(FfiError::of(ErrorCode::internal, "could not start sync"));
  }
  return {};
}

// Only a 2xx body is kept: the body of any other answer is never read, except whether a 409 says
// "key_retired", which is decided here and passed on as that word alone. The number is checked
// against the running sync's latest request only; numbers restart with each sync, so an answer
// meant for a replaced sync with the same number cannot be told apart from one for the new sync.
std::expected<void, FfiError> sync_reply(std::uint64_t id, std::uint16_t status, std::string body) {
  if (status / 100 != 2) body = status == 409 && body.find("key_retired") != std::string::npos ? "key_retired" : "";
  auto slot = REPLIES().lock();
  if (!slot) return std::unexpected(replies_poisoned());
  if (!**slot) return std::unexpected(invalid("no sync running"));
  Slot &current = (*slot)->value();
  if (id != current.request) return std::unexpected(invalid("unexpected sync reply"));
  if (!current.sender.send(Reply{id, status, std::move(body)})) {
    return std::unexpected(FfiError::of(ErrorCode::internal, "sync ended"));
  }
  return {};
}

}  // namespace gornbrim::api::account
