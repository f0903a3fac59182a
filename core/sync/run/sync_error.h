// SyncError: the one error of every operation of the sync module (vault secrets, sealing, the
// sync run, accounts, key rotation, pairing), thirteen cases with fixed texts. Three carry a
// payload whose own text follows a fixed prefix. Callers tell the cases apart by `kind`, never
// by text; the one exception is the bridge's "unauthorized" flag, which reads the text. Plain value.
#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <variant>

#include "core/storage/store_error.h"
#include "core/sync/keys/crypto_error.h"

namespace gornbrim::sync {

struct SyncError {
  enum class Kind : std::uint8_t {
    NotSignedIn,
    Storage,  // carries the StoreError
    Crypto,   // carries the CryptoError
    RecordEncoding,
    Inconsistent,
    TransportFailed,  // carries the transport's text
    VaultKeysMismatch,
    NotSettled,
    KeysRotated,
    VaultFull,
    LocalDataChoice,
    WrongPassphrase,
    WrongRecoveryKey,
  };
  using Payload = std::variant<std::monostate, StoreError, CryptoError, std::string>;

  Kind kind = Kind::NotSignedIn;
  Payload payload{};

  // A case without payload; not for Storage, Crypto or TransportFailed.
  static SyncError of(Kind kind) { return {kind, {}}; }
  // The one rule for every store call: "not signed in" is NotSignedIn, any other case is
  // Storage carrying it unchanged.
  static SyncError from_store(const StoreError &e);
  static SyncError from_crypto(CryptoError e) { return {Kind::Crypto, e}; }
  // "transport: " + text.
  static SyncError transport(std::string text) { return {Kind::TransportFailed, std::move(text)}; }

  // The carried value, or null for another case.
  const StoreError *store_error() const { return std::get_if<StoreError>(&payload); }
  const CryptoError *crypto_error() const { return std::get_if<CryptoError>(&payload); }
  const std::string *transport_text() const { return std::get_if<std::string>(&payload); }

  bool operator==(const SyncError &) const = default;
};

// The Display text: "not signed in", "storage: " + the store's text, "crypto: " + the crypto
// text, …, "wrong recovery key".
std::string message(const SyncError &e);

inline void PrintTo(const SyncError &e, std::ostream *out) { *out << "SyncError(" << message(e) << ")"; }

}  // namespace gornbrim::sync

template <>
struct fmt::formatter<gornbrim::sync::SyncError> : fmt::formatter<std::string_view> {
  auto format(const gornbrim::sync::SyncError &e, fmt::format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(gornbrim::sync::message(e), ctx);
  }
};
