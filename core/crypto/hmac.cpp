/*
 * Computes HMAC-SHA256 through OpenSSL's EVP_MAC and compares tags. Each call makes its own
 * context from one shared algorithm object, so calls share no changing state, and an OpenSSL
 * failure leaves by exception rather than by a result.
 */
#include "core/crypto/hmac.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>

#include "core/crypto/openssl_failure.h"

namespace gornbrim::crypto {
namespace {

struct MacCtxFree {
  void operator()(EVP_MAC_CTX *ctx) const { EVP_MAC_CTX_free(ctx); }  // clears the key it holds
};

// Fetched once: a fetch walks OpenSSL's provider tables.
EVP_MAC *hmac_algorithm() {
  static EVP_MAC *const mac = EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr);
  if (mac == nullptr) detail::openssl_failed();
  return mac;
}

}  // namespace

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message) {
  std::unique_ptr<EVP_MAC_CTX, MacCtxFree> ctx(EVP_MAC_CTX_new(hmac_algorithm()));
  if (!ctx) detail::openssl_failed();
  // A writable array because the parameter constructor takes a non-const char pointer; the length
  // 0 below tells OpenSSL to measure the string.
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  // An empty key still needs a pointer, or OpenSSL reports no key.
  static const std::uint8_t nothing = 0;
  const std::uint8_t *key_bytes = key.empty() ? &nothing : key.data();
  Sha256Digest out;
  std::size_t length = 0;
  // The chain stops at the first step that fails, and a tag of any length but 32 counts as a
  // failure too.
  if (EVP_MAC_init(ctx.get(), key_bytes, key.size(), params) != 1 ||
      EVP_MAC_update(ctx.get(), message.data(), message.size()) != 1 ||
      EVP_MAC_final(ctx.get(), out.data(), &length, out.size()) != 1 || length != out.size()) {
    detail::openssl_failed();
  }
  return out;
}

bool equal_in_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
  if (a.size() != b.size()) return false;
  // Two empty spans are equal without a call, so their possibly null pointers are not passed on.
  return a.empty() || CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace gornbrim::crypto
