/*
 * Hashes with OpenSSL's EVP digests, in one call or through a context that Sha256 owns behind a
 * pointer. The constructor starts the hash, update feeds it and finish closes it.
 */
#include "core/crypto/sha256.h"

#include <openssl/evp.h>

#include "core/crypto/openssl_failure.h"

namespace gornbrim::crypto {

struct Sha256::State {
  EVP_MD_CTX *ctx = EVP_MD_CTX_new();
  ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
  Sha256Digest digest;
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1) {
    detail::openssl_failed();
  }
  return digest;
}

Sha256::Sha256() : _state(std::make_unique<State>()) {
  // If this throws, _state is already built, so its destructor still frees the context.
  if (_state->ctx == nullptr || EVP_DigestInit_ex(_state->ctx, EVP_sha256(), nullptr) != 1) {
    detail::openssl_failed();
  }
}

// Defaulted here, not in the header, because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;

Sha256 &Sha256::update(std::span<const std::uint8_t> bytes) {
  if (EVP_DigestUpdate(_state->ctx, bytes.data(), bytes.size()) != 1) detail::openssl_failed();
  return *this;
}

Sha256Digest Sha256::finish() {
  Sha256Digest digest;
  unsigned int length = 0;
  if (EVP_DigestFinal_ex(_state->ctx, digest.data(), &length) != 1) detail::openssl_failed();
  return digest;
}

}  // namespace gornbrim::crypto
