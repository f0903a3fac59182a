// Array-based tree arithmetic (RFC 9420 section 4.1 and Appendix C): nodes of a tree with n
// leaves are numbered left to right, leaves at even indices, so leaf L is node 2L. MLS trees
// always hold a power of two leaves; these functions take n as given. Pure, constexpr-free
// arithmetic on 32-bit indices; callers keep n below 2^31.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace gornbrim::mls::tree_math {

// Leaves are level 0; a node's level is one more than its children's.
std::uint32_t level(std::uint32_t node);
// The number of nodes of a tree with n leaves.
std::uint32_t node_width(std::uint32_t n_leaves);
std::uint32_t root(std::uint32_t n_leaves);
inline std::uint32_t node_of_leaf(std::uint32_t leaf) { return 2 * leaf; }
inline bool is_leaf(std::uint32_t node) { return node % 2 == 0; }

// Children of a parent node; none for a leaf.
std::optional<std::uint32_t> left(std::uint32_t node);
std::optional<std::uint32_t> right(std::uint32_t node);
// None for the root, and for a node outside the tree.
std::optional<std::uint32_t> parent(std::uint32_t node, std::uint32_t n_leaves);
std::optional<std::uint32_t> sibling(std::uint32_t node, std::uint32_t n_leaves);

// From the node's parent up to the root; empty for the root.
std::vector<std::uint32_t> direct_path(std::uint32_t node, std::uint32_t n_leaves);
// The siblings of the node and of its ancestors below the root.
std::vector<std::uint32_t> copath(std::uint32_t node, std::uint32_t n_leaves);
// The lowest node whose subtree holds both nodes.
std::uint32_t common_ancestor(std::uint32_t x, std::uint32_t y);

}  // namespace gornbrim::mls::tree_math
