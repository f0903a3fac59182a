// The world functions' frame in this process: simulated days, the light of a ledger, the ledger's
// focus entries, the effort history and the kept expeditions, and a build whose write fails.
// The functions that borrow the open store use this process's own handle, on a store file of
// the test's own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/clock.h"
#include "core/bridge/api/debug.h"
#include "core/bridge/api/focus.h"
#include "core/bridge/api/memories.h"
#include "core/bridge/api/store_handle.h"
#include "core/bridge/api/world.h"
#include "core/domain/habit.h"
#include "core/storage/db.h"
#include "core/storage/habit_store.h"
#include "core/storage/world_store.h"
#include "core/world/expedition.h"
#include "core/world/wild.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_store.h"
#include "tests/support/time_text.h"

namespace gornbrim {
namespace world_frame_test {

using bridge::ErrorCode;
using bridge::FfiError;
using effort::Effort;
using effort::Source;
using testing::date;
using testing::TempStore;
using testing::test_id;

// Calls the world, focus, memories and debug functions directly in this process and compares what
// they return with values worked out by hand. The plain TEST cases pass everything in as values
// and need no store. The WorldEfforts cases hand their own TempStore to each function. The
// WorldInProcess cases install a store as the process's open one, because the ledger and build
// functions they call take no store argument. Clocks are fixed throughout the store-backed cases,
// since marks, sessions and builds are judged by day.
const Uint128 all_bits = ~Uint128{0};

// The cast to unsigned holds for instants from 1970 on; an earlier one would wrap to a huge value.
std::uint64_t ms_at(std::string_view utc) { return static_cast<std::uint64_t>(to_unix_ms(testing::instant(utc))); }

// On an error this records a non-fatal failure and returns T{}, so the test runs on with a default
// value. The streamed message is evaluated only when the expectation fails, so error() is not read
// while a value is held.
template <typename T>
T ok(std::expected<T, StoreError> result) {
  EXPECT_TRUE(result.has_value()) << message(result.error());
  return result ? std::move(*result) : T{};
}

// ASSERT_TRUE returns from this helper only, not from the test that called it: after a failed
// write the test is marked failed but keeps running.
template <typename T>
void must(const store::WorldWrite<T> &written) {
  ASSERT_TRUE(written.has_value());
}

TEST(WorldSimulatedDays, AreDoneCompletionsOfIdsCountingDownFromMinusOne) {
  const std::vector<Completion> stored = {{.task = 7, .date = date("2026-03-01"), .kind = CompletionKind::LanternLit}};
  const std::vector<std::string> days = {"2026-03-02", "2026-03-02", "2026-02-28"};
  // The first simulated day takes 2^128 - 1, which is -1 in 128 bits, and each further one takes
  // the next lower number. The day given twice therefore stays two finished tasks instead of
  // merging into one. Stored completions come first and the days keep the order given, not date
  // order.
  EXPECT_EQ(
      api::debug::with_simulated(stored, days).value(),
      (std::vector<Completion>{stored[0],
                               {.task = all_bits, .date = date("2026-03-02"), .kind = CompletionKind::Done},
                               {.task = all_bits - 1, .date = date("2026-03-02"), .kind = CompletionKind::Done},
                               {.task = all_bits - 2, .date = date("2026-02-28"), .kind = CompletionKind::Done}}));
  // One trailing space is enough to refuse the whole call, though the first day of the list is
  // well formed.
  const std::vector<std::string> bad = {"2026-03-02", "2026-03-02 "};
  EXPECT_EQ(api::debug::with_simulated(stored, bad).error(), FfiError::of(ErrorCode::invalid, "malformed date"));
}

TEST(WorldLight, CountsEachTaskOnceADayAndStepsNeverAndNeverGoesBelowZero) {
  const Date day = date("2026-03-01");
  api::world::Ledger ledger;
  // Three of the five entries count: task 1 on 1 March (Done and LanternLit on one day merge),
  // task 1 again on 2 March, and task 3. The Step of task 2 adds nothing.
  ledger.completions = {{.task = 1, .date = day, .kind = CompletionKind::Done},
                        {.task = 1, .date = day, .kind = CompletionKind::LanternLit},
                        {.task = 2, .date = day, .kind = CompletionKind::Step},
                        {.task = 1, .date = date("2026-03-02"), .kind = CompletionKind::Done},
                        {.task = 3, .date = day, .kind = CompletionKind::Done}};
  ledger.milestone_done = true;
  World world{.id = gornbrim::world::record_id};
  // Puts 10 x 5 = 50 tiles straight into the value, with no rule about reach or cost applied. They
  // are what the 50 spent below comes from.
  for (std::uint16_t y = 0; y < 5; ++y) {
    for (std::uint16_t x = 0; x < 10; ++x) world.region_mut("one").revealed.insert({x, y});
  }
  const bridge::LightDto light = api::world::light(world, ledger);
  EXPECT_EQ(light.tasks_done, 3u);
  EXPECT_GT(light.earned, 0u);
  // The test needs earned to be somewhere from 1 to 49 and leaves the exact sum open. Against 50
  // spent the plain difference is below zero, so the balance has to stop at 0.
  EXPECT_LT(light.earned, 50u);
  EXPECT_EQ(light.spent, 50u);
  EXPECT_EQ(light.balance, 0u);
  EXPECT_TRUE(light.milestone_done);
}

// Focus sessions and habit marks through the store; the expected efforts are built by hand.
class WorldEfforts : public ::testing::Test {
 protected:
  // The store's clock stands after every day and mark time used in these tests, so no mark or
  // session lies in its future.
  void SetUp() override { ts.set_now(ms_at("2026-04-01T00:00:00")); }

  // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value. A
  // failed save still yields an id, and the test goes on with a habit that is not stored.
  RecordId habit(std::string name, std::uint8_t goal = 1) {
    Habit made = Habit::create(std::move(name), goal).value();
    EXPECT_TRUE(store::save_habit(ts.store(), made));
    return made.id;
  }
  // `day` is the day being marked and `at_utc` the moment the mark is made; the gap between them
  // decides whether the mark counts. The time is passed in rather than taken from the store's
  // clock. The write must also return true, not merely be free of errors.
  void mark(const RecordId &id, std::string_view day, std::string_view at_utc) {
    ASSERT_TRUE(ok(store::mark_habit_day_at(ts.store(), id, habit::done_field(date(day)), ms_at(at_utc))));
  }
  std::vector<Effort> efforts() {
    auto got = api::focus::efforts(ts.store());
    EXPECT_TRUE(got.has_value()) << got.error().message;
    return got ? *got : std::vector<Effort>{};
  }
  static std::vector<Effort> of_source(const std::vector<Effort> &all, Source source) {
    std::vector<Effort> out;
    std::ranges::copy_if(all, std::back_inserter(out), [&](const Effort &e) { return e.source == source; });
    return out;
  }

  TempStore ts;
};

TEST_F(WorldEfforts, AHabitMarkCountsUnlessItWasMadeOneToSevenDaysLater) {
  struct Case {
    std::string name;
    std::string marked_at;
    bool counts;
  };
  // The gaps are 0, 1, 7, 8 and -1 days, so both edges of the refused range are covered. They are
  // calendar days: 23:59 on the 8th is still seven days after the 1st, and one minute later it is
  // eight.
  const std::vector<Case> cases = {
      {"on the day", "2026-03-01T12:00:00", true},        {"the next day", "2026-03-02T00:00:00", false},
      {"seven days later", "2026-03-08T23:59:00", false}, {"eight days later", "2026-03-09T00:00:00", true},
      {"the day before", "2026-02-28T20:00:00", true},
  };
  std::vector<Effort> expected;
  for (const Case &c : cases) {
    const RecordId id = habit(c.name);
    mark(id, "2026-03-01", c.marked_at);
    // A counted mark is dated on the day it marks, not the day it was made: the one made on 9
    // March still gives an effort of 1 March.
    if (c.counts) expected.push_back({ledger::id_number(id), date("2026-03-01"), 2, Source::CheckIn});
  }
  // Sorting both sides leaves the order out of this check; the order is fixed by the test of
  // sessions, check-ins, patches and expeditions.
  std::vector<Effort> counted = efforts();
  std::ranges::sort(counted);
  std::ranges::sort(expected);
  EXPECT_EQ(counted, expected);
}

TEST_F(WorldEfforts, AMarkIsDatedInTheDeviceZone) {
  const RecordId id = habit("Read");
  mark(id, "2026-03-01", "2026-03-01T23:30:00");
  EXPECT_EQ(efforts().size(), 1u);
  ts->set_device_timezone(*zones::find("Asia/Ho_Chi_Minh"));  // 06:30 on the 2nd there
  // The gap is now one day, so the same mark stops counting. The zone is applied when the efforts
  // are read, so changing it changes the history without a new mark.
  EXPECT_EQ(efforts(), std::vector<Effort>{});
}

TEST_F(WorldEfforts, SessionsThenCheckInsThenWildPatchesThenKeptExpeditions) {
  // Nine minutes give an effort of 0 that is still listed, while 25 minutes give 2.
  const FocusSession short_one = FocusSession::create(date("2026-03-01"), 9, true).value();
  const FocusSession long_one = FocusSession::create(date("2026-03-02"), 25, true).value();
  ASSERT_TRUE(store::save_focus(ts.store(), short_one));
  ASSERT_TRUE(store::save_focus(ts.store(), long_one));
  const RecordId read = habit("Read");
  mark(read, "2026-03-01", "2026-03-01T12:00:00");

  // A patch beside the centre that fits or lies on a marked spot, found on this world's layout.
  const std::uint64_t seed = ok(store::world_ensure(ts.store())).seed;
  const gornbrim::wild::Layout layout = gornbrim::wild::layout(seed, "wild_a");
  std::vector<Effort> laid;
  std::int64_t packed = 0;
  for (const Tile cell : {Tile{2, 3}, Tile{4, 3}, Tile{3, 2}, Tile{3, 4}}) {
    // Tries up to four turns on each of the four side neighbours of (3, 3), 16 in all. The loop
    // stops as soon as `laid` is filled, which leaves `packed` holding the very placement that
    // filled it.
    for (std::uint8_t turn = 0; turn < 4 && laid.empty(); ++turn) {
      packed = gornbrim::wild::encode(cell.x, cell.y, turn, date("2026-03-03"));
      laid = gornbrim::wild::efforts("wild_a", gornbrim::wild::replay(layout, {{0, packed}}));
    }
    if (!laid.empty()) break;
  }
  ASSERT_FALSE(laid.empty()) << "no turn of the first patch fits beside the centre";
  // Stores the same slot and packed value that the replay above used, so the efforts read from the
  // store must equal `laid`.
  must(store::world_wild_place(ts.store(), "wild_a", 0, packed));
  // Week 9 of 2026 runs from Monday 23 February to Sunday 1 March.
  must(store::world_expedition_choose(ts.store(), "2026_9",
                                      expedition::choice_of(Challenge{ChallengeKind::Habit, read, "Read"})));

  // This comparison is not sorted, so it fixes the order. The sessions come newest first, although
  // the 1 March one was saved first.
  std::vector<Effort> expected = {
      {ledger::id_number(long_one.id), date("2026-03-02"), 2, Source::Focus},
      {ledger::id_number(short_one.id), date("2026-03-01"), 0, Source::Focus},
      {ledger::id_number(read), date("2026-03-01"), 2, Source::CheckIn},
  };
  expected.insert(expected.end(), laid.begin(), laid.end());
  // The id is year times 100 plus week, 202609. The habit was done on Sunday 1 March, but the
  // effort is dated on the week's Monday.
  expected.push_back({Uint128{2026} * 100 + 9, date("2026-02-23"), 6, Source::Expedition});
  EXPECT_EQ(efforts(), expected);
}

// With the tasks' table gone, a read of the tasks fails: it is made only once a week is chosen.
TEST_F(WorldEfforts, TasksAndHabitsAreReadOnlyForAChosenExpedition) {
  ASSERT_EQ(ts.exec("DROP TABLE tasks"), 0);
  EXPECT_EQ(efforts(), std::vector<Effort>{});
  // A single chosen week is enough to bring the read on. Its failure then fails the whole call
  // instead of returning a shortened list.
  must(store::world_expedition_choose(ts.store(), "2026_9", "lantern"));
  auto failed = api::focus::efforts(ts.store());
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, ErrorCode::storage);
}

TEST(WorldExpeditions, EachKeptWeekGivesOneEffortOnItsMonday) {
  Habit read = Habit::create("Read", 1).value();
  read.done_days = {date("2026-02-24"), date("2026-03-03")};  // weeks 9 and 10
  const std::string choice = read.id.fmt();
  // Only the first two of the six entries give an effort. A choice that matches nothing and a key
  // that is not year_week are passed over without failing the rest.
  const gornbrim::world::ExpeditionChoices choices = {
      {"2026_9", choice},  {"2026_10", choice},    {"2026_11", choice},  // not done in week 11
      {"2026_12", "nope"}, {"week_13", "lantern"}, {"2026_8", "lantern"},
  };
  const std::vector<Habit> habits = {read};
  // Each effort is dated on the Monday, not the day done: 24 February gives 23 February, and 3
  // March gives 2 March. Week 10 stands before week 9, which is both the later week and the
  // smaller key when keys are compared as text.
  EXPECT_EQ(api::memories::efforts(choices, {}, habits),
            (std::vector<Effort>{{Uint128{202610}, date("2026-03-02"), 6, Source::Expedition},
                                 {Uint128{202609}, date("2026-02-23"), 6, Source::Expedition}}));
}

// The functions that borrow the open store, on this process's handle.
class WorldInProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    // Fixed before the store is opened, because the store is given api::now_ms as its clock.
    api::fix_clock(ms_at("2026-03-10T10:00:00"));
    const std::filesystem::path file = dir / "world.db";
    auto opened = api::replace_store(file, [&]() -> std::expected<Store, FfiError> {
      auto bytes = TempStore::file_key();
      auto database = Database::open(file, DbKey::from_bytes(bytes));
      if (!database) return std::unexpected(FfiError::of(ErrorCode::storage, "open"));
      auto made = Store::open_with_clock(std::move(*database), api::now_ms);
      if (!made) return std::unexpected(FfiError::of(ErrorCode::storage, message(made.error())));
      return std::move(*made);
    });
    ASSERT_TRUE(opened.has_value()) << opened.error().message;
  }
  // The handle and the fixed clock belong to the whole process and would otherwise carry over into
  // later tests. This also runs before `dir` is destroyed, so the store is let go while its
  // directory still exists.
  void TearDown() override {
    EXPECT_TRUE(api::clear_store());
    api::fix_clock(std::nullopt);
  }
  // Usable only between SetUp and TearDown, while a store is installed.
  Store &store() { return *api::store().value(); }

  testing::TempDir dir;
};

