// For fuzz targets and benchmarks, which have no test framework: well-formed lowercase hex
// written into the program, or read from the committed vectors, as bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/mls/tls_codec.h"

namespace gornbrim::mls::testing {

inline Bytes hex(std::string_view text) {
  Bytes out(text.size() / 2);
  auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
  }
  return out;
}

}  // namespace gornbrim::mls::testing
