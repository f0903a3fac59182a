// For tests only: a member's signing key, membership key and unchecked proposals, to forge
// messages that a real member's keys sign and tag but the group's rules refuse. Production code
// never includes this.
#pragma once

#include "core/mls/group.h"

namespace gornbrim::mls {

struct GroupTesting {
  static const SigningKey &signer(const Group &group);
  static ByteView membership_key(const Group &group);
  // A proposal framed as the member's own, unchecked.
  static std::expected<MlsMessage, MlsError> frame_proposal(Group &group, Proposal proposal);
};

}  // namespace gornbrim::mls
