/*
 * Gathers the vault's keys from the store into one object and adds list keys to it. load reads the
 * vault row and the list keys, fills a keyring and hands both to create, which derives the rest
 * from the master key. ensure_list_key later changes the keyring first and the store second.
 */
#include "core/sync/run/vault_secrets.h"

#include "core/storage/store.h"
#include "core/sync/keys/kdf.h"

namespace gornbrim::sync {

// Does not check that the settings key and the ids belong to the master key; create, which derives
// them, has to pass a matching set.
VaultSecrets::VaultSecrets(Keyring keyring, MasterKey master_key, SettingsKey settings_key, const VaultId &vault_id,
                           const KeyId &master_key_id, const KeyId &settings_key_id)
    : _keyring(std::move(keyring)),
      _master_key(std::move(master_key)),
      _settings_key(std::move(settings_key)),
      _vault_id(vault_id),
      _master_key_id(master_key_id),
      _settings_key_id(settings_key_id) {}

std::expected<VaultSecrets, SyncError> VaultSecrets::create(const VaultId &vault_id, MasterKey master_key,
                                                            Keyring keyring) {
  // Both derivations read master_key, so they must come before it is moved into the result.
  auto [master_key_id, settings_key_id] = kdf::derived_key_ids(master_key);
  SettingsKey settings_key = kdf::derive_settings_key(master_key);
  return VaultSecrets(std::move(keyring), std::move(master_key), std::move(settings_key), vault_id, master_key_id,
                      settings_key_id);
}

std::expected<std::optional<VaultSecrets>, SyncError> VaultSecrets::load(const Store &store) {
  auto row = store::vault(store);
  if (!row) return std::unexpected(SyncError::from_store(row.error()));
  // Signed out is a success holding an empty optional, so callers must test both the expected and
  // the optional inside it.
  if (!*row) return std::optional<VaultSecrets>();
  auto stored_keys = store::list_keys(store);
  if (!stored_keys) return std::unexpected(SyncError::from_store(stored_keys.error()));

  Keyring keyring;
  // Keep the store's order: inserting in another order could change which key is a list's current
  // one.
  for (auto &stored : *stored_keys) {
    keyring.insert(stored.list_id, sync::KeyId(stored.key_id), sync::ListKey(std::move(stored.key)));
  }
  auto secrets = create((*row)->vault_id, MasterKey(std::move((*row)->master_key)), std::move(keyring));
  if (!secrets) return std::unexpected(secrets.error());
  return std::optional<VaultSecrets>(std::move(*secrets));
}

std::expected<bool, SyncError> VaultSecrets::ensure_list_key(Store &store, const RecordId &list_id) {
  if (_keyring.current(list_id)) return false;
  auto key_id = _keyring.create_key(list_id);
  if (!key_id) return std::unexpected(SyncError::from_crypto(key_id.error()));
  const sync::ListKey *key = _keyring.get(*key_id);
  // Stores the bytes of the very key the keyring just made, under the same id, so that a later
  // load finds the same pair.
  if (auto stored = store::add_list_key(store, _vault_id, list_id, key_id->bytes(), key->bytes()); !stored) {
    return std::unexpected(SyncError::from_store(stored.error()));
  }
  return true;
}

}  // namespace gornbrim::sync
