// What the engine's operations share inside core/groups: the exception boundary, the loading of
// a group and the credential rule. Not for callers.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/groups/group_error.h"
#include "core/mls/group.h"
#include "core/mls/storage.h"

namespace gornbrim::groups::detail {

// Runs one operation; anything it throws (an unusable storage, an allocation) becomes `error`.
template <class F>
auto catching(GroupError error, F &&operation) -> decltype(operation()) {
  try {
    return operation();
  } catch (...) {
    return std::unexpected(error);
  }
}

// The group stored under the id: NoSuchGroup when there is none, Failed when it does not read.
std::expected<mls::Group, GroupError> load_group(const mls::Storage &storage, mls::ByteView group_id,
                                                 mls::GroupConfig config);

// The identity of a basic credential whose content is UTF-8 text; none for any other.
std::optional<std::string> identity_of(const mls::Credential &credential);

// The engine's own entries beside the library's ("mls/…"). The staged commit's SHA-256, while
// one is staged; a sent message's plaintext under its SHA-256, until it comes back; the epoch
// (8 bytes big-endian) of a group this device left.
mls::Bytes staged_key(mls::ByteView group_id);
// A group's sent messages share this prefix (the id's length in it, so no id prefixes another).
mls::Bytes sent_prefix(mls::ByteView group_id);
mls::Bytes sent_key(mls::ByteView group_id, mls::ByteView digest);
mls::Bytes departed_key(mls::ByteView group_id);

}  // namespace gornbrim::groups::detail
