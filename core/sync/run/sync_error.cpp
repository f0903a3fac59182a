/*
 * Turns each SyncError into its display text and wraps store errors on their way into the sync
 * module. For the three kinds with a payload, the text is a fixed prefix followed by the payload's
 * own.
 */
#include "core/sync/run/sync_error.h"

#include <fmt/format.h>

namespace gornbrim::sync {

SyncError SyncError::from_store(const StoreError &e) {
  // The store error is dropped here rather than carried, because equality compares the payload
  // too: the result must equal of(Kind::NotSignedIn).
  if (e.code == StoreError::Code::NotSignedIn) return of(Kind::NotSignedIn);
  return {Kind::Storage, e};
}

std::string message(const SyncError &e) {
  using Kind = SyncError::Kind;
  switch (e.kind) {
    case Kind::NotSignedIn:
      return "not signed in";
    case Kind::Storage:
      // A Storage error built without its payload prints just "storage: " instead of dereferencing
      // null.
      return fmt::format("storage: {}", e.store_error() ? message(*e.store_error()) : std::string());
    case Kind::Crypto:
      return fmt::format("crypto: {}", e.crypto_error() ? message(*e.crypto_error()) : std::string_view());
    case Kind::RecordEncoding:
      return "record encoding";
    case Kind::Inconsistent:
      return "server response is inconsistent";
    case Kind::TransportFailed:
      return fmt::format("transport: {}", e.transport_text() ? *e.transport_text() : std::string());
    case Kind::VaultKeysMismatch:
      return "vault keys do not match";
    case Kind::NotSettled:
      return "sync did not settle after repeated conflicts";
    case Kind::KeysRotated:
      return "the vault keys were rotated";
    case Kind::VaultFull:
      return "the vault is full";
    case Kind::LocalDataChoice:
      return "this device's data waits for the user's choice";
    case Kind::WrongPassphrase:
      return "wrong passphrase";
    case Kind::WrongRecoveryKey:
      return "wrong recovery key";
  }
  // Reached only by a value outside the enumerators. The switch has no default, so a compiler can
  // warn when a new kind lacks a case.
  return "sync error";
}

}  // namespace gornbrim::sync
