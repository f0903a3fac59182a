#include "core/world/season.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/world/internal/season_zone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace {

using season::internal::VIETNAM;
using testing::date;
constexpr double CHINA = 8.0 / 24;

Date next_day(Date d) { return Date{std::chrono::sys_days{d} + std::chrono::days{1}}; }
Date previous_day(Date d) { return Date{std::chrono::sys_days{d} - std::chrono::days{1}}; }
Date day_of_julian(std::int64_t jd) { return date_from_day_number(jd - 2440588); }

std::string festival_name(std::optional<Festival> f) {
  if (!f) return "";
  switch (*f) {
    case Festival::Tet:
      return " tet";
    case Festival::MidAutumnEve:
      return " mid_autumn_eve";
    case Festival::MidAutumn:
      return " mid_autumn";
    case Festival::Solstice:
      return " solstice";
  }
  return " ?";
}

std::string lunar_text(const LunarDate &l) {
  return std::to_string(l.month) + "/" + std::to_string(l.day) + "/" + std::to_string(l.year) + (l.leap ? " leap" : "");
}

// "12/29/2025", "6/1/2025 leap", "8/15/2025 mid_autumn", "none solstice".
std::string day_text(std::string_view day) {
  const auto lunar = season::lunar_date(date(day));
  return (lunar ? lunar_text(*lunar) : "none") + festival_name(season::festival(date(day)));
}

std::string solar_text(LunarDate lunar) {
  const auto solar = season::solar_date(lunar);
  return solar ? format_date(*solar) : "none";
}

std::string leap_text(std::uint32_t year) {
  const auto month = season::leap_month(year);
  return month ? std::to_string(*month) : "none";
}

constexpr std::string_view SEASON_NAMES[] = {"spring", "summer", "autumn", "winter"};

// The seasons of the day before and of the day: "winter spring" where spring begins.
std::string seasons_text(std::string_view day) {
  return std::string(SEASON_NAMES[static_cast<int>(season::season(previous_day(date(day))))]) + " " +
         std::string(SEASON_NAMES[static_cast<int>(season::season(date(day)))]);
}

TEST(LunisolarCalendar, GivesTheDocumentedDates) {
  const std::pair<std::string, std::string_view> cases[] = {
      // Tet 2026 and its edges.
      {day_text("2026-02-16"), "12/29/2025"},
      {day_text("2026-02-17"), "1/1/2026 tet"},
      {day_text("2026-02-19"), "1/3/2026 tet"},
      {day_text("2026-02-20"), "1/4/2026"},
      {day_text("2025-01-29"), "1/1/2025 tet"},
      // Mid-autumn.
      {day_text("2025-10-06"), "8/15/2025 mid_autumn"},
      {day_text("2026-09-24"), "8/14/2026 mid_autumn_eve"},
      {day_text("2026-09-25"), "8/15/2026 mid_autumn"},
      // A leap eighth month has no mid-autumn.
      {day_text("1995-09-09"), "8/15/1995 mid_autumn"},
      {day_text("1995-10-08"), "8/15/1995 leap"},
      // December solstices; in 2026 the sun crosses 270° after local midnight of the 22nd.
      {day_text("2024-12-21"), "11/21/2024 solstice"},
      {day_text("2025-12-21"), "11/2/2025 solstice"},
      {day_text("2026-12-21"), "11/13/2026"},
      {day_text("2026-12-22"), "11/14/2026 solstice"},
      // Leap months.
      {leap_text(2020), "4"},
      {leap_text(2023), "2"},
      {leap_text(2024), "none"},
      {leap_text(2025), "6"},
      {leap_text(2028), "5"},
      {leap_text(2031), "3"},
      {leap_text(2033), "11"},
      // The leap sixth month of 2025: 29 days from 2025-07-25.
      {day_text("2025-07-24"), "6/30/2025"},
      {day_text("2025-07-25"), "6/1/2025 leap"},
      {day_text("2025-08-22"), "6/29/2025 leap"},
      {day_text("2025-08-23"), "7/1/2025"},
      {solar_text({2025, 6, 1, true}), "2025-07-25"},
      {solar_text({2025, 6, 29, true}), "2025-08-22"},
      {solar_text({2025, 6, 30, true}), "none"},
      {solar_text({2025, 5, 1, true}), "none"},
      {solar_text({2024, 6, 1, true}), "none"},
      {solar_text({2026, 1, 1, false}), "2026-02-17"},
      {solar_text({2033, 11, 1, true}), "2033-12-22"},
      // The ends of the lunar calendar.
      {day_text("1900-01-01"), "12/1/1899"},
      {day_text("1899-12-31"), "none"},
      {day_text("2200-01-01"), "none"},
      {solar_text({1899, 11, 30, false}), "none"},
      // The seasons of 2026.
      {seasons_text("2026-02-04"), "winter spring"},
      {seasons_text("2026-05-05"), "spring summer"},
      {seasons_text("2026-08-07"), "summer autumn"},
      {seasons_text("2026-11-07"), "autumn winter"},
      // The moon.
      {std::to_string(season::moon_age(date("2026-02-17"))), "0"},
      {std::to_string(season::moon_age(date("2026-02-16"))), "28"},
      {std::to_string(season::moon_phase(date("2026-09-25"))), "4"},
      {std::to_string(season::internal::julian_day(date("2000-01-01"))), "2451545"},
  };
  for (const auto &[got, want] : cases) EXPECT_EQ(got, want);
}

