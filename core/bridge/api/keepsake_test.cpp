// Module keepsake through the testing library: the day's keepsakes as the rules draw them for
// the stored seed, the kept counts, picking, and two picks raced between check and write.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/world_keep_fixture.h"
#include "core/world/keepsake.h"
#include "core/world/region.h"

namespace gornbrim::testing::keepsake_api {
namespace {

using bridge::KeepsakesDto;
using bridge::KeptDto;

const std::string first_day = "2026-03-10";

// Each test starts with the clock on first_day. Expected values come from the rules run on the
// stored world, so no tile or id of a draw is written into the tests.
class Keepsakes : public WorldKeep {
 protected:
  void SetUp() override {
    WorldKeep::SetUp();
    start_on(first_day);
  }
  // Open land south of region "one"'s camp, so that the day's keepsakes have room.
  void open_land() {
    const RegionDef &one = *region::by_id("one");
    std::vector<Tile> land;
    for (std::uint16_t y = 18; y < one.height; ++y) {
      for (std::uint16_t x = 0; x < one.width; ++x) {
        // Water tiles are left out, so only land is revealed.
        if (!one.is_water(x, y)) land.push_back({x, y});
      }
    }
    reveal_in_store("one", land);
  }
  KeepsakesDto keepsakes(std::optional<std::string> region = {}) {
    auto got = core().call<fn::world_keepsakes>({.region = std::move(region)});
    // A failed call marks the test as failed but does not stop it; the caller goes on with an
    // empty listing.
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : KeepsakesDto{};
  }
  std::optional<std::string> pick(std::uint16_t x, std::uint16_t y) {
    auto got = core().call<fn::world_pick_keepsake>({.tile = {.x = x, .y = y}, .region = {}});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : std::nullopt;
  }
  // The day's keepsakes of region "one" as the rules place them in the stored world.
  std::vector<Keepsake> drawn(const std::string &day) {
    // The stored world supplies the seed, so a listing must have created the world first; before
    // that the seed reads 0 and the draw would not match.
    const World world = stored_world();
    return gornbrim::keepsake::keepsakes(*region::by_id("one"), region::region_seed(world.seed, "one"),
                                         parse_date(day).value(), world.region("one"));
  }
  // An id that is not listed also gives 0, so a test expecting 0 has to check the list itself
  // separately.
  std::uint32_t count_of(const KeepsakesDto &got, std::string_view id) {
    for (const KeptDto &k : got.kept) {
      if (k.id == id) return k.count;
    }
    return 0;
  }
};

TEST_F(Keepsakes, ListingCreatesTheWorldAndListsTheDrawnKeepsakesWithEightCounts) {
  EXPECT_EQ(stored_world().seed, 0u);
  (void)keepsakes("two");
  // Listing any region creates the world, so region "two" serves here and region "one" is first
  // listed after its land is open.
  EXPECT_NE(stored_world().seed, 0u);
  open_land();
  const KeepsakesDto got = keepsakes();
  EXPECT_EQ(got.day, first_day);
  const std::vector<Keepsake> expected = drawn(first_day);
  // The minimum keeps the comparison below from passing on an empty or nearly empty draw.
  ASSERT_GE(expected.size(), 3u);
  ASSERT_EQ(got.waiting.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(got.waiting[i],
              (bridge::KeepsakeDto{std::string(expected[i].id), expected[i].tile.x, expected[i].tile.y}));
  }
  ASSERT_EQ(got.kept.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(got.kept[i], (KeptDto{std::string(gornbrim::keepsake::ONE[i]), 0}));
  }
}

TEST_F(Keepsakes, RegionTwoHasTheSameEightIdsWithItsOwnCounts) {
  // The counts are written straight to the store, without the pick's look at the tile. The acorn
  // is kept on two different days because one day counts once, which gives 2.
  prepare([](Store &s) {
    const Date day = parse_date("2026-03-01").value();
    must_write(store::world_keep(s, "two", "acorn", day));
    must_write(store::world_keep(s, "two", "acorn", add_days(day, 1).value()));
    must_write(store::world_keep(s, "one", "feather", day));
  });
  const KeepsakesDto two = keepsakes("two");
  ASSERT_EQ(two.kept.size(), 8u);
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(two.kept[i].id, gornbrim::keepsake::ONE[i]);
  EXPECT_EQ(count_of(two, "acorn"), 2u);
  EXPECT_EQ(count_of(two, "feather"), 0u);
  EXPECT_EQ(count_of(keepsakes(), "feather"), 1u);
  // Region ids are matched by case: "two" is known, "Two" is not.
  EXPECT_EQ(core().call<fn::world_keepsakes>({.region = "Two"}).error(), invalid("unknown region"));
}

TEST_F(Keepsakes, APickCountsOnceADayAndTheKeepsakeWaitsAgainAnotherDay) {
  open_land();
  // The listing runs first and creates the world that drawn reads. If nothing waits, the empty
  // Keepsake makes the next assertion end the test.
  const Keepsake first = keepsakes().waiting.empty() ? Keepsake{} : drawn(first_day).front();
  ASSERT_FALSE(first.id.empty());
  EXPECT_EQ(pick(5, 16), std::nullopt);  // the camp: nothing ever lies there
  EXPECT_EQ(pick(first.tile.x, first.tile.y), first.id);
  const KeepsakesDto after = keepsakes();
  EXPECT_EQ(count_of(after, first.id), 1u);
  // A picked keepsake leaves the day's waiting list, while its count stays at 1 through the second
  // pick below.
  for (const bridge::KeepsakeDto &waiting : after.waiting) EXPECT_NE(waiting.id, first.id);
  EXPECT_EQ(pick(first.tile.x, first.tile.y), std::nullopt);
  EXPECT_EQ(count_of(keepsakes(), first.id), 1u);

  // The next day on which the layout places it again, it waits there.
  Date day = parse_date(first_day).value();
  std::optional<Keepsake> again;
  // The search covers the 60 days after first_day, 2026-03-11 to 2026-05-09, and stops at the
  // first that draws the same id. The tile may differ from the first one, so the later checks use
  // the tile found here.
  for (int i = 0; i < 60 && !again; ++i) {
    day = add_days(day, 1).value();
    for (const Keepsake &k : drawn(format_date(day))) {
      if (k.id == first.id) again = k;
    }
  }
  ASSERT_TRUE(again.has_value());
  // The clock must move before listing, since the module takes today from it and not from the
  // caller.
  start_on(format_date(day));
  const KeepsakesDto later = keepsakes();
  EXPECT_NE(std::ranges::find(later.waiting, bridge::KeepsakeDto{std::string(again->id), again->tile.x, again->tile.y}),
            later.waiting.end());
  EXPECT_EQ(pick(again->tile.x, again->tile.y), again->id);
  EXPECT_EQ(count_of(keepsakes(), first.id), 2u);
}

TEST_F(Keepsakes, TwoPicksAtOnceCountOnce) {
  open_land();
  (void)keepsakes();
  const Keepsake first = drawn(first_day).front();
  Gate gate;
  Port held = core().open_port();
  // The first pick stops at the hook before its write, after its own look has already found the
  // keepsake.
  held.hold_before_write(gate);
  core().send<fn::world_pick_keepsake>(held, {.tile = {.x = first.tile.x, .y = first.tile.y}, .region = {}});
  // Waiting for the arrival fixes the order; without it the second pick could finish before the
  // first had looked, and the write guard would go untested.
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  // This pick runs from start to end while the other is held, so it is the one that counts.
  EXPECT_EQ(pick(first.tile.x, first.tile.y), first.id);
  gate.open();
  // Once released, the held pick reaches its guard, which no longer finds the keepsake on the
  // tile, and the reply is empty rather than an error.
  EXPECT_EQ(held.next_reply<std::optional<std::string>>().value(), std::nullopt);
  EXPECT_EQ(count_of(keepsakes(), first.id), 1u);
}

}  // namespace
}  // namespace gornbrim::testing::keepsake_api
