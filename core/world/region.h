// The six regions of the world as compiled-in tables (tile maps, buildings, landmarks, finds),
// their lookups, and the seeded placement of each region's finds, which is never stored but
// recomputed from the world seed. The tables and seeded.h fix every world's finds: neither may
// change once a world exists. Lookups are pure, never fail (a tile off the map gives false or
// none) and allocate nothing; placement is pure, deterministic and always ends. The tables are
// read-only statics: any thread, no lock.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ranges>
#include <span>
#include <string_view>
#include <vector>

#include "core/domain/world.h"

namespace gornbrim {

// Where a find may lie.
enum class Zone : std::uint8_t {
  Anywhere = 0,
  CampSide = 1,  // south of the river: y > bridge_row
  NearCamp = 2,  // at most 3 columns and 3 rows from the camp
  Outer = 3,     // on the map, outside the first block
};

// A building's effect, in the bridge's order.
enum class BuildingKind : std::uint8_t { LanternBonus = 0, SeeFinds = 1, Cross = 2, RestWelcome = 3 };

struct BuildingDef {
  std::string_view id{};
  std::string_view plan{};  // the find that must be found in the same region first
  Tile site{};              // a crossing stands on the water row; its access tile is south of it
  std::uint32_t cost = 0;
  std::uint16_t size = 1;  // tiles along the row, east from the site
  BuildingKind kind = BuildingKind::LanternBonus;
};

struct Landmark {
  std::string_view id{};
  std::uint16_t x = 0;
  std::uint16_t y = 0;
};

struct ZonedFind {
  std::string_view id{};
  Zone zone = Zone::Anywhere;
};

// Finds placed after a region's main finds: on uniformly drawn first-block tiles, or (cover)
// spread to cover the outer area.
struct FindList {
  std::span<const ZonedFind> finds{};
  std::uint64_t salt = 0;
  bool cover = false;
};

// Revealing a tile of `letter` also reveals up to `count` neighbours of that letter.
struct Cluster {
  char letter = 0;
  std::uint8_t count = 0;
};

// The tiles of a rectangle, row by row from the north, west to east within a row.
class TileRect : public std::ranges::view_interface<TileRect> {
 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = Tile;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(std::uint32_t x, std::uint32_t y, std::uint32_t x0, std::uint32_t x_end)
        : _x(x), _y(y), _x0(x0), _x_end(x_end) {}
    Tile operator*() const { return {static_cast<std::uint16_t>(_x), static_cast<std::uint16_t>(_y)}; }
    iterator &operator++() {
      if (++_x == _x_end) {
        _x = _x0;
        ++_y;
      }
      return *this;
    }
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator &other) const { return _x == other._x && _y == other._y; }

   private:
    std::uint32_t _x = 0, _y = 0, _x0 = 0, _x_end = 0;
  };

  TileRect() = default;
  // Columns x0 to x_end - 1, rows y0 to y_end - 1; empty when either span is.
  TileRect(std::uint32_t x0, std::uint32_t y0, std::uint32_t x_end, std::uint32_t y_end)
      : _x0(x0), _y0(x0 < x_end && y0 < y_end ? y0 : y_end), _x_end(x_end), _y_end(y_end) {}

  iterator begin() const { return {_x0, _y0, _x0, _x_end}; }
  iterator end() const { return {_x0, _y_end, _x0, _x_end}; }
  std::size_t size() const { return std::size_t{_x_end - _x0} * (_y_end - _y0); }
  bool contains(Tile t) const { return _x0 <= t.x && t.x < _x_end && _y0 <= t.y && t.y < _y_end; }

 private:
  std::uint32_t _x0 = 0, _y0 = 0, _x_end = 0, _y_end = 0;
};

struct RegionDef;

// Every find a region can yield: its main finds, then each further list's, in order.
class FindIds : public std::ranges::view_interface<FindIds> {
 public:
  class iterator {
   public:
    using iterator_concept = std::forward_iterator_tag;
    using value_type = ZonedFind;
    using difference_type = std::ptrdiff_t;
    iterator() = default;
    iterator(const RegionDef *def, std::size_t list, std::size_t index);
    const ZonedFind &operator*() const;
    iterator &operator++();
    iterator operator++(int) {
      iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const iterator &other) const { return _list == other._list && _index == other._index; }

   private:
    std::span<const ZonedFind> current() const;
    void skip_empty();

    const RegionDef *_def = nullptr;
    std::size_t _list = 0;  // 0 the main finds, k the list pools[k - 1]
    std::size_t _index = 0;
  };

