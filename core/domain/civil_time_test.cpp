/*
 * Checks the date and date-time texts, day counts and ISO weeks at their edges. Text cases are
 * written and parsed back, and separate lists hold texts that must be refused. ISO weeks are
 * compared line by line with a data file and, in the other direction, with a table of Mondays.
 */
#include "core/domain/civil_time.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace gornbrim {
namespace {

using namespace std::chrono;

// Builds the date unchecked, so a case must name a day that exists.
Date ymd(int y, unsigned m, unsigned d) { return Date{year{y}, month{m}, day{d}}; }

TEST(CivilTime, DateTextsRoundTripWithSignedYears) {
  struct Case {
    Date date;
    std::string_view text;
  };
  // The step from 9999 to 10000 is where the plus sign appears; year 0 still goes without one.
  const Case cases[] = {
      {ymd(2024, 5, 1), "2024-05-01"},    {ymd(0, 1, 1), "0000-01-01"},     {ymd(9999, 12, 31), "9999-12-31"},
      {ymd(10000, 1, 1), "+10000-01-01"}, {ymd(-1, 12, 31), "-0001-12-31"}, {ymd(2024, 2, 29), "2024-02-29"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(format_date(c.date), c.text);
    EXPECT_EQ(parse_date(c.text), c.date);
  }
}

TEST(CivilTime, RefusesDatesOutsideTheLayout) {
  // Among these, 10000-01-01 lacks its sign, +999 has only three digits, and the eleven-digit year
  // must stop at the range test without overflowing.
  for (std::string_view bad : {"2023-02-29", "2024-13-01", "2024-00-10", "2024-5-01", "24-05-01", "2024-05-01 ",
                               "10000-01-01", "+999-01-01", "2024/05/01", "", "2024-05-1x", "+99999999999-01-01"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_date(bad), std::nullopt);
  }
}

TEST(CivilTime, LocalTextsUseTheFewestExactFractionDigits) {
  struct Case {
    nanoseconds time;
    std::string_view text;
  };
  const Case cases[] = {
      {9h + 30min, "2024-05-01T09:30:00"},
      {9h + 30min + 250ms, "2024-05-01T09:30:00.250"},
      {9h + 30min + 250001us, "2024-05-01T09:30:00.250001"},
      {23h + 59min + 59s + 999999999ns, "2024-05-01T23:59:59.999999999"},
      {0ns, "2024-05-01T00:00:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    LocalDateTime value{ymd(2024, 5, 1), c.time};
    EXPECT_EQ(format_local(value), c.text);
    EXPECT_EQ(parse_local(c.text), value);
  }
  // Parsed only: this value is written as .500, so the text would not come back as .5.
  EXPECT_EQ(parse_local("2024-05-01T09:30:00.5"), (LocalDateTime{ymd(2024, 5, 1), 9h + 30min + 500ms}));
  for (std::string_view bad : {"2024-05-01T24:00:00", "2024-05-01T09:60:00", "2024-05-01T09:30", "2024-05-01 09:30:00",
                               "2024-05-01T09:30:00.", "2024-05-01T09:30:00.1234567890", "2024-05-01T09:30:00Z"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(parse_local(bad), std::nullopt);
  }
}

TEST(CivilTime, DayNumbersCountFromTheEpoch) {
  EXPECT_EQ(day_number(ymd(1970, 1, 1)), 0);
  EXPECT_EQ(day_number(ymd(1969, 12, 31)), -1);
  EXPECT_EQ(day_number(ymd(2026, 12, 16)), 20803);  // date(2026,12,16).toordinal() - date(1970,1,1).toordinal()
  EXPECT_EQ(date_from_day_number(20803), ymd(2026, 12, 16));
}

// Python's date.isocalendar() is the oracle (testdata/iso_weeks.py).
TEST(CivilTime, IsoWeeksMatchPythonsCalendar) {
  // Each line holds a date, its ISO year and its week.
  std::ifstream in(testing::source_path("core/domain/testdata/iso_weeks.txt"));
  ASSERT_TRUE(in) << "missing iso_weeks.txt";
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string day;
    IsoWeek want;
    fields >> day >> want.year >> want.week;
    SCOPED_TRACE(line);
    // An assertion and not an expectation, because the next line dereferences the result.
    ASSERT_TRUE(parse_date(day));
    EXPECT_EQ(iso_week(*parse_date(day)), want);
    ++lines;
  }
  // Keeps an empty or cut-off file from passing with few or no comparisons.
  EXPECT_GT(lines, 1000);
}

// ISO weeks repeat every 400 years, so the calendar's ends match 9567-12-31 and 433-01-01,
// whose weeks Python knows; the first lies in an ISO year before the calendar's first.
TEST(CivilTime, IsoWeeksAtTheEndsOfTheCalendar) {
  EXPECT_EQ(iso_week(ymd(32767, 12, 31)), (IsoWeek{32767, 52}));
  // 1 January is a Saturday here, so the Thursday of its week falls in the year before.
  EXPECT_EQ(iso_week(ymd(-32767, 1, 1)), (IsoWeek{-32768, 53}));
}

TEST(CivilTime, IsoWeekMondaysOnlyForWeeksThatExist) {
  struct Case {
    IsoWeek week;
    std::optional<Date> monday;
  };
  // 2026 has 53 weeks and 2027 only 52, so the same week number is found in one and refused in the
  // other. Week 53 of -32768 is refused by its year, as are the two extreme int32 years, which
  // must not reach the narrower calendar type.
  const Case cases[] = {
      {{2026, 1}, ymd(2025, 12, 29)},
      {{2026, 5}, ymd(2026, 1, 26)},
      {{2026, 53}, ymd(2026, 12, 28)},
      {{2027, 53}, std::nullopt},
      {{2026, 0}, std::nullopt},
      {{2026, 54}, std::nullopt},
      // The calendar's ends as 367 and 433 (weeks repeat every 400 years).
      {{32767, 52}, ymd(32767, 12, 25)},
      {{-32768, 53}, std::nullopt},
      {{-32767, 1}, ymd(-32767, 1, 3)},
      {{2147483647, 1}, std::nullopt},
      {{-2147483647 - 1, 1}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.week.year) + "_" + std::to_string(c.week.week));
    EXPECT_EQ(iso_week_monday(c.week), c.monday);
  }
}

}  // namespace
}  // namespace gornbrim
