// One zone's UTC offsets as its TZif file (RFC 8536) gives them: the offset before the first
// listed change, the listed changes, and after the last one the rule of the file's footer (its
// TZ string). Every count, index, time and offset is checked, so a damaged or hostile file is
// refused whole and never read past its end. No file access; immutable once read, so shared
// reads from any thread are safe.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>
#include <vector>

#include "core/domain/zones.h"

namespace gornbrim::zones {

// The yearly rule of a POSIX TZ string with daylight time ("CET-1CEST,M3.5.0,M10.5.0/3").
class PosixRule {
 public:
  struct RuleDate {
    enum class Kind { JulianNoLeap, ZeroBased, MonthWeekDay } kind = Kind::MonthWeekDay;
    int month = 1, week = 1, weekday = 0, day = 0;
    std::chrono::seconds time = std::chrono::hours{2};
  };

  // None for a malformed string and for one without daylight time (then the file's last
  // offset holds).
  static std::optional<PosixRule> parse(std::string_view text);

  Period period_at(std::chrono::sys_seconds t) const;

  std::chrono::seconds standard_offset() const { return _std; }
  std::chrono::seconds daylight_offset() const { return _dst; }

 private:
  std::chrono::seconds _std{0};
  std::chrono::seconds _dst{0};
  RuleDate _start, _end;
};

// Every offset a zone may have lies strictly inside a day either way: real zones keep within
// -16 and +16 hours, and the conversions rely on a wall-clock reading being within a day of
// its instant.
inline constexpr std::chrono::seconds max_offset = std::chrono::hours{24} - std::chrono::seconds{1};

class ZoneRules {
 public:
  // None unless `bytes` is exactly one well-formed TZif file, version 1 to 4, whose offsets
  // (its footer's included) stay within max_offset. Leap-second records are skipped: times
  // are read as POSIX times, as in every zone file outside "right/".
  static std::optional<ZoneRules> from_tzif(std::string_view bytes);

  // The longest span around t with one offset: neighbouring listed changes that keep the
  // offset (a new abbreviation, standard time renamed) are one period.
  Period period_at(std::chrono::sys_seconds t) const;

 private:
  struct Change {
    std::chrono::sys_seconds at;
    std::chrono::seconds offset;
  };

  Period listed_period_at(std::chrono::sys_seconds t) const;

  std::chrono::seconds _initial{0};
  std::vector<Change> _changes;  // ascending, each offset differing from the one before
  std::optional<PosixRule> _rule;
  std::chrono::sys_seconds _rule_from = std::chrono::sys_seconds::min();  // the last transition
};

}  // namespace gornbrim::zones
