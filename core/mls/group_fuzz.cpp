// Any message against a fixed three-member state (Carol's, see group_fuzz_fixture.h). The first
// byte picks how the rest is used: 0, an MLSMessage processed as it is; 1, a Commit and 2, a
// Proposal, each framed and signed by Bob as a real member would, so the fuzzer reaches the
// proposal rules, path merging and decryption past the signature; 3, a template message (next
// byte) with the remaining bytes as (position, value) pairs written over its encoding. Whatever
// is accepted must leave a state that stores and reloads to the same bytes.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "core/mls/framing.h"
#include "core/mls/group_fuzz_fixture.h"
#include "core/mls/group_testing.h"

using namespace gornbrim::mls;
namespace crypto = gornbrim::crypto;

namespace {

const testing::ThreeMembers &fixture() {
  static const testing::ThreeMembers f;
  return f;
}

std::optional<MlsMessage> framed_by_bob(FramedContent::Body body, const Group &bob) {
  FramedContent content{
      bob.context().group_id, bob.context().epoch, Sender{SenderType::member, 1}, {}, std::move(body)};
  EpochView view{CipherSuite::standard(), bob.context(), GroupTesting::membership_key(bob), {}};
  auto m = protect_public(view, std::move(content), Bytes(32, 0), GroupTesting::signer(bob));
  if (!m) return std::nullopt;
  return MlsMessage{mls10, std::move(*m)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const testing::ThreeMembers &f = fixture();
  if (size < 1) return 0;
  ByteView rest(data + 1, size - 1);
  std::optional<MlsMessage> message;
  switch (data[0] % 4) {
    case 0:
      if (auto m = decode<MlsMessage>(rest)) message = std::move(*m);
      break;
    case 1:
      if (auto c = decode<Commit>(rest)) message = framed_by_bob(std::move(*c), *f.bob);
      break;
    case 2:
      if (auto p = decode<Proposal>(rest)) message = framed_by_bob(std::move(*p), *f.bob);
      break;
    default: {
      if (rest.empty()) return 0;
      Bytes bytes = encode(f.templates[rest[0] % f.templates.size()]);
      for (std::size_t i = 1; i + 1 < rest.size(); i += 2) {
        bytes[rest[i] * 7u % bytes.size()] = rest[i + 1];
      }
      if (auto m = decode<MlsMessage>(bytes)) message = std::move(*m);
    }
  }
  if (!message) return 0;
  Group carol = f.carol_copy();
  if (!carol.process(*message)) return 0;
  crypto::SecretBuffer state = carol.encode_state();
  auto again = Group::decode_state(state.span(), f.storage, f.config);
  if (!again) std::abort();
  crypto::SecretBuffer state_again = again->encode_state();
  if (!std::ranges::equal(state.span(), state_again.span())) std::abort();
  return 0;
}
