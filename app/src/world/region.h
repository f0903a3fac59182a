// One region of the world as the map, the reveal checks and the renderer query it, built once
// from the core's RegionDto: the letter grid, the fixed tiles, landmarks, building sites and
// finds with their sprites, and the cluster of tiles a reveal takes along. Immutable, so it may
// be read from anywhere; the queries are pure.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

#include "app/src/world/tile.h"
#include "bridge_client/dto.h"

namespace brimgorn {

struct Landmark {
  QString id;
  Tile tile;
  bool operator==(const Landmark &) const = default;
};

struct Item {
  QString id;      // the find id
  QString sprite;  // the atlas sprite that draws it
  Tile tile;
  bool operator==(const Item &) const = default;
};

struct Site {
  Tile tile;
  bridge::EffectDto effect = bridge::EffectDto::lanternBonus;
  int size = 0;  // width in tiles
  int cost = 0;  // light
  QString plan;  // the find that unlocks the building
  bool operator==(const Site &) const = default;
};

class Region {
 public:
  // The empty region of the placeholder state: no tiles, gift and gate at (-1, -1).
  Region() = default;
  static Region of(const bridge::RegionDto &dto);

  QString id;
  int width = 0;
  int height = 0;
  int bridgeRow = 0;
  QList<QString> rows;
  std::vector<Tile> freeTiles;
  Tile camp;
  Tile gift{-1, -1};
  Tile gate{-1, -1};
  std::vector<Landmark> landmarks;
  // In the core's site order.
  std::vector<std::pair<Building, Site>> sites;
  std::vector<Item> items;
  std::optional<QString> clusterLetter;
  int clusterSize = 0;

  bool inBounds(Tile tile) const;
  bool isWater(Tile tile) const;
  bool isShoal(Tile tile) const;
  bool inCluster(Tile tile) const;
  bool isGift(Tile tile) const { return tile == gift; }
  // The first landmark on the gate tile, else "pillar".
  QString gateLandmark() const;
  // The first building whose site lets the walker cross the river.
  std::optional<Building> crossing() const;
  std::vector<Building> seeingFinds() const;
  const Site *site(Building building) const;

  bool operator==(const Region &) const = default;

 private:
  // The ground letter of an in-bounds tile; nothing outside.
  std::optional<QChar> letter(Tile tile) const;
  bool landmarkOn(Tile tile) const;
  friend std::vector<Tile> clusterTiles(const Region &, Tile,
                                        const std::function<bool(Tile, const std::set<Tile> &)> &);
};

// The tiles a reveal of `tile` takes along (never the tile itself): its direct neighbours left,
// right, up, down with the cluster letter and no landmark, that `accept` allows given those taken
// so far, at most clusterSize of them.
std::vector<Tile> clusterTiles(const Region &region, Tile tile,
                               const std::function<bool(Tile, const std::set<Tile> &)> &accept);

// The atlas sprite of a find: one of the item sprites by the find's kind, "item_crystal" for an
// id the table lacks.
QString findSprite(const QString &findId);
// Whether the find-sprite table names the id.
bool hasFindSprite(const QString &findId);

}  // namespace brimgorn
