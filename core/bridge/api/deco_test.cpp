// Module deco through the testing library: the camp's slots and post, placing, emptying and
// moving an item, ownership, lantern styles, and an item argument the codec refuses.
#include <optional>
#include <string>
#include <vector>

#include "core/bridge/api/world_keep_fixture.h"

namespace gornbrim::testing::deco_api {
namespace {

using bridge::DecoDto;
using bridge::DecoItemDto;
using bridge::DecoKindDto;

// One item of each kind, from different regions, so the tests can tell apart the three parts that
// identify an item.
const DecoItemDto glowcap{.kind = DecoKindDto::found, .region = "one", .id = "glowcap"};
const DecoItemDto acorn{.kind = DecoKindDto::kept, .region = "two", .id = "acorn"};

class Camp : public WorldKeep {
 protected:
  // The base set-up has to come first; start_on then opens the store that the calls below need.
  void SetUp() override {
    WorldKeep::SetUp();
    start_on("2026-03-10");
  }
  // A failed call is recorded and answered with an empty camp, so the test goes on to its other
  // checks instead of reading a value that is not there.
  DecoDto deco(std::optional<std::string> region = {}) {
    auto got = core().call<fn::world_deco>({.region = std::move(region)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : DecoDto{};
  }
  // Gives back the whole reply, because the tests read the value of some placements and the error
  // of others.
  Reply<DecoDto> place(std::string slot, std::optional<DecoItemDto> item, std::optional<std::string> region = {}) {
    return core().call<fn::world_place_deco>({.slot = std::move(slot), .item = std::move(item), .region = region});
  }
  Reply<DecoDto> style(std::string text, std::optional<std::string> region = {}) {
    return core().call<fn::world_set_lantern_style>({.style = std::move(text), .region = std::move(region)});
  }
  static std::vector<std::string> slot_ids(const DecoDto &camp) {
    std::vector<std::string> out;
    for (const auto &slot : camp.slots) out.push_back(slot.id);
    return out;
  }
  // Answers none both for an empty slot and for one that is not listed. A test that needs the
  // difference has to look at slot_ids.
  static std::optional<DecoItemDto> in(const DecoDto &camp, const std::string &slot) {
    for (const auto &s : camp.slots) {
      if (s.id == slot) return s.item;
    }
    return std::nullopt;
  }
};

TEST_F(Camp, ANewWorldHasTheFourInnerSlotsAndAnOuterOneOpensWithItsTile) {
  const DecoDto fresh = deco();
  EXPECT_EQ(slot_ids(fresh), (std::vector<std::string>{"north", "east", "south", "southeast"}));
  for (const auto &slot : fresh.slots) EXPECT_EQ(slot.item, std::nullopt);
  EXPECT_EQ(fresh.lantern, (bridge::LanternPostDto{.x = 4, .y = 17, .style = "camp"}));
  EXPECT_EQ(fresh.styles, (std::vector<std::string>{"camp", "paper", "brass", "moonglass"}));
  EXPECT_EQ(fresh.owned, std::vector<DecoItemDto>{});
  // Tile (7, 15) is what opens "outer_e": the same call lists four slots before it is revealed and
  // five after.
  reveal_in_store("one", {{7, 15}});
  EXPECT_EQ(slot_ids(deco()), (std::vector<std::string>{"north", "east", "south", "southeast", "outer_e"}));
}

TEST_F(Camp, RegionTwoHasNoSlotsAndNoPostButEveryStyleAndEveryOwnedItem) {
  find_in_store("one", "glowcap");
  prepare([](Store &s) { must_write(store::world_keep(s, "two", "acorn", parse_date("2026-03-09").value())); });
  const DecoDto two = deco("two");
  EXPECT_EQ(two.slots, std::vector<bridge::DecoSlotDto>{});
  EXPECT_EQ(two.lantern, std::nullopt);
  EXPECT_EQ(two.styles.size(), 4u);
  EXPECT_EQ(two.owned, (std::vector<DecoItemDto>{glowcap, acorn}));
  // Ownership spans the whole world, so both regions answer the same items in the same order.
  EXPECT_EQ(two.owned, deco().owned);
  EXPECT_EQ(core().call<fn::world_deco>({.region = "six"}).error(), invalid("unknown region"));
}

TEST_F(Camp, PlacingAnItemElsewhereMovesIt) {
  find_in_store("one", "glowcap");
  const DecoDto north = place("north", glowcap).value();
  EXPECT_EQ(in(north, "north"), glowcap);
  const DecoDto east = place("east", glowcap).value();
  // An item sits in one slot at a time: filling "east" has to clear "north" in the same call,
  // without a separate emptying.
  EXPECT_EQ(in(east, "north"), std::nullopt);
  EXPECT_EQ(in(east, "east"), glowcap);
  // The reply to a placement must equal a fresh read, as it is read back from the store after the
  // write.
  EXPECT_EQ(east, deco());
}

TEST_F(Camp, AClosedSlotCanBeEmptiedButNotFilledAndOnlyOwnedItemsArePlaced) {
  find_in_store("one", "glowcap");
  prepare([](Store &s) {
    auto written = s.write([](Writer &w) -> std::expected<void, StoreError> {
      auto record = store::load(w.connection(), gornbrim::world::record_id, RecordKind::World);
      if (!record) return std::unexpected(record.error());
      // Leaves an entry for the acorn whose value is zero. Such an entry does not count as owned,
      // which the "not owned" refusal below relies on.
      record->set("kept/two/acorn", std::int64_t{0}, w.stamp());
      return w.put(*record);
    });
    ASSERT_TRUE(written.has_value());
  });
  // Emptying a closed slot succeeds, yet the slot does not appear in the answer: still closed and
  // now empty, it leaves the four inner ones.
  EXPECT_EQ(slot_ids(place("outer_nw", std::nullopt).value()).size(), 4u);
  // The glowcap is owned, so the refusal comes from the closed slot, with the same text as for the
  // unknown slot "porch".
  EXPECT_EQ(place("outer_nw", glowcap).error(), invalid("no such slot"));
  EXPECT_EQ(place("porch", std::nullopt).error(), invalid("no such slot"));
  EXPECT_EQ(place("north", glowcap, "two").error(), invalid("no such slot"));
  EXPECT_EQ(place("north", acorn).error(), invalid("not owned"));
  // Same region and id as the owned glowcap but the other kind, which makes it a different item.
  EXPECT_EQ(place("north", DecoItemDto{.kind = DecoKindDto::kept, .region = "one", .id = "glowcap"}).error(),
            invalid("not owned"));
  // None of the refused placements may have left anything behind.
  EXPECT_EQ(in(deco(), "north"), std::nullopt);
}

TEST_F(Camp, TheLanternTakesOneOfTheFourStylesInRegionOneOnly) {
  // Reads the stored value itself, since the camp's answer shows "camp" both for none and for an
  // unknown name. The bridge has to close the file before this process opens it.
  const auto stored = [&] {
    std::optional<std::string> out;
    close();
    in_process([&](Store &s) { out = store::world_deco(s, "one").value().lantern; });
    open();
    return out;
  };
  EXPECT_EQ(style("brass").value().lantern->style, "brass");
  EXPECT_EQ(stored(), "brass");
  EXPECT_EQ(style("camp").value().lantern->style, "camp");
  EXPECT_EQ(stored(), std::nullopt);
  // Names must match exactly: a capital letter, a trailing space and an empty text are each
  // refused.
  for (const std::string refused : {"Paper", "paper ", "neon", ""}) {
    EXPECT_EQ(style(refused).error(), invalid("no such lantern style")) << refused;
  }
  EXPECT_EQ(style("paper", "two").error(), invalid("no such lantern style"));
  // The last accepted style was "camp", so none here shows that no refusal wrote anything.
  EXPECT_EQ(stored(), std::nullopt);
  // A style a newer build stored reads as the default.
  prepare([](Store &s) { must_write(store::world_set_lantern(s, "one", "neon")); });
  EXPECT_EQ(deco().lantern->style, "camp");
}

TEST_F(Camp, AnItemKindOutsideTheEnumerationIsTheCodecsFailureReply) {
  Bytes args = encode_args<fn::world_place_deco>({.slot = "north", .item = glowcap, .region = std::nullopt});
  // slot: length 4 and "north" (5 bytes); item: present, then the kind's four bytes.
  ASSERT_EQ(args[10], 0);
  // Bytes 0 to 3 are the length, 4 to 8 the text and 9 the presence mark, so byte 10 is the first
  // of the kind's four. It held 0 for found; 2 names no kind.
  args[10] = 2;
  Port port = core().open_port();
  // The altered bytes are sent directly, because the typed call would encode its arguments afresh.
  core().dispatch_async(fn::world_place_deco, port.id(), args);
  const Reply<DecoDto> got = port.next_reply<DecoDto>();
  ASSERT_EQ(got.action(), Action::panic) << got.describe();
  EXPECT_NE(got.panic().find("Invalid variant for DecoKindDto: 2"), std::string::npos) << got.panic();
  // The library must still answer after the failure, with the camp unchanged.
  EXPECT_EQ(slot_ids(deco()).size(), 4u);
}

}  // namespace
}  // namespace gornbrim::testing::deco_api
