/*
 * Moves a signed-in vault from one master key to another, along two separate paths. To revoke,
 * prepare_revoke checks the passphrase and the recovery key, builds the request and leaves the new
 * master key in the store as pending; finish_revoke then makes that pending key the current one,
 * while cancel_revoke drops it. In the other path, rekey_with_passphrase takes a new master key
 * out of the wrapped keys it is given and checks it against the rotated keyring in the store. The
 * functions share no state but the Store, so the pending key there is what links a prepare to its
 * finish.
 */
#include "core/sync/account/rotation.h"

#include <algorithm>
#include <vector>

#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/sync/account/account.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/keys/keyring.h"
#include "core/sync/keys/recovery.h"
#include "core/sync/keys/wrap.h"
#include "core/sync/run/seal.h"
#include "core/sync/run/vault_secrets.h"

namespace gornbrim::sync::rotation {
namespace {

using Kind = SyncError::Kind;

std::unexpected<SyncError> failure(Kind kind) { return std::unexpected(SyncError::of(kind)); }
std::unexpected<SyncError> crypto_failure(CryptoError e) { return std::unexpected(SyncError::from_crypto(e)); }

// Two kinds of absence are kept apart: a store that can't be read gives the store's error, while a
// readable store without a vault row means NotSignedIn.
std::expected<VaultRow, SyncError> stored_vault(const Store &store) {
  auto row = store::vault(store);
  if (!row) return std::unexpected(SyncError::from_store(row.error()));
  if (!*row) return failure(Kind::NotSignedIn);
  return std::move(**row);
}

std::expected<void, SyncError> stored(std::expected<void, StoreError> done) {
  if (!done) return std::unexpected(SyncError::from_store(done.error()));
  return {};
}

// The master key id of a key as the vault row holds it.
KeyId::Bytes master_key_id(const Key32 &key) {
  return kdf::derived_key_ids(MasterKey(crypto::KeyBox<key_size>::copy_of(key.bytes()))).first.bytes();
}

}  // namespace

// Compares the ids derived from the keys, not the key bytes.
bool same_key(const MasterKey &a, const MasterKey &b) {
  return kdf::derived_key_ids(a).first == kdf::derived_key_ids(b).first;
}

// The pending key is written as the very last step, so a wrong passphrase, a wrong recovery key or
// a crypto error returns before that write.
std::expected<api::RevokeRequest, SyncError> prepare_revoke(Store &store, Passphrase passphrase,
                                                            std::string_view recovery_text,
                                                            const api::PreloginResponse &prelogin,
                                                            const api::WrappedKeys &wrapped) {
  auto loaded = VaultSecrets::load(store);
  if (!loaded) return std::unexpected(loaded.error());
  if (!*loaded) return failure(Kind::NotSignedIn);
  const VaultSecrets &secrets = **loaded;
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());

  auto keys = account::passphrase_keys(passphrase, prelogin);
  if (!keys) return std::unexpected(keys.error());
  auto by_passphrase = wrap::unwrap_master_key(keys->kek_pw.bytes(), wrapped.mk_pw.span(), WrapPurpose::MkPw);
  // Unwrapping alone is not enough: the wrapped keys come from the caller and might hold some
  // other master key, so the result must also match the one this device uses.
  if (!by_passphrase || !same_key(*by_passphrase, secrets.master_key())) return failure(Kind::WrongPassphrase);

  auto recovery = RecoveryKey::parse(recovery_text);
  if (!recovery) return failure(Kind::WrongRecoveryKey);
  RecoveryKeys recovery_keys = recovery->derive();
  auto by_recovery = wrap::unwrap_master_key(recovery_keys.kek_rk.bytes(), wrapped.mk_rk.span(), WrapPurpose::MkRk);
  if (!by_recovery || !same_key(*by_recovery, secrets.master_key())) return failure(Kind::WrongRecoveryKey);

  // Every old key stays in the new keyring, so records sealed before still open; each list
  // with a key gets a new current one. Every old id is retired.
  std::vector<KeyId> retired{secrets.master_key_id(), secrets.settings_key_id()};
  // Holds each list once, however many keys it has. With keys a1 and a2 for list A and b1 for list
  // B, retired gets the master and settings ids, then a1, a2, b1; lists becomes A, B; and the loop
  // after this one makes two new keys, not three.
  std::vector<RecordId> lists;
  Keyring keyring;
  for (const KeyringEntry &entry : secrets.keyring().entries()) {
    keyring.insert(entry.list_id, entry.key_id, ListKey(crypto::KeyBox<key_size>::copy_of(entry.key.bytes())));
    retired.push_back(entry.key_id);
    if (std::find(lists.begin(), lists.end(), entry.list_id) == lists.end()) lists.push_back(entry.list_id);
  }
  for (const RecordId &list : lists) {
    if (auto made = keyring.create_key(list); !made) return crypto_failure(made.error());
  }

