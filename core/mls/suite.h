// The operations of an MLS cipher suite (RFC 9420 sections 5.1 and 5.2, 8): hash, MAC, the
// labelled KDF, RefHash, labelled signatures and labelled public-key encryption, AEAD and the
// KEM's key derivation. Only suite 0x0001, MLS_128_DHKEMX25519_AES128GCM_SHA256_Ed25519, has
// operations in this build; make() refuses every other. Every label is prefixed with "MLS 1.0 "
// here, so callers pass the bare label ("key", "FramedContentTBS"); RefHash takes its label
// whole. Secrets come back in wiping buffers. A CipherSuite is a small value; its calls are
// pure and reentrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string_view>

#include "core/crypto/ed25519.h"
#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/hpke.h"
#include "core/mls/tls_codec.h"

namespace gornbrim::mls {

using SigningKey = crypto::ed25519::SigningKey;

class CipherSuite {
 public:
  static constexpr std::uint16_t x25519_aes128gcm_sha256_ed25519 = 0x0001;

  static std::expected<CipherSuite, MlsError> make(std::uint16_t id);
  // Suite 0x0001, the one every group of this build uses.
  static CipherSuite standard() { return CipherSuite(x25519_aes128gcm_sha256_ed25519); }

  std::uint16_t id() const { return _id; }
  std::size_t hash_size() const { return 32; }   // KDF.Nh, the size of a secret
  std::size_t key_size() const { return 16; }    // AEAD.Nk
  std::size_t nonce_size() const { return 12; }  // AEAD.Nn
  std::size_t tag_size() const { return 16; }    // AEAD.Nt

  Bytes hash(ByteView bytes) const;
  Bytes mac(ByteView key, ByteView message) const;
  // Constant time.
  bool verify_mac(ByteView key, ByteView message, ByteView tag) const;

  // KDF.Extract(salt, ikm); an empty salt is Nh zero bytes.
  crypto::SecretBuffer extract(ByteView salt, ByteView ikm) const;
  // ExpandWithLabel: the secret is Nh bytes; length at most 255 * Nh.
  std::expected<crypto::SecretBuffer, MlsError> expand_with_label(ByteView secret, std::string_view label,
                                                                  ByteView context, std::size_t length) const;
  std::expected<crypto::SecretBuffer, MlsError> derive_secret(ByteView secret, std::string_view label) const;
  std::expected<crypto::SecretBuffer, MlsError> derive_tree_secret(ByteView secret, std::string_view label,
                                                                   std::uint32_t generation,
                                                                   std::size_t length) const;

  Bytes ref_hash(std::string_view label, ByteView value) const;
  Bytes key_package_ref(ByteView key_package) const { return ref_hash("MLS 1.0 KeyPackage Reference", key_package); }
  Bytes proposal_ref(ByteView authenticated_content) const {
    return ref_hash("MLS 1.0 Proposal Reference", authenticated_content);
  }

  Bytes sign_with_label(const SigningKey &key, std::string_view label, ByteView content) const;
  bool verify_with_label(ByteView public_key, std::string_view label, ByteView content, ByteView signature) const;

  // SealBase / OpenBase with the EncryptContext as info and empty aad.
  std::expected<hpke::Sealed, MlsError> encrypt_with_label(ByteView public_key, std::string_view label,
                                                           ByteView context, ByteView plaintext) const;
  std::expected<crypto::SecretBuffer, MlsError> decrypt_with_label(hpke::PrivateKeyView private_key,
                                                                   std::string_view label, ByteView context,
                                                                   ByteView kem_output, ByteView ciphertext) const;
  hpke::KeyPair derive_key_pair(ByteView ikm) const { return hpke::derive_key_pair(ikm); }

  // The AEAD with a key and nonce of key_size() and nonce_size() bytes.
  std::expected<Bytes, MlsError> seal(ByteView key, ByteView nonce, ByteView aad, ByteView plaintext) const;
  std::expected<crypto::SecretBuffer, MlsError> open(ByteView key, ByteView nonce, ByteView aad,
                                                     ByteView ciphertext) const;

 private:
  explicit CipherSuite(std::uint16_t id) : _id(id) {}
  std::uint16_t _id;
};

// The labelled struct of SignContent, EncryptContext and KDFLabel's tail: "MLS 1.0 " + label,
// then the content, both as opaque<V>.
void write_labelled(Writer &w, std::string_view label, ByteView content);

}  // namespace gornbrim::mls
