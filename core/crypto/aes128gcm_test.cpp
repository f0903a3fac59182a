/*
 * Checks AES-128-GCM against vectors from a text file, opening each case and sealing the valid
 * ones back. A short hand-made message then goes through in-place sealing, single-bit changes and
 * in-place opening.
 */
#include "core/crypto/aes128gcm.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/crypto/test_vectors.h"

namespace gornbrim::crypto::aes128gcm {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(Aes128Gcm, MatchesNistVectorsAndRefusesTheirForgedTags) {
  auto cases = testing::read_vectors("aes128gcm-nist.txt");
  ASSERT_EQ(cases.size(), 100u);
  // Counted so that the test fails if the refusal branch is not reached for exactly 25 of the 100
  // cases.
  int forged = 0;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text("Key") + " " + c.text("IV"));
    Bytes key = c.bytes("Key"), iv = c.bytes("IV"), aad = c.bytes("AAD"), ct = c.bytes("CT"), tag = c.bytes("Tag");
    Bytes sealed = ct;
    sealed.insert(sealed.end(), tag.begin(), tag.end());
    Key k(key.data(), key_size);
    Nonce n(iv.data(), nonce_size);
    Bytes opened(ct.size());
    auto got = open(opened, sealed, aad, n, k);
    if (c.has("Result")) {
      ++forged;
      EXPECT_EQ(got.error(), AesGcmError::Forged);
      // The vector began as zeros, but open decrypts into it before it checks the tag, so this
      // looks for the wipe.
      EXPECT_EQ(opened, Bytes(ct.size(), 0));
      continue;
    }
    Bytes pt = c.bytes("PT");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(opened, pt);
    Bytes out(pt.size() + tag_size);
    ASSERT_TRUE(seal(out, pt, aad, n, k).has_value());
    EXPECT_EQ(out, sealed);
  }
  EXPECT_EQ(forged, 25);
}

TEST(Aes128Gcm, WorksInPlaceAndRefusesEveryFlippedBit) {
  Bytes key(key_size, 7), nonce(nonce_size, 9), aad = {1, 2, 3};
  // Four message bytes, then 16 bytes of room for the tag.
  Bytes buffer = {'a', 'b', 'c', 'd', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(seal(buffer, std::span(buffer).first(4), aad, Nonce(nonce.data(), nonce_size),
                   Key(key.data(), key_size)));
  for (std::size_t bit = 0; bit < buffer.size() * 8; ++bit) {
    Bytes changed = buffer, out(4);
    // Bit 37, for example, is byte 4 with mask 1 << 5, in the first byte of the tag.
    changed[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
    EXPECT_FALSE(open(out, changed, aad, Nonce(nonce.data(), nonce_size), Key(key.data(), key_size))) << bit;
  }
  Bytes other_aad = {1, 2, 4}, out(4);
  EXPECT_FALSE(open(out, buffer, other_aad, Nonce(nonce.data(), nonce_size), Key(key.data(), key_size)));
  EXPECT_FALSE(open(out, std::span(buffer).first(15), aad, Nonce(nonce.data(), nonce_size), Key(key.data(), key_size)));
  // Comes last because it overwrites the sealed bytes that the checks above read.
  ASSERT_TRUE(open(std::span(buffer).first(4), buffer, aad, Nonce(nonce.data(), nonce_size), Key(key.data(), key_size)));
  EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + 4), (Bytes{'a', 'b', 'c', 'd'}));
}

}  // namespace
}  // namespace gornbrim::crypto::aes128gcm