TEST_F(WorldInProcess, AnExcludedTaskLosesTheExtraSessionsFocusToo) {
  Task done{.id = test_id(1), .list_id = test_id(2), .title = "Write"};
  done.completed_at = static_cast<std::int64_t>(ms_at("2026-03-10T09:00:00"));
  const std::vector<Task> tasks = {done};
  // 10 stored minutes and 10 more in the session being finished: 20, above the 15 that count.
  ASSERT_TRUE(store::save_focus(store(), FocusSession::for_task(date("2026-03-10"), 10, true, done.id).value()));
  // This session is made but not saved; it reaches the ledger only as an argument, next to the 10
  // minutes already stored.
  const std::vector<FocusSession> extra = {FocusSession::for_task(date("2026-03-10"), 10, true, done.id).value()};
  const Effort extra_focus{ledger::id_number(extra[0].id), date("2026-03-10"), 1, Source::Focus};
  const Effort focused{ledger::id_number(done.id), date("2026-03-10"), 2, Source::FocusedTask};

  const auto efforts = [&](std::span<const FocusSession> sessions, std::optional<Uint128> excluded) {
    auto ledger = api::world::ledger_with(tasks, {}, sessions, excluded);
    EXPECT_TRUE(ledger.has_value());
    return ledger ? ledger->efforts : std::vector<Effort>{};
  };
  const std::vector<Effort> counted = efforts(extra, std::nullopt);
  EXPECT_EQ(std::ranges::count(counted, extra_focus), 1);
  EXPECT_EQ(std::ranges::count(counted, focused), 1);
  EXPECT_EQ(std::ranges::count(efforts({}, std::nullopt), focused), 0);  // 10 minutes alone

  // Excluding the task removes its focused effort, while the extra session's own effort stays, as
  // that one carries the session's id. The last check counts by source alone, so a focused effort
  // with another amount or date would fail it too.
  const std::vector<Effort> excluded = efforts(extra, ledger::id_number(done.id));
  EXPECT_EQ(std::ranges::count(excluded, extra_focus), 1);
  EXPECT_EQ(std::ranges::count_if(excluded, [](const Effort &e) { return e.source == Source::FocusedTask; }), 0);
}

