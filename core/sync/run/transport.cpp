/*
 * Sorts an HTTP status and body into a decoded answer or a SyncError. The checks run from the most
 * specific status to the general range, and the body is decoded only once status and size have
 * passed.
 */
#include "core/sync/run/transport.h"

#include <fmt/format.h>

namespace gornbrim::sync {

template <class M>
std::expected<M, SyncError> read_answer(int status, std::string_view body) {
  if (status == 0) return std::unexpected(SyncError::transport("network error"));
  if (status == 401) return std::unexpected(SyncError::transport("unauthorized"));
  // A 409 without the marker falls through to the range check below and becomes "http 409".
  if (status == 409 && body.find("key_retired") != std::string_view::npos) {
    return std::unexpected(SyncError::of(SyncError::Kind::KeysRotated));
  }
  // Must stand before the range check, which would otherwise report "http 507".
  if (status == 507) return std::unexpected(SyncError::of(SyncError::Kind::VaultFull));
  if (status < 200 || status > 299) return std::unexpected(SyncError::transport(fmt::format("http {}", status)));
  // A body of exactly the limit is still decoded; one byte more is refused before any parsing.
  if (body.size() > answer_size_limit) return std::unexpected(SyncError::transport("answer too large"));
  auto decoded = api::decode<M>(body);
  if (!decoded) return std::unexpected(SyncError::of(SyncError::Kind::Inconsistent));
  return std::move(*decoded);
}

// The template's body lives in this source file, so other files can link only against the types
// instantiated here. A new answer type needs its own line.
template std::expected<api::PushResponse, SyncError> read_answer(int, std::string_view);
template std::expected<PullResponse, SyncError> read_answer(int, std::string_view);

}  // namespace gornbrim::sync
