// The two error types every typed view shares, and the one-line text rule.
// DecodeError: a record cannot be read as a view. ValidationError: a value breaks a rule.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/domain/ids.h"

namespace gornbrim {

struct DecodeError {
  enum class Code { WrongKind, WrongType };

  Code code;
  RecordKind expected{};  // WrongKind
  RecordKind actual{};    // WrongKind
  std::string field;      // WrongType

  static DecodeError wrong_kind(RecordKind expected, RecordKind actual) {
    return {Code::WrongKind, expected, actual, {}};
  }
  static DecodeError wrong_type(std::string_view field) { return {Code::WrongType, {}, {}, std::string(field)}; }

  bool operator==(const DecodeError &) const = default;
};

// "record is a Task, expected List" / "field due has the wrong type".
std::string message(const DecodeError &e);

struct ValidationError {
  enum class Code {
    Blank,
    TooLong,
    ControlChars,
    OutOfRange,
    InvalidFormat,
    UnknownTimezone,
    ParentIsSelf,
    RequiresDue,
    DuplicateReminders,
    CompletedAtOnRecurring,
    CompletedUntilOnNonRecurring,
  };

  Code code;
  std::string_view field{};  // a record field name, always a literal
  std::uint64_t max = 0;   // TooLong

  bool operator==(const ValidationError &) const = default;
};

std::string message(const ValidationError &e);

namespace text {

// Refuses blank text, control characters (C0, DEL, C1) and more than `max_chars` Unicode
// scalar values; never changes the text. `text` must be valid UTF-8.
std::expected<void, ValidationError> single_line(std::string_view field, std::string_view text,
                                                 std::uint64_t max_chars);

}  // namespace text
}  // namespace gornbrim
