// The entry routines of the bridge's functions, one per id, as dispatch sees them: declared
// here, defined in entry_routines.h and instantiated once each in the generated
// entries_<module>.cpp files. Internal to core/bridge.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "core/bridge/reply.h"

namespace gornbrim::bridge {

// The call buffer the client handed over: freed exactly once, after decoding or on any failure.
class CallBuffer {
 public:
  CallBuffer(std::uint8_t *data, std::int32_t capacity);
  ~CallBuffer() { release(); }
  CallBuffer(const CallBuffer &) = delete;
  CallBuffer &operator=(const CallBuffer &) = delete;

  std::span<const std::uint8_t> bytes() const { return {_data, static_cast<std::size_t>(_capacity)}; }
  void release();

 private:
  std::uint8_t *_data;
  std::int32_t _capacity;
};

// Puts a job on the bridge's worker pool (dispatch.cpp); false once the pool is closed.
bool submit_job(std::move_only_function<void()> job);
// A worker's job: at most one reply reaches the port (dispatch.cpp).
void run_job(std::int32_t id, std::int64_t port, std::move_only_function<ReplyWriter()> call);

namespace entries {

// An asynchronous or stream call: decodes on the caller's thread, then queues the work.
template <std::int32_t Id>
void queue_call(std::int64_t port, CallBuffer &buffer, std::int32_t used);

// A synchronous call: decodes and runs at once, and gives its reply.
template <std::int32_t Id>
ReplyWriter sync_call(CallBuffer &buffer, std::int32_t used);

}  // namespace entries
}  // namespace gornbrim::bridge
