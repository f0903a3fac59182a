/*
 * Finds relatives in the tree from the bits of a node's index, with no stored links. The number of
 * trailing one bits is the level, and the other relations flip or set bits just above them. The
 * path functions repeat parent and sibling until these give nothing, which happens at the root.
 */
#include "core/mls/tree_math.h"

#include <bit>

namespace gornbrim::mls::tree_math {

std::uint32_t level(std::uint32_t node) { return static_cast<std::uint32_t>(std::countr_one(node)); }

std::uint32_t node_width(std::uint32_t n_leaves) { return n_leaves == 0 ? 0 : 2 * (n_leaves - 1) + 1; }

std::uint32_t root(std::uint32_t n_leaves) {
  std::uint32_t w = node_width(n_leaves);
  // For eight leaves the width is 15, whose highest power of two is 8, so the root is 7.
  return w == 0 ? 0 : (std::bit_floor(w)) - 1;
}

std::optional<std::uint32_t> left(std::uint32_t node) {
  std::uint32_t k = level(node);
  if (k == 0) return std::nullopt;
  return node ^ (1u << (k - 1));
}

std::optional<std::uint32_t> right(std::uint32_t node) {
  std::uint32_t k = level(node);
  if (k == 0) return std::nullopt;
  return node ^ (3u << (k - 1));
}

std::optional<std::uint32_t> parent(std::uint32_t node, std::uint32_t n_leaves) {
  if (node >= node_width(n_leaves) || node == root(n_leaves)) return std::nullopt;
  std::uint32_t k = level(node);
  std::uint32_t b = (node >> (k + 1)) & 1;
  // Node 10 has level 0 and b = 1: setting bit 0 gives 11 and clearing bit 1 gives 9.
  return (node | (1u << k)) ^ (b << (k + 1));
}

std::optional<std::uint32_t> sibling(std::uint32_t node, std::uint32_t n_leaves) {
  auto p = parent(node, n_leaves);
  if (!p) return std::nullopt;
  return node < *p ? right(*p) : left(*p);
}

std::vector<std::uint32_t> direct_path(std::uint32_t node, std::uint32_t n_leaves) {
  std::vector<std::uint32_t> path;
  for (auto p = parent(node, n_leaves); p; p = parent(*p, n_leaves)) path.push_back(*p);
  return path;
}

std::vector<std::uint32_t> copath(std::uint32_t node, std::uint32_t n_leaves) {
  std::vector<std::uint32_t> path;
  for (std::uint32_t x = node; auto s = sibling(x, n_leaves); x = *parent(x, n_leaves)) path.push_back(*s);
  return path;
}

std::uint32_t common_ancestor(std::uint32_t x, std::uint32_t y) {
  std::uint32_t lx = level(x) + 1, ly = level(y) + 1;
  if (lx <= ly && x >> ly == y >> ly) return y;
  // These two tests catch one node lying in the other's subtree, equal nodes included.
  if (ly <= lx && x >> lx == y >> lx) return x;
  std::uint32_t k = 0;
  while (x != y) {
    x >>= 1;
    y >>= 1;
    ++k;
  }
  // For 8 and 12 three shifts meet at 1, giving 8 + 4 - 1 = 11.
  return (x << k) + (1u << (k - 1)) - 1;
}

}  // namespace gornbrim::mls::tree_math
