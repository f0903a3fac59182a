/*
 * Pins down the slot table, the placement checks, the order of the owned list and the lantern
 * styles. The tests run tables of cases, with SCOPED_TRACE naming the failing row. Small worlds
 * are built through region_mut, and owning_world gives the slot and placement tests the same
 * starting state. Several tests also compare two functions with each other, such as check_place
 * with owns, so a change to one that forgets the other fails here.
 */
#include "core/world/deco.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/world/keepsake.h"

namespace gornbrim {
namespace {

// Dereferences the lookup at once, so the id must be one that region::by_id knows.
const RegionDef &deco_region(std::string_view id) { return *region::by_id(id); }

DecoItem found_item(std::string region, std::string id) { return {DecoKind::Found, std::move(region), std::move(id)}; }
DecoItem kept_item(std::string region, std::string id) { return {DecoKind::Kept, std::move(region), std::move(id)}; }

// A world that owns a find of region "five" and a keepsake kept twice in region "two".
World owning_world() {
  World world;
  world.region_mut("five").found.insert("obsidian");
  world.region_mut("two").kept["acorn"] = 2;
  // An entry with count 0 is present in the map but not owned, which separates testing the count
  // from testing that the key exists.
  world.region_mut("two").kept["clover"] = 0;
  return world;
}

// Looks up exact ids, near misses in case or trailing space, and real ids under the wrong region,
// then ties the table's first four slots to the free block.
TEST(DecoSlot, IsRegionOnesSlotOfExactlyThatId) {
  struct Case {
    std::string_view region;
    std::string_view id;
    std::optional<deco::Slot> slot;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"one", "southeast", deco::Slot{"southeast", 6, 17}},
           {"one", "outer_e", deco::Slot{"outer_e", 7, 15}},
           {"one", "SOUTHEAST", std::nullopt},
           {"one", "Southeast", std::nullopt},
           {"one", "southeast ", std::nullopt},
           {"one", "", std::nullopt},
           {"two", "southeast", std::nullopt},
           {"five", "north", std::nullopt},
       }) {
    SCOPED_TRACE(std::string(c.region) + " " + std::string(c.id));
    EXPECT_EQ(deco::slot(deco_region(c.region), c.id), c.slot);
    if (!c.slot) {
      // The item is owned in this world, so the refusal can come only from the slot.
      EXPECT_EQ(deco::check_place(deco_region(c.region), owning_world(), c.id, found_item("five", "obsidian")),
                DecoDeny::NoSuchSlot);
      // Clearing skips the open and ownership checks but still needs a slot that exists.
      EXPECT_EQ(deco::check_place(deco_region(c.region), owning_world(), c.id, std::nullopt), DecoDeny::NoSuchSlot);
    }
  }
  // Every slot's tile is one of region "one"'s free tiles exactly when it is open from the start.
  const RegionDef &one = deco_region("one");
  for (std::size_t i = 0; i < deco::ONE_SLOTS.size(); ++i) {
    const deco::Slot &s = deco::ONE_SLOTS[i];
    // Slots 0 to 3 must lie in the free block and slots 4 to 11 outside it, so reordering
    // ONE_SLOTS across that border fails here.
    EXPECT_EQ(one.in_free_block({s.x, s.y}), i < 4) << s.id;
    // A default world has nothing revealed, so just the free block can make a slot open.
    EXPECT_EQ(deco::is_open(one, World{}, s), i < 4) << s.id;
  }
}

// Each row changes one condition of a placement: the slot's tile, the item's region, its kind or
// its count. The rows that expect no refusal show that the item may come from a region other than
// the slot's.
TEST(DecoCheckPlace, NeedsAnOpenSlotAndAnOwnedItemButClearsAnySlot) {
  const RegionDef &one = deco_region("one");
  const World owning = owning_world();
  World revealed = owning_world();
  // (5, 14) is the tile of outer_n, so the two worlds differ just in whether that slot is open.
  revealed.region_mut("one").revealed.insert({5, 14});
  struct Case {
    const char *what;
    // A reference, so the worlds above must outlive the table of cases.
    const World &world;
    std::string_view slot;
    std::optional<DecoItem> item;
    // No value means the placement is allowed.
    std::optional<DecoDeny> deny;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"a free slot, another region's find", owning, "north", found_item("five", "obsidian"), std::nullopt},
           {"a free slot, another region's keepsake", owning, "southeast", kept_item("two", "acorn"), std::nullopt},
           {"outer_n while its tile is hidden", owning, "outer_n", found_item("five", "obsidian"),
            DecoDeny::NoSuchSlot},
           {"outer_n once its tile is revealed", revealed, "outer_n", found_item("five", "obsidian"), std::nullopt},
           {"a hidden slot before ownership is asked", owning, "outer_n", found_item("five", "none"),
            DecoDeny::NoSuchSlot},
           {"clearing a hidden slot", owning, "outer_se", std::nullopt, std::nullopt},
           {"a find not found", owning, "east", found_item("five", "seal_stone"), DecoDeny::NotOwned},
           {"a find of the wrong region", owning, "east", found_item("one", "obsidian"), DecoDeny::NotOwned},
           {"a find named as kept", owning, "east", kept_item("five", "obsidian"), DecoDeny::NotOwned},
           {"a keepsake kept 0 times", owning, "east", kept_item("two", "clover"), DecoDeny::NotOwned},
           {"a keepsake never kept", owning, "east", kept_item("two", "feather"), DecoDeny::NotOwned},
           {"an item of a region without state", owning, "east", kept_item("three", "acorn"), DecoDeny::NotOwned},
       }) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(deco::check_place(one, c.world, c.slot, c.item), c.deny);
    // A NoSuchSlot answer comes before ownership is looked at and says nothing about it. For the
    // other rows with an item, being allowed and being owned must agree.
    if (c.item && c.deny != DecoDeny::NoSuchSlot) {
      EXPECT_EQ(deco::owns(c.world, *c.item), !c.deny);
    }
  }
}

