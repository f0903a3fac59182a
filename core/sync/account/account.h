// Account flows without the network: each prepare operation derives the keys and builds the
// request the caller sends; registration, sign-in and recovery return a pending state that the
// caller keeps while the request travels and hands, with the server's Session, to the finishing
// operation, which alone writes the vault. A refused or abandoned flow leaves the store as it
// was; dropping a pending state wipes its keys. Every passphrase handed in is owned by the
// operation and wiped before it returns, on every path. Also here: the one way a device's name
// is sealed for the server, and the device list that opens those names.
//
// Each operation runs on the caller's thread; a passphrase derivation is one Argon2id run of
// 64 MiB (a quarter of a second), so none runs on the interface thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/crypto/secret.h"
#include "core/domain/ids.h"
#include "core/sync/keys/device.h"
#include "core/sync/keys/keys.h"
#include "core/sync/keys/recovery.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/sync_error.h"

namespace gornbrim {
class Store;
}

namespace gornbrim::sync::account {

// Keys of a flow that holds the master key: registration, recovery, pairing. Consumed by finish.
struct PendingAccount {
  std::string email;
  MasterKey master_key;
  DeviceKey device_key;
};

// A sign-in with the passphrase: the account's master key comes only with the server's answer.
struct PendingLogin {
  std::string email;
  Kek kek_pw;
  DeviceKey device_key;
};

// Between the two steps of a recovery.
struct PendingRecover {
  std::string email;
  Kek kek_rk;
};

// One device of the account as the user sees it.
struct DeviceEntry {
  std::optional<std::int64_t> last_sync_ms;
  std::optional<std::string> name;  // none unless it opens under the current master key
  RecordId device_id;
  bool this_device = false;
  api::Platform platform = api::Platform::Other;
};

// The fixed record id of sealed device names.
inline constexpr RecordId DEVICE_NAME_RECORD_ID{
    RecordId::Bytes{0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde, 0xde}};

// The name sealed as an envelope under `key` (vault id zero, the fixed record id, no list, the
// key's master key id, version 0): 313 bytes for any name up to 255 bytes. Crypto (Rng, or
// Encrypt from 49152 bytes on).
std::expected<std::vector<std::uint8_t>, SyncError> sealed_device_name(std::span<const std::uint8_t, key_size> key,
                                                                       std::string_view name);
// The name of a sealed name, when it opens under `key` and is UTF-8; never fails otherwise.
std::optional<std::string> open_device_name(const MasterKey &key, std::span<const std::uint8_t> sealed);

// The device part of register, login and recover requests.
std::expected<api::NewDevice, SyncError> new_device(std::span<const std::uint8_t, key_size> key,
                                                    const DeviceKey &device_key, std::string_view name,
                                                    api::Platform platform);

struct Registration {
  api::RegisterRequest request;
  PendingAccount pending;
  crypto::SecretBuffer recovery_text;  // the 47 ASCII characters, shown to the user once
};
// A new account: new salt at 65536/3/1, master key, recovery key and device key. `otp` is sent
// as given.
std::expected<Registration, SyncError> prepare_register(std::string email, Passphrase passphrase, std::string otp,
                                                        std::string_view device_name, api::Platform platform);

struct Login {
  api::LoginRequest request;
  PendingLogin pending;
};
// Inconsistent unless the salt is 16 bytes; WeakKdfParams first. The name is sealed under a
// random key that nobody keeps, so no device can read it.
std::expected<Login, SyncError> prepare_login(std::string email, Passphrase passphrase,
                                              const api::PreloginResponse &prelogin, std::string_view device_name,
                                              api::Platform platform);

// VaultKeysMismatch (nothing stored) when the session's mk_pw does not open with kek_pw.
std::expected<void, SyncError> finish_login(Store &store, std::string_view server_url, PendingLogin pending,
                                            const api::Session &session);
// Writes the vault row (keyring version 0, dirty) and the device index, then checks that the
// stored vault loads.
std::expected<void, SyncError> finish(Store &store, std::string_view server_url, PendingAccount pending,
                                      const api::Session &session);

// The signed token refresh at `now_ms`; NotSignedIn while signed out.
std::expected<api::RefreshRequest, SyncError> refresh_request(const Store &store, std::int64_t now_ms);

// Recovery, first step: BadRecoveryKey before anything is built.
struct RecoverStart {
  api::RecoverStartRequest request;
  PendingRecover pending;
};
std::expected<RecoverStart, SyncError> prepare_recover_start(std::string email, std::string_view recovery_text);

// Recovery, second step, with the server's wrapped keys: the master key comes from the first
// step's kek_rk (VaultKeysMismatch when mk_rk does not open), the proof from this step's text.
struct Recover {
  api::RecoverRequest request;
  PendingAccount pending;
};
std::expected<Recover, SyncError> prepare_recover(PendingRecover pending, std::string_view recovery_text,
                                                  const api::WrappedKeys &wrapped, Passphrase new_passphrase,
                                                  std::string_view device_name, api::Platform platform);

// Signed in. The current passphrase is not checked here: the server decides by its auth key.
std::expected<api::ChangePassphraseRequest, SyncError> prepare_change_passphrase(const Store &store, Passphrase current,
                                                                                 const api::PreloginResponse &prelogin,
                                                                                 Passphrase new_passphrase);
std::expected<api::ResetStartRequest, SyncError> prepare_reset_start(const Store &store, std::int64_t now_ms);
// The new wrapping is opened once more before anything is sent (VaultKeysMismatch when it opens
// to another key). The code is sent trimmed of Unicode white space.
std::expected<api::ResetPassphraseRequest, SyncError> prepare_reset_passphrase(const Store &store, std::string_view otp,
                                                                               Passphrase new_passphrase,
                                                                               std::int64_t now_ms);
// The auth key of the passphrase under the account's prelogin parameters; the same bytes the
// sign-in sends.
std::expected<AuthKey, SyncError> prepare_confirm_passphrase(Passphrase passphrase,
                                                             const api::PreloginResponse &prelogin);
std::expected<AuthKey, SyncError> prepare_delete_account(Passphrase passphrase, const api::PreloginResponse &prelogin);
std::expected<api::CancelVaultResetRequest, SyncError> prepare_cancel_vault_reset(const Store &store,
                                                                                  std::int64_t now_ms);

// The server's devices in its order, each name opened with the current master key when it can
// be. Fails only when the vault cannot be read.
std::expected<std::vector<DeviceEntry>, SyncError> device_entries(const Store &store,
                                                                  std::span<const api::DeviceInfo> devices);

// The passphrase keys under the prelogin parameters: WeakKdfParams first, then Inconsistent
// unless the salt is 16 bytes. Shared with key rotation.
std::expected<PassphraseKeys, SyncError> passphrase_keys(const Passphrase &passphrase,
                                                         const api::PreloginResponse &prelogin);

}  // namespace gornbrim::sync::account
