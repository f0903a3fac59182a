/*
 * Builds the suite's operations on SHA-256, HMAC, HKDF, AES-128-GCM, Ed25519 and HPKE. Labelled
 * expansion, signing and encryption all encode their label and content through write_labelled, so
 * both ends of each operation work on identical bytes. Sizes are checked before the fixed-size
 * views that the primitives take are made. Bad sizes and failed decryption come back as errors, a
 * failed verification as plain false.
 */
#include "core/mls/suite.h"

#include "core/crypto/aes128gcm.h"
#include "core/crypto/hkdf.h"
#include "core/crypto/hmac.h"
#include "core/crypto/sha256.h"

namespace gornbrim::mls {
namespace {

// The trailing space is part of the encoded bytes. Any change here alters every labelled key and
// signature and breaks agreement with other members.
constexpr std::string_view label_prefix = "MLS 1.0 ";

ByteView text(std::string_view s) { return {reinterpret_cast<const std::uint8_t *>(s.data()), s.size()}; }

}  // namespace

void write_labelled(Writer &w, std::string_view label, ByteView content) {
  // One length covers prefix and label together: "key" gives 8 + 3 = 11, so the byte 0x0b and then
  // "MLS 1.0 key". Empty content still adds its own zero length byte.
  w.varint(label_prefix.size() + label.size());
  w.raw(text(label_prefix));
  w.raw(text(label));
  w.opaque(content);
}

std::expected<CipherSuite, MlsError> CipherSuite::make(std::uint16_t id) {
  // The constructor is private and standard() passes this same id, so no CipherSuite can hold an
  // id for which the fixed sizes in the class are wrong.
  if (id != x25519_aes128gcm_sha256_ed25519) return std::unexpected(MlsError::UnsupportedCipherSuite);
  return CipherSuite(id);
}

Bytes CipherSuite::hash(ByteView bytes) const {
  crypto::Sha256Digest d = crypto::sha256(bytes);
  return Bytes(d.begin(), d.end());
}

Bytes CipherSuite::mac(ByteView key, ByteView message) const {
  crypto::Sha256Digest d = crypto::hmac_sha256(key, message);
  return Bytes(d.begin(), d.end());
}

bool CipherSuite::verify_mac(ByteView key, ByteView message, ByteView tag) const {
  crypto::Sha256Digest d = crypto::hmac_sha256(key, message);
  // The time taken must not show where the tags first differ, or a valid tag could be worked out
  // byte by byte.
  return crypto::equal_in_constant_time(d, tag);
}

crypto::SecretBuffer CipherSuite::extract(ByteView salt, ByteView ikm) const {
  crypto::Hkdf prk = crypto::Hkdf::extract(salt, ikm);
  crypto::SecretBuffer out;
  // The result is one hash long, the size expand_with_label requires of its secret.
  out.append(prk.prk());
  return out;
}

std::expected<crypto::SecretBuffer, MlsError> CipherSuite::expand_with_label(ByteView secret, std::string_view label,
                                                                             ByteView context,
                                                                             std::size_t length) const {
  // The secret is copied below through a view of exactly prk_size bytes, so another size must stop
  // here. The upper limit, 255 * 32 = 8160, also guarantees that the length fits the 16-bit field.
  if (secret.size() != crypto::Hkdf::prk_size || length > crypto::Hkdf::max_output) {
    return std::unexpected(MlsError::BadLength);
  }
  // Two bytes hold the output length, and 8 leave room for two length prefixes of at most 4 bytes
  // each.
  Writer info(2 + label_prefix.size() + label.size() + context.size() + 8);
  info.u16(static_cast<std::uint16_t>(length));
  write_labelled(info, label, context);
  crypto::Hkdf prk(crypto::KeyBox<crypto::Hkdf::prk_size>::copy_of(
      std::span<const std::uint8_t, crypto::Hkdf::prk_size>(secret.data(), crypto::Hkdf::prk_size)));
  crypto::SecretBuffer out(length);
  if (!prk.expand(info.view(), out.span())) return std::unexpected(MlsError::BadLength);
  return out;
}

std::expected<crypto::SecretBuffer, MlsError> CipherSuite::derive_secret(ByteView secret,
                                                                         std::string_view label) const {
  // The output is again hash_size() bytes, so it can serve as the secret of a further derivation.
  return expand_with_label(secret, label, {}, hash_size());
}

std::expected<crypto::SecretBuffer, MlsError> CipherSuite::derive_tree_secret(ByteView secret, std::string_view label,
                                                                              std::uint32_t generation,
                                                                              std::size_t length) const {
  // The generation is the context, as four bytes with the high byte first: 258 becomes 00 00 01
  // 02. Both ends must encode it alike or their keys differ.
  std::uint8_t context[4] = {static_cast<std::uint8_t>(generation >> 24), static_cast<std::uint8_t>(generation >> 16),
                             static_cast<std::uint8_t>(generation >> 8), static_cast<std::uint8_t>(generation)};
  return expand_with_label(secret, label, context, length);
}

Bytes CipherSuite::ref_hash(std::string_view label, ByteView value) const {
  Writer w(label.size() + value.size() + 8);
  // Does not go through write_labelled: the labels passed by key_package_ref and proposal_ref
  // already begin with "MLS 1.0 ", which would otherwise appear twice.
  w.opaque(text(label));
  w.opaque(value);
  return hash(w.view());
}

Bytes CipherSuite::sign_with_label(const SigningKey &key, std::string_view label, ByteView content) const {
  Writer w(label_prefix.size() + label.size() + content.size() + 8);
  write_labelled(w, label, content);
  crypto::ed25519::Signature s = key.sign(w.view());
  return Bytes(s.begin(), s.end());
}

bool CipherSuite::verify_with_label(ByteView public_key, std::string_view label, ByteView content,
                                    ByteView signature) const {
  // The fixed-size views below are undefined for any other length, and both values may come from a
  // received message, so a wrong size counts as a failed verification.
  if (public_key.size() != crypto::ed25519::public_key_size || signature.size() != crypto::ed25519::signature_size) {
    return false;
  }
  Writer w(label_prefix.size() + label.size() + content.size() + 8);
  // Must produce the same bytes as sign_with_label, or no signature verifies.
  write_labelled(w, label, content);
  return crypto::ed25519::verify(std::span<const std::uint8_t, crypto::ed25519::public_key_size>(public_key.data(),
                                                                                              public_key.size()),
                                 w.view(),
                                 std::span<const std::uint8_t, crypto::ed25519::signature_size>(signature.data(),
                                                                                               signature.size()));
}

std::expected<hpke::Sealed, MlsError> CipherSuite::encrypt_with_label(ByteView public_key, std::string_view label,
                                                                      ByteView context, ByteView plaintext) const {
  Writer info;
  // Passing label and context as HPKE info ties them to the derived key, so decrypt_with_label
  // succeeds only with the same pair.
  write_labelled(info, label, context);
  return hpke::seal_base(public_key, info.view(), {}, plaintext);
}

std::expected<crypto::SecretBuffer, MlsError> CipherSuite::decrypt_with_label(hpke::PrivateKeyView private_key,
                                                                              std::string_view label,
                                                                              ByteView context, ByteView kem_output,
                                                                              ByteView ciphertext) const {
  Writer info;
  write_labelled(info, label, context);
  return hpke::open_base(kem_output, private_key, info.view(), {}, ciphertext);
}

std::expected<Bytes, MlsError> CipherSuite::seal(ByteView key, ByteView nonce, ByteView aad,
                                                 ByteView plaintext) const {
  // Key and Nonce below are built from these lengths, so they are checked first. The caller must
  // never use a nonce twice with one key, as GCM then loses both secrecy and integrity.
  if (key.size() != key_size() || nonce.size() != nonce_size()) return std::unexpected(MlsError::BadLength);
  // The tag follows the ciphertext in one buffer: 5 bytes of plaintext give 21.
  Bytes out(plaintext.size() + tag_size());
  if (!crypto::aes128gcm::seal(out, plaintext, aad, crypto::aes128gcm::Nonce(nonce.data(), nonce.size()),
                               crypto::aes128gcm::Key(key.data(), key.size()))) {
    return std::unexpected(MlsError::BadLength);
  }
  return out;
}

std::expected<crypto::SecretBuffer, MlsError> CipherSuite::open(ByteView key, ByteView nonce, ByteView aad,
                                                                ByteView ciphertext) const {
  if (key.size() != key_size() || nonce.size() != nonce_size()) return std::unexpected(MlsError::BadLength);
  // Without this the subtraction below would wrap round to a huge size. Exactly 16 bytes is
  // allowed and stands for an empty plaintext.
  if (ciphertext.size() < tag_size()) return std::unexpected(MlsError::DecryptionFailed);
  crypto::SecretBuffer out(ciphertext.size() - tag_size());
  if (!crypto::aes128gcm::open(out.span(), ciphertext, aad, crypto::aes128gcm::Nonce(nonce.data(), nonce.size()),
                               crypto::aes128gcm::Key(key.data(), key.size()))) {
    // The output buffer is dropped here, so callers never see plaintext whose tag did not match.
    return std::unexpected(MlsError::DecryptionFailed);
  }
  return out;
}

}  // namespace gornbrim::mls
