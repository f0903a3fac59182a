// The path of a call from a dispatch entry point to its API function and back. The entry
// routine of each id decodes the call buffer on the calling thread, checks that exactly the used
// bytes were read and frees the buffer; an asynchronous or stream call then runs on the bridge's
// worker pool (one thread per online processor, created on the first dispatch and never
// destroyed) and posts its one reply to the call's port, a synchronous call runs at once and
// returns its reply. Malformed arguments and exceptions become panic replies; an unknown id or
// an id sent to the wrong entry point stops the process. Thread-safe.
#pragma once

#include <cstdint>

#include "bridge/abi.h"

namespace gornbrim::bridge {

void dispatch_async(std::int32_t id, std::int64_t port, std::uint8_t *buffer, std::int32_t capacity, std::int32_t used);
GbSyncReply dispatch_sync(std::int32_t id, std::uint8_t *buffer, std::int32_t capacity, std::int32_t used);

// The name the bridge's worker threads carry, followed by their slot number.
inline constexpr const char *worker_name_prefix = "gb-worker-";

}  // namespace gornbrim::bridge
