// HKDF with SHA-256 (RFC 5869) on OpenSSL 3's EVP_KDF. An Hkdf holds one pseudorandom key (PRK),
// made by HKDF-Extract or handed over whole for expand-only use, and expands it as often as
// needed. The PRK lives in a key box. Plain value; const calls may run on any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

#include "core/crypto/secret.h"

namespace gornbrim::crypto {

enum class HkdfError { OutputTooLong };
std::string_view message(HkdfError e);

class Hkdf {
 public:
  static constexpr std::size_t prk_size = 32;
  static constexpr std::size_t max_output = 255 * 32;

  // HKDF-Extract(salt, ikm); an empty salt stands for 32 zero bytes, as the RFC says.
  static Hkdf extract(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm);
  // Expand-only: the given bytes are the PRK, unchanged. The box is taken over.
  explicit Hkdf(KeyBox<prk_size> prk) : _prk(std::move(prk)) {}

  // HKDF-Expand(PRK, info, out.size()) into `out`; more than max_output bytes is refused.
  std::expected<void, HkdfError> expand(std::span<const std::uint8_t> info, std::span<std::uint8_t> out) const;

  std::span<const std::uint8_t, prk_size> prk() const { return _prk.bytes(); }

 private:
  KeyBox<prk_size> _prk;
};

}  // namespace gornbrim::crypto
