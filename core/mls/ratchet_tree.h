// The public ratchet tree of a group (RFC 9420 sections 4, 7.1–7.9, 12.4.3.3): the nodes in the
// array layout, always a full tree of a power of two leaves; resolutions and filtered direct
// paths; tree hashes, cached per node and dropped along the path of every change, so a commit
// rehashes O(log n) nodes; parent hashes and their top-down check; the checks a joiner makes
// (leaf signatures, unique keys, unmerged leaves); adding, updating and removing leaves with the
// tree's extension and truncation; and the `ratchet_tree` extension form with its trailing
// blanks cut. Private keys are not here (treekem.h). A tree is a plain value for one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/mls/error.h"
#include "core/mls/messages.h"
#include "core/mls/suite.h"

namespace gornbrim::mls {

class Tree {
 public:
  // A tree of one leaf.
  static Tree with_leaf(const CipherSuite &suite, LeafNode leaf);
  // The extension form: the last entry must be non-blank, leaves sit at even and parents at odd
  // positions; the tree is padded with blanks to the next full size.
  static std::expected<Tree, MlsError> from_wire(const CipherSuite &suite, RatchetTree nodes);
  static std::expected<Tree, MlsError> decode(const CipherSuite &suite, ByteView bytes);
  // The extension form, without blanks after the last non-blank node.
  RatchetTree to_wire() const;
  Bytes encode() const;

  const CipherSuite &suite() const { return _suite; }
  std::uint32_t leaf_count() const { return _leaves; }
  std::uint32_t node_count() const { return static_cast<std::uint32_t>(_nodes.size()); }
  std::uint32_t root() const;
  bool blank(std::uint32_t node) const { return !_nodes[node].has_value(); }
  const LeafNode *leaf(std::uint32_t leaf_index) const;
  const ParentNode *parent_node(std::uint32_t node) const;
  // The leaves that are not blank, in order.
  std::vector<std::uint32_t> members() const;
  // The leftmost leaf whose LeafNode equals `node`, if any.
  std::optional<std::uint32_t> find_leaf(const LeafNode &node) const;

  // The resolution of a node; leaves in `excluded` (leaf indices) are left out of it.
  std::vector<std::uint32_t> resolution(std::uint32_t node, std::span<const std::uint32_t> excluded = {}) const;
  // The direct path of a leaf without the nodes whose copath child has an empty resolution.
  std::vector<std::uint32_t> filtered_direct_path(std::uint32_t leaf_index) const;
  // The copath child of each node of the filtered direct path, in the same order.
  std::vector<std::uint32_t> filtered_copath(std::uint32_t leaf_index) const;

  // Whether a leaf lies in the subtree under `node`.
  static bool covers(std::uint32_t node, std::uint32_t leaf_index);

  const Bytes &tree_hash(std::uint32_t node) const;
  const Bytes &root_hash() const { return tree_hash(root()); }
  // The parent hash of the parent node P with copath child S, from S's original tree hash (P's
  // unmerged leaves taken out of S's subtree).
  Bytes parent_hash(std::uint32_t parent, std::uint32_t sibling) const;

  // Every non-blank parent node has exactly one descendant whose parent hash is valid for it.
  std::expected<void, MlsError> verify_parent_hashes() const;
  // What a joiner checks of a tree besides its hash (section 12.4.3.1): parent hashes, each
  // leaf's signature under the group id and its index, unique signature and encryption keys,
  // sorted unmerged leaves that are non-blank descendants listed on every non-blank node in
  // between.
  std::expected<void, MlsError> verify(ByteView group_id) const;
  std::expected<void, MlsError> verify_leaf_signature(std::uint32_t leaf_index, ByteView group_id) const;

  // Changes. A new leaf goes to the leftmost blank leaf, doubling the tree when there is none,
  // and is listed as unmerged on every non-blank parent above it; its index is returned.
  std::uint32_t add_leaf(LeafNode leaf);
  // Replaces a leaf and blanks its direct path (an Update).
  void update_leaf(std::uint32_t leaf_index, LeafNode leaf);
  // Blanks a leaf and its direct path, then halves the tree while its right half is all blank.
  void remove_leaf(std::uint32_t leaf_index);
  void truncate();
  // Sets or blanks one node; the caller keeps the tree's invariants.
  void set_node(std::uint32_t node, std::optional<Node> value);
  void blank_direct_path(std::uint32_t leaf_index);

  bool operator==(const Tree &other) const { return _nodes == other._nodes; }

 private:
  Tree(const CipherSuite &suite, std::vector<std::optional<Node>> nodes);
  void changed(std::uint32_t node);
  void resize(std::uint32_t leaves);
  // The tree hash of a node with the given leaves blanked and taken off unmerged lists.
  Bytes hash_without(std::uint32_t node, std::span<const std::uint32_t> removed) const;
  const Bytes *node_parent_hash(std::uint32_t node) const;

  CipherSuite _suite;
  std::vector<std::optional<Node>> _nodes;
  std::uint32_t _leaves = 1;
  mutable std::vector<std::optional<Bytes>> _hashes;
};

}  // namespace gornbrim::mls
