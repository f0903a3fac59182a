// Module festival_music: a date's festival tune.
#include "core/bridge/api/festival_music.h"

#include <string>

#include "bridge_core/api.h"
#include "core/world/season.h"

namespace gornbrim::api::festival_music {

// The views returned point at string literals, so they stay valid after the call.
std::optional<std::string_view> tune(Date date) {
  const std::optional<Festival> festival = season::festival(date);
  if (!festival) return std::nullopt;
  switch (*festival) {
    case Festival::Tet:
      return "tet";
    case Festival::MidAutumnEve:
    case Festival::MidAutumn:
      return "mid_autumn";
    case Festival::Solstice:
      return "winter_solstice";
  }
  // Reached only for a festival that none of the cases above names; it has no tune.
  return std::nullopt;
}

// A text that is no date has no tune.
std::optional<std::string> world_festival_music(std::string date) {
  // A day the calendar lacks counts as no date too: "2026-02-30" gives none, not an error.
  const std::optional<Date> day = parse_date(date);
  if (!day) return std::nullopt;
  const std::optional<std::string_view> name = tune(*day);
  if (!name) return std::nullopt;
  // Copied into a string, so the reply owns its text.
  return std::string(*name);
}

}  // namespace gornbrim::api::festival_music
