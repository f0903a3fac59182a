/*
 * Walks a text's Unicode scalar values once, counting characters and looking for a special one by
 * ICU's properties. The verdict is left to Report::acceptable().
 */
#include "core/sync/keys/passphrase_rule.h"

#include <unicode/uchar.h>

#include <limits>

#include "core/common/utf8.h"

namespace gornbrim::passphrase_rule {
namespace {

bool is_mark(UChar32 c) {
  auto type = u_charType(c);
  return type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK;
}

bool is_numeric(UChar32 c) {
  auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Marks need their own test: U+0301 is neither alphabetic, numeric nor white space, so a
// decomposed é would otherwise count as special.
bool is_special(UChar32 c) {
  return !is_mark(c) && !u_hasBinaryProperty(c, UCHAR_ALPHABETIC) && !is_numeric(c) &&
         !utf8::is_white_space(static_cast<char32_t>(c));
}

}  // namespace

Report report(std::string_view text) {
  Report out;
  for (char32_t scalar : utf8::Scalars(text)) {
    auto c = static_cast<UChar32>(scalar);
    // Stops at the maximum instead of wrapping to 0.
    if (!is_mark(c) && out.length < std::numeric_limits<std::uint32_t>::max()) ++out.length;
    if (!out.has_special && is_special(c)) out.has_special = true;
  }
  return out;
}

}  // namespace gornbrim::passphrase_rule
