/*
 * Checks that key boxes and secret buffers wipe what they give up. A WipeRecorder gathers the
 * blocks they free, with size and whether they were zeroed, so the tests can count releases after
 * moves, growth and destruction. It is declared before the holders it watches, and where the final
 * release matters they sit in an inner scope that ends first.
 */
#include "core/crypto/secret.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "tests/support/wipe_recorder.h"

namespace gornbrim::crypto {
namespace {

using testing::WipeRecorder;

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(KeyBox, TakesTheCallersBytesAndWipesThemAndItsOwnBlock) {
  WipeRecorder recorder;
  std::array<std::uint8_t, 32> given;
  given.fill(0xA5);
  {
    KeyBox<32> box = KeyBox<32>::take(given);
    EXPECT_TRUE(all_zero(given));
    EXPECT_TRUE(std::all_of(box.bytes().begin(), box.bytes().end(), [](std::uint8_t b) { return b == 0xA5; }));
    KeyBox<32> moved = std::move(box);  // hands over the block: nothing is freed or copied
    EXPECT_TRUE(recorder.freed().empty());
    EXPECT_EQ(moved.bytes()[0], 0xA5);
  }
  // Two boxes were destroyed but only one block was freed: the moved-from box holds null, and
  // releasing null does nothing.
  ASSERT_EQ(recorder.freed().size(), 1u);
  EXPECT_EQ(recorder.freed()[0].size, 32u);
  EXPECT_TRUE(recorder.all_zeroed());
}

TEST(KeyBox, AssigningOverAKeyWipesTheOldOne) {
  WipeRecorder recorder;
  std::array<std::uint8_t, 16> a{1}, b{2};
  KeyBox<16> kept = KeyBox<16>::take(a);
  kept = KeyBox<16>::take(b);
  // The one freed block is the old key's; the temporary on the right gave its own block away.
  ASSERT_EQ(recorder.freed().size(), 1u);
  EXPECT_TRUE(recorder.all_zeroed());
  EXPECT_EQ(kept.bytes()[0], 2);
}

TEST(SecretBuffer, GrowingShrinkingAndReleasingLeaveNoCopyBehind) {
  WipeRecorder recorder;
  {
    SecretBuffer buffer(4);
    std::ranges::fill(buffer.span(), 0x11);
    buffer.append(std::array<std::uint8_t, 3>{0x22, 0x22, 0x22});  // grows into a new block
    ASSERT_EQ(recorder.freed().size(), 1u);
    EXPECT_EQ(recorder.freed()[0].size, 4u);
    EXPECT_TRUE(recorder.freed()[0].zeroed);
    EXPECT_EQ(buffer.size(), 7u);
    // Capacity doubles from 4 to 8, as that exceeds the 7 bytes needed.
    EXPECT_EQ(buffer.capacity(), 8u);

    buffer.resize(2);  // shrinks in place: the cut bytes are wiped at once
    EXPECT_EQ(recorder.freed().size(), 1u);
    // Looks past size() on purpose, up to the capacity, to see the spare bytes too.
    EXPECT_TRUE(all_zero({buffer.data() + 2, buffer.capacity() - 2}));
    buffer.resize(5);  // grows again within the block: the new bytes are zeros
    EXPECT_EQ((std::vector<std::uint8_t>(buffer.span().begin(), buffer.span().end())),
              (std::vector<std::uint8_t>{0x11, 0x11, 0, 0, 0}));

    SecretBuffer other = std::move(buffer);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(other.size(), 5u);
    // The move passed the block on, so the count still shows only the release from growing.
    EXPECT_EQ(recorder.freed().size(), 1u);
  }
  // The second release is the block now owned by other; buffer has none left.
  ASSERT_EQ(recorder.freed().size(), 2u);
  EXPECT_EQ(recorder.freed()[1].size, 8u);  // the whole block, spare capacity included
  EXPECT_TRUE(recorder.all_zeroed());
}

TEST(SecretBuffer, PushBackReserveAndClear) {
  WipeRecorder recorder;
  SecretBuffer buffer;
  buffer.reserve(2);
  // The reserved block holds two bytes, so the third push moves to a block of max(3, 4) = 4 and
  // frees the first one.
  for (std::uint8_t b : {1, 2, 3}) buffer.push_back(b);
  EXPECT_EQ(buffer.size(), 3u);
  EXPECT_EQ(buffer[2], 3);
  buffer.clear();
  EXPECT_TRUE(buffer.empty());
  EXPECT_TRUE(all_zero({buffer.data(), buffer.capacity()}));
  EXPECT_TRUE(recorder.all_zeroed());
}

TEST(Wipe, OverwritesWithZeros) {
  std::array<std::uint8_t, 5> bytes{1, 2, 3, 4, 5};
  wipe(bytes.data(), 3);
  EXPECT_EQ(bytes, (std::array<std::uint8_t, 5>{0, 0, 0, 4, 5}));
}

}  // namespace
}  // namespace gornbrim::crypto
