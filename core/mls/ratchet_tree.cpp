/*
 * Keeps a group's ratchet tree as a flat array, leaves at even indices and parents at odd ones,
 * always padded to the full width of a power-of-two leaf count. A tree from the wire passes
 * through decode and from_wire, which check only its shape; verify then checks signatures, keys,
 * unmerged leaves and parent hashes. Tree hashes are computed on demand and cached beside the
 * nodes, so every edit has to clear the hashes from the changed node up to the root. Adding a leaf
 * keeps the parents above it and lists it there as unmerged, while updating or removing one blanks
 * them.
 */
#include "core/mls/ratchet_tree.h"

#include <algorithm>
#include <set>

#include "core/mls/tree_math.h"

namespace gornbrim::mls {
namespace {

// Finds the smallest power-of-two leaf count whose array holds the entries: for 5 entries, widths
// 1 and 3 are too small and 7 fits, giving 4 leaves.
std::uint32_t leaves_for_width(std::size_t entries) {
  std::uint32_t leaves = 1;
  while (tree_math::node_width(leaves) < entries) leaves *= 2;
  return leaves;
}

}  // namespace

// Expects an array of full width, from which the leaf count follows: 7 nodes give (7 + 1) / 2 = 4
// leaves. The later initializers read _nodes, so it has to be declared before _leaves and _hashes.
Tree::Tree(const CipherSuite &suite, std::vector<std::optional<Node>> nodes)
    : _suite(suite),
      _nodes(std::move(nodes)),
      _leaves(static_cast<std::uint32_t>((_nodes.size() + 1) / 2)),
      _hashes(_nodes.size()) {}

Tree Tree::with_leaf(const CipherSuite &suite, LeafNode leaf) {
  std::vector<std::optional<Node>> nodes;
  nodes.push_back(Node{std::move(leaf)});
  return Tree(suite, std::move(nodes));
}

std::expected<Tree, MlsError> Tree::from_wire(const CipherSuite &suite, RatchetTree nodes) {
  // A blank last entry is refused because to_wire strips trailing blanks, so each tree has a
  // single wire form.
  if (nodes.empty() || !nodes.back().has_value()) return std::unexpected(MlsError::InvalidTree);
  // Indices are 32-bit; a tree that large never decodes from bytes anyway.
  if (nodes.size() >= (std::size_t{1} << 31)) return std::unexpected(MlsError::InvalidTree);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i]) continue;
    bool is_leaf = std::holds_alternative<LeafNode>(nodes[i]->value);
    // Ties the kind of node to its index, which the later std::get calls rely on: a leaf at an odd
    // index would make them throw.
    if (is_leaf != tree_math::is_leaf(static_cast<std::uint32_t>(i))) return std::unexpected(MlsError::InvalidTree);
  }
  // Puts back the blanks that were left off the wire.
  nodes.resize(tree_math::node_width(leaves_for_width(nodes.size())));
  return Tree(suite, std::move(nodes));
}

// Success means well-formed bytes and shape only; signatures and parent hashes wait for verify.
std::expected<Tree, MlsError> Tree::decode(const CipherSuite &suite, ByteView bytes) {
  auto nodes = mls::decode<RatchetTree>(bytes);
  if (!nodes) return std::unexpected(nodes.error());
  return from_wire(suite, std::move(*nodes));
}

RatchetTree Tree::to_wire() const {
  std::size_t end = _nodes.size();
  while (end > 0 && !_nodes[end - 1]) --end;
  return RatchetTree(_nodes.begin(), _nodes.begin() + static_cast<std::ptrdiff_t>(end));
}

Bytes Tree::encode() const { return mls::encode(to_wire()); }

std::uint32_t Tree::root() const { return tree_math::root(_leaves); }

// Gives null both for a blank leaf and for an index past the tree. The pointer goes into _nodes,
// so it must not be kept across a call that resizes the tree or replaces the leaf.
const LeafNode *Tree::leaf(std::uint32_t leaf_index) const {
  if (leaf_index >= _leaves) return nullptr;
  const auto &n = _nodes[tree_math::node_of_leaf(leaf_index)];
  return n ? std::get_if<LeafNode>(&n->value) : nullptr;
}

// Null also when the index is that of a leaf; resolution and node_parent_hash use this to tell the
// cases apart.
const ParentNode *Tree::parent_node(std::uint32_t node) const {
  if (node >= _nodes.size()) return nullptr;
  const auto &n = _nodes[node];
  return n ? std::get_if<ParentNode>(&n->value) : nullptr;
}

std::vector<std::uint32_t> Tree::members() const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t i = 0; i < _leaves; ++i) {
    if (leaf(i)) out.push_back(i);
  }
  return out;
}