  explicit FindIds(const RegionDef &def) : _def(&def) {}
  iterator begin() const;
  iterator end() const;

 private:
  const RegionDef *_def;
};

// One region's content. Tiles are (x, y): x from the west edge, y from the north edge.
struct RegionDef {
  std::string_view id{};
  std::span<const std::string_view> rows{};  // north to south, one letter per tile
  std::span<const Tile> free{};              // the 3 × 3 block around the camp: explored, free
  std::span<const BuildingDef> buildings{};
  std::span<const Landmark> landmarks{};  // the first stands on the gate tile
  std::span<const ZonedFind> finds{};     // the main finds, in placement order
  std::span<const FindList> pools{};
  std::uint16_t block_landmarks = 3;  // the leading landmarks that lie in the first block
  Tile camp{};
  Tile gift{};  // fogged at the start, but free to reveal
  Tile gate{};  // revealed only after a milestone; the gate opens on it
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t bridge_row = 0;  // the water row; north of it needs a crossing
  std::uint16_t block_width = 0;
  std::uint16_t block_height = 0;
  std::optional<Cluster> cluster{};

  // The letter of the tile: byte x of row y, none off the rows.
  std::optional<char> letter(std::uint16_t x, std::uint16_t y) const;
  bool is_water(std::uint16_t x, std::uint16_t y) const { return letter(x, y) == 'w'; }
  bool is_shoal(std::uint16_t x, std::uint16_t y) const { return letter(x, y) == 'a'; }
  bool in_cluster(std::uint16_t x, std::uint16_t y) const;
  // One of the free tiles, or the gift tile.
  bool is_free(std::uint16_t x, std::uint16_t y) const;
  // One of the free tiles: the gift is not.
  bool in_free_block(Tile t) const;
  // The first landmark, in table order, on the tile.
  const Landmark *landmark_at(std::uint16_t x, std::uint16_t y) const;
  // This region's building of that id.
  const BuildingDef *building(std::string_view building_id) const;

  FindIds find_ids() const { return FindIds(*this); }
  // x < block_width, y < block_height (within the map).
  TileRect first_block() const;
  TileRect all_tiles() const { return {0, 0, width, height}; }
  // A tile's reach: the 5 × 5 square centred on it, clipped to the map.
  TileRect around(std::uint16_t x, std::uint16_t y) const;
  // The first-block tiles that are not water, not free and not the gift, in first-block order.
  auto must_cover() const {
    return first_block() | std::views::filter([this](Tile t) { return !is_water(t.x, t.y) && !is_free(t.x, t.y); });
  }
};

struct Find {
  std::string_view id{};  // always a table's static id
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  bool operator==(const Find &) const = default;
};

// A region's finds as placed for one world seed: the main finds, then each further list's.
struct Region {
  std::vector<Find> finds{};
  // The first find, in placement order, on the tile.
  std::optional<std::string_view> find_at(std::uint16_t x, std::uint16_t y) const;
  bool operator==(const Region &) const = default;
};

namespace region {

// The chain order, which is also the order of every scan over all regions.
extern const std::array<RegionDef, 6> REGIONS;
// Regions announced to the interface that have no content yet.
inline constexpr std::array<std::string_view, 1> COMING{"six"};

// The definition of exactly this id, or none.
const RegionDef *by_id(std::string_view id);

// The world seed itself for "one"; splitmix64(world seed XOR fnv1a64(id)) for any other id.
std::uint64_t region_seed(std::uint64_t world_seed, std::string_view id);

// The finds' tiles. No two share a tile; none lies on water, a free, gift, building or landmark
// tile, or outside its zone; main and scattered finds lie in the first block. Attempts (each its
// own stream) run until every first-block land tile lies in the reach of a first-block landmark
// or a main find; after seeded::ATTEMPT_CAP failed attempts the best one is taken (the most main
// finds, then the fewest uncovered tiles, then the earliest), placing what fits.
Region place(const RegionDef &def, std::uint64_t region_seed);
Region place_in_vault(const RegionDef &def, std::uint64_t world_seed);

}  // namespace region
}  // namespace gornbrim

// Their iterators outlive the range objects (they refer to the tables, or to nothing).
template <>
inline constexpr bool std::ranges::enable_borrowed_range<gornbrim::TileRect> = true;
template <>
inline constexpr bool std::ranges::enable_borrowed_range<gornbrim::FindIds> = true;
