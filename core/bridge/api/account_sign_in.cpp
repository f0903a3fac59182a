// Module account: registration, sign-in with the passphrase and recovery with the recovery key,
// each prepared here and finished from the server's session; the refusal of another account's
// kept data and the sign-in that adds it; the signed-in state the sync service asks about; and
// the user's answers about local data. The prepare steps never touch the store.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <variant>

#include "bridge_core/api.h"
#include "core/bridge/api/account.h"
#include "core/bridge/api/group_engine.h"
#include "core/bridge/api/passphrase_rule.h"
#include "core/bridge/api/store_handle.h"
#include "core/common/utf8.h"
#include "core/storage/join.h"
#include "core/storage/sync_support.h"

namespace gornbrim::api::account {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;

// Returns a string of its own, without the Unicode white space around the address; an em space or
// an ideographic space goes as well as a plain one.
std::string trimmed(std::string_view email) { return std::string(utf8::trim(email)); }

}  // namespace

// The passphrase rule is applied before anything is made, so a refusal leaves a flow already
// pending as it was. An accepted registration replaces that flow and waits for finish_sign_in to
// take it along with the server's session.
std::expected<bridge::PreparedRegisterDto, FfiError> prepare_register(std::string email, bridge::SecretText passphrase,
                                                                      std::string otp, std::string device_name,
                                                                      bridge::PlatformDto platform) {
  auto accepted = passphrase_rule::checked(std::move(passphrase));
  if (!accepted) return std::unexpected(accepted.error());
  // The recovery text lives in wiping memory here and is wiped with `made` on every way out.
  auto made = sync::account::prepare_register(trimmed(email), std::move(*accepted), std::move(otp), device_name,
                                              platform_of(platform));
  if (!made) return std::unexpected(sync_err(made.error()));
  // Only the pending part is moved out of made; the request and the recovery text stay there for
  // the lines below.
  if (auto kept = set_pending(std::move(made->pending)); !kept) return std::unexpected(kept.error());
  auto request = json(made->request);
  if (!request) return std::unexpected(request.error());
  const auto &recovery = made->recovery_text;
  return bridge::PreparedRegisterDto{.request = std::move(*request),
                                     .recovery_key = bridge::SecretText(std::string_view(
                                         reinterpret_cast<const char *>(recovery.data()), recovery.size()))};
}

// The prelogin reply is parsed before the slot is touched, so a malformed one leaves an earlier
// flow pending. The passphrase goes through typed and not checked: the rule is applied to a new
// passphrase, not to one already in use.
std::expected<std::string, FfiError> prepare_login(std::string email, bridge::SecretText passphrase,
                                                   std::string prelogin_json, std::string device_name,
                                                   bridge::PlatformDto platform) {
  auto prelogin = parse<sync::api::PreloginResponse>(prelogin_json);
  if (!prelogin) return std::unexpected(prelogin.error());
  auto made = sync::account::prepare_login(trimmed(email), passphrase_rule::typed(std::move(passphrase)), *prelogin,
                                           device_name, platform_of(platform));
  if (!made) return std::unexpected(sync_err(made.error()));
  if (auto kept = set_pending(std::move(made->pending)); !kept) return std::unexpected(kept.error());
  return json(made->request);
}

// First of recovery's two steps. The flow it leaves pending can't be finished as it is:
// prepare_recover has to take it, together with the server's wrapped keys, and put a finishable
// one in its place.
std::expected<std::string, FfiError> prepare_recover_start(std::string email, bridge::SecretText recovery_key) {
  auto made = sync::account::prepare_recover_start(trimmed(email), recovery_key.view());
  if (!made) return std::unexpected(sync_err(made.error()));
  if (auto kept = set_pending(std::move(made->pending)); !kept) return std::unexpected(kept.error());
  return json(made->request);
}

std::expected<std::string, FfiError> prepare_recover(bridge::SecretText recovery_key, std::string wrapped_keys_json,
                                                     bridge::SecretText new_passphrase, std::string device_name,
                                                     bridge::PlatformDto platform) {
  // A refused passphrase leaves the recovery's first step in the slot for another try.
  auto accepted = passphrase_rule::checked(std::move(new_passphrase));
  if (!accepted) return std::unexpected(accepted.error());
  // From here the slot is empty until the new flow is set. Another kind of flow, or wrapped keys
  // that don't parse, therefore costs the first step, and the recovery must begin again with
  // prepare_recover_start.
  auto taken = take_pending();
  if (!taken) return std::unexpected(taken.error());
  // Null when the pending flow is another kind, such as a sign-in. That flow is already out of the
  // slot and is dropped on return.
  auto *started = std::get_if<sync::account::PendingRecover>(&*taken);
  if (started == nullptr) return std::unexpected(FfiError::of(ErrorCode::invalid, "no recovery in progress"));
  sync::account::PendingRecover pending = std::move(*started);
  auto wrapped = parse<sync::api::WrappedKeys>(wrapped_keys_json);
  if (!wrapped) return std::unexpected(wrapped.error());
  auto made = sync::account::prepare_recover(std::move(pending), recovery_key.view(), *wrapped, std::move(*accepted),
                                             device_name, platform_of(platform));
  if (!made) return std::unexpected(sync_err(made.error()));
  if (auto kept = set_pending(std::move(made->pending)); !kept) return std::unexpected(kept.error());
  return json(made->request);
}