  auto master = MasterKey::generate();
  if (!master) return crypto_failure(master.error());
  // Both wraps use the key-encryption keys proven above, so the same passphrase and recovery key
  // will open the new master key.
  auto mk_pw = wrap::wrap_master_key(keys->kek_pw.bytes(), *master, WrapPurpose::MkPw);
  if (!mk_pw) return crypto_failure(mk_pw.error());
  auto mk_rk = wrap::wrap_master_key(recovery_keys.kek_rk.bytes(), *master, WrapPurpose::MkRk);
  if (!mk_rk) return crypto_failure(mk_rk.error());
  // Copied now because the next line moves the master key away, and its bytes are still needed for
  // the store at the end.
  const auto pending = crypto::KeyBox<key_size>::copy_of(master->bytes());
  auto next = VaultSecrets::create(secrets.vault_id(), std::move(*master), std::move(keyring));
  if (!next) return std::unexpected(next.error());
  auto sealed = seal::seal_keyring(*next, row->keyring_version);
  if (!sealed) return std::unexpected(sealed.error());

  api::RevokeRequest request{
      .auth_key = std::move(keys->auth_key),
      .wrapped_keys = {Blob(std::span<const std::uint8_t>(*mk_pw)), Blob(std::span<const std::uint8_t>(*mk_rk))},
      .keyring = std::move(*sealed),
      .retired_key_ids = std::move(retired)};
  // The caller gets a request to send only once the new key is stored. Otherwise the device could
  // stop after sending and be left without the key its new keyring is sealed under.
  if (auto kept = stored(store::set_pending_master_key(store, row->vault_id, pending.bytes())); !kept) {
    return std::unexpected(kept.error());
  }
  return request;
}

// Needs a pending key from prepare_revoke; with none, it fails as Inconsistent and replaces
// nothing.
std::expected<void, SyncError> finish_revoke(Store &store) {
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());
  auto pending = store::pending_master_key(store);
  if (!pending) return std::unexpected(SyncError::from_store(pending.error()));
  if (!*pending) return failure(Kind::Inconsistent);
  const MasterKey next(crypto::KeyBox<key_size>::copy_of((*pending)->bytes()));
  // The ids of the outgoing and the incoming master key both go with the swap.
  // rekey_with_passphrase asks the store about held ids and refuses a key that has one.
  const KeyId::Bytes held[] = {master_key_id(row->master_key), kdf::derived_key_ids(next).first.bytes()};
  return stored(store::replace_master_key(store, row->vault_id, (*pending)->bytes(), held));
}

// Leaves the current master key alone. A finish_revoke after this fails until prepare_revoke has
// run again.
std::expected<void, SyncError> cancel_revoke(Store &store) {
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());
  return stored(store::set_pending_master_key(store, row->vault_id, std::nullopt));
}

std::expected<void, SyncError> rekey_with_passphrase(Store &store, Passphrase passphrase,
                                                     const api::PreloginResponse &prelogin,
                                                     const api::WrappedKeys &wrapped) {
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());
  auto keys = account::passphrase_keys(passphrase, prelogin);
  if (!keys) return std::unexpected(keys.error());
  auto master = wrap::unwrap_master_key(keys->kek_pw.bytes(), wrapped.mk_pw.span(), WrapPurpose::MkPw);
  // Unlike in prepare_revoke, the key isn't compared with the current one, as it is expected to
  // differ. One that unwraps but fails the checks below is reported as Inconsistent, not as a
  // wrong passphrase.
  if (!master) return failure(Kind::WrongPassphrase);

  // Only the master key the pulled keyring named, never one held before: a server that hands out
  // an older wrapped key (the one before a revocation, say) is refused, and nothing changes.
  const KeyId id = kdf::derived_key_ids(*master).first;
  auto rotated = store::rotated_keyring(store);
  if (!rotated) return std::unexpected(SyncError::from_store(rotated.error()));
  auto held = store::held_master_key(store, id.bytes());
  if (!held) return std::unexpected(SyncError::from_store(held.error()));
  // The missing keyring is tested first because the next test reads from it. An older key fails
  // the id test when the keyring names a newer one; if the keyring names that older key too, the
  // ids agree and the held test stops it.
  if (!*rotated || (*rotated)->key_id != id.bytes() || *held) return failure(Kind::Inconsistent);
  // And that keyring must open under it at the version the server gave: the key is the one it
  // was sealed with.
  const RecordAad aad{row->vault_id, KEYRING_RECORD_ID, std::nullopt, id, (*rotated)->version};
  // Only success matters here; the opened keyring is discarded. The vault id, key id and version
  // are authenticated with the envelope, so a mismatch in one of them makes opening fail.
  if (!Keyring::open(*master, aad, (*rotated)->envelope)) return failure(Kind::Inconsistent);

  const KeyId::Bytes ids[] = {master_key_id(row->master_key), id.bytes()};
  return stored(store::replace_master_key(store, row->vault_id, master->bytes(), ids));
}

}  // namespace gornbrim::sync::rotation
