/*
 * Pins the generator to exact values and checks how a 64-bit seed folds into its 32-bit state.
 */
#include "app/src/services/music_cache/rng.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

namespace brimgorn {
namespace {

TEST(Rng, GivesThePublishedMulberry32Sequence) {
  Rng rng(0);
  // Exact comparison holds because each value is a 32-bit integer over 2³², which a double stores
  // without rounding.
  EXPECT_EQ(rng.next(), 0.26642920868471265);
  EXPECT_EQ(rng.next(), 0.0003297457005828619);
  EXPECT_EQ(rng.next(), 0.2232720274478197);
}

TEST(Rng, TakesTheSeedModulo2To32) {
  struct Case {
    std::int64_t seed;
    std::int64_t same;
  };
  // For the last case 5·2³² + 9 leaves 9.
  for (const Case &c : std::initializer_list<Case>{
           {std::int64_t{1} << 32, 0}, {-1, (std::int64_t{1} << 32) - 1}, {(std::int64_t{5} << 32) + 9, 9}}) {
    SCOPED_TRACE(c.seed);
    Rng a(c.seed), b(c.same);
    for (int i = 0; i < 4; ++i) {
      const double value = a.next();
      EXPECT_EQ(value, b.next());
      EXPECT_GE(value, 0.0);
      EXPECT_LT(value, 1.0);
    }
  }
  EXPECT_NE(Rng(1).next(), Rng(0).next());
}

}  // namespace
}  // namespace brimgorn
