/*
 * Lowercases UTF-8 text: pure ASCII byte by byte, other text through ICU with an empty locale
 * name, which selects the root locale.
 */
#include "core/domain/lowercase.h"

#include <unicode/bytestream.h>
#include <unicode/casemap.h>

#include <algorithm>
#include <climits>

namespace gornbrim::text {

void append_lower(std::string_view text, std::string &out) {
  if (std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
    for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    return;
  }
  // ICU takes a 32-bit length, so longer text is appended unchanged.
  if (text.size() > INT32_MAX) {
    out.append(text);
    return;
  }
  // Marks where this text begins, so a failed mapping can drop its partial output without losing
  // what out already held.
  std::size_t before = out.size();
  icu::StringByteSink<std::string> sink(&out, static_cast<int32_t>(text.size()));
  UErrorCode status = U_ZERO_ERROR;
  icu::CaseMap::utf8ToLower("", 0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                            status);
  if (U_FAILURE(status)) {
    out.resize(before);
    out.append(text);
  }
}

std::string lower(std::string_view text) {
  std::string out;
  append_lower(text, out);
  return out;
}

}  // namespace gornbrim::text
