// HPKE (RFC 9180) with DHKEM(X25519, HKDF-SHA256), HKDF-SHA256 and AES-128-GCM, the HPKE of MLS
// cipher suite 1, in all four modes: base, psk, auth and auth_psk. Private keys, the context's
// key, base nonce and exporter secret live in wiping key boxes. A context is a plain value for
// one thread; the free functions are pure and reentrant.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>

#include "core/crypto/secret.h"
#include "core/mls/error.h"
#include "core/mls/tls_codec.h"

namespace gornbrim::mls::hpke {

enum class Mode : std::uint8_t { base = 0, psk = 1, auth = 2, auth_psk = 3 };

inline constexpr std::uint16_t kem_id = 0x0020;
inline constexpr std::uint16_t kdf_id = 0x0001;
inline constexpr std::uint16_t aead_id = 0x0001;
inline constexpr std::size_t Nsecret = 32, Nenc = 32, Npk = 32, Nsk = 32;
inline constexpr std::size_t Nk = 16, Nn = 12, Nh = 32, Nt = 16;
inline constexpr std::size_t max_export = 255 * Nh;

using PublicKey = std::array<std::uint8_t, Npk>;
using PrivateKeyView = std::span<const std::uint8_t, Nsk>;

struct KeyPair {
  crypto::KeyBox<Nsk> private_key;
  PublicKey public_key{};
};

// DeriveKeyPair (RFC 9180 section 7.1.3): the key pair an input keying material stands for.
KeyPair derive_key_pair(ByteView ikm);
// A fresh key pair from 32 bytes of the system's entropy.
std::expected<KeyPair, MlsError> generate_key_pair();
PublicKey public_key_of(PrivateKeyView private_key);

// A pre-shared key and its id; both empty in the base and auth modes.
struct Psk {
  ByteView key;
  ByteView id;
};

// The encryption context both sides share after setup (RFC 9180 section 5.2). A sender's context
// only seals and a recipient's only opens; each call uses and then advances the sequence number,
// which refuses to wrap.
class Context {
 public:
  enum class Role { sender, recipient };

  std::expected<Bytes, MlsError> seal(ByteView aad, ByteView plaintext);
  // Nothing advances unless the ciphertext opens.
  std::expected<crypto::SecretBuffer, MlsError> open(ByteView aad, ByteView ciphertext);
  // Export (section 5.3): at most max_export bytes.
  std::expected<crypto::SecretBuffer, MlsError> export_secret(ByteView exporter_context, std::size_t length) const;

  Role role() const { return _role; }
  // The context's secrets, for the published vectors.
  std::span<const std::uint8_t, Nk> key() const { return _key.bytes(); }
  std::span<const std::uint8_t, Nn> base_nonce() const { return _base_nonce.bytes(); }
  std::span<const std::uint8_t, Nh> exporter_secret() const { return _exporter_secret.bytes(); }

 private:
  friend struct ContextAccess;
  Context(Role role, crypto::KeyBox<Nk> key, crypto::KeyBox<Nn> base_nonce, crypto::KeyBox<Nh> exporter_secret)
      : _role(role), _key(std::move(key)), _base_nonce(std::move(base_nonce)),
        _exporter_secret(std::move(exporter_secret)) {}
  // The nonce of the current sequence number; false when the sequence is spent.
  bool nonce(std::span<std::uint8_t, Nn> out) const;
  void advance();

  Role _role;
  crypto::KeyBox<Nk> _key;
  crypto::KeyBox<Nn> _base_nonce;
  crypto::KeyBox<Nh> _exporter_secret;
  // The 96-bit sequence number: high 32 bits, low 64 bits.
  std::uint32_t _seq_high = 0;
  std::uint64_t _seq_low = 0;
};

struct Sender {
  Bytes enc;
  Context context;
};

// SetupS for the given mode: `psk` is required in the psk modes and refused in the others;
// `sender_private` is required in the auth modes and ignored in the others. A recipient key of
// low order is refused.
std::expected<Sender, MlsError> setup_sender(Mode mode, ByteView recipient_public, ByteView info, Psk psk = {},
                                             const crypto::KeyBox<Nsk> *sender_private = nullptr);
// SetupR for the given mode; `sender_public` is required in the auth modes.
std::expected<Context, MlsError> setup_recipient(Mode mode, ByteView enc, PrivateKeyView recipient_private,
                                                 ByteView info, Psk psk = {}, ByteView sender_public = {});

// Single-shot base mode (section 6.1): one message under a fresh context.
struct Sealed {
  Bytes enc;
  Bytes ciphertext;
};
std::expected<Sealed, MlsError> seal_base(ByteView recipient_public, ByteView info, ByteView aad, ByteView plaintext);
std::expected<crypto::SecretBuffer, MlsError> open_base(ByteView enc, PrivateKeyView recipient_private, ByteView info,
                                                        ByteView aad, ByteView ciphertext);

}  // namespace gornbrim::mls::hpke
