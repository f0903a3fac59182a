// Module account: the requests a signed-in device makes about the account's keys: passphrase
// change, confirmation and reset, the vault reset's cancellation, deletion, the revocation of a
// device with its key rotation, adopting keys rotated elsewhere, and the device list. Only a
// rotation leaves state behind, as the vault's pending master key; the pending slot is not used.
#include <string>
#include <utility>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/account.h"
#include "core/bridge/api/passphrase_rule.h"
#include "core/bridge/api/store_handle.h"
#include "core/sync/account/rotation.h"

namespace gornbrim::api::account {
namespace {

using bridge::FfiError;

// The one-key body with the auth key of `passphrase` under the account's prelogin parameters.
template <class Request>
std::expected<std::string, FfiError> auth_key_body(bridge::SecretText passphrase, const std::string &prelogin_json) {
  // The prelogin body is parsed first, so a malformed reply ends the call before any key is
  // derived from the passphrase.
  auto prelogin = parse<sync::api::PreloginResponse>(prelogin_json);
  if (!prelogin) return std::unexpected(prelogin.error());
  // The passphrase goes through typed, not checked as a newly chosen one does: it has to match
  // what the account already has, so the rule for new passphrases is not applied to it.
  auto key =
      converted(sync::account::prepare_confirm_passphrase(passphrase_rule::typed(std::move(passphrase)), *prelogin));
  if (!key) return std::unexpected(key.error());
  return json(Request{std::move(*key)});
}

// A request the device signs with its key at `now_ms`.
template <class Request>
std::expected<std::string, FfiError> signed_body(std::expected<Request, sync::SyncError> (*prepare)(const Store &,
                                                                                                    std::int64_t),
                                                 std::int64_t now_ms) {
  // The store is borrowed before the prepare function runs and `held` lives to the end of the
  // call, so the reference passed on stays valid throughout. The first star opens the expected,
  // the second the handle inside it.
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto request = converted(prepare(**held, now_ms));
  if (!request) return std::unexpected(request.error());
  return json(*request);
}

// The account's current prelogin parameters and wrapped keys, as a rotation reads them.
struct AccountKeys {
  sync::api::PreloginResponse prelogin;
  sync::api::WrappedKeys wrapped;
};
// Parses both server bodies before the callers borrow the store. Prelogin is read first, so when
// both are malformed its error is the one returned; either way the caller sees the same invalid
// code and text.
std::expected<AccountKeys, FfiError> account_keys(const std::string &prelogin_json,
                                                  const std::string &wrapped_keys_json) {
  auto prelogin = parse<sync::api::PreloginResponse>(prelogin_json);
  if (!prelogin) return std::unexpected(prelogin.error());
  auto wrapped = parse<sync::api::WrappedKeys>(wrapped_keys_json);
  if (!wrapped) return std::unexpected(wrapped.error());
  return AccountKeys{std::move(*prelogin), std::move(*wrapped)};
}

// Covers more platforms than platform_of accepts, since the account's list can name devices of
// kinds that the bridge does not offer for itself, such as wearOs. A value outside the enumerators
// is shown as other.
bridge::DevicePlatformDto platform_dto(sync::api::Platform platform) {
  switch (platform) {
    case sync::api::Platform::Ios:
      return bridge::DevicePlatformDto::ios;
    case sync::api::Platform::Android:
      return bridge::DevicePlatformDto::android;
    case sync::api::Platform::WearOs:
      return bridge::DevicePlatformDto::wearOs;
    case sync::api::Platform::Macos:
      return bridge::DevicePlatformDto::macos;
    case sync::api::Platform::Other:
      return bridge::DevicePlatformDto::other;
  }
  return bridge::DevicePlatformDto::other;
}

}  // namespace

std::expected<std::string, FfiError> prepare_change_passphrase(bridge::SecretText current_passphrase,
                                                               std::string prelogin_json,
                                                               bridge::SecretText new_passphrase) {
  // Only the new passphrase can be refused by the rule; the current one is taken as typed. The
  // rule is applied before the server body is parsed and the store borrowed, so a refused choice
  // is reported even when prelogin_json is malformed as well.
  sync::Passphrase current = passphrase_rule::typed(std::move(current_passphrase));
  auto chosen = passphrase_rule::checked(std::move(new_passphrase));
  if (!chosen) return std::unexpected(chosen.error());
  auto prelogin = parse<sync::api::PreloginResponse>(prelogin_json);
  if (!prelogin) return std::unexpected(prelogin.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // Both passphrases are moved into the request step, so neither `current` nor `chosen` may be
  // used after this call.
  auto request =
      converted(sync::account::prepare_change_passphrase(**held, std::move(current), *prelogin, std::move(*chosen)));
  if (!request) return std::unexpected(request.error());
  return json(*request);
}

std::expected<std::string, FfiError> prepare_confirm_passphrase(bridge::SecretText passphrase,
                                                                std::string prelogin_json) {
  // Differs from prepare_delete_account only in the request type, which sets the shape of the
  // body; the key is derived in the same way for both.
  return auth_key_body<sync::api::ConfirmPassphraseRequest>(std::move(passphrase), prelogin_json);
}

std::expected<std::string, FfiError> prepare_delete_account(bridge::SecretText passphrase, std::string prelogin_json) {
  return auth_key_body<sync::api::DeleteAccountRequest>(std::move(passphrase), prelogin_json);
}

std::expected<std::string, FfiError> prepare_reset_start(std::int64_t now_ms) {
  // The request type is deduced from the function pointer, so a new signed request needs only a
  // prepare function that takes the store and the time.
  return signed_body(&sync::account::prepare_reset_start, now_ms);
}

std::expected<std::string, FfiError> prepare_cancel_vault_reset(std::int64_t now_ms) {
  return signed_body(&sync::account::prepare_cancel_vault_reset, now_ms);
}

std::expected<std::string, FfiError> prepare_reset_passphrase(std::string otp, bridge::SecretText new_passphrase,
                                                              std::int64_t now_ms) {
  // Before anything else, also before the store is borrowed.
  auto chosen = passphrase_rule::checked(std::move(new_passphrase));
  if (!chosen) return std::unexpected(chosen.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // The device's store, the one-time code and the time go in together with the new passphrase. No
  // prelogin parameters are asked for, unlike in prepare_change_passphrase, because no current
  // passphrase has to be turned into a key.
  auto request = converted(sync::account::prepare_reset_passphrase(**held, otp, std::move(*chosen), now_ms));
  if (!request) return std::unexpected(request.error());
  return json(*request);
}

std::expected<std::string, FfiError> prepare_revoke(bridge::SecretText passphrase, bridge::SecretText recovery_key,
                                                    std::string prelogin_json, std::string wrapped_keys_json) {
  // Both bodies are parsed before the store is borrowed, so malformed input ends the call before
  // the rotation step can touch any stored state.
  auto keys = account_keys(prelogin_json, wrapped_keys_json);
  if (!keys) return std::unexpected(keys.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // The recovery key is lent as a view, while the passphrase is moved in. The view stays valid
  // because `recovery_key` is a by-value parameter that lives until this function returns.
  auto request = converted(sync::rotation::prepare_revoke(**held, passphrase_rule::typed(std::move(passphrase)),
                                                          recovery_key.view(), keys->prelogin, keys->wrapped));
  if (!request) return std::unexpected(request.error());
  return json(*request);
}

// Takes no arguments: the rotation it completes is found through the store, where prepare_revoke
// left it. A caller therefore needs the same store open for both steps, and ends a prepared
// rotation with either this or cancel_revoke.
std::expected<void, FfiError> finish_revoke() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return converted(sync::rotation::finish_revoke(**held));
}

std::expected<void, FfiError> cancel_revoke() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return converted(sync::rotation::cancel_revoke(**held));
}

// Takes the same two server bodies as prepare_revoke but no recovery key, and returns no request
// body: its result stays on this device, so the caller has nothing to send afterwards.
std::expected<void, FfiError> rekey_with_passphrase(bridge::SecretText passphrase, std::string prelogin_json,
                                                    std::string wrapped_keys_json) {
  auto keys = account_keys(prelogin_json, wrapped_keys_json);
  if (!keys) return std::unexpected(keys.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return converted(sync::rotation::rekey_with_passphrase(**held, passphrase_rule::typed(std::move(passphrase)),
                                                         keys->prelogin, keys->wrapped));
}

std::expected<std::vector<bridge::DeviceDto>, FfiError> devices_from_json(std::string devices_json) {
  auto devices = parse<sync::api::DeviceList>(devices_json);
  if (!devices) return std::unexpected(devices.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  // The server's list alone is not enough: the store is needed to turn it into entries, which also
  // carry the mark for this device. With no store available the call fails, even for a well-formed
  // list.
  auto entries = converted(sync::account::device_entries(**held, *devices));
  if (!entries) return std::unexpected(entries.error());
  std::vector<bridge::DeviceDto> listed;
  listed.reserve(entries->size());
  // The reference is not const so that each name can be moved out rather than copied; `entries` is
  // not read again afterwards. The order of the entries is kept, and an empty list gives an empty
  // vector, not an error.
  for (sync::account::DeviceEntry &entry : *entries) {
    listed.push_back(bridge::DeviceDto{.id = entry.device_id.fmt(),
                                       .name = std::move(entry.name),
                                       .platform = platform_dto(entry.platform),
                                       .last_sync_ms = entry.last_sync_ms,
                                       .is_current = entry.this_device});
  }
  return listed;
}

}  // namespace gornbrim::api::account
