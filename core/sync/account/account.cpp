/*
 * Builds the requests of the account flows and, once the server has answered, writes the signed-in
 * vault to the store. The prepare operations derive keys from a passphrase or recovery text, or
 * sign with the stored device key. Registration, sign-in and both recovery steps also return a
 * pending state: the first recovery step's feeds the second, and the others go with the server's
 * Session to finish, for a sign-in by way of finish_login, which unwraps the master key. Only
 * finish writes to the store here. Operations that read the stored vault answer NotSignedIn when
 * there is none.
 */
#include "core/sync/account/account.h"

#include <algorithm>

#include "core/common/utf8.h"
#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/sync/account/rotation.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/keys/wrap.h"
#include "core/sync/run/vault_secrets.h"

namespace gornbrim::sync::account {
namespace {

using Kind = SyncError::Kind;

std::unexpected<SyncError> crypto_failure(CryptoError e) { return std::unexpected(SyncError::from_crypto(e)); }
std::unexpected<SyncError> failure(Kind kind) { return std::unexpected(SyncError::of(kind)); }

// Sealing and opening both take their associated data from here, because a name opens only under
// the data it was sealed with. Fields not set keep the RecordAad defaults; changing any of this
// leaves names already on the server unopenable.
RecordAad device_name_aad(const KeyId &master_key_id) {
  RecordAad aad;
  aad.record_id = DEVICE_NAME_RECORD_ID;
  aad.key_id = master_key_id;
  return aad;
}

// The vault row, or NotSignedIn while signed out.
std::expected<VaultRow, SyncError> stored_vault(const Store &store) {
  // There are two layers to pass before the row may be used: the outer result fails when the store
  // cannot be read, the inner one is empty when there is no vault.
  auto row = store::vault(store);
  if (!row) return std::unexpected(SyncError::from_store(row.error()));
  if (!*row) return failure(Kind::NotSignedIn);
  return std::move(**row);
}

// Like stored_vault, but for the loaded keys: a failed load keeps its own error, and an empty
// result means signed out. Callers that need the device id, tokens or device key take the row
// instead, and some need both.
std::expected<VaultSecrets, SyncError> stored_secrets(const Store &store) {
  auto secrets = VaultSecrets::load(store);
  if (!secrets) return std::unexpected(secrets.error());
  if (!*secrets) return failure(Kind::NotSignedIn);
  return std::move(**secrets);
}

// The stored device key; the row's copy of the seed is wiped by taking it.
DeviceKey device_key_of(VaultRow &row) { return DeviceKey::from_seed(row.device_key.bytes()); }

// A new passphrase's salt and keys, at the parameters of every new derivation.
struct NewPassphraseKeys {
  // The salt the keys were derived with; the two must travel together, since another salt gives
  // other keys.
  kdf::Salt salt{};
  PassphraseKeys keys;
};
// Draws a new salt on each call, so setting the same passphrase twice still gives different keys.
// The cost is one full passphrase derivation.
std::expected<NewPassphraseKeys, SyncError> new_passphrase_keys(const Passphrase &passphrase) {
  auto salt = kdf::generate_salt();
  if (!salt) return crypto_failure(salt.error());
  // The requests name kdf::new_account_params again as new_kdf. Both must stay the same constant,
  // or the server would hand out parameters that do not lead back to these keys.
  auto keys = kdf::derive_passphrase_keys(passphrase, *salt, kdf::new_account_params);
  if (!keys) return crypto_failure(keys.error());
  return NewPassphraseKeys{*salt, std::move(*keys)};
}

// What a request carries of a new passphrase: its salt, auth key and the master key wrapped under
// its kek_pw, which is wiped here.
struct NewPassphrase {
  kdf::Salt salt{};
  AuthKey auth_key;
  wrap::WrappedKey wrapped{};
};
// The salt goes along with the wrapping because a later sign-in needs it from prelogin to derive
// the same kek_pw and open mk_pw.
std::expected<NewPassphrase, SyncError> wrapped_under(NewPassphraseKeys fresh, const MasterKey &master) {
  auto wrapped = wrap::wrap_master_key(fresh.keys.kek_pw.bytes(), master, WrapPurpose::MkPw);
  if (!wrapped) return crypto_failure(wrapped.error());
  return NewPassphrase{fresh.salt, std::move(fresh.keys.auth_key), *wrapped};
}

// Changing and resetting a passphrase go through here in one step; prepare_recover runs the two
// halves itself. The master key stays the same, only its wrapping is new.
std::expected<NewPassphrase, SyncError> new_passphrase(const Passphrase &passphrase, const MasterKey &master) {
  auto keys = new_passphrase_keys(passphrase);
  if (!keys) return std::unexpected(keys.error());
  return wrapped_under(std::move(*keys), master);
}

// A name sealed under the master key whose id is given; none when any step fails.
std::optional<std::string> open_name(const MasterKey &key, const KeyId &master_key_id,
                                     std::span<const std::uint8_t> sealed);

// Gives the request an auth key of its own and leaves the source usable, where a move would empty
// it.
AuthKey copy_of(const AuthKey &key) { return AuthKey(crypto::KeyBox<key_size>::copy_of(key.bytes())); }

}  // namespace

std::expected<std::vector<std::uint8_t>, SyncError> sealed_device_name(std::span<const std::uint8_t, key_size> key,
                                                                       std::string_view name) {
  // The ids come from the key as a master key; the working copy is wiped with it.
  const MasterKey sealing(crypto::KeyBox<key_size>::copy_of(key));
  // The key id is derived from the sealing key itself, never passed in, so the id in the envelope
  // cannot disagree with the key. open_name relies on this to tell whose name it holds.
  const RecordAad aad = device_name_aad(kdf::derived_key_ids(sealing).first);
  auto sealed = envelope::seal(key, aad, std::span(reinterpret_cast<const std::uint8_t *>(name.data()), name.size()));
  if (!sealed) return crypto_failure(sealed.error());
  return std::move(*sealed);
}

// Derives the id from the key on each call; device_entries avoids that by passing the id it
// already has to open_name.
std::optional<std::string> open_device_name(const MasterKey &key, std::span<const std::uint8_t> sealed) {
  return open_name(key, kdf::derived_key_ids(key).first, sealed);
}

namespace {
std::optional<std::string> open_name(const MasterKey &key, const KeyId &master_key_id,
                                     std::span<const std::uint8_t> sealed) {
  auto id = envelope::key_id(sealed);
  // A name sealed under another key is turned away by its id before any decryption. That is the
  // ordinary case for a device that signed in with the passphrase, whose name was sealed under a
  // throwaway key.
  if (!id || *id != master_key_id) return std::nullopt;
  auto plain = envelope::open(key.bytes(), device_name_aad(master_key_id), sealed);
  if (!plain) return std::nullopt;
  std::string name(plain->span().begin(), plain->span().end());
  // The seal proves who wrote the bytes, not that they are text, so the encoding is checked before
  // the name reaches a caller.
  if (!utf8::is_valid(name)) return std::nullopt;
  return name;
}
}  // namespace

// The caller's choice of key decides who can read the name: registration and recovery pass the
// master key, prepare_login a throwaway one. Only the public half of the device key goes into the
// request.
std::expected<api::NewDevice, SyncError> new_device(std::span<const std::uint8_t, key_size> key,
                                                    const DeviceKey &device_key, std::string_view name,
                                                    api::Platform platform) {
  auto sealed = sealed_device_name(key, name);
  if (!sealed) return std::unexpected(sealed.error());
  return api::NewDevice{device_key.public_key(), Blob(std::move(*sealed)), platform};
}

// Repeats the derivation the account was set up with, from the salt and parameters the server
// returned. It cannot tell a wrong passphrase: that just gives other keys, which the server
// refuses or which fail to unwrap.
std::expected<PassphraseKeys, SyncError> passphrase_keys(const Passphrase &passphrase,
                                                         const api::PreloginResponse &prelogin) {
  // The parameters come from the server, so they are checked before a derivation is run at their
  // cost.
  auto params = KdfParams::create(prelogin.kdf.m_kib, prelogin.kdf.t, prelogin.kdf.p);
  if (!params) return crypto_failure(params.error());
  // first<salt_size>() needs at least that many bytes, so this check has to come before it. It
  // also refuses a longer salt: one of 20 bytes would otherwise be cut to its first 16 without
  // notice.
  if (prelogin.salt.size() != kdf::salt_size) return failure(Kind::Inconsistent);
  auto keys = kdf::derive_passphrase_keys(passphrase, prelogin.salt.span().first<kdf::salt_size>(), *params);
  if (!keys) return crypto_failure(keys.error());
  return std::move(*keys);
}

// Wraps one new master key twice, under the passphrase's kek_pw and under the recovery key's
// kek_rk, so either secret alone can bring it back later. Nothing touches the store, so a failure
// at any step needs no undoing.
std::expected<Registration, SyncError> prepare_register(std::string email, Passphrase passphrase, std::string otp,
                                                        std::string_view device_name, api::Platform platform) {
  auto salt = kdf::generate_salt();
  if (!salt) return crypto_failure(salt.error());
  auto keys = kdf::derive_passphrase_keys(passphrase, *salt, kdf::new_account_params);
  if (!keys) return crypto_failure(keys.error());
  auto master = MasterKey::generate();
  if (!master) return crypto_failure(master.error());
  auto recovery = RecoveryKey::generate();
  if (!recovery) return crypto_failure(recovery.error());
  RecoveryKeys recovery_keys = recovery->derive();
  auto device_key = DeviceKey::generate();
  if (!device_key) return crypto_failure(device_key.error());
  auto mk_pw = wrap::wrap_master_key(keys->kek_pw.bytes(), *master, WrapPurpose::MkPw);
  if (!mk_pw) return crypto_failure(mk_pw.error());
  auto mk_rk = wrap::wrap_master_key(recovery_keys.kek_rk.bytes(), *master, WrapPurpose::MkRk);
  if (!mk_rk) return crypto_failure(mk_rk.error());
  auto device = new_device(master->bytes(), *device_key, device_name, platform);
  if (!device) return std::unexpected(device.error());

  // The email is copied here because the pending state below takes the original by move; the
  // request has to be built first.
  api::RegisterRequest request{
      .email = email,
      .otp = std::move(otp),
      .salt = *salt,
      .kdf = kdf::new_account_params,
      .auth_key = std::move(keys->auth_key),
      .recovery_auth_key = std::move(recovery_keys.auth_key),
      .wrapped_keys = {Blob(std::span<const std::uint8_t>(*mk_pw)), Blob(std::span<const std::uint8_t>(*mk_rk))},
      .device = std::move(*device)};
  return Registration{std::move(request), PendingAccount{std::move(email), std::move(*master), std::move(*device_key)},
                      recovery->display()};
}

// The master key is not known yet, so the pending state keeps kek_pw, with which finish_login
// opens the session's mk_pw. The request carries only the auth key, never kek_pw.
std::expected<Login, SyncError> prepare_login(std::string email, Passphrase passphrase,
                                              const api::PreloginResponse &prelogin, std::string_view device_name,
                                              api::Platform platform) {
  auto keys = passphrase_keys(passphrase, prelogin);
  if (!keys) return std::unexpected(keys.error());
  auto device_key = DeviceKey::generate();
  if (!device_key) return crypto_failure(device_key.error());
  // Nobody keeps this key: the name a passphrase sign-in leaves on the server opens nowhere.
  auto throwaway = MasterKey::generate();
  if (!throwaway) return crypto_failure(throwaway.error());
  auto device = new_device(throwaway->bytes(), *device_key, device_name, platform);
  if (!device) return std::unexpected(device.error());
  api::LoginRequest request{.email = email, .auth_key = std::move(keys->auth_key), .device = std::move(*device)};
  return Login{std::move(request), PendingLogin{std::move(email), std::move(keys->kek_pw), std::move(*device_key)}};
}

std::expected<void, SyncError> finish_login(Store &store, std::string_view server_url, PendingLogin pending,
                                            const api::Session &session) {
  // Any failure to unwrap is reported as VaultKeysMismatch, without the crypto error behind it. It
  // returns before finish is called, so no row has been written.
  auto master = wrap::unwrap_master_key(pending.kek_pw.bytes(), session.wrapped_keys.mk_pw.span(), WrapPurpose::MkPw);
  if (!master) return failure(Kind::VaultKeysMismatch);
  return finish(store, server_url,
                PendingAccount{std::move(pending.email), std::move(*master), std::move(pending.device_key)}, session);
}

// Registration and recovery come here directly, a sign-in through finish_login. The keys come from
// the pending state, the ids and tokens from the session, and the pending copies go when this
// returns.
std::expected<void, SyncError> finish(Store &store, std::string_view server_url, PendingAccount pending,
                                      const api::Session &session) {
  VaultRow row;
  row.server_url = std::string(server_url);
  row.email = std::move(pending.email);
  row.vault_id = session.vault_id.bytes();
  row.device_id = session.device_id.bytes();
  row.master_key = Key32::copy_of(pending.master_key.bytes());
  row.device_key = Key32::copy_of(pending.device_key.seed());
  row.access_token = sync_support::secret_text(session.access_token);
  row.refresh_token = sync_support::secret_text(session.refresh_token);
  // Each flow starts at version 0 and dirty, whatever keyring the account already has on the
  // server; nothing in the session changes that.
  row.keyring_version = 0;
  row.keyring_dirty = true;
  if (auto saved = store::save_vault(store, row, session.device_index); !saved) {
    return std::unexpected(SyncError::from_store(saved.error()));
  }
  // Reads the row back through the same path later operations use, so a vault that cannot be
  // loaded shows up now. The row is already saved at this point, and the loaded secrets are
  // dropped.
  auto loaded = stored_secrets(store);
  if (!loaded) return std::unexpected(loaded.error());
  return {};
}

std::expected<api::RefreshRequest, SyncError> refresh_request(const Store &store, std::int64_t now_ms) {
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());
  // Taking the device key uses up the seed in this row, so do it once per loaded row. The id and
  // tokens used below stay in place.
  const DeviceKey key = device_key_of(*row);
  // A view into the row, not a copy: the row must outlive the building of the message.
  const auto token = row->refresh_token.span();
  // The signature covers the device id, the token and the time, so the request must carry exactly
  // these values. Reading the clock again for timestamp_ms would break it.
  const crypto::SecretBuffer message = api::refresh_message(row->device_id, token, now_ms);
  return api::RefreshRequest{.device_id = RecordId(row->device_id),
                             .refresh_token = std::string(sync_support::text(row->refresh_token)),
                             .timestamp_ms = now_ms,
                             .signature = key.sign(message.span())};
}

