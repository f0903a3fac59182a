// One typed line, English or Vietnamese, with or without diacritics, becomes the parts of a
// new task: title, date, time, recurrence rule, priority, list, evening flag, and the spans of
// the line that produced each part. Pure and reentrant; runs on every keystroke, so it makes
// no allocation per keyword and uses no regular expressions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/quick_add/tokens.h"

namespace gornbrim::quick_add {

struct QuickAddContext {
  std::vector<std::string> lists;  // the user's list names, in the caller's order
  PartSet ignored_parts;           // kinds the user switched off for this line
  LocalDateTime now;               // the moment of typing, local time; its date must be ok()
  bool day_first = true;           // "3/4" is 3 April
};

struct QuickAdd {
  std::string title;  // the line without the recognised words
  std::optional<Date> date;
  std::optional<TimeOfDay> time;
  std::optional<std::string> rrule;  // RFC 5545, "FREQ=WEEKLY;BYDAY=MO,WE"
  std::optional<std::uint8_t> priority;
  std::optional<std::size_t> list;  // index into QuickAddContext::lists
  bool evening = false;             // this evening, without a clock time
  std::vector<Chip> chips;          // one per recognised part, in line order; UTF-8 byte offsets

  bool operator==(const QuickAdd &) const = default;
};

// Never fails: text no reading accepts stays in the title, and readings that compete for the
// same part are dropped rather than guessed between. A line made only of recognised words
// yields no parts, only its trimmed text as the title.
QuickAdd parse(std::string_view line, const QuickAddContext &context);

}  // namespace gornbrim::quick_add
