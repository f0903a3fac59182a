// Key derivation of accounts and sync: Argon2id over the passphrase with a per-account salt,
// HKDF-SHA256 over its output and over the master key. Nothing here depends on sync state, so
// the backup file container derives its key with argon2id_hkdf as well. Pure functions, any
// thread; Argon2id at the standard parameters takes a quarter of a second and 64 MiB, so it
// never runs on the interface thread.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <utility>

#include "core/crypto/hkdf.h"
#include "core/sync/keys/crypto_error.h"
#include "core/sync/keys/keys.h"
#include "core/sync/keys/labels.h"

namespace gornbrim::sync {

// Argon2id cost: memory in KiB, passes, lanes.
struct KdfParams {
  std::uint32_t m_kib = 0;
  std::uint32_t t = 0;
  std::uint32_t p = 0;

  // Parameters from outside (the server) pass through here: 65536 ≤ m_kib ≤ 262144,
  // 3 ≤ t ≤ 10, 1 ≤ p ≤ 4, else WeakKdfParams. The bounds also cap what a server can make a
  // device spend.
  static std::expected<KdfParams, CryptoError> create(std::uint32_t m_kib, std::uint32_t t, std::uint32_t p);

  bool operator==(const KdfParams &) const = default;
};

struct PassphraseKeys {
  AuthKey auth_key;
  Kek kek_pw;
};

namespace kdf {

inline constexpr std::size_t salt_size = 16;
using Salt = std::array<std::uint8_t, salt_size>;

// What every new derivation uses (registration, recovery, passphrase change and reset).
inline constexpr KdfParams new_account_params{65536, 3, 1};

// 16 bytes from the entropy source, or Rng.
std::expected<Salt, CryptoError> generate_salt();

// Argon2id (version 0x13, 32 bytes, no secret or associated data) of the password bytes; its
// output, unchanged, is the PRK of the returned HKDF-SHA256 state (no extract step). Parameters
// outside Argon2's own limits, or a failed hash, give Kdf.
std::expected<crypto::Hkdf, CryptoError> argon2id_hkdf(std::span<const std::uint8_t> password,
                                                       std::span<const std::uint8_t, salt_size> salt, KdfParams params);

// HKDF-Expand of the state under `label` into a new key of type Key. 32 bytes are far inside
// HKDF's limit, so expanding cannot be refused; the output is written into the key's own block.
template <class Key>
Key expand_key(const crypto::Hkdf &hkdf, std::string_view label) {
  crypto::KeyBox<key_size> bytes;
  [[maybe_unused]] auto expanded = hkdf.expand(labels::bytes(label), bytes.bytes());
  assert(expanded.has_value());
  return Key(std::move(bytes));
}

// auth_key and kek_pw of the passphrase, each HKDF-Expand of the Argon2id output under its label.
std::expected<PassphraseKeys, CryptoError> derive_passphrase_keys(const Passphrase &passphrase,
                                                                  std::span<const std::uint8_t, salt_size> salt,
                                                                  KdfParams params);

// (master key id, settings key id): HKDF-Expand of the master key under their labels, 16 bytes
// each. Every device of a vault computes the same two.
std::pair<KeyId, KeyId> derived_key_ids(const MasterKey &master);

// HKDF-Expand of the master key under the settings-key label.
SettingsKey derive_settings_key(const MasterKey &master);

}  // namespace kdf
}  // namespace gornbrim::sync
