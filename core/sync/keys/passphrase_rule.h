// The rule every passphrase or password being chosen must pass: at least 7 characters, not
// counting combining marks, and at least one special character (neither a letter nor a digit
// of any script, nor white space, nor a combining mark). Pure functions, any thread.
#pragma once

#include <cstdint>
#include <string_view>

namespace gornbrim::passphrase_rule {

inline constexpr std::uint32_t min_length = 7;

struct Report {
  std::uint32_t length = 0;  // characters as typed, combining marks not counted; saturates
  bool has_special = false;

  bool acceptable() const { return length >= min_length && has_special; }
  bool operator==(const Report &) const = default;
};

// `text` is valid UTF-8.
Report report(std::string_view text);

// The refusal every caller shows.
inline constexpr std::string_view refused_message = "passphrase needs 7 characters and a special character";

}  // namespace gornbrim::passphrase_rule
