// The world's lunisolar calendar: Vietnamese lunar dates (Gregorian years 1900 to 2199) and back,
// leap months, the moon's age and phase, spring tides, the seasons of the solar terms and the
// festival days. Everything is computed for the fixed zone UTC+7 whatever the device's zone, with
// this module's own sine, so every machine gets the same bits (the core builds without fused
// multiply-add or fast-math). Pure functions: no state, no cache, no failure; any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>

#include "core/domain/civil_time.h"

namespace gornbrim {

// A day of the lunar calendar; `leap` marks the intercalary repeat of month `month`.
struct LunarDate {
  std::int32_t year = 0;   // the lunar year: around the new year it differs from the Gregorian
  std::uint8_t month = 1;  // 1 to 12
  std::uint8_t day = 1;    // 1 to 30
  bool leap = false;
  auto operator<=>(const LunarDate &) const = default;
};

enum class Season : std::uint8_t { Spring = 0, Summer = 1, Autumn = 2, Winter = 3 };

// Tet is lunar 1/1 to 1/3, the mid-autumn eve 8/14 and day 8/15 (never of a leap month), the
// solstice the local day on which the sun crosses 270°.
enum class Festival : std::uint8_t { Tet = 0, MidAutumnEve = 1, MidAutumn = 2, Solstice = 3 };

namespace season {

// Day numbers below are Julian day numbers: 2000-01-01 is 2451545.

// Sine of radians by reduction to a quarter turn and two nine-term series; within 2e-11 of the
// true sine for |x| <= 8e4 (the calendar of 1900 to 2199 passes up to about 7.6e4); not a number
// for infinities and NaN.
double sin(double x);

// The Julian day of new moon number k, counted from the new moon of January 1900.
double new_moon(std::int64_t k);

// The day number of the first day of lunar month 11 (the month of the December solstice) that
// begins in `year` or late in the year before.
std::int64_t lunar_month_11(std::int32_t year);
// 1 to 13: how many months after the month 11 starting on `month_11` the first month without a
// major solar term comes.
std::uint64_t leap_month_offset(std::int64_t month_11);

// None outside the Gregorian years 1900 to 2199.
std::optional<LunarDate> lunar_date(Date date);
// None for a lunar date that does not exist (day 30 of a short month, a leap date of a month
// that is not leap) or whose day falls outside 1900 to 2199.
std::optional<Date> solar_date(const LunarDate &lunar);
// The number of the lunar year's leap month, if it has one.
std::optional<std::uint8_t> leap_month(std::uint32_t lunar_year);

// Whole days since the local day of the last new moon, 0 to 29. Any date.
std::uint32_t moon_age(Date date);
// Eighths of the lunation at local noon, 0 (new) to 7; 4 is the full moon. Any date.
std::uint8_t moon_phase(Date date);
// Moon ages 0 to 4, 11 to 19 and 25 to 29.
bool spring_tide(Date date);
// Spring from the sun's longitude 315°, summer from 45°, autumn from 135°, winter from 225°,
// each from the local day of the crossing. Any date.
Season season(Date date);
// Only the solstice occurs outside 1900 to 2199.
std::optional<Festival> festival(Date date);

}  // namespace season
}  // namespace gornbrim
