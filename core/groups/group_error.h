// The one error of the group engine: six cases in a fixed order, each with its exact text.
// Causes reported by the MLS library are dropped here, never logged.
#pragma once

#include <string_view>

#include "core/mls/error.h"

namespace gornbrim::groups {

enum class GroupError {
  State,               // a snapshot that does not read back, or a storage that cannot be read for one
  NoSuchGroup,         // no group stored under the id
  Malformed,           // bytes that do not decode as the expected message or KeyPackage; an identity not UTF-8
  KeyPackageMismatch,  // a KeyPackage that is invalid or not the verified contact's
  Refused,             // a received message or Welcome the library refuses
  Failed,              // any other failure of the library or of the storage
};

std::string_view message(GroupError e);

// Any library failure, its cause discarded.
inline GroupError fail(mls::MlsError) { return GroupError::Failed; }

}  // namespace gornbrim::groups
