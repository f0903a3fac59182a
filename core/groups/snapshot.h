// The engine snapshot's text: compact JSON {"device":…,"public":[…],"values":[[[key…],[value…]],…]}
// with every byte a decimal number, entries sorted by key (unsigned bytes, a prefix first), so
// the same state always gives the same bytes. The reader is more lenient than the writer (white
// space, members in any order, unknown members skipped, the three-element array form) and strict
// on the rest: each member once, bytes 0 to 255, nothing after the end. Secrets only pass through
// wiping buffers. Pure functions.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/secret.h"
#include "core/groups/engine_storage.h"
#include "core/groups/group_error.h"
#include "core/mls/tls_codec.h"

namespace gornbrim::groups {

struct Snapshot {
  std::string device;
  mls::Bytes public_key;
  std::vector<StorageEntry> values;  // in the order of the text, repeated keys included
};

// State when the device text is not UTF-8 or writing fails.
std::expected<crypto::SecretBuffer, GroupError> write_snapshot(std::string_view device, mls::ByteView public_key,
                                                               std::vector<StorageEntry> entries);
// State for anything it does not accept.
std::expected<Snapshot, GroupError> read_snapshot(mls::ByteView text);

}  // namespace gornbrim::groups
