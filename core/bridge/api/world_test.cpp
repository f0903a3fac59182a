// Module world through the testing library, its clock fixed: the light and the lantern task as
// get_world answers them, the three views, reveal, build, landmark names and the one-time
// import, and actions raced between their check and their write. What the bridge cannot make
// (a world record, a found gift, a tile revealed off the rules) is written to the store file in
// this process while the library has it closed.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/bridge/api/dated_fixture.h"
#include "core/domain/world.h"
#include "core/storage/world_store.h"
#include "core/world/region.h"
#include "core/world/season.h"

namespace gornbrim::bridge {

// GoogleTest finds a PrintTo by argument-dependent lookup, so these three must stay in the
// namespace of the types they print. From any other namespace they would not be found, and a
// failed EXPECT_EQ would fall back to the library's default output for the type.
inline void PrintTo(const FfiError &e, std::ostream *out) { *out << name(e.code) << " \"" << e.message << "\""; }
inline void PrintTo(const TileDto &t, std::ostream *out) { *out << "(" << t.x << ", " << t.y << ")"; }
inline void PrintTo(WorldDenyDto d, std::ostream *out) { *out << name(d); }

}  // namespace gornbrim::bridge

namespace gornbrim::testing {
namespace {

using bridge::LightDto;
using bridge::RegionDto;
using bridge::RegionSummaryDto;
using bridge::RevealDto;
using bridge::TileDto;
using bridge::WorldDenyDto;
using bridge::WorldDto;

// The simulated days, the lantern dates and the build dates are all set against this day, so it
// and the fixed clock below have to name the same date.
const std::string today = "2026-03-10";
const std::int64_t morning = ms("2026-03-10T10:00:00");

// A braced list with commas cannot stand bare as a macro argument, because the preprocessor splits
// it at the commas. The parentheses of this call keep it whole inside EXPECT_EQ.
std::vector<TileDto> tiles(std::initializer_list<TileDto> list) { return list; }

// Three simulated tasks a day on `days` days before today: 6 light a day.
std::vector<std::string> light_days(int days) {
  std::vector<std::string> out;
  for (int d = 1; d <= days; ++d) {
    // The day is stepped back by date arithmetic and formatted again, so a count that reaches into
    // the month before still gives real dates. light_days(2) gives 2026-03-09 and 2026-03-08,
    // three times each: six tasks of 2 light, 12 in all.
    const std::string day = format_date(add_days(parse_date(today).value(), -d).value());
    out.insert(out.end(), {day, day, day});
  }
  return out;
}

// ASSERT_TRUE returns from the function it stands in, so a failed write ends this helper and marks
// the test failed, but the caller's next write still runs. The macro also needs the function to
// return void.
template <typename T>
void must(const store::WorldWrite<T> &written) {
  // The streamed text is evaluated only when the assertion fails, so error() is not touched on a
  // write that succeeded. The error is a variant: a store error has a message, and any other
  // alternative is reported as refused.
  ASSERT_TRUE(written.has_value()) << (std::holds_alternative<StoreError>(written.error())
                                           ? message(std::get<StoreError>(written.error()))
                                           : std::string("refused"));
}

// Two kinds of helper live here. world, check and check_build expect the call to succeed and hand
// back the bare value; reveal and build hand back the whole Reply, because the tests read refusals
// from them as errors.
class WorldApi : public Dated {
 protected:
  void SetUp() override {
    Dated::SetUp();
    // The clock is fixed before the store opens, so nothing the open does can see the real time.
    // Tests that move the clock keep the same order: close, fix, open.
    core().fix_clock(morning);
    open();
  }

  // Writes to the store file in this process while the library has it closed.
  void prepare(const std::function<void(Store &)> &fill) {
    // The three steps cannot change places: this process may write the file only while the library
    // has it closed, and the later calls need it open again. The reopening takes no zone, so a
    // zone given to an earlier open() is not passed on.
    close();
    in_process(fill);
    open();
  }
  // Adjacency and light are not checked on this path, so it can open tiles the bridge would
  // refuse. The tiles still count as spent light, 1 each, and the balances in the tests below
  // include them.
  void reveal_in_store(std::string region, std::vector<Tile> at) {
    prepare([&](Store &s) { must(store::world_reveal(s, region, at)); });
  }
  // Finds put in this way cost no light and need no revealed tile, which lets a test hold a
  // blueprint without walking to it.
  void find_in_store(std::string region, std::string find) {
    prepare([&](Store &s) { must(store::world_find(s, region, find)); });
  }
  // One unit of focus, 1 light, on a day of its own.
  void focus_light(const std::string &day) {
    auto saved = core().call<fn::save_focus_session>({.date = day, .minutes = 10, .finished = true, .task_id = {}});
    ASSERT_TRUE(saved.ok()) << saved.describe();
  }

