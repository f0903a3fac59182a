/*
 * Seals records into blobs for a push and turns stored blobs back into records. Sealing chooses a
 * key by record kind and puts the vault, record id, list, key id and the version after the base
 * into the AAD. Opening rebuilds that AAD from the stored fields, finds the key by the id inside
 * the blob, decrypts, and passes the plaintext to accept, which compares the decoded record with
 * the place it was stored in. Both directions must build the AAD from the same values, or
 * decryption fails.
 */
#include "core/sync/run/seal.h"

#include <optional>

#include "core/domain/codec.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/run/report.h"

namespace gornbrim::sync::seal {
namespace {

// Sealing chooses the key by this rule and accept checks against it, so moving a kind to the other
// side makes its already sealed records fail to open.
bool sealed_with_list_key(RecordKind kind) { return kind == RecordKind::List || kind == RecordKind::Task; }

// The first keyring entry with the key id, as the keyring's own lookup picks it.
const KeyringEntry *entry_of(const Keyring &keyring, const KeyId &key_id) {
  for (const KeyringEntry &entry : keyring.entries()) {
    if (entry.key_id == key_id) return &entry;
  }
  return nullptr;
}

// What the checks after decoding decide: the record, or why it is refused.
std::expected<Opened, OpenError> accept(const api::StoredRecord &stored, std::span<const std::uint8_t> plaintext,
                                        bool list_key) {
  auto decoded = codec::decode_any(plaintext);
  // The tag has already verified here, yet bytes that do not decode share its error.
  if (!decoded) return std::unexpected(OpenError::AuthenticationFailed);
  if (auto *unknown = std::get_if<codec::Unknown>(&*decoded)) {
    if (unknown->id != stored.record_id || list_key || stored.list_id) {
      return std::unexpected(OpenError::IdentityMismatch);
    }
    // The bytes are copied because the plaintext buffer is wiped when open returns.
    return UnknownRecord{unknown->id, std::move(unknown->kind), {plaintext.begin(), plaintext.end()}, stored.version};
  }
  Record &record = std::get<codec::Known>(*decoded).record;
  // A valid tag proves the place, not the content: a task stored in list A whose fields name list
  // B decrypts and is refused only here.
  if (record.id != stored.record_id || record.list_id() != stored.list_id ||
      sealed_with_list_key(record.kind) != list_key) {
    return std::unexpected(OpenError::IdentityMismatch);
  }
  return std::move(record);
}

}  // namespace

std::string_view reason(OpenError e) {
  switch (e) {
    case OpenError::UnknownKey:
      return sync::reason::unknown_key;
    case OpenError::AuthenticationFailed:
      return sync::reason::authentication_failed;
    case OpenError::IdentityMismatch:
      return sync::reason::identity_mismatch;
  }
  return sync::reason::authentication_failed;
}

std::expected<Opened, OpenError> open(const VaultSecrets &secrets, const api::StoredRecord &stored) {
  const RecordAad aad{secrets.vault_id(), stored.record_id, stored.list_id, stored.key_id, stored.version};
  const std::span<const std::uint8_t> blob = stored.blob.bytes;
  auto blob_key_id = envelope::key_id(blob);
  // Comparing the ids before any lookup makes a disagreement AuthenticationFailed rather than
  // UnknownKey, the one error worth a retry.
  if (!blob_key_id || *blob_key_id != stored.key_id) return std::unexpected(OpenError::AuthenticationFailed);

  // Any id but the settings key's is looked up in the keyring, so the master key's id ends as
  // UnknownKey.
  const bool list_key = *blob_key_id != secrets.settings_key_id();
  std::span<const std::uint8_t, key_size> key = secrets.settings_key().bytes();
  if (list_key) {
    const KeyringEntry *entry = entry_of(secrets.keyring(), *blob_key_id);
    if (!entry) return std::unexpected(OpenError::UnknownKey);
    // Before decrypting: a key of another list never opens this record, whatever it holds.
    if (stored.list_id != entry->list_id) return std::unexpected(OpenError::IdentityMismatch);
    key = entry->key.bytes();
  }
  // The plaintext buffer wipes itself on every path out of here.
  auto plaintext = envelope::open(key, aad, blob);
  if (!plaintext) return std::unexpected(OpenError::AuthenticationFailed);
  return accept(stored, plaintext->span(), list_key);
}

std::expected<api::PushRecord, SyncError> seal_keyring(const VaultSecrets &secrets, std::uint64_t keyring_version) {
  const RecordAad aad{secrets.vault_id(), KEYRING_RECORD_ID, std::nullopt, secrets.master_key_id(),
                      keyring_version + 1};
  auto blob = secrets.keyring().seal(secrets.master_key(), aad);
  if (!blob) return std::unexpected(SyncError::from_crypto(blob.error()));
  return api::PushRecord{KEYRING_RECORD_ID, std::nullopt, secrets.master_key_id(), keyring_version,
                         Blob(std::move(*blob))};
}

std::expected<api::PushRecord, SyncError> seal_record(const VaultSecrets &secrets, const Record &record,
                                                      std::span<const std::uint8_t> encoded, std::uint64_t version) {
  std::optional<RecordId> list_id;
  KeyId key_id = secrets.settings_key_id();
  std::span<const std::uint8_t, key_size> key = secrets.settings_key().bytes();
  if (sealed_with_list_key(record.kind)) {
    list_id = record.list_id();
    if (!list_id) return std::unexpected(SyncError::of(SyncError::Kind::Inconsistent));
    auto current = secrets.keyring().current(*list_id);
    if (!current) return std::unexpected(SyncError::from_crypto(CryptoError::Encrypt));
    key_id = current->key_id;
    key = current->key->bytes();
  }
  // With version 5 the AAD says 6 and the push keeps base 5; once accepted, the record is stored
  // at 6, the value open puts into its own AAD.
  const RecordAad aad{secrets.vault_id(), record.id, list_id, key_id, version + 1};
  auto blob = envelope::seal(key, aad, encoded);
  if (!blob) return std::unexpected(SyncError::from_crypto(blob.error()));
  return api::PushRecord{record.id, list_id, key_id, version, Blob(std::move(*blob))};
}

}  // namespace gornbrim::sync::seal
