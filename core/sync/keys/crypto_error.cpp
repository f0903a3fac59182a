/*
 * Maps a CryptoError to a fixed English text through one switch. The returned views refer to
 * string literals, so they stay valid for the whole program.
 */
#include "core/sync/keys/crypto_error.h"

namespace gornbrim::sync {

std::string_view message(CryptoError e) {
  switch (e) {
    case CryptoError::Rng:
      return "system random number generator failed";
    case CryptoError::WeakKdfParams:
      return "key derivation parameters are weaker than the minimum or unreasonably large";
    case CryptoError::Kdf:
      return "key derivation failed";
    case CryptoError::Decrypt:
      return "decryption failed";
    case CryptoError::Encrypt:
      return "encryption failed";
    case CryptoError::Malformed:
      return "malformed encrypted data";
    case CryptoError::BadRecoveryKey:
      return "recovery key is malformed or mistyped";
  }
  // Reached only by a value that matches no case above, such as one made by a cast.
  return "unknown crypto error";
}

}  // namespace gornbrim::sync
