/*
 * Pins down the key derivation functions from the outside: which cost parameters are accepted,
 * what the derived keys depend on, and what happens on failure. The passphrase tests run the whole
 * path from typed text through normalisation and Argon2id to the two expanded keys, while the
 * Argon2id tests call that step directly with parameters that KdfParams::create would refuse.
 * Random sources and wipe recorders act through scoped objects, so where each block ends is part
 * of the test.
 */
#include "core/sync/keys/kdf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/random_source.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace {

TEST(KdfParams, AcceptsTheRangeAndRefusesEachStepBeyondItWithTheText) {
  struct Case {
    std::uint32_t m_kib, t, p;
    bool accepted;
  };
  // The first two cases sit exactly on the lower and upper corners; the others move one value a
  // single step outside, such as 65535 or 262145 KiB, so an off-by-one in a bound fails here.
  for (const Case &c :
       {Case{65536, 3, 1, true}, Case{262144, 10, 4, true}, Case{65535, 3, 1, false}, Case{262145, 10, 4, false},
        Case{65536, 2, 1, false}, Case{65536, 11, 1, false}, Case{65536, 3, 0, false}, Case{65536, 3, 5, false}}) {
    SCOPED_TRACE(::testing::Message() << c.m_kib << "/" << c.t << "/" << c.p);
    auto params = KdfParams::create(c.m_kib, c.t, c.p);
    ASSERT_EQ(params.has_value(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(*params, (KdfParams{c.m_kib, c.t, c.p}));
    } else {
      EXPECT_EQ(message(params.error()), "key derivation parameters are weaker than the minimum or unreasonably large");
    }
  }
  EXPECT_TRUE(KdfParams::create(kdf::new_account_params.m_kib, kdf::new_account_params.t, kdf::new_account_params.p));
}

bool same(const PassphraseKeys &a, const PassphraseKeys &b) {
  return std::ranges::equal(a.auth_key.bytes(), b.auth_key.bytes()) &&
         std::ranges::equal(a.kek_pw.bytes(), b.kek_pw.bytes());
}

// Takes the text by value because Passphrase::create overwrites the string it is given; each call
// gets its own copy of the literal.
PassphraseKeys derive(std::string typed, const kdf::Salt &salt) {
  auto keys = kdf::derive_passphrase_keys(Passphrase::create(std::move(typed)), salt, kdf::new_account_params);
  EXPECT_TRUE(keys.has_value());
  return std::move(*keys);
}

// Argon2id at the standard cost: each derivation takes a quarter of a second.
TEST(PassphraseKeys, FollowTheNfcTextAndTheSaltAndNothingElse) {
  kdf::Salt salt{}, other_salt{};
  salt.fill(0x11);
  other_salt.fill(0x12);
  PassphraseKeys precomposed = derive("caf\u00e9 au lait!", salt);
  // NFC composes e followed by U+0301 into U+00E9, so both spellings reach Argon2id as the same
  // UTF-8 bytes.
  EXPECT_TRUE(same(precomposed, derive("cafe\u0301 au lait!", salt)));
  EXPECT_FALSE(same(precomposed, derive("caf\u00e9 au lait!", other_salt)));
  // Full-width U+FF21 becomes "A" only under NFKC. Unequal keys show that the account passphrase
  // uses NFC, which existing accounts depend on.
  EXPECT_FALSE(same(derive("\uff21 passphrase", salt), derive("A passphrase", salt)));
  EXPECT_FALSE(std::ranges::equal(precomposed.auth_key.bytes(), precomposed.kek_pw.bytes()));
}

TEST(Argon2idHkdf, ParametersOutsideArgon2sOwnLimitsGiveKdf) {
  kdf::Salt salt{};
  // One Argon2 limit is broken at a time: no passes, no lanes, then less than 8 KiB a lane (7 for
  // one, 15 for two). In the last case memory is ample, but 0x1000000 lanes is one above the
  // maximum of 2^24 - 1.
  for (KdfParams params : {KdfParams{8, 0, 1}, KdfParams{8, 1, 0}, KdfParams{7, 1, 1}, KdfParams{15, 1, 2},
                           KdfParams{0xFFFFFFFF, 1, 0x1000000}}) {
    SCOPED_TRACE(::testing::Message() << params.m_kib << "/" << params.t << "/" << params.p);
    auto refused = kdf::argon2id_hkdf({}, salt, params);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(refused.error()), "key derivation failed");
  }
}

TEST(Argon2idHkdf, WipesTheArgon2OutputWithTheState) {
  testing::WipeRecorder recorder;
  kdf::Salt salt{};
  {
    // 64 KiB and one pass is valid for Argon2 though far below what create accepts, which keeps
    // this test quick.
    auto hkdf = kdf::argon2id_hkdf(std::array<std::uint8_t, 3>{1, 2, 3}, salt, {64, 1, 1});
    ASSERT_TRUE(hkdf.has_value());
    EXPECT_FALSE(std::ranges::all_of(hkdf->prk(), [](std::uint8_t b) { return b == 0; }));
  }
  // Counted after the inner scope has dropped the state. A second 32-byte block would mean that
  // the output had been copied on its way into the state.
  EXPECT_EQ(recorder.count(32), 1u);
  EXPECT_TRUE(recorder.all_zeroed());
}

TEST(MasterKeyDerivations, AreTheSameForTheSameKeyAndDifferForAnother) {
  // from_bytes zeroes the array it takes, so the equal key needs an array of its own.
  std::array<std::uint8_t, key_size> a{}, a_again{}, b{};
  a.fill(1);
  a_again.fill(1);
  b.fill(2);
  MasterKey one = MasterKey::from_bytes(a), same_key = MasterKey::from_bytes(a_again), other = MasterKey::from_bytes(b);
  auto ids = kdf::derived_key_ids(one);
  EXPECT_EQ(ids, kdf::derived_key_ids(same_key));
  EXPECT_NE(ids.first, ids.second);
  EXPECT_NE(ids, kdf::derived_key_ids(other));
  EXPECT_TRUE(std::ranges::equal(kdf::derive_settings_key(one).bytes(), kdf::derive_settings_key(same_key).bytes()));
  EXPECT_FALSE(std::ranges::equal(kdf::derive_settings_key(one).bytes(), kdf::derive_settings_key(other).bytes()));
}

TEST(Salt, IsSixteenBytesFromTheEntropySource) {
  {
    testing::CountingRandom counting(0xA0);
    auto salt = kdf::generate_salt();
    ASSERT_TRUE(salt.has_value());
    // Counting up from 0xA0, the sixteenth byte is 0xA0 + 15 = 0xAF; first and last together show
    // that the whole salt was filled in order.
    EXPECT_EQ((*salt)[0], 0xA0);
    EXPECT_EQ((*salt)[15], 0xAF);
  }
  testing::FailingRandom failing;
  EXPECT_EQ(kdf::generate_salt().error(), CryptoError::Rng);
}

}  // namespace
}  // namespace gornbrim::sync
