/*
 * Converts calendar dates and zone-less date-times to and from text, day counts and ISO weeks.
 * Parsing moves one position through the text with small helpers; parse_date and parse_local share
 * read_date and accept a text only when the position stops at its end. Day arithmetic goes through
 * sys_days, a count of days since 1970-01-01.
 */
#include "core/domain/civil_time.h"

#include <fmt/format.h>

namespace gornbrim {
namespace {

using namespace std::chrono;

// Reads exactly `width` ASCII digits at `pos`, advancing it.
std::optional<int> digits(std::string_view text, std::size_t &pos, std::size_t width) {
  if (pos + width > text.size()) return std::nullopt;
  int value = 0;
  for (std::size_t i = 0; i < width; ++i) {
    char c = text[pos + i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  pos += width;
  return value;
}

// Leaves the position alone on a mismatch, which lets parse_local try for an optional fraction.
bool take(std::string_view text, std::size_t &pos, char c) {
  if (pos >= text.size() || text[pos] != c) return false;
  ++pos;
  return true;
}

std::optional<Date> read_date(std::string_view text, std::size_t &pos) {
  int sign = 0;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    sign = text[pos] == '-' ? -1 : 1;
    ++pos;
  }
  std::size_t start = pos;
  long long year = 0;
  while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
    year = year * 10 + (text[pos] - '0');
    // Checked at each digit, so a long run of digits stops before the number can overflow.
    if (year > 32767) return std::nullopt;
    ++pos;
  }
  std::size_t width = pos - start;
  // Without a sign exactly four digits, with one at least four: 10000-01-01 is refused and
  // +10000-01-01 accepted.
  if (sign == 0 ? width != 4 : width < 4) return std::nullopt;
  if (sign < 0) year = -year;
  if (year < static_cast<int>(std::chrono::year::min())) return std::nullopt;
  if (!take(text, pos, '-')) return std::nullopt;
  auto month = digits(text, pos, 2);
  if (!month || !take(text, pos, '-')) return std::nullopt;
  auto day = digits(text, pos, 2);
  if (!day) return std::nullopt;
  Date date{std::chrono::year{static_cast<int>(year)}, std::chrono::month{static_cast<unsigned>(*month)},
            std::chrono::day{static_cast<unsigned>(*day)}};
  // digits lets 00 to 99 through; this refuses month 13, or 29 February in a common year.
  if (!date.ok()) return std::nullopt;
  return date;
}

}  // namespace

std::int64_t day_number(Date date) { return sys_days{date}.time_since_epoch().count(); }

Date date_from_day_number(std::int64_t days) { return Date{sys_days{std::chrono::days{days}}}; }

std::optional<Date> add_days(Date date, long long n) {
  static constexpr long long first = sys_days{year::min() / January / 1}.time_since_epoch().count();
  static constexpr long long last = sys_days{year::max() / December / 31}.time_since_epoch().count();
  if (!date.ok()) return std::nullopt;
  long long target = sys_days{date}.time_since_epoch().count();
  // Compares n with the distance to each end, because target + n could overflow for a large n.
  // From the calendar's last day n may be at most 0.
  if (n < first - target || n > last - target) return std::nullopt;
  return Date{sys_days{days{target + n}}};
}

IsoWeek iso_week(Date date) {
  // In plain integers: the Thursday of the week may lie in a year outside the calendar's range.
  auto days_in = [](std::int32_t y) { return (y % 4 == 0 && (y % 100 != 0 || y % 400 == 0)) ? 366 : 365; };
  std::int32_t y = static_cast<int>(date.year());
  long long day_of_year = (sys_days{date} - sys_days{date.year() / January / 1}).count() + 1;
  // The week belongs to the year that holds its Thursday. For Friday 2027-01-01 this gives 1 + 4 -
  // 5 = 0, the day before the year starts, so it becomes day 365 of 2026 and the week is (365 - 1)
  // / 7 + 1 = 53.
  long long thursday = day_of_year + 4 - static_cast<long long>(weekday{date}.iso_encoding());
  if (thursday < 1) {
    --y;
    thursday += days_in(y);
  } else if (thursday > days_in(y)) {
    thursday -= days_in(y);
    ++y;
  }
  return {y, static_cast<std::uint32_t>((thursday - 1) / 7 + 1)};
}

std::optional<Date> iso_week_monday(IsoWeek week) {
  // The year is tested before year{} takes it, since that type holds only a narrow range.
  if (week.week < 1 || week.week > 53 || week.year < static_cast<int>(year::min()) ||
      week.year > static_cast<int>(year::max()))
    return std::nullopt;
  // 4 January always lies in week 1.
  Date fourth = year{week.year} / January / 4;
  // Days from that week's Monday to 4 January. In 2026 the 4th is a Sunday, so back is 6 and week
  // 1 starts on 2025-12-29.
  long long back = static_cast<long long>(weekday{fourth}.iso_encoding()) - 1;
  auto monday = add_days(fourth, 7 * (static_cast<long long>(week.week) - 1) - back);
  // Week 53 of a 52-week year lands in week 1 of the next, which the way back to a week reveals:
  // 2027 week 53 gives 2028-01-03.
  if (!monday || iso_week(*monday) != week) return std::nullopt;
  return monday;
}

std::string format_date(Date date) {
  int y = static_cast<int>(date.year());
  unsigned m = static_cast<unsigned>(date.month());
  unsigned d = static_cast<unsigned>(date.day());
  if (y >= 0 && y <= 9999) return fmt::format("{:04}-{:02}-{:02}", y, m, d);
  // The sign is written apart so that the padding to four applies to the digits alone: -1 gives
  // -0001.
  return fmt::format("{}{:04}-{:02}-{:02}", y < 0 ? '-' : '+', y < 0 ? -y : y, m, d);
}

std::optional<Date> parse_date(std::string_view text) {
  std::size_t pos = 0;
  auto date = read_date(text, pos);
  if (!date || pos != text.size()) return std::nullopt;
  return date;
}

std::string format_local(const LocalDateTime &value) {
  auto total = value.time.count();
  auto secs = total / 1'000'000'000;
  auto frac = total % 1'000'000'000;
  std::string out =
      fmt::format("{}T{:02}:{:02}:{:02}", format_date(value.date), secs / 3600, secs / 60 % 60, secs % 60);
  if (frac == 0) return out;
  if (frac % 1'000'000 == 0) return out + fmt::format(".{:03}", frac / 1'000'000);
  if (frac % 1'000 == 0) return out + fmt::format(".{:06}", frac / 1'000);
  return out + fmt::format(".{:09}", frac);
}

std::optional<LocalDateTime> parse_local(std::string_view text) {
  std::size_t pos = 0;
  auto date = read_date(text, pos);
  if (!date || !take(text, pos, 'T')) return std::nullopt;
  auto h = digits(text, pos, 2);
  if (!h || *h > 23 || !take(text, pos, ':')) return std::nullopt;
  auto m = digits(text, pos, 2);
  if (!m || *m > 59 || !take(text, pos, ':')) return std::nullopt;
  auto s = digits(text, pos, 2);
  if (!s || *s > 59) return std::nullopt;
  std::int64_t nanos = 0;
  if (take(text, pos, '.')) {
    std::size_t start = pos;
    // Stops after nine digits; a tenth stays unread and fails the end-of-text test below.
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9' && pos - start < 9) {
      nanos = nanos * 10 + (text[pos] - '0');
      ++pos;
    }
    std::size_t width = pos - start;
    if (width == 0) return std::nullopt;
    // Scales to nanoseconds: .5 has one digit, so 5 is multiplied by ten eight times.
    for (std::size_t i = width; i < 9; ++i) nanos *= 10;
  }
  if (pos != text.size()) return std::nullopt;
  auto time = hours{*h} + minutes{*m} + seconds{*s} + nanoseconds{nanos};
  return LocalDateTime{*date, time};
}

}  // namespace gornbrim
