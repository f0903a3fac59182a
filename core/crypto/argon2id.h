// Argon2id of RFC 9106, version 0x13, with no secret and no associated data. One lane runs on
// libsodium's optimised crypto_pwhash; several lanes, which libsodium cannot do, on libargon2
// with a thread per lane (at most four threads). Both give the RFC's function, so the result
// does not depend on which one ran. Pure functions, any thread; the working memory (m_kib KiB)
// is the library's and is wiped by it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace gornbrim::crypto::argon2id {

inline constexpr std::size_t salt_size = 16;

struct Params {
  std::uint32_t m_kib = 0;  // memory in KiB
  std::uint32_t t = 0;      // passes
  std::uint32_t p = 0;      // lanes
  bool operator==(const Params &) const = default;
};

enum class Argon2Error {
  BadParams,  // outside Argon2's own limits: t of 0, p of 0 or above 2^24 - 1, m_kib below 8 × p
  Failed,     // the hash failed (for example, its memory could not be had)
};
std::string_view message(Argon2Error e);

// Writes the hash of `password` into `out` (16 bytes or more). Argon2's own limits are checked
// here, so neither library is asked to refuse them.
std::expected<void, Argon2Error> hash(std::span<std::uint8_t> out, std::span<const std::uint8_t> password,
                                      std::span<const std::uint8_t, salt_size> salt, Params params);

}  // namespace gornbrim::crypto::argon2id