// Typed from a Vietnamese almanac; where Vietnam's Tet differs from the Chinese new year, the
// Chinese one is what the calendar gives at UTC+8.
TEST(LunisolarCalendar, AgreesWithTheAlmanac) {
  for (std::string_view tet : {"2020-01-25", "2021-02-12", "2022-02-01", "2023-01-22", "2024-02-10", "2027-02-06",
                               "2028-01-26", "2029-02-13"}) {
    EXPECT_EQ(day_text(tet), "1/1/" + std::string(tet.substr(0, 4)) + " tet");
  }
  for (std::string_view mid_autumn : {"2020-10-01", "2021-09-21", "2022-09-10", "2023-09-29", "2024-09-17",
                                      "2027-09-15", "2028-10-03", "2029-09-22"}) {
    EXPECT_EQ(day_text(mid_autumn), "8/15/" + std::string(mid_autumn.substr(0, 4)) + " mid_autumn");
  }
  for (auto [vietnam, china] : {std::pair{"1968-01-29", "1968-01-30"}, std::pair{"1985-01-21", "1985-02-20"},
                                std::pair{"2007-02-17", "2007-02-18"}}) {
    SCOPED_TRACE(vietnam);
    const auto year = static_cast<std::int32_t>(date(vietnam).year());
    EXPECT_EQ(season::solar_date({year, 1, 1, false}), date(vietnam));
    EXPECT_EQ(season::internal::solar_date({year, 1, 1, false}, CHINA), date(china));
    EXPECT_EQ(season::internal::festival(date(china), CHINA), Festival::Tet);
    EXPECT_EQ(season::internal::festival(previous_day(date(china)), CHINA), std::nullopt);
  }
}

// Every day the calendar covers: the lunar date converts back, lunar days count up from 1 on
// the moon's age, and leap_month names the leap months met on the way.
TEST(LunisolarCalendar, EveryDayOf1900To2199ConvertsBack) {
  std::map<std::int32_t, std::set<int>> leaps;
  std::set<std::int32_t> years;
  std::optional<LunarDate> before;
  int failures = 0;
  for (Date d = date("1900-01-01"); d != date("2200-01-01") && failures < 10; d = next_day(d)) {
    const auto lunar = season::lunar_date(d);
    if (!lunar) {
      ADD_FAILURE() << format_date(d) << " has no lunar date";
      ++failures;
      continue;
    }
    const auto back = season::solar_date(*lunar);
    const bool counts_on = before ? lunar->day == before->day + 1 || (lunar->day == 1 && before->day >= 29) : true;
    if (back != d || !counts_on || lunar->month < 1 || lunar->month > 12 || lunar->day > 30 ||
        season::moon_age(d) + 1 != lunar->day) {
      ADD_FAILURE() << format_date(d) << " is " << lunar_text(*lunar) << ", back "
                    << (back ? format_date(*back) : "none") << ", moon age " << season::moon_age(d);
      ++failures;
    }
    years.insert(lunar->year);
    if (lunar->leap) leaps[lunar->year].insert(lunar->month);
    before = lunar;
  }
  EXPECT_EQ(*years.begin(), 1899);
  EXPECT_EQ(*years.rbegin(), 2199);
  for (std::int32_t year : years) {
    SCOPED_TRACE(year);
    const auto met = leaps.find(year);
    if (met == leaps.end()) {
      EXPECT_EQ(season::leap_month(static_cast<std::uint32_t>(year)), std::nullopt);
    } else {
      EXPECT_EQ(met->second.size(), 1u);
      EXPECT_EQ(season::leap_month(static_cast<std::uint32_t>(year)), *met->second.begin());
    }
  }
}

