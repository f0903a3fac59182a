/*
 * Pins the exact wording of the error messages and the outcome of single_line() at its limits.
 * Both are table tests: one pairs each validation code with its full text, the other pairs an
 * input and a limit with the expected code. The messages are compared whole, so any change of
 * wording must be made here too.
 */
#include "core/domain/errors.h"

#include <gtest/gtest.h>

namespace gornbrim {
namespace {

using Code = ValidationError::Code;

TEST(Errors, DisplayTexts) {
  // wrong_kind() takes the expected kind first, while the message names the actual kind first.
  EXPECT_EQ(message(DecodeError::wrong_kind(RecordKind::List, RecordKind::Task)), "record is a Task, expected List");
  EXPECT_EQ(message(DecodeError::wrong_type("due")), "field due has the wrong type");

  struct Case {
    ValidationError error;
    std::string_view text;
  };
  // The members are given in order: code, field, max. Rows without a field belong to messages with
  // fixed text that never read it.
  const Case cases[] = {
      {{Code::Blank, "title"}, "title must not be blank"},
      {{Code::TooLong, "name", 200}, "name is longer than 200 characters"},
      {{Code::ControlChars, "notes"}, "notes contains control characters"},
      {{Code::OutOfRange, "priority"}, "priority is out of range"},
      {{Code::InvalidFormat, "sort_key"}, "sort_key has an invalid format"},
      {{Code::UnknownTimezone}, "due has an unknown IANA timezone"},
      {{Code::ParentIsSelf}, "a task cannot be its own parent"},
      {{Code::RequiresDue, "rrule"}, "rrule requires a due date"},
      {{Code::DuplicateReminders}, "reminders contain duplicate offsets"},
      {{Code::CompletedAtOnRecurring}, "completed_at is only for non-recurring tasks"},
      {{Code::CompletedUntilOnNonRecurring}, "completed_until is only for recurring tasks"},
  };
  for (const Case &c : cases) EXPECT_EQ(message(c.error), c.text);
}

TEST(SingleLine, AcceptsOrRefusesWithTheFirstFailingRule) {
  struct Case {
    std::string_view text;
    std::uint64_t max;
    // Empty when the text must be accepted.
    std::optional<Code> error;
  };
  const Case cases[] = {
      {"Milk", 4, {}},
      {"Milk!", 4, Code::TooLong},
      {"", 10, Code::Blank},
      {" \t\n", 10, Code::Blank},                       // white space only, controls included
      {"\xe3\x80\x80\xc2\xa0", 10, Code::Blank},        // ideographic space, no-break space
      {" a ", 3, {}},                                   // leading and trailing space count, kept
      {" a ", 2, Code::TooLong},
      {"a\tb", 10, Code::ControlChars},
      {"a\x7f", 10, Code::ControlChars},
      {"a\xc2\x85", 10, Code::ControlChars},            // U+0085, also white space
      {"a\xc2\x9f", 10, Code::ControlChars},
      {"\xc2\xa0", 10, Code::Blank},
      {"\xc2\xa0x", 10, {}},
      {"\xc4\x90\xc3\xa0 N\xe1\xba\xb5ng", 7, {}},      // "Đà Nẵng": 7 characters, 11 bytes
      {"\xc4\x90\xc3\xa0 N\xe1\xba\xb5ng", 6, Code::TooLong},
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 2, {}},      // two emoji: two scalars
      {"\xf0\x9f\x98\x80\xf0\x9f\x98\x80", 1, Code::TooLong},
      {"a\nb\x01", 1, Code::ControlChars},              // controls before length
  };
  for (const Case &c : cases) {
    // Prints the text in escaped form, so that control characters stay readable in a failure.
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    auto got = text::single_line("title", c.text, c.max);
    // Must stop the test on a mismatch: the lines below read got.error() and *c.error, which exist
    // only when both sides hold an error.
    ASSERT_EQ(got.has_value(), !c.error);
    if (!got) {
      EXPECT_EQ(got.error().code, *c.error);
      EXPECT_EQ(got.error().field, "title");
      // The limit is filled in for TooLong alone; the other codes leave max at 0.
      if (*c.error == Code::TooLong) {
        EXPECT_EQ(got.error().max, c.max);
      }
    }
  }
}

}  // namespace
}  // namespace gornbrim