// Recording the crossing and revealing its site are one write: a failure leaves neither.
TEST_F(WorldInProcess, AFailedBridgeBuildLeavesNeitherTheBuildingNorItsSite) {
  must(store::world_find(store(), "one", "bridge_plan"));
  const std::vector<Tile> below = {{6, 8}};
  must(store::world_reveal(store(), "one", below));
  // Six entries over two days; each entry counts as a finished task of its own, which gives the
  // build its light without any stored task.
  const std::vector<std::string> light = {"2026-03-01", "2026-03-01", "2026-03-01",
                                          "2026-03-02", "2026-03-02", "2026-03-02"};
  const World before = ok(store::world_view(store()));

  // The fault is on for this one call and is switched off before the first ASSERT that could leave
  // the test.
  store().inject_fault_before_outbox(true);
  auto failed = api::world::world_build("bridge", light, std::nullopt);
  store().inject_fault_before_outbox(false);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().code, ErrorCode::internal);
  // Comparing the whole world covers the building and the revealed tile at once.
  EXPECT_EQ(ok(store::world_view(store())), before);

  // The same call with the same arguments now succeeds, which shows that the first failure came
  // from the fault and not from a missing plan or too little light. The tiles include (6, 8),
  // which was revealed before the build.
  auto built = api::world::world_build("bridge", light, std::nullopt);
  ASSERT_TRUE(built.has_value()) << built.error().message;
  EXPECT_EQ(built->built, std::vector<std::string>{"bridge"});
  EXPECT_EQ(built->tiles, (std::vector<bridge::TileDto>{{6, 7}, {6, 8}}));
}

}  // namespace world_frame_test
}  // namespace gornbrim
