/*
 * Runs AES-128-GCM with a fresh OpenSSL context for each message. Both directions check lengths,
 * key a context, feed the associated data, then the message, then finalise. Over-long input and a
 * bad tag come back as errors, while a failure of OpenSSL itself goes to openssl_failed; no line
 * after such a call handles the failure, so it must not return.
 */
#include "core/crypto/aes128gcm.h"

#include <openssl/evp.h>

#include <cassert>
#include <memory>

#include "core/crypto/openssl_failure.h"
#include "core/crypto/secret.h"

namespace gornbrim::crypto::aes128gcm {
namespace {

struct CipherCtxFree {
  void operator()(EVP_CIPHER_CTX *ctx) const { EVP_CIPHER_CTX_free(ctx); }  // clears the key schedule
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CipherCtxFree>;

// Fetched once: a fetch walks OpenSSL's provider tables.
const EVP_CIPHER *cipher() {
  // Initialised once even when threads race to the first call, then kept for the life of the
  // process, so callers must not free it.
  static EVP_CIPHER *const aes = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
  if (aes == nullptr) detail::openssl_failed();
  return aes;
}

// A context keyed for one message in the given direction; the nonce length is GCM's default, 12.
CipherCtx keyed(Key key, Nonce nonce, int encrypt) {
  CipherCtx ctx(EVP_CIPHER_CTX_new());
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), cipher(), key.data(), nonce.data(), encrypt, nullptr) != 1) {
    detail::openssl_failed();
  }
  return ctx;
}

// A null output pointer tells OpenSSL that the bytes are associated data. GCM takes these before
// any message bytes, so this call comes first in both directions.
void add_aad(EVP_CIPHER_CTX *ctx, std::span<const std::uint8_t> aad) {
  int length = 0;
  if (!aad.empty() && EVP_CipherUpdate(ctx, nullptr, &length, aad.data(), static_cast<int>(aad.size())) != 1) {
    detail::openssl_failed();
  }
}

}  // namespace

std::string_view message(AesGcmError e) {
  switch (e) {
    case AesGcmError::TooLong:
      return "message too long for AES-128-GCM";
    case AesGcmError::Forged:
      return "authentication failed";
  }
  return "unknown AES-GCM error";
}

std::expected<void, AesGcmError> seal(std::span<std::uint8_t> out, std::span<const std::uint8_t> plaintext,
                                      std::span<const std::uint8_t> aad, Nonce nonce, Key key) {
  assert(out.size() == plaintext.size() + tag_size);
  // Keeps both lengths within int, so the casts further down cannot turn negative.
  if (plaintext.size() > max_length || aad.size() > max_length) return std::unexpected(AesGcmError::TooLong);
  CipherCtx ctx = keyed(key, nonce, 1);
  add_aad(ctx.get(), aad);
  int length = 0, tail = 0;
  // The tag can be read only after EVP_CipherFinal_ex. GCM has no padding, so the final call adds
  // no bytes. An empty plaintext skips the update, and its tag lands at out[0..15].
  if ((!plaintext.empty() && EVP_CipherUpdate(ctx.get(), out.data(), &length, plaintext.data(),
                                              static_cast<int>(plaintext.size())) != 1) ||
      EVP_CipherFinal_ex(ctx.get(), out.data() + length, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, tag_size, out.data() + plaintext.size()) != 1) {
    detail::openssl_failed();
  }
  return {};
}

std::expected<void, AesGcmError> open(std::span<std::uint8_t> out, std::span<const std::uint8_t> sealed,
                                      std::span<const std::uint8_t> aad, Nonce nonce, Key key) {
  if (sealed.size() < tag_size) return std::unexpected(AesGcmError::Forged);
  std::size_t n = sealed.size() - tag_size;
  assert(out.size() == n);
  if (n > max_length || aad.size() > max_length) return std::unexpected(AesGcmError::TooLong);
  CipherCtx ctx = keyed(key, nonce, 0);
  // OpenSSL only reads the expected tag.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, tag_size, const_cast<std::uint8_t *>(sealed.data() + n)) !=
      1) {
    detail::openssl_failed();
  }
  add_aad(ctx.get(), aad);
  int length = 0, tail = 0;
  if (n > 0 && EVP_CipherUpdate(ctx.get(), out.data(), &length, sealed.data(), static_cast<int>(n)) != 1) {
    detail::openssl_failed();
  }
  // When decrypting, this call compares the tag. The update above has already put unverified
  // plaintext into `out`, so a mismatch must wipe it before returning.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + length, &tail) != 1) {
    wipe(out.data(), out.size());
    return std::unexpected(AesGcmError::Forged);
  }
  return {};
}

}  // namespace gornbrim::crypto::aes128gcm
