// Lowercase hexadecimal digits, high nibble first, written into a caller's buffer so that a
// secret (the key text) never passes through a temporary string.
#pragma once

#include <cstdint>
#include <span>

namespace gornbrim {

// Writes 2 * in.size() characters at `out`.
inline void write_hex(std::span<const std::uint8_t> in, char *out) {
  static constexpr char digits[] = "0123456789abcdef";
  for (std::uint8_t b : in) {
    *out++ = digits[b >> 4];
    *out++ = digits[b & 15];
  }
}

}  // namespace gornbrim
