// Times and dues written as text in tests: "2026-03-08T07:30:00" as a UTC instant or a
// wall-clock time, "2026-03-08" as a date.
#pragma once

#include <chrono>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/record.h"
#include "core/domain/zones.h"

namespace gornbrim::testing {

inline LocalDateTime local(std::string_view text) { return parse_local(text).value(); }
inline Date date(std::string_view text) { return parse_date(text).value(); }

inline Instant instant(std::string_view text) {
  LocalDateTime l = local(text);
  return Instant{std::chrono::sys_days{l.date}.time_since_epoch() + l.time};
}

inline std::string utc_text(Instant t) { return format_local(zones::to_local(zones::utc(), t)); }

inline Due timed(std::string_view when, std::string_view tz) { return DueDateTime{local(when), std::string(tz)}; }
inline Due all_day(std::string_view day) { return date(day); }

// Empty fields kept, a trailing separator gives none.
inline std::vector<std::string> split(const std::string &text, char sep) {
  std::vector<std::string> out;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, sep)) out.push_back(part);
  return out;
}

}  // namespace gornbrim::testing
