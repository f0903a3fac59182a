/*
 * Tests wrapping and unwrapping through one fixture with a fixed wrapping key and a fixed master
 * key, so that only the nonce varies between wraps. The cases are the round trip for each purpose,
 * fresh nonces, malformed input, changed bytes and a failing random source. Helper objects that
 * last until the end of their test watch the wiping or make the random source fail.
 */
#include "core/sync/keys/wrap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/random_source.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;

struct WrapFixture : ::testing::Test {
  std::array<std::uint8_t, key_size> wrapping{};
  MasterKey master = make_master();

  WrapFixture() {
    // Bytes 0x90 to 0xaf, none of which occurs in the master key's 0x00 to 0x1f.
    for (std::size_t i = 0; i < wrapping.size(); ++i) wrapping[i] = static_cast<std::uint8_t>(0x90 + i);
  }
  static MasterKey make_master() {
    std::array<std::uint8_t, key_size> bytes;
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
    return MasterKey::from_bytes(bytes);
  }
  wrap::WrappedKey wrapped(WrapPurpose purpose) {
    auto out = wrap::wrap_master_key(wrapping, master, purpose);
    EXPECT_TRUE(out.has_value());
    return *out;
  }
  std::expected<MasterKey, CryptoError> unwrap(std::span<const std::uint8_t> bytes, WrapPurpose purpose) {
    return wrap::unwrap_master_key(wrapping, bytes, purpose);
  }
};

TEST_F(WrapFixture, UnwrapsForItsOwnPurposeOnly) {
  for (WrapPurpose purpose : {WrapPurpose::MkPw, WrapPurpose::MkRk, WrapPurpose::MkPair}) {
    SCOPED_TRACE(static_cast<int>(purpose));
    wrap::WrappedKey w = wrapped(purpose);
    EXPECT_EQ(w[0], 0x01);
    auto back = unwrap(w, purpose);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(std::ranges::equal(back->bytes(), master.bytes()));
    for (WrapPurpose other : {WrapPurpose::MkPw, WrapPurpose::MkRk, WrapPurpose::MkPair}) {
      if (other != purpose) {
        EXPECT_EQ(message(unwrap(w, other).error()), "decryption failed");
      }
    }
  }
}

TEST_F(WrapFixture, TwoWrapsDifferAndBothUnwrap) {
  wrap::WrappedKey first = wrapped(WrapPurpose::MkRk), second = wrapped(WrapPurpose::MkRk);
  // Key, master key and purpose are the same for both, so only the random nonce can make them
  // differ.
  EXPECT_NE(first, second);
  EXPECT_TRUE(unwrap(first, WrapPurpose::MkRk).has_value());
  EXPECT_TRUE(unwrap(second, WrapPurpose::MkRk).has_value());
}

TEST_F(WrapFixture, RefusesOtherLengthsAndVersionsAsMalformed) {
  wrap::WrappedKey w = wrapped(WrapPurpose::MkPw);
  // 72, 74 and 73 bytes: the last has the right length and is refused for its version alone.
  Bytes shorter(w.begin(), w.end() - 1), longer(w.begin(), w.end()), version2(w.begin(), w.end());
  longer.push_back(0);
  version2[0] = 0x02;
  for (const Bytes &bad : {shorter, longer, version2, Bytes{}}) {
    EXPECT_EQ(message(unwrap(bad, WrapPurpose::MkPw).error()), "malformed encrypted data") << bad.size();
  }
}

TEST_F(WrapFixture, EveryChangedByteIsRefusedAndLeavesOnlyZerosBehind) {
  wrap::WrappedKey w = wrapped(WrapPurpose::MkPw);
  testing::WipeRecorder recorder;
  for (std::size_t i = 0; i < w.size(); ++i) {
    wrap::WrappedKey changed = w;
    changed[i] ^= 0x01;
    auto refused = unwrap(changed, WrapPurpose::MkPw);
    ASSERT_FALSE(refused.has_value()) << i;
    // Index 0 is the version, refused before any decryption. Indexes 1 to 72 are nonce, ciphertext
    // and tag, where a change shows only when the tag is checked.
    EXPECT_EQ(refused.error(), i == 0 ? CryptoError::Malformed : CryptoError::Decrypt) << i;
  }
  wrapping[0] ^= 1;
  EXPECT_EQ(unwrap(w, WrapPurpose::MkPw).error(), CryptoError::Decrypt);
  // Indexes 1 to 72 make 72 attempts and the changed wrapping key one more: 73, the same number as
  // w.size().
  EXPECT_EQ(recorder.count(key_size), w.size());  // one decryption block per attempt past the version
  EXPECT_TRUE(recorder.all_zeroed());
}

TEST_F(WrapFixture, ReportsAFailedEntropySource) {
  // From here on the nonce cannot be filled, so wrapping stops before it seals.
  testing::FailingRandom failing;
  EXPECT_EQ(message(wrap::wrap_master_key(wrapping, master, WrapPurpose::MkPw).error()),
            "system random number generator failed");
}

}  // namespace
}  // namespace gornbrim::sync
