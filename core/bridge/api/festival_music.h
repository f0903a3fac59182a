// Module festival_music of the world API: the festival tune a date calls for. Pure: it reads no
// store and no clock and never fails, so the interface layer may ask it on its own thread.
#pragma once

#include <optional>
#include <string_view>

#include "core/domain/civil_time.h"

namespace gornbrim::api::festival_music {

// "tet", "mid_autumn" (its eve too) or "winter_solstice"; none on other days.
std::optional<std::string_view> tune(Date date);

}  // namespace gornbrim::api::festival_music
