/*
 * Tests the public ratchet tree against stored tree-validation vectors and against small hand
 * edits of them. One path decodes a vector, encodes it again and compares the bytes. Another edits
 * the raw node list, rebuilds a Tree from it and expects verify() to name a given error. The last
 * two tests change a live Tree and compare positions, resolutions and cached hashes. Node indices
 * count leaves and parents together, so leaf i is node 2i.
 */
#include "core/mls/ratchet_tree.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "core/mls/hex_testing.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::mls {
namespace {

nlohmann::json vectors(std::string_view name) {
  std::ifstream in(gornbrim::testing::source_path("core/mls/testdata/vectors/" + std::string(name)));
  return nlohmann::json::parse(in);
}

struct VectorTree {
  Bytes bytes;
  Bytes group_id;
};

// Entry 12 of the validation vectors: eight leaves, every parent set, leaf 7 unmerged at node 11,
// so every check has something to bite on.
VectorTree unmerged_tree() {
  auto v = vectors("tree-validation.json")[12];
  return {mls::testing::hex(v["tree"].get<std::string>()), mls::testing::hex(v["group_id"].get<std::string>())};
}

// The index is a node index, so it must be odd here and even in leaf_at. The node must not be
// blank, and std::get throws when it holds the other kind.
ParentNode &parent_at(RatchetTree &nodes, std::uint32_t i) { return std::get<ParentNode>(nodes[i]->value); }
LeafNode &leaf_at(RatchetTree &nodes, std::uint32_t i) { return std::get<LeafNode>(nodes[i]->value); }

TEST(RatchetTree, ReadsTheExtensionFormAndWritesItBackWithoutTrailingBlanks) {
  auto v = vectors("tree-validation.json");
  for (const auto &entry : v) {
    Bytes bytes = mls::testing::hex(entry["tree"].get<std::string>());
    auto tree = Tree::decode(CipherSuite::standard(), bytes);
    ASSERT_TRUE(tree);
    // The vector has one resolution for each node of the full tree, so this checks the padding
    // that from_wire adds; the encoded bytes leave trailing blanks out.
    EXPECT_EQ(tree->node_count(), entry["resolutions"].size());
    EXPECT_EQ(tree->encode(), bytes);
  }
  auto nodes = *decode<RatchetTree>(unmerged_tree().bytes);
  // A blank after the last node, a leaf at a parent's place, and no node at all are refused.
  RatchetTree trailing = nodes;
  trailing.push_back(std::nullopt);
  EXPECT_EQ(Tree::from_wire(CipherSuite::standard(), trailing).error(), MlsError::InvalidTree);
  RatchetTree misplaced = nodes;
  misplaced[1] = misplaced[0];
  EXPECT_EQ(Tree::from_wire(CipherSuite::standard(), misplaced).error(), MlsError::InvalidTree);
  EXPECT_EQ(Tree::from_wire(CipherSuite::standard(), {}).error(), MlsError::InvalidTree);
}

TEST(RatchetTree, RefusesTreesThatBreakAnInvariant) {
  VectorTree base = unmerged_tree();
  ASSERT_TRUE(Tree::decode(CipherSuite::standard(), base.bytes)->verify(base.group_id));
  struct Case {
    const char *name;
    std::function<void(RatchetTree &)> change;
    MlsError expected;
  };
  // The error codes also pin which check reports first. Changing node 3's key gives BadParentHash,
  // but copying node 11's key to node 1 must give DuplicateKey although that also changes a
  // parent's key.
  const Case cases[] = {
      {"parent hash of a parent changed", [](RatchetTree &n) { parent_at(n, 11).parent_hash[0] ^= 1; },
       MlsError::BadParentHash},
      {"parent key changed", [](RatchetTree &n) { parent_at(n, 3).encryption_key[0] ^= 1; }, MlsError::BadParentHash},
      {"unmerged leaf dropped", [](RatchetTree &n) { parent_at(n, 11).unmerged_leaves.clear(); },
       MlsError::BadParentHash},
      {"leaf signature changed", [](RatchetTree &n) { leaf_at(n, 4).signature[5] ^= 1; }, MlsError::BadSignature},
      {"leaf content changed", [](RatchetTree &n) { leaf_at(n, 4).capabilities.versions.push_back(2); },
       MlsError::BadSignature},
      {"encryption key of a parent repeated",
       [](RatchetTree &n) { parent_at(n, 1).encryption_key = parent_at(n, 11).encryption_key; },
       MlsError::DuplicateKey},
      {"unmerged leaf not below", [](RatchetTree &n) { parent_at(n, 11).unmerged_leaves = {1}; },
       MlsError::InvalidTree},
      {"unmerged leaves out of order",
       [](RatchetTree &n) {
         // Node 11 covers leaves 4 to 7, so both entries lie below it and their order is what
         // breaks the rule.
         parent_at(n, 11).unmerged_leaves = {7, 6};
       },
       MlsError::InvalidTree},
      {"unmerged leaf missing on a node in between",
       [](RatchetTree &n) {
         // Leaf 7 is listed on the root but not on node 11 below it.
         auto &root = parent_at(n, 7);
         // The two sevens differ: node 7 is the root of eight leaves, while leaf 7 is node 14.
         root.unmerged_leaves = {7};
         parent_at(n, 11).unmerged_leaves.clear();
       },
       MlsError::InvalidTree},
  };
  for (const auto &c : cases) {
    // Decoded afresh for each case, because the edits are made in place and would otherwise add
    // up.
    RatchetTree nodes = *decode<RatchetTree>(base.bytes);
    c.change(nodes);
    auto tree = Tree::from_wire(CipherSuite::standard(), nodes);
    // The edits keep the array layout valid, so the refusal has to come from verify().
    ASSERT_TRUE(tree) << c.name;
    auto verified = tree->verify(base.group_id);
    ASSERT_FALSE(verified) << c.name;
    EXPECT_EQ(verified.error(), c.expected) << c.name << ": " << message(verified.error());
  }
  Bytes other_group = base.group_id;
  other_group[0] ^= 1;
  EXPECT_EQ(Tree::decode(CipherSuite::standard(), base.bytes)->verify(other_group).error(), MlsError::BadSignature);
}

TEST(RatchetTree, AddsAtTheLeftmostBlankAndShrinksWhenTheRightHalfEmpties) {
  auto v = vectors("tree-validation.json")[0];  // three nodes: leaves 0 and 1 and their parent
  auto tree = *Tree::decode(CipherSuite::standard(), mls::testing::hex(v["tree"].get<std::string>()));
  ASSERT_EQ(tree.leaf_count(), 2u);
  LeafNode newcomer = *tree.leaf(0);
  newcomer.encryption_key[0] ^= 1;
  // A copy, since tree_hash() returns a reference into the cache that later changes drop.
  Bytes hash_before = tree.root_hash();
  EXPECT_EQ(tree.add_leaf(newcomer), 2u);
  EXPECT_EQ(tree.leaf_count(), 4u);
  // Leaf 2 is node 4. The new root, node 3, is blank, so it resolves to its children's
  // resolutions: node 1 is set and stands for itself, and blank node 5 gives node 4.
  EXPECT_EQ(tree.resolution(tree.root()), (std::vector<std::uint32_t>{1, 4}));
  EXPECT_EQ(tree.parent_node(1)->unmerged_leaves, std::vector<std::uint32_t>{});
  // Leaf 0 leaves: its path goes blank, the new leaf stays listed nowhere.
  tree.remove_leaf(0);
  EXPECT_EQ(tree.leaf_count(), 4u);
  // Leaf 1's direct path is nodes 1 and 3. Node 1 drops out because its copath child, node 0, is
  // blank; node 3 stays because node 5 still resolves to node 4.
  EXPECT_EQ(tree.filtered_direct_path(1), (std::vector<std::uint32_t>{3}));
  EXPECT_EQ(tree.add_leaf(newcomer), 0u);
  // This empties the right half and brings the tree back to two leaves. Removing leaf 0 next
  // cannot shrink it further, as leaf 1 is itself the right half.
  tree.remove_leaf(2);
  tree.remove_leaf(0);
  EXPECT_EQ(tree.leaf_count(), 2u);
  EXPECT_EQ(tree.members(), std::vector<std::uint32_t>{1});
  EXPECT_NE(tree.root_hash(), hash_before);
  // The cached hashes match those of the same tree read afresh.
  auto fresh = *Tree::decode(CipherSuite::standard(), tree.encode());
  // Comparing node by node finds a stale cached hash below the root as well.
  for (std::uint32_t i = 0; i < tree.node_count(); ++i) EXPECT_EQ(tree.tree_hash(i), fresh.tree_hash(i)) << i;
}

TEST(RatchetTree, ANewLeafIsListedUnmergedInOrderOnTheParentsAboveIt) {
  VectorTree base = unmerged_tree();
  auto tree = *Tree::decode(CipherSuite::standard(), base.bytes);
  LeafNode newcomer = *tree.leaf(0);
  // Leaf 4 goes blank with its parents left set, so the new leaf lands below them.
  tree.set_node(8, std::nullopt);
  EXPECT_EQ(tree.add_leaf(newcomer), 4u);
  EXPECT_EQ(tree.parent_node(9)->unmerged_leaves, (std::vector<std::uint32_t>{4}));
  // Leaf 7 was listed already, so 4 has to be inserted before it; appending would break the sorted
  // order that verify() requires.
  EXPECT_EQ(tree.parent_node(11)->unmerged_leaves, (std::vector<std::uint32_t>{4, 7}));
  EXPECT_EQ(tree.parent_node(7)->unmerged_leaves, (std::vector<std::uint32_t>{4}));
  // A set node resolves to itself followed by its unmerged leaves, given as node indices: leaves 4
  // and 7 become 8 and 14.
  EXPECT_EQ(tree.resolution(11), (std::vector<std::uint32_t>{11, 8, 14}));
}

}  // namespace
}  // namespace gornbrim::mls
