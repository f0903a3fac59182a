// The sync driver's inside, for its own tests: the answer as sync_reply hands it over, the
// transport that asks the interface layer for each server call, and the knob for how long a
// running sync waits. The functions themselves (run_sync, sync_reply) are declared with every
// other bridge function in bridge_core/api.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "bridge_core/dto.h"
#include "core/bridge/stream.h"
#include "core/common/channel.h"
#include "core/sync/run/transport.h"

namespace gornbrim::api::account {

// An answer as sync_reply took it, numbered for the request it claims to answer. The status is
// read by the transport with the engine's one mapping of HTTP answers.
struct Reply {
  std::uint64_t request = 0;
  std::uint16_t status = 0;
  std::string body;
};

// Asks for each call as an item of the run_sync stream and waits for the answer numbered for it
// on `receiver`; while the process-wide slot holds sync `sync`, it records there the number of
// the call it waits for. "stream closed" when the port refuses the item, "no response" when no
// answer comes within the wait.
class BridgeTransport final : public sync::Transport {
 public:
  BridgeTransport(std::uint64_t sync, channel::Receiver<Reply> receiver, bridge::StreamSink<bridge::SyncCallDto> sink);

  std::expected<sync::api::PushResponse, sync::SyncError> push(const sync::api::PushRequest &request) override;
  std::expected<sync::PullResponse, sync::SyncError> pull(std::uint64_t cursor) override;

  // The last item of the stream; a port that refuses it loses it.
  void post_done(std::string report) const;

 private:
  std::expected<Reply, sync::SyncError> call(bridge::SyncCallKind kind, std::string body, std::uint64_t cursor);

  std::uint64_t _sync;
  channel::Receiver<Reply> _receiver;
  bridge::StreamSink<bridge::SyncCallDto> _sink;
  std::uint64_t _requests = 0;
};

// sync::answer_wait unless set; none gives it back. Read when a wait starts. Thread-safe.
void set_answer_wait_for_testing(std::optional<std::chrono::milliseconds> wait);

}  // namespace gornbrim::api::account
