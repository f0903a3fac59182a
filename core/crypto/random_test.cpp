#include "core/crypto/random.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

namespace gornbrim::crypto {
namespace {

// A global because a source is a plain function pointer and can carry no state.
std::vector<std::size_t> requests;

int recording_source(void *buffer, std::size_t length) {
  requests.push_back(length);
  std::memset(buffer, 0x5A, length);
  return 0;
}

int failing_source(void *, std::size_t) { return -1; }

// The log and the installed source outlive a single test, so the log is cleared before each one
// and the system's source restored after it, even when an ASSERT returns early.
class RandomSource : public ::testing::Test {
 protected:
  void SetUp() override { requests.clear(); }
  void TearDown() override { random::set_source_for_testing(nullptr); }
};

TEST(RandomBytes, FillsLargeBuffersCompletely) {
  // Many requests of at most 256 bytes; a stuck tail of zeros would fail here.
  std::vector<std::uint8_t> big(1 << 20, 0);
  ASSERT_TRUE(random_bytes(big).has_value());
  std::array<std::size_t, 256> counts{};
  for (auto b : big) ++counts[b];
  for (std::size_t c : counts) {
    // 2^20 bytes over 256 values give 4096 each with a standard deviation of about 64, so both
    // bounds lie more than nine deviations away and a chance failure is negligible.
    EXPECT_GT(c, 3500u);  // expected 4096 each
    EXPECT_LT(c, 4700u);
  }
}

TEST(RandomBytes, EmptyRequestSucceeds) { EXPECT_TRUE(random_bytes({}).has_value()); }

TEST_F(RandomSource, AsksForAtMost256BytesARequestAndNothingForAnEmptyBuffer) {
  random::set_source_for_testing(recording_source);
  std::vector<std::uint8_t> buffer(600);
  ASSERT_TRUE(random::fill(buffer).has_value());
  EXPECT_EQ(requests, (std::vector<std::size_t>{256, 256, 88}));
  // The last byte is set only if each request is written after the one before it.
  EXPECT_EQ(buffer.back(), 0x5A);

  requests.clear();
  ASSERT_TRUE(random::fill({}).has_value());
  EXPECT_TRUE(requests.empty());
}

TEST_F(RandomSource, TheRecordModelDrawsFromTheSameSource) {
  random::set_source_for_testing(recording_source);
  std::array<std::uint8_t, 16> id{};
  ASSERT_TRUE(random_bytes(id).has_value());
  EXPECT_EQ(requests, (std::vector<std::size_t>{16}));
}

TEST_F(RandomSource, AFailedRequestIsReported) {
  random::set_source_for_testing(failing_source);
  std::array<std::uint8_t, 8> buffer{};
  auto filled = random::fill(buffer);
  ASSERT_FALSE(filled.has_value());
  EXPECT_EQ(filled.error(), RandomError::Unavailable);
  EXPECT_EQ(message(filled.error()), "the system's secure random source is unavailable");
}

}  // namespace
}  // namespace gornbrim::crypto
