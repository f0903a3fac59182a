#include "core/crypto/random.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace gornbrim::crypto {
namespace {

TEST(RandomBytes, FillsLargeBuffersCompletely) {
  // More than getrandom hands out in one call, so the loop over short reads is exercised.
  std::vector<std::uint8_t> big(1 << 20, 0);
  ASSERT_TRUE(random_bytes(big).has_value());
  std::array<std::size_t, 256> counts{};
  for (auto b : big) ++counts[b];
  for (std::size_t c : counts) {
    EXPECT_GT(c, 3500u);  // expected 4096 each; a stuck tail of zeros would fail here
    EXPECT_LT(c, 4700u);
  }
}

TEST(RandomBytes, EmptyRequestSucceeds) { EXPECT_TRUE(random_bytes({}).has_value()); }

}  // namespace
}  // namespace gornbrim::crypto
