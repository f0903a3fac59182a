// The secret tree (RFC 9420 section 9): from an epoch's encryption secret, a handshake and an
// application hash ratchet per leaf, each giving one AEAD key and nonce per generation. Secrets
// are derived on demand and deleted as section 9.2 asks: a node's secret once its children's are
// derived, a leaf's once its ratchets are, each key once it has been used. A receiver keeps the
// keys of generations it skipped, but only within the caller's window: a generation more than
// `maximum_forward_distance` past the ratchet's next one, or more than `out_of_order_tolerance`
// behind the newest one used, is refused, and a key already used is gone, so a replay finds
// none. Receiving is two steps, so a message that fails to authenticate leaves the ratchet as it
// was: key_for() finds the key without changing anything, consume() then deletes it. Also the
// sender data key and nonce (section 6.3.2). Not thread-safe: one tree per group epoch, used
// by one thread at a time.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <vector>

#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/suite.h"
#include "core/mls/tls_codec.h"

namespace gornbrim::mls {

enum class RatchetType { handshake, application };

struct RatchetWindow {
  std::uint32_t out_of_order_tolerance = 5;
  std::uint32_t maximum_forward_distance = 1000;
};

struct RatchetKey {
  std::uint32_t generation = 0;
  crypto::SecretBuffer key;
  crypto::SecretBuffer nonce;
};

// A key found for a received message, with the ratchet step that consume() applies.
class PendingKey {
 public:
  std::uint32_t leaf() const { return _leaf; }
  RatchetType type() const { return _type; }
  const RatchetKey &key() const { return _key; }

 private:
  friend class SecretTree;
  std::uint32_t _leaf = 0;
  RatchetType _type = RatchetType::application;
  RatchetKey _key;
  std::uint32_t _from = 0;  // the ratchet's next generation when the key was found
  std::optional<crypto::SecretBuffer> _next_secret;  // the secret after the key's generation, when it moves on
  std::vector<RatchetKey> _skipped;                  // keys of skipped generations to keep
};

class SecretTree {
 public:
  // A tree of n_leaves leaves (at least 1) under the given encryption secret of Nh bytes.
  static std::expected<SecretTree, MlsError> make(const CipherSuite &suite, ByteView encryption_secret,
                                                  std::uint32_t n_leaves, RatchetWindow window = {});

  // The tree as it stands (secrets not yet split, ratchets reached, keys kept), in a stored
  // state, and back; read() refuses anything write() could not have written, and a tree of more
  // than `max_leaves` leaves before making room for it (the state around the tree bounds it).
  void write(Writer &w) const;
  static std::expected<SecretTree, MlsError> read(Reader &r, const CipherSuite &suite, std::uint32_t max_leaves);

  std::uint32_t leaf_count() const { return _n_leaves; }
  const RatchetWindow &window() const { return _window; }

  // The sender's next key: the ratchet's current generation, after which it moves on.
  std::expected<RatchetKey, MlsError> next_key(std::uint32_t leaf, RatchetType type);
  // The key of a received generation; changes nothing but may derive the leaf's ratchets.
  std::expected<PendingKey, MlsError> key_for(std::uint32_t leaf, RatchetType type, std::uint32_t generation);
  // Deletes the key found and moves the ratchet past it. Refused when the ratchet changed since.
  std::expected<void, MlsError> consume(PendingKey &&pending);
  // key_for and consume in one, for callers that need no authentication step in between.
  std::expected<RatchetKey, MlsError> take_key(std::uint32_t leaf, RatchetType type, std::uint32_t generation);

 private:
  struct Ratchet {
    crypto::SecretBuffer secret;  // the ratchet secret of generation `next`
    std::uint32_t next = 0;
    std::map<std::uint32_t, RatchetKey> kept;  // keys of skipped generations, not used yet
  };
  struct Leaf {
    Ratchet handshake;
    Ratchet application;
  };

  SecretTree(const CipherSuite &suite, std::uint32_t n_leaves, RatchetWindow window)
      : _suite(suite), _n_leaves(n_leaves), _window(window) {}
  std::expected<Ratchet *, MlsError> ratchet(std::uint32_t leaf, RatchetType type);
  std::expected<RatchetKey, MlsError> key_at(ByteView secret, std::uint32_t generation) const;

  CipherSuite _suite;
  std::uint32_t _n_leaves;
  RatchetWindow _window;
  std::vector<std::optional<crypto::SecretBuffer>> _nodes;  // tree node secrets not yet split
  std::vector<std::optional<Leaf>> _leaves;                 // ratchets of leaves already reached
};

// sender_data_key and sender_data_nonce: ExpandWithLabel of the sender data secret with the
// first Nh bytes of the ciphertext (all of it when shorter) as context.
std::expected<RatchetKey, MlsError> sender_data_key_nonce(const CipherSuite &suite, ByteView sender_data_secret,
                                                          ByteView ciphertext);

}  // namespace gornbrim::mls
