// For the fuzz targets and the benchmark: a three-member group (Alice made it, added Bob and
// Carol in one commit) built from a counting random source, so every run builds the same keys,
// messages and stored states, and a finding reproduces. Production code never includes this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/crypto/random.h"
#include "core/mls/group.h"

namespace gornbrim::mls::testing {

inline int counting_source(void *buffer, std::size_t length) {
  static std::uint64_t state = 0x9e3779b97f4a7c15ull;
  auto *out = static_cast<std::uint8_t *>(buffer);
  for (std::size_t i = 0; i < length; ++i) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    out[i] = static_cast<std::uint8_t>(state);
  }
  return 0;
}

inline Bytes text(std::string_view t) { return Bytes(t.begin(), t.end()); }

inline SigningKey signer_of(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return SigningKey::from_seed(seed);
}

struct ThreeMembers {
  GroupConfig config;
  MemoryStorage storage;  // the three signature key pairs
  std::optional<Group> alice, bob, carol;
  crypto::SecretBuffer carol_state;
  // Valid messages to start from: Bob's commit, Bob's proposal, Alice's application message.
  std::vector<MlsMessage> templates;

  ThreeMembers() {
    crypto::random::set_source_for_testing(counting_source);
    config.public_handshakes = true;
    auto held_for = [](const SigningKey &signer, const char *name) {
      KeyPackageOptions o;
      o.credential.content = BasicCredential{text(name)};
      o.lifetime = {0, ~std::uint64_t{0}};
      return *build_key_package(CipherSuite::standard(), signer, std::move(o));
    };
    HeldKeyPackage b = held_for(signer_of(2), "bob"), c = held_for(signer_of(3), "carol");
    alice.emplace(*Group::create(config, text("group"), signer_of(1), Credential{BasicCredential{text("alice")}}));
    auto out = *alice->commit({Proposal{Add{b.key_package}}, Proposal{Add{c.key_package}}});
    (void)alice->merge_staged_commit();
    const Welcome &welcome = std::get<Welcome>(out.welcome->message);
    const HeldKeyPackage *for_b[] = {&b};
    const HeldKeyPackage *for_c[] = {&c};
    bob.emplace(*Group::join(config, welcome, for_b, signer_of(2)));
    carol.emplace(*Group::join(config, welcome, for_c, signer_of(3)));
    alice->save(storage);
    bob->save(storage);
    carol->save(storage);
    carol_state = carol->encode_state();
    templates.push_back(bob->commit()->commit);
    bob->discard_staged_commit();
    templates.push_back(*bob->propose_remove(0));
    templates.push_back(*alice->protect(text("hello")));
    crypto::random::set_source_for_testing(nullptr);
  }

  // A fresh copy of Carol's state.
  Group carol_copy() const { return *Group::decode_state(carol_state.span(), storage, config); }
};

}  // namespace gornbrim::mls::testing
