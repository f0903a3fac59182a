// The store's world operations: the world record read as a `World` (the default world while
// none is stored), created with its seed, a few narrower reads, one writer per player action,
// and the two imports. Free functions over `Store`; thread-safe as the store is.
//
// Reads take a pooled connection and no lock, and never create the record. Every write is one
// `Store::write` (its clock lock, one stamp, "BEGIN IMMEDIATE", last_hlc, commit, publish after
// unlock): it loads the world record, or makes a new world (a fresh non-zero seed, the write's
// stamp) when none is stored, applies its edits (core/domain/world.h) with the write's stamp
// and stores the record. A refused edit, a refusing guard or any failure rolls the whole write
// back: nothing is stored (not even a world the write created), the clock stays and nothing is
// published. A write that commits publishes the world flag alone.
//
// The writers check only the shape of what they write; the rules of the game are the caller's,
// best run as the writer's guard, so that the check and the write see one world.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/focus.h"
#include "core/domain/habit.h"
#include "core/domain/record.h"
#include "core/domain/world.h"
#include "core/storage/store_error.h"

namespace gornbrim {
class Store;
class Writer;
}  // namespace gornbrim

namespace gornbrim::store {

// A writer's guard: run inside the writer's transaction, before any edit, on the world record
// as that write loaded (or created) it and on its view. True lets the write go on; false
// refuses it: the write rolls back and the writer answers `WorldRefused`. The guard keeps its
// own reason (in what it captures), so the rules' reasons stay out of the store.
using WorldGuard = std::function<bool(const Record &record, const World &world)>;

struct WorldRefused {
  bool operator==(const WorldRefused &) const = default;
};
// A writer's failure: the store's error, or its guard's refusal. Without a guard, always the
// store's.
using WorldWriteError = std::variant<StoreError, WorldRefused>;
template <typename T>
using WorldWrite = std::expected<T, WorldWriteError>;

// Reads.

// The world, or the default world (fixed id, seed 0, content version 1, no regions, enabled).
std::expected<World, StoreError> world_view(const Store &store);
struct WorldDeco {
  std::map<std::string, DecoItem, std::less<>> slots;  // slot id → the item standing there
  std::optional<std::string> lantern;
  bool operator==(const WorldDeco &) const = default;
};
std::expected<WorldDeco, StoreError> world_deco(const Store &store, std::string_view region);
std::expected<std::optional<Date>, StoreError> world_gate_opened(const Store &store, std::string_view region);
// The world and the opening days of the gates of `regions` (in that order) from one read of the
// record, so the two cannot disagree: the default world and no days while none is stored.
struct WorldGates {
  World world;
  std::vector<std::optional<Date>> opened;
};
std::expected<WorldGates, StoreError> world_with_gates(const Store &store, std::span<const std::string_view> regions);
std::expected<world::WildPlacements, StoreError> world_wild_placements(const Store &store, std::string_view board);
std::expected<world::ExpeditionChoices, StoreError> world_expedition_choices(const Store &store);

// Creation: the world with its non-zero seed. Nothing is written when a world with a seed is
// stored already; the decision is taken again inside the write, so concurrent calls make one.
std::expected<World, StoreError> world_ensure(Store &store);

// Writers: each answers the world as it stored it.

WorldWrite<World> world_reveal(Store &store, std::string_view region, std::span<const Tile> tiles,
                               const WorldGuard &guard = {});
WorldWrite<World> world_reveal_finding(Store &store, std::string_view region, std::uint16_t x, std::uint16_t y,
                                       std::optional<std::string_view> find_id, const WorldGuard &guard = {});
// A tile revealed, and the find lying on it when there is one.
struct RevealEntry {
  Tile tile;
  std::optional<std::string> find_id;
};
WorldWrite<World> world_reveal_findings(Store &store, std::string_view region, std::span<const RevealEntry> entries,
                                        const WorldGuard &guard = {});
WorldWrite<World> world_build(Store &store, std::string_view region, std::string_view building_id, Date day,
                              const WorldGuard &guard = {});
// A building and the tiles it opens (a crossing its own site), in one write: a building that
// stood without its tiles could not be mended, since the tiles may be ones no reveal takes.
WorldWrite<World> world_build_revealing(Store &store, std::string_view region, std::string_view building_id, Date day,
                                        std::span<const Tile> tiles, const WorldGuard &guard = {});
WorldWrite<World> world_find(Store &store, std::string_view region, std::string_view find_id,
                             const WorldGuard &guard = {});
// True when the item was newly kept on that day. An item kept on that day already answers
// false, with nothing written when the read before the write saw it so.
WorldWrite<bool> world_keep(Store &store, std::string_view region, std::string_view item_id, Date day,
                            const WorldGuard &guard = {});
WorldWrite<World> world_name(Store &store, std::string_view region, std::string_view landmark_id, std::string_view name,
                             const WorldGuard &guard = {});
WorldWrite<World> world_open_gate(Store &store, std::string_view region, std::string_view gate_name, Date day,
                                  const WorldGuard &guard = {});
WorldWrite<World> world_set_enabled(Store &store, bool on, const WorldGuard &guard = {});
WorldWrite<World> world_set_lantern(Store &store, std::string_view region, std::optional<std::string_view> style,
                                    const WorldGuard &guard = {});
WorldWrite<World> world_place_deco(Store &store, std::string_view region, std::string_view slot_id,
                                   const std::optional<DecoItem> &item, const WorldGuard &guard = {});
WorldWrite<World> world_wild_place(Store &store, std::string_view board, std::uint16_t index, std::int64_t packed,
                                   const WorldGuard &guard = {});
WorldWrite<World> world_expedition_choose(Store &store, std::string_view week, std::string_view choice,
                                          const WorldGuard &guard = {});

// Imports.

// A world kept on the device before the world record existed, written into region "one" in
// one write: tiles, then finds, then buildings (a building already built keeps its day), then
// names. The first refused edit fails the whole import; so does a refusing guard, which is how
// a caller keeps the import to a region still untouched at the moment it writes.
WorldWrite<World> world_import(Store &store, std::span<const Tile> tiles, std::span<const std::string> finds,
                               std::span<const std::pair<std::string, Date>> buildings,
                               std::span<const std::pair<std::string, std::string>> names,
                               const WorldGuard &guard = {});

// Wild-board id → its placements, as a backup carries them.
using WildBoards = std::map<std::string, world::WildPlacements, std::less<>>;

// The game part of a backup, inside the caller's write: every session and habit is checked
// first (the first refusal is returned before anything is written); then the placements and
// expedition choices the world lacks are added (the device's own always stay; the world record
// is not touched when the backup has none); then each session and habit is merged into the
// stored record of its id and brought back from deletion (a habit's days carry the stamp of
// their own midnight, so a later change of a day on this device wins).
std::expected<void, StoreError> import_game(Writer &writer, std::span<const FocusSession> sessions,
                                            std::span<const Habit> habits, const WildBoards &wild,
                                            const world::ExpeditionChoices &choices);
// The same as one write of its own; with all four parts empty, no write at all.
std::expected<void, StoreError> import_game(Store &store, std::span<const FocusSession> sessions,
                                            std::span<const Habit> habits, const WildBoards &wild,
                                            const world::ExpeditionChoices &choices);

}  // namespace gornbrim::store
