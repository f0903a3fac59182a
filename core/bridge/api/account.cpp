/*
 * Turns sync errors into the coded errors that the bridge returns, and keeps at most one account
 * flow for the whole process between two calls. A flow goes in through set_pending and comes out
 * through take_pending or clear_pending, all under the lock of one slot. Taking moves the flow
 * out, so a second take gets invalid until another flow is set. Setting over an unfinished flow
 * replaces it without an error.
 */
#include "core/bridge/api/account.h"

#include <optional>
#include <utility>

#include "core/common/guarded.h"

namespace gornbrim::api::account {
namespace {

using bridge::ErrorCode;
using bridge::FfiError;
using Kind = sync::SyncError::Kind;

FfiError poisoned() { return FfiError::of(ErrorCode::internal, "lock poisoned"); }

// Never destroyed: pool workers may take or clear a flow at exit.
Guarded<std::optional<Pending>> &PENDING() {
  static auto *slot = new Guarded<std::optional<Pending>>(std::nullopt);
  return *slot;
}

ErrorCode code_of(const sync::SyncError &e) {
  switch (e.kind) {
    case Kind::NotSignedIn:
      return ErrorCode::notOpen;
    case Kind::Storage:
      // The dereference rests on a Storage error carrying its store error; the Crypto case relies
      // on its kind in the same way.
      return e.store_error()->code == StoreError::Code::OtherAccount ? ErrorCode::otherAccountData
                                                                     : ErrorCode::internal;
    case Kind::Crypto: {
      sync::CryptoError c = *e.crypto_error();
      return c == sync::CryptoError::WeakKdfParams || c == sync::CryptoError::BadRecoveryKey ? ErrorCode::invalid
                                                                                             : ErrorCode::internal;
    }
    case Kind::VaultKeysMismatch:
      return ErrorCode::wrongKey;
    case Kind::LocalDataChoice:
      return ErrorCode::localDataChoice;
    case Kind::WrongPassphrase:
      return ErrorCode::wrongPassphrase;
    case Kind::WrongRecoveryKey:
      return ErrorCode::wrongRecoveryKey;
    case Kind::RecordEncoding:
    case Kind::Inconsistent:
    case Kind::TransportFailed:
    case Kind::NotSettled:
    case Kind::KeysRotated:
    case Kind::VaultFull:
      return ErrorCode::internal;
  }
  // The switch has no default, so a compiler that warns about unhandled enumerators can point out
  // a new kind; a value outside the list ends here as internal.
  return ErrorCode::internal;
}

}  // namespace

FfiError sync_err(sync::SyncError e) { return FfiError::of(code_of(e), sync::message(e)); }

std::expected<void, FfiError> set_pending(Pending pending) {
  std::optional<Pending> replaced;
  {
    auto slot = PENDING().lock();
    if (!slot) return std::unexpected(poisoned());  // `pending` is wiped as it goes
    replaced = std::exchange(**slot, std::move(pending));
  }
  return {};  // the replaced flow is wiped here, outside the lock
}

std::expected<Pending, FfiError> take_pending() {
  auto slot = PENDING().lock();
  if (!slot) return std::unexpected(poisoned());
  if (!**slot) return std::unexpected(FfiError::of(ErrorCode::invalid, "no account flow in progress"));
  // The stars go through the lock result, the guard and the optional. Moving the value out leaves
  // the optional engaged, so without the reset the next take would return a moved-from flow.
  Pending taken = std::move(***slot);
  (*slot)->reset();
  return taken;
}

std::expected<void, FfiError> clear_pending() {
  std::optional<Pending> cleared;
  {
    auto slot = PENDING().lock();
    if (!slot) return std::unexpected(poisoned());
    // An already empty slot is no error here, unlike in take_pending.
    cleared = std::exchange(**slot, std::nullopt);
  }
  return {};
}

sync::api::Platform platform_of(bridge::PlatformDto platform) {
  switch (platform) {
    case bridge::PlatformDto::ios:
      return sync::api::Platform::Ios;
    case bridge::PlatformDto::android:
      return sync::api::Platform::Android;
    case bridge::PlatformDto::macos:
      return sync::api::Platform::Macos;
  }
  return sync::api::Platform::Macos;
}

}  // namespace gornbrim::api::account