TEST(SeasonSine, StaysCloseToTheTrueSine) {
  double worst = 0;
  for (int i = -40'000; i <= 40'000; ++i) {
    // Steps of an irrational size, so the samples fall all over the quarter turns.
    const double x = i * 1.999999937 + 0.1234;
    worst = std::max(worst, std::abs(season::sin(x) - std::sin(x)));
  }
  EXPECT_LT(worst, 2e-11);
  for (double x : {0.0, 1e-300, -1e-300, 0.7853981633974483, 1.5707963267948966, 3.141592653589793, -8e4, 8e4}) {
    SCOPED_TRACE(x);
    EXPECT_NEAR(season::sin(x), std::sin(x), 2e-11);
  }
  EXPECT_TRUE(std::isnan(season::sin(std::numeric_limits<double>::infinity())));
  EXPECT_TRUE(std::isnan(season::sin(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_TRUE(std::isfinite(season::sin(1e300)));
}

// The routine's own bits, so that a changed reduction, series or evaluation order shows.
TEST(SeasonSine, KeepsItsBits) {
  const std::pair<double, std::uint64_t> pinned[] = {
      {1.0, 0x3feaed548f090ceeu},
      {-2.5, 0xbfe326af0dcfcaafu},
      {76543.21, 0x3fefc0e3a57e852du},
      {1e-3, 0x3f50624da5218a62u},
  };
  for (auto [x, bits] : pinned) {
    SCOPED_TRACE(x);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(season::sin(x)), bits);
  }
  // Lunation 0, 2026-05-16, and one of AD 283, early enough for the other ΔT polynomial.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(season::new_moon(0)), 0x41426cd689db17deu);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(season::new_moon(1563)), 0x4142c6fcaae22b3cu);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(season::new_moon(-20000)), 0x413bd69935f1a755u);
}

// Lines of a reference file, its "#" header left out.
std::vector<std::string> reference_lines(std::string_view name) {
  std::ifstream in(testing::source_path("core/world/testdata/" + std::string(name)));
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') lines.push_back(line);
  }
  return lines;
}

double minutes_from_local_midnight(double jd, double zone) {
  const double local = jd + 0.5 + zone;
  return (local - std::floor(local)) * 1440;
}

std::int64_t local_day(double jd, double zone) { return static_cast<std::int64_t>(std::floor(jd + 0.5 + zone)); }

// python3-ephem's new moons (testdata/calendar_references.py): the series stays within minutes,
// and gives another local day only where ephem's instant lies at local midnight.
TEST(SeasonReferences, NewMoonsAgreeWithEphem) {
  const auto lines = reference_lines("new_moons.txt");
  ASSERT_EQ(lines.size(), 3711u);
  double worst = 0;
  int other_days = 0;
  for (const std::string &line : lines) {
    std::istringstream fields(line);
    std::int64_t k = 0;
    double jd = 0;
    fields >> k >> jd;
    SCOPED_TRACE(line);
    const double ours = season::new_moon(k);
    worst = std::max(worst, std::abs(ours - jd) * 1440);
    if (local_day(ours, VIETNAM) != local_day(jd, VIETNAM)) {
      ++other_days;
      const double minutes = minutes_from_local_midnight(jd, VIETNAM);
      EXPECT_LT(std::min(minutes, 1440 - minutes), 3);
    }
  }
  EXPECT_LT(worst, 5.3);
  EXPECT_EQ(other_days, 8);
}

// The sun's crossings from python3-ephem: the December solstice's day, and the first days of
// the four seasons, with the few that fall within minutes of local midnight.
TEST(SeasonReferences, SolsticesAndSeasonStartsAgreeWithEphem) {
  const std::map<int, int> season_of_longitude{{315, 0}, {45, 1}, {135, 2}, {225, 3}};
  std::vector<std::pair<int, int>> other_solstices, other_seasons;
  const auto lines = reference_lines("sun_crossings.txt");
  ASSERT_EQ(lines.size(), 300u * 5);
  for (const std::string &line : lines) {
    std::istringstream fields(line);
    int year = 0, longitude = 0;
    double jd = 0;
    fields >> year >> longitude >> jd;
    SCOPED_TRACE(line);
    const Date day = day_of_julian(local_day(jd, VIETNAM));
    const double minutes = minutes_from_local_midnight(jd, VIETNAM);
    if (longitude == 270) {
      if (season::festival(day) != Festival::Solstice) {
        other_solstices.emplace_back(year, longitude);
        EXPECT_LT(minutes, 15);
        EXPECT_EQ(season::festival(previous_day(day)), Festival::Solstice);
      }
      continue;
    }
    const auto starting = static_cast<Season>(season_of_longitude.at(longitude));
    if (season::season(day) != starting || season::season(previous_day(day)) == starting) {
      other_seasons.emplace_back(year, longitude);
      EXPECT_LT(std::min(minutes, 1440 - minutes), 8);
      const Date ours = minutes < 720 ? previous_day(day) : next_day(day);
      EXPECT_EQ(season::season(ours), starting);
      EXPECT_NE(season::season(previous_day(ours)), starting);
    }
  }
  EXPECT_EQ(other_solstices, (std::vector<std::pair<int, int>>{{1910, 270}}));
  EXPECT_EQ(other_seasons, (std::vector<std::pair<int, int>>{{1920, 225}, {1969, 135}, {2145, 315}}));
}

struct ChineseMonth {
  Date first;
  LunarDate lunar;  // of its first day
  int days = 0;
};

std::vector<ChineseMonth> chinese_months() {
  std::vector<ChineseMonth> months;
  for (const std::string &line : reference_lines("chinese_months.txt")) {
    std::istringstream fields(line);
    std::string first;
    int year = 0, month = 0, leap = 0, days = 0;
    fields >> first >> year >> month >> leap >> days;
    months.push_back({date(first), {year, static_cast<std::uint8_t>(month), 1, leap != 0}, days});
  }
  return months;
}

// python3-lunardate's table of the Chinese calendar, which is this calendar at UTC+8: they differ
// only where a month starts a day apart, listed by the first day that differs. Six of those new
// moons fall within minutes of midnight (the series and the table's source disagree on the
// side); in 1954 and 1956 ephem puts the new moon hours from midnight on this calendar's day.
TEST(SeasonReferences, TheCalendarAtUtc8IsTheChineseCalendar) {
  const auto months = chinese_months();
  ASSERT_EQ(months.size(), 2474u);
  ASSERT_EQ(months.front().first, date("1900-01-31"));
  std::vector<std::string> runs;
  int other_days = 0;
  bool in_run = false;
  for (const ChineseMonth &month : months) {
    Date d = month.first;
    for (int i = 0; i < month.days; ++i, d = next_day(d)) {
      LunarDate want = month.lunar;
      want.day = static_cast<std::uint8_t>(i + 1);
      const bool differs = season::internal::lunar_date(d, CHINA) != want;
      if (differs && !in_run) runs.push_back(format_date(d));
      in_run = differs;
      other_days += differs ? 1 : 0;
    }
  }
  EXPECT_EQ(runs, (std::vector<std::string>{"1914-11-17", "1916-02-03", "1920-11-10", "1933-07-22", "1954-11-25",
                                            "1956-12-02", "1978-09-02", "2097-08-07"}));
  EXPECT_EQ(other_days, 240);
}

// Tet and mid-autumn from 1990 on: the table's days at UTC+8, and at UTC+7 the same days except
// in the years where Vietnam's festival comes a day before China's.
TEST(SeasonReferences, FestivalDaysAgreeWithTheChineseCalendar) {
  const std::set<std::pair<int, Festival>> earlier_in_vietnam{{2007, Festival::Tet},       {2030, Festival::Tet},
                                                              {2053, Festival::Tet},       {2034, Festival::MidAutumn},
                                                              {2041, Festival::MidAutumn}, {2065, Festival::MidAutumn},
                                                              {2080, Festival::MidAutumn}, {2099, Festival::MidAutumn}};
  int festivals = 0;
  for (const ChineseMonth &month : chinese_months()) {
    if (month.first < date("1990-01-01") || month.lunar.leap || (month.lunar.month != 1 && month.lunar.month != 8)) {
      continue;
    }
    const Festival festival = month.lunar.month == 1 ? Festival::Tet : Festival::MidAutumn;
    SCOPED_TRACE(format_date(month.first));
    // The days of the run in the table, and one either side.
    std::vector<std::pair<Date, std::optional<Festival>>> run;
    Date d = month.first;
    if (festival == Festival::Tet) {
      run = {{previous_day(d), std::nullopt},
             {d, Festival::Tet},
             {next_day(d), Festival::Tet},
             {next_day(next_day(d)), Festival::Tet},
             {next_day(next_day(next_day(d))), std::nullopt}};
    } else {
      for (int i = 1; i < 13; ++i) d = next_day(d);
      run = {{d, std::nullopt},
             {next_day(d), Festival::MidAutumnEve},
             {next_day(next_day(d)), Festival::MidAutumn},
             {next_day(next_day(next_day(d))), std::nullopt}};
    }
    const int year = static_cast<int>(month.lunar.year);
    const bool earlier = earlier_in_vietnam.contains({year, festival});
    for (auto [day, want] : run) {
      SCOPED_TRACE(format_date(day));
      EXPECT_EQ(season::internal::festival(day, CHINA), want);
      EXPECT_EQ(season::festival(earlier ? previous_day(day) : day), want);
    }
    ++festivals;
  }
  EXPECT_EQ(festivals, 2 * 110);
}

// Far from 1900 the series drift (the ΔT polynomial alone grows to hundreds of days), but every
// answer stays in its range and comes without a long search.
TEST(LunisolarCalendar, StaysInRangeOverTheWholeCalendar) {
  using namespace std::chrono;
  const std::int64_t first = day_number(Date{year{-32767}, January, day{1}});
  const std::int64_t last = day_number(Date{year{32767}, December, day{31}});
  for (std::int64_t n = first;; n += 3989) {
    n = std::min(n, last);
    const Date d = date_from_day_number(n);
    SCOPED_TRACE(format_date(d));
    const std::uint32_t age = season::moon_age(d);
    EXPECT_LE(age, 29u);
    EXPECT_LE(+season::moon_phase(d), 7);
    EXPECT_LE(static_cast<int>(season::season(d)), 3);
    EXPECT_EQ(season::spring_tide(d), age < 5 || age > 24 || (age >= 11 && age <= 19));
    const int year = static_cast<int>(d.year());
    if (year < 1900 || year > 2199) {
      EXPECT_EQ(season::lunar_date(d), std::nullopt);
      const auto festival = season::festival(d);
      EXPECT_TRUE(!festival || *festival == Festival::Solstice);
    }
    if (n == last) break;
  }
  for (std::int32_t year :
       {std::numeric_limits<std::int32_t>::min(), -32767, 0, 32767, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(year);
    const std::uint64_t offset = season::leap_month_offset(season::lunar_month_11(year));
    EXPECT_GE(offset, 1u);
    EXPECT_LE(offset, 13u);
  }
  for (std::int64_t day : {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
    const std::uint64_t offset = season::leap_month_offset(day);
    EXPECT_GE(offset, 1u);
    EXPECT_LE(offset, 13u);
  }
  for (LunarDate bad : {LunarDate{2026, 0, 1, false}, LunarDate{2026, 13, 1, false}, LunarDate{2026, 1, 0, false},
                        LunarDate{2026, 1, 31, false}, LunarDate{std::numeric_limits<std::int32_t>::min(), 1, 1, false},
                        LunarDate{std::numeric_limits<std::int32_t>::max(), 12, 30, true}, LunarDate{2200, 1, 1, false},
                        LunarDate{1898, 12, 30, false}}) {
    SCOPED_TRACE(lunar_text(bad));
    EXPECT_EQ(season::solar_date(bad), std::nullopt);
  }
  EXPECT_EQ(season::leap_month(std::numeric_limits<std::uint32_t>::max()), std::nullopt);
  EXPECT_EQ(season::leap_month(0), std::nullopt);
}

}  // namespace
}  // namespace gornbrim
