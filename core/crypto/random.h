// The operating system's secure random source (getrandom). A failure is reported, never
// replaced by a weaker source. Thread-safe: no state.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace gornbrim::crypto {

enum class RandomError { Unavailable };
std::string_view message(RandomError e);

// Fills `out` completely or fails; on failure the contents of `out` are unspecified.
std::expected<void, RandomError> random_bytes(std::span<std::uint8_t> out);

}  // namespace gornbrim::crypto
