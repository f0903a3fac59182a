// The world record: the whole game world as one record of kind World under a fixed id, one key
// per tile, find, building, name, keep, decoration …, so that two devices merge key by key. Its
// key grammar, the view `World`, the edits (they check only the shape of what they write, and
// never remove a key: clearing writes Null) and the readers of the keys outside the view.
//
// Reading a world record never fails: what does not fit the grammar is skipped, and texts and
// counts from other devices are taken as stored. A refused edit leaves the record as it was.
// Plain values and pure functions; safe from any thread.
#pragma once

#include <compare>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <string_view>

#include "core/domain/civil_time.h"
#include "core/domain/errors.h"
#include "core/domain/ids.h"
#include "core/domain/record.h"

namespace gornbrim {

// A map tile: x the column from the west edge, y the row from the north edge. Ordered by x,
// then y.
struct Tile {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  auto operator<=>(const Tile &) const = default;
};

// The view of one region. Names are what the user typed, so they stay out of the debug text.
struct RegionState {
  std::set<Tile> revealed{};
  std::set<std::string, std::less<>> found{};
  std::map<std::string, Date, std::less<>> built{};
  std::map<std::string, std::string, std::less<>> names{};  // landmark id → name
  std::map<std::string, std::int64_t, std::less<>> kept{};  // keepsake id → days kept
  std::map<std::string, Date, std::less<>> kept_on{};       // keepsake id → last day kept

  bool is_empty() const;
  bool operator==(const RegionState &) const = default;
};

// "RegionState { revealed: 2, found: [shell], built: {hut: 2026-03-01}, names: [gate], kept: {…},
// kept_on: {…} }": the number of tiles and the landmark ids only.
std::string debug_text(const RegionState &state);
inline void PrintTo(const RegionState &state, std::ostream *out) { *out << debug_text(state); }

// What a world region's camp slot holds: a find of `region`, or a keepsake kept there.
enum class DecoKind : std::uint8_t { Found = 0, Kept = 1 };

struct DecoItem {
  DecoKind kind = DecoKind::Found;
  std::string region{};
  std::string id{};
  auto operator<=>(const DecoItem &) const = default;
};

// The typed view of the world record. Defaults stand where a key is absent or holds another
// kind of value; a region is present once one of its keys was accepted.
struct World {
  RecordId id{};
  std::uint64_t seed = 0;  // the bits of the "seed" Int; 0 until the world is created
  std::int64_t content_version = 1;
  std::map<std::string, RegionState, std::less<>> regions{};
  bool enabled = true;

  // WrongKind for a record of another kind; nothing else fails.
  static std::expected<World, DecodeError> from_record(const Record &record);
  // A new record holding only the view's keys, every one with `stamp`. Only for a world that is
  // not stored yet: a stored one is changed with the edits, which keep the keys the view lacks.
  Record to_record(Hlc stamp) const;

  // The region's state, or `world::EMPTY`.
  const RegionState &region(std::string_view region_id) const;
  // The region's state, created empty when missing.
  RegionState &region_mut(std::string_view region_id);

