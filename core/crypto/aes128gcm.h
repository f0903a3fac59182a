// AES-128-GCM (NIST SP 800-38D) with a 96-bit nonce and a 128-bit tag, on OpenSSL's EVP
// interface: the AEAD of HPKE and MLS cipher suite 1. The tag follows the ciphertext. Both
// directions may work in place. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace gornbrim::crypto::aes128gcm {

inline constexpr std::size_t key_size = 16;
inline constexpr std::size_t nonce_size = 12;
inline constexpr std::size_t tag_size = 16;
// OpenSSL counts lengths in int; GCM's own limit (2^36 - 32 bytes) is far beyond.
inline constexpr std::size_t max_length = 0x7fff'0000;

enum class AesGcmError {
  TooLong,  // plaintext or associated data beyond max_length
  Forged,   // the tag does not verify: wrong key, nonce or associated data, or changed bytes
};
std::string_view message(AesGcmError e);

using Key = std::span<const std::uint8_t, key_size>;
using Nonce = std::span<const std::uint8_t, nonce_size>;

// Encrypts `plaintext` into `out`, which is plaintext.size() + tag_size bytes: the ciphertext,
// then the tag. `out` may start where the plaintext starts.
std::expected<void, AesGcmError> seal(std::span<std::uint8_t> out, std::span<const std::uint8_t> plaintext,
                                      std::span<const std::uint8_t> aad, Nonce nonce, Key key);

// Verifies and decrypts `sealed` (ciphertext and tag) into `out`, which is sealed.size() -
// tag_size bytes and may start where `sealed` starts. On failure `out` holds zeros.
std::expected<void, AesGcmError> open(std::span<std::uint8_t> out, std::span<const std::uint8_t> sealed,
                                      std::span<const std::uint8_t> aad, Nonce nonce, Key key);

}  // namespace gornbrim::crypto::aes128gcm