// The checks that can fail without using up the flow come first: the reply's form, the open store,
// and whose data the store keeps. After any of these failures the same prepared flow can be
// finished by another call.
std::expected<void, FfiError> finish_sign_in(std::string server_url, std::string session_json) {
  auto session = parse<sync::api::Session>(session_json);
  if (!session) return std::unexpected(session.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  Store &opened = **held;
  auto other = converted(store::other_account_data(opened, session->vault_id.bytes()));
  if (!other) return std::unexpected(other.error());
  // Refused before the flow is taken, so once the user agrees, finish_sign_in_adding_kept can
  // finish this same flow with the same session.
  if (*other) return std::unexpected(ffi_error(StoreError::of(StoreError::Code::OtherAccount)));

  // From here the flow is gone whatever happens: a retry needs a new prepare step.
  auto taken = take_pending();
  if (!taken) return std::unexpected(taken.error());
  // Picks the finishing step by the type of flow that was taken. A registration and a sign-in each
  // have their own.
  return std::visit(
      [&](auto &pending) -> std::expected<void, FfiError> {
        using Flow = std::decay_t<decltype(pending)>;
        if constexpr (std::is_same_v<Flow, sync::account::PendingAccount>) {
          return converted(sync::account::finish(opened, server_url, std::move(pending), *session));
        } else if constexpr (std::is_same_v<Flow, sync::account::PendingLogin>) {
          return converted(sync::account::finish_login(opened, server_url, std::move(pending), *session));
        } else {
          // Reached when only recovery's first step was done. That step has already left the slot,
          // so prepare_recover can no longer continue it.
          return std::unexpected(FfiError::of(ErrorCode::invalid, "recovery not finished"));
        }
      },
      *taken);
}

// Records the user's agreement for this vault in the store, then goes the ordinary way through
// finish_sign_in, whose check of the kept data now lets the session pass. The session text is
// parsed in both places.
std::expected<void, FfiError> finish_sign_in_adding_kept(std::string server_url, std::string session_json) {
  auto session = parse<sync::api::Session>(session_json);
  if (!session) return std::unexpected(session.error());
  {
    // The inner scope lets go of the store before finish_sign_in asks for it again.
    auto held = store();
    if (!held) return std::unexpected(held.error());
    if (auto agreed = store::adopt_kept_data(**held, session->vault_id.bytes()); !agreed) {
      return std::unexpected(ffi_error(agreed.error()));
    }
  }
  auto finished = finish_sign_in(std::move(server_url), std::move(session_json));
  if (!finished) {
    // No agreement outlives a sign-in that did not happen; a failure to withdraw it changes nothing.
    if (auto held = store()) (void)store::forget_kept_agreement(**held);
  }
  return finished;
}

// The pending flow is cleared first, since that needs no store. Without an open store there is no
// agreement to withdraw here, and the call still succeeds.
std::expected<void, FfiError> cancel_sign_in() {
  if (auto cleared = clear_pending(); !cleared) return std::unexpected(cleared.error());
  auto held = store();
  if (!held) return {};
  return converted(store::forget_kept_agreement(**held));
}

std::expected<bridge::AccountStatusDto, FfiError> account_status() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto row = converted(store::vault(**held));
  if (!row) return std::unexpected(row.error());
  auto queued = converted((*held)->outbox_len());
  if (!queued) return std::unexpected(queued.error());
  // The count is held at the largest 32-bit value, because a plain cast would wrap: 4294967296
  // waiting changes would read as 0. Changes are counted whether or not an account is signed in.
  bridge::AccountStatusDto status{.signed_in = row->has_value(),
                                  .pending_changes = static_cast<std::uint32_t>(
                                      std::min<std::uint64_t>(*queued, std::numeric_limits<std::uint32_t>::max()))};
  // Signed out, both fields stay empty.
  if (*row) {
    status.email = (*row)->email;
    status.server_url = (*row)->server_url;
  }
  return status;
}

std::expected<std::string, FfiError> access_token() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto row = converted(store::vault(**held));
  if (!row) return std::unexpected(row.error());
  // Two layers are told apart here: a failed read was returned above, while a read that worked but
  // found no vault row means nobody is signed in.
  if (!*row) return std::unexpected(ffi_error(StoreError::of(StoreError::Code::NotSignedIn)));
  return std::string(sync_support::text((*row)->access_token));
}

std::expected<std::string, FfiError> refresh_request_json(std::int64_t now_ms) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto request = converted(sync::account::refresh_request(**held, now_ms));
  if (!request) return std::unexpected(request.error());
  return json(*request);
}

// Both tokens must parse before the store is touched. A reply lacking either is malformed, and the
// stored pair stays as it was.
std::expected<void, FfiError> save_tokens(std::string tokens_json) {
  auto tokens = parse<sync::api::Tokens>(tokens_json);
  if (!tokens) return std::unexpected(tokens.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return converted(store::update_tokens(**held, tokens->access_token, tokens->refresh_token));
}

// The group engine goes with the session it belongs to: no key of it stays in memory, and a
// later sign-in under the same device id cannot write back the state this removes.
std::expected<void, FfiError> sign_out(bool erase) {
  return groups::engine_holder().dropping([&]() -> std::expected<void, FfiError> {
    auto held = store();
    if (!held) return std::unexpected(held.error());
    // With erase set, the lists and tasks go too. Without it they stay as kept data, which
    // finish_sign_in then holds against a session for another vault.
    return converted(store::forget_vault(**held, erase));
  });
}

// Answers the join that a sign-in began over data already on the device: true leaves the local
// tasks in place, false removes them.
std::expected<void, FfiError> resolve_local_data(bool keep) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return converted(store::resolve_join(**held, keep));
}

std::expected<bool, FfiError> kept_data_has_content() {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  return converted(store::kept_has_content(**held));
}

}  // namespace gornbrim::api::account
