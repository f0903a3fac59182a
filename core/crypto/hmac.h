// HMAC-SHA256 (RFC 2104) on OpenSSL's EVP_MAC, and the constant-time comparison that checks a
// tag. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <span>

#include "core/crypto/sha256.h"

namespace gornbrim::crypto {

Sha256Digest hmac_sha256(std::span<const std::uint8_t> key, std::span<const std::uint8_t> message);

// Whether a and b hold the same bytes, in time that depends on their lengths only.
bool equal_in_constant_time(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b);

}  // namespace gornbrim::crypto
