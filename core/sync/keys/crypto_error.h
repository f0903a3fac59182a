// CryptoError: the error of every cryptographic operation of accounts and sync, one case per
// failure, each with its fixed text. Callers tell the cases apart (the bridge reports
// WeakKdfParams and BadRecoveryKey as invalid input, the others as internal errors).
#pragma once

#include <fmt/format.h>

#include <ostream>
#include <string_view>

#include "core/crypto/random.h"

namespace gornbrim::sync {

enum class CryptoError { Rng, WeakKdfParams, Kdf, Decrypt, Encrypt, Malformed, BadRecoveryKey };

std::string_view message(CryptoError e);

// The entropy source's one failure.
inline CryptoError crypto_error(crypto::RandomError) { return CryptoError::Rng; }

inline void PrintTo(CryptoError e, std::ostream *out) { *out << message(e); }

}  // namespace gornbrim::sync

template <>
struct fmt::formatter<gornbrim::sync::CryptoError> : fmt::formatter<std::string_view> {
  auto format(gornbrim::sync::CryptoError e, fmt::format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(gornbrim::sync::message(e), ctx);
  }
};
