// What the account, sync and pairing functions of the bridge share: the one conversion of a sync
// error, the process-wide slot that keeps a sign-in flow's keys between its prepare step and its
// finish, and the strict reading and compact writing of the server's bodies.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "bridge_core/dto.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/error.h"
#include "core/sync/account/account.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/sync_error.h"

namespace gornbrim::api::account {

// The error's display text, with the code its kind asks for: notOpen for "not signed in",
// otherAccountData for the store's "this device holds another account's data", invalid for the
// crypto errors of bad KDF parameters and an unreadable recovery key, wrongKey, localDataChoice,
// wrongPassphrase and wrongRecoveryKey for their cases, internal for the rest.
bridge::FfiError sync_err(sync::SyncError e);

// A flow between its prepare step and its finish: one whose master key is known here
// (registration, recovery, pairing), a sign-in with the passphrase, or the first step of a
// recovery. Its keys are wiped whenever it is released.
using Pending = std::variant<sync::account::PendingAccount, sync::account::PendingLogin, sync::account::PendingRecover>;

// Puts `pending` into the slot, wiping the flow it held. Internal "lock poisoned" (and `pending`
// wiped) once a holder of the slot's lock left by an exception.
std::expected<void, bridge::FfiError> set_pending(Pending pending);
// Moves the flow out, leaving the slot empty; invalid "no account flow in progress" when empty,
// internal "lock poisoned".
std::expected<Pending, bridge::FfiError> take_pending();
// Empties the slot, wiping its flow; internal "lock poisoned".
std::expected<void, bridge::FfiError> clear_pending();

inline constexpr std::string_view malformed_response = "malformed server response";
inline constexpr std::string_view could_not_encode = "could not encode request";

// A server reply read strictly as T (white space around the value allowed, unknown keys
// ignored); invalid "malformed server response" for anything else.
template <class T>
std::expected<T, bridge::FfiError> parse(std::string_view text) {
  auto value = sync::api::decode<T>(text);
  if (!value) return std::unexpected(bridge::FfiError::of(bridge::ErrorCode::invalid, std::string(malformed_response)));
  return std::move(*value);
}

// A request body: compact JSON in T's field order, byte fields as padded standard base64;
// internal "could not encode request" when it cannot be written.
template <class T>
std::expected<std::string, bridge::FfiError> json(const T &value) {
  auto text = sync::api::encode(value);
  if (!text) return std::unexpected(bridge::FfiError::of(bridge::ErrorCode::internal, std::string(could_not_encode)));
  return std::move(*text);
}

// The server platform of a platform the bridge offers.
sync::api::Platform platform_of(bridge::PlatformDto platform);

// A result of the sync or store layer with its error converted (sync_err, ffi_error).
template <class T, class E>
std::expected<T, bridge::FfiError> converted(std::expected<T, E> done) {
  if (!done) {
    if constexpr (std::is_same_v<E, sync::SyncError>) {
      return std::unexpected(sync_err(std::move(done.error())));
    } else {
      return std::unexpected(ffi_error(done.error()));
    }
  }
  if constexpr (std::is_void_v<T>) {
    return {};
  } else {
    return std::move(*done);
  }
}

}  // namespace gornbrim::api::account
