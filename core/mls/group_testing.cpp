/*
 * Forwards to the Group's own members and copies no signing key: signer returns a reference into
 * the group, valid only while that group lives.
 */
#include "core/mls/group_testing.h"

namespace gornbrim::mls {

const SigningKey &GroupTesting::signer(const Group &group) { return group._signer; }
ByteView GroupTesting::membership_key(const Group &group) { return group._epoch.secrets.membership_key(); }
std::expected<MlsMessage, MlsError> GroupTesting::frame_proposal(Group &group, Proposal proposal) {
  return group.frame_proposal(std::move(proposal));
}

}  // namespace gornbrim::mls
