// The signed-in vault's keys, gathered from the store for one operation: the keyring of list
// keys, the master key, the settings key derived from it, the vault id and the two derived key
// ids. Every key lives in wiping memory and is wiped when the secrets go (or when building
// them fails). Nothing keeps them between operations. Move-only; one owner, one thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>

#include "core/domain/ids.h"
#include "core/storage/sync_support.h"
#include "core/sync/keys/keyring.h"
#include "core/sync/keys/keys.h"
#include "core/sync/run/sync_error.h"

namespace gornbrim {
class Store;
}

namespace gornbrim::sync {

class VaultSecrets {
 public:
  // Derives the settings key and both key ids from the master key. (The derivations here cannot
  // fail; Crypto stays in the signature for the callers' sake.)
  static std::expected<VaultSecrets, SyncError> create(const VaultId &vault_id, MasterKey master_key, Keyring keyring);
  // The stored vault's secrets; none while signed out (callers report NotSignedIn). The list keys
  // go in in the order the store added them, so a repeated key id keeps its first entry and a
  // list's current key is the one added last.
  static std::expected<std::optional<VaultSecrets>, SyncError> load(const Store &store);

  // Gives the list a key unless it has one: a new random key in the keyring, stored with
  // Store::add_list_key. True when it made one (the caller then marks the keyring dirty). Crypto
  // (Encrypt) once the keyring holds 767 keys, Crypto (Rng); a store failure leaves the new key
  // in the keyring and fails.
  std::expected<bool, SyncError> ensure_list_key(Store &store, const RecordId &list_id);

  const Keyring &keyring() const { return _keyring; }
  Keyring &keyring() { return _keyring; }
  const MasterKey &master_key() const { return _master_key; }
  const SettingsKey &settings_key() const { return _settings_key; }
  const VaultId &vault_id() const { return _vault_id; }
  const KeyId &master_key_id() const { return _master_key_id; }
  const KeyId &settings_key_id() const { return _settings_key_id; }

 private:
  VaultSecrets(Keyring keyring, MasterKey master_key, SettingsKey settings_key, const VaultId &vault_id,
               const KeyId &master_key_id, const KeyId &settings_key_id);

  Keyring _keyring;
  MasterKey _master_key;
  SettingsKey _settings_key;
  VaultId _vault_id{};
  KeyId _master_key_id;
  KeyId _settings_key_id;
};

inline void PrintTo(const VaultSecrets &secrets, std::ostream *out) {
  *out << "VaultSecrets(" << secrets.keyring().size() << " list keys)";
}

}  // namespace gornbrim::sync
