// The master key wrapped for keeping on the server: under kek_pw, under kek_rk, or under the
// pairing key while a new device is paired. 73 bytes: version 0x01, a fresh 24-byte nonce, and
// the XChaCha20-Poly1305 ciphertext of the 32 key bytes with its tag; the associated data is
// the wrap label followed by the purpose's word, so a key wrapped for one purpose never
// unwraps for another. Pure functions, any thread.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <span>

#include "core/sync/keys/crypto_error.h"
#include "core/sync/keys/keys.h"

namespace gornbrim::sync {

enum class WrapPurpose : std::uint8_t { MkPw = 0, MkRk = 1, MkPair = 2 };

namespace wrap {

inline constexpr std::size_t wrapped_size = 73;
inline constexpr std::uint8_t version = 0x01;
using WrappedKey = std::array<std::uint8_t, wrapped_size>;

// Rng or Encrypt on failure.
std::expected<WrappedKey, CryptoError> wrap_master_key(std::span<const std::uint8_t, key_size> wrapping_key,
                                                       const MasterKey &master, WrapPurpose purpose);

// Malformed unless 73 bytes starting with 0x01; Decrypt when the tag fails (wrong key, wrong
// purpose, changed bytes), which callers read as a wrong passphrase, recovery key or pairing key.
std::expected<MasterKey, CryptoError> unwrap_master_key(std::span<const std::uint8_t, key_size> wrapping_key,
                                                        std::span<const std::uint8_t> wrapped, WrapPurpose purpose);

}  // namespace wrap
}  // namespace gornbrim::sync
