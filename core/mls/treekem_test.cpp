/*
 * Exercises create_path, encrypt_path, merge_path and decrypt_path on a four-leaf tree read from
 * the JSON vectors. SetUp decodes the tree and group id, and the helpers rebuild a leaf's private
 * keys, its signing key and an encoded group context. The sender's copy of the tree gets its new
 * path from create_path, a receiver's copy gets it from merge_path, and decrypt_path then runs
 * against the merged copy. The context has to be encoded after create_path, because it carries the
 * hash of the tree with the path in it.
 */
#include "core/mls/treekem.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "core/mls/hex_testing.h"
#include "core/mls/tree_math.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::mls {
namespace {

using mls::testing::hex;

// The third TreeKEM vector: four full leaves with their private keys.
class TreeKemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ifstream in(gornbrim::testing::source_path("core/mls/testdata/vectors/treekem.json"));
    v = nlohmann::json::parse(in)[2];
    tree = *Tree::decode(CipherSuite::standard(), hex(v["ratchet_tree"].get<std::string>()));
    group_id = hex(v["group_id"].get<std::string>());
    // A fatal failure in SetUp keeps gtest from running the test body, so the tests may use leaves
    // 0 to 3 without checking again.
    ASSERT_EQ(tree.leaf_count(), 4u);
  }

  TreeKeys keys_of(std::uint32_t leaf) const {
    const auto &l = v["leaves_private"][leaf];
    Bytes priv = hex(l["encryption_priv"].get<std::string>());
    std::span<const std::uint8_t, 32> view(priv.data(), 32);
    TreeKeys keys(leaf, hpke::KeyPair{NodeKey::copy_of(view), hpke::public_key_of(view)});
    for (const auto &p : l["path_secrets"]) {
      keys.set(p["node"].get<std::uint32_t>(), *node_key_pair(tree.suite(), hex(p["path_secret"].get<std::string>())));
    }
    return keys;
  }
  SigningKey signer_of(std::uint32_t leaf) const {
    Bytes seed = hex(v["leaves_private"][leaf]["signature_priv"].get<std::string>());
    return SigningKey::from_seed(std::span<const std::uint8_t, 32>(seed.data(), 32));
  }
  // Epoch and transcript hash keep their defaults: encryption and decryption only need the same
  // bytes, and the tree hash ties those bytes to t.
  Bytes context_of(const Tree &t) const {
    GroupContext c;
    c.cipher_suite = 1;
    c.group_id = group_id;
    c.tree_hash = t.root_hash();
    return encode(c);
  }

  nlohmann::json v;
  Tree tree = Tree::with_leaf(CipherSuite::standard(), {});
  Bytes group_id;
};

// B's keys and signed leaf are consistent, so the merge passes and only decrypt_path can notice
// that a decrypted secret derives a different key. The list of nodes with keys must be the same
// afterwards.
TEST_F(TreeKemTest, APathKeyThatItsSecretDoesNotGiveIsRefusedAndTheKeysStay) {
  Bytes secret_a(32, 0xa1), secret_b(32, 0xb2);
  Tree tree_a = tree, tree_b = tree;
  auto a = create_path(tree_a, 0, *tree.leaf(0), signer_of(0), group_id, secret_a);
  auto b = create_path(tree_b, 0, *tree.leaf(0), signer_of(0), group_id, secret_b);
  ASSERT_TRUE(a && b);
  Bytes context = context_of(tree_b);
  // B's keys and signed leaf, carrying A's secrets encrypted under B's context.
  UpdatePath forged = *encrypt_path(tree_b, *b, context, {});
  // Using tree_b and B's context lets A's secrets decrypt normally, so the test gets past
  // DecryptionFailed to the key comparison.
  UpdatePath a_secrets = *encrypt_path(tree_b, *a, context, {});
  for (std::size_t i = 0; i < forged.nodes.size(); ++i) {
    forged.nodes[i].encrypted_path_secret = a_secrets.nodes[i].encrypted_path_secret;
  }
  // With sender 0 the path is nodes 1 and 3: leaf 1 reads the first ciphertext list, leaves 2 and
  // 3 the second, so both are covered.
  for (std::uint32_t leaf : {1u, 2u, 3u}) {
    Tree merged = tree;
    ASSERT_TRUE(merge_path(merged, 0, forged, group_id)) << leaf;
    TreeKeys keys = keys_of(leaf);
    std::vector<std::uint32_t> before = keys.nodes();
    auto got = decrypt_path(merged, keys, 0, forged, context, {});
    ASSERT_FALSE(got) << leaf;
    EXPECT_EQ(got.error(), MlsError::BadPathKey) << leaf;
    EXPECT_EQ(keys.nodes(), before) << leaf;
  }
}

