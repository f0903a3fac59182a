// Camp decorations and lantern styles: region "one"'s twelve decoration slots and its lantern
// post, which items the player owns (finds of any region, keepsakes kept at least once) and in
// which order they are listed, and the checks a placement or a style passes before the store
// writes it. The tables are constants; the rules are pure over borrowed inputs, refuse with a
// DecoDeny and never fail otherwise; any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/domain/world.h"
#include "core/world/region.h"

namespace gornbrim {

// Why a decoration request is refused, in the bridge's order.
enum class DecoDeny : std::uint8_t {
  NoSuchSlot = 0,   // not a slot of the region, or its tile is not open
  NotOwned = 1,     // the item to place is not owned
  NoSuchStyle = 2,  // not one of the four styles, or the region is not "one"
};

namespace deco {

struct Slot {
  std::string_view id{};
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  bool operator==(const Slot &) const = default;
};

// Region "one"'s slots in the order the decoration view lists them. The first four stand in the
// free block, open from the start; the others open with their tile. "outer_e" stands at (7, 15)
// because (7, 16) is the gift tile.
inline constexpr std::array<Slot, 12> ONE_SLOTS{{
    {"north", 5, 15},
    {"east", 6, 16},
    {"south", 5, 17},
    {"southeast", 6, 17},
    {"outer_nw", 3, 14},
    {"outer_n", 5, 14},
    {"outer_ne", 7, 14},
    {"outer_w", 3, 16},
    {"outer_e", 7, 15},
    {"outer_sw", 3, 18},
    {"outer_s", 5, 18},
    {"outer_se", 7, 18},
}};

// The first is the default, which the world stores as an absent value.
inline constexpr std::array<std::string_view, 4> LANTERN_STYLES{"camp", "paper", "brass", "moonglass"};

// Region "one"'s lantern post, beside the camp.
inline constexpr Tile LANTERN_POST{4, 17};

// The slot of exactly that id (bytes, case-sensitive); only region "one" has slots.
std::optional<Slot> slot(const RegionDef &def, std::string_view slot_id);
// The slot's tile is a free tile or revealed.
bool is_open(const RegionDef &def, const World &world, const Slot &slot);
// A find in its region's found ids, or a keepsake kept there more than 0 times.
bool owns(const World &world, const DecoItem &item);
// Every owned item, copies of the texts: the finds of every region (regions in id order), then
// the kept keepsakes of every region; within a region in table order (the region's finds,
// keepsake::ONE), then ids the tables lack by their bytes.
std::vector<DecoItem> owned(const World &world);

// The slot exists; then clearing (no item) is allowed even on a hidden tile; placing needs an
// open tile and an owned item. Any region's item may decorate the slot.
std::optional<DecoDeny> check_place(const RegionDef &def, const World &world, std::string_view slot_id,
                                    const std::optional<DecoItem> &item);
// One of the four styles exactly, in region "one".
std::optional<DecoDeny> check_lantern(const RegionDef &def, std::string_view style);
// The table's text of a stored style: "camp" for an absent value and any text outside the table.
std::string_view lantern_style(std::optional<std::string_view> stored);

}  // namespace deco
}  // namespace gornbrim
