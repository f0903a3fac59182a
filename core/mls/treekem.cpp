/*
 * Creates, encrypts, merges and decrypts the key path a commit carries, and keeps one member's
 * private keys in step with the tree. A sender calls create_path and then encrypt_path on the
 * changed tree; a receiver calls merge_path and then decrypt_path. Both sides walk the same chain:
 * a path secret gives a node's key pair under the label "node" and the following path secret under
 * "path", and what is left after the last node is the commit secret. Nodes, copath children and
 * path entries are matched by position throughout.
 */
#include "core/mls/treekem.h"

#include <algorithm>

#include "core/crypto/random.h"
#include "core/mls/tree_math.h"

namespace gornbrim::mls {
namespace {

// The node must not be blank, since the lookup is dereferenced unchecked; prune and
// consistent_with therefore test for blank nodes first.
const Bytes &node_public_key(const Tree &tree, std::uint32_t node) {
  if (tree_math::is_leaf(node)) return tree.leaf(node / 2)->encryption_key;
  return tree.parent_node(node)->encryption_key;
}

// Sets the filtered direct path's nodes top down with their parent hashes and gives the parent
// hash the sender's leaf must carry.
Bytes set_path_nodes(Tree &tree, std::uint32_t sender, std::span<const Bytes> public_keys) {
  std::vector<std::uint32_t> nodes = tree.filtered_direct_path(sender);
  std::vector<std::uint32_t> copath = tree.filtered_copath(sender);
  Bytes above;
  // The topmost node gets an empty parent hash. A node must be stored before parent_hash reads it,
  // as its own parent hash feeds the one below. In a full tree of eight leaves, sender 0 sets
  // nodes 7, 3 and 1, paired with copath children 11, 5 and 2.
  for (std::size_t i = nodes.size(); i-- > 0;) {
    tree.set_node(nodes[i], Node{ParentNode{public_keys[i], above, {}}});
    above = tree.parent_hash(nodes[i], copath[i]);
  }
  return above;
}

}  // namespace

TreeKeys::TreeKeys(std::uint32_t leaf_index, hpke::KeyPair leaf_key) : _leaf(leaf_index) {
  set(tree_math::node_of_leaf(leaf_index), std::move(leaf_key));
}

TreeKeys TreeKeys::copy() const {
  TreeKeys out;
  out._leaf = _leaf;
  for (const auto &[node, pair] : _keys) {
    out._keys.emplace(node, hpke::KeyPair{NodeKey::copy_of(pair.private_key.bytes()), pair.public_key});
  }
  return out;
}

// insert_or_assign replaces an older pair for the node, where emplace would keep the stale one.
void TreeKeys::set(std::uint32_t node, hpke::KeyPair pair) { _keys.insert_or_assign(node, std::move(pair)); }

// Null when the member holds no key for the node. The pointer refers into the map and lasts until
// that entry is replaced or erased.
const NodeKey *TreeKeys::key(std::uint32_t node) const {
  auto it = _keys.find(node);
  return it == _keys.end() ? nullptr : &it->second.private_key;
}

// Ascending order, not path order: keys for the path of node 10 in a tree of eight leaves come out
// as 7, 9, 10, 11.
std::vector<std::uint32_t> TreeKeys::nodes() const {
  std::vector<std::uint32_t> out;
  for (const auto &[node, _] : _keys) out.push_back(node);
  return out;
}

void TreeKeys::prune(const Tree &tree) {
  std::erase_if(_keys, [&](const auto &entry) {
    const auto &[node, pair] = entry;
    // The range test comes first because the tree may have shrunk since the key was stored.
    if (node >= tree.node_count() || tree.blank(node)) return true;
    return !std::ranges::equal(node_public_key(tree, node), pair.public_key);
  });
}

bool TreeKeys::consistent_with(const Tree &tree) const {
  std::uint32_t leaf_node = tree_math::node_of_leaf(_leaf);
  // The full direct path, not the filtered one, bounds where a key may sit.
  std::vector<std::uint32_t> path = tree_math::direct_path(leaf_node, tree.leaf_count());
  for (const auto &[node, pair] : _keys) {
    if (node >= tree.node_count() || tree.blank(node)) return false;
    if (node != leaf_node && std::ranges::find(path, node) == path.end()) return false;
    // Deriving the public key from the private one catches a pair whose halves do not match; the
    // next check covers the stored half, which prune relies on.
    if (!std::ranges::equal(hpke::public_key_of(pair.private_key.bytes()), node_public_key(tree, node))) return false;
    if (!std::ranges::equal(pair.public_key, node_public_key(tree, node))) return false;
  }
  // The leaf's own key is required, so an empty key set is not consistent.
  return _keys.contains(leaf_node);
}

std::expected<hpke::KeyPair, MlsError> node_key_pair(const CipherSuite &suite, ByteView path_secret) {
  auto node_secret = suite.derive_secret(path_secret, "node");
  if (!node_secret) return std::unexpected(node_secret.error());
  return suite.derive_key_pair(node_secret->span());
}

std::expected<crypto::SecretBuffer, MlsError> TreeKeys::set_path_secrets(const Tree &tree, std::uint32_t sender,
                                                                         std::uint32_t node, ByteView path_secret) {
  const CipherSuite &suite = tree.suite();
  std::vector<std::uint32_t> path = tree.filtered_direct_path(sender);
  auto start = std::ranges::find(path, node);
  if (start == path.end()) return std::unexpected(MlsError::InvalidProposals);
  // Pairs are gathered here and stored after the loop, so a mismatch at a higher node leaves the
  // held keys as they were.
  std::map<std::uint32_t, hpke::KeyPair> derived;
  crypto::SecretBuffer secret;
  secret.append(path_secret);
  for (auto it = start; it != path.end(); ++it) {
    auto pair = node_key_pair(suite, secret.span());
    if (!pair) return std::unexpected(pair.error());
    if (!std::ranges::equal(pair->public_key, node_public_key(tree, *it))) {
      return std::unexpected(MlsError::BadPathKey);
    }
    derived.insert_or_assign(*it, std::move(*pair));
    auto next = suite.derive_secret(secret.span(), "path");
    if (!next) return std::unexpected(next.error());
    // On path 1, 3, 7 starting at node 3, the given secret makes the key of 3, the next one that
    // of 7, and the one after that is returned.
    secret = std::move(*next);
  }
  for (auto &[n, pair] : derived) set(n, std::move(pair));
  return secret;
}

std::expected<PreparedPath, MlsError> create_path(Tree &tree, std::uint32_t sender, LeafNode leaf,
                                                  const SigningKey &signer, ByteView group_id,
                                                  std::optional<ByteView> first_path_secret) {
  const CipherSuite &suite = tree.suite();
  if (!tree.leaf(sender)) return std::unexpected(MlsError::UnknownSender);
  auto leaf_key = hpke::generate_key_pair();
  if (!leaf_key) return std::unexpected(leaf_key.error());

  PreparedPath out;
  out.sender = sender;
  // Done before the new nodes are set: set_path_nodes fills the filtered nodes alone, so the
  // direct path nodes left out of it must be blank. An error after this point leaves the tree
  // changed.
  tree.blank_direct_path(sender);
  out.nodes = tree.filtered_direct_path(sender);

  crypto::SecretBuffer secret(suite.hash_size());
  if (first_path_secret) {
    if (first_path_secret->size() != suite.hash_size()) return std::unexpected(MlsError::BadLength);
    std::ranges::copy(*first_path_secret, secret.data());
  } else if (!crypto::random::fill(secret.span())) {
    return std::unexpected(MlsError::RandomUnavailable);
  }
  std::vector<Bytes> public_keys;
  // The leaf key is generated on its own and does not come from the path secrets.
  out.keys = TreeKeys(sender, std::move(*leaf_key));
  for (std::uint32_t node : out.nodes) {
    auto pair = node_key_pair(suite, secret.span());
    if (!pair) return std::unexpected(pair.error());
    public_keys.emplace_back(pair->public_key.begin(), pair->public_key.end());
    out.keys.set(node, std::move(*pair));
    auto next = suite.derive_secret(secret.span(), "path");
    if (!next) return std::unexpected(next.error());
    // Stores the current secret at the index of its node and moves on to the next. After the loop
    // the remaining secret is the commit secret; with no nodes that is the first secret itself.
    out.path_secrets.push_back(std::exchange(secret, std::move(*next)));
  }
  out.commit_secret = std::move(secret);

  // The parent hash, encryption key, source and lifetime are set before signing, because the
  // signature is made over the encoded leaf.
  leaf.parent_hash = set_path_nodes(tree, sender, public_keys);
  const NodeKey *leaf_private = out.keys.key(tree_math::node_of_leaf(sender));
  hpke::PublicKey leaf_public = hpke::public_key_of(leaf_private->bytes());
  leaf.encryption_key.assign(leaf_public.begin(), leaf_public.end());
  leaf.leaf_node_source = LeafNodeSource::commit;
  leaf.lifetime = {};
  leaf.signature = suite.sign_with_label(signer, "LeafNodeTBS", leaf_node_tbs(leaf, group_id, sender));
  // Copied before the leaf is moved into the tree on the next line.
  out.leaf_node = leaf;
  tree.set_node(tree_math::node_of_leaf(sender), Node{std::move(leaf)});
  return out;
}

std::expected<UpdatePath, MlsError> encrypt_path(const Tree &tree, const PreparedPath &prepared, ByteView group_context,
                                                 std::span<const std::uint32_t> new_leaves) {
  const CipherSuite &suite = tree.suite();
  UpdatePath path;
  path.leaf_node = prepared.leaf_node;
  std::vector<std::uint32_t> copath = tree.filtered_copath(prepared.sender);
  // The secrets are paired with copath children by index, so a different count means the tree is
  // not the one the path was prepared on.
  if (copath.size() != prepared.nodes.size()) return std::unexpected(MlsError::InvalidTree);
  for (std::size_t i = 0; i < prepared.nodes.size(); ++i) {
    UpdatePathNode node;
    node.encryption_key = tree.parent_node(prepared.nodes[i])->encryption_key;
    // The order of the resolution fixes the order of the ciphertexts, and decrypt_path finds its
    // own by that position. Both sides must pass the same new_leaves, or the positions shift.
    for (std::uint32_t r : tree.resolution(copath[i], new_leaves)) {
      auto sealed = suite.encrypt_with_label(node_public_key(tree, r), "UpdatePathNode", group_context,
                                             prepared.path_secrets[i].span());
      if (!sealed) return std::unexpected(sealed.error());
      node.encrypted_path_secret.push_back(HpkeCiphertext{std::move(sealed->enc), std::move(sealed->ciphertext)});
    }
    path.nodes.push_back(std::move(node));
  }
  return path;
}

std::expected<void, MlsError> merge_path(Tree &tree, std::uint32_t sender, const UpdatePath &path, ByteView group_id) {
  if (!tree.leaf(sender)) return std::unexpected(MlsError::UnknownSender);
  if (path.leaf_node.leaf_node_source != LeafNodeSource::commit) return std::unexpected(MlsError::InvalidLeafNode);
  tree.blank_direct_path(sender);
  if (tree.filtered_direct_path(sender).size() != path.nodes.size()) {
    return std::unexpected(MlsError::InvalidProposals);
  }
  std::vector<Bytes> public_keys;
  for (const auto &node : path.nodes) public_keys.push_back(node.encryption_key);
  // The received nodes carry public keys but no parent hashes, so these are recomputed here;
  // comparing the result with the leaf's hash ties the keys to the signed leaf.
  Bytes expected = set_path_nodes(tree, sender, public_keys);
  if (path.leaf_node.parent_hash != expected) return std::unexpected(MlsError::BadParentHash);
  tree.set_node(tree_math::node_of_leaf(sender), Node{path.leaf_node});
  // Runs last because it looks the leaf up in the tree by index, so the new leaf has to be stored
  // first.
  return tree.verify_leaf_signature(sender, group_id);
}

std::expected<DecryptedPath, MlsError> decrypt_path(const Tree &tree, TreeKeys &keys, std::uint32_t sender,
                                                    const UpdatePath &path, ByteView group_context,
                                                    std::span<const std::uint32_t> new_leaves) {
  const CipherSuite &suite = tree.suite();
  std::vector<std::uint32_t> nodes = tree.filtered_direct_path(sender);
  std::vector<std::uint32_t> copath = tree.filtered_copath(sender);
  if (nodes.size() != path.nodes.size()) return std::unexpected(MlsError::InvalidProposals);
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    std::uint32_t c = copath[i];
    // Picks the copath child above this member. With sender 0 and member leaf 5 in a full tree of
    // eight leaves, the children are 2, 5 and 11; 11 spans leaves 4 to 7, so i is 2 and the secret
    // belongs to node 7.
    if (!Tree::covers(c, keys.leaf_index())) continue;
    std::vector<std::uint32_t> resolution = tree.resolution(c, new_leaves);
    if (resolution.size() != path.nodes[i].encrypted_path_secret.size()) {
      return std::unexpected(MlsError::InvalidProposals);
    }
    for (std::size_t j = 0; j < resolution.size(); ++j) {
      const NodeKey *key = keys.key(resolution[j]);
      if (!key) continue;
      const HpkeCiphertext &ct = path.nodes[i].encrypted_path_secret[j];
      auto secret =
          suite.decrypt_with_label(key->bytes(), "UpdatePathNode", group_context, ct.kem_output, ct.ciphertext);
      if (!secret) return std::unexpected(secret.error());
      // Works on a copy, so a public key mismatch further up leaves the caller's keys untouched.
      // Pruning drops keys that the merged path has blanked or replaced, before the new ones are
      // added.
      TreeKeys updated_keys = keys.copy();
      updated_keys.prune(tree);
      auto commit_secret = updated_keys.set_path_secrets(tree, sender, nodes[i], secret->span());
      if (!commit_secret) return std::unexpected(commit_secret.error());
      keys = std::move(updated_keys);
      return DecryptedPath{std::move(*secret), std::move(*commit_secret)};
    }
    // The member sits under this copath child but holds no key of its resolution: a new
    // member, or a tree this member's keys do not fit.
    return std::unexpected(MlsError::DecryptionFailed);
  }
  // No copath child covers the member, as happens when the sender's own keys are passed in.
  return std::unexpected(MlsError::UnknownSender);
}

}  // namespace gornbrim::mls
