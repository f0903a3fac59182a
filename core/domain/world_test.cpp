/*
 * Checks the world record from both sides: the keys and the typed view read from them, and the
 * edits and readers that work directly on a Record. Most tests build a small record, run one
 * function and compare the whole record or view, so a stray key fails as surely as a wrong value.
 * Larger tests walk a table of cases, with SCOPED_TRACE naming the failing row. Stamps tie the
 * parts together: S1 marks the starting state, S2 and S3 the later edits, and the results of
 * merging and of listing decorations depend on that order.
 */
#include "core/domain/world.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <vector>

namespace gornbrim {
namespace world_test {

// The stamps rise in steps of 500 ms with the counter left at 0, so S1 is older than S2 and S2
// older than S3. Tests that need a winner rely on this order; changing one value can turn a newer
// edit into an older one.
const Hlc S1{.ms = 1'700'000'000'000, .counter = 0, .node = 1};
const Hlc S2{.ms = 1'700'000'000'500, .counter = 0, .node = 2};
const Hlc S3{.ms = 1'700'000'001'000, .counter = 0, .node = 1};

// The parts are joined without a check, so day(2026, 2, 30) would give a Date whose ok() is false
// instead of an error. Pass real dates only.
Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// Adds just the fields it is given, without the seed, enabled and content_version keys that
// to_record writes. All of them share one stamp, so a record with mixed stamps needs further set
// calls or a merge. Callers spell out std::int64_t or std::string so that the value holds exactly
// the kind under test.
Record world_record(std::initializer_list<std::pair<std::string_view, FieldValue>> fields = {}, Hlc stamp = S1) {
  Record record{.id = world::record_id, .kind = RecordKind::World, .fields = {}};
  for (const auto &[key, value] : fields) record.set(key, value, stamp);
  return record;
}

// Uses EXPECT because ASSERT returns without a value and so works only in void functions. After a
// refusal the test goes on with a default World instead of reading a value that is not there.
World read(const Record &record) {
  auto view = World::from_record(record);
  EXPECT_TRUE(view.has_value());
  return view.value_or(World{});
}

// Counts pieces, not bytes: sixty times "ệ" is sixty letters but a good deal more than sixty
// bytes. The name limit test depends on that difference.
std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(WorldKeys, TellIdsAndReadUnsigned16BitNumbers) {
  // The length limit sits between the rows of 32 and 33 letters. Slash, comma and hyphen are
  // refused along with capitals; slash separates the parts of a key and comma the two numbers of a
  // tile, so an id containing either would make keys ambiguous.
  for (auto [text, valid] : std::initializer_list<std::pair<std::string, bool>>{{"one", true},
                                                                                {"four_a", true},
                                                                                {"2026_14", true},
                                                                                {repeat("a", 32), true},
                                                                                {repeat("a", 33), false},
                                                                                {"", false},
                                                                                {"One", false},
                                                                                {"a-b", false},
                                                                                {"a/b", false},
                                                                                {"a,b", false},
                                                                                {"ệ", false}}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(world::valid_id(text), valid);
  }
  struct Case {
    std::string_view text;
    std::optional<std::uint16_t> number;
  };
  // An empty optional means the text is refused. One leading plus and any of these leading zeros
  // are accepted, so different texts can give the same number: "07" and "7" both read as 7. 65536
  // is one past the largest value, and the long row of nines checks that a far larger number is
  // refused too, not wrapped.
  for (const Case &c : std::initializer_list<Case>{{"0", 0},
                                                   {"65535", 65535},
                                                   {"+3", 3},
                                                   {"07", 7},
                                                   {"000000000065535", 65535},
                                                   {"65536", {}},
                                                   {"99999999999999999999", {}},
                                                   {"-1", {}},
                                                   {"", {}},
                                                   {"+", {}},
                                                   {"++3", {}},
                                                   {" 3", {}},
                                                   {"3a", {}}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(world::read_u16(c.text), c.number);
  }
}

TEST(WorldKeys, SplitLeavesRegionOneOutAndSplitKeptAlwaysNamesIt) {
  using Parts = std::optional<world::KeyParts>;
  struct Case {
    std::string_view key;
    Parts split, split_kept;
  };
  // In split, a key without a region part means region one, and writing "one" out is refused,
  // which leaves that region a single form. split_kept is the reverse: the region must be there,
  // so "tile/one/lamp" passes and "tile/lamp" fails. split does not vet the rest it hands back:
  // "tile/two/3,4/5" gives "3,4/5", and the caller has to reject it. split_kept does vet it,
  // accepting only an id.
  for (const Case &c : std::initializer_list<Case>{
           {"tile/3,4", world::KeyParts{"one", "3,4"}, {}},
           {"tile/two/3,4", world::KeyParts{"two", "3,4"}, {}},
           {"tile/two/3,4/5", world::KeyParts{"two", "3,4/5"}, {}},
           {"tile/two/lamp", world::KeyParts{"two", "lamp"}, world::KeyParts{"two", "lamp"}},
           {"tile/one/3,4", {}, {}},
           {"tile/Two/3,4", {}, {}},
           {"tile//3,4", {}, {}},
           {"tile/one/lamp", {}, world::KeyParts{"one", "lamp"}},
           {"tile/lamp", world::KeyParts{"one", "lamp"}, {}},
           {"tile/one/Lamp", {}, {}},
           {"tiles/3,4", {}, {}},
       }) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(world::split(c.key, "tile/"), c.split);
    EXPECT_EQ(world::split_kept(c.key, "tile/"), c.split_kept);
  }
}

TEST(WorldFromRecord, ReadsEachKeyOfTheGrammarAndSkipsWhatDoesNotFit) {
  const std::string region32 = repeat("r", 32);
  struct Case {
    std::string key;
    FieldValue value;
    std::string region;  // empty: no region comes of it
    RegionState state{};
  };
  // A row without a region expects the key to be skipped without an error. Reading takes any tile
  // number that fits 16 bits, so 1024,65535 is kept although the reveal edit stops at 1023. A tile
  // or find counts only when its value is true; false and the integer 1 leave nothing. The gate,
  // lantern, deco, wild and expedition keys near the end are well formed but have no place in a
  // RegionState, so they create no region.
  const std::vector<Case> cases = {
      {"tile/3,4", true, "one", {.revealed = {{3, 4}}}},
      {"tile/two/10,0", true, "two", {.revealed = {{10, 0}}}},
      {"tile/+3,4", true, "one", {.revealed = {{3, 4}}}},
      {"tile/1024,65535", true, "one", {.revealed = {{1024, 65535}}}},
      {"tile/one/3,4", true, ""},
      {"tile/3,-4", true, ""},
      {"tile/3,70000", true, ""},
      {"tile/3", true, ""},
      {"tile/3,4,5", true, ""},
      {"tile/two/3,4/5", true, ""},
      {"tile/3,4", false, ""},
      {"tile/3,4", std::int64_t{1}, ""},
      {"tile/Two/3,4", true, ""},
      {"tile/" + region32 + "/3,4", true, region32, {.revealed = {{3, 4}}}},
      {"tile/" + region32 + "r/3,4", true, ""},
      {"found/shell", true, "one", {.found = {"shell"}}},
      {"found/Shell", true, ""},
      {"found/shell", false, ""},
      {"found/five/a/b", true, ""},
      {"built/hut", day(2026, 3, 1), "one", {.built = {{"hut", day(2026, 3, 1)}}}},
      {"built/hut", std::string("2026-03-01"), ""},
      // Names and counts come from other devices as they are: no limit of the edits applies.
      {"name/two/gate",
       std::string("Cổng\tlớn " + repeat("x", 100)),
       "two",
       {.names = {{"gate", "Cổng\tlớn " + repeat("x", 100)}}}},
      {"name/Gate", std::string("Gate"), ""},
      {"name/gate", true, ""},
      {"kept/one/lamp", std::int64_t{-5}, "one", {.kept = {{"lamp", -5}}}},
      {"kept/lamp", std::int64_t{2}, ""},
      {"kept/one/lamp", std::string("2"), ""},
      {"kept_on/four_a/lamp", day(2026, 3, 2), "four_a", {.kept_on = {{"lamp", day(2026, 3, 2)}}}},
      {"kept_on/lamp", day(2026, 3, 2), ""},
      {"gate/two", day(2026, 3, 2), ""},
      {"lantern/one", std::string("paper"), ""},
      {"deco/one/north", std::string("found/one/shell"), ""},
      {"wild/w/1", std::int64_t{9}, ""},
      {"expedition/2026_9", std::string("Climb"), ""},
      {"colour", std::string("red"), ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.key);
    World view = read(world_record({{c.key, c.value}}));
    World expected{.id = world::record_id};
    // The region is added only for rows that name one. Comparing whole views then also proves that
    // a skipped key leaves no empty region behind.
    if (!c.region.empty()) expected.regions.emplace(c.region, c.state);
    EXPECT_EQ(view, expected);
  }
}

TEST(WorldFromRecord, KeepsTheDefaultsForAbsentKeysAndValuesOfAnotherKind) {
  // Values are not converted between kinds: the integer 0 does not switch the world off and the
  // text "7" does not become a seed. Both fields keep their defaults, and the malformed tile key
  // adds no region.
  World view = read(world_record({{"enabled", std::int64_t{0}}, {"seed", std::string("7")}, {"tile/x", true}}));
  EXPECT_EQ(view, World{.id = world::record_id});
  EXPECT_TRUE(view.enabled);
  EXPECT_EQ(view.seed, 0u);
  EXPECT_EQ(view.content_version, 1);
  // Compares addresses, not contents: asking for an absent region must return the one shared EMPTY
  // object.
  EXPECT_EQ(&view.region("one"), &world::EMPTY);
  EXPECT_TRUE(view.region("one").is_empty());

  view = read(world_record({{"enabled", false}, {"seed", std::int64_t{-1}}, {"content_version", std::int64_t{3}}}));
  EXPECT_FALSE(view.enabled);
  // The seed is unsigned in the view but stored as a signed 64-bit integer with the same bits. A
  // stored -1 therefore reads as the largest unsigned value and is not rejected as negative.
  EXPECT_EQ(view.seed, std::numeric_limits<std::uint64_t>::max());
  EXPECT_EQ(view.content_version, 3);

  Record task = world_record();
  // Only the kind is changed, so the refusal can come from nothing else. A wrong kind fails the
  // whole read, unlike a bad field, which is merely skipped.
  task.kind = RecordKind::Task;
  auto refused = World::from_record(task);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(refused.error()), "record is a Task, expected World");
}

TEST(WorldToRecord, WritesTheViewsKeysWithOneStamp) {
  // A view without regions still writes three keys, including enabled and content_version at their
  // default values.
  Record fresh = World{.id = world::record_id, .seed = 7}.to_record(S2);
  EXPECT_EQ(fresh,
            world_record({{"seed", std::int64_t{7}}, {"enabled", true}, {"content_version", std::int64_t{1}}}, S2));

  World view{.id = world::record_id, .seed = 7};
  view.region_mut("one").revealed.insert({3, 4});
  view.region_mut("one").kept["lamp"] = 2;
  view.region_mut("two").revealed.insert({10, 0});
  view.region_mut("two").names["gate"] = "Cổng";
  std::vector<std::string> keys;
  for (const auto &[key, field] : view.to_record(S2).fields) {
    keys.push_back(key);
    EXPECT_EQ(field.hlc, S2);
  }
  // Fields are visited in key order, so "tile/3,4" comes before "tile/two/10,0" because digits
  // sort before letters. Region one is left out of the tile key but written out in
  // "kept/one/lamp", matching what split and split_kept accept.
  EXPECT_EQ(keys, (std::vector<std::string>{"content_version", "enabled", "kept/one/lamp", "name/two/gate", "seed",
                                            "tile/3,4", "tile/two/10,0"}));
}

TEST(WorldToRecord, ReadsBackAsTheSameViewWhenIdsAreValidAndNoRegionIsEmpty) {
  // The top bit of this seed is set, so it is negative in its stored signed form and must come
  // back unchanged.
  World view{.id = world::record_id, .seed = 0xfedcba9876543210, .content_version = 4, .regions = {}, .enabled = false};
  view.region_mut("one") = {.revealed = {{0, 0}, {3, 4}, {1023, 1023}, {65535, 0}},
                            .found = {"shell", "plan_hut"},
                            .built = {{"hut", day(2026, 3, 1)}},
                            .names = {{"gate", " Cổng  "}, {"well", "Giếng"}},
                            .kept = {{"lamp", std::numeric_limits<std::int64_t>::max()}, {"kite", -3}},
                            .kept_on = {{"lamp", day(2026, 3, 2)}}};
  view.region_mut("four_b").found.insert("bell");
  // Pairs two edges: the longest valid region id, 32 letters, and a day before 1970, which lies at
  // -1 when days are counted from the Unix epoch.
  view.region_mut(repeat("z", 32)).kept_on["lamp"] = day(1969, 12, 31);
  EXPECT_EQ(read(view.to_record(S1)), view);

  // An empty region writes no key, so it does not come back.
  World with_empty = view;
  with_empty.region_mut("five");
  EXPECT_EQ(read(with_empty.to_record(S1)), view);
}

TEST(WorldRecord, TwoDevicesCopiesMergeKeepingBothSidesProgress) {
  Record base = World{.id = world::record_id, .seed = 9}.to_record(S1);
  // Placed before the copies are made, so both devices start with the item under S1. The laptop
  // never touches it, and its old copy meets the phone's clearing in the merge.
  ASSERT_TRUE(world::place(base, "one", "north", DecoItem{DecoKind::Found, "one", "shell"}, S1));

  Record phone = base;
  ASSERT_TRUE(world::reveal(phone, "one", 3, 4, S2));
  ASSERT_TRUE(world::find(phone, "one", "shell", S2));
  // Clearing a slot stores Null under S2 and does not drop the key. The stamped Null is what
  // outranks the laptop's S1 item; with the key simply gone, the merge would bring the item back.
  ASSERT_TRUE(world::place(phone, "one", "north", std::nullopt, S2));
  Record laptop = base;
  ASSERT_TRUE(world::reveal(laptop, "two", 5, 6, S3));
  ASSERT_TRUE(world::find(laptop, "two", "bell", S3));

  // Merges in both directions, since the two devices must reach the same result whichever of them
  // starts.
  for (const auto &[first, second] : {std::pair{&phone, &laptop}, std::pair{&laptop, &phone}}) {
    auto merged = first->merge(*second);
    ASSERT_TRUE(merged.has_value());
    World view = read(*merged);
    EXPECT_EQ(view.region("one"), (RegionState{.revealed = {{3, 4}}, .found = {"shell"}}));
    EXPECT_EQ(view.region("two"), (RegionState{.revealed = {{5, 6}}, .found = {"bell"}}));
    // The newer clearing of the slot beats the older item.
    EXPECT_TRUE(world::deco(*merged, "one").empty());
  }
}

TEST(RegionState, DebugTextShowsTheTileCountAndLandmarkIdsButNeverTheNames) {
  RegionState state{.revealed = {{1, 2}, {3, 4}},
                    .found = {"shell"},
                    .built = {{"hut", day(2026, 3, 1)}},
                    .names = {{"gate", "Nhà của Lan"}},
                    .kept = {{"lamp", 2}},
                    .kept_on = {{"lamp", day(2026, 3, 2)}}};
  std::string text = debug_text(state);
  // Tiles appear only as a count, and names only as the landmark id "gate", without the text given
  // to it. A new field added to the debug text must keep name texts out in the same way.
  EXPECT_EQ(text,
            "RegionState { revealed: 2, found: [shell], built: {hut: 2026-03-01}, names: [gate], kept: {lamp: 2}, "
            "kept_on: {lamp: 2026-03-02} }");
  World world{.id = world::record_id, .seed = 1};
  world.regions.emplace("one", state);
  // The world's text is checked separately from the region's, because it could show a name even
  // when the region's own text does not.
  EXPECT_EQ(debug_text(world).find("Lan"), std::string::npos);
}

using Edit = std::function<std::expected<void, ValidationError>(Record &)>;

TEST(WorldEdits, CheckInOrderWithTheirMessagesAndWriteTheirKeys) {
  const std::string vietnamese60 = repeat("ệ", 60);
  // An absent error means the edit must succeed and add exactly the written fields. With an error
  // set, written stays empty and the record must not change.
  struct Case {
    std::string what;
    Edit edit;
    std::optional<std::string> error;
    std::vector<std::pair<std::string, FieldValue>> written{};
  };
  // Some rows fix the order of the checks: region "One" with x 1024 breaks two rules and must
  // report the region. Limits are tested on both sides, such as 1023 and 1024 for a tile, 60 and
  // 61 letters for a name, and 36 and 37 characters for a choice.
  const std::vector<Case> cases = {
      {"reveal one", [](Record &r) { return world::reveal(r, "one", 3, 4, S2); }, {}, {{"tile/3,4", true}}},
      {"reveal two", [](Record &r) { return world::reveal(r, "two", 3, 4, S2); }, {}, {{"tile/two/3,4", true}}},
      {"reveal 1023", [](Record &r) { return world::reveal(r, "one", 1023, 0, S2); }, {}, {{"tile/1023,0", true}}},
      {"reveal x 1024", [](Record &r) { return world::reveal(r, "one", 1024, 0, S2); }, "tile is out of range"},
      {"reveal y 1024", [](Record &r) { return world::reveal(r, "one", 0, 1024, S2); }, "tile is out of range"},
      {"region before tile", [](Record &r) { return world::reveal(r, "One", 1024, 0, S2); },
       "region has an invalid format"},
      {"empty region", [](Record &r) { return world::reveal(r, "", 1, 1, S2); }, "region has an invalid format"},
      {"33-byte region", [](Record &r) { return world::reveal(r, repeat("a", 33), 1, 1, S2); },
       "region has an invalid format"},
      {"find", [](Record &r) { return world::find(r, "five", "shell", S2); }, {}, {{"found/five/shell", true}}},
      {"find Shell", [](Record &r) { return world::find(r, "one", "Shell", S2); }, "found has an invalid format"},
      {"build",
       [](Record &r) { return world::build(r, "one", "hut", day(2026, 3, 1), S2); },
       {},
       {{"built/hut", day(2026, 3, 1)}}},
      {"build Hut", [](Record &r) { return world::build(r, "one", "Hut", day(2026, 3, 1), S2); },
       "built has an invalid format"},
      {"name keeps spaces",
       [](Record &r) { return world::name(r, "one", "well", " Giếng ", S2); },
       {},
       {{"name/well", std::string(" Giếng ")}}},
      {"name of 60 letters",
       [&](Record &r) { return world::name(r, "two", "well", vietnamese60, S2); },
       {},
       {{"name/two/well", vietnamese60}}},
      {"name of 61 letters", [&](Record &r) { return world::name(r, "one", "well", vietnamese60 + "a", S2); },
       "name is longer than 60 characters"},
      {"blank name", [](Record &r) { return world::name(r, "one", "well", "   ", S2); }, "name must not be blank"},
      {"name with a tab", [](Record &r) { return world::name(r, "one", "well", "a\tb", S2); },
       "name contains control characters"},
      {"name with a line break", [](Record &r) { return world::name(r, "one", "well", "a\nb", S2); },
       "name contains control characters"},
      {"name Well", [](Record &r) { return world::name(r, "one", "Well", "x", S2); }, "name has an invalid format"},
      {"open gate",
       [](Record &r) { return world::open_gate(r, "two", "Cổng", day(2026, 3, 1), S2); },
       {},
       {{"name/two/gate", std::string("Cổng")}, {"gate/two", day(2026, 3, 1)}}},
      {"open gate blank", [](Record &r) { return world::open_gate(r, "two", "", day(2026, 3, 1), S2); },
       "name must not be blank"},
      {"keep Feather",
       [](Record &r) -> std::expected<void, ValidationError> {
         // keep also reports whether it counted the item, so its result does not fit Edit. The
         // wrapper passes on the error and drops the flag, which has its own test.
         auto kept = world::keep(r, "one", "Feather", day(2026, 3, 1), S2);
         if (!kept) return std::unexpected(kept.error());
         return {};
       },
       "kept has an invalid format"},
      {"place",
       [](Record &r) {
         // The key holds the region and slot being decorated, while the value holds the item's
         // kind, home region and id. An item from region two can therefore stand in region one.
         return world::place(r, "one", "north", DecoItem{DecoKind::Kept, "two", "lamp"}, S2);
       },
       {},
       {{"deco/one/north", std::string("kept/two/lamp")}}},
      {"place none",
       [](Record &r) { return world::place(r, "two", "north", std::nullopt, S2); },
       {},
       {{"deco/two/north", Null{}}}},
      {"slot North", [](Record &r) { return world::place(r, "one", "North", std::nullopt, S2); },
       "slot has an invalid format"},
      {"item Shell",
       [](Record &r) {
         // Region and slot are valid here, so the item's own id causes the refusal. The message
         // names deco, whichever part of the item is wrong.
         return world::place(r, "one", "north", DecoItem{DecoKind::Found, "one", "Shell"}, S2);
       },
       "deco has an invalid format"},
      {"item of region One",
       [](Record &r) {
         return world::place(r, "one", "north", DecoItem{DecoKind::Found, "One", "shell"}, S2);
       },
       "deco has an invalid format"},
      {"lantern",
       [](Record &r) { return world::set_lantern(r, "one", "paper", S2); },
       {},
       {{"lantern/one", std::string("paper")}}},
      {"no lantern",
       [](Record &r) { return world::set_lantern(r, "one", std::nullopt, S2); },
       {},
       {{"lantern/one", Null{}}}},
      {"lantern Paper", [](Record &r) { return world::set_lantern(r, "one", "Paper", S2); },
       "lantern has an invalid format"},
      {"switch off",
       [](Record &r) -> std::expected<void, ValidationError> {
         world::set_enabled(r, false, S2);
         return {};
       },
       {},
       {{"enabled", false}}},
      {"wild 65535",
       [](Record &r) { return world::wild_place(r, "w", 65535, -7, S2); },
       {},
       {{"wild/w/65535", std::int64_t{-7}}}},
      {"wild Wild", [](Record &r) { return world::wild_place(r, "Wild", 1, 1, S2); }, "wild has an invalid format"},
      {"choice of 36",
       [](Record &r) { return world::expedition_choose(r, "2026_9", repeat("c", 36), S2); },
       {},
       {{"expedition/2026_9", repeat("c", 36)}}},
      {"choice of 37", [](Record &r) { return world::expedition_choose(r, "2026_9", repeat("c", 37), S2); },
       "choice is longer than 36 characters"},
      {"week with -", [](Record &r) { return world::expedition_choose(r, "2026-9", "Climb", S2); },
       "week has an invalid format"},
  };
  const Record base = World{.id = world::record_id, .seed = 5}.to_record(S1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Record record = base;
    auto done = c.edit(record);
    // Must stop the test on a mismatch: calling error() on a result that holds a value is
    // undefined behaviour.
    ASSERT_EQ(done.has_value(), !c.error);
    Record expected = base;
    if (c.error) {
      EXPECT_EQ(message(done.error()), *c.error);
    } else {
      for (const auto &[key, value] : c.written) expected.set(key, value, S2);
    }
    // For a refused edit, expected is still the untouched base. This catches an edit that writes
    // one key before a later check fails.
    EXPECT_EQ(record, expected);
  }
}

TEST(WorldEdits, BuildKeepsTheFirstDayAndTheGateItsFirstOpening) {
  // The stored Null is no date, yet it must survive: build looks at whether the key exists, not at
  // what it holds.
  Record record = world_record({{"built/two/tower", Null{}}});
  ASSERT_TRUE(world::build(record, "one", "hut", day(2026, 3, 1), S2));
  ASSERT_TRUE(world::build(record, "one", "hut", day(2026, 3, 2), S3));
  ASSERT_TRUE(world::build(record, "two", "tower", day(2026, 3, 2), S3));  // any value already there stays
  // The two fields carry different stamps, S1 and S2, and world_record gives all its fields one
  // stamp, so the expected record is merged from two.
  EXPECT_EQ(record,
            world_record({{"built/two/tower", Null{}}}).merge(world_record({{"built/hut", day(2026, 3, 1)}}, S2)));

  ASSERT_TRUE(world::open_gate(record, "two", "Cổng", day(2026, 3, 1), S2));
  // Opening the gate again succeeds and renames it under S3, but the opening day stays at 1 March.
  // Only the name half of this edit can be repeated.
  ASSERT_TRUE(world::open_gate(record, "two", "Cổng mới", day(2026, 3, 5), S3));
  EXPECT_EQ(world::gate_opened(record, "two"), day(2026, 3, 1));
  EXPECT_EQ(record.fields.at("name/two/gate"), (Stamped{S3, std::string("Cổng mới")}));
  EXPECT_EQ(world::gate_opened(record, "one"), std::nullopt);
  EXPECT_EQ(world::gate_opened(record, "Two"), std::nullopt);
}

TEST(WorldEdits, KeepCountsAnItemOncePerDayFromTheStoredCount) {
  const Date d = day(2026, 3, 1);
  Record record = world_record();
  EXPECT_EQ(world::keep(record, "one", "lamp", d, S1), true);
  EXPECT_EQ(record, world_record({{"kept/one/lamp", std::int64_t{1}}, {"kept_on/one/lamp", d}}));
  const Record once = record;
  // False is a success that counted nothing, not an error. The next comparison covers stamps too,
  // so a repeat on the same day must not even refresh them to S2.
  EXPECT_EQ(world::keep(record, "one", "lamp", d, S2), false);
  EXPECT_EQ(record, once);
  EXPECT_EQ(world::keep(record, "one", "lamp", day(2026, 3, 2), S2), true);
  EXPECT_EQ(read(record).region("one").kept, (std::map<std::string, std::int64_t, std::less<>>{{"lamp", 2}}));

  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  struct Case {
    FieldValue stored;
    std::int64_t count;
  };
  // A stored count that is negative, text or Null is taken as 0, so the new count is 1. A stored 4
  // becomes 5, and the largest integer stays where it is, because adding one would overflow.
  for (const Case &c : std::initializer_list<Case>{
           {std::int64_t{-5}, 1}, {std::string("4"), 1}, {Null{}, 1}, {std::int64_t{4}, 5}, {largest, largest}}) {
    SCOPED_TRACE(::testing::PrintToString(c.stored.index()));
    // The last day is stored as text. It spells the same day as d, but it is not a Date, so it
    // does not block the count.
    Record stored = world_record({{"kept/two/lamp", c.stored}, {"kept_on/two/lamp", std::string("2026-03-01")}});
    EXPECT_EQ(world::keep(stored, "two", "lamp", d, S2), true);
    EXPECT_EQ(stored.fields.at("kept/two/lamp"), (Stamped{S2, c.count}));
  }
}

TEST(WorldEdits, PlaceMovesAnItemClearingItsOldSlotWithTheSameStamp) {
  const DecoItem shell{DecoKind::Found, "one", "shell"};
  Record record = world_record();
  ASSERT_TRUE(world::place(record, "one", "east", shell, S1));
  ASSERT_TRUE(world::place(record, "two", "east", shell, S1));  // another region may show it too
  // Moving the shell within region one writes two fields under S2: the new slot and a Null in the
  // old one. Region two keeps its copy, since only slots of the same region are cleared.
  ASSERT_TRUE(world::place(record, "one", "north", shell, S2));
  EXPECT_EQ(record.fields.at("deco/one/east"), (Stamped{S2, Null{}}));
  EXPECT_EQ(record.fields.at("deco/one/north"), (Stamped{S2, std::string("found/one/shell")}));
  EXPECT_EQ(record.fields.at("deco/two/east"), (Stamped{S1, std::string("found/one/shell")}));

  // Placing the item where it already stands refreshes that slot to S3. The east slot is already
  // empty and keeps its S2 stamp, so it is not cleared a second time.
  ASSERT_TRUE(world::place(record, "one", "north", shell, S3));
  EXPECT_EQ(record.fields.at("deco/one/east"), (Stamped{S2, Null{}}));
  EXPECT_EQ(record.fields.at("deco/one/north").hlc, S3);

  ASSERT_TRUE(world::place(record, "two", "west", std::nullopt, S3));
  EXPECT_EQ(world::deco(record, "two"), (std::map<std::string, DecoItem, std::less<>>{{"east", shell}}));
  EXPECT_EQ(world::deco(record, "one"), (std::map<std::string, DecoItem, std::less<>>{{"north", shell}}));
}

TEST(WorldReaders, DecoListsAnItemOnceUnderItsLatestStampThenItsSmallestSlot) {
  const std::string shell = "found/one/shell";
  struct Case {
    std::string what;
    Hlc north, east;
    std::string slot;
  };
  // Two devices can each put the same item in a different slot, and merging keeps both keys. The
  // reader then shows the item only under the later stamp; when the stamps are equal, "east" wins
  // because it sorts before "north". The lamp in the west slot is another item and is listed in
  // each case.
  for (const Case &c : {Case{"north later", S2, S1, "north"}, Case{"east later", S1, S2, "east"},
                        Case{"equal stamps", S2, S2, "east"}}) {
    SCOPED_TRACE(c.what);
    Record record = world_record();
    record.set("deco/one/north", shell, c.north);
    record.set("deco/one/east", shell, c.east);
    record.set("deco/one/west", std::string("kept/two/lamp"), S1);
    EXPECT_EQ(world::deco(record, "one"),
              (std::map<std::string, DecoItem, std::less<>>{{c.slot, DecoItem{DecoKind::Found, "one", "shell"}},
                                                            {"west", DecoItem{DecoKind::Kept, "two", "lamp"}}}));
  }

  for (const FieldValue &value : std::initializer_list<FieldValue>{
           std::string("gift/one/shell"), std::string("found/one/Shell"), std::string("found/one"),
           std::string("found/one/shell/x"), std::string("found//shell"), Null{}, std::int64_t{1}}) {
    SCOPED_TRACE(::testing::PrintToString(value.index()));
    // Besides the bad value, the record holds good values under keys that do not fit: a capital in
    // the slot, an extra slash, and region "onex", which merely begins with "one".
    Record record = world_record({{"deco/one/north", value},
                                  {"deco/one/North", std::string(shell)},
                                  {"deco/one/a/b", std::string(shell)},
                                  {"deco/onex/a", std::string(shell)}});
    EXPECT_TRUE(world::deco(record, "one").empty());
  }
  // The key matches the requested region letter for letter, but "One" is not a valid id, so
  // nothing is listed.
  EXPECT_TRUE(world::deco(world_record({{"deco/One/north", std::string(shell)}}), "One").empty());
}

TEST(WorldReaders, LanternWildAndExpeditionReadOnlyWhatFits) {
  Record record = world_record({{"lantern/one", std::string("paper")},
                                {"lantern/two", std::string("Paper")},
                                {"lantern/four_a", std::int64_t{1}},
                                {"wild/w/07", std::int64_t{70}},
                                {"wild/w/7", std::int64_t{7}},
                                {"wild/w/+8", std::int64_t{8}},
                                {"wild/w/x", std::int64_t{1}},
                                {"wild/w/-1", std::int64_t{1}},
                                {"wild/w/70000", std::int64_t{1}},
                                {"wild/w/", std::int64_t{1}},
                                {"wild/w/9", std::string("9")},
                                {"wild/w2/1", std::int64_t{1}},
                                {"expedition/2026_9", std::string("Climb")},
                                {"expedition/", std::string("x")},
                                {"expedition/Week", std::string("x")},
                                {"expedition/2026_10", true}});
  EXPECT_EQ(world::lantern(record, "one"), "paper");
  EXPECT_EQ(world::lantern(record, "two"), std::nullopt);
  EXPECT_EQ(world::lantern(record, "four_a"), std::nullopt);
  ASSERT_TRUE(world::set_lantern(record, "one", std::nullopt, S2));
  EXPECT_EQ(world::lantern(record, "one"), std::nullopt);

  // "wild/w/07" and "wild/w/7" both mean place 7, and the value 7 of the key later in order stands
  // over 70. "+8" reads as 8, and "wild/w2/1" belongs to another group even though its name begins
  // with w.
  EXPECT_EQ(world::wild_placements(record, "w"), (world::WildPlacements{{7, 7}, {8, 8}}));
  EXPECT_EQ(world::wild_placements(record, "none"), world::WildPlacements{});
  // Only the week must be a valid id. The choice is free text, so "Climb" keeps its capital, while
  // the value true is skipped because it is not text.
  EXPECT_EQ(world::expedition_choices(record), (world::ExpeditionChoices{{"2026_9", "Climb"}}));

  // Switching the world off touches nothing else.
  Record before = record;
  world::set_enabled(record, false, S3);
  before.set("enabled", false, S3);
  EXPECT_EQ(record, before);
}

}  // namespace world_test
}  // namespace gornbrim
