/*
 * Turns decode and validation errors into one-line messages and applies the shared rule for
 * single-line text. Both message() functions switch on the error code and use just the members
 * that code needs, so the others may stay at their defaults. single_line() reads the text once,
 * gathering facts, and picks the error afterwards.
 */
#include "core/domain/errors.h"

#include <fmt/format.h>

#include "core/common/utf8.h"

namespace gornbrim {

std::string message(const DecodeError &e) {
  switch (e.code) {
    case DecodeError::Code::WrongKind:
      return fmt::format("record is a {}, expected {}", name(e.actual), name(e.expected));
    case DecodeError::Code::WrongType:
      return fmt::format("field {} has the wrong type", e.field);
  }
  // Reached only by a code outside the enum, because each enumerator returns above.
  return "record cannot be read";
}

std::string message(const ValidationError &e) {
  using Code = ValidationError::Code;
  switch (e.code) {
    case Code::Blank:
      return fmt::format("{} must not be blank", e.field);
    case Code::TooLong:
      return fmt::format("{} is longer than {} characters", e.field, e.max);
    case Code::ControlChars:
      return fmt::format("{} contains control characters", e.field);
    case Code::OutOfRange:
      return fmt::format("{} is out of range", e.field);
    case Code::InvalidFormat:
      return fmt::format("{} has an invalid format", e.field);
    case Code::UnknownTimezone:
      return "due has an unknown IANA timezone";
    case Code::ParentIsSelf:
      return "a task cannot be its own parent";
    case Code::RequiresDue:
      return fmt::format("{} requires a due date", e.field);
    case Code::DuplicateReminders:
      return "reminders contain duplicate offsets";
    case Code::CompletedAtOnRecurring:
      return "completed_at is only for non-recurring tasks";
    case Code::CompletedUntilOnNonRecurring:
      return "completed_until is only for recurring tasks";
  }
  return "invalid value";
}

namespace text {

// The error keeps `field` as a view, so the characters behind it must outlive the error; a literal
// does.
std::expected<void, ValidationError> single_line(std::string_view field, std::string_view value,
                                                 std::uint64_t max_chars) {
  bool all_space = true;
  bool control = false;
  std::uint64_t chars = 0;
  for (char32_t c : utf8::Scalars(value)) {
    ++chars;
    if (!utf8::is_white_space(c)) all_space = false;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) control = true;
  }
  // The order of these checks decides which error wins. " \t\n" is Blank although it holds
  // controls, and "a\nb\x01" with a limit of 1 is ControlChars although it is also too long. Empty
  // text leaves all_space true and so is Blank.
  if (all_space) return std::unexpected(ValidationError{ValidationError::Code::Blank, field});
  if (control) return std::unexpected(ValidationError{ValidationError::Code::ControlChars, field});
  if (chars > max_chars) return std::unexpected(ValidationError{ValidationError::Code::TooLong, field, max_chars});
  return {};
}

}  // namespace text
}  // namespace gornbrim