TEST_F(TreeKemTest, MergingRefusesAPathThatDoesNotFitTheTree) {
  Tree created = tree;
  auto prepared = create_path(created, 1, *tree.leaf(1), signer_of(1), group_id);
  ASSERT_TRUE(prepared);
  UpdatePath good = *encrypt_path(created, *prepared, context_of(created), {});
  {
    // The unchanged path has to merge into exactly the sender's tree; otherwise the refusals below
    // would prove nothing.
    Tree merged = tree;
    ASSERT_TRUE(merge_path(merged, 1, good, group_id));
    EXPECT_EQ(merged, created);
  }
  struct Case {
    const char *name;
    void (*change)(UpdatePath &, Bytes &);
    MlsError expected;
  };
  // The expected errors also fix the order of the checks. Changing the leaf's parent hash or
  // source spoils its signature too, yet the more specific error must come first. A different
  // group id leaves the path intact and shows up only in the signature, which covers that id.
  const Case cases[] = {
      {"leaf parent hash", [](UpdatePath &p, Bytes &) { p.leaf_node.parent_hash[3] ^= 1; }, MlsError::BadParentHash},
      {"root key", [](UpdatePath &p, Bytes &) { p.nodes.back().encryption_key[0] ^= 1; }, MlsError::BadParentHash},
      {"a node missing", [](UpdatePath &p, Bytes &) { p.nodes.pop_back(); }, MlsError::InvalidProposals},
      {"leaf source", [](UpdatePath &p, Bytes &) { p.leaf_node.leaf_node_source = LeafNodeSource::update; },
       MlsError::InvalidLeafNode},
      {"another group", [](UpdatePath &, Bytes &g) { g[0] ^= 1; }, MlsError::BadSignature},
  };
  for (const auto &c : cases) {
    UpdatePath path = good;
    Bytes group = group_id;
    c.change(path, group);
    Tree merged = tree;
    auto ok = merge_path(merged, 1, path, group);
    ASSERT_FALSE(ok) << c.name;
    EXPECT_EQ(ok.error(), c.expected) << c.name;
  }
}

TEST_F(TreeKemTest, LeavesAddedInTheSameCommitGetNoCiphertext) {
  // Leaf 3 leaves and comes back, as a commit removing and adding it would: node 5 is blank.
  LeafNode three_leaf = *tree.leaf(3);
  // Blanking node 5 is what makes its resolution list the leaves below it; a filled node would
  // stand for them itself.
  tree.remove_leaf(3);
  ASSERT_EQ(tree.add_leaf(three_leaf), 3u);
  Tree created = tree;
  auto prepared = create_path(created, 0, *tree.leaf(0), signer_of(0), group_id);
  ASSERT_TRUE(prepared);
  Bytes context = context_of(created);
  const std::uint32_t added[] = {3};
  UpdatePath path = *encrypt_path(created, *prepared, context, added);
  // The root's copath child is node 5, whose resolution is leaves 2 and 3: only leaf 2 gets one.
  ASSERT_EQ(path.nodes.size(), 2u);
  EXPECT_EQ(path.nodes[1].encrypted_path_secret.size(), 1u);
  Tree merged = tree;
  ASSERT_TRUE(merge_path(merged, 0, path, group_id));
  TreeKeys two = keys_of(2);
  auto got = decrypt_path(merged, two, 0, path, context, added);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::vector<std::uint8_t>(got->commit_secret.span().begin(), got->commit_secret.span().end()),
            std::vector<std::uint8_t>(prepared->commit_secret.span().begin(), prepared->commit_secret.span().end()));
  EXPECT_TRUE(two.consistent_with(merged));
  TreeKeys three = keys_of(3);
  // Leaf 3 finds no ciphertext meant for it; in MLS a new member gets its path secret from the
  // Welcome instead.
  EXPECT_EQ(decrypt_path(merged, three, 0, path, context, added).error(), MlsError::DecryptionFailed);
  // The sender's own keys fit the tree it made.
  EXPECT_TRUE(prepared->keys.consistent_with(created));
}

}  // namespace
}  // namespace gornbrim::mls
