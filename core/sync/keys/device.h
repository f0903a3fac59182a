// The device key: the Ed25519 key pair (RFC 8032, pure) with which a device signs the requests
// the server accepts only from it. The vault row keeps its 32-byte seed; a flow that signs
// rebuilds the key from the seed, signs, and drops it, and the seed is wiped wherever it goes.
// The messages it signs are built by the api module (api.h). A key is a plain value for one
// flow at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>

#include "core/crypto/ed25519.h"
#include "core/sync/keys/crypto_error.h"

namespace gornbrim::sync {

class DeviceKey {
 public:
  static constexpr std::size_t seed_size = crypto::ed25519::seed_size;

  // A key from 32 bytes of the entropy source (wiped after use), or Rng.
  static std::expected<DeviceKey, CryptoError> generate();
  // The key of a stored seed; the caller's seed is overwritten with zeros.
  static DeviceKey from_seed(std::span<std::uint8_t, seed_size> seed);

  // 64 bytes; the same key and message always give the same signature. Cannot fail.
  crypto::ed25519::Signature sign(std::span<const std::uint8_t> message) const;

  // What the server learns of the device.
  const crypto::ed25519::PublicKey &public_key() const { return _key.public_key(); }
  // What the vault row stores.
  std::span<const std::uint8_t, seed_size> seed() const { return _key.seed(); }

  friend void PrintTo(const DeviceKey &, std::ostream *out) { *out << "DeviceKey"; }

 private:
  explicit DeviceKey(crypto::ed25519::SigningKey key) : _key(std::move(key)) {}
  crypto::ed25519::SigningKey _key;
};

}  // namespace gornbrim::sync
