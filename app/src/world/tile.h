// The world's two small value types on the interface side: a tile (x from the west, y from the
// north) with its key text, and the buildings in the order every "try each building" follows,
// each with the core's id. Plain values, no state.
#pragma once

#include <QString>

#include <array>
#include <compare>
#include <optional>

#include "bridge_client/dto.h"

namespace brimgorn {

struct Tile {
  int x = 0;
  int y = 0;
  auto operator<=>(const Tile &) const = default;
};

// Decimal x, ",", decimal y.
QString tileKey(Tile tile);
// A key of exactly two comma-separated integers; nothing for any other text.
std::optional<Tile> parseTileKey(const QString &key);

Tile tileOf(const bridge::TileDto &dto);
// Coordinates come from a region's own bounds, which fit 16 bits.
bridge::TileDto tileDto(Tile tile);

enum class Building {
  lighthouse,
  observatory,
  bridge,
  restCamp,
  lanternTrees,
  ropeBridge,
  mistShrine,
  reedLanterns,
  ferry,
  moonPavilion,
  windChimes,
  ropeSpan,
  ridgeHut,
  paperLanterns,
  lanternBoat,
  valleyHall,
  watchLamps,
  moatBridge,
  citadelHall,
};
inline constexpr std::array<Building, 19> allBuildings{
    Building::lighthouse,   Building::observatory,   Building::bridge,      Building::restCamp,
    Building::lanternTrees, Building::ropeBridge,    Building::mistShrine,  Building::reedLanterns,
    Building::ferry,        Building::moonPavilion,  Building::windChimes,  Building::ropeSpan,
    Building::ridgeHut,     Building::paperLanterns, Building::lanternBoat, Building::valleyHall,
    Building::watchLamps,   Building::moatBridge,    Building::citadelHall};

// The core's id ("lighthouse", "wind_chimes", …).
QString buildingId(Building building);
// The building with that id; nothing for an id of none.
std::optional<Building> buildingOf(const QString &id);

}  // namespace brimgorn