std::optional<std::uint32_t> Tree::find_leaf(const LeafNode &node) const {
  for (std::uint32_t i = 0; i < _leaves; ++i) {
    if (const LeafNode *l = leaf(i); l && *l == node) return i;
  }
  return std::nullopt;
}

// A node at level k spans 2^k - 1 indices to each side. Node 5 is at level 1, so it spans 4 to 6
// and covers leaves 2 and 3. The lower bound is tested by addition, since node - half is avoided
// in unsigned arithmetic.
bool Tree::covers(std::uint32_t node, std::uint32_t leaf_index) {
  std::uint32_t half = (1u << tree_math::level(node)) - 1;
  std::uint32_t at = tree_math::node_of_leaf(leaf_index);
  return at + half >= node && at <= node + half;
}

// Lists the fewest filled nodes that reach every member below a node, left to right. The result
// holds node indices, while `excluded` and unmerged_leaves hold leaf indices. With node 1 filled
// and listing leaf 1 as unmerged, nodes 3 and 5 blank and leaves 2 and 3 filled, the resolution of
// node 3 is {1, 2, 4, 6}.
std::vector<std::uint32_t> Tree::resolution(std::uint32_t node, std::span<const std::uint32_t> excluded) const {
  std::vector<std::uint32_t> out;
  auto is_excluded = [&](std::uint32_t leaf_index) {
    return std::ranges::find(excluded, leaf_index) != excluded.end();
  };
  auto walk = [&](auto &self, std::uint32_t n) -> void {
    if (tree_math::is_leaf(n)) {
      if (_nodes[n] && !is_excluded(n / 2)) out.push_back(n);
      return;
    }
    if (const ParentNode *p = parent_node(n)) {
      out.push_back(n);
      for (std::uint32_t l : p->unmerged_leaves) {
        if (!is_excluded(l)) out.push_back(tree_math::node_of_leaf(l));
      }
      return;
    }
    self(self, *tree_math::left(n));
    self(self, *tree_math::right(n));
  };
  walk(walk, node);
  return out;
}

std::vector<std::uint32_t> Tree::filtered_direct_path(std::uint32_t leaf_index) const {
  std::vector<std::uint32_t> out;
  std::uint32_t from = tree_math::node_of_leaf(leaf_index);
  for (std::uint32_t n : tree_math::direct_path(from, _leaves)) {
    // The copath child is the child of n that does not hold the leaf.
    std::uint32_t l = *tree_math::left(n), r = *tree_math::right(n);
    std::uint32_t copath_child = covers(l, leaf_index) ? r : l;
    // With an empty resolution on the other side there is no one to encrypt a path secret to, so
    // the node is left out.
    if (!resolution(copath_child).empty()) out.push_back(n);
  }
  return out;
}

// Follows the order of filtered_direct_path, so entry i here is the child beside the path at entry
// i there.
std::vector<std::uint32_t> Tree::filtered_copath(std::uint32_t leaf_index) const {
  std::vector<std::uint32_t> out;
  for (std::uint32_t n : filtered_direct_path(leaf_index)) {
    std::uint32_t l = *tree_math::left(n), r = *tree_math::right(n);
    out.push_back(covers(l, leaf_index) ? r : l);
  }
  return out;
}

// Returns a reference into the cache, good only until the node or something below it changes or
// the tree is resized.
const Bytes &Tree::tree_hash(std::uint32_t node) const {
  auto &cached = _hashes[node];
  if (cached) return *cached;
  if (tree_math::is_leaf(node)) {
    const auto &n = _nodes[node];
    cached = _suite.hash(leaf_node_hash_input(node / 2, n ? &std::get<LeafNode>(n->value) : nullptr));
  } else {
    // Holding this reference while the right side is hashed works because the recursion fills
    // cache entries but never resizes the vector.
    const Bytes &l = tree_hash(*tree_math::left(node));
    const Bytes &r = tree_hash(*tree_math::right(node));
    cached = _suite.hash(parent_node_hash_input(parent_node(node), l, r));
  }
  return *cached;
}

