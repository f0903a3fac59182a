/*
 * Checks the window, the section list and the section of single dates against hand-worked
 * calendars, including the point where the calendar runs out. The helpers day and month build the
 * expected sections from text.
 */
#include "core/domain/upcoming.h"

#include <gtest/gtest.h>

#include "tests/support/time_text.h"

namespace gornbrim::upcoming {
namespace {

using testing::date;

Section day(std::string_view d) { return {Section::Kind::Day, date(d)}; }
Section month(std::string_view d) { return {Section::Kind::Month, date(d)}; }

TEST(Upcoming, SevenDaysThenMonthsToTheEndOfTheThirdMonthAfter) {
  EXPECT_EQ(window(date("2026-12-15")), (Window{date("2026-12-16"), date("2027-03-31")}));
  EXPECT_EQ(sections(date("2026-12-15")),
            (std::vector<Section>{day("2026-12-16"), day("2026-12-17"), day("2026-12-18"), day("2026-12-19"),
                                  day("2026-12-20"), day("2026-12-21"), day("2026-12-22"), month("2026-12-01"),
                                  month("2027-01-01"), month("2027-02-01"), month("2027-03-01")}));
  // When the eighth day falls in the next month, the current month has no section.
  auto late = sections(date("2026-12-25"));
  ASSERT_EQ(late.size(), 10u);
  EXPECT_EQ(late[6], day("2027-01-01"));
  EXPECT_EQ(late[7], month("2027-01-01"));
  EXPECT_EQ(late.back(), month("2027-03-01"));
}

TEST(Upcoming, SectionOfADate) {
  const Date today = date("2026-12-15");
  struct Case {
    std::string_view date;
    std::optional<Section> section;
  };
  // The dates sit on both sides of each border: the window's start, the step from days to months,
  // and the window's end.
  const Case cases[] = {
      {"2026-12-15", std::nullopt},  // today is before the window
      {"2026-12-16", day("2026-12-16")},
      {"2026-12-22", day("2026-12-22")},  // start + 6 days
      {"2026-12-23", month("2026-12-01")},  // start + 7 days
      {"2027-02-28", month("2027-02-01")},
      {"2027-03-31", month("2027-03-01")},
      {"2027-04-01", std::nullopt},  // the day after the window
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.date);
    EXPECT_EQ(section_of(today, date(c.date)), c.section);
  }
}

TEST(Upcoming, NoWindowAtTheEndOfTheCalendar) {
  const Date last = std::chrono::year::max() / std::chrono::December / 31;
  EXPECT_EQ(window(last), std::nullopt);
  EXPECT_EQ(sections(last), std::vector<Section>{});
  EXPECT_EQ(section_of(last, last), std::nullopt);
  // The third month after September is December, still in the calendar, but window also needs the
  // first of January after it, which doesn't exist.
  EXPECT_EQ(window(std::chrono::year::max() / std::chrono::September / 1), std::nullopt);
  // The last month that still has one.
  const Date august = std::chrono::year::max() / std::chrono::August / 31;
  EXPECT_EQ(window(august),
            (Window{std::chrono::year::max() / std::chrono::September / 1, std::chrono::year::max() / 11 / 30}));
  // Seven days from 1 September, then September, October and November, since the eighth day is
  // still in September.
  EXPECT_EQ(sections(august).size(), 10u);
}

}  // namespace
}  // namespace gornbrim::upcoming
