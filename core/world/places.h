// Places and letters: the buildings and landmarks a region tells of and which of them the
// player has reached, the lamplighter's seven letters opening one after another, and the great
// lamp of region "five" burning toward its twenty-first night. Pure functions over borrowed
// inputs: no failure; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/world.h"
#include "core/world/region.h"

namespace gornbrim::places {

enum class Kind : std::uint8_t { Building = 0, Landmark = 1 };

struct Place {
  std::string_view id{};  // a building or landmark id of the region's table
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  Kind kind = Kind::Building;
  bool operator==(const Place &) const = default;
};

struct Reached {
  std::string_view id{};
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  Kind kind = Kind::Building;
  bool built = false;  // always false for a landmark
  bool operator==(const Reached &) const = default;
};

// When a letter opens.
struct Letter {
  enum class Condition : std::uint8_t { Always, GateOf, Landmark, Flag };
  Condition condition = Condition::Always;
  std::array<std::string_view, 2> regions{};  // GateOf: any of them (empty ones aside); Landmark: the first
  std::string_view landmark{};
};

// Letters 1 to 7, in order.
inline constexpr std::array<Letter, 7> LETTERS{{
    {Letter::Condition::Always},
    {Letter::Condition::GateOf, {"one"}},
    {Letter::Condition::GateOf, {"two"}},
    {Letter::Condition::GateOf, {"three"}},
    {Letter::Condition::GateOf, {"four_a", "four_b"}},
    {Letter::Condition::Landmark, {"five"}, "broken_tower"},
    {Letter::Condition::Flag},
}};

// The great lamp is the broken tower of region "five"; it is lit for good after this many nights.
inline constexpr Tile GREAT_LAMP{12, 4};
inline constexpr std::uint32_t LAMP_NIGHTS = 21;

struct Lamp {
  std::uint32_t nights = 0;  // at most LAMP_NIGHTS
  bool lit = false;
  bool operator==(const Lamp &) const = default;
};

// The buildings none of whose footprint tiles is free (a crossing told one row below its site),
// then the landmarks but the gate's and region "five"'s broken tower (told as the great lamp);
// each in table order.
std::vector<Place> places(const RegionDef &def);
// The places whose tile is revealed, built when the region records the building as built.
std::vector<Reached> reached(const RegionDef &def, const World &world);
// Whether letter 1 to 7 has its condition met on its own; false for other numbers.
bool letter_open(const World &world, std::uint8_t letter, bool flag);
// The letters from 1 up to, not including, the first closed one.
std::vector<std::uint8_t> open_letters(const World &world, bool flag);
// Once the great lamp's tile is revealed and the first gate of region four has opened (`since`):
// the days of `days` from then on, held at LAMP_NIGHTS, and whether they reached it.
std::optional<Lamp> great_lamp(const World &world, std::optional<Date> since, const std::set<Date> &days);

}  // namespace gornbrim::places