// Computes the hash as if the `removed` leaves had never been added: they count as blank and
// vanish from unmerged lists. The tree and its cache are left alone, and subtrees without such a
// leaf use the cached hash.
Bytes Tree::hash_without(std::uint32_t node, std::span<const std::uint32_t> removed) const {
  bool touched = std::ranges::any_of(removed, [&](std::uint32_t l) { return covers(node, l); });
  if (!touched) return tree_hash(node);
  if (tree_math::is_leaf(node)) return _suite.hash(leaf_node_hash_input(node / 2, nullptr));
  Bytes l = hash_without(*tree_math::left(node), removed);
  Bytes r = hash_without(*tree_math::right(node), removed);
  const ParentNode *p = parent_node(node);
  if (!p) return _suite.hash(parent_node_hash_input(nullptr, l, r));
  ParentNode trimmed = *p;
  std::erase_if(trimmed.unmerged_leaves,
                [&](std::uint32_t u) { return std::ranges::find(removed, u) != removed.end(); });
  return _suite.hash(parent_node_hash_input(&trimmed, l, r));
}

Bytes Tree::parent_hash(std::uint32_t parent, std::uint32_t sibling) const {
  const ParentNode *p = parent_node(parent);
  if (!p) return {};
  // Leaves unmerged at the parent joined after its key was set, so they are taken out to get back
  // the sibling's hash from that time.
  Bytes original = hash_without(sibling, p->unmerged_leaves);
  return _suite.hash(parent_hash_input(p->encryption_key, p->parent_hash, original));
}

// Null for blank nodes and for leaves from a key package or an update, which carry no parent hash.
const Bytes *Tree::node_parent_hash(std::uint32_t node) const {
  if (const ParentNode *p = parent_node(node)) return &p->parent_hash;
  if (tree_math::is_leaf(node)) {
    const LeafNode *l = leaf(node / 2);
    if (l && l->leaf_node_source == LeafNodeSource::commit) return &l->parent_hash;
  }
  return nullptr;
}

// Each filled parent must be vouched for by exactly one node below it. That node is in the
// resolution of one child, stores the expected parent hash, and leaves over exactly the parent's
// unmerged leaves on that side. If node 1 vouches for node 3 and its resolution is {1, 2}, node 3
// must list leaf 1, which is node 2.
std::expected<void, MlsError> Tree::verify_parent_hashes() const {
  for (std::uint32_t p = 1; p < _nodes.size(); p += 2) {
    const ParentNode *parent = parent_node(p);
    if (!parent) continue;
    int valid = 0;
    for (bool left_is_child : {true, false}) {
      std::uint32_t c = left_is_child ? *tree_math::left(p) : *tree_math::right(p);
      std::uint32_t s = left_is_child ? *tree_math::right(p) : *tree_math::left(p);
      Bytes expected = parent_hash(p, s);
      std::vector<std::uint32_t> res = resolution(c);
      std::vector<std::uint32_t> unmerged_here;
      for (std::uint32_t u : parent->unmerged_leaves) {
        if (covers(c, u)) unmerged_here.push_back(tree_math::node_of_leaf(u));
      }
      std::ranges::sort(unmerged_here);
      for (std::uint32_t d : res) {
        const Bytes *ph = node_parent_hash(d);
        if (!ph || *ph != expected) continue;
        std::vector<std::uint32_t> rest;
        for (std::uint32_t x : res) {
          if (x != d) rest.push_back(x);
        }
        std::ranges::sort(rest);
        if (rest == unmerged_here) ++valid;
      }
    }
    if (valid != 1) return std::unexpected(MlsError::BadParentHash);
  }
  return {};
}

// For update and commit leaves the signed bytes include group id and leaf index, so a leaf copied
// to another place or group does not verify.
std::expected<void, MlsError> Tree::verify_leaf_signature(std::uint32_t leaf_index, ByteView group_id) const {
  const LeafNode *l = leaf(leaf_index);
  if (!l) return std::unexpected(MlsError::InvalidTree);
  if (!_suite.verify_with_label(l->signature_key, "LeafNodeTBS", leaf_node_tbs(*l, group_id, leaf_index),
                                l->signature)) {
    return std::unexpected(MlsError::BadSignature);
  }
  return {};
}

