// Message framing and protection (RFC 9420 section 6): signing content and wrapping it as a
// PublicMessage with a membership tag, or encrypting it as a PrivateMessage under the secret
// tree with encrypted sender data, a random reuse guard and the caller's padding; and the
// reverse, which checks group, epoch, sender, tags and signature. A refused message changes
// nothing: the ratchet key it named is consumed only after it has decrypted and its signature
// verified. Application data is never sent or accepted as a PublicMessage. Whether a Commit's
// confirmation tag is right, and whether a proposal or commit is allowed, is for the layer that
// holds the next epoch and the tree. Functions, not thread-safe only in the secret tree they use.
#pragma once

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>

#include "core/mls/error.h"
#include "core/mls/messages.h"
#include "core/mls/secret_tree.h"
#include "core/mls/suite.h"

namespace gornbrim::mls {

// The signature public key of a sender in the current epoch, or none when the group has no such
// sender (a blank or absent leaf, an unknown external sender).
using SignatureKeyLookup = std::function<std::optional<Bytes>(const Sender &sender)>;

// The current epoch as framing needs it.
struct EpochView {
  CipherSuite suite;
  const GroupContext &group_context;
  ByteView membership_key;
  ByteView sender_data_secret;
};

// Signs `content` (which must carry the context's group id and epoch, and a Commit's
// confirmation tag in `confirmation_tag`) and frames it. A member's message gets its membership
// tag; application data is refused.
std::expected<PublicMessage, MlsError> protect_public(const EpochView &epoch, FramedContent content,
                                                      ByteView confirmation_tag, const SigningKey &signer);
// Checks group id, epoch, content type, membership tag (member senders) and signature.
std::expected<AuthenticatedContent, MlsError> unprotect_public(const EpochView &epoch, const PublicMessage &message,
                                                               const SignatureKeyLookup &signature_key);

// Signs and encrypts content of a member sender with its next handshake or application key,
// followed by `padding` zero bytes.
std::expected<PrivateMessage, MlsError> protect_private(const EpochView &epoch, SecretTree &tree,
                                                        FramedContent content, ByteView confirmation_tag,
                                                        const SigningKey &signer, std::size_t padding = 0);
// Checks group id and epoch, decrypts the sender data and content, checks the padding, the
// sender and the signature, and only then consumes the ratchet key.
std::expected<AuthenticatedContent, MlsError> unprotect_private(const EpochView &epoch, SecretTree &tree,
                                                                const PrivateMessage &message,
                                                                const SignatureKeyLookup &signature_key);

}  // namespace gornbrim::mls
