/*
 * Checks DeviceKey against a published Ed25519 vector and follows its secret bytes through
 * generation, rebuilding and destruction. Test doubles replace the entropy source or record wipes,
 * so each is declared before the call it has to affect.
 */
#include "core/sync/keys/device.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/random_source.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace device_test {

using Bytes = std::vector<std::uint8_t>;

using testing::bytes_of;
using testing::filled;

TEST(DeviceKey, FromSeedGivesRfc8032sKeyPairAndZeroesTheSeed) {
  // RFC 8032, section 7.1, TEST 1 (the empty message).
  auto seed_bytes = testing::from_hex("9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60");
  // from_seed zeroes the array it is given, so seed_bytes stays behind as the copy to compare
  // key.seed() with.
  std::array<std::uint8_t, DeviceKey::seed_size> seed;
  std::copy(seed_bytes.begin(), seed_bytes.end(), seed.begin());
  DeviceKey key = DeviceKey::from_seed(seed);
  EXPECT_EQ(seed, (std::array<std::uint8_t, DeviceKey::seed_size>{}));
  EXPECT_EQ(bytes_of(key.seed()), seed_bytes);
  EXPECT_EQ(bytes_of(key.public_key()),
            testing::from_hex("d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a"));
  EXPECT_EQ(bytes_of(key.sign({})),
            testing::from_hex("e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e06522490155"
                              "5fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24655141438e7a100b"));
}

TEST(DeviceKey, GenerateDrawsTheSeedThatFromSeedRebuilds) {
  // Bytes count up from 0x20, so the drawn seed is 0x20 to 0x3F, which the loop below writes out
  // again.
  testing::CountingRandom counting(0x20);
  testing::WipeRecorder wipes;
  auto generated = DeviceKey::generate();
  ASSERT_TRUE(generated.has_value());
  // The drawn seed went through a wiping box.
  EXPECT_EQ(wipes.count(DeviceKey::seed_size), 1u);
  EXPECT_TRUE(wipes.all_zeroed());

  std::array<std::uint8_t, DeviceKey::seed_size> seed;
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(0x20 + i);
  EXPECT_EQ(bytes_of(generated->seed()), bytes_of(seed));
  // Zeroes seed, so the comparison with generated->seed() has to come first.
  DeviceKey rebuilt = DeviceKey::from_seed(seed);
  EXPECT_EQ(rebuilt.public_key(), generated->public_key());
  EXPECT_EQ(seed, (std::array<std::uint8_t, DeviceKey::seed_size>{}));
}

TEST(DeviceKey, GenerateReportsAFailedRandomSource) {
  testing::FailingRandom failing;
  auto key = DeviceKey::generate();
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), CryptoError::Rng);
}

TEST(DeviceKey, WipesItsSecretKeyWhenDropped) {
  auto seed = filled<DeviceKey::seed_size>(0x77);
  // Outlives the key: the braces on the next line destroy the key before the wipes are counted.
  testing::WipeRecorder wipes;
  { DeviceKey key = DeviceKey::from_seed(seed); }
  // Counting by size leaves out the 32-byte wipe of the caller's seed in from_seed.
  EXPECT_EQ(wipes.count(64), 1u);  // libsodium's secret key: seed and public key
  EXPECT_TRUE(wipes.all_zeroed());
}

}  // namespace device_test
}  // namespace gornbrim::sync
