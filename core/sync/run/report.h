// SyncReport: what one successful sync run did, filled by the run and handed to its caller.
// Only `pulled`, `pushed`, `conflicts` and the number of rejections leave the core. Plain value.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/sync_support.h"

namespace gornbrim::sync {

// A record the run refused: its id and one of the reason texts below. The store's log of
// refusals holds the same pair.
using Rejection = gornbrim::Rejection;

namespace reason {
inline constexpr std::string_view rollback = "rollback";
inline constexpr std::string_view unknown_key = "unknown key";
inline constexpr std::string_view authentication_failed = "authentication failed";
inline constexpr std::string_view identity_mismatch = "identity mismatch";
}  // namespace reason

struct SyncReport {
  std::vector<Rejection> rejected;  // in the order the refusals happened
  std::uint64_t pulled = 0;         // known records handed to the store's merge while pulling
  std::uint64_t pushed = 0;         // accepted outcomes whose record was marked as pushed
  std::uint64_t conflicts = 0;      // conflict outcomes, keyring conflicts included
  std::uint64_t kept_unknown = 0;   // pulled records of kinds this build cannot decode
  std::uint64_t reopened = 0;       // kept unknown records applied at the start of the run
  bool resynced = false;            // the server demanded a resync during the run

  bool operator==(const SyncReport &) const = default;
};

// "pulled 3, pushed 1, conflicts 0, kept_unknown 0, reopened 0, resynced false, rejected [id: reason]".
std::string debug_text(const SyncReport &report);
inline void PrintTo(const SyncReport &report, std::ostream *out) { *out << debug_text(report); }

}  // namespace gornbrim::sync
