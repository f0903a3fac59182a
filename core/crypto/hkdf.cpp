#include "core/crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <array>
#include <memory>

#include "core/crypto/openssl_failure.h"

namespace gornbrim::crypto {
namespace {

struct KdfCtxFree {
  void operator()(EVP_KDF_CTX *ctx) const { EVP_KDF_CTX_free(ctx); }  // clears the key it holds
};

using KdfCtx = std::unique_ptr<EVP_KDF_CTX, KdfCtxFree>;

KdfCtx sha256_context() {
  std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr),
                                                        &EVP_KDF_free);
  if (!kdf) detail::openssl_failed();
  KdfCtx ctx(EVP_KDF_CTX_new(kdf.get()));
  char digest[] = "SHA256";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
                         OSSL_PARAM_construct_end()};
  if (!ctx || EVP_KDF_CTX_set_params(ctx.get(), params) != 1) detail::openssl_failed();
  return ctx;
}

// Setting the digest by name fetches it from OpenSSL's provider tables, which costs more than a
// short derivation, so each thread keeps one context with the digest set. Every call sets key,
// salt or info anew, since OpenSSL keeps an earlier value where one is left out, and then swaps
// the key for a placeholder, which makes OpenSSL clear and free its copy. OpenSSL 3.0 ignores an
// empty salt (HashLen zero bytes are the same HMAC key) and crashes on an empty info after a
// longer one, so an empty info gets a context of its own.
void derive(int mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt,
            std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  thread_local const KdfCtx shared = sha256_context();
  KdfCtx own;
  bool expand = mode == EVP_KDF_HKDF_MODE_EXPAND_ONLY;
  if (expand && info.empty()) own = sha256_context();
  EVP_KDF_CTX *ctx = own ? own.get() : shared.get();

  // OSSL_PARAM wants non-const pointers; OpenSSL only reads these.
  // An empty key (HKDF-Extract of empty input) still needs a pointer, or OpenSSL reports no key.
  static std::uint8_t nothing = 0;
  auto octets = [](const char *name, std::span<const std::uint8_t> bytes) {
    auto *data = bytes.empty() ? &nothing : const_cast<std::uint8_t *>(bytes.data());
    return OSSL_PARAM_construct_octet_string(name, data, bytes.size());
  };
  static const std::array<std::uint8_t, 32> zero_salt{};
  if (salt.empty()) salt = zero_salt;
  OSSL_PARAM params[4];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = octets(OSSL_KDF_PARAM_KEY, key);
  if (!expand) params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (expand && !info.empty()) params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[n] = OSSL_PARAM_construct_end();
  bool derived = EVP_KDF_derive(ctx, out.data(), out.size(), params) == 1;
  OSSL_PARAM placeholder[] = {octets(OSSL_KDF_PARAM_KEY, std::span<const std::uint8_t>(&nothing, 1)),
                              OSSL_PARAM_construct_end()};
  if (EVP_KDF_CTX_set_params(ctx, placeholder) != 1 || !derived) detail::openssl_failed();
}

}  // namespace

std::string_view message(HkdfError e) {
  switch (e) {
    case HkdfError::OutputTooLong:
      return "HKDF-SHA256 output longer than 8160 bytes";
  }
  return "unknown HKDF error";
}

Hkdf Hkdf::extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm) {
  KeyBox<prk_size> prk;
  derive(EVP_KDF_HKDF_MODE_EXTRACT_ONLY, ikm, salt, {}, prk.bytes());
  return Hkdf(std::move(prk));
}

std::expected<void, HkdfError> Hkdf::expand(std::span<const std::uint8_t> info, std::span<std::uint8_t> out) const {
  if (out.size() > max_output) return std::unexpected(HkdfError::OutputTooLong);
  if (out.empty()) return {};
  derive(EVP_KDF_HKDF_MODE_EXPAND_ONLY, _prk.bytes(), {}, info, out);
  return {};
}

}  // namespace gornbrim::crypto
