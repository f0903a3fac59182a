#include "core/crypto/hkdf.h"

#include <openssl/core_names.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <memory>

#include "core/crypto/openssl_failure.h"

namespace gornbrim::crypto {
namespace {

struct CtxFree {
  void operator()(EVP_KDF_CTX *ctx) const { EVP_KDF_CTX_free(ctx); }  // clears the key it holds
};

// Fetched once: a fetch walks OpenSSL's provider tables.
EVP_KDF *hkdf_algorithm() {
  static EVP_KDF *const kdf = EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr);
  if (kdf == nullptr) detail::openssl_failed();
  return kdf;
}

void derive(int mode, std::span<const std::uint8_t> key, std::span<const std::uint8_t> salt,
            std::span<const std::uint8_t> info, std::span<std::uint8_t> out) {
  std::unique_ptr<EVP_KDF_CTX, CtxFree> ctx(EVP_KDF_CTX_new(hkdf_algorithm()));
  if (!ctx) detail::openssl_failed();
  // OSSL_PARAM wants non-const pointers; OpenSSL only reads these.
  // An empty key (HKDF-Extract of empty input) still needs a pointer, or OpenSSL reports no key.
  static std::uint8_t nothing = 0;
  auto octets = [](const char *name, std::span<const std::uint8_t> bytes) {
    auto *data = bytes.empty() ? &nothing : const_cast<std::uint8_t *>(bytes.data());
    return OSSL_PARAM_construct_octet_string(name, data, bytes.size());
  };
  char digest[] = "SHA256";
  OSSL_PARAM params[6];
  std::size_t n = 0;
  params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
  params[n++] = OSSL_PARAM_construct_int(OSSL_KDF_PARAM_MODE, &mode);
  params[n++] = octets(OSSL_KDF_PARAM_KEY, key);
  if (!salt.empty()) params[n++] = octets(OSSL_KDF_PARAM_SALT, salt);
  if (!info.empty()) params[n++] = octets(OSSL_KDF_PARAM_INFO, info);
  params[n] = OSSL_PARAM_construct_end();
  if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) detail::openssl_failed();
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
