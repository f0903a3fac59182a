// The lunisolar calendar of season.h with its time zone as a parameter, for the tests that check
// it at UTC+8 against a table of the Chinese calendar. Internal to core/world: the world always
// computes at UTC+7, through season.h.
#pragma once

#include <cstdint>
#include <optional>

#include "core/domain/civil_time.h"
#include "core/world/season.h"

namespace gornbrim::season::internal {

// The zone as a fraction of a day.
inline constexpr double VIETNAM = 0.2916666666666667;  // 7/24

// The Julian day number of a date: days since 1970-01-01 plus 2440588.
std::int64_t julian_day(Date date);

std::optional<LunarDate> lunar_date(Date date, double zone);
std::optional<Date> solar_date(const LunarDate &lunar, double zone);
std::optional<Festival> festival(Date date, double zone);

}  // namespace gornbrim::season::internal
