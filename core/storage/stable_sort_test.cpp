#include "core/storage/stable_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace gornbrim {
namespace {

struct Item {
  int key;
  std::string tag;  // where it came from; not compared
  bool operator==(const Item &) const = default;
};

// Checked against the standard library's stable sort (fine under g++) on runs full of ties,
// including the empty and one-item runs and runs already sorted or reversed.
TEST(StableSort, AgreesWithTheStandardStableSortOnRunsFullOfTies) {
  std::mt19937 random(11);
  const auto by_key = [](const Item &a, const Item &b) { return a.key < b.key; };
  for (std::size_t size : {0u, 1u, 2u, 3u, 17u, 64u, 1000u}) {
    for (int keys : {1, 3, 50}) {
      std::vector<Item> items;
      for (std::size_t i = 0; i < size; ++i) {
        items.push_back({static_cast<int>(random() % static_cast<unsigned>(keys)), std::to_string(i)});
      }
      for (int shape = 0; shape < 3; ++shape) {
        SCOPED_TRACE(testing::Message() << size << " items, " << keys << " keys, shape " << shape);
        std::vector<Item> input = items;
        if (shape == 1) std::ranges::stable_sort(input, by_key);
        if (shape == 2) std::ranges::reverse(input);
        std::vector<Item> want = input;
        std::ranges::stable_sort(want, by_key);
        store::stable_sort(input, by_key);
        EXPECT_EQ(input, want);
      }
    }
  }
}

}  // namespace
}  // namespace gornbrim
