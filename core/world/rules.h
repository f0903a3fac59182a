// The rules of the map: what the player may reveal (and which cluster tiles come with it), build,
// name and open with a milestone, which regions of the chain are open, and the light balance
// they spend from, recomputed from the world and the completions since no figure is stored.
// Pure functions over borrowed inputs: they never write and never fail (unknown regions and
// building ids count as described, sums saturate); any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/domain/civil_time.h"
#include "core/domain/task.h"
#include "core/domain/world.h"
#include "core/world/effort.h"
#include "core/world/ledger.h"
#include "core/world/region.h"

namespace gornbrim::rules {

// Why a tile may not be revealed. The bridge's world denial maps each by name.
enum class RevealDeny : std::uint8_t {
  OutOfBounds = 0,
  Explored = 1,
  Water = 2,
  NeedBridge = 3,
  NotAdjacent = 4,
  NeedLight = 5,
  Gate = 6,
  HighWater = 7,
};

// Why a building may not be built; mapped by name as above.
enum class BuildDeny : std::uint8_t { Built = 0, NeedBlueprint = 1, NeedSite = 2, NeedLight = 3 };

// Why a task may not open a gate; value for value the bridge's gate denial.
enum class GateDeny : std::uint8_t { NotRevealed = 0, Opened = 1, NotMilestone = 2, NotDone = 3 };

// Reveal. `pending` holds the tiles revealed in the same action before this one: they count as
// open ground for adjacency and are paid for with it (the free and gift tiles among them cost
// nothing). The first failing test gives the reason: off the map, explored (a free or revealed
// tile), water, north of the river without this region's crossing, no open neighbour (west,
// east, north, south in u16 arithmetic, so 0 - 1 matches nothing), the gate tile before any
// milestone is done, a balance that is uncertain, then the light: the gift tile is free,
// anything else costs 1 plus the pending tiles that are not free.
std::optional<RevealDeny> check_reveal(const RegionDef &def, const World &world, std::uint32_t balance,
                                       bool milestone_done, std::uint16_t x, std::uint16_t y,
                                       std::span<const Tile> pending);
// check_reveal, then a shoal only at spring tide (season::spring_tide): HighWater otherwise.
std::optional<RevealDeny> check_reveal_on(const RegionDef &def, const World &world, std::uint32_t balance,
                                          bool milestone_done, std::uint16_t x, std::uint16_t y,
                                          std::span<const Tile> pending, Date local_date);
// The extra tiles revealed with a tile of the region's cluster letter: neighbours west, east,
// north, south of the same letter and without a landmark, each checked with the tiles taken
// before it as pending, so the whole group is affordable; at most the cluster's count.
std::vector<Tile> cluster_tiles(const RegionDef &def, const World &world, std::uint32_t balance, bool milestone_done,
                                std::uint16_t x, std::uint16_t y, std::span<const Tile> pending);
// One of the free tiles, or revealed (the gift tile only once revealed).
bool is_open(const RegionDef &def, const World &world, std::uint16_t x, std::uint16_t y);

// The build date of the region's first building of the kind, in table order, that is built.
std::optional<Date> built_with(const RegionDef &def, const World &world, BuildingKind kind);
// The earliest of built_with over every region.
std::optional<Date> built_anywhere(const World &world, BuildingKind kind);
// Built, then the blueprint found in this region, then the access tile open (a crossing's is
// the tile south of its site), then the light (and a balance that is not uncertain).
std::optional<BuildDeny> check_build(const RegionDef &def, const World &world, const BuildingDef &building,
                                     std::uint32_t balance);

// The gate tile is revealed and the landmark names hold "gate".
bool gate_open(const RegionDef &def, const World &world);
// The title's words (split on Unicode white space) joined by single spaces, without control
// characters, at most 60 characters, without trailing white space; none when nothing is left.
std::optional<std::string> gate_name(std::string_view title);
std::optional<GateDeny> check_gate(const RegionDef &def, const World &world, const Task &task);
// The done milestone tasks that are not deleted, newest completion first (ties keep the input
// order), while the gate tile is revealed and the gate is not open; otherwise none. Pointers
// into `tasks`.
std::vector<const Task *> gate_candidates(const RegionDef &def, const World &world, std::span<const Task> tasks);

// Whether the region of `id` can be entered along the chain `list`: the first always; "four_b"
// by the gate two before it; any other by the gate just before it, or also two before when
// that one is "four_b". False for an id the list lacks.
bool region_open_in(std::span<const RegionDef> list, std::string_view id, const World &world);
bool region_open(const RegionDef &def, const World &world);
// The world's regions that the content does not define and that hold state, ascending.
std::vector<std::string> unknown_regions(const World &world);

// Light. All figures u32; sums saturate.

// The tasks' light: with the lantern bonus when a lantern-bonus building stands anywhere (it
// covers every lantern day), plus the rest bonus for returns since a rest-welcome building was
// first built.
std::uint32_t earned(const World &world, std::span<const Completion> completions);
// earned plus the effort bonuses.
std::uint32_t earned_all(const World &world, std::span<const Completion> completions,
                         std::span<const effort::Effort> efforts);
// Revealed tiles that are not free and the cost of each built building of a known region; for a
// region the content does not know, its revealed tiles alone.
std::uint32_t spent(const World &world);
// earned - spent, never below 0.
std::uint32_t balance(std::uint32_t earned, const World &world);
// Some region the content does not know has revealed tiles or buildings: spent may be short, so
// the reveal and build rules spend nothing meanwhile.
bool balance_uncertain(const World &world);

}  // namespace gornbrim::rules
