/*
 * Converts between hex text and bytes, with from_hex() holding the first digit of a pair until its
 * second arrives.
 */
#include "tests/support/hex.h"

#include <gtest/gtest.h>

namespace gornbrim::testing {
namespace {

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::vector<std::uint8_t> from_hex(std::string_view text) {
  std::vector<std::uint8_t> out;
  int high = -1;
  for (char c : text) {
    if (c == ' ' || c == '\n') continue;
    int d = digit(c);
    if (d < 0) {
      ADD_FAILURE() << "not a hex digit: '" << c << "' in " << text;
      return out;
    }
    if (high < 0) {
      high = d;
    } else {
      // "A2" comes as 10, then 2: 10 << 4 | 2 is 162.
      out.push_back(static_cast<std::uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  // A digit left without its partner adds no byte: "A2 6" fails the test and gives only A2.
  if (high >= 0) ADD_FAILURE() << "odd number of hex digits in " << text;
  return out;
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    // The separator goes before each byte but the first, so none trails.
    if (!out.empty()) out += ' ';
    out += digits[b >> 4];
    out += digits[b & 0xF];
  }
  return out;
}

}  // namespace gornbrim::testing