// Splits the recovery key's two derived keys: the auth key goes to the server as proof, while
// kek_rk stays in the pending state to open mk_rk from its answer.
std::expected<RecoverStart, SyncError> prepare_recover_start(std::string email, std::string_view recovery_text) {
  auto recovery = RecoveryKey::parse(recovery_text);
  if (!recovery) return crypto_failure(recovery.error());
  RecoveryKeys keys = recovery->derive();
  api::RecoverStartRequest request{.email = email, .recovery_auth_key = std::move(keys.auth_key)};
  return RecoverStart{std::move(request), PendingRecover{std::move(email), std::move(keys.kek_rk)}};
}

std::expected<Recover, SyncError> prepare_recover(PendingRecover pending, std::string_view recovery_text,
                                                  const api::WrappedKeys &wrapped, Passphrase new_pass,
                                                  std::string_view device_name, api::Platform platform) {
  // Tried before the new passphrase is derived, so wrapped keys that do not open cost no
  // derivation.
  auto master = wrap::unwrap_master_key(pending.kek_rk.bytes(), wrapped.mk_rk.span(), WrapPurpose::MkRk);
  if (!master) return failure(Kind::VaultKeysMismatch);
  // The text is read again because the first step moved its auth key into the request and kept
  // only kek_rk, while this request needs the proof once more.
  auto recovery = RecoveryKey::parse(recovery_text);
  if (!recovery) return crypto_failure(recovery.error());
  RecoveryKeys proof = recovery->derive();
  auto keys = new_passphrase_keys(new_pass);
  if (!keys) return std::unexpected(keys.error());
  auto device_key = DeviceKey::generate();
  if (!device_key) return crypto_failure(device_key.error());
  auto fresh = wrapped_under(std::move(*keys), *master);
  if (!fresh) return std::unexpected(fresh.error());
  auto device = new_device(master->bytes(), *device_key, device_name, platform);
  if (!device) return std::unexpected(device.error());
  // Only mk_pw is replaced; no new mk_rk is sent, and so the same recovery key goes on working
  // after a recovery.
  api::RecoverRequest request{.email = pending.email,
                              .recovery_auth_key = std::move(proof.auth_key),
                              .new_salt = fresh->salt,
                              .new_kdf = kdf::new_account_params,
                              .new_auth_key = std::move(fresh->auth_key),
                              .new_wrapped_mk_pw = fresh->wrapped,
                              .device = std::move(*device)};
  return Recover{std::move(request),
                 PendingAccount{std::move(pending.email), std::move(*master), std::move(*device_key)}};
}

