/*
 * Builds a device's signing key from a fresh or a stored seed; both ways end in
 * SigningKey::from_seed.
 */
#include "core/sync/keys/device.h"

#include "core/crypto/random.h"
#include "core/crypto/secret.h"

namespace gornbrim::sync {

std::expected<DeviceKey, CryptoError> DeviceKey::generate() {
  crypto::KeyBox<seed_size> seed;
  if (auto filled = crypto::random::fill(seed.bytes()); !filled) return std::unexpected(crypto_error(filled.error()));
  return DeviceKey(crypto::ed25519::SigningKey::from_seed(seed.bytes()));
}

DeviceKey DeviceKey::from_seed(std::span<std::uint8_t, seed_size> seed) {
  DeviceKey key(crypto::ed25519::SigningKey::from_seed(seed));
  // Comes after the key is built: wiping first would derive the key from 32 zero bytes.
  crypto::wipe(seed.data(), seed.size());
  return key;
}

crypto::ed25519::Signature DeviceKey::sign(std::span<const std::uint8_t> message) const { return _key.sign(message); }

}  // namespace gornbrim::sync
