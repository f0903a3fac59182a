// The operating system's entropy source (getentropy), the one random source of the core. A
// failure is reported, never replaced by a weaker source. Thread-safe: no state apart from the
// test seam.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace gornbrim::crypto {

enum class RandomError { Unavailable };
std::string_view message(RandomError e);

namespace random {

// getentropy hands out at most this many bytes a request.
inline constexpr std::size_t max_request = 256;

// Fills `out` with requests of at most max_request bytes until it is full; an empty buffer makes
// no request. On failure the contents of `out` are unspecified.
std::expected<void, RandomError> fill(std::span<std::uint8_t> out);

// For tests: the source behind fill, with getentropy's contract (at most max_request bytes a
// call, 0 on success, -1 on failure). It sees every request, so a test can record their sizes,
// make them fail or make them repeatable. nullptr restores the system's source.
using Source = int (*)(void *buffer, std::size_t length);
void set_source_for_testing(Source source);

}  // namespace random

// The same source under the name the record model uses.
inline std::expected<void, RandomError> random_bytes(std::span<std::uint8_t> out) { return random::fill(out); }

}  // namespace gornbrim::crypto
