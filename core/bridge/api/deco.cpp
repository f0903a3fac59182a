// Module deco: the camp's slots, lantern post and styles.
#include "core/bridge/api/deco.h"

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "bridge_core/api.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/world.h"
#include "core/bridge/call_hook.h"
#include "core/storage/world_store.h"
#include "core/world/deco.h"

namespace gornbrim::api::deco {
namespace {

using bridge::FfiError;

// The switch has no default, so a compiler can warn when a new reason has no text. The tests
// compare these texts exactly.
std::string deny_text(DecoDeny deny) {
  switch (deny) {
    case DecoDeny::NoSuchSlot:
      return "no such slot";
    case DecoDeny::NotOwned:
      return "not owned";
    case DecoDeny::NoSuchStyle:
      return "no such lantern style";
  }
  return "no such slot";
}

// Reverse of item_of. Kind, region and id together name an item, so all three have to cross in
// both directions.
bridge::DecoItemDto item_dto(const DecoItem &item) {
  return {.kind = item.kind == DecoKind::Kept ? bridge::DecoKindDto::kept : bridge::DecoKindDto::found,
          .region = item.region,
          .id = item.id};
}

DecoItem item_of(const bridge::DecoItemDto &dto) {
  return {.kind = dto.kind == bridge::DecoKindDto::kept ? DecoKind::Kept : DecoKind::Found,
          .region = dto.region,
          .id = dto.id};
}

// A written camp read back; a refusing guard answers the refusal it kept.
std::expected<bridge::DecoDto, FfiError> after_write(const store::WorldWrite<World> &written, const Store &store,
                                                     const RegionDef &def, std::optional<DecoDeny> why) {
  // Two kinds of failure arrive here. A fault of the store is passed on as its own error; what
  // remains is a refusal by the guard, whose reason the caller hands over in `why`.
  if (!written) {
    if (auto failed = world::store_failure(written.error())) return std::unexpected(*failed);
    return std::unexpected(invalid(deny_text(why.value_or(DecoDeny::NoSuchSlot))));
  }
  return deco_in(store, def);
}

}  // namespace

// Reads the world and the region's placements, then joins them. Styles and owned items do not
// depend on the region, so a region without slots still gets both lists.
std::expected<bridge::DecoDto, FfiError> deco_in(const Store &store, const RegionDef &def) {
  auto world = store::world_view(store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  auto placed = store::world_deco(store, def.id);
  if (!placed) return std::unexpected(ffi_error(placed.error()));
  bridge::DecoDto out;
  // Only a region the rules give slots has a camp and its post.
  if (gornbrim::deco::slot(def, gornbrim::deco::ONE_SLOTS.front().id)) {
    for (const gornbrim::deco::Slot &slot : gornbrim::deco::ONE_SLOTS) {
      const auto item = placed->slots.find(slot.id);
      // A filled slot is listed even when it is closed, so that its item stays visible and can be
      // taken out. Only a slot both closed and empty is left out.
      if (item == placed->slots.end() && !gornbrim::deco::is_open(def, *world, slot)) continue;
      out.slots.push_back({.id = std::string(slot.id),
                           .x = slot.x,
                           .y = slot.y,
                           .item = item == placed->slots.end() ? std::nullopt : std::optional(item_dto(item->second))});
    }
    // The view points into `placed`, which outlives its use here. lantern_style turns an absent or
    // unknown name into the default, so a stored "neon" is answered as "camp".
    const std::optional<std::string_view> stored =
        placed->lantern ? std::optional<std::string_view>(*placed->lantern) : std::nullopt;
    out.lantern = bridge::LanternPostDto{.x = gornbrim::deco::LANTERN_POST.x,
                                         .y = gornbrim::deco::LANTERN_POST.y,
                                         .style = std::string(gornbrim::deco::lantern_style(stored))};
  }
  for (std::string_view style : gornbrim::deco::LANTERN_STYLES) out.styles.emplace_back(style);
  for (const DecoItem &item : gornbrim::deco::owned(*world)) out.owned.push_back(item_dto(item));
  return out;
}

std::expected<bridge::DecoDto, FfiError> world_deco(std::optional<std::string> region_id) {
  auto call = world::store_and_region(region_id);
  if (!call) return std::unexpected(call.error());
  return deco_in(*call->store, *call->def);
}

std::expected<bridge::DecoDto, FfiError> world_place_deco(std::string slot, std::optional<bridge::DecoItemDto> item,
                                                          std::optional<std::string> region_id) {
  auto call = world::store_and_region(region_id);
  if (!call) return std::unexpected(call.error());
  const RegionDef &def = *call->def;
  // No item means the slot is to be emptied. The check below still runs for that: it refuses an
  // unknown slot but accepts a closed one.
  std::optional<DecoItem> placing;
  if (item) placing = item_of(*item);
  auto world = store::world_view(*call->store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  // This first check answers a refusal before any write is begun. It does not replace the guard,
  // since the world can change between this read and the write.
  if (auto deny = gornbrim::deco::check_place(def, *world, slot, placing)) {
    return std::unexpected(invalid(deny_text(*deny)));
  }

  bridge::before_write();
  // Filled by the guard through the reference given to recheck, and read only after the write has
  // returned. It stays empty if the guard never refuses.
  std::optional<DecoDeny> why;
  // The guard repeats the same check on `now`, the world as the write sees it, with the same slot
  // and item, so both checks follow one rule.
  auto written = store::world_place_deco(
      *call->store, def.id, slot, placing,
      world::recheck(why, [&](const World &now) { return gornbrim::deco::check_place(def, now, slot, placing); }));
  return after_write(written, *call->store, def, why);
}

std::expected<bridge::DecoDto, FfiError> world_set_lantern_style(std::string style,
                                                                 std::optional<std::string> region_id) {
  auto call = world::store_and_region(region_id);
  if (!call) return std::unexpected(call.error());
  const RegionDef &def = *call->def;
  // This check needs only the region's rules and the style, nothing stored. The answer cannot
  // change before the write, so no guard is passed and no reason is kept.
  if (auto deny = gornbrim::deco::check_lantern(def, style)) return std::unexpected(invalid(deny_text(*deny)));
  // The default style is stored as none.
  const std::optional<std::string_view> stored =
      style == gornbrim::deco::LANTERN_STYLES.front() ? std::nullopt : std::optional<std::string_view>(style);
  // The view refers to the `style` parameter, which lives until the function returns. Choosing
  // "camp" passes none here and so clears an earlier choice.
  auto written = store::world_set_lantern(*call->store, def.id, stored);
  return after_write(written, *call->store, def, std::nullopt);
}

}  // namespace gornbrim::api::deco
