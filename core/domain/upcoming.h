// The sections of the upcoming view: the seven days after today one by one, then whole months
// up to the end of the third month after the current one. Pure date computation; dates that
// would leave the calendar's range give no window and no sections, never an error.
#pragma once

#include <optional>
#include <vector>

#include "core/domain/civil_time.h"

namespace gornbrim::upcoming {

struct Window {
  Date first;  // the day after today
  Date last;   // the last day of the third month after today's
  bool operator==(const Window &) const = default;
};

struct Section {
  enum class Kind { Day, Month };
  Kind kind;
  Date date;  // the day, or the first day of the month
  bool operator==(const Section &) const = default;
};

std::optional<Window> window(Date today);
// None for a date outside the window.
std::optional<Section> section_of(Date today, Date date);
// In display order.
std::vector<Section> sections(Date today);

}  // namespace gornbrim::upcoming
