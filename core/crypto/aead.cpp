/*
 * Wraps libsodium's detached XChaCha20-Poly1305 calls so that ciphertext and tag share one buffer.
 * Both directions call sodium_ready before the library and keep nothing between calls. The caller
 * must size `out` exactly, since the library writes straight into it.
 */
#include "core/crypto/aead.h"

#include <sodium.h>

#include <cassert>

#include "core/crypto/secret.h"
#include "core/crypto/sodium.h"

namespace gornbrim::crypto::aead {

// The header gives these sizes as plain numbers without including sodium.h; a mismatch with the
// library stops the build here.
static_assert(key_size == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
static_assert(nonce_size == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
static_assert(tag_size == crypto_aead_xchacha20poly1305_ietf_ABYTES);

std::string_view message(AeadError e) {
  switch (e) {
    case AeadError::TooLong:
      return "message too long for XChaCha20-Poly1305";
    case AeadError::Forged:
      return "authentication failed";
  }
  return "unknown AEAD error";
}

std::expected<void, AeadError> seal(std::span<std::uint8_t> out, std::span<const std::uint8_t> plaintext,
                                    std::span<const std::uint8_t> aad, Nonce nonce, Key key) {
  assert(out.size() == plaintext.size() + tag_size);
  detail::sodium_ready();
  if (plaintext.size() > crypto_aead_xchacha20poly1305_ietf_MESSAGEBYTES_MAX) {
    return std::unexpected(AeadError::TooLong);
  }
  // For 5 bytes of plaintext, the ciphertext fills out[0..4] and the tag out[5..20].
  if (crypto_aead_xchacha20poly1305_ietf_encrypt_detached(out.data(), out.data() + plaintext.size(), nullptr,
                                                          plaintext.data(), plaintext.size(), aad.data(),
                                                          aad.size(), nullptr, nonce.data(), key.data()) != 0) {
    return std::unexpected(AeadError::TooLong);
  }
  return {};
}

std::expected<void, AeadError> open(std::span<std::uint8_t> out, std::span<const std::uint8_t> sealed,
                                    std::span<const std::uint8_t> aad, Nonce nonce, Key key) {
  // Must precede the subtraction below, which is unsigned: 15 - 16 would wrap to a huge length.
  // Exactly 16 bytes is a sealed empty message.
  if (sealed.size() < tag_size) return std::unexpected(AeadError::Forged);
  assert(out.size() == sealed.size() - tag_size);
  detail::sodium_ready();
  std::size_t length = sealed.size() - tag_size;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(out.data(), nullptr, sealed.data(), length,
                                                          sealed.data() + length, aad.data(), aad.size(),
                                                          nonce.data(), key.data()) != 0) {
    // Keeps the header's promise of zeros. In place, this also overwrites the ciphertext, so the
    // same buffer cannot be tried again with another key.
    wipe(out.data(), out.size());
    return std::unexpected(AeadError::Forged);
  }
  return {};
}

}  // namespace gornbrim::crypto::aead
