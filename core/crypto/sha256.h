// SHA-256 (FIPS 180-4) on OpenSSL: in one call, or fed in parts. Pure functions; a Sha256 is a
// plain value for one thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace gornbrim::crypto {

inline constexpr std::size_t sha256_size = 32;
using Sha256Digest = std::array<std::uint8_t, sha256_size>;

Sha256Digest sha256(std::span<const std::uint8_t> bytes);

// For input that arrives in parts: the digest of everything given to update, in order.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256 &&) noexcept;
  Sha256 &operator=(Sha256 &&) noexcept;

  Sha256 &update(std::span<const std::uint8_t> bytes);
  // Ends this hash; the object may not be used afterwards.
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace gornbrim::crypto
