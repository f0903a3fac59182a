// Module wild: the wild boards' listing and placements.
#include "core/bridge/api/wild.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/focus.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/task_records.h"
#include "core/bridge/api/world.h"
#include "core/bridge/call_hook.h"
#include "core/storage/export_import.h"
#include "core/storage/world_store.h"
#include "core/world/region.h"
#include "core/world/rules.h"
#include "core/world/wild.h"

namespace gornbrim::api::wild {
namespace {

using bridge::FfiError;
using gornbrim::wild::WILDS;

// An index below this means the same board in WILDS, in Placements and in both arrays of Boards.
constexpr std::size_t board_count = WILDS.size();
using Placements = std::array<gornbrim::world::WildPlacements, board_count>;

// A region that is not found counts as closed.
bool board_open(const gornbrim::wild::WildDef &board, const World &world) {
  const RegionDef *def = region::by_id(board.region);
  return def != nullptr && rules::region_open(*def, world);
}

bridge::Bytes edge_bytes(const gornbrim::wild::Edges &edges) { return bridge::Bytes(edges.begin(), edges.end()); }

// `laid` is the number of patches placed on all boards together, since they draw on one common
// supply. The centre of a board is not among its cells and so not counted.
struct Boards {
  std::array<gornbrim::wild::Layout, board_count> layouts;
  std::array<gornbrim::wild::Board, board_count> boards;
  std::uint32_t laid = 0;
};

// Boards are always derived: the layout follows from the seed and the board's name, and the cells
// from replaying the stored placements over it.
Boards replay_all(std::uint64_t seed, const Placements &placements) {
  Boards out;
  for (std::size_t i = 0; i < board_count; ++i) {
    out.layouts[i] = gornbrim::wild::layout(seed, WILDS[i].board);
    out.boards[i] = gornbrim::wild::replay(out.layouts[i], placements[i]);
    out.laid += static_cast<std::uint32_t>(out.boards[i].cells.size());
  }
  return out;
}

std::vector<bridge::WildDto> records(const World &world, const Boards &all, std::uint32_t earned) {
  // Shared by all boards: 7 earned and 5 laid show as 2 waiting on each. The comparison comes
  // first because 3 earned and 5 laid would wrap around in unsigned arithmetic.
  const std::uint32_t waiting = earned > all.laid ? earned - all.laid : 0;
  std::vector<bridge::WildDto> out;
  out.reserve(board_count);
  for (std::size_t i = 0; i < board_count; ++i) {
    const gornbrim::wild::Layout &layout = all.layouts[i];
    const gornbrim::wild::Board &board = all.boards[i];
    bridge::WildDto dto{.id = std::string(WILDS[i].board),
                        .open = board_open(WILDS[i], world),
                        .size = gornbrim::wild::SIDE,
                        .cells = {},
                        .next = {},
                        .waiting = waiting,
                        .left = static_cast<std::uint32_t>(layout.patches.size() - board.cells.size())};
    dto.cells.reserve(board.cells.size() + 1);
    // The centre leads the list as a fixed cell; being outside `board.cells`, it does not reduce
    // `left`, which is the reason for the extra place reserved above.
    dto.cells.push_back({.x = gornbrim::wild::CENTRE.x,
                         .y = gornbrim::wild::CENTRE.y,
                         .edges = edge_bytes(board.centre),
                         .matched = true,
                         .marked = false});
    for (const auto &[cell, placed] : board.cells) {
      dto.cells.push_back({.x = cell.x,
                           .y = cell.y,
                           .edges = edge_bytes(placed.edges),
                           .matched = placed.fits,
                           .marked = placed.marked});
    }
    const std::optional<std::uint16_t> next = gornbrim::wild::next_index(layout, board);
    // `next` stays empty when the board has no patch to come; the bound guards the lookup in the
    // layout.
    if (next && *next < layout.patches.size()) dto.next = edge_bytes(layout.patches[*next]);
    out.push_back(std::move(dto));
  }
  return out;
}

// Why a placement is refused, checked in the order the interface learns it.
std::optional<std::string> refusal(const Boards &all, std::size_t board, std::uint32_t earned, std::uint16_t x,
                                   std::uint16_t y, std::uint8_t turn) {
  // Counted over all boards, so a patch laid on one is no longer there for another.
  if (earned <= all.laid) return "no patch to place";
  if (!gornbrim::wild::next_index(all.layouts[board], all.boards[board])) return "wild is whole";
  // Turns run from 0 to 3; a larger one gets the same answer as a cell that is no slot.
  if (!all.boards[board].is_slot(x, y) || turn >= 4) return "cannot place there";
  return std::nullopt;
}

}  // namespace

// One patch for each different day with a completion or an effort: three completions and an effort
// on one day give one, as the set holds each date once. Efforts from the wild boards and from
// expeditions earn no day by themselves.
std::expected<std::uint32_t, FfiError> earned(const Store &store, Date date) {
  auto exported = store::export_all(store);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  std::set<Date> days;
  for (const Completion &c : debug::completions(exported->tasks, store.device_timezone(), date)) days.insert(c.date);
  auto efforts = focus::efforts(store);
  if (!efforts) return std::unexpected(efforts.error());
  for (const effort::Effort &e : *efforts) {
    if (e.source != effort::Source::WildBoard && e.source != effort::Source::Expedition) days.insert(e.date);
  }
  return static_cast<std::uint32_t>(days.size());
}

// Every board's placements are needed even to show one of them, because `waiting` depends on the
// sum laid on all.
std::expected<std::vector<bridge::WildDto>, FfiError> list(const Store &store, Date date) {
  auto world = store::world_view(store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  Placements placements;
  for (std::size_t i = 0; i < board_count; ++i) {
    auto stored = store::world_wild_placements(store, WILDS[i].board);
    if (!stored) return std::unexpected(ffi_error(stored.error()));
    placements[i] = std::move(*stored);
  }
  auto patches = earned(store, date);
  if (!patches) return std::unexpected(patches.error());
  return records(*world, replay_all(world->seed, placements), *patches);
}

// The store is asked before the date is read, so a closed store is reported even when the date is
// malformed; world_wild_place does it the other way round.
std::expected<std::vector<bridge::WildDto>, FfiError> world_wilds(std::string date) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto day = parse_date_text(date);
  if (!day) return std::unexpected(day.error());
  return list(**held, *day);
}

// Checks the placement twice, first on a plain read and again inside the write. The first gives
// the patch index and an early refusal, the second decides on the state that is really changed.
std::expected<std::vector<bridge::WildDto>, FfiError> world_wild_place(std::string wild, std::uint16_t x,
                                                                       std::uint16_t y, std::uint8_t turn,
                                                                       std::string date) {
  auto day = parse_date_text(date);
  if (!day) return std::unexpected(day.error());
  auto held = store();
  if (!held) return std::unexpected(held.error());
  Store &s = **held;
  const auto found = std::ranges::find(WILDS, wild, &gornbrim::wild::WildDef::board);
  if (found == WILDS.end()) return std::unexpected(invalid("unknown wild"));
  // The position in WILDS is the index into the placements, layouts and boards below.
  const std::size_t board = static_cast<std::size_t>(found - WILDS.begin());
  auto world = store::world_view(s);
  if (!world) return std::unexpected(ffi_error(world.error()));
  if (!board_open(*found, *world)) return std::unexpected(invalid("wild not open"));
  auto patches = earned(s, *day);
  if (!patches) return std::unexpected(patches.error());
  Placements placements;
  for (std::size_t i = 0; i < board_count; ++i) {
    auto stored = store::world_wild_placements(s, WILDS[i].board);
    if (!stored) return std::unexpected(ffi_error(stored.error()));
    placements[i] = std::move(*stored);
  }
  const Boards before = replay_all(world->seed, placements);
  if (auto why = refusal(before, board, *patches, x, y, turn)) return std::unexpected(invalid(*why));
  // The dereference relies on refusal having returned nothing, which it does only when the board
  // has a next patch.
  const std::uint16_t index = *gornbrim::wild::next_index(before.layouts[board], before.boards[board]);
  const std::int64_t packed = gornbrim::wild::encode(x, y, turn, *day);

  // Inside the write: the placements it read, the same checks, and the patch index still next.
  bridge::before_write();
  // Both live outside the callback, which fills them during the write: the reason serves the error
  // below, and the placements serve the answer.
  std::optional<std::string> why;
  Placements read;
  auto written = store::world_wild_place(s, found->board, index, packed, [&](const Record &record, const World &now) {
    for (std::size_t i = 0; i < board_count; ++i) {
      read[i] = gornbrim::world::wild_placements(record, WILDS[i].board);
    }
    const Boards current = replay_all(now.seed, read);
    why = refusal(current, board, *patches, x, y, turn);
    // Another placement on this board may have come between the two reads. The next patch is then
    // a different one, and storing under the old index would hit a place already taken, so it is
    // refused.
    if (!why && gornbrim::wild::next_index(current.layouts[board], current.boards[board]) != index) {
      why = "cannot place there";
    }
    return !why;
  });
  // Either the store failed, and its own error goes out, or the callback refused and left its
  // reason in `why`.
  if (!written) {
    if (auto failed = world::store_failure(written.error())) return std::unexpected(*failed);
    return std::unexpected(invalid(why.value_or("cannot place there")));
  }
  // `read` holds the placements from before the write, so the new one is added by hand; the answer
  // then shows it, and one patch fewer waiting, without another read.
  read[board][index] = packed;
  return records(*written, replay_all(written->seed, read), *patches);
}

}  // namespace gornbrim::api::wild
