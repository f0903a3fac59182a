// For tests only: a member's signing key and membership key, to forge messages that a real
// member's keys sign and tag but the group's rules refuse. Production code never includes this.
#pragma once

#include "core/mls/group.h"

namespace gornbrim::mls {

struct GroupTesting {
  static const SigningKey &signer(const Group &group);
  static ByteView membership_key(const Group &group);
};

}  // namespace gornbrim::mls
