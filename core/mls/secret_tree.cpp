/*
 * Turns one encryption secret into a handshake and an application ratchet per leaf, and hands out
 * AEAD keys by generation. A secret sits in _nodes until ratchet() splits it on the way down to a
 * leaf, whose two ratchets then live in _leaves. Sending uses next_key(), which advances at once;
 * receiving uses key_for(), which computes the step into a PendingKey, and then consume(), which
 * applies it. write() and read() carry the current state through storage, so their field order
 * must match.
 */
#include "core/mls/secret_tree.h"

#include <algorithm>

#include "core/mls/tree_math.h"

namespace gornbrim::mls {
namespace {

// Byte arrays rather than string literals, so that no terminating zero becomes part of the
// derivation context.
constexpr std::uint8_t left_label[] = {'l', 'e', 'f', 't'};
constexpr std::uint8_t right_label[] = {'r', 'i', 'g', 'h', 't'};

}  // namespace

std::expected<SecretTree, MlsError> SecretTree::make(const CipherSuite &suite, ByteView encryption_secret,
                                                     std::uint32_t n_leaves, RatchetWindow window) {
  // The limit of 2^30 leaves keeps the node count, 2n - 1, within 32 bits.
  if (n_leaves == 0 || n_leaves > (1u << 30) || encryption_secret.size() != suite.hash_size()) {
    return std::unexpected(MlsError::BadLength);
  }
  SecretTree tree(suite, n_leaves, window);
  tree._nodes.resize(tree_math::node_width(n_leaves));
  // Only the root holds a secret at first. With a single leaf the root is that leaf's own node,
  // and ratchet() has nothing to split.
  tree._nodes[tree_math::root(n_leaves)].emplace().append(encryption_secret);
  tree._leaves.resize(n_leaves);
  return tree;
}

// Derives key and nonce without advancing anything. The secret passed in must already be the one
// for this generation, as the number only enters as derivation input.
std::expected<RatchetKey, MlsError> SecretTree::key_at(ByteView secret, std::uint32_t generation) const {
  auto key = _suite.derive_tree_secret(secret, "key", generation, _suite.key_size());
  if (!key) return std::unexpected(key.error());
  auto nonce = _suite.derive_tree_secret(secret, "nonce", generation, _suite.nonce_size());
  if (!nonce) return std::unexpected(nonce.error());
  return RatchetKey{generation, std::move(*key), std::move(*nonce)};
}

// Returns a pointer into _leaves, which stays good because that vector gets its size once, in
// make() or read().
std::expected<SecretTree::Ratchet *, MlsError> SecretTree::ratchet(std::uint32_t leaf, RatchetType type) {
  if (leaf >= _n_leaves) return std::unexpected(MlsError::UnknownSender);
  if (!_leaves[leaf]) {
    // Split secrets from the lowest ancestor that still holds one down to the leaf, deleting
    // each parent's as its children's are made.
    std::uint32_t node = tree_math::node_of_leaf(leaf);
    // With 8 leaves and a fresh tree, leaf 2 gives the path 4, 5, 3, 7. Splitting 7, 3 and 5
    // leaves secrets at 11, 1 and 6 for later, so leaf 3 (node 6) then needs no split.
    std::vector<std::uint32_t> path{node};
    while (!_nodes[path.back()]) {
      auto up = tree_math::parent(path.back(), _n_leaves);
      if (!up) return std::unexpected(MlsError::KeyUsed);  // cannot happen: a leaf's ratchets are never dropped
      path.push_back(*up);
    }
    for (std::size_t i = path.size() - 1; i > 0; --i) {
      std::uint32_t parent = path[i];
      crypto::SecretBuffer secret = std::move(*_nodes[parent]);
      // Moving out of an optional leaves it engaged, so without the reset the search above would
      // later stop at an emptied node.
      _nodes[parent].reset();
      auto l = _suite.expand_with_label(secret.span(), "tree", left_label, _suite.hash_size());
      auto r = _suite.expand_with_label(secret.span(), "tree", right_label, _suite.hash_size());
      if (!l || !r) return std::unexpected(MlsError::BadLength);
      _nodes[*tree_math::left(parent)] = std::move(*l);
      _nodes[*tree_math::right(parent)] = std::move(*r);
    }
    crypto::SecretBuffer secret = std::move(*_nodes[node]);
    _nodes[node].reset();
    auto handshake = _suite.expand_with_label(secret.span(), "handshake", {}, _suite.hash_size());
    auto application = _suite.expand_with_label(secret.span(), "application", {}, _suite.hash_size());
    if (!handshake || !application) return std::unexpected(MlsError::BadLength);
    // Created only after both derivations succeed, so a present entry has both ratchets, each
    // starting at generation 0.
    Leaf &made = _leaves[leaf].emplace();
    made.handshake.secret = std::move(*handshake);
    made.application.secret = std::move(*application);
  }
  Leaf &l = *_leaves[leaf];
  return type == RatchetType::handshake ? &l.handshake : &l.application;
}

std::expected<RatchetKey, MlsError> SecretTree::next_key(std::uint32_t leaf, RatchetType type) {
  auto r = ratchet(leaf, type);
  if (!r) return std::unexpected(r.error());
  Ratchet &ratchet = **r;
  // The last generation is never issued, so the increment below cannot wrap to 0.
  if (ratchet.next == 0xffff'ffffu) return std::unexpected(MlsError::OutOfWindow);
  auto key = key_at(ratchet.secret.span(), ratchet.next);
  auto next = _suite.derive_tree_secret(ratchet.secret.span(), "secret", ratchet.next, _suite.hash_size());
  // Both results are checked before the ratchet changes, so a failed derivation leaves it where it
  // was. Replacing the secret afterwards is what keeps an issued key from being derived again.
  if (!key) return std::unexpected(key.error());
  if (!next) return std::unexpected(next.error());
  ratchet.secret = std::move(*next);
  ++ratchet.next;
  return std::move(*key);
}

std::expected<PendingKey, MlsError> SecretTree::key_for(std::uint32_t leaf, RatchetType type,
                                                        std::uint32_t generation) {
  auto r = ratchet(leaf, type);
  if (!r) return std::unexpected(r.error());
  Ratchet &ratchet = **r;
  PendingKey pending;
  pending._leaf = leaf;
  pending._type = type;
  pending._from = ratchet.next;

  if (generation < ratchet.next) {
    // Cannot underflow, since a generation below next means next is at least 1. With next 10 and
    // tolerance 5, the newest is 9: generation 4 is still looked up and 3 is refused.
    std::uint32_t newest = ratchet.next - 1;
    if (newest - generation > _window.out_of_order_tolerance) return std::unexpected(MlsError::OutOfWindow);
    auto kept = ratchet.kept.find(generation);
    if (kept == ratchet.kept.end()) return std::unexpected(MlsError::KeyUsed);
    pending._key = RatchetKey{generation, crypto::SecretBuffer(), crypto::SecretBuffer()};
    // Copied, not moved, so the kept key survives if the message fails to authenticate.
    // _next_secret stays empty, which tells consume() to erase a kept key instead of advancing.
    pending._key.key.append(kept->second.key.span());
    pending._key.nonce.append(kept->second.nonce.span());
    return pending;
  }

  // The subtraction cannot wrap, as generation is at least next here. With next 10 and distance
  // 1000, 1010 passes and 1011 does not. The top value is refused so that consume() can add 1 to
  // it.
  if (generation - ratchet.next > _window.maximum_forward_distance || generation == 0xffff'ffffu) {
    return std::unexpected(MlsError::OutOfWindow);
  }
  // Walk from the ratchet's secret to the generation's, keeping the keys of the skipped
  // generations that will still be inside the tolerance once this one is the newest.
  crypto::SecretBuffer secret;
  secret.append(ratchet.secret.span());
  // From next 0 to generation 8 with tolerance 5, keys 3 to 7 are put aside and 8 is the result; 0
  // to 2 only move the secret on. The exit is at the bottom because the secret after the wanted
  // generation is needed too.
  for (std::uint32_t g = ratchet.next;; ++g) {
    if (g == generation || generation - g <= _window.out_of_order_tolerance) {
      auto key = key_at(secret.span(), g);
      if (!key) return std::unexpected(key.error());
      if (g == generation) {
        pending._key = std::move(*key);
      } else {
        pending._skipped.push_back(std::move(*key));
      }
    }
    auto next = _suite.derive_tree_secret(secret.span(), "secret", g, _suite.hash_size());
    if (!next) return std::unexpected(next.error());
    secret = std::move(*next);
    if (g == generation) break;
  }
  pending._next_secret = std::move(secret);
  return pending;
}

std::expected<void, MlsError> SecretTree::consume(PendingKey &&pending) {
  auto r = ratchet(pending._leaf, pending._type);
  if (!r) return std::unexpected(r.error());
  Ratchet &ratchet = **r;
  // A ratchet that moved since key_for() would be set back by this stale step. Pending keys from
  // the kept map are refused in that case as well.
  if (ratchet.next != pending._from) return std::unexpected(MlsError::KeyUsed);
  std::uint32_t generation = pending._key.generation;
  if (!pending._next_secret) {
    // Two pending keys for the same kept generation share the same _from, so the erase count is
    // what turns the second one away.
    if (ratchet.kept.erase(generation) == 0) return std::unexpected(MlsError::KeyUsed);
    return {};
  }
  ratchet.secret = std::move(*pending._next_secret);
  ratchet.next = generation + 1;
  // No clash with existing entries: the skipped generations start at the old next, and the kept
  // ones are below it.
  for (RatchetKey &k : pending._skipped) ratchet.kept.emplace(k.generation, std::move(k));
  // Keys that fell behind the tolerance can never be used again.
  std::uint32_t oldest = generation > _window.out_of_order_tolerance ? generation - _window.out_of_order_tolerance : 0;
  ratchet.kept.erase(ratchet.kept.begin(), ratchet.kept.lower_bound(oldest));
  return {};
}

std::expected<RatchetKey, MlsError> SecretTree::take_key(std::uint32_t leaf, RatchetType type,
                                                         std::uint32_t generation) {
  auto pending = key_for(leaf, type, generation);
  if (!pending) return std::unexpected(pending.error());
  RatchetKey key{generation, crypto::SecretBuffer(), crypto::SecretBuffer()};
  // key() gives only a const reference and consume() takes the whole pending object, so the bytes
  // are copied first.
  key.key.append(pending->key().key.span());
  key.nonce.append(pending->key().nonce.span());
  auto consumed = consume(std::move(*pending));
  if (!consumed) return std::unexpected(consumed.error());
  return key;
}

std::expected<RatchetKey, MlsError> sender_data_key_nonce(const CipherSuite &suite, ByteView sender_data_secret,
                                                          ByteView ciphertext) {
  // first() must not be asked for more bytes than there are. With a 32-byte hash, a 100-byte
  // ciphertext gives 32 bytes and a 20-byte one gives all 20.
  ByteView sample = ciphertext.first(std::min(ciphertext.size(), suite.hash_size()));
  auto key = suite.expand_with_label(sender_data_secret, "key", sample, suite.key_size());
  if (!key) return std::unexpected(key.error());
  auto nonce = suite.expand_with_label(sender_data_secret, "nonce", sample, suite.nonce_size());
  if (!nonce) return std::unexpected(nonce.error());
  // These have no ratchet behind them, so generation 0 is only a filler.
  return RatchetKey{0, std::move(*key), std::move(*nonce)};
}

void SecretTree::write(Writer &w) const {
  w.u32(_n_leaves);
  w.u32(_window.out_of_order_tolerance);
  w.u32(_window.maximum_forward_distance);
  w.vector([&](Writer &v) {
    for (std::uint32_t i = 0; i < _nodes.size(); ++i) {
      // Empty slots are left out, which is why each entry carries its index.
      if (!_nodes[i]) continue;
      v.u32(i);
      v.opaque(_nodes[i]->span());
    }
  });
  auto write_ratchet = [](Writer &v, const Ratchet &ratchet) {
    v.opaque(ratchet.secret.span());
    v.u32(ratchet.next);
    v.vector([&](Writer &k) {
      // The map iterates by rising generation, the order read() insists on.
      for (const auto &[generation, key] : ratchet.kept) {
        k.u32(generation);
        k.opaque(key.key.span());
        k.opaque(key.nonce.span());
      }
    });
  };
  w.vector([&](Writer &v) {
    for (std::uint32_t i = 0; i < _leaves.size(); ++i) {
      if (!_leaves[i]) continue;
      v.u32(i);
      write_ratchet(v, _leaves[i]->handshake);
      write_ratchet(v, _leaves[i]->application);
    }
  });
}

std::expected<SecretTree, MlsError> SecretTree::read(Reader &r, const CipherSuite &suite, std::uint32_t max_leaves) {
  std::uint32_t n_leaves = r.u32();
  // Braces evaluate their elements left to right, so the tolerance is read first, as written.
  RatchetWindow window{r.u32(), r.u32()};
  if (!r.ok()) return std::unexpected(r.error());
  // Checked before the resizes, so a bad count never sizes the vectors. The last term accepts
  // powers of two: 8 & 7 is 0, 6 & 5 is 4.
  if (n_leaves == 0 || n_leaves > (1u << 30) || n_leaves > max_leaves || (n_leaves & (n_leaves - 1)) != 0) {
    return std::unexpected(MlsError::Malformed);
  }
  SecretTree tree(suite, n_leaves, window);
  tree._nodes.resize(tree_math::node_width(n_leaves));
  tree._leaves.resize(n_leaves);
  std::uint32_t last = 0;
  bool first = true;
  // Indices rise strictly, so each value has one encoding.
  auto ascending = [&](Reader &e, std::uint32_t index, std::size_t limit) {
    // The flag is needed because index 0 is valid and last also starts at 0. fail() does not leave
    // the callback, so callers test ok() before they index.
    if (index >= limit || (!first && index <= last)) e.fail();
    first = false;
    last = index;
  };
  r.vector([&](Reader &e) {
    std::uint32_t i = e.u32();
    ascending(e, i, tree._nodes.size());
    crypto::SecretBuffer secret = e.opaque_secret();
    if (e.ok() && secret.size() != suite.hash_size()) e.fail(MlsError::BadLength);
    if (e.ok()) tree._nodes[i] = std::move(secret);
  });
  auto read_ratchet = [&](Reader &e, Ratchet &ratchet) {
    ratchet.secret = e.opaque_secret();
    if (e.ok() && ratchet.secret.size() != suite.hash_size()) e.fail(MlsError::BadLength);
    ratchet.next = e.u32();
    bool first_key = true;
    std::uint32_t last_key = 0;
    e.vector([&](Reader &k) {
      RatchetKey key;
      key.generation = k.u32();
      key.key = k.opaque_secret();
      key.nonce = k.opaque_secret();
      if (!k.ok()) return;
      // A kept generation at or past next would also be reachable from the ratchet secret, giving
      // the same key twice.
      if (key.generation >= ratchet.next || (!first_key && key.generation <= last_key) ||
          key.key.size() != suite.key_size() || key.nonce.size() != suite.nonce_size()) {
        k.fail();
        return;
      }
      first_key = false;
      last_key = key.generation;
      ratchet.kept.emplace(key.generation, std::move(key));
    });
  };
  // Leaf indices start over; last can keep its old value, as the first entry is not compared with
  // it.
  first = true;
  r.vector([&](Reader &e) {
    std::uint32_t i = e.u32();
    ascending(e, i, tree._leaves.size());
    Leaf leaf;
    read_ratchet(e, leaf.handshake);
    read_ratchet(e, leaf.application);
    if (e.ok()) tree._leaves[i] = std::move(leaf);
  });
  // The callbacks only record failures, so this is where a partly filled tree is discarded.
  if (!r.ok()) return std::unexpected(r.error());
  return tree;
}

}  // namespace gornbrim::mls
