/*
 * Turns a passphrase or a master key into further keys and key ids, all by HKDF-Expand with a
 * separate label for each output. A passphrase first goes through Argon2id, whose output becomes
 * the HKDF key; a master key is used as that key directly, without the slow step.
 */
#include "core/sync/keys/kdf.h"

#include <cassert>

#include "core/crypto/argon2id.h"
#include "core/sync/keys/labels.h"

namespace gornbrim::sync {
namespace {

// Lengths of 16 and 32 bytes are far inside HKDF's limit, so expanding cannot be refused.
void expand(const crypto::Hkdf &hkdf, std::string_view label, std::span<std::uint8_t> out) {
  // With NDEBUG the assert disappears and nothing reads the result, hence maybe_unused.
  [[maybe_unused]] auto expanded = hkdf.expand(labels::bytes(label), out);
  assert(expanded.has_value());
}

crypto::Hkdf over_master_key(const MasterKey &master) {
  // Hkdf takes over the box it is given, so it gets a copy and the caller's master key stays
  // usable.
  return crypto::Hkdf(crypto::KeyBox<key_size>::copy_of(master.bytes()));
}

}  // namespace

std::expected<KdfParams, CryptoError> KdfParams::create(std::uint32_t m_kib, std::uint32_t t, std::uint32_t p) {
  // The bounds are inclusive and memory is in KiB: 65536 (64 MiB) passes and 65535 does not.
  // Numbers above the upper bounds give the same WeakKdfParams.
  if (m_kib < 65536 || m_kib > 262144 || t < 3 || t > 10 || p < 1 || p > 4) {
    return std::unexpected(CryptoError::WeakKdfParams);
  }
  return KdfParams{m_kib, t, p};
}

namespace kdf {

std::expected<Salt, CryptoError> generate_salt() {
  Salt salt;
  if (auto filled = crypto::random::fill(salt); !filled) return std::unexpected(crypto_error(filled.error()));
  return salt;
}

std::expected<crypto::Hkdf, CryptoError> argon2id_hkdf(std::span<const std::uint8_t> password,
                                                       std::span<const std::uint8_t, salt_size> salt,
                                                       KdfParams params) {
  crypto::KeyBox<crypto::Hkdf::prk_size> output;
  if (!crypto::argon2id::hash(output.bytes(), password, salt, {params.m_kib, params.t, params.p})) {
    return std::unexpected(CryptoError::Kdf);
  }
  return crypto::Hkdf(std::move(output));
}

std::expected<PassphraseKeys, CryptoError> derive_passphrase_keys(const Passphrase &passphrase,
                                                                  std::span<const std::uint8_t, salt_size> salt,
                                                                  KdfParams params) {
  auto hkdf = argon2id_hkdf(passphrase.bytes(), salt, params);
  if (!hkdf) return std::unexpected(hkdf.error());
  // One Argon2id run serves both keys; the different labels make them independent, so neither
  // reveals the other.
  return PassphraseKeys{expand_key<AuthKey>(*hkdf, labels::auth_key), expand_key<Kek>(*hkdf, labels::passphrase_kek)};
}

std::pair<KeyId, KeyId> derived_key_ids(const MasterKey &master) {
  crypto::Hkdf hkdf = over_master_key(master);
  KeyId::Bytes master_id, settings_id;
  expand(hkdf, labels::master_key_id, master_id);
  // Expanded from the master key, not from the settings key, so one Hkdf gives both ids and the
  // same master key always gives the same pair.
  expand(hkdf, labels::settings_key_id, settings_id);
  return {KeyId(master_id), KeyId(settings_id)};
}

SettingsKey derive_settings_key(const MasterKey &master) {
  return expand_key<SettingsKey>(over_master_key(master), labels::settings_key);
}

}  // namespace kdf
}  // namespace gornbrim::sync
