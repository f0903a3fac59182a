// Module festival and festival_music through the testing library, its clock fixed on festival
// days and a plain day.
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/world_keep_fixture.h"

namespace gornbrim::testing::festival_api {
namespace {

using bridge::FestivalDto;
using bridge::FestivalGiftDto;
using bridge::GiftOfferDto;

// Lunar 1/1 of the year of the horse.
const std::string tet_2026 = "2026-02-17";
// The gift expected for Tet 2026. Its id, the name and the year joined by an underscore, is also
// the text the tests put into and look for in a region's found set.
const FestivalGiftDto banh_chung_2026{.id = "banh_chung_2026", .name = "banh_chung", .festival = "tet", .year = 2026};

// The helpers report a failed call with its description and let the test go on with an empty
// value. Tests that expect an error use core().call directly, since the helpers would count that
// error as a test failure.
class Festival : public WorldKeep {
 protected:
  FestivalDto festival(std::vector<std::string> simulated = {}) {
    auto got = core().call<fn::world_festival>({.simulated = std::move(simulated)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : FestivalDto{};
  }
  // None stands for a call that gave no gift as well as for a failed one; only the EXPECT_TRUE
  // inside tells them apart.
  std::optional<FestivalGiftDto> receive(std::optional<std::string> region = {},
                                         std::vector<std::string> simulated = {}) {
    auto got = core().call<fn::world_receive_gift>({.region = std::move(region), .simulated = std::move(simulated)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : std::nullopt;
  }
};

TEST_F(Festival, APlainDayOffersNothingAndStillListsEarlierGifts) {
  start_on("2026-03-10");
  find_in_store("two", "mooncake_2025");
  find_in_store("one", "banh_chung_2026");
  // The plain day is passed as a simulated day as well. On a festival day that would lift the wait
  // for a task, so the offer of none here comes from the date alone.
  const FestivalDto plain = festival({"2026-03-10"});
  EXPECT_EQ(plain.date, "2026-03-10");
  EXPECT_EQ(plain.offer, GiftOfferDto::none);
  EXPECT_EQ(plain.gift, std::nullopt);
  ASSERT_EQ(plain.received.size(), 2u);
  // The 2025 gift is expected first although it lies in region two and the 2026 gift in region
  // one: a list built by walking region one before region two, or sorted by id, would fail here.
  EXPECT_EQ(plain.received[0],
            (FestivalGiftDto{.id = "mooncake_2025", .name = "mooncake", .festival = "mid_autumn", .year = 2025}));
  EXPECT_EQ(plain.received[1], banh_chung_2026);
  EXPECT_EQ(receive({}, {"2026-03-10"}), std::nullopt);
}

TEST_F(Festival, TheFirstDayOfTetWaitsForATaskThenGivesItsGiftOnce) {
  start_on(tet_2026);
  const FestivalDto waiting = festival();
  EXPECT_EQ(waiting.date, tet_2026);
  EXPECT_EQ(waiting.offer, GiftOfferDto::needTask);
  EXPECT_EQ(waiting.gift, banh_chung_2026);
  // Receiving while the offer still waits for a task is a successful call that gives nothing and
  // stores nothing.
  EXPECT_EQ(receive(), std::nullopt);
  EXPECT_TRUE(stored_world().region("one").found.empty());

  // A simulated day of the festival makes it ready without writing anything.
  EXPECT_EQ(festival({tet_2026}).offer, GiftOfferDto::ready);
  EXPECT_EQ(festival().offer, GiftOfferDto::needTask);

  finish_task();
  EXPECT_EQ(festival().offer, GiftOfferDto::ready);
  EXPECT_EQ(receive("three"), banh_chung_2026);
  EXPECT_EQ(stored_world().region("three").found, (std::set<std::string, std::less<>>{"banh_chung_2026"}));
  // A second receive for the same region gives none, and the offer then reads received while still
  // naming the gift.
  EXPECT_EQ(receive("three"), std::nullopt);
  const FestivalDto taken = festival();
  EXPECT_EQ(taken.offer, GiftOfferDto::received);
  EXPECT_EQ(taken.gift, banh_chung_2026);
  EXPECT_EQ(taken.received, std::vector<FestivalGiftDto>{banh_chung_2026});
}

// Checked again inside its write, the held call finds the gift received and takes nothing: the
// gift is not stored in a second region.
TEST_F(Festival, TwoReceivesAtOnceTakeTheGiftOnce) {
  start_on(tet_2026);
  Gate gate;
  Port held = core().open_port();
  // Stops the first call just before its write, when its own checks have already passed, so the
  // second receive can run from start to end in between.
  held.hold_before_write(gate);
  core().send<fn::world_receive_gift>(held, {.region = "two", .simulated = {tet_2026}});
  // Without this wait the second receive might finish before the first call made its early checks;
  // the first would then be turned down there, and the check inside the write would go untested.
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  EXPECT_EQ(receive("one", {tet_2026}), banh_chung_2026);
  gate.open();
  EXPECT_EQ(held.next_reply<std::optional<FestivalGiftDto>>().value(), std::nullopt);
  const World world = stored_world();
  EXPECT_EQ(world.region("one").found.size(), 1u);
  EXPECT_TRUE(world.region("two").found.empty());
}

TEST_F(Festival, AGiftFoundInTwoRegionsIsListedOnce) {
  start_on("2026-03-10");
  find_in_store("two", "banh_chung_2026");
  find_in_store("five", "banh_chung_2026");
  // Two regions hold the same id, yet the list has one entry: received gifts are told apart by
  // gift, not by the region they lie in.
  EXPECT_EQ(festival().received, std::vector<FestivalGiftDto>{banh_chung_2026});
}

TEST_F(Festival, AMalformedSimulatedDayOrAnUnknownRegionFailsTheCall) {
  start_on(tet_2026);
  // One bad day fails the whole call even when a valid festival day stands before it. "2026-02-30"
  // has the right layout but is no day of the calendar.
  auto bad = core().call<fn::world_festival>({.simulated = {tet_2026, "2026-02-30"}});
  EXPECT_EQ(bad.error(), invalid("malformed date"));
  // Pins the code's number besides its name, so renumbering the enum fails here.
  EXPECT_EQ(static_cast<int>(bad.error().code), 3);
  EXPECT_EQ(core().call<fn::world_receive_gift>({.region = {}, .simulated = {"2026-02-30"}}).error(),
            invalid("malformed date"));
  EXPECT_EQ(core().call<fn::world_receive_gift>({.region = "six", .simulated = {tet_2026}}).error(),
            invalid("unknown region"));
  EXPECT_TRUE(stored_world().region("one").found.empty());
  close();
  EXPECT_EQ(core().call<fn::world_festival>({.simulated = {}}).error(), not_open);
  // Region "six" is unknown, as the call above shows, but with the store closed the answer is
  // not_open: the store is checked before the region.
  EXPECT_EQ(core().call<fn::world_receive_gift>({.region = "six", .simulated = {}}).error(), not_open);
  open();
}

TEST(FestivalMusic, NamesTheTuneOfADatesFestivalAndNothingForANonDate) {
  struct Case {
    std::string date;
    std::optional<std::string> tune;
  };
  // The rows pin where the Tet tune ends: 2026-02-17 is the first day, 2026-02-19 the third and
  // last with a tune, and 2026-02-20 has none. An impossible day or another date layout also
  // yields a successful call with no tune.
  for (const Case &c : std::initializer_list<Case>{{tet_2026, "tet"},
                                                   {"2026-02-19", "tet"},
                                                   {"2026-02-20", std::nullopt},
                                                   {"2026-03-10", std::nullopt},
                                                   {"2026-02-30", std::nullopt},
                                                   {"17/02/2026", std::nullopt},
                                                   {"", std::nullopt}}) {
    SCOPED_TRACE(c.date);
    auto got = core().call<fn::world_festival_music>({.date = c.date});
    ASSERT_TRUE(got.ok()) << got.describe();
    EXPECT_EQ(got.value(), c.tune);
  }
}

}  // namespace
}  // namespace gornbrim::testing::festival_api
