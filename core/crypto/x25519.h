// X25519 Diffie-Hellman of RFC 7748 on OpenSSL's EVP interface (several times faster than
// libsodium's here). Private keys are 32 bytes, clamped by the function itself. Pure functions,
// any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/crypto/secret.h"

namespace gornbrim::crypto::x25519 {

inline constexpr std::size_t key_size = 32;
using PublicKey = std::array<std::uint8_t, key_size>;
using PrivateKey = std::span<const std::uint8_t, key_size>;

enum class X25519Error {
  LowOrderPoint,  // the peer's key gives the all-zero shared secret
};
std::string_view message(X25519Error e);

// X25519(private, 9): the public key of a private key.
PublicKey public_key(PrivateKey private_key);

// X25519(private, peer): the shared secret, refused when it is all zeros (a low-order peer
// key), as RFC 7748 section 6.1 allows and HPKE and MLS require.
std::expected<KeyBox<key_size>, X25519Error> shared_secret(PrivateKey private_key,
                                                           std::span<const std::uint8_t, key_size> peer_public);

}  // namespace gornbrim::crypto::x25519
