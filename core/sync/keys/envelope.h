// Record envelopes: how every record the server keeps for an account travels. The plaintext is
// padded to one of six sizes and sealed with XChaCha20-Poly1305 under a 32-byte key
// (`ListKey`, `SettingsKey` or `MasterKey`), bound through associated data to the vault, the
// record, its list, the key and the record version. Layout: version 0x01, the 16-byte key id,
// a fresh 24-byte nonce, then the ciphertext of the padded plaintext and its 16-byte tag; so an
// envelope is 313, 1081, 4153, 16441, 32825 or 49209 bytes. Every buffer that holds a plaintext
// is wiped before release on every path, and no failing call returns any plaintext. Pure
// functions, any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "core/crypto/secret.h"
#include "core/domain/ids.h"
#include "core/sync/keys/crypto_error.h"
#include "core/sync/keys/keys.h"

namespace gornbrim::sync {

// The associated data of one envelope; held in memory, never stored.
struct RecordAad {
  static constexpr std::size_t size = 90;

  std::array<std::uint8_t, 16> vault_id{};
  RecordId record_id;
  std::optional<RecordId> list_id;  // absent for records outside lists
  KeyId key_id;                     // the sealing key's id, which the envelope carries
  std::uint64_t version = 0;

  // The record label (18), vault id, record id, list id or 16 zero bytes, key id (16 each),
  // version (8, big-endian).
  std::array<std::uint8_t, size> to_bytes() const;
};

namespace envelope {

inline constexpr std::uint8_t version = 0x01;
inline constexpr std::size_t key_id_offset = 1;
inline constexpr std::size_t nonce_offset = 17;
inline constexpr std::size_t ciphertext_offset = 41;
inline constexpr std::size_t min_size = 57;  // an empty ciphertext and its tag
inline constexpr std::size_t max_padded = 49152;

// The bucket of an n-byte plaintext (n + 1 bytes with the 0x80 marker): 256, 1024, 4096, 16384,
// then multiples of 16384. No upper limit.
std::size_t padded_len(std::size_t n);

// The plaintext, 0x80, then zeros up to padded_len, in one new buffer of exactly that size;
// Encrypt (nothing allocated) when that exceeds 49152 bytes.
std::expected<crypto::SecretBuffer, CryptoError> pad(std::span<const std::uint8_t> plaintext);

// The same buffer cut to the plaintext in place, or Malformed (the buffer wiped) unless the
// padding is exactly what pad makes for that plaintext.
std::expected<crypto::SecretBuffer, CryptoError> unpad(crypto::SecretBuffer padded);

// Bytes 1..17, for picking the key before opening; Malformed when shorter than 57 bytes or not
// version 0x01.
std::expected<KeyId, CryptoError> key_id(std::span<const std::uint8_t> envelope);

// A new envelope: Rng when no nonce can be drawn, Encrypt when the plaintext is 49152 bytes or
// more. The plaintext is padded straight into the output and encrypted there: one allocation,
// no copy of the plaintext left behind.
std::expected<std::vector<std::uint8_t>, CryptoError> seal(std::span<const std::uint8_t, key_size> key,
                                                           const RecordAad &aad,
                                                           std::span<const std::uint8_t> plaintext);

// The plaintext, or: Malformed (too short, wrong version, bad padding); Decrypt when the key id
// differs from aad.key_id (checked before any decryption) or the tag fails.
std::expected<crypto::SecretBuffer, CryptoError> open(std::span<const std::uint8_t, key_size> key, const RecordAad &aad,
                                                      std::span<const std::uint8_t> envelope);

// seal for a plaintext of `size` bytes that `write(span)` puts in place itself, for sealers
// that would otherwise build it in a buffer of their own first.
template <class Write>
std::expected<std::vector<std::uint8_t>, CryptoError> seal_written(std::span<const std::uint8_t, key_size> key,
                                                                   const RecordAad &aad, std::size_t size,
                                                                   const Write &write);

namespace detail {
using Writer = void (*)(const void *context, std::span<std::uint8_t> plaintext);
std::expected<std::vector<std::uint8_t>, CryptoError> seal(std::span<const std::uint8_t, key_size> key,
                                                           const RecordAad &aad, std::size_t size, Writer writer,
                                                           const void *context);
}  // namespace detail

template <class Write>
std::expected<std::vector<std::uint8_t>, CryptoError> seal_written(std::span<const std::uint8_t, key_size> key,
                                                                   const RecordAad &aad, std::size_t size,
                                                                   const Write &write) {
  return detail::seal(
      key, aad, size,
      [](const void *context, std::span<std::uint8_t> plaintext) { (*static_cast<const Write *>(context))(plaintext); },
      &write);
}

}  // namespace envelope
}  // namespace gornbrim::sync
