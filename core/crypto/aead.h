// XChaCha20-Poly1305: the CFRG's extended-nonce construction (HChaCha20 derives a subkey from the
// key and the first 16 nonce bytes; ChaCha20-Poly1305 of RFC 8439 runs with the last 8), from
// libsodium. The tag follows the ciphertext. Both directions may work in place. Pure functions,
// any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace gornbrim::crypto::aead {

inline constexpr std::size_t key_size = 32;
inline constexpr std::size_t nonce_size = 24;
inline constexpr std::size_t tag_size = 16;

enum class AeadError {
  TooLong,  // beyond the construction's message limit
  Forged,   // the tag does not verify: wrong key, nonce or associated data, or changed bytes
};
std::string_view message(AeadError e);

using Key = std::span<const std::uint8_t, key_size>;
using Nonce = std::span<const std::uint8_t, nonce_size>;

// Encrypts `plaintext` into `out`, which is plaintext.size() + tag_size bytes: the ciphertext,
// then the tag. `out` may start where the plaintext starts (in place).
std::expected<void, AeadError> seal(std::span<std::uint8_t> out, std::span<const std::uint8_t> plaintext,
                                    std::span<const std::uint8_t> aad, Nonce nonce, Key key);

// Verifies and decrypts `sealed` (ciphertext and tag) into `out`, which is sealed.size() -
// tag_size bytes and may start where `sealed` starts. Nothing is decrypted unless the tag
// verifies; on failure `out` holds zeros.
std::expected<void, AeadError> open(std::span<std::uint8_t> out, std::span<const std::uint8_t> sealed,
                                    std::span<const std::uint8_t> aad, Nonce nonce, Key key);

}  // namespace gornbrim::crypto::aead
