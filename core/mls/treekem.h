// TreeKEM (RFC 9420 sections 7.4–7.6, 7.9): a member's private keys along its direct path;
// creating an UpdatePath (path secrets, node keys, parent hashes top down, the new leaf signed
// with its parent hash, each path secret encrypted to the copath child's resolution without the
// leaves added in the same commit) and merging and decrypting one (the sent public keys must be
// the ones the decrypted path secret gives); the commit secret. Two steps on each side because
// the path secrets are encrypted under the provisional GroupContext, whose tree hash is that of
// the tree with the path merged: create or merge first, then encrypt or decrypt. Private keys and
// path secrets live in wiping buffers. Plain values for one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/messages.h"
#include "core/mls/ratchet_tree.h"
#include "core/mls/suite.h"

namespace gornbrim::mls {

using NodeKey = crypto::KeyBox<hpke::Nsk>;

// The private keys one member holds: its leaf's and those of nodes on its direct path.
class TreeKeys {
 public:
  TreeKeys() = default;
  TreeKeys(std::uint32_t leaf_index, hpke::KeyPair leaf_key);

  TreeKeys(TreeKeys &&) = default;
  TreeKeys &operator=(TreeKeys &&) = default;
  // Copies are explicit: they hold private keys.
  TreeKeys copy() const;

  std::uint32_t leaf_index() const { return _leaf; }
  const NodeKey *key(std::uint32_t node) const;
  std::vector<std::uint32_t> nodes() const;
  // A key pair of `node`; the public half is kept so pruning costs no key operation.
  void set(std::uint32_t node, hpke::KeyPair pair);
  // Sets the key of `node` from its path secret, then those of the nodes above it on the
  // sender's filtered direct path, each from the next path secret. Each derived public key
  // must equal the tree's (BadPathKey). Gives the path secret after the last node.
  std::expected<crypto::SecretBuffer, MlsError> set_path_secrets(const Tree &tree, std::uint32_t sender,
                                                                 std::uint32_t node, ByteView path_secret);
  // Drops the keys of nodes that are blank or whose public key is no longer the one held.
  void prune(const Tree &tree);
  // Every key held belongs to a non-blank node on the member's direct path with that public key.
  bool consistent_with(const Tree &tree) const;

 private:
  std::uint32_t _leaf = 0;
  std::map<std::uint32_t, hpke::KeyPair> _keys;
};

// node_secret = DeriveSecret(path_secret, "node"), and its key pair.
std::expected<hpke::KeyPair, MlsError> node_key_pair(const CipherSuite &suite, ByteView path_secret);

// A path created by its sender, before its secrets are encrypted.
struct PreparedPath {
  std::uint32_t sender = 0;
  LeafNode leaf_node;
  std::vector<std::uint32_t> nodes;                // the filtered direct path
  std::vector<crypto::SecretBuffer> path_secrets;  // one per node
  crypto::SecretBuffer commit_secret;
  TreeKeys keys;  // the sender's keys after the path
};

// Creates the sender's new path in `tree` (blanks its direct path, sets the filtered direct
// path's nodes with their parent hashes, replaces the leaf): `leaf` is the new leaf's content
// (credential, capabilities, extensions, signature key), given a fresh encryption key, the
// commit source, its parent hash and a signature under the group id and leaf index. With
// `first_path_secret` given (tests), it replaces the random one.
std::expected<PreparedPath, MlsError> create_path(Tree &tree, std::uint32_t sender, LeafNode leaf,
                                                  const SigningKey &signer, ByteView group_id,
                                                  std::optional<ByteView> first_path_secret = std::nullopt);
// Encrypts each path secret to the copath child's resolution minus `new_leaves`, under the
// provisional GroupContext (encoded).
std::expected<UpdatePath, MlsError> encrypt_path(const Tree &tree, const PreparedPath &prepared, ByteView group_context,
                                                 std::span<const std::uint32_t> new_leaves);

// Merges a received path into `tree`: the number of nodes must match the sender's filtered
// direct path, the leaf must have the commit source, its parent hash the one computed, and its
// signature verify under the group id and sender's index. A refused path leaves the tree partly
// changed: callers merge into the copy they stage a commit on.
std::expected<void, MlsError> merge_path(Tree &tree, std::uint32_t sender, const UpdatePath &path, ByteView group_id);
// Decrypts the path secret meant for the member holding `keys` from a path already merged into
// `tree`, derives the path secrets above, checks their public keys and stores their private
// keys; gives the commit secret and the path secret decrypted. `keys` changes only on success.
struct DecryptedPath {
  crypto::SecretBuffer path_secret;  // of the lowest node of the path above the member
  crypto::SecretBuffer commit_secret;
};
std::expected<DecryptedPath, MlsError> decrypt_path(const Tree &tree, TreeKeys &keys, std::uint32_t sender,
                                                    const UpdatePath &path, ByteView group_context,
                                                    std::span<const std::uint32_t> new_leaves);

}  // namespace gornbrim::mls
