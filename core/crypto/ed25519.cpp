/*
 * Makes Ed25519 keys from seeds, signs and verifies through libsodium. New keys come from
 * from_seed, which calls sodium_ready, so sign does not repeat that call; verify needs no key
 * object and makes its own.
 */
#include "core/crypto/ed25519.h"

#include <sodium.h>

#include "core/crypto/sodium.h"

namespace gornbrim::crypto::ed25519 {

// The last equality matters to seed(), which returns the first 32 bytes of libsodium's 64-byte
// secret key.
static_assert(seed_size == crypto_sign_SEEDBYTES && public_key_size == crypto_sign_PUBLICKEYBYTES &&
              signature_size == crypto_sign_BYTES && seed_size + public_key_size == crypto_sign_SECRETKEYBYTES);

SigningKey SigningKey::from_seed(std::span<const std::uint8_t, seed_size> seed) {
  detail::sodium_ready();
  SigningKey key;
  crypto_sign_seed_keypair(key._public.data(), key._secret.bytes().data(), seed.data());
  return key;
}

Signature SigningKey::sign(std::span<const std::uint8_t> message) const {
  Signature signature;
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), _secret.bytes().data());
  return signature;
}

bool verify(std::span<const std::uint8_t, public_key_size> public_key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t, signature_size> signature) {
  detail::sodium_ready();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), public_key.data()) == 0;
}

}  // namespace gornbrim::crypto::ed25519
