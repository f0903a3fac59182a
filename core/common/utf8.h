// UTF-8 over byte spans, without allocation, the one reading of it in the core: strict (no
// overlong forms, no surrogates, nothing above U+10FFFF, RFC 3629). Malformed input decodes as
// U+FFFD, one per maximal invalid subsequence, so callers never loop or read past the end.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace gornbrim::utf8 {

inline constexpr char32_t replacement = 0xFFFD;

struct Decoded {
  char32_t scalar;
  std::size_t length;  // bytes consumed, at least 1
};

// Decodes the scalar starting at text[pos]; pos must be < text.size().
Decoded decode(std::string_view text, std::size_t pos);

// Where a text stops being UTF-8, or none for a valid one.
struct Fault {
  std::size_t valid_up_to;  // bytes before the first bad sequence
  std::size_t length;       // bytes of the bad sequence; 0 when the text ends inside a sequence
  bool operator==(const Fault &) const = default;
};
std::optional<Fault> first_fault(std::string_view text);

bool is_valid(std::string_view text);
// The same over bytes.
inline bool is_valid(std::span<const std::uint8_t> bytes) {
  return is_valid(std::string_view(reinterpret_cast<const char *>(bytes.data()), bytes.size()));
}

// Number of Unicode scalar values (malformed bytes count as U+FFFD each).
std::size_t length(std::string_view text);

// The Unicode White_Space property (a fixed set of 25 code points).
bool is_white_space(char32_t c);

// The text without White_Space scalars at either end.
std::string_view trim(std::string_view text);

// Iterates the scalars of a text: for (char32_t c : Scalars(text)).
class Scalars {
 public:
  explicit Scalars(std::string_view text) : _text(text) {}

  class iterator {
   public:
    iterator(std::string_view text, std::size_t pos) : _text(text), _pos(pos) {}
    char32_t operator*() const { return decode(_text, _pos).scalar; }
    iterator &operator++() {
      _pos += decode(_text, _pos).length;
      return *this;
    }
    bool operator==(const iterator &other) const { return _pos == other._pos; }
    std::size_t position() const { return _pos; }

   private:
    std::string_view _text;
    std::size_t _pos;
  };

  iterator begin() const { return {_text, 0}; }
  iterator end() const { return {_text, _text.size()}; }

 private:
  std::string_view _text;
};

}  // namespace gornbrim::utf8
