// The server link of a sync run, and the one reading of an HTTP answer that every transport over
// HTTP shares. The sync module itself knows no HTTP: a Transport carries one call at a time and
// returns the decoded answer or a SyncError; the run never retries a call.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/sync/protocol/api.h"
#include "core/sync/run/sync_error.h"

namespace gornbrim::sync {

// "records" (one page) or "resync_required".
using PullResponse = api::PullResponse;

// Borrowed by one sync run and called from the run's own thread, one call at a time, each
// awaited before the next; never called concurrently.
class Transport {
 public:
  virtual ~Transport() = default;

  // Sends the records and returns the server's outcomes.
  virtual std::expected<api::PushResponse, SyncError> push(const api::PushRequest &request) = 0;
  // Asks for the records stored after `cursor`.
  virtual std::expected<PullResponse, SyncError> pull(std::uint64_t cursor) = 0;
};

// How long a transport waits for an answer before it fails with "no response".
inline constexpr std::chrono::seconds answer_wait{120};

// The largest answer body a run reads. The largest the protocol allows is a pull page or a push
// answer of 200 records (PULL_PAGE_LIMIT, PUSH_BATCH_LIMIT) each with the largest envelope
// (49,209 bytes, 65,612 in base64): about 13.2 MB of JSON. Twice and a half that leaves room for
// white space and keys no message defines, and bounds what a server can make a device read.
inline constexpr std::size_t answer_size_limit = 32 * 1024 * 1024;

// An HTTP answer as the run reads it: status 0 (no HTTP answer arrived) fails with TransportFailed
// "network error"; 401 with "unauthorized"; 409 whose body holds "key_retired" anywhere with
// KeysRotated; 507 with VaultFull; any other status outside 200..299 with "http " and the status.
// Error bodies are not parsed. A 2xx body longer than answer_size_limit fails with
// TransportFailed "answer too large", one that does not read strictly as M (trailing text
// included) with Inconsistent. M is api::PushResponse or PullResponse. Pure, any thread.
template <class M>
std::expected<M, SyncError> read_answer(int status, std::string_view body);

}  // namespace gornbrim::sync
