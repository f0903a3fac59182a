// Ed25519 signatures of RFC 8032 (pure Ed25519, no prehashing), from libsodium. A signing key is
// made from its 32-byte seed and keeps seed and public key in a key box; verification needs only
// the public key. Pure functions; a signing key is a plain value, const calls on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/crypto/secret.h"

namespace gornbrim::crypto::ed25519 {

inline constexpr std::size_t seed_size = 32;
inline constexpr std::size_t public_key_size = 32;
inline constexpr std::size_t signature_size = 64;
using PublicKey = std::array<std::uint8_t, public_key_size>;
using Signature = std::array<std::uint8_t, signature_size>;

class SigningKey {
 public:
  // The key pair of an RFC 8032 seed. The seed is copied; the caller's bytes are left as they are.
  static SigningKey from_seed(std::span<const std::uint8_t, seed_size> seed);

  std::span<const std::uint8_t, seed_size> seed() const { return _secret.bytes().first<seed_size>(); }
  const PublicKey &public_key() const { return _public; }
  // Deterministic: the same key and message always give the same signature.
  Signature sign(std::span<const std::uint8_t> message) const;

 private:
  SigningKey() = default;
  KeyBox<seed_size + public_key_size> _secret;  // libsodium's secret key: seed, then public key
  PublicKey _public{};
};

// Whether `signature` is a valid signature of `message` under `public_key`.
bool verify(std::span<const std::uint8_t, public_key_size> public_key, std::span<const std::uint8_t> message,
            std::span<const std::uint8_t, signature_size> signature);

}  // namespace gornbrim::crypto::ed25519
