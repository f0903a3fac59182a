/*
 * Wraps MLS content into public or private messages for one epoch and unwraps them again. Both
 * ways start by matching group and epoch, and both sign or verify the same to-be-signed bytes,
 * which include the wire format and the group context. Public messages stay readable, and those
 * from members also carry a membership tag. Private messages seal the content under a key from the
 * secret tree, then seal the sender's data under a key derived from that ciphertext, so opening
 * runs in the opposite order. The tree is state shared across calls: sending takes a key from it,
 * and receiving consumes one only after every check has passed.
 */
#include "core/mls/framing.h"

#include <algorithm>
#include <array>

#include "core/crypto/random.h"

namespace gornbrim::mls {
namespace {

// This also fixes the length of the sender data: 4 bytes of leaf index, 4 of generation and 4 of
// guard make 12.
constexpr std::size_t reuse_guard_size = 4;

// What a receiver needs to find the content key and nonce. The fields are written and read one by
// one in this order, so both private functions must change together.
struct SenderData {
  std::uint32_t leaf_index = 0;
  std::uint32_t generation = 0;
  std::array<std::uint8_t, reuse_guard_size> reuse_guard{};
};

// The group is compared first, so a message that differs in both group and epoch reports
// WrongGroup.
std::expected<void, MlsError> check_epoch(const GroupContext &context, ByteView group_id, std::uint64_t epoch) {
  if (!std::ranges::equal(group_id, context.group_id)) return std::unexpected(MlsError::WrongGroup);
  if (epoch != context.epoch) return std::unexpected(MlsError::WrongEpoch);
  return {};
}

// The confirmation tag is kept only for a commit and ignored for other content. It is not part of
// tbs, so the signature does not cover it.
FramedContentAuthData sign(const EpochView &epoch, const FramedContent &content, ByteView tbs,
                           ByteView confirmation_tag, const SigningKey &signer) {
  FramedContentAuthData auth;
  auth.signature = epoch.suite.sign_with_label(signer, "FramedContentTBS", tbs);
  if (content.content_type() == ContentType::commit) {
    auth.confirmation_tag.assign(confirmation_tag.begin(), confirmation_tag.end());
  }
  return auth;
}

// Checks the signature alone. A commit's confirmation tag goes to the caller unchecked, as part of
// the auth data.
std::expected<void, MlsError> verify(const EpochView &epoch, const FramedContent &content,
                                     const FramedContentAuthData &auth, ByteView tbs,
                                     const SignatureKeyLookup &signature_key) {
  std::optional<Bytes> key = signature_key(content.sender);
  if (!key) return std::unexpected(MlsError::UnknownSender);
  if (!epoch.suite.verify_with_label(*key, "FramedContentTBS", tbs, auth.signature)) {
    return std::unexpected(MlsError::BadSignature);
  }
  return {};
}

// Leaves out authenticated_data, which the content's own AAD binds. Field order matters, since
// sender and receiver must build identical bytes.
Bytes sender_data_aad(const PrivateMessage &m) {
  Writer w;
  w.opaque(m.group_id);
  w.u64(m.epoch);
  w.u8(static_cast<std::uint8_t>(m.content_type));
  return w.finish();
}

Bytes content_aad(const PrivateMessage &m) {
  Writer w;
  w.opaque(m.group_id);
  w.u64(m.epoch);
  w.u8(static_cast<std::uint8_t>(m.content_type));
  w.opaque(m.authenticated_data);
  return w.finish();
}

// XORs the guard into the first four bytes, so 0x5A with a guard byte of 0x0F becomes 0x55. If a
// generation is ever used twice by mistake, the random guard still makes equal nonces unlikely.
// The nonce must hold at least four bytes.
void guard_nonce(crypto::SecretBuffer &nonce, std::span<const std::uint8_t, reuse_guard_size> guard) {
  for (std::size_t i = 0; i < reuse_guard_size; ++i) nonce[i] ^= guard[i];
}

// Proposals and commits share the handshake ratchet, so they draw from one sequence of
// generations.
RatchetType ratchet_of(ContentType type) {
  return type == ContentType::application ? RatchetType::application : RatchetType::handshake;
}

}  // namespace

std::expected<PublicMessage, MlsError> protect_public(const EpochView &epoch, FramedContent content,
                                                      ByteView confirmation_tag, const SigningKey &signer) {
  if (auto ok = check_epoch(epoch.group_context, content.group_id, content.epoch); !ok) {
    return std::unexpected(ok.error());
  }
  if (content.content_type() == ContentType::application) return std::unexpected(MlsError::ContentNotAllowed);
  Bytes tbs = framed_content_tbs(WireFormat::public_message, content, encode(epoch.group_context));
  PublicMessage m;
  m.auth = sign(epoch, content, tbs, confirmation_tag, signer);
  if (content.sender.sender_type == SenderType::member) {
    // The tag covers the signature and any confirmation tag, so it can be made only after m.auth
    // is filled. Senders that are not members get no tag.
    m.membership_tag = epoch.suite.mac(epoch.membership_key,
                                       authenticated_content_tbm(tbs, m.auth, content.content_type()));
  }
  // Moved last, because the steps above still read the sender and the content type.
  m.content = std::move(content);
  return m;
}

std::expected<AuthenticatedContent, MlsError> unprotect_public(const EpochView &epoch, const PublicMessage &message,
                                                               const SignatureKeyLookup &signature_key) {
  const FramedContent &content = message.content;
  if (auto ok = check_epoch(epoch.group_context, content.group_id, content.epoch); !ok) {
    return std::unexpected(ok.error());
  }
  if (content.content_type() == ContentType::application) return std::unexpected(MlsError::ContentNotAllowed);
  Bytes tbs = framed_content_tbs(WireFormat::public_message, content, encode(epoch.group_context));
  // Mirrors protect_public: a member's message must pass the tag before its signature is looked
  // at, and other senders are checked by signature alone.
  if (content.sender.sender_type == SenderType::member) {
    if (!epoch.suite.verify_mac(epoch.membership_key,
                                authenticated_content_tbm(tbs, message.auth, content.content_type()),
                                message.membership_tag)) {
      return std::unexpected(MlsError::BadMac);
    }
  }
  if (auto ok = verify(epoch, content, message.auth, tbs, signature_key); !ok) {
    return std::unexpected(ok.error());
  }
  return AuthenticatedContent{WireFormat::public_message, content, message.auth};
}

std::expected<PrivateMessage, MlsError> protect_private(const EpochView &epoch, SecretTree &tree,
                                                        FramedContent content, ByteView confirmation_tag,
                                                        const SigningKey &signer, std::size_t padding) {
  if (auto ok = check_epoch(epoch.group_context, content.group_id, content.epoch); !ok) {
    return std::unexpected(ok.error());
  }
  // The sealed sender data has room for a leaf index but not for a sender type, so only a member
  // can be named.
  if (content.sender.sender_type != SenderType::member) return std::unexpected(MlsError::ContentNotAllowed);
  Bytes tbs = framed_content_tbs(WireFormat::private_message, content, encode(epoch.group_context));
  FramedContentAuthData auth = sign(epoch, content, tbs, confirmation_tag, signer);

  // These fields feed both AADs below and must be set before anything is sealed.
  PrivateMessage m;
  m.group_id = content.group_id;
  m.epoch = content.epoch;
  m.content_type = content.content_type();
  m.authenticated_data = content.authenticated_data;

  // PrivateMessageContent: the content's body, its auth data, then the padding.
  Writer plain;
  write(plain, content.content);
  write(plain, auth, m.content_type);
  crypto::SecretBuffer plaintext = plain.finish_secret();
  // The added bytes must be zero, since unprotect_private refuses any other padding. With 40 bytes
  // of content and a padding of 16, 56 bytes are sealed.
  plaintext.resize(plaintext.size() + padding);

  // Nothing below hands this generation back to the tree if a later step fails.
  auto key = tree.next_key(content.sender.index, ratchet_of(m.content_type));
  if (!key) return std::unexpected(key.error());
  SenderData sender{content.sender.index, key->generation, {}};
  if (!crypto::random::fill(sender.reuse_guard)) return std::unexpected(MlsError::RandomUnavailable);
  guard_nonce(key->nonce, sender.reuse_guard);
  auto ciphertext = epoch.suite.seal(key->key.span(), key->nonce.span(), content_aad(m), plaintext.span());
  if (!ciphertext) return std::unexpected(ciphertext.error());
  m.ciphertext = std::move(*ciphertext);

  // This key is derived from the finished ciphertext, which is why the content is sealed before
  // the sender data.
  auto sender_key = sender_data_key_nonce(epoch.suite, epoch.sender_data_secret, m.ciphertext);
  if (!sender_key) return std::unexpected(sender_key.error());
  Writer sender_bytes;
  sender_bytes.u32(sender.leaf_index);
  sender_bytes.u32(sender.generation);
  sender_bytes.raw(sender.reuse_guard);
  auto sealed_sender = epoch.suite.seal(sender_key->key.span(), sender_key->nonce.span(), sender_data_aad(m),
                                        sender_bytes.view());
  if (!sealed_sender) return std::unexpected(sealed_sender.error());
  m.encrypted_sender_data = std::move(*sealed_sender);
  return m;
}

std::expected<AuthenticatedContent, MlsError> unprotect_private(const EpochView &epoch, SecretTree &tree,
                                                                const PrivateMessage &message,
                                                                const SignatureKeyLookup &signature_key) {
  if (auto ok = check_epoch(epoch.group_context, message.group_id, message.epoch); !ok) {
    return std::unexpected(ok.error());
  }
  auto sender_key = sender_data_key_nonce(epoch.suite, epoch.sender_data_secret, message.ciphertext);
  if (!sender_key) return std::unexpected(sender_key.error());
  auto sender_plain = epoch.suite.open(sender_key->key.span(), sender_key->nonce.span(), sender_data_aad(message),
                                       message.encrypted_sender_data);
  if (!sender_plain) return std::unexpected(sender_plain.error());
  Reader sr(sender_plain->span());
  SenderData sender;
  sender.leaf_index = sr.u32();
  sender.generation = sr.u32();
  ByteView guard = sr.raw(reuse_guard_size);
  // finish must succeed before the guard is copied: it refuses sender data that is too short or
  // has bytes left over, and the copy relies on a full four-byte view.
  if (!sr.finish()) return std::unexpected(MlsError::Malformed);
  std::ranges::copy(guard, sender.reuse_guard.begin());

  // The key is only pending here. A message that fails to decrypt, parse or verify returns before
  // consume, so it does not use up the key of a genuine message with the same generation.
  auto pending = tree.key_for(sender.leaf_index, ratchet_of(message.content_type), sender.generation);
  if (!pending) return std::unexpected(pending.error());
  // The guard goes onto a copy, so the pending key keeps its own nonce unchanged.
  crypto::SecretBuffer nonce;
  nonce.append(pending->key().nonce.span());
  guard_nonce(nonce, sender.reuse_guard);
  auto plaintext = epoch.suite.open(pending->key().key.span(), nonce.span(), content_aad(message), message.ciphertext);
  if (!plaintext) return std::unexpected(plaintext.error());

  AuthenticatedContent out;
  out.wire_format = WireFormat::private_message;
  FramedContent &content = out.content;
  content.group_id = message.group_id;
  content.epoch = message.epoch;
  // The sender comes from the decrypted sender data; group, epoch and authenticated data come from
  // the outer message, where the AAD bound them.
  content.sender = Sender{SenderType::member, sender.leaf_index};
  content.authenticated_data = message.authenticated_data;
  Reader r(plaintext->span());
  read(r, content.content, message.content_type);
  read(r, out.auth, message.content_type);
  // Tests ok rather than finish, because padding of unknown length may follow. With 40 of 56 bytes
  // read, the check below covers bytes 40 to 55.
  if (!r.ok()) return std::unexpected(r.error());
  ByteView padding = plaintext->span().subspan(r.position());
  if (std::ranges::any_of(padding, [](std::uint8_t b) { return b != 0; })) {
    return std::unexpected(MlsError::BadPadding);
  }

  // The signed bytes are rebuilt from the recovered fields, with the private wire format the
  // sender signed under.
  Bytes tbs = framed_content_tbs(WireFormat::private_message, content, encode(epoch.group_context));
  if (auto ok = verify(epoch, content, out.auth, tbs, signature_key); !ok) {
    return std::unexpected(ok.error());
  }
  // Comes last, and its failure withholds the content even though everything else has passed.
  if (auto consumed = tree.consume(std::move(*pending)); !consumed) return std::unexpected(consumed.error());
  return out;
}

}  // namespace gornbrim::mls
