// The recovery key: 16 random bytes that reach the master key when the passphrase is lost. The
// user keeps its text form (36 Crockford Base32 symbols, 16 key bytes and a 52-bit checksum, in
// groups of three joined by "-"); the device keeps neither. The bytes, the text and every copy
// made on the way live in wiping memory. Pure functions, any thread; a key is a plain value for
// one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <string_view>

#include "core/crypto/secret.h"
#include "core/sync/keys/crypto_error.h"
#include "core/sync/keys/keys.h"

namespace gornbrim::sync {

// The two keys a recovery key gives: the proof sent to the server and kek_rk, under which the
// master key is wrapped (purpose MkRk).
struct RecoveryKeys {
  RecoveryAuthKey auth_key;
  Kek kek_rk;
};

class RecoveryKey {
 public:
  static constexpr std::size_t size = 16;
  static constexpr std::size_t symbols = 36;
  static constexpr std::size_t text_size = 47;  // 12 groups of three, 11 hyphens

  // 16 bytes from the entropy source, or Rng.
  static std::expected<RecoveryKey, CryptoError> generate();
  // Takes the caller's bytes over and overwrites them with zeros.
  static RecoveryKey from_bytes(std::span<std::uint8_t, size> bytes);

  // The text as typed: "-" and " " are skipped anywhere, letters count in either case, I and L
  // read as 1 and O as 0. Anything else (another separator, U, a 37th symbol, fewer than 36, a
  // checksum that does not match) is BadRecoveryKey, whichever rule failed.
  static std::expected<RecoveryKey, CryptoError> parse(std::string_view text);

  // The 47-character text, upper case, hyphens at 3, 7, …, 43; ASCII in a wiping buffer.
  crypto::SecretBuffer display() const;

  // HKDF-SHA256 over the key bytes (salt: the recovery salt label); the same two keys on every
  // device. Cannot fail.
  RecoveryKeys derive() const;

  // Not for a key that was moved from.
  std::span<const std::uint8_t, size> bytes() const { return _bytes.bytes(); }

  friend void PrintTo(const RecoveryKey &, std::ostream *out) { *out << "RecoveryKey(16 bytes)"; }

 private:
  explicit RecoveryKey(crypto::KeyBox<size> bytes) : _bytes(std::move(bytes)) {}
  crypto::KeyBox<size> _bytes;
};

}  // namespace gornbrim::sync