// Runs two derivations, the current passphrase at the server's parameters and the new one at those
// for new accounts. The stored secrets are loaded first, so a signed-out store returns before
// either.
std::expected<api::ChangePassphraseRequest, SyncError> prepare_change_passphrase(const Store &store, Passphrase current,
                                                                                 const api::PreloginResponse &prelogin,
                                                                                 Passphrase new_pass) {
  auto secrets = stored_secrets(store);
  if (!secrets) return std::unexpected(secrets.error());
  auto current_keys = passphrase_keys(current, prelogin);
  if (!current_keys) return std::unexpected(current_keys.error());
  auto fresh = new_passphrase(new_pass, secrets->master_key());
  if (!fresh) return std::unexpected(fresh.error());
  return api::ChangePassphraseRequest{.current_auth_key = std::move(current_keys->auth_key),
                                      .new_salt = fresh->salt,
                                      .new_kdf = kdf::new_account_params,
                                      .new_auth_key = std::move(fresh->auth_key),
                                      .new_wrapped_mk_pw = fresh->wrapped};
}

// Needs no passphrase: the device proves itself by signing its id and the time with its stored
// key. The id is part of the signed message but is not set in the request.
std::expected<api::ResetStartRequest, SyncError> prepare_reset_start(const Store &store, std::int64_t now_ms) {
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());
  const DeviceKey key = device_key_of(*row);
  const crypto::SecretBuffer message = api::reset_start_message(row->device_id, now_ms);
  return api::ResetStartRequest{.timestamp_ms = now_ms, .signature = key.sign(message.span())};
}