// Fills the regions with listed, unlisted and zero-count ids in mixed order and compares the whole
// list, so a missing, extra or misplaced item fails.
TEST(DecoOwned, ListsFindsOfEveryRegionThenKeepsakesEachInTableOrderThenByBytes) {
  World world;
  // Region "one"'s finds begin with lighthouse_plan, then bridge_plan.
  world.region_mut("one").found = {"bridge_plan", "zz_unlisted", "lighthouse_plan", "aa_unlisted", "fox_tuft"};
  // acorn has count 0 and must be absent from the result for this region, while region "six" below
  // keeps two and must list it.
  world.region_mut("one").kept = {{"snail_shell", 1}, {"feather", 3}, {"acorn", 0}, {"pebble_x", 1}};
  world.region_mut("five").found = {"first_lamp", "watch_lamps_plan"};
  world.region_mut("five").kept = {{"clover", 1}, {"feather", 1}};
  world.region_mut("six").found = {"b", "a"};
  world.region_mut("six").kept = {{"feather", 1}, {"acorn", 2}};
  // Calling region_mut is enough to create the state, which must then add no items to either half
  // of the list.
  world.region_mut("three");  // a state with nothing owned
  // Regions come in id order: five, one, six. Byte order would put first_lamp before
  // watch_lamps_plan, clover before feather and pebble_x before snail_shell, so these pairs show
  // that the tables' order is used. The unlisted aa_unlisted and zz_unlisted follow the listed
  // finds.
  EXPECT_EQ(deco::owned(world), (std::vector<DecoItem>{
                                    found_item("five", "watch_lamps_plan"),
                                    found_item("five", "first_lamp"),
                                    found_item("one", "lighthouse_plan"),
                                    found_item("one", "bridge_plan"),
                                    found_item("one", "fox_tuft"),
                                    found_item("one", "aa_unlisted"),
                                    found_item("one", "zz_unlisted"),
                                    found_item("six", "a"),
                                    found_item("six", "b"),
                                    kept_item("five", "feather"),
                                    kept_item("five", "clover"),
                                    kept_item("one", "feather"),
                                    kept_item("one", "snail_shell"),
                                    kept_item("one", "pebble_x"),
                                    kept_item("six", "acorn"),
                                    kept_item("six", "feather"),
                                }));
  // What owned lists, owns must confirm, so that an item offered to the player is not refused as
  // NotOwned when placed.
  for (const DecoItem &item : deco::owned(world)) EXPECT_TRUE(deco::owns(world, item)) << item.id;
  EXPECT_TRUE(deco::owned(World{}).empty());
}

// Checks the two sides of a style apart: check_lantern refuses a request that doesn't match, while
// lantern_style turns a stored text that doesn't match into the default. "Brass" is refused as a
// request, and "Moonglass" reads back as "camp".
TEST(DecoLantern, TakesTheFourStylesExactlyAndOnlyInRegionOne) {
  struct Case {
    std::string_view region;
    std::string_view style;
    bool allowed;
  };
  // The last row gives the length 6 explicitly, so the view includes the zero byte after "brass".
  // Views compare by length and bytes, not as C strings, and the six bytes don't match the five of
  // the table.
  for (const Case &c : std::initializer_list<Case>{
           {"one", "camp", true},
           {"one", "paper", true},
           {"one", "brass", true},
           {"one", "moonglass", true},
           {"two", "brass", false},
           {"five", "camp", false},
           {"one", "Brass", false},
           {"one", "BRASS", false},
           {"one", "", false},
           {"two", "", false},
           {"one", std::string_view("brass\0", 6), false},
       }) {
    SCOPED_TRACE(std::string(c.region) + " " + std::string(c.style));
    EXPECT_EQ(deco::check_lantern(deco_region(c.region), c.style),
              c.allowed ? std::nullopt : std::optional(DecoDeny::NoSuchStyle));
  }

  struct Stored {
    std::optional<std::string_view> stored;
    std::string_view style;
  };
  for (const Stored &c : std::initializer_list<Stored>{{std::nullopt, "camp"},
                                                       {"camp", "camp"},
                                                       {"paper", "paper"},
                                                       {"brass", "brass"},
                                                       {"moonglass", "moonglass"},
                                                       {"Moonglass", "camp"},
                                                       {"lantern", "camp"},
                                                       {"", "camp"}}) {
    // The stored text is copied into a string of its own because equal literals may share storage,
    // and then a returned view of the input could not be told from one of the table.
    const std::string copy(c.stored.value_or(""));
    // Absence is passed on as nullopt and not as the copy's text, so both ways to the default are
    // exercised.
    const auto style = deco::lantern_style(c.stored ? std::optional<std::string_view>(copy) : std::nullopt);
    EXPECT_EQ(style, c.style) << copy;
    // The table's own text, never a view into the stored copy.
    const std::less_equal<const char *> at_or_before;
    // std::less_equal gives a total order even for pointers into unrelated objects, where the
    // built-in comparison has an unspecified result. Together the two calls ask whether the view
    // starts inside the copy, its end included.
    EXPECT_FALSE(at_or_before(copy.data(), style.data()) && at_or_before(style.data(), copy.data() + copy.size()))
        << copy;
  }
}

}  // namespace
}  // namespace gornbrim
