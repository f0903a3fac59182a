/*
 * Runs X25519 through OpenSSL key objects that owning pointers free. A derivation has a fixed
 * order: make both keys, open the context on the private one, initialise, set the peer, derive. A
 * failure before the derive goes to openssl_failed; a failed derive reaches the caller as
 * LowOrderPoint.
 */
#include "core/crypto/x25519.h"

#include <openssl/evp.h>

#include <memory>

#include "core/crypto/openssl_failure.h"

namespace gornbrim::crypto::x25519 {
namespace {

struct KeyFree {
  void operator()(EVP_PKEY *key) const { EVP_PKEY_free(key); }  // clears the private bytes
};
struct PkeyCtxFree {
  void operator()(EVP_PKEY_CTX *ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key private_key_of(PrivateKey bytes) {
  // OpenSSL copies the raw bytes into the key object, and the span's type already fixes their
  // number at 32.
  Key key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes.data(), bytes.size()));
  if (!key) detail::openssl_failed();
  return key;
}

}  // namespace

std::string_view message(X25519Error e) {
  switch (e) {
    case X25519Error::LowOrderPoint:
      return "X25519 peer key of low order";
  }
  return "unknown X25519 error";
}

PublicKey public_key(PrivateKey private_key) {
  Key key = private_key_of(private_key);
  PublicKey out;
  std::size_t length = out.size();
  // The length goes in as the buffer's size and comes back as the bytes written, so both the
  // status and the count are checked.
  if (EVP_PKEY_get_raw_public_key(key.get(), out.data(), &length) != 1 || length != out.size()) {
    detail::openssl_failed();
  }
  return out;
}

std::expected<KeyBox<key_size>, X25519Error> shared_secret(PrivateKey private_key,
                                                           std::span<const std::uint8_t, key_size> peer_public) {
  Key own = private_key_of(private_key);
  Key peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, peer_public.data(), peer_public.size()));
  if (!peer) detail::openssl_failed();
  std::unique_ptr<EVP_PKEY_CTX, PkeyCtxFree> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
    detail::openssl_failed();
  }
  // The secret is derived straight into the KeyBox, with no plain buffer in between.
  KeyBox<key_size> secret;
  std::size_t length = key_size;
  // OpenSSL refuses an all-zero result and nothing else once the keys are made.
  if (EVP_PKEY_derive(ctx.get(), secret.bytes().data(), &length) != 1 || length != key_size) {
    return std::unexpected(X25519Error::LowOrderPoint);
  }
  return secret;
}

}  // namespace gornbrim::crypto::x25519