  // A failed call is recorded and an empty WorldDto returned, so the test goes on to its own
  // comparisons instead of stopping here. An absent region means region "one".
  WorldDto world(std::vector<std::string> simulated = {}, std::optional<std::string> region = {}) {
    auto got = core().call<fn::get_world>({.simulated = std::move(simulated), .region = std::move(region)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : WorldDto{};
  }
  // nullopt means the reveal is allowed. A call that fails also comes back as nullopt, but the
  // expectation has marked the test failed by then, so the two cannot be confused in a passing
  // run.
  std::optional<WorldDenyDto> check(std::uint16_t x, std::uint16_t y, std::vector<TileDto> cluster = {},
                                    std::vector<std::string> simulated = {}, std::optional<std::string> region = {}) {
    auto got = core().call<fn::world_check>({.x = x,
                                             .y = y,
                                             .cluster = std::move(cluster),
                                             .simulated = std::move(simulated),
                                             .region = std::move(region)});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : std::nullopt;
  }
  // There is no cluster argument, unlike check: the reveal works out for itself which tiles open
  // along with the one asked for.
  Reply<RevealDto> reveal(std::uint16_t x, std::uint16_t y, std::vector<std::string> simulated = {},
                          std::optional<std::string> region = {}) {
    return core().call<fn::world_reveal>(
        {.x = x, .y = y, .simulated = std::move(simulated), .region = std::move(region)});
  }
  // As with check, nullopt means the building may go up. The region is left absent here and in
  // build, so both act on region "one".
  std::optional<WorldDenyDto> check_build(std::string building, std::vector<std::string> simulated = {}) {
    auto got = core().call<fn::world_check_build>(
        {.building = std::move(building), .simulated = std::move(simulated), .region = {}});
    EXPECT_TRUE(got.ok()) << got.describe();
    return got.ok() ? got.value() : std::nullopt;
  }
  Reply<WorldDto> build(std::string building, std::vector<std::string> simulated = {}) {
    return core().call<fn::world_build>(
        {.building = std::move(building), .simulated = std::move(simulated), .region = {}});
  }
};

// Refusals of a reveal or a build carry the denial's name in their text, so the expected message
// is put together from the same name() the bridge uses.
FfiError cannot(std::string action, WorldDenyDto why) {
  return invalid("cannot " + action + ": " + std::string(bridge::name(why)));
}

// --- the light and the lantern task ---

TEST_F(WorldApi, AFreshStoreAnswersTheDefaultWorldByteForByte) {
  // The call is made directly and not through world(), because the raw bytes of the reply are
  // needed.
  auto got = core().call<fn::get_world>({.simulated = {}, .region = {}});
  ASSERT_TRUE(got.ok()) << got.describe();
  // Action 0; seed 0 (i64); enabled; four empty lists; light 0, 0, 0, 0, false; no lantern task.
  Bytes expected = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  expected.insert(expected.end(), 16, 0);  // tiles, found, built, names
  expected.insert(expected.end(), 17, 0);  // earned, spent, balance, tasks done, milestone
  expected.push_back(0);
  EXPECT_EQ(got.bytes(), expected);
}

TEST_F(WorldApi, SimulatedDaysCountAsTasksDoneAndAMalformedOneFailsTheCall) {
  // The same date twice is two tasks, not one: dates are not merged, so 2 tasks at 2 light give 4.
  const WorldDto twice = world({"2026-03-01", "2026-03-01"});
  EXPECT_EQ(twice.light, (LightDto{.earned = 4, .spent = 0, .balance = 4, .tasks_done = 2, .milestone_done = false}));
  // Each bad date follows a good one, so an answer built from the valid part would show up here.
  // The cases are a trailing character, a month 13, a day February lacks, another notation and an
  // empty string.
  for (const std::string bad : {"2026-02-17x", "2026-13-01", "2026-02-30", "17/02/2026", ""}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(core().call<fn::get_world>({.simulated = {"2026-03-01", bad}, .region = {}}).error(),
              invalid("malformed date"));
  }
}

TEST_F(WorldApi, SpentAboveEarnedLeavesABalanceOfZero) {
  // Three tiles cost 3 while one task earns 2. The balance is unsigned, so a plain subtraction
  // would wrap to a huge number; the answer has to stop at 0 and still report the true spending.
  reveal_in_store("one", {{3, 16}, {3, 15}, {3, 14}});
  EXPECT_EQ(world({"2026-03-01"}).light,
            (LightDto{.earned = 2, .spent = 3, .balance = 0, .tasks_done = 1, .milestone_done = false}));
}

// Export order: the lists in order, in each its top-level tasks before its subtasks.
TEST_F(WorldApi, TheLanternTaskIsTheFirstTopLevelTaskLitForToday) {
  const std::string first_list = new_list("Home");
  const std::string second_list = new_list("Work");
  const TaskDto parent = task(first_list, "Parent");
  const std::string sub = core()
                              .call<fn::create_task>({.list_id = first_list,
                                                      .parent_id = parent.id,
                                                      .title = "Sub",
                                                      .position = {.kind = bridge::PositionKind::end, .anchor = {}}})
                              .value()
                              .id;
  // The subtask is lit for today, sits in the first list and stays lit to the end. The last
  // expectation, no lantern task at all, therefore shows that a subtask is passed over even when
  // nothing else is lit.
  ASSERT_TRUE(core().call<fn::update_task>({.task_id = sub, .edit = {.lantern = today}}).ok());
  // Lit today, then moved: today stays among its lantern days only.
  const TaskDto moved = task(second_list, "Moved", {.lantern = today});
  ASSERT_TRUE(core().call<fn::update_task>({.task_id = moved.id, .edit = {.lantern = "2026-03-09"}}).ok());
  const TaskDto done = task(second_list, "Done", {.lantern = today});
  // A completed task keeps its place as the lantern task; it gives way to the next one only once
  // it is removed.
  complete(done.id);
  const TaskDto open_one = task(second_list, "Open", {.lantern = today});

  // "Moved" comes earlier in the same list than "Done", so this answer also shows that the current
  // lantern date is read and not the days kept from before.
  EXPECT_EQ(world().lantern_task, done.id);
  remove(done.id);
  EXPECT_EQ(world().lantern_task, open_one.id);
  remove(open_one.id);
  EXPECT_EQ(world().lantern_task, std::nullopt);
}

TEST_F(WorldApi, TodayIsTheDateInTheDeviceZone) {
  close();
  // 17:30 on the 10th is 00:30 on the 11th in this zone, seven hours ahead. A task lit for the
  // 11th is therefore today's, and once relit for the 10th it is yesterday's and drops out.
  core().fix_clock(ms("2026-03-10T17:30:00"));
  open("Asia/Ho_Chi_Minh");
  const std::string list = new_list();
  const TaskDto tomorrow = task(list, "Lit on the 11th", {.lantern = "2026-03-11"});
  EXPECT_EQ(world().lantern_task, tomorrow.id);
  ASSERT_TRUE(core().call<fn::update_task>({.task_id = tomorrow.id, .edit = {.lantern = today}}).ok());
  EXPECT_EQ(world().lantern_task, std::nullopt);
}

// --- the views ---

TEST_F(WorldApi, RegionOneIsTheDefaultMap) {
  const RegionDto one = core().call<fn::get_region>({.region = {}}).value();
  EXPECT_EQ(one.id, "one");
  // std::tie and std::tuple compare the three numbers in one expectation, so a failure shows them
  // side by side.
  EXPECT_EQ(std::tie(one.width, one.height, one.bridge_row), std::tuple(16, 26, 7));
  ASSERT_EQ(one.rows.size(), 26u);
  // The bridge row is water across its whole width, which is what makes the bridge necessary in
  // the tests further down.
  EXPECT_EQ(one.rows[7], std::string(16, 'w'));
  // The free tiles are the 3 by 3 block around the camp at (5, 16), listed row by row. The gift
  // tile at (7, 16) touches the block's east side without being part of it.
  EXPECT_EQ(one.free_tiles, tiles({{4, 15}, {5, 15}, {6, 15}, {4, 16}, {5, 16}, {6, 16}, {4, 17}, {5, 17}, {6, 17}}));
  EXPECT_EQ(one.camp_tile, (TileDto{5, 16}));
  EXPECT_EQ(one.gift_tile, (TileDto{7, 16}));
  EXPECT_EQ(one.gate_tile, (TileDto{6, 2}));
  std::vector<std::string> sites, landmarks;
  for (const auto &site : one.sites) sites.push_back(site.building);
  for (const auto &landmark : one.landmarks) landmarks.push_back(landmark.id);
  // The order counts: the next expectation reads the bridge as sites[2].
  EXPECT_EQ(sites, (std::vector<std::string>{"lighthouse", "observatory", "bridge", "rest_camp"}));
  EXPECT_EQ(one.sites[2], (bridge::SiteDto{.building = "bridge",
                                           .x = 6,
                                           .y = 7,
                                           .size = 1,
                                           .cost = 10,
                                           .plan = "bridge_plan",
                                           .effect = bridge::EffectDto::cross}));
  EXPECT_EQ(landmarks, (std::vector<std::string>{"pillar", "tree", "ruin", "standing_stone", "well"}));
  EXPECT_EQ(one.cluster, std::nullopt);
  EXPECT_EQ(core().call<fn::get_region>({.region = "one"}).value(), one);

  const RegionDto two = core().call<fn::get_region>({.region = "two"}).value();
  // A reveal on an 'm' tile of region "two" can open up to two further tiles, three in all. The
  // cluster test below relies on that number.
  EXPECT_EQ(two.cluster, (bridge::ClusterDto{.letter = "m", .max_extra = 2}));
}

TEST_F(WorldApi, TheSeedIsZeroUntilTheFirstMapIsAskedFor) {
  // get_world must not create the seed, so it is asked first; get_region is the call that creates
  // and stores it. Swapping the two would hide the zero.
  EXPECT_EQ(world().seed, 0);
  const RegionDto one = core().call<fn::get_region>({.region = {}}).value();
  const std::int64_t seed = world().seed;
  EXPECT_NE(seed, 0);
  EXPECT_EQ(core().call<fn::get_region>({.region = {}}).value(), one);
  EXPECT_EQ(world().seed, seed);
  // The finds lie where the rules place them for this seed.
  const Region placed = region::place_in_vault(*region::by_id("one"), static_cast<std::uint64_t>(seed));
  // The sizes are asserted before the loop because it indexes both lists by the same i.
  ASSERT_EQ(one.finds.size(), placed.finds.size());
  for (std::size_t i = 0; i < placed.finds.size(); ++i) {
    EXPECT_EQ(one.finds[i], (bridge::PlacedDto{std::string(placed.finds[i].id), placed.finds[i].x, placed.finds[i].y}));
  }
}

TEST_F(WorldApi, AnUnknownRegionIsRefusedBeforeTheStore) {
  // With the store closed, a call that reached it would answer not_open. Getting the unknown
  // region error instead shows that the name is checked first.
  close();
  const FfiError unknown = invalid("unknown region");
  EXPECT_EQ(core().call<fn::get_world>({.simulated = {}, .region = "six"}).error(), unknown);
  EXPECT_EQ(core().call<fn::get_region>({.region = "six"}).error(), unknown);
  // Region ids are matched by case, and an empty string is an unknown id, not the same as an
  // absent region.
  EXPECT_EQ(core().call<fn::world_check>({.x = 0, .y = 0, .cluster = {}, .simulated = {}, .region = "One"}).error(),
            unknown);
  EXPECT_EQ(core().call<fn::world_reveal>({.x = 0, .y = 0, .simulated = {}, .region = ""}).error(), unknown);
  EXPECT_EQ(core().call<fn::world_build>({.building = "bridge", .simulated = {}, .region = "six"}).error(), unknown);
  EXPECT_EQ(core().call<fn::world_name_landmark>({.landmark = "pillar", .name = "x", .region = "six"}).error(),
            unknown);
  // These two calls have no bad name to stop them, so they do reach the closed store. They confirm
  // that it really was closed for the refusals above.
  EXPECT_EQ(core().call<fn::get_world>({.simulated = {}, .region = "two"}).error(), not_open);
  EXPECT_EQ(core().call<fn::get_regions>().error(), not_open);
  open();
}

TEST_F(WorldApi, TheAtlasListsSixRegionsAndTheAnnouncedOne) {
  const std::vector<RegionSummaryDto> atlas = core().call<fn::get_regions>().value();
  ASSERT_EQ(atlas.size(), 7u);
  const std::vector<std::string> ids = {"one", "two", "three", "four_a", "four_b", "five", "six"};
  for (std::size_t i = 0; i < atlas.size(); ++i) {
    SCOPED_TRACE(ids[i]);
    EXPECT_EQ(atlas[i].id, ids[i]);
    EXPECT_EQ(atlas[i].open, i == 0);
    // The seventh entry is listed but not available: "six" appears in the atlas, while the calls
    // that take a region refuse it as unknown.
    EXPECT_EQ(atlas[i].available, i < 6);
  }
  // The free tiles count as explored before anything is revealed, and the share is cut to a whole
  // number: 9 of 400 is 2.25 and 9 of 368 is about 2.4, so both give 2.
  EXPECT_EQ(atlas[0].percent, 2);  // 9 free tiles of 400 land tiles
  EXPECT_EQ(atlas[1].percent, 2);  // 9 of 368
  EXPECT_EQ(atlas[6].percent, 0);

  // A region with a revealed tile is open, whatever the chain says.
  reveal_in_store("three", {{6, 20}});
  EXPECT_TRUE(core().call<fn::get_regions>().value()[2].open);
}

TEST_F(WorldApi, AFoundFestivalGiftIsLeftOutOfTheFinds) {
  // The gift is stored as found like any other find, and the filter works when the answer is made.
  // The second find shows that the list is filtered and not simply empty.
  find_in_store("one", "banh_chung_2026");
  find_in_store("one", "glowcap");
  EXPECT_EQ(world().found, (std::vector<std::string>{"glowcap"}));
}

// --- reveal ---

TEST_F(WorldApi, EachRevealDenialHasItsIndexAndItsName) {
  // A bridge in region "one" and a tile beside the gate; a shoal beside region "three"'s camp.
  prepare([](Store &s) {
    // The bridge costs 10 and the tile beside the gate 1, so region "one" starts with 11 light
    // spent. The case at (3, 16) and the check after the loop both depend on this sum.
    must(store::world_build(s, "one", "bridge", parse_date(today).value()));
    const std::vector<Tile> beside_gate = {{6, 3}};
    must(store::world_reveal(s, "one", beside_gate));
  });
  // The shoal is refused only outside a spring tide, so the clock moves to the first day from
  // today on without one. The store is closed while the clock is changed.
  Date tide_out = parse_date(today).value();
  while (season::spring_tide(tide_out)) tide_out = add_days(tide_out, 1).value();
  close();
  core().fix_clock(ms(format_date(tide_out) + "T10:00:00"));
  open();

  struct Case {
    std::uint16_t x, y;
    std::string region;
    std::vector<std::string> simulated;
    WorldDenyDto why;
    std::int32_t index;
  };
  // The index is written as a number beside the name, so reordering the enum fails here even
  // though the names still match. The cases that give no simulated days have no light at all, yet
  // five different reasons come before NeedLight: bounds, explored, water, bridge and adjacency
  // are decided ahead of the light. The gate and the shoal get 18 light, so that shortage cannot
  // be the answer there.
  for (const Case &c : std::initializer_list<Case>{
           {16, 20, "one", {}, WorldDenyDto::OutOfBounds, 0},
           {5, 26, "one", {}, WorldDenyDto::OutOfBounds, 0},
           {5, 16, "one", {}, WorldDenyDto::Explored, 1},
           {6, 3, "one", {}, WorldDenyDto::Explored, 1},
           {3, 7, "one", {}, WorldDenyDto::Water, 2},
           {3, 5, "two", {}, WorldDenyDto::NeedBridge, 3},
           {0, 20, "one", {}, WorldDenyDto::NotAdjacent, 4},
           {3, 16, "one", {}, WorldDenyDto::NeedLight, 5},
           {6, 2, "one", light_days(3), WorldDenyDto::Gate, 6},
           {8, 22, "three", light_days(3), WorldDenyDto::HighWater, 10},
       }) {
    SCOPED_TRACE(::testing::PrintToString(c.why) + " at " + std::to_string(c.x) + "," + std::to_string(c.y));
    auto checked =
        core().call<fn::world_check>({.x = c.x, .y = c.y, .cluster = {}, .simulated = c.simulated, .region = c.region});
    ASSERT_TRUE(checked.ok()) << checked.describe();
    EXPECT_EQ(checked.value(), c.why);
    // An optional enum on the wire: present, then its index.
    Bytes index = {0, 1, 0, 0, 0, 0};
    index[2] = static_cast<std::uint8_t>(c.index);
    EXPECT_EQ(checked.bytes(), index);
    EXPECT_EQ(reveal(c.x, c.y, c.simulated, c.region).error(), cannot("reveal", c.why));
  }
  // The tile refused above for want of light is allowed once 7 are left, so light was the one
  // thing it lacked.
  EXPECT_EQ(check(3, 16, {}, light_days(3)), std::nullopt);  // 18 earned, 11 spent
}

TEST_F(WorldApi, AdjacencyAtTheMapsEdgesCountsOnlyTheNeighboursThere) {
  // These tiles lie apart from the free block, out of reach by the rules, so each edge check has
  // just one possible neighbour to lean on.
  reveal_in_store("one", {{1, 16}, {0, 13}});
  prepare([](Store &s) {
    must(store::world_build(s, "one", "bridge", parse_date(today).value()));
    const std::vector<Tile> north = {{3, 1}};
    must(store::world_reveal(s, "one", north));
  });
  // The bridge takes 10 of the 13 spent and the three revealed tiles 3, which leaves 5. A denial
  // below is then about adjacency and not light.
  const std::vector<std::string> lit = light_days(3);  // 18 earned, 13 spent
  EXPECT_EQ(check(0, 16, {}, lit), std::nullopt);      // (1, 16) east of it
  EXPECT_EQ(check(0, 14, {}, lit), std::nullopt);      // (0, 13) north of it
  EXPECT_EQ(check(0, 18, {}, lit), WorldDenyDto::NotAdjacent);
  EXPECT_EQ(check(3, 0, {}, lit), std::nullopt);  // (3, 1) south of it
  // At a corner two of the four neighbours are off the map. Coordinates are unsigned, so stepping
  // below 0 would wrap, and such a neighbour must count as not there.
  EXPECT_EQ(check(15, 0, {}, lit), WorldDenyDto::NotAdjacent);
  EXPECT_EQ(check(2, 1, {}, lit), std::nullopt);
}

TEST_F(WorldApi, TheGiftTileIsFreeAndEveryOtherTileNeedsLight) {
  // These four tiles, and the two after them, all touch the free block, so adjacency is settled
  // and the missing light is the reason that remains.
  for (std::uint16_t x : {3, 7}) {
    for (std::uint16_t y : {15, 17}) EXPECT_EQ(check(x, y), WorldDenyDto::NeedLight) << x << "," << y;
  }
  EXPECT_EQ(check(5, 14), WorldDenyDto::NeedLight);
  EXPECT_EQ(check(5, 18), WorldDenyDto::NeedLight);
  EXPECT_EQ(check(7, 16), std::nullopt);
  const RevealDto gift = reveal(7, 16).value();
  EXPECT_EQ(gift.world.tiles, tiles({{7, 16}}));
  // The gift tile is recorded as revealed like any other but adds nothing to the spending.
  EXPECT_EQ(gift.world.light.spent, 0u);
  // With a balance of 1, a free or gift tile in the cluster costs nothing more.
  focus_light("2026-03-01");
  // (8, 15) touches (7, 16) only at a corner, and diagonals do not make a tile adjacent. (8, 16)
  // shares a side with it and passes, at a cost of 1 for itself and 0 for the gift tile.
  EXPECT_EQ(check(8, 15, tiles({{7, 16}})), WorldDenyDto::NotAdjacent);
  EXPECT_EQ(check(8, 16, tiles({{7, 16}})), std::nullopt);
  EXPECT_EQ(check(3, 16, tiles({{4, 16}})), std::nullopt);
  // (2, 16) is neither free nor the gift, so the two tiles cost 2 against a balance of 1.
  EXPECT_EQ(check(3, 16, tiles({{2, 16}})), WorldDenyDto::NeedLight);
}

TEST_F(WorldApi, AClusterArgumentMakesATileAdjacentAndRaisesTheCost) {
  focus_light("2026-03-01");  // a balance of 1
  EXPECT_EQ(check(2, 16), WorldDenyDto::NotAdjacent);
  // The refusal changes from NotAdjacent to NeedLight: (3, 16) links the tile to the free block,
  // but the pair now costs 2.
  EXPECT_EQ(check(2, 16, tiles({{3, 16}})), WorldDenyDto::NeedLight);
  EXPECT_EQ(check(3, 16, tiles({{2, 16}})), WorldDenyDto::NeedLight);
  const std::vector<std::string> two = {"2026-03-02"};  // 2 more
  EXPECT_EQ(check(2, 16, tiles({{3, 16}}), two), std::nullopt);
  // The balance is 3 here. Three tiles cost exactly that and pass; the fourth in the next line
  // brings the cost to 4 and is refused.
  EXPECT_EQ(check(1, 16, tiles({{3, 16}, {2, 16}}), two), std::nullopt);
  EXPECT_EQ(check(0, 16, tiles({{3, 16}, {2, 16}, {1, 16}}), two), WorldDenyDto::NeedLight);
}

TEST_F(WorldApi, ARevealAnswersItsLandmarkAndCountsItsSpending) {
  reveal_in_store("one", {{1, 12}});
  // One light went on (1, 12) beforehand and one goes on this tile, so the 2 earned are just
  // enough.
  const RevealDto ruin = reveal(1, 11, {"2026-03-01"}).value();
  EXPECT_EQ(ruin.find, std::nullopt);
  EXPECT_EQ(ruin.landmark, "ruin");
  // The tile asked for is not repeated in tiles, which holds only those opened along with it;
  // finds does the same for their finds.
  EXPECT_EQ(ruin.tiles, std::vector<TileDto>{});
  EXPECT_EQ(ruin.finds, std::vector<std::string>{});
  // (1, 11) was revealed last but comes first, so the list is in map order and not in order of
  // revealing.
  EXPECT_EQ(ruin.world.tiles, tiles({{1, 11}, {1, 12}}));
  EXPECT_EQ(ruin.world.light,
            (LightDto{.earned = 2, .spent = 2, .balance = 0, .tasks_done = 1, .milestone_done = false}));
  // The world inside the reply has to match a fresh get_world, so a caller can use it without
  // asking again.
  EXPECT_EQ(ruin.world, world({"2026-03-01"}));

  EXPECT_EQ(reveal(1, 11, light_days(1)).error(), cannot("reveal", WorldDenyDto::Explored));
  EXPECT_EQ(check(1, 11, {}, light_days(1)), WorldDenyDto::Explored);
}

// Region "two"'s mist tiles come in groups: a tile of a seed's placement with a find on it and
// a find beside it, opened from a tile of another letter.
TEST_F(WorldApi, AClusterRevealAnswersTheTilesFindOnlyInFindAndTheClusterFindsInOrder) {
  const RegionDef &two = *region::by_id("two");
  struct Pick {
    std::uint64_t seed = 0;
    Tile tile, opener;
    std::vector<Tile> cluster;
    std::string find;
    std::vector<std::string> cluster_finds;
  };
  // The order west, east, north, south matters: the cluster is filled in this order and later
  // compared with the reply element by element. At column or row 0 the cast wraps to 65535, which
  // is off the map and has no letter.
  const auto neighbours = [](Tile t) {
    return std::vector<Tile>{{static_cast<std::uint16_t>(t.x - 1), t.y},
                             {static_cast<std::uint16_t>(t.x + 1), t.y},
                             {t.x, static_cast<std::uint16_t>(t.y - 1)},
                             {t.x, static_cast<std::uint16_t>(t.y + 1)}};
  };
  // A mist tile that holds a landmark, lies in the free block or lies at or above the bridge row
  // is left out, so that just the cluster rule is at work in the reveal.
  const auto mist = [&](Tile t) {
    return two.letter(t.x, t.y) == 'm' && t.y > two.bridge_row && !two.landmark_at(t.x, t.y) && !two.in_free_block(t);
  };
  std::optional<Pick> pick;
  for (std::uint64_t seed = 1; seed < 100 && !pick; ++seed) {
    const Region placed = region::place_in_vault(two, seed);
    for (const Find &f : placed.finds) {
      const Tile at{f.x, f.y};
      if (!mist(at)) continue;
      const std::vector<Tile> around = neighbours(at);
      // The opener must be on the map, on the camp's side of the water and of another letter than
      // the mist. Free tiles are passed over because they cost nothing, and the total of 4 below
      // counts the opener as 1.
      const auto opener = std::ranges::find_if(around, [&](Tile n) {
        const auto letter = two.letter(n.x, n.y);
        return letter && *letter != 'm' && *letter != 'w' && n.y > two.bridge_row && !two.is_free(n.x, n.y);
      });
      if (opener == around.end()) continue;
      Pick p{
          .seed = seed, .tile = at, .opener = *opener, .cluster = {}, .find = std::string(f.id), .cluster_finds = {}};
      for (Tile n : around) {
        // Two is region "two"'s max_extra, so the search stops where the reveal will.
        if (p.cluster.size() < 2 && mist(n)) p.cluster.push_back(n);
      }
      for (Tile n : p.cluster) {
        if (auto found = placed.find_at(n.x, n.y)) p.cluster_finds.emplace_back(*found);
      }
      // A full cluster with at least one find is required; otherwise finds would be empty and the
      // test would show nothing about it. The break leaves only the loop over finds, and the outer
      // loop ends because pick is now set.
      if (p.cluster.size() == 2 && !p.cluster_finds.empty()) {
        pick = p;
        break;
      }
    }
  }
  ASSERT_TRUE(pick.has_value()) << "no seed below 100 places a find in a cluster";
  prepare([&](Store &s) {
    // The world record is written with the chosen seed before any map is asked for, since the
    // library would otherwise make a seed of its own and the finds would lie elsewhere.
    auto put = s.write([&](Writer &w) {
      return w.put(World{.id = gornbrim::world::record_id, .seed = pick->seed}.to_record(w.stamp()));
    });
    ASSERT_TRUE(put.has_value());
    const std::vector<Tile> opener = {pick->opener};
    must(store::world_reveal(s, "two", opener));
  });

  const RevealDto got = reveal(pick->tile.x, pick->tile.y, light_days(2), "two").value();
  EXPECT_EQ(got.find, pick->find);
  EXPECT_EQ(got.landmark, std::nullopt);
  std::vector<TileDto> cluster;
  for (Tile t : pick->cluster) cluster.push_back({t.x, t.y});
  EXPECT_EQ(got.tiles, cluster);
  EXPECT_EQ(got.finds, pick->cluster_finds);
  // The opener cost 1 and the tile with its two companions 3. light_days(2) earns 12, so light
  // does not stand in the way.
  EXPECT_EQ(got.world.light.spent, 4u);
  std::vector<std::string> found = pick->cluster_finds;
  found.push_back(pick->find);
  // The world lists its finds sorted by id, while the reply's finds follow the order of the
  // cluster, so the expected list has to be sorted first.
  std::ranges::sort(found);
  EXPECT_EQ(got.world.found, found);
}

// --- build ---

TEST_F(WorldApi, EachBuildDenialHasItsIndexAndItsName) {
  // With its plan found, the lighthouse gets past the blueprint check and stops at the site, while
  // the rest camp still lacks its plan. Both have 12 light, so the cost does not come into it.
  find_in_store("one", "lighthouse_plan");
  struct Case {
    std::string building;
    std::vector<std::string> simulated;
    WorldDenyDto why;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"rest_camp", light_days(2), WorldDenyDto::NeedBlueprint},
           {"lighthouse", light_days(2), WorldDenyDto::NeedSite},
       }) {
    SCOPED_TRACE(c.building);
    EXPECT_EQ(check_build(c.building, c.simulated), c.why);
    EXPECT_EQ(build(c.building, c.simulated).error(), cannot("build", c.why));
  }
  find_in_store("one", "rest_camp_plan");
  focus_light("2026-03-05");
  // Two tasks give 4 and the focus 1. Only the plan was added for the rest camp, so its site needs
  // no reveal of its own.
  EXPECT_EQ(check_build("rest_camp", {"2026-03-01", "2026-03-01"}), WorldDenyDto::NeedLight);  // 5 of 6
  EXPECT_EQ(build("rest_camp", {"2026-03-01", "2026-03-01"}).error(), cannot("build", WorldDenyDto::NeedLight));
  const std::vector<std::string> seven = {"2026-03-01", "2026-03-01", "2026-03-02"};  // 6 and the focus
  EXPECT_EQ(check_build("rest_camp", seven), std::nullopt);
  // 7 earned less the cost of 6 leaves the balance of 1 expected below.
  const WorldDto built = build("rest_camp", seven).value();
  EXPECT_EQ(built.built, std::vector<std::string>{"rest_camp"});
  EXPECT_EQ(built.light.balance, 1u);
  EXPECT_EQ(check_build("rest_camp", light_days(2)), WorldDenyDto::Built);
  EXPECT_EQ(build("rest_camp", light_days(2)).error(), cannot("build", WorldDenyDto::Built));
}

TEST_F(WorldApi, ABalanceEqualToTheCostBuilds) {
  find_in_store("one", "rest_camp_plan");
  // Three tasks earn 6, exactly the rest camp's cost: the comparison must allow equality, and the
  // balance ends at 0.
  EXPECT_EQ(check_build("rest_camp", {"2026-03-01", "2026-03-01", "2026-03-01"}), std::nullopt);
  EXPECT_EQ(build("rest_camp", {"2026-03-01", "2026-03-01", "2026-03-01"}).value().light.balance, 0u);
}

TEST_F(WorldApi, AnUnknownBuildingIsRefusedBeforeTheStore) {
  close();
  const FfiError unknown = invalid("unknown building");
  // "well" is a landmark of region "one", and an id of that kind is no building. As with regions,
  // the closed store shows that the name is checked first; the known building further down does
  // get as far as not_open.
  EXPECT_EQ(build("well").error(), unknown);
  EXPECT_EQ(core().call<fn::world_check_build>({.building = "rope_bridge", .simulated = {}, .region = {}}).error(),
            unknown);
  EXPECT_EQ(core().call<fn::world_check_build>({.building = "rest_camp", .simulated = {}, .region = {}}).error(),
            not_open);
  open();
}

TEST_F(WorldApi, TheBridgeNeedsTheTileBelowItsSiteAndRevealsItsSite) {
  find_in_store("one", "bridge_plan");
  const std::vector<std::string> twelve = light_days(2);
  EXPECT_EQ(check_build("bridge", twelve), WorldDenyDto::NeedSite);
  // The site lies in the river, so it cannot be revealed by hand, whatever the light.
  EXPECT_EQ(check(6, 7, {}, twelve), WorldDenyDto::Water);
  reveal_in_store("one", {{6, 8}});
  EXPECT_EQ(check_build("bridge", twelve), std::nullopt);
  const WorldDto built = build("bridge", twelve).value();
  EXPECT_EQ(built.built, std::vector<std::string>{"bridge"});
  // The build reveals (6, 7) as well, and that tile counts as 1 light like any other: 1 for (6,
  // 8), 10 for the bridge and 1 for the site make the 12 spent.
  EXPECT_EQ(built.tiles, tiles({{6, 7}, {6, 8}}));
  EXPECT_EQ(built, world(twelve));
  // The river's far side can be reached now: 18 earned, 12 spent.
  EXPECT_EQ(check(6, 6, {}, light_days(3)), std::nullopt);
}

// --- names and the import ---

TEST_F(WorldApi, LandmarkNamesAreTrimmedAndBelongToTheirRegion) {
  auto name = [](std::string landmark, std::string text, std::optional<std::string> region = {}) {
    return core().call<fn::world_name_landmark>(
        {.landmark = std::move(landmark), .name = std::move(text), .region = std::move(region)});
  };
  // Spaces and tabs are cut at both ends while the space inside stays. A name that is nothing but
  // spaces is refused and leaves the stored one as it was.
  ASSERT_TRUE(name("well", "  Old well \t").ok());
  EXPECT_EQ(world().names, (std::vector<bridge::LandmarkNameDto>{{"well", "Old well"}}));
  EXPECT_EQ(name("well", "   ").error(), invalid("invalid input: name must not be blank"));
  // A landmark is looked up in the region of the call: "mist_gate" belongs to "two" and "pillar"
  // to "one", so each is unknown in the other.
  EXPECT_EQ(name("mist_gate", "Mist", "one").error(), invalid("unknown landmark"));
  EXPECT_EQ(name("pillar", "Pillar", "two").error(), invalid("unknown landmark"));
  ASSERT_TRUE(name("mist_gate", "Mist", "two").ok());
  EXPECT_EQ(world({}, "two").names, (std::vector<bridge::LandmarkNameDto>{{"mist_gate", "Mist"}}));
  EXPECT_EQ(world().names, (std::vector<bridge::LandmarkNameDto>{{"well", "Old well"}}));
}

TEST_F(WorldApi, TheImportOnlyWritesAnUntouchedRegionOne) {
  auto import = [](std::vector<TileDto> at, std::vector<std::string> found, std::vector<std::string> built,
                   std::optional<std::string> landmark) {
    auto got = core().call<fn::world_import_prototype>({.tiles = std::move(at),
                                                        .found = std::move(found),
                                                        .built = std::move(built),
                                                        .landmark = std::move(landmark)});
    EXPECT_TRUE(got.ok()) << got.describe();
    // The reply's bool tells whether anything was written. A failed call also gives false, but the
    // expectation above has reported it.
    return got.ok() && got.value();
  };
  // Everything dropped: off the map, water, another region's or no region's ids, a blank name.
  EXPECT_FALSE(import(tiles({{16, 3}, {3, 26}, {3, 7}}), {"mist_pearl", "nope"}, {"hut", "rope_bridge"}, "  "));
  EXPECT_EQ(world().tiles, std::vector<TileDto>{});

  // The single landmark text is the name of "pillar" and is trimmed like any other name.
  EXPECT_TRUE(import({}, {}, {}, " Old Pillar "));
  EXPECT_EQ(world().names, (std::vector<bridge::LandmarkNameDto>{{"pillar", "Old Pillar"}}));

  // Names do not make the region touched.
  EXPECT_TRUE(import(tiles({{3, 16}, {16, 3}, {3, 7}, {3, 16}}), {"lighthouse_plan", "mist_pearl", "fragment_gate"},
                     {"rest_camp", "hut"}, std::nullopt));
  const WorldDto imported = world();
  EXPECT_EQ(imported.tiles, tiles({{3, 16}}));
  EXPECT_EQ(imported.found, (std::vector<std::string>{"fragment_gate", "lighthouse_plan"}));
  EXPECT_EQ(imported.built, std::vector<std::string>{"rest_camp"});

  // The region now has tiles, finds and a building, so a second import changes nothing, not even
  // the name.
  EXPECT_FALSE(import(tiles({{3, 15}}), {"glowcap"}, {"bridge"}, "New name"));
  EXPECT_EQ(world(), imported);

  close();
  // The view lists buildings without their dates, so the date is read from the store itself. An
  // imported building is dated on the day of the import.
  in_process([](Store &s) {
    EXPECT_EQ(store::world_view(s).value().region("one").built.at("rest_camp"), parse_date(today).value());
  });
  open();
}

TEST_F(WorldApi, OneRevealedTileMakesTheImportFalse) {
  reveal_in_store("one", {{3, 16}});
  const WorldDto before = world();
  EXPECT_FALSE(
      core()
          .call<fn::world_import_prototype>({.tiles = tiles({{3, 15}}), .found = {}, .built = {}, .landmark = "P"})
          .value());
  // The whole world is compared, so a landmark name written despite the refusal would show as
  // well.
  EXPECT_EQ(world(), before);
}

// --- actions raced between their check and their write ---

TEST_F(WorldApi, TwoRevealsOnABalanceOfOneSpendItOnce) {
  focus_light("2026-03-01");
  Gate gate;
  Port first = core().open_port();
  // The gate stops the first call after its check has passed and before it writes. Waiting for its
  // arrival is needed: without it the second reveal might land before the first had checked, and
  // the race would not take place.
  first.hold_before_write(gate);
  core().send<fn::world_reveal>(first, {.x = 3, .y = 16, .simulated = {}, .region = {}});
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  EXPECT_EQ(reveal(4, 14).value().world.tiles, tiles({{4, 14}}));
  gate.open();
  // The first call passed its check with a balance of 1, yet is refused, so the rules are applied
  // again at the write. Otherwise both tiles would be stored for 1 light.
  EXPECT_EQ(first.next_reply<RevealDto>().error(), cannot("reveal", WorldDenyDto::NeedLight));
  EXPECT_EQ(world().tiles, tiles({{4, 14}}));
  EXPECT_EQ(world().light.balance, 0u);
}

TEST_F(WorldApi, TwoBuildsOnTheLightOfOneSpendItOnce) {
  prepare([](Store &s) {
    for (const char *plan : {"rest_camp_plan", "observatory_plan"}) must(store::world_find(s, "one", plan));
    // The observatory needs its site revealed, which takes 1 of the 7 light earned. The 6 left
    // cover either building but not both.
    const std::vector<Tile> site = {{8, 10}};
    must(store::world_reveal(s, "one", site));
  });
  focus_light("2026-03-02");
  const std::vector<std::string> six = {"2026-03-01", "2026-03-01", "2026-03-01"};  // 6 + 1, less 1
  Gate gate;
  Port first = core().open_port();
  first.hold_before_write(gate);
  core().send<fn::world_build>(first, {.building = "observatory", .simulated = six, .region = {}});
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  // The rest camp costs 6 and brings the balance to 0 while the observatory is held, so the held
  // build finds no light when it goes on.
  EXPECT_EQ(build("rest_camp", six).value().built, std::vector<std::string>{"rest_camp"});
  gate.open();
  EXPECT_EQ(first.next_reply<WorldDto>().error(), cannot("build", WorldDenyDto::NeedLight));
  EXPECT_EQ(world(six).built, std::vector<std::string>{"rest_camp"});
}

TEST_F(WorldApi, AnImportHeldPastItsCheckYieldsToARevealThatLandedFirst) {
  Gate gate;
  Port held = core().open_port();
  held.hold_before_write(gate);
  core().send<fn::world_import_prototype>(held, {.tiles = tiles({{3, 16}}), .found = {}, .built = {}, .landmark = {}});
  ASSERT_TRUE(gate.wait_for_arrivals(1));
  // The gift tile needs no light, so this reveal succeeds on an empty store and makes the region
  // touched while the import waits.
  ASSERT_TRUE(reveal(7, 16).ok());
  gate.open();
  // The import answers false and not an error, the same as when it finds the region touched at the
  // start, and its tile (3, 16) is not written.
  EXPECT_FALSE(held.next_reply<bool>().value());
  EXPECT_EQ(world().tiles, tiles({{7, 16}}));
}

}  // namespace
}  // namespace gornbrim::testing
