/*
 * Gives each MlsError a fixed English text and sorts the errors into families by what a caller can
 * conclude: the bytes did not decode, the input was refused, or this build does not support it.
 * The malformed and unsupported families are listed by name, and refusals are whatever remains.
 */
#include "core/mls/error.h"

namespace gornbrim::mls {

// The views point at string literals, so they stay valid for the life of the program.
std::string_view message(MlsError e) {
  switch (e) {
    case MlsError::Malformed:
      return "malformed MLS bytes";
    case MlsError::BadLength:
      return "key, secret or length out of range";
    case MlsError::BadSignature:
      return "signature does not verify";
    case MlsError::BadMac:
      return "authentication tag does not verify";
    case MlsError::DecryptionFailed:
      return "decryption failed";
    case MlsError::WrongGroup:
      return "message for another group";
    case MlsError::WrongEpoch:
      return "message for another epoch";
    case MlsError::OutOfWindow:
      return "generation outside the ratchet's window";
    case MlsError::KeyUsed:
      return "key already used";
    case MlsError::UnknownSender:
      return "unknown sender";
    case MlsError::ContentNotAllowed:
      return "content not allowed in this message";
    case MlsError::BadPadding:
      return "padding is not all zeros";
    case MlsError::BadKey:
      return "public key of low order";
    case MlsError::BadPsk:
      return "pre-shared key inputs do not fit the mode";
    case MlsError::MessageLimit:
      return "message limit of the encryption context reached";
    case MlsError::InvalidTree:
      return "ratchet tree is not valid";
    case MlsError::BadParentHash:
      return "parent hash does not verify";
    case MlsError::DuplicateKey:
      return "key already present in the tree";
    case MlsError::InvalidLeafNode:
      return "leaf node is not valid";
    case MlsError::InvalidKeyPackage:
      return "key package is not valid";
    case MlsError::BadPathKey:
      return "update path key does not match its secret";
    case MlsError::InvalidProposals:
      return "proposals or commit not allowed";
    case MlsError::NoKeyPackage:
      return "no key package held for this Welcome";
    case MlsError::UnsupportedVersion:
      return "unsupported protocol version";
    case MlsError::UnsupportedCipherSuite:
      return "unsupported cipher suite";
    case MlsError::UnsupportedContent:
      return "unsupported content type";
    case MlsError::RandomUnavailable:
      return "random source unavailable";
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  // With no default in the switch, a compiler can warn about a case left out.
  return "unknown MLS error";
}

bool is_malformed(MlsError e) {
  return e == MlsError::Malformed || e == MlsError::BadLength || e == MlsError::BadPadding;
}

bool is_unsupported(MlsError e) {
  return e == MlsError::UnsupportedVersion || e == MlsError::UnsupportedCipherSuite ||
         e == MlsError::UnsupportedContent;
}

// Defined by exclusion, so a new enumerator counts as a refusal until it is added to one of the
// other two lists. RandomUnavailable says nothing about the input and gets false from all three.
bool is_refusal(MlsError e) { return !is_malformed(e) && !is_unsupported(e) && e != MlsError::RandomUnavailable; }

}  // namespace gornbrim::mls
