/*
 * Checks hmac_sha256 against the RFC 4231 vectors and one fixed value for empty input, then checks
 * the tag comparison on equal, differing and shortened inputs.
 */
#include "core/crypto/hmac.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/crypto/test_vectors.h"

namespace gornbrim::crypto {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(HmacSha256, MatchesRfc4231) {
  auto cases = testing::read_vectors("rfc-4231-sha256.txt");
  ASSERT_EQ(cases.size(), 6u);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text("Key"));
    Sha256Digest mac = hmac_sha256(c.bytes("Key"), c.bytes("Msg"));
    EXPECT_EQ(Bytes(mac.begin(), mac.end()), c.bytes("MD"));
  }
}

TEST(HmacSha256, EmptyKeyAndMessageAreValidInputs) {
  // HMAC-SHA256("", ""), as Python's hmac module gives it.
  Sha256Digest mac = hmac_sha256({}, {});
  EXPECT_EQ(Bytes(mac.begin(), mac.end()),
            testing::from_hex("b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"));
}

TEST(EqualInConstantTime, ComparesLengthAndEveryByte) {
  // c differs from a in its last byte only, so a comparison that stopped early would miss it; d is
  // a prefix of a, so only the length tells them apart.
  Bytes a = {1, 2, 3}, b = {1, 2, 3}, c = {1, 2, 4}, d = {1, 2};
  EXPECT_TRUE(equal_in_constant_time(a, b));
  EXPECT_FALSE(equal_in_constant_time(a, c));
  EXPECT_FALSE(equal_in_constant_time(a, d));
  EXPECT_TRUE(equal_in_constant_time({}, {}));
}

}  // namespace
}  // namespace gornbrim::crypto