// Sets a new passphrase without the old one, which works because this device still holds the
// master key. The proof is the mailed code together with the device's signature.
std::expected<api::ResetPassphraseRequest, SyncError> prepare_reset_passphrase(const Store &store, std::string_view otp,
                                                                               Passphrase new_pass,
                                                                               std::int64_t now_ms) {
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());
  auto secrets = stored_secrets(store);
  if (!secrets) return std::unexpected(secrets.error());
  auto fresh = new_passphrase(new_pass, secrets->master_key());
  if (!fresh) return std::unexpected(fresh.error());

  // Nothing goes out unless the new wrapping opens again, by a second derivation, to this key.
  auto again = kdf::derive_passphrase_keys(new_pass, fresh->salt, kdf::new_account_params);
  if (!again) return crypto_failure(again.error());
  // Two different failures follow: a wrapping that does not open returns the crypto error, and one
  // that opens to another key returns VaultKeysMismatch. Without this check a bad wrapping would
  // replace the good one on the server, and the new passphrase could not bring the master key
  // back.
  auto reopened = wrap::unwrap_master_key(again->kek_pw.bytes(), fresh->wrapped, WrapPurpose::MkPw);
  if (!reopened) return crypto_failure(reopened.error());
  if (!rotation::same_key(*reopened, secrets->master_key())) return failure(Kind::VaultKeysMismatch);

  // Names the master key that mk_pw wraps. A device still on the key of before a rotation is
  // refused by it, as the flows test shows with key_retired.
  const KeyId mk_key_id = secrets->master_key_id();
  const DeviceKey key = device_key_of(*row);
  // Signs all that the reset replaces, along with the vault, device and time. A field changed in
  // the request must change here too; the code is the one field sent outside the signature.
  const crypto::SecretBuffer message =
      api::reset_message(row->vault_id, row->device_id, now_ms, fresh->salt, kdf::new_account_params,
                         fresh->auth_key.bytes(), fresh->wrapped, mk_key_id.bytes());
  // A pasted code such as " 123456\n" goes out as "123456".
  return api::ResetPassphraseRequest{.otp = std::string(utf8::trim(otp)),
                                     .new_salt = fresh->salt,
                                     .new_kdf = kdf::new_account_params,
                                     .new_auth_key = copy_of(fresh->auth_key),
                                     .new_wrapped_mk_pw = fresh->wrapped,
                                     .mk_key_id = mk_key_id,
                                     .timestamp_ms = now_ms,
                                     .signature = key.sign(message.span())};
}

