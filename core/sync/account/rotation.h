// Key rotation, which goes with revoking a device: the revoking device proves both the
// passphrase and the recovery key, makes a new master key and a new key for every list, and
// hands the server a new keyring with every key id it must refuse from now on. The new master
// key waits in the vault row as the pending key until the caller reports the server's answer
// (finish_revoke or cancel_revoke); the other devices adopt it with their passphrase
// (rekey_with_passphrase) once their sync met the new keyring. A device never goes back to a
// master key it held before. Nothing here touches the network.
// Every passphrase handed in is owned by the operation and wiped before it returns. Each
// operation runs on the caller's thread; prepare_revoke and rekey_with_passphrase run Argon2id
// once.
#pragma once

#include <expected>
#include <string_view>

#include "core/sync/keys/keys.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/sync_error.h"

namespace gornbrim {
class Store;
}

namespace gornbrim::sync::rotation {

// The revocation request; stores the new master key as the pending one. WrongPassphrase before
// WrongRecoveryKey when both are wrong; Crypto (Encrypt) when the new keyring would pass 767
// entries.
std::expected<api::RevokeRequest, SyncError> prepare_revoke(Store &store, Passphrase passphrase,
                                                            std::string_view recovery_text,
                                                            const api::PreloginResponse &prelogin,
                                                            const api::WrappedKeys &wrapped);
// The server accepted: the pending key becomes the master key and every record is queued, to
// be sealed again by the next sync. Inconsistent without a pending key.
std::expected<void, SyncError> finish_revoke(Store &store);
// The server refused, or the call failed: the pending key is dropped.
std::expected<void, SyncError> cancel_revoke(Store &store);
// On a device whose keys were rotated elsewhere: the master key the passphrase opens from the
// account's current mk_pw becomes the master key, and every record is queued. Only the key of
// the rotated keyring the sync noted (store::rotated_keyring) is taken, and only when that
// keyring opens under it and this device never held it before; any other key is Inconsistent
// and changes nothing. WrongPassphrase first when mk_pw does not open.
std::expected<void, SyncError> rekey_with_passphrase(Store &store, Passphrase passphrase,
                                                     const api::PreloginResponse &prelogin,
                                                     const api::WrappedKeys &wrapped);

// Whether both give the same master key id.
bool same_key(const MasterKey &a, const MasterKey &b);

}  // namespace gornbrim::sync::rotation
