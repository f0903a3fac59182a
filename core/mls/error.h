// The one error type of core/mls. Its cases keep apart bytes that do not decode, inputs that
// decode but are refused (a signature, tag or AEAD that fails, a wrong group or epoch, a
// generation outside the ratchet's window, an unknown sender) and content this build does not
// support.
#pragma once

#include <string_view>

namespace gornbrim::mls {

enum class MlsError {
  // Malformed input
  Malformed,  // bytes that do not decode as the expected structure, or left over after it
  BadLength,  // a key, secret or nonce of the wrong size, or an output length out of range
  BadPadding, // a private message's padding that is not all zeros

  // Refusals
  BadSignature,       // a signature does not verify
  BadMac,             // a membership tag or confirmation tag does not verify
  DecryptionFailed,   // an AEAD tag does not verify
  WrongGroup,         // a message for another group
  WrongEpoch,         // a message for another epoch
  OutOfWindow,        // a generation past the forward distance or behind the out-of-order tolerance
  KeyUsed,            // the key of that generation was used already (a replay) or deleted
  UnknownSender,      // a sender the group does not have
  ContentNotAllowed,  // content in a framing or from a sender that may not carry it
  BadKey,             // a public key of low order (the Diffie-Hellman result is all zeros)
  BadPsk,             // PSK inputs that do not fit the HPKE mode
  MessageLimit,       // an HPKE context's sequence number is spent
  InvalidTree,        // a ratchet tree that breaks an invariant (unmerged leaves, node kinds, size)
  BadParentHash,      // a parent node no parent-hash chain accounts for, or a leaf's parent hash that differs
  DuplicateKey,       // a signature or encryption key that another node of the tree holds already
  InvalidLeafNode,    // a leaf node of the wrong source, capabilities or lifetime
  InvalidKeyPackage,  // a key package of another suite or version, or whose init key is its encryption key
  BadPathKey,         // a public key of an update path that its path secret does not give
  InvalidProposals,   // a proposal list or commit that the group's rules refuse
  NoKeyPackage,       // a Welcome for none of the key packages held

  // Unsupported
  UnsupportedVersion,      // a protocol version other than MLS 1.0
  UnsupportedCipherSuite,  // a cipher suite other than 0x0001 where its operations are needed
  UnsupportedContent,      // a wire format, proposal, credential or other type this build does not know

  RandomUnavailable,  // the system's entropy source failed
};

std::string_view message(MlsError e);

// Which of the three families above an error belongs to.
bool is_malformed(MlsError e);
bool is_refusal(MlsError e);
bool is_unsupported(MlsError e);

}  // namespace gornbrim::mls
