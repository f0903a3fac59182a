#include "core/world/season.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

#include "core/world/internal/season_zone.h"

namespace gornbrim::season {
namespace {

constexpr double PI = 3.141592653589793;
constexpr double HALF_PI = 1.5707963267948966;
constexpr double TWO_PI = 6.283185307179586;
// Degrees to radians, for an angle, twice it and three times it.
constexpr double DEG = 0.017453292519943295;
constexpr double DEG2 = 0.03490658503988659;
constexpr double DEG3 = 0.05235987755982989;
// The largest double below one half: adding it rounds x.5 away from zero without rounding up
// the double just below x.5.
constexpr double BELOW_HALF = 0.49999999999999994;

constexpr double SYNODIC_MONTH = 29.530588853;
constexpr double FIRST_NEW_MOON = 2415021.076998695;  // Julian day of lunation 0, January 1900
constexpr std::int64_t ORIGIN_DAY = 2415021;          // 1900-01-01
constexpr std::int64_t UNIX_EPOCH_DAY = 2440588;      // 1970-01-01

constexpr std::int32_t FIRST_YEAR = 1900;
constexpr std::int32_t LAST_YEAR = 2199;

// ⌊v⌋ as a day number, saturated: only absurd arguments of the public functions reach the ends.
std::int64_t floor_day(double v) {
  v = std::floor(v);
  if (std::isnan(v)) return 0;
  if (v <= -0x1p63) return std::numeric_limits<std::int64_t>::min();
  if (v >= 0x1p63) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(v);
}

// The day number of 31 December of any 32-bit year: the days of the years 1 to `year`.
std::int64_t last_day_of_year(std::int64_t year) {
  const auto floor_div = [](std::int64_t a, std::int64_t b) { return a / b - (a % b < 0 ? 1 : 0); };
  return 365 * year + floor_div(year, 4) - floor_div(year, 100) + floor_div(year, 400) + 1721425;
}

Date date_of_day(std::int64_t day) { return date_from_day_number(day - UNIX_EPOCH_DAY); }

// The sun's apparent longitude at Julian day `jd`, in radians in [0, 2π).
double sun_longitude(double jd) {
  const double t = (jd - 2451545) / 36525;
  const double t2 = t * t;
  const double m = 357.5291 + 35999.0503 * t - 0.0001559 * t2 - 0.00000048 * t * t2;
  const double l0 = 280.46645 + 36000.76983 * t + 0.0003032 * t2;
  const double dl = (1.9146 - 0.004817 * t - 0.000014 * t2) * season::sin(m * DEG) +
                    (0.019993 - 0.000101 * t) * season::sin(m * DEG2) + 0.00029 * season::sin(m * DEG3);
  const double l = (l0 + dl) * DEG;
  return l - TWO_PI * std::floor(l / TWO_PI);
}

// The 30° sector (0 to 11, 9 from the December solstice) of the sun at the local midnight that
// starts day `day`. The caps hold a longitude that rounded up to a full turn in the last bit.
int major_term(std::int64_t day, double zone) {
  const double at = static_cast<double>(day) - 0.5 - zone;
  return static_cast<int>(std::min<std::int64_t>(floor_day(sun_longitude(at) / PI * 6), 11));
}

// The 15° sector (0 to 23, 0 from the March equinox) of the sun at Julian day `jd`.
int solar_sector(double jd) {
  return static_cast<int>(std::min<std::int64_t>(floor_day(sun_longitude(jd) / TWO_PI * 24), 23));
}

std::int64_t new_moon_day(std::int64_t k, double zone) { return floor_day(new_moon(k) + 0.5 + zone); }

// The last local new-moon day not after `day`, searched from lunation `k`.
std::int64_t month_start(std::int64_t day, std::int64_t k, double zone) {
  std::int64_t start = new_moon_day(k, zone);
  while (start > day) start = new_moon_day(--k, zone);
  for (std::int64_t next = new_moon_day(k + 1, zone); next <= day; next = new_moon_day(++k + 1, zone)) start = next;
  return start;
}

// The lunation nearest to a month start.
std::int64_t lunation_of(std::int64_t month_start_day) {
  return floor_day((static_cast<double>(month_start_day) - FIRST_NEW_MOON) / SYNODIC_MONTH + 0.5);
}

std::int64_t month_11(std::int64_t year, double zone) {
  const std::int64_t off = last_day_of_year(year) - ORIGIN_DAY;
  const std::int64_t k = floor_day(static_cast<double>(off) / SYNODIC_MONTH);
  const std::int64_t start = new_moon_day(k, zone);
  return major_term(start, zone) >= 9 ? new_moon_day(k - 1, zone) : start;
}

std::int64_t leap_offset(std::int64_t month_11_start, double zone) {
  const std::int64_t k = lunation_of(month_11_start);
  int last = major_term(new_moon_day(k + 1, zone), zone);
  for (std::int64_t i = 1;; ++i) {
    const int arc = major_term(new_moon_day(k + i + 1, zone), zone);
    if (arc == last || i == 13) return i;
    last = arc;
  }
}

// The number of the leap month at a leap offset: 1 is a leap 11th month, 3 a leap 1st. An offset
// of 2 (a leap 12th month) would give no month, but no year of 1900 to 2199 has one: every day
// of them converts back.
std::uint8_t leap_month_of(std::int64_t offset) {
  return static_cast<std::uint8_t>(offset < 2 ? offset + 10 : offset - 2);
}

}  // namespace

double sin(double x) {
  const double turns = x / HALF_PI;
  const double q = std::trunc(turns < 0 ? turns - BELOW_HALF : turns + BELOW_HALF);
  // q mod 4 in two's complement; beyond 64 bits q is a whole double whose remainder is exact.
  int quarter = 0;
  if (std::fabs(q) < 0x1p62) {
    quarter = static_cast<int>(static_cast<std::int64_t>(q) & 3);
  } else {
    const double rest = std::fmod(q, 4.0);
    if (std::isnan(rest)) return std::numeric_limits<double>::quiet_NaN();
    quarter = static_cast<int>(rest < 0 ? rest + 4 : rest);
  }

  // Only the series the quarter asks for is summed: the other's terms would be thrown away.
  const double r = x - q * HALF_PI;
  const double r2 = r * r;
  const bool odd = quarter == 1 || quarter == 3;
  double term = odd ? 1 : r, sum = term;
  for (int n = odd ? 1 : 2; n <= 16; n += 2) {
    term = term * -r2 / (n * (n + 1));
    sum += term;
  }
  return quarter < 2 ? sum : -sum;
}

double new_moon(std::int64_t k) {
  const double n = static_cast<double>(k);
  const double t = n / 1236.85;
  const double t2 = t * t;
  const double t3 = t2 * t;
  const double mean = 2415020.75933 + 29.53058868 * n + 0.0001178 * t2 - 0.000000155 * t3 +
                      0.00033 * season::sin((166.56 + 132.87 * t - 0.009173 * t2) * DEG);
  const double m = 359.2242 + 29.10535608 * n - 0.0000333 * t2 - 0.00000347 * t3;
  const double mpr = 306.0253 + 385.81691806 * n + 0.0107306 * t2 + 0.00001236 * t3;
  const double f = 21.2964 + 390.67050646 * n - 0.0016528 * t2 - 0.00000239 * t3;
  const double c1 = (0.1734 - 0.000393 * t) * season::sin(m * DEG) + 0.0021 * season::sin(m * DEG2) -
                    0.4068 * season::sin(mpr * DEG) + 0.0161 * season::sin(mpr * DEG2) -
                    0.0004 * season::sin(mpr * DEG3) + 0.0104 * season::sin(f * DEG2) -
                    0.0051 * season::sin((m + mpr) * DEG) - 0.0074 * season::sin((m - mpr) * DEG) +
                    0.0004 * season::sin((2 * f + m) * DEG) - 0.0004 * season::sin((2 * f - m) * DEG) -
                    0.0006 * season::sin((2 * f + mpr) * DEG) + 0.0010 * season::sin((2 * f - mpr) * DEG) +
                    0.0005 * season::sin((2 * mpr + m) * DEG);
  const double delta_t = t < -11 ? 0.001 + 0.000839 * t + 0.0002261 * t2 - 0.00000845 * t3 - 0.000000081 * t * t3
                                 : -0.000278 + 0.000265 * t + 0.000262 * t2;
  return mean + c1 - delta_t;
}

std::int64_t lunar_month_11(std::int32_t year) { return month_11(year, internal::VIETNAM); }

std::uint64_t leap_month_offset(std::int64_t month_11_start) {
  return static_cast<std::uint64_t>(leap_offset(month_11_start, internal::VIETNAM));
}

std::optional<LunarDate> lunar_date(Date date) { return internal::lunar_date(date, internal::VIETNAM); }

std::optional<Date> solar_date(const LunarDate &lunar) { return internal::solar_date(lunar, internal::VIETNAM); }

std::optional<std::uint8_t> leap_month(std::uint32_t lunar_year) {
  // No date of a later lunar year exists (and the year must fit the signed field).
  if (lunar_year > static_cast<std::uint32_t>(LAST_YEAR)) return std::nullopt;
  for (std::uint8_t month = 1; month <= 12; ++month) {
    if (solar_date(LunarDate{static_cast<std::int32_t>(lunar_year), month, 1, true})) return month;
  }
  return std::nullopt;
}

std::uint32_t moon_age(Date date) {
  const std::int64_t day = internal::julian_day(date);
  const std::int64_t k = floor_day(std::trunc(static_cast<double>(day - ORIGIN_DAY) / SYNODIC_MONTH));
  return static_cast<std::uint32_t>(day - month_start(day, k, internal::VIETNAM));
}

std::uint8_t moon_phase(Date date) {
  const double noon = static_cast<double>(internal::julian_day(date)) - internal::VIETNAM;
  std::int64_t k = floor_day((noon - FIRST_NEW_MOON) / SYNODIC_MONTH);
  if (new_moon(k) > noon) --k;
  if (noon >= new_moon(k + 1)) ++k;
  const double start = new_moon(k);
  const std::int64_t eighths = floor_day(8 * (noon - start) / (new_moon(k + 1) - start) + 0.5);
  // A true modulo: far from 1900 the single steps above may leave the new moon after noon.
  return static_cast<std::uint8_t>((eighths % 8 + 8) % 8);
}

bool spring_tide(Date date) {
  const std::uint32_t age = moon_age(date);
  return age < 5 || age > 24 || (age > 10 && age < 20);
}

Season season(Date date) {
  const double midnight = static_cast<double>(internal::julian_day(date) + 1) - 0.5 - internal::VIETNAM;
  return static_cast<Season>((solar_sector(midnight) + 3) % 24 / 6);
}

std::optional<Festival> festival(Date date) { return internal::festival(date, internal::VIETNAM); }

namespace internal {

std::int64_t julian_day(Date date) { return day_number(date) + UNIX_EPOCH_DAY; }

std::optional<LunarDate> lunar_date(Date date, double zone) {
  const std::int32_t year = static_cast<int>(date.year());
  if (year < FIRST_YEAR || year > LAST_YEAR) return std::nullopt;
  const std::int64_t day = julian_day(date);
  const std::int64_t start =
      month_start(day, floor_day((static_cast<double>(day) - FIRST_NEW_MOON) / SYNODIC_MONTH), zone);

  std::int32_t lunar_year = year;
  std::int64_t a11 = month_11(year, zone), b11 = a11;
  if (a11 < start) {
    lunar_year = year + 1;
    b11 = month_11(year + 1, zone);
  } else {
    a11 = month_11(year - 1, zone);
  }
  const std::int64_t diff = (start - a11) / 29;
  std::int64_t month = diff + 11;
  bool leap = false;
  if (b11 - a11 > 365) {
    const std::int64_t leap_off = leap_offset(a11, zone);
    if (diff >= leap_off) {
      month = diff + 10;
      leap = diff == leap_off;
    }
  }
  if (month > 12) month -= 12;
  if (month >= 11 && diff < 4) --lunar_year;
  return LunarDate{lunar_year, static_cast<std::uint8_t>(month), static_cast<std::uint8_t>(day - start + 1), leap};
}

std::optional<Date> solar_date(const LunarDate &lunar, double zone) {
  if (lunar.month < 1 || lunar.month > 12 || lunar.day < 1 || lunar.day > 30) return std::nullopt;
  // lunar_date gives no other years, so the check below would refuse them anyway.
  if (lunar.year < FIRST_YEAR - 1 || lunar.year > LAST_YEAR) return std::nullopt;

  const std::int32_t first = lunar.month <= 10 ? lunar.year - 1 : lunar.year;
  const std::int64_t a11 = month_11(first, zone);
  const std::int64_t b11 = month_11(first + 1, zone);
  std::int64_t off = lunar.month >= 11 ? lunar.month - 11 : lunar.month + 1;
  if (b11 - a11 <= 365) {
    if (lunar.leap) return std::nullopt;
  } else {
    const std::int64_t leap_off = leap_offset(a11, zone);
    if (lunar.leap && lunar.month != leap_month_of(leap_off)) return std::nullopt;
    if (lunar.leap || off >= leap_off) ++off;
  }
  const Date candidate = date_of_day(new_moon_day(lunation_of(a11) + off, zone) + lunar.day - 1);
  // Day 30 of a 29-day month lands in the next month and reads back differently.
  if (lunar_date(candidate, zone) != lunar) return std::nullopt;
  return candidate;
}

std::optional<Festival> festival(Date date, double zone) {
  const std::int64_t day = julian_day(date);
  if (solar_sector(static_cast<double>(day) - 0.5 - zone) == 17 &&
      solar_sector(static_cast<double>(day + 1) - 0.5 - zone) == 18) {
    return Festival::Solstice;
  }
  const auto lunar = lunar_date(date, zone);
  if (!lunar || lunar->leap) return std::nullopt;
  if (lunar->month == 1 && lunar->day <= 3) return Festival::Tet;
  if (lunar->month == 8 && lunar->day == 14) return Festival::MidAutumnEve;
  if (lunar->month == 8 && lunar->day == 15) return Festival::MidAutumn;
  return std::nullopt;
}

}  // namespace internal
}  // namespace gornbrim::season
