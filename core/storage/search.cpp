/*
 * Reduces text to a form without case or combining marks, and builds a prefix query from the words
 * that remain. `fold` has a short path for ASCII; other text goes through ICU as UTF-16 and
 * returns to UTF-8 one code point at a time. `fts_query` folds first and cuts afterwards, so its
 * word offsets count bytes of the folded text, not of the input.
 */
#include "core/storage/search.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <climits>

#include "core/common/utf8.h"

namespace gornbrim::search {
namespace {

// The cast matters where char is signed: a byte from 0x80 up would be negative and pass the test.
bool is_ascii(std::string_view text) {
  return std::ranges::all_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

void append_utf8(std::string &out, UChar32 c) {
  // The macro below does not check its input, so a surrogate or out-of-range value becomes U+FFFD
  // first.
  if (c < 0 || c > 0x10FFFF || U_IS_SURROGATE(c)) c = 0xFFFD;
  char buffer[U8_MAX_LENGTH];
  int32_t length = 0;
  U8_APPEND_UNSAFE(buffer, length, c);
  out.append(buffer, static_cast<std::size_t>(length));
}

void append_utf16(std::string &out, const UChar *units, int32_t length) {
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U16_NEXT(units, i, length, c);
    append_utf8(out, c);
  }
}

// The character's own full lowercase mapping, without context: a lone character meets no
// condition of the special casings, so Σ is always σ.
void append_lower(std::string &out, UChar32 c) {
  UChar source[2];
  int32_t source_length = 0;
  U16_APPEND_UNSAFE(source, source_length, c);
  UChar lower[8];
  UErrorCode status = U_ZERO_ERROR;
  // The empty locale is ICU's root, so the result does not follow the machine's language, such as
  // Turkish rules for I.
  int32_t length = u_strToLower(lower, 8, source, source_length, "", &status);
  if (U_FAILURE(status) || length > 8) {
    append_utf8(out, u_tolower(c));
    return;
  }
  append_utf16(out, lower, length);
}

bool is_mark(UChar32 c) {
  auto type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool is_alphanumeric(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  auto cp = static_cast<UChar32>(c);
  if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
  auto type = u_charType(cp);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string fold(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // NFD leaves ASCII unchanged and ASCII holds no marks, so this path gives the same result.
  if (is_ascii(text)) {
    for (char c : text) out += ascii_lower(c);
    return out;
  }
  // Record texts are far below ICU's 2^31 units; a larger one is folded piece by piece at
  // scalar boundaries, where NFD never joins anything.
  if (text.size() > INT32_MAX / 4) {
    std::size_t cut = INT32_MAX / 4;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    // A cut between a letter and its marks does no harm, as both pieces drop marks.
    return fold(text.substr(0, cut)) + fold(text.substr(cut));
  }
  // Ill-formed bytes become U+FFFD here.
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2 *nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString decomposed;
  if (U_SUCCESS(status)) decomposed = nfd->normalize(source, status);
  // Only memory can fail here: fold what there is rather than lose the text.
  if (U_FAILURE(status)) decomposed = source;

  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    i += U16_LENGTH(c);
    if (is_mark(c)) continue;
    // These two have no canonical decomposition, so dropping marks would leave them as they are.
    if (c == 0x0110 || c == 0x0111) {
      out += 'd';
    } else if (c < 0x80) {
      out += ascii_lower(static_cast<char>(c));
    } else {
      append_lower(out, c);
    }
  }
  return out;
}

std::optional<std::string> fts_query(std::string_view text) {
  std::string folded = fold(text);
  std::string query;
  std::size_t word_start = 0;
  bool in_word = false;
  // For "x_y" the underscore at 1 closes the word begun at 0, and the end of the text closes "y".
  auto end_word = [&](std::size_t end) {
    if (!query.empty()) query += ' ';
    query += '"';
    query.append(folded, word_start, end - word_start);
    query += "\"*";
  };
  for (std::size_t pos = 0; pos < folded.size();) {
    utf8::Decoded d = utf8::decode(folded, pos);
    bool word = is_alphanumeric(d.scalar);
    if (word && !in_word) word_start = pos;
    if (!word && in_word) end_word(pos);
    in_word = word;
    pos += d.length;
  }
  if (in_word) end_word(folded.size());
  if (query.empty()) return std::nullopt;
  return query;
}

}  // namespace gornbrim::search
