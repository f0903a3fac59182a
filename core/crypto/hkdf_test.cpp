/*
 * Checks Hkdf against the RFC 5869 vectors and against a second, independent expansion. Both ways
 * into the class are covered: extract from salt and key material, and the constructor that takes a
 * finished PRK. The expand helper records a failure if the call is refused and hands the bytes
 * back, so the tests compare plain vectors.
 */
#include "core/crypto/hkdf.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>
#include <vector>

#include "core/crypto/test_vectors.h"

namespace gornbrim::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixed-extent span always covers 32 bytes, so prk must hold at least that many.
Hkdf from_prk(const Bytes &prk) {
  return Hkdf(KeyBox<32>::copy_of(std::span<const std::uint8_t, 32>(prk.data(), 32)));
}

Bytes expand(const Hkdf &hkdf, const Bytes &info, std::size_t length) {
  Bytes out(length);
  EXPECT_TRUE(hkdf.expand(info, out).has_value());
  return out;
}

// HKDF-Expand written out with libsodium's HMAC-SHA256: an implementation apart from OpenSSL's.
Bytes expand_by_hand(const Bytes &prk, const Bytes &info, std::size_t length) {
  // t is the previous block. It starts empty, so the first HMAC covers only info and the counter
  // byte.
  Bytes out, t;
  // The counter is one byte and starts at 1. The longest allowed output, 8160 bytes, ends after
  // block 255, before a wrapped counter could be used.
  for (std::uint8_t counter = 1; out.size() < length; ++counter) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    crypto_auth_hmacsha256_update(&state, t.data(), t.size());
    crypto_auth_hmacsha256_update(&state, info.data(), info.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    // Resized only after the old t was hashed; doing it earlier would feed 32 zeros into the first
    // block.
    t.resize(32);
    crypto_auth_hmacsha256_final(&state, t.data());
    out.insert(out.end(), t.begin(), t.end());
  }
  // Whole blocks were appended, so the surplus is cut: 100 bytes take four blocks, 128 bytes, less
  // 28.
  out.resize(length);
  return out;
}

TEST(Hkdf, MatchesRfc5869AppendixAExtractAndExpandAndExpandOnly) {
  auto cases = testing::read_vectors("rfc-5869-HKDF-SHA256.txt");
  ASSERT_EQ(cases.size(), 3u);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text("IKM"));
    Bytes ikm = c.bytes("IKM"), salt = c.bytes("salt"), info = c.bytes("info"), prk = c.bytes("PRK");
    Bytes okm = c.bytes("OKM");
    std::size_t length = std::stoul(c.text("L"));
    ASSERT_EQ(okm.size(), length);

    Hkdf extracted = Hkdf::extract(salt, ikm);
    EXPECT_EQ(Bytes(extracted.prk().begin(), extracted.prk().end()), prk);
    EXPECT_EQ(expand(extracted, info, length), okm);
    // Starts from the vector's own PRK, so expand is checked even if extract is wrong.
    EXPECT_EQ(expand(from_prk(prk), info, length), okm);
  }
}

TEST(Hkdf, AnEmptySaltIsThirtyTwoZeros) {
  Bytes ikm(22, 0x0b);
  Hkdf empty = Hkdf::extract({}, ikm), zeros = Hkdf::extract(Bytes(32, 0), ikm);
  EXPECT_TRUE(std::ranges::equal(empty.prk(), zeros.prk()));
  // Extract is HMAC keyed with the salt over the key material, so empty material must equal the
  // HMAC of an empty message.
  Hkdf no_ikm = Hkdf::extract(Bytes(32, 1), {});
  Bytes expected(32);
  crypto_auth_hmacsha256(expected.data(), nullptr, 0, Bytes(32, 1).data());
  EXPECT_TRUE(std::ranges::equal(no_ikm.prk(), expected));
}

TEST(Hkdf, ExpandsLongInfoAndTheLongestOutputAndRefusesLonger) {
  Bytes prk(32);
  for (std::size_t i = 0; i < prk.size(); ++i) prk[i] = static_cast<std::uint8_t>(i * 7);
  Hkdf hkdf = from_prk(prk);
  // Longer, then shorter and empty again: a call keeps nothing of the one before it.
  for (std::size_t info_size : {0u, 1u, 1024u, 3000u, 1u, 0u}) {
    Bytes info(info_size, 0x3c);
    EXPECT_EQ(expand(hkdf, info, 100), expand_by_hand(prk, info, 100)) << info_size;
  }
  EXPECT_EQ(expand(hkdf, {}, Hkdf::max_output), expand_by_hand(prk, {}, Hkdf::max_output));
  Bytes too_long(Hkdf::max_output + 1);
  auto refused = hkdf.expand({}, too_long);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), HkdfError::OutputTooLong);
}

}  // namespace
}  // namespace gornbrim::crypto
