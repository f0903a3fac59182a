// Festivals and their gifts: Tet, mid-autumn and the winter solstice of the lunisolar calendar
// (season.h) each offer a gift of the year, ready once something is completed since the festival
// began. A received gift is stored in the world as a find whose id is the gift's id, so that id
// format is stored data. Pure functions over borrowed inputs: nothing here writes or fails; any
// thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/world.h"
#include "core/world/ledger.h"

namespace gornbrim::festival {

// Also the sort order of kinds.
enum class Kind : std::uint8_t { Tet = 0, MidAutumn = 1, Solstice = 2 };

struct Gift {
  std::string_view name{};  // always one of the gift tables' static names
  std::int32_t year = 0;    // the Gregorian year of the festival day
  Kind kind = Kind::Tet;

  // The table's gift of the kind for the year: 2026 takes each table's first entry, and the
  // entries repeat in both directions.
  static Gift of(Kind kind, std::int32_t year);
  // "mooncake_2027": the name, "_" and the year in decimal without leading zeros.
  std::string id() const;
  // One of the eleven gift names, "_" and exactly four ASCII digits (leading zeros allowed); the
  // year need not be the one the tables give the name. None for anything else.
  static std::optional<Gift> parse(std::string_view text);

  bool operator==(const Gift &) const = default;
};

// The kind of a date's festival: the mid-autumn eve and day are one kind.
std::optional<Kind> kind(Date date);
// The world's backdrop: "tet", "moon" for mid-autumn eve and day, "frost" on the solstice, ""
// on other days.
std::string_view scene(Date date);
// The gift of the date's festival and Gregorian year.
std::optional<Gift> gift(Date date);
bool is_gift(std::string_view text);

// The first day of the festival run that holds `date` (lunar 1/1 within Tet, 8/14 within
// mid-autumn), at most three days back; `date` itself on other days.
Date window_start(Date date);

struct Offer {
  // In the order of the bridge's offer enumeration (none, needTask, ready, received).
  enum class Status : std::uint8_t { None = 0, NeedTask = 1, Ready = 2, Received = 3 };
  Status status = Status::None;
  std::optional<Gift> gift{};  // the day's gift, unless None

  bool operator==(const Offer &) const = default;
};

// Received when any region has found the gift's id; otherwise Ready when a completion is dated
// from the window's start to `date`, NeedTask when none is; None on days without a festival.
Offer offer(const World &world, std::span<const Completion> completions, Date date);

struct ReceivedGift {
  std::string region;
  Gift gift;
  bool operator==(const ReceivedGift &) const = default;
};

// The gifts among the regions' found ids, by year, kind, name; a gift found in several regions
// once, with the smallest region id.
std::vector<ReceivedGift> received(const World &world);

}  // namespace gornbrim::festival
