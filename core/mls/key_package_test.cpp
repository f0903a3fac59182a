/*
 * Builds KeyPackages from fixed seeds and checks that validation accepts good ones and refuses
 * altered ones with the expected error. The shared options give the credential "alice" and a
 * lifetime of 1000 to 2000, so a test picks its outcome through the clock in LeafRules. Negative
 * cases start from one valid package, change a single thing and usually sign again, so that the
 * rule under test is what fails and not the signature. Recorded vectors give a check against
 * packages this code did not build.
 */
#include "core/mls/key_package.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/mls/hex_testing.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::mls {
namespace key_package_test {

const CipherSuite suite = CipherSuite::standard();

// The seed is one byte repeated 32 times, so equal fills give the same key and different fills,
// such as 7 and 9, give different signers.
SigningKey signer_from(std::uint8_t fill) {
  std::array<std::uint8_t, 32> seed{};
  seed.fill(fill);
  return SigningKey::from_seed(seed);
}

KeyPackageOptions options() {
  KeyPackageOptions o;
  o.credential.content = BasicCredential{{'a', 'l', 'i', 'c', 'e'}};
  o.lifetime = {1000, 2000};
  return o;
}

// The leaf must be signed first: the package's signed bytes contain the whole leaf with its
// signature, so the reverse order would leave the outer signature stale.
void resign(KeyPackage &kp, const SigningKey &signer) {
  // An empty group id and index 0 do not enter the signed bytes of a key_package leaf. For the
  // "update source" case they do, and they match the defaults of LeafRules.
  kp.leaf_node.signature = suite.sign_with_label(signer, "LeafNodeTBS", leaf_node_tbs(kp.leaf_node, {}, 0));
  kp.signature = suite.sign_with_label(signer, "KeyPackageTBS", key_package_tbs(kp));
}

TEST(KeyPackage, BuildsOneThatValidatesAndIsNamedByItsRef) {
  SigningKey signer = signer_from(7);
  auto held = build_key_package(suite, signer, options());
  ASSERT_TRUE(held);
  const KeyPackage &kp = held->key_package;
  EXPECT_EQ(kp.cipher_suite, 1);
  EXPECT_EQ(kp.leaf_node.capabilities.credentials, std::vector<std::uint16_t>{credential_type::basic});
  // The reference is hashed over the full encoding, signature included, so signing again changes
  // it.
  EXPECT_EQ(held->ref, suite.ref_hash("MLS 1.0 KeyPackage Reference", encode(kp)));
  EXPECT_EQ(held->ref.size(), 32u);
  EXPECT_TRUE(std::ranges::equal(hpke::public_key_of(held->init_private.bytes()), kp.init_key));
  EXPECT_TRUE(std::ranges::equal(hpke::public_key_of(held->encryption_private.bytes()), kp.leaf_node.encryption_key));
  LeafRules at_1500;
  at_1500.now = 1500;
  EXPECT_TRUE(validate_key_package(suite, kp, at_1500));
  EXPECT_FALSE(is_last_resort(kp));

  KeyPackageOptions last = options();
  last.last_resort = true;
  auto reusable = build_key_package(suite, signer, std::move(last));
  ASSERT_TRUE(reusable);
  EXPECT_TRUE(is_last_resort(reusable->key_package));
  // The last-resort extension sits in the package, not in the leaf, yet it is not a default one
  // and so has to be listed in the leaf's capabilities.
  EXPECT_EQ(reusable->key_package.leaf_node.capabilities.extensions, std::vector<std::uint16_t>{0x000a});
  EXPECT_TRUE(validate_key_package(suite, reusable->key_package, at_1500));
}

TEST(KeyPackage, TheVectorsKeyPackagesValidate) {
  std::ifstream in(gornbrim::testing::source_path("core/mls/testdata/vectors/passive-client-welcome.json"));
  for (const auto &v : nlohmann::json::parse(in)) {
    auto message = decode<MlsMessage>(mls::testing::hex(v["key_package"].get<std::string>()));
    ASSERT_TRUE(message);
    // Empty rules carry no clock, so the lifetimes recorded in the vectors are not compared with
    // today.
    EXPECT_TRUE(validate_key_package(suite, std::get<KeyPackage>(message->message), {}));
  }
}

TEST(KeyPackage, RefusesWhatSectionTenRefuses) {
  SigningKey signer = signer_from(7);
  auto held = build_key_package(suite, signer, options());
  ASSERT_TRUE(held);
  struct Case {
    const char *name;
    std::function<void(KeyPackage &)> change;
    std::uint64_t now;
    MlsError expected;
  };
  // The signature cases are left unsigned on purpose or signed by key 9 while the leaf still names
  // key 7. The clock cases change nothing and step just outside the lifetime, to 999 and 2001.
  const Case cases[] = {
      {"another suite",
       [&](KeyPackage &kp) {
         kp.cipher_suite = 2;
         resign(kp, signer);
       },
       1500, MlsError::InvalidKeyPackage},
      {"another version",
       [&](KeyPackage &kp) {
         kp.version = 2;
         resign(kp, signer);
       },
       1500, MlsError::InvalidKeyPackage},
      {"package signature", [](KeyPackage &kp) { kp.signature[0] ^= 1; }, 1500, MlsError::BadSignature},
      {"leaf signature", [](KeyPackage &kp) { kp.leaf_node.signature[0] ^= 1; }, 1500, MlsError::BadSignature},
      {"signed by another key", [](KeyPackage &kp) { resign(kp, signer_from(9)); }, 1500, MlsError::BadSignature},
      {"init key = encryption key",
       [&](KeyPackage &kp) {
         kp.init_key = kp.leaf_node.encryption_key;
         resign(kp, signer);
       },
       1500, MlsError::InvalidKeyPackage},
      {"update source",
       [&](KeyPackage &kp) {
         kp.leaf_node.leaf_node_source = LeafNodeSource::update;
         resign(kp, signer);
       },
       1500, MlsError::InvalidLeafNode},
      {"unlisted leaf extension",
       [&](KeyPackage &kp) {
         kp.leaf_node.extensions.push_back({0xff00, {}});
         resign(kp, signer);
       },
       1500, MlsError::InvalidLeafNode},
      {"unlisted package extension",
       [&](KeyPackage &kp) {
         kp.extensions.push_back({0xff00, {1}});
         resign(kp, signer);
       },
       1500, MlsError::InvalidKeyPackage},
      {"credential type not in capabilities",
       [&](KeyPackage &kp) {
         kp.leaf_node.capabilities.credentials = {2};
         resign(kp, signer);
       },
       1500, MlsError::InvalidLeafNode},
      {"expired", [](KeyPackage &) {}, 2001, MlsError::InvalidLeafNode},
      {"not yet valid", [](KeyPackage &) {}, 999, MlsError::InvalidLeafNode},
  };
  for (const auto &c : cases) {
    // A fresh copy for each case keeps one change from leaking into the next.
    KeyPackage kp = held->key_package;
    c.change(kp);
    LeafRules rules;
    rules.now = c.now;
    auto ok = validate_key_package(suite, kp, rules);
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(ok.error(), c.expected) << c.name;
  }
  // Default extensions need no listing; the credential hook has the last word.
  KeyPackage kp = held->key_package;
  // The data is itself an encoded application id: length 4, then four letters.
  kp.leaf_node.extensions.push_back({extension_type::application_id, {0x04, 'a', 'b', 'c', 'd'}});
  resign(kp, signer);
  LeafRules rules;
  EXPECT_TRUE(validate_key_package(suite, kp, rules));
  // Everything else about this package has just passed, so the refusal can come only from the
  // hook.
  rules.credential_valid = [](const Credential &, ByteView) { return false; };
  EXPECT_EQ(validate_key_package(suite, kp, rules).error(), MlsError::InvalidLeafNode);
}

}  // namespace
}  // namespace gornbrim::mls