  bool operator==(const World &) const = default;
};

// The seed, switch, version and each region's debug text.
std::string debug_text(const World &world);
inline void PrintTo(const World &world, std::ostream *out) { *out << debug_text(world); }

namespace world {

// The world record's fixed id, 3041d000-5500-4000-8000-3041d0005501.
inline constexpr RecordId record_id{
    RecordId::Bytes{0x30, 0x41, 0xd0, 0x00, 0x55, 0x00, 0x40, 0x00, 0x80, 0x00, 0x30, 0x41, 0xd0, 0x00, 0x55, 0x01}};

// The state of every region that has none; shared and immutable.
extern const RegionState EMPTY;

// A world identifier (region, find, building, landmark, keepsake, slot, style, board, week):
// 1 to 32 bytes of 0-9, "_" and a-z.
bool valid_id(std::string_view text);

// A plain unsigned decimal of at most 65535: digits with an optional leading "+".
std::optional<std::uint16_t> read_u16(std::string_view text);

struct KeyParts {
  std::string_view region;
  std::string_view rest;  // within `key`, or the literal "one"
  bool operator==(const KeyParts &) const = default;
};
// A key of `prefix` whose region segment is left out for region "one": "tile/3,4" is ("one",
// "3,4"), "tile/two/3,4" is ("two", "3,4"). None when the key lacks the prefix or its segment is
// not an id or is "one". The rest is the caller's to judge.
std::optional<KeyParts> split(std::string_view key, std::string_view prefix);
// A key of `prefix` that always names its region ("kept/one/lamp"); both parts must be ids.
std::optional<KeyParts> split_kept(std::string_view key, std::string_view prefix);

// The edits: each checks its arguments in order (the first refusal is returned and nothing is
// written), then sets its keys with `stamp`.

// "tile/" seg x "," y = true. x and y must be below 1024.
std::expected<void, ValidationError> reveal(Record &record, std::string_view region, std::uint16_t x, std::uint16_t y,
                                            Hlc stamp);
// "found/" seg id = true.
std::expected<void, ValidationError> find(Record &record, std::string_view region, std::string_view find_id, Hlc stamp);
// "built/" seg id = the day, unless that key holds anything already: the first build stays.
std::expected<void, ValidationError> build(Record &record, std::string_view region, std::string_view building_id,
                                           Date day, Hlc stamp);
// "name/" seg id = the text as given; one line of at most 60 characters.
std::expected<void, ValidationError> name(Record &record, std::string_view region, std::string_view landmark_id,
                                          std::string_view text, Hlc stamp);
// Names the gate (landmark "gate") every time; "gate/" region = the day only the first time.
std::expected<void, ValidationError> open_gate(Record &record, std::string_view region, std::string_view gate_name,
                                               Date day, Hlc stamp);
// Counts the keepsake once per day: true when it counted, false (nothing written) when it was
// kept on that day already.
std::expected<bool, ValidationError> keep(Record &record, std::string_view region, std::string_view item_id, Date day,
                                          Hlc stamp);
// Puts the item in the slot, clearing any other slot of the region that holds it, or empties
// the slot when no item is given.
std::expected<void, ValidationError> place(Record &record, std::string_view region, std::string_view slot_id,
                                           const std::optional<DecoItem> &item, Hlc stamp);
// "lantern/" region = the style, or Null for none.
std::expected<void, ValidationError> set_lantern(Record &record, std::string_view region,
                                                 std::optional<std::string_view> style, Hlc stamp);
void set_enabled(Record &record, bool on, Hlc stamp);
// "wild/" board "/" index = the packed placement.
std::expected<void, ValidationError> wild_place(Record &record, std::string_view board, std::uint16_t index,
                                                std::int64_t value, Hlc stamp);
// "expedition/" week = the choice as given; one line of at most 36 characters.
std::expected<void, ValidationError> expedition_choose(Record &record, std::string_view week, std::string_view choice,
                                                       Hlc stamp);

// The readers: what does not fit is left out.

// Slot id → the item standing there. An item standing in several slots (placed on two devices)
// counts in the one with the latest stamp; among equal stamps, the smallest slot id.
std::map<std::string, DecoItem, std::less<>> deco(const Record &record, std::string_view region);
std::optional<std::string> lantern(const Record &record, std::string_view region);
std::optional<Date> gate_opened(const Record &record, std::string_view region);
// Patch index → packed placement. Two keys of one index ("7", "07"): the later key wins.
using WildPlacements = std::map<std::uint16_t, std::int64_t>;
WildPlacements wild_placements(const Record &record, std::string_view board);
// Week key → chosen challenge, any text.
using ExpeditionChoices = std::map<std::string, std::string, std::less<>>;
ExpeditionChoices expedition_choices(const Record &record);

}  // namespace world
}  // namespace gornbrim
