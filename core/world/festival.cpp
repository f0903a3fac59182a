/*
 * Maps a date to its festival, the festival to a gift of the year, and the gift to an offer or a
 * list of those received. The calendar itself is asked through season::festival; the rest builds
 * on the kind derived from it. Gift ids tie the two halves together: offer looks for today's id
 * among the regions' finds, and received parses those finds back into gifts.
 */
#include "core/world/festival.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "core/world/season.h"

namespace gornbrim::festival {
namespace {

// The order of entries is part of the rule: Gift::of picks by position, so moving or adding one
// changes which gift other years get. The names are also stored inside ids, and parse no longer
// knows an id once its name is changed.
constexpr std::array<std::string_view, 4> TET_GIFTS{"banh_chung", "apricot_branch", "lucky_envelope", "kumquat"};
constexpr std::array<std::string_view, 4> MID_AUTUMN_GIFTS{"star_lantern", "mooncake", "carp_lantern", "lion_mask"};
constexpr std::array<std::string_view, 3> SOLSTICE_GIFTS{"rice_balls", "long_night_candle", "frost_star"};
constexpr Kind KINDS[] = {Kind::Tet, Kind::MidAutumn, Kind::Solstice};

std::span<const std::string_view> gifts_of(Kind kind) {
  switch (kind) {
    case Kind::Tet:
      return TET_GIFTS;
    case Kind::MidAutumn:
      return MID_AUTUMN_GIFTS;
    case Kind::Solstice:
      return SOLSTICE_GIFTS;
  }
  return TET_GIFTS;
}

std::optional<Kind> kind_of(std::optional<Festival> festival) {
  if (!festival) return std::nullopt;
  switch (*festival) {
    case Festival::Tet:
      return Kind::Tet;
    case Festival::MidAutumnEve:
    case Festival::MidAutumn:
      return Kind::MidAutumn;
    case Festival::Solstice:
      return Kind::Solstice;
  }
  return std::nullopt;
}

// The kind of the day `back` days before, none where that leaves the calendar.
std::optional<Kind> kind_before(Date date, int back) {
  const auto day = add_days(date, -back);
  return day ? kind(*day) : std::nullopt;
}

}  // namespace

Gift Gift::of(Kind kind, std::int32_t year) {
  const auto names = gifts_of(kind);
  const auto n = static_cast<std::int64_t>(names.size());
  // The remainder of a negative number is negative in C++, hence the second step: for 2025 and
  // four names, -1 % 4 = -1, then (-1 + 4) % 4 = 3, the last entry. The 64-bit year keeps the
  // subtraction from overflowing near the smallest int32.
  const std::int64_t index = ((std::int64_t{year} - 2026) % n + n) % n;
  return Gift{names[static_cast<std::size_t>(index)], year, kind};
}

std::string Gift::id() const { return std::string(name) + "_" + std::to_string(year); }

std::optional<Gift> Gift::parse(std::string_view text) {
  // The last "_" is the separator, as names such as "long_night_candle" contain some themselves.
  const std::size_t cut = text.rfind('_');
  if (cut == std::string_view::npos) return std::nullopt;
  const std::string_view digits = text.substr(cut + 1), name = text.substr(0, cut);
  // Exactly four digits also bounds the year to 9999, so the sum below cannot overflow.
  if (digits.size() != 4) return std::nullopt;
  std::int32_t year = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    year = year * 10 + (c - '0');
  }
  for (Kind kind : KINDS) {
    for (std::string_view known : gifts_of(kind)) {
      // Returns the table's own string and not the view into the text, so the gift outlives the
      // text it was parsed from.
      if (known == name) return Gift{known, year, kind};
    }
  }
  return std::nullopt;
}

std::optional<Kind> kind(Date date) { return kind_of(season::festival(date)); }

std::string_view scene(Date date) {
  const auto festival = season::festival(date);
  if (!festival) return "";
  switch (*festival) {
    case Festival::Tet:
      return "tet";
    case Festival::MidAutumnEve:
    case Festival::MidAutumn:
      return "moon";
    case Festival::Solstice:
      return "frost";
  }
  return "";
}

std::optional<Gift> gift(Date date) {
  const auto k = kind(date);
  if (!k) return std::nullopt;
  return Gift::of(*k, static_cast<int>(date.year()));
}

bool is_gift(std::string_view text) { return Gift::parse(text).has_value(); }

Date window_start(Date date) {
  const auto k = kind(date);
  if (!k) return date;
  // Looks back a day at a time until the kind changes. From 2026-02-19, the 18th and 17th are Tet
  // and the 16th is not, so the result is two days back. A day is dereferenced only after
  // kind_before matched it, which proves that it exists.
  if (kind_before(date, 1) != k) return date;
  if (kind_before(date, 2) != k) return *add_days(date, -1);
  return *add_days(date, kind_before(date, 3) == k ? -3 : -2);
}

Offer offer(const World &world, std::span<const Completion> completions, Date date) {
  const auto today = gift(date);
  if (!today) return {};
  const std::string id = today->id();
  // Asked before the completions, so a received gift stays Received even when nothing was
  // completed in the window.
  for (const auto &[region, state] : world.regions) {
    if (state.found.contains(id)) return {Offer::Status::Received, today};
  }
  const Date start = window_start(date);
  const bool done =
      std::ranges::any_of(completions, [&](const Completion &c) { return start <= c.date && c.date <= date; });
  return {done ? Offer::Status::Ready : Offer::Status::NeedTask, today};
}

std::vector<ReceivedGift> received(const World &world) {
  std::vector<ReceivedGift> gifts;
  for (const auto &[region, state] : world.regions) {
    for (const std::string &found : state.found) {
      if (auto parsed = Gift::parse(found)) gifts.push_back({region, *parsed});
    }
  }
  const auto same_gift = [](const Gift &g) { return std::tie(g.year, g.kind, g.name); };
  // Region is the last sort key, so among equal gifts the smallest region comes first. unique
  // ignores the region and keeps that first one.
  std::ranges::stable_sort(gifts, [&](const ReceivedGift &a, const ReceivedGift &b) {
    return std::tuple_cat(same_gift(a.gift), std::tie(a.region)) <
           std::tuple_cat(same_gift(b.gift), std::tie(b.region));
  });
  const auto repeated = std::ranges::unique(
      gifts, [&](const ReceivedGift &a, const ReceivedGift &b) { return same_gift(a.gift) == same_gift(b.gift); });
  gifts.erase(repeated.begin(), repeated.end());
  return gifts;
}

}  // namespace gornbrim::festival
