/*
 * Answers what may decorate region "one" and lists what a world owns. check_place runs slot,
 * is_open and owns in that order, and the first failure decides the answer. owned sends each
 * region's finds and then each region's keepsakes through append_in_order, which gives the list a
 * fixed order whatever the containers hold. The functions read the world by const reference and
 * keep nothing between calls.
 */
#include "core/world/deco.h"

#include <algorithm>
#include <limits>
#include <string>
#include <tuple>

#include "core/world/keepsake.h"
#include "core/world/rules.h"

namespace gornbrim::deco {
namespace {

// Appends `ids` as items of the region, by (position in `order`, id): listed ids in list order,
// then the others by their bytes.
template <typename Ids, typename Order>
void append_in_order(std::vector<DecoItem> &out, DecoKind kind, const std::string &region, const Ids &ids,
                     const Order &order) {
  const auto index = [&](const std::string &id) {
    const auto at = std::ranges::find(order, id);
    // An id missing from the order gets the largest index, so it sorts behind each listed id and
    // ties with the other missing ones, which leaves their bytes to decide.
    return at == std::ranges::end(order)
               ? std::numeric_limits<std::size_t>::max()
               : static_cast<std::size_t>(std::ranges::distance(std::ranges::begin(order), at));
  };
  // Holds pointers into `ids`, so `ids` must stay unchanged until the last loop has copied the
  // texts out.
  std::vector<std::pair<std::size_t, const std::string *>> keyed;
  for (const std::string &id : ids) keyed.emplace_back(index(id), &id);
  // With lighthouse_plan at 0, bridge_plan at 1 and aa_unlisted at the maximum, the result is
  // lighthouse_plan, bridge_plan, aa_unlisted.
  std::ranges::stable_sort(
      keyed, [](const auto &a, const auto &b) { return std::tie(a.first, *a.second) < std::tie(b.first, *b.second); });
  for (const auto &[i, id] : keyed) out.push_back({kind, region, *id});
}

}  // namespace

std::optional<Slot> slot(const RegionDef &def, std::string_view slot_id) {
  if (def.id != "one") return std::nullopt;
  const auto at = std::ranges::find(ONE_SLOTS, slot_id, &Slot::id);
  if (at == ONE_SLOTS.end()) return std::nullopt;
  return *at;
}

bool is_open(const RegionDef &def, const World &world, const Slot &slot) {
  return rules::is_open(def, world, slot.x, slot.y);
}

bool owns(const World &world, const DecoItem &item) {
  const RegionState &state = world.region(item.region);
  // The kind picks the container, so an id that was found is not owned when the item names it as
  // Kept.
  if (item.kind == DecoKind::Found) return state.found.contains(item.id);
  const auto kept = state.kept.find(item.id);
  return kept != state.kept.end() && kept->second > 0;
}

std::vector<DecoItem> owned(const World &world) {
  std::vector<DecoItem> items;
  for (const auto &[id, state] : world.regions) {
    // A region the tables don't know still lists its finds, ordered by bytes alone.
    const RegionDef *def = region::by_id(id);
    if (def) {
      append_in_order(items, DecoKind::Found, id, state.found, def->find_ids() | std::views::transform(&ZonedFind::id));
    } else {
      append_in_order(items, DecoKind::Found, id, state.found, std::span<const std::string_view>{});
    }
  }
  for (const auto &[id, state] : world.regions) {
    std::vector<std::string> kept;
    for (const auto &[item, count] : state.kept) {
      // Counts of 0 are dropped here so that the list agrees with owns.
      if (count > 0) kept.push_back(item);
    }
    // Each known region shares the keepsake::ONE order, not just region "one".
    const std::span<const std::string_view> order =
        region::by_id(id) ? std::span<const std::string_view>(keepsake::ONE) : std::span<const std::string_view>{};
    append_in_order(items, DecoKind::Kept, id, kept, order);
  }
  return items;
}

std::optional<DecoDeny> check_place(const RegionDef &def, const World &world, std::string_view slot_id,
                                    const std::optional<DecoItem> &item) {
  const auto found = slot(def, slot_id);
  if (!found) return DecoDeny::NoSuchSlot;
  if (!item) return std::nullopt;
  // Asked before owns, so an unowned item on a hidden slot is refused as NoSuchSlot and not as
  // NotOwned.
  if (!is_open(def, world, *found)) return DecoDeny::NoSuchSlot;
  if (!owns(world, *item)) return DecoDeny::NotOwned;
  return std::nullopt;
}

std::optional<DecoDeny> check_lantern(const RegionDef &def, std::string_view style) {
  if (def.id == "one" && std::ranges::find(LANTERN_STYLES, style) != LANTERN_STYLES.end()) return std::nullopt;
  return DecoDeny::NoSuchStyle;
}

std::string_view lantern_style(std::optional<std::string_view> stored) {
  if (stored) {
    // Returns the table's entry and not *stored, so the view stays valid after the caller's text
    // is gone.
    if (const auto at = std::ranges::find(LANTERN_STYLES, *stored); at != LANTERN_STYLES.end()) return *at;
  }
  return LANTERN_STYLES[0];
}

}  // namespace gornbrim::deco
