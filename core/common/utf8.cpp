#include "core/common/utf8.h"

#include <algorithm>

namespace gornbrim::utf8 {

Decoded decode(std::string_view text, std::size_t pos) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t b0 = byte(pos);
  if (b0 < 0x80) return {b0, 1};

  std::size_t need;
  char32_t value;
  std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte (RFC 3629 table)
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    value = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    value = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    value = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return {replacement, 1};
  }

  std::size_t i = 1;
  for (; i <= need; ++i) {
    if (pos + i >= text.size()) return {replacement, i};
    std::uint8_t b = byte(pos + i);
    std::uint8_t min = i == 1 ? lo : 0x80, max = i == 1 ? hi : 0xBF;
    if (b < min || b > max) return {replacement, i};
    value = (value << 6) | (b & 0x3F);
  }
  return {value, i};
}

std::optional<Fault> first_fault(std::string_view text) {
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode(text, pos);
    // A literal U+FFFD is three valid bytes; anything else decoded to it is malformed.
    const bool literal_replacement = d.length == 3 && text.substr(pos, 3) == "\xEF\xBF\xBD";
    if (d.scalar == replacement && !literal_replacement) {
      // The decoder stops at the first byte that cannot continue the sequence; when that is
      // the end of the text after a lead byte, the text was cut inside the sequence.
      const auto lead = static_cast<std::uint8_t>(text[pos]);
      const bool cut = pos + d.length == text.size() && lead >= 0xC2 && lead <= 0xF4;
      return Fault{pos, cut ? 0 : d.length};
    }
    pos += d.length;
  }
  return std::nullopt;
}

bool is_valid(std::string_view text) { return !first_fault(text); }

std::size_t length(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t pos = 0; pos < text.size(); pos += decode(text, pos).length) ++n;
  return n;
}

bool is_white_space(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

std::string_view trim(std::string_view text) {
  std::size_t begin = text.size();
  std::size_t end = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    const Decoded d = decode(text, pos);
    if (!is_white_space(d.scalar)) {
      begin = std::min(begin, pos);
      end = pos + d.length;
    }
    pos += d.length;
  }
  return begin < end ? text.substr(begin, end - begin) : std::string_view{};
}

}  // namespace gornbrim::utf8
