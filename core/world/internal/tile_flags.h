// A flag for each tile of a region's map, for the day's draws that test every tile against the
// same few fixed tiles (free, gift, gate, landmarks, footprints). Internal to core/world.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/domain/world.h"
#include "core/world/region.h"

namespace gornbrim::internal {

class TileFlags {
 public:
  explicit TileFlags(const RegionDef &def)
      : _width(def.width), _height(def.height), _flags(_width * _height), _data(_flags.data()) {}
  TileFlags(TileFlags &&) = default;  // the buffer, and so the pointer, moves with it
  TileFlags(const TileFlags &) = delete;
  TileFlags &operator=(const TileFlags &) = delete;

  // Off the map: nothing is set, and nothing is read as set.
  void set(Tile t) {
    if (t.x < _width && t.y < _height) _data[index(t)] = 1;
  }
  bool operator[](Tile t) const { return t.x < _width && t.y < _height && _data[index(t)] != 0; }

  // Every building's footprint: its `size` tiles from the site eastward on the site's row.
  void set_footprints(const RegionDef &def) {
    for (const BuildingDef &b : def.buildings) {
      for (std::size_t i = 0; i < b.size; ++i) {
        const std::size_t x = b.site.x + i;
        if (x < _width) set({static_cast<std::uint16_t>(x), b.site.y});
      }
    }
  }
  void set_landmarks(const RegionDef &def) {
    for (const Landmark &l : def.landmarks) set({l.x, l.y});
  }

 private:
  std::size_t index(Tile t) const { return std::size_t{t.x} * _height + t.y; }

  std::size_t _width, _height;
  std::vector<std::uint8_t> _flags;
  // Read and written through a pointer: the sanitized test build links this file's inline
  // functions with the unoptimised copies of the tests, so no vector operator sits in the loop.
  std::uint8_t *_data;
};

}  // namespace gornbrim::internal
