// Calendar dates and zone-less local date-times, with the text layouts the record document
// and the bridge use ("2024-05-01", "2024-05-01T09:30:00.250"). Plain values.
#pragma once

#include <chrono>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gornbrim {

// A proleptic Gregorian date; always ok() when made by this module.
using Date = std::chrono::year_month_day;

// A date and a time of day (0 <= time < 24 h, nanosecond resolution) in no particular zone.
struct LocalDateTime {
  Date date;
  std::chrono::nanoseconds time{0};

  auto operator<=>(const LocalDateTime &) const = default;
};

// Days since 1970-01-01 (negative before), the form day lists take inside records.
std::int64_t day_number(Date date);
Date date_from_day_number(std::int64_t days);

// `date` plus `days`, or none when the result leaves the calendar's range (years -32767 to
// 32767).
std::optional<Date> add_days(Date date, long long days);

// An ISO 8601 week: weeks start on Monday, and week 1 of a year holds its first Thursday.
struct IsoWeek {
  std::int32_t year = 1970;  // may be one more or less than the calendar year of its days
  std::uint32_t week = 1;    // 1 to 53
  auto operator<=>(const IsoWeek &) const = default;
};
IsoWeek iso_week(Date date);
// The Monday of that week; none when the week does not exist (week 0, week 53 of a year of 52
// weeks) or its Monday leaves the calendar's range.
std::optional<Date> iso_week_monday(IsoWeek week);

// "YYYY-MM-DD"; years outside 0…9999 carry a sign and at least four digits ("+10000-01-01").
std::string format_date(Date date);
std::optional<Date> parse_date(std::string_view text);

// Date, "T", "HH:MM:SS", and a fraction only when non-zero: 3, 6 or 9 digits, the fewest
// that hold it exactly.
std::string format_local(const LocalDateTime &value);
// Accepts the written layout with 1 to 9 fraction digits.
std::optional<LocalDateTime> parse_local(std::string_view text);

}  // namespace gornbrim
