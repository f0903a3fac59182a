/*
 * Converts tiles to text keys and bridge structs, buildings to ids, and all of them back. The two
 * parsers return nothing for text they don't recognise, so a caller can tell bad input from a real
 * value. The ids are written down once, in buildingId, and buildingOf searches through it.
 */
#include "app/src/world/tile.h"

#include <QStringList>

namespace brimgorn {

QString tileKey(Tile tile) { return QString::number(tile.x) + QLatin1Char(',') + QString::number(tile.y); }

// "3,7" gives {3, 7}. "3" and "3,7,1" fail on the part count; "3," still splits into two parts,
// but the empty one is no number. Negative numbers pass, as no range is checked.
std::optional<Tile> parseTileKey(const QString &key) {
  const QStringList parts = key.split(QLatin1Char(','));
  if (parts.size() != 2) return std::nullopt;
  bool xOk = false;
  bool yOk = false;
  const int x = parts[0].toInt(&xOk);
  const int y = parts[1].toInt(&yOk);
  // toInt gives 0 on failure, so only the flags tell a bad part from a true coordinate 0.
  if (!xOk || !yOk) return std::nullopt;
  return Tile{x, y};
}

Tile tileOf(const bridge::TileDto &dto) { return {dto.x, dto.y}; }

bridge::TileDto tileDto(Tile tile) { return {static_cast<std::uint16_t>(tile.x), static_cast<std::uint16_t>(tile.y)}; }

QString buildingId(Building building) {
  switch (building) {
    case Building::lighthouse:
      return QStringLiteral("lighthouse");
    case Building::observatory:
      return QStringLiteral("observatory");
    case Building::bridge:
      return QStringLiteral("bridge");
    case Building::restCamp:
      return QStringLiteral("rest_camp");
    case Building::lanternTrees:
      return QStringLiteral("lantern_trees");
    case Building::ropeBridge:
      return QStringLiteral("rope_bridge");
    case Building::mistShrine:
      return QStringLiteral("mist_shrine");
    case Building::reedLanterns:
      return QStringLiteral("reed_lanterns");
    case Building::ferry:
      return QStringLiteral("ferry");
    case Building::moonPavilion:
      return QStringLiteral("moon_pavilion");
    case Building::windChimes:
      return QStringLiteral("wind_chimes");
    case Building::ropeSpan:
      return QStringLiteral("rope_span");
    case Building::ridgeHut:
      return QStringLiteral("ridge_hut");
    case Building::paperLanterns:
      return QStringLiteral("paper_lanterns");
    case Building::lanternBoat:
      return QStringLiteral("lantern_boat");
    case Building::valleyHall:
      return QStringLiteral("valley_hall");
    case Building::watchLamps:
      return QStringLiteral("watch_lamps");
    case Building::moatBridge:
      return QStringLiteral("moat_bridge");
    case Building::citadelHall:
      return QStringLiteral("citadel_hall");
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::optional<Building> buildingOf(const QString &id) {
  // A new building must be in allBuildings as well as in the switch, or its id is never found
  // here.
  for (Building building : allBuildings) {
    if (buildingId(building) == id) return building;
  }
  return std::nullopt;
}

}  // namespace brimgorn
