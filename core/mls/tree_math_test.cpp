/*
 * Checks the index arithmetic against a drawn tree of eight leaves and the one-leaf edge case.
 */
#include "core/mls/tree_math.h"

#include <gtest/gtest.h>

namespace gornbrim::mls::tree_math {
namespace {

using Path = std::vector<std::uint32_t>;

// The tree of eight leaves drawn in RFC 9420 section 4.1: root 7, leaves 0, 2, …, 14.
TEST(TreeMath, PathsAndAncestorsInATreeOfEightLeaves) {
  EXPECT_EQ(root(8), 7u);
  EXPECT_EQ(direct_path(0, 8), (Path{1, 3, 7}));
  EXPECT_EQ(copath(0, 8), (Path{2, 5, 11}));
  EXPECT_EQ(direct_path(10, 8), (Path{9, 11, 7}));
  // Node 10 climbs through 9 and 11 to 7, and the siblings met on the way are 8, 13 and 3.
  EXPECT_EQ(copath(10, 8), (Path{8, 13, 3}));
  EXPECT_EQ(direct_path(7, 8), Path{});
  EXPECT_EQ(copath(7, 8), Path{});
  EXPECT_EQ(direct_path(16, 8), Path{});  // outside the tree
  EXPECT_EQ(common_ancestor(0, 2), 1u);
  EXPECT_EQ(common_ancestor(0, 14), 7u);
  EXPECT_EQ(common_ancestor(8, 12), 11u);
  // Node 9 is the parent of 10, so the answer is one of the arguments.
  EXPECT_EQ(common_ancestor(9, 10), 9u);
  EXPECT_EQ(common_ancestor(4, 4), 4u);
  EXPECT_EQ(node_of_leaf(5), 10u);
  EXPECT_EQ(level(7), 3u);
  EXPECT_EQ(root(1), 0u);
  // With one leaf, node 0 is both leaf and root.
  EXPECT_EQ(parent(0, 1), std::nullopt);
}

}  // namespace
}  // namespace gornbrim::mls::tree_math
