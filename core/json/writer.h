// The core's one compact JSON writer: no white space; strings escape only the quotation mark,
// the reverse solidus and U+0000 to U+001F (\b \t \n \f \r by name, the rest as \u00xx in
// lowercase hex), every other character, U+007F and "/" included, as its raw UTF-8 bytes;
// integers in plain decimal. Text that is not UTF-8 is refused, or written with U+FFFD in
// place of each bad sequence by a writer that must not fail. One writer per document; not
// shared between threads.
#pragma once

#include <charconv>
#include <string>
#include <string_view>

namespace gornbrim::json {

struct Writer {
  std::string out;
  bool replace_invalid = false;

  void raw(std::string_view text) { out.append(text); }
  // A key that needs no escape (a type's own key name), quoted, and the colon.
  void key(std::string_view name);
  // The same as the next member of an object being written: "," unless it is the first.
  void member(std::string_view name);
  // A string. False when the text is not UTF-8 and this writer refuses that (nothing written).
  bool text(std::string_view value);
  template <class I>
  void integer(I value) {
    char digits[24];
    auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
  }
};

}  // namespace gornbrim::json
