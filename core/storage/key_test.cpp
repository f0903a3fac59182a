/*
 * Checks that making a key zeroes its source but keeps the bytes, that generated keys differ, and
 * that the key text has the expected form.
 */
#include "core/storage/key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "core/storage/cipher/test_db.h"

namespace gornbrim {
namespace {

TEST(DbKey, FromBytesCopiesThenWipesTheCallersBytes) {
  testing::Key given = testing::test_key(7);
  // from_bytes zeroes its argument, so the reference copy stays apart.
  testing::Key caller = given;
  DbKey key = DbKey::from_bytes(caller);
  EXPECT_TRUE(std::all_of(caller.begin(), caller.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_TRUE(std::equal(key.bytes().begin(), key.bytes().end(), given.begin()));
}

TEST(DbKey, GenerateGivesFreshKeys) {
  auto a = DbKey::generate();
  auto b = DbKey::generate();
  ASSERT_TRUE(a.has_value());
  ASSERT_TRUE(b.has_value());
  EXPECT_FALSE(std::equal(a->bytes().begin(), a->bytes().end(), b->bytes().begin()));
}

TEST(KeyText, IsTheRawKeyFormInLowercaseHex) {
  for (std::uint8_t seed : {0, 1, 200}) {
    testing::Key bytes = testing::test_key(seed);
    // Built before from_bytes zeroes the bytes it is derived from.
    std::string expected = testing::key_text(bytes);
    DbKey key = DbKey::from_bytes(bytes);
    KeyText text(key);
    EXPECT_EQ(text.view().size(), 67u);
    EXPECT_EQ(text.view(), expected);
  }
  // No uppercase digit, whatever the bytes.
  testing::Key high;
  high.fill(0xAB);
  std::string digits;
  for (int i = 0; i < 32; ++i) digits += "ab";
  // The temporary KeyText lives until the end of this full expression, so the view stays valid for
  // the comparison.
  EXPECT_EQ(KeyText(DbKey::from_bytes(high)).view(), "x'" + digits + "'");
}

}  // namespace
}  // namespace gornbrim