std::expected<void, MlsError> Tree::verify(ByteView group_id) const {
  // A tree whose right half is blank should have been truncated; one with no member is none.
  if (members().empty()) return std::unexpected(MlsError::InvalidTree);
  std::set<Bytes> signature_keys, encryption_keys;
  for (std::uint32_t n = 0; n < _nodes.size(); ++n) {
    if (!_nodes[n]) continue;
    if (tree_math::is_leaf(n)) {
      const LeafNode &l = std::get<LeafNode>(_nodes[n]->value);
      if (auto ok = verify_leaf_signature(n / 2, group_id); !ok) return ok;
      // Signature keys are compared among leaves only, encryption keys across leaves and parents
      // together.
      if (!signature_keys.insert(l.signature_key).second) return std::unexpected(MlsError::DuplicateKey);
      if (!encryption_keys.insert(l.encryption_key).second) return std::unexpected(MlsError::DuplicateKey);
      continue;
    }
    const ParentNode &p = std::get<ParentNode>(_nodes[n]->value);
    if (!encryption_keys.insert(p.encryption_key).second) return std::unexpected(MlsError::DuplicateKey);
    for (std::size_t i = 0; i < p.unmerged_leaves.size(); ++i) {
      std::uint32_t u = p.unmerged_leaves[i];
      // Strictly ascending order also rules out duplicates.
      if (i > 0 && p.unmerged_leaves[i - 1] >= u) return std::unexpected(MlsError::InvalidTree);
      if (u >= _leaves || !covers(n, u) || !leaf(u)) return std::unexpected(MlsError::InvalidTree);
      // Every non-blank node between the leaf and this one lists it too.
      for (std::uint32_t a : tree_math::direct_path(tree_math::node_of_leaf(u), _leaves)) {
        if (a == n) break;
        const ParentNode *between = parent_node(a);
        if (between && std::ranges::find(between->unmerged_leaves, u) == between->unmerged_leaves.end()) {
          return std::unexpected(MlsError::InvalidTree);
        }
      }
    }
  }
  // Comes after the loop because resolution adds listed unmerged leaves without looking whether
  // they are filled, which the loop has established.
  return verify_parent_hashes();
}

// A node's hash feeds into every ancestor's, so all of them are cleared; every write to _nodes has
// to be followed by this.
void Tree::changed(std::uint32_t node) {
  _hashes[node].reset();
  for (std::uint32_t a : tree_math::direct_path(node, _leaves)) _hashes[a].reset();
}

// Takes a power of two. Going from 2 to 4 leaves widens the array from 3 to 7 and moves the root
// from node 1 to 3; halving drops the old root and all to its right, so those must be blank.
void Tree::resize(std::uint32_t leaves) {
  // Node indices and the hashes of untouched subtrees stay as they are; only the root changes.
  _leaves = leaves;
  _nodes.resize(tree_math::node_width(leaves));
  _hashes.resize(_nodes.size());
  _hashes[root()].reset();
}

void Tree::set_node(std::uint32_t node, std::optional<Node> value) {
  _nodes[node] = std::move(value);
  changed(node);
}

// The leaf itself stays; starting `changed` from it clears the hashes of the whole path at once.
void Tree::blank_direct_path(std::uint32_t leaf_index) {
  for (std::uint32_t a : tree_math::direct_path(tree_math::node_of_leaf(leaf_index), _leaves)) {
    _nodes[a].reset();
  }
  changed(tree_math::node_of_leaf(leaf_index));
}

// Fills the leftmost blank leaf, or doubles a full tree: with leaves 0 and 1 taken, the new one
// gets index 2 at node 4.
std::uint32_t Tree::add_leaf(LeafNode leaf_node) {
  std::uint32_t index = 0;
  while (index < _leaves && leaf(index)) ++index;
  if (index == _leaves) resize(_leaves * 2);
  std::uint32_t at = tree_math::node_of_leaf(index);
  _nodes[at] = Node{std::move(leaf_node)};
  for (std::uint32_t a : tree_math::direct_path(at, _leaves)) {
    if (!_nodes[a]) continue;
    auto &unmerged = std::get<ParentNode>(_nodes[a]->value).unmerged_leaves;
    // The newcomer does not hold this parent's private key, so it is listed as unmerged. Inserting
    // in order keeps the list ascending, as verify demands.
    unmerged.insert(std::ranges::upper_bound(unmerged, index), index);
  }
  changed(at);
  return index;
}

// The index must lie inside the tree, as nothing here checks it. The parents above lose their
// keys, since the former ones belonged with the old leaf.
void Tree::update_leaf(std::uint32_t leaf_index, LeafNode leaf_node) {
  blank_direct_path(leaf_index);
  set_node(tree_math::node_of_leaf(leaf_index), Node{std::move(leaf_node)});
}

void Tree::remove_leaf(std::uint32_t leaf_index) {
  blank_direct_path(leaf_index);
  set_node(tree_math::node_of_leaf(leaf_index), std::nullopt);
  truncate();
}

// Halves as long as the right half is blank: with only leaves 0 and 1 left of 8, it goes to 4 and
// then 2. An entirely blank tree ends as one blank leaf.
void Tree::truncate() {
  while (_leaves > 1) {
    std::uint32_t r = root();
    bool right_blank = std::all_of(_nodes.begin() + r + 1, _nodes.end(), [](const auto &n) { return !n; });
    if (!right_blank) break;
    resize(_leaves / 2);
  }
}

}  // namespace gornbrim::mls