// Keeps only the auth key; kek_pw is dropped with the other derived keys. A result does not mean
// the passphrase is right, as the server decides that.
std::expected<AuthKey, SyncError> prepare_confirm_passphrase(Passphrase passphrase,
                                                             const api::PreloginResponse &prelogin) {
  auto keys = passphrase_keys(passphrase, prelogin);
  if (!keys) return std::unexpected(keys.error());
  return std::move(keys->auth_key);
}

// Deleting asks for the same proof as confirming, so the key alone does not say which was meant;
// that depends on the request the caller puts it in.
std::expected<AuthKey, SyncError> prepare_delete_account(Passphrase passphrase, const api::PreloginResponse &prelogin) {
  return prepare_confirm_passphrase(std::move(passphrase), prelogin);
}

// Signed like prepare_reset_start but over its own message, so the two builders must not be
// swapped even though both take the same id and time.
std::expected<api::CancelVaultResetRequest, SyncError> prepare_cancel_vault_reset(const Store &store,
                                                                                  std::int64_t now_ms) {
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());
  const DeviceKey key = device_key_of(*row);
  const crypto::SecretBuffer message = api::cancel_vault_reset_message(row->device_id, now_ms);
  return api::CancelVaultResetRequest{.timestamp_ms = now_ms, .signature = key.sign(message.span())};
}

// The row gives this device's id, the secrets give the master key and its id, so both are read. An
// empty device list gives an empty result, not an error.
std::expected<std::vector<DeviceEntry>, SyncError> device_entries(const Store &store,
                                                                  std::span<const api::DeviceInfo> devices) {
  auto row = stored_vault(store);
  if (!row) return std::unexpected(row.error());
  auto secrets = stored_secrets(store);
  if (!secrets) return std::unexpected(secrets.error());
  std::vector<DeviceEntry> entries;
  entries.reserve(devices.size());
  for (const api::DeviceInfo &info : devices) {
    // A name that does not open leaves the field empty and the device stays in the list. With a
    // registered Mac and a phone signed in by passphrase, the result is two entries, the first
    // named and the second not.
    entries.push_back(DeviceEntry{.last_sync_ms = info.last_sync_ms,
                                  .name = open_name(secrets->master_key(), secrets->master_key_id(), info.name.span()),
                                  .device_id = info.device_id,
                                  .this_device = info.device_id.bytes() == row->device_id,
                                  .platform = info.platform});
  }
  return entries;
}

}  // namespace gornbrim::sync::account
