// Module festival: today's gift and receiving it.
#include "core/bridge/api/festival.h"

#include <utility>

#include "bridge_core/api.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/world.h"
#include "core/bridge/call_hook.h"
#include "core/storage/export_import.h"
#include "core/storage/world_store.h"
#include "core/world/festival.h"

namespace gornbrim::api::festival {
namespace {

using bridge::FfiError;
using Gift = gornbrim::festival::Gift;
using Status = gornbrim::festival::Offer::Status;

// The return after the switch answers only for a value that no case names.
std::string festival_text(gornbrim::festival::Kind kind) {
  switch (kind) {
    case gornbrim::festival::Kind::Tet:
      return "tet";
    case gornbrim::festival::Kind::MidAutumn:
      return "mid_autumn";
    case gornbrim::festival::Kind::Solstice:
      return "solstice";
  }
  return "tet";
}

// Used for the offered gift, the received gifts and the reply of world_receive_gift, so a gift has
// the same form in all three.
bridge::FestivalGiftDto gift_dto(const Gift &gift) {
  return {.id = gift.id(), .name = std::string(gift.name), .festival = festival_text(gift.kind), .year = gift.year};
}

bridge::GiftOfferDto offer_dto(Status status) {
  switch (status) {
    case Status::None:
      return bridge::GiftOfferDto::none;
    case Status::NeedTask:
      return bridge::GiftOfferDto::needTask;
    case Status::Ready:
      return bridge::GiftOfferDto::ready;
    case Status::Received:
      return bridge::GiftOfferDto::received;
  }
  return bridge::GiftOfferDto::none;
}

// One consistent reading of the state: the offer was worked out from exactly this day, these
// completions and this world. world_receive_gift uses the day and completions again in its write
// guard.
struct Today {
  Date day;
  std::vector<Completion> completions;
  World world;
  gornbrim::festival::Offer offer;
};

// Today, its completions with the simulated days, the world (created when missing) and the offer.
std::expected<Today, FfiError> today_offer(Store &store, std::span<const std::string> simulated) {
  // The day is taken once and passed on, so that the completions, the offer and the reported date
  // cannot fall on different days around midnight.
  const Date today = debug::world_today(store);
  auto done = completions(store, today, simulated);
  if (!done) return std::unexpected(done.error());
  // Comes after the completions, so a malformed simulated date returns its error before a world is
  // created.
  auto world = store::world_ensure(store);
  if (!world) return std::unexpected(ffi_error(world.error()));
  // Must run before the next statement, which moves the completions and the world away.
  gornbrim::festival::Offer offer = gornbrim::festival::offer(*world, *done, today);
  return Today{.day = today, .completions = std::move(*done), .world = std::move(*world), .offer = std::move(offer)};
}

}  // namespace

std::expected<std::vector<Completion>, FfiError> completions(const Store &store, Date today,
                                                             std::span<const std::string> simulated) {
  // Reads the whole store export, though only its tasks are used here.
  auto exported = store::export_all(store);
  if (!exported) return std::unexpected(ffi_error(exported.error()));
  return debug::with_simulated(debug::completions(exported->tasks, store.device_timezone(), today), simulated);
}

std::expected<bridge::FestivalDto, FfiError> world_festival(std::vector<std::string> simulated) {
  auto held = store();
  if (!held) return std::unexpected(held.error());
  auto today = today_offer(**held, simulated);
  if (!today) return std::unexpected(today.error());
  bridge::FestivalDto out{
      .date = format_date(today->day),
      .offer = offer_dto(today->offer.status),
      .gift = std::nullopt,
      .received = {},
  };
  // The gift is sent along for the other statuses too, not just when it is ready, provided the
  // offer carries one.
  if (today->offer.status != Status::None && today->offer.gift) out.gift = gift_dto(*today->offer.gift);
  for (const gornbrim::festival::ReceivedGift &received : gornbrim::festival::received(today->world)) {
    out.received.push_back(gift_dto(received.gift));
  }
  return out;
}

// Has three outcomes: an error when the call or the store fails, an empty optional when there is
// no gift to take, and the gift once it is written as a find of the region.
std::expected<std::optional<bridge::FestivalGiftDto>, FfiError> world_receive_gift(std::optional<std::string> region_id,
                                                                                   std::vector<std::string> simulated) {
  auto call = world::store_and_region(region_id);
  if (!call) return std::unexpected(call.error());
  auto today = today_offer(*call->store, simulated);
  if (!today) return std::unexpected(today.error());
  if (today->offer.status != Status::Ready || !today->offer.gift) return std::nullopt;
  // Copied once, so the id that is written and the gift that is returned belong together.
  const Gift gift = *today->offer.gift;
  // The offer is asked again inside the write: of two calls at once, one takes the gift.
  bridge::before_write();
  // The guard judges the world passed in as `now`, not the earlier copy in `today`. If two calls
  // both saw Ready, the first write changes the world, the second guard no longer finds Ready, and
  // that call returns an empty optional.
  auto written = store::world_find(*call->store, call->def->id, gift.id(), [&](const Record &, const World &now) {
    return gornbrim::festival::offer(now, today->completions, today->day).status == Status::Ready;
  });
  if (!written) {
    // Separates a failure of the store, which is reported as an error, from the other refusals of
    // the write, which mean no gift was taken.
    if (auto failed = world::store_failure(written.error())) return std::unexpected(*failed);
    return std::nullopt;  // received meanwhile
  }
  return gift_dto(gift);
}

}  // namespace gornbrim::api::festival
