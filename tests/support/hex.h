// Test helpers for byte fixtures: written as hexadecimal text, filled with one value, copied out
// of a span.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace gornbrim::testing {

// "A2 68 73" or "a26873": pairs of hex digits; spaces and line breaks between them are ignored.
// A malformed text fails the running test and gives what was read so far.
std::vector<std::uint8_t> from_hex(std::string_view text);

// Uppercase pairs separated by single spaces, as fixtures are written.
std::string to_hex(std::span<const std::uint8_t> bytes);

template <std::size_t N>
std::array<std::uint8_t, N> filled(std::uint8_t value) {
  std::array<std::uint8_t, N> bytes;
  bytes.fill(value);
  return bytes;
}

inline std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> bytes) { return {bytes.begin(), bytes.end()}; }

}  // namespace gornbrim::testing
