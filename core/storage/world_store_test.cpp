/*
 * Runs the world operations and the game import against a `TempStore` and checks both what they
 * answer and what they leave behind. Three things are observed: the answer or error, a raw
 * snapshot of the tables from `stored`, and the changes a receiver gets. Where nothing may be
 * written, the snapshot is taken first, the call runs, and the snapshot is taken again and
 * compared. Receivers are subscribed before the write under test, and each `try_recv` takes one
 * change off, so changes of earlier writes are taken before a test expects none. `written` and
 * `ok` unwrap results and turn an unexpected error into a test failure.
 */
#include "core/storage/world_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "core/storage/habit_store.h"
#include "core/storage/store.h"
#include "tests/support/temp_store.h"

namespace gornbrim {
namespace world_store_test {

using store::WorldWrite;
using store::WorldWriteError;
using testing::TempStore;
using testing::test_id;

Date day(int y, unsigned m, unsigned d) {
  return Date{std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}};
}

// Only the id is given; the other members keep their defaults, so comparing with it also checks
// seed 0, no regions and the enabled switch.
const World default_world{.id = world::record_id};

// Everything a write that stores nothing must leave as it was, read outside the store.
struct Stored {
  // `enqueued_at` is part of the outbox text, so a record queued again shows even when its data
  // did not change, provided the clock has moved. That is why several tests advance the clock
  // between the snapshot and the call.
  std::string records, outbox, last_hlc;
  bool operator==(const Stored &) const = default;
};
Stored stored(const TempStore &ts) {
  return {ts.value("SELECT group_concat(hex(record_id) || hex(data), ',') FROM records"),
          ts.value("SELECT group_concat(hex(record_id) || enqueued_at, ',') FROM outbox"),
          ts.value("SELECT hex(last_hlc) FROM sync_state")};
}

// Counts rows under the world's id, not worlds as read, since a read answers the default world
// even with no row. The count comes back as text, hence the comparisons with "0" and "1".
std::string world_rows(const TempStore &ts) {
  return ts.value("SELECT count(*) FROM records WHERE record_id = " + testing::sql_blob(world::record_id));
}

// Unwraps a writer's result. An error is recorded with `ADD_FAILURE`, which, unlike `ASSERT_*`,
// can be used in a function that returns a value; the caller then goes on with `T{}`. For
// `world_keep` that value is false, the same as a repeated keep, but the test has failed by then.
template <typename T>
T written(WorldWrite<T> result) {
  if (!result) {
    ADD_FAILURE() << (std::holds_alternative<StoreError>(result.error()) ? message(std::get<StoreError>(result.error()))
                                                                         : std::string("refused by the guard"));
    return T{};
  }
  return std::move(*result);
}

// The counterpart of `written` for calls that can fail only with a `StoreError`: the reads and
// `world_ensure`, which take no guard.
template <typename T>
T ok(std::expected<T, StoreError> result) {
  if (!result) {
    ADD_FAILURE() << message(result.error());
    return T{};
  }
  return std::move(*result);
}

// Compared as a whole `Change`, so a write that raised a further flag would not match.
const Change world_only{.world = true};

// Runs every read on a store without a world before creating one, then calls ensure twice to show
// that the second call leaves the first world alone.
TEST(WorldStoreEnsure, ANewStoreReadsTheDefaultWorldAndEnsureCreatesItOnce) {
  TempStore ts;
  const Stored empty = stored(ts);
  EXPECT_EQ(store::world_view(ts.store()), default_world);
  EXPECT_EQ(store::world_deco(ts.store(), "one"), store::WorldDeco{});
  EXPECT_EQ(ok(store::world_gate_opened(ts.store(), "one")), std::nullopt);
  const std::string_view one[] = {"one"};
  const store::WorldGates none = ok(store::world_with_gates(ts.store(), one));
  EXPECT_EQ(none.world, default_world);
  // One entry per region asked for, even with no record stored: asking for "one" gives a vector
  // holding one empty day, not an empty vector.
  EXPECT_EQ(none.opened, std::vector<std::optional<Date>>{std::nullopt});
  EXPECT_EQ(store::world_wild_placements(ts.store(), "w"), world::WildPlacements{});
  EXPECT_EQ(store::world_expedition_choices(ts.store()), world::ExpeditionChoices{});
  // The snapshot was taken before the first read, so this covers all the reads above together.
  EXPECT_EQ(stored(ts), empty);
  EXPECT_EQ(world_rows(ts), "0");

  ChangeReceiver changes = ts->subscribe();
  World made = ok(store::world_ensure(ts.store()));
  EXPECT_NE(made.seed, 0u);
  // The seed differs from run to run, so it is copied from the answer; this comparison pins down
  // everything but the seed, which is checked on its own above.
  EXPECT_EQ(made, (World{.id = world::record_id, .seed = made.seed}));
  EXPECT_EQ(world_rows(ts), "1");
  EXPECT_EQ(store::world_view(ts.store()), made);
  EXPECT_EQ(changes.try_recv(), world_only);
  // The empty second receive shows that creating the world published once. It also leaves the
  // receiver empty for the check after the second ensure.
  EXPECT_EQ(changes.try_recv(), std::nullopt);

  const Stored before = stored(ts);
  // With the clock a second later, a needless second write would get a new stamp and show in the
  // snapshot.
  ts.set_now(TempStore::start_ms + 1'000);
  EXPECT_EQ(store::world_ensure(ts.store()), made);
  EXPECT_EQ(stored(ts), before);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
}

// The guard sees the world its own write loaded or created, before the edit.
TEST(WorldStoreWrite, TheFirstWriterCreatesTheWorldWithItsEditAndTheGuardSeesIt) {
  TempStore ts;
  ChangeReceiver changes = ts->subscribe();
  std::vector<World> seen;
  // Records each world it is shown and lets the write go on. It also checks that the view passed
  // in matches the record passed in, so a guard may decide on either.
  auto guard = [&](const Record &record, const World &world) {
    EXPECT_EQ(World::from_record(record), world);
    seen.push_back(world);
    return true;
  };
  World off = written(store::world_set_enabled(ts.store(), false, guard));
  EXPECT_NE(off.seed, 0u);
  EXPECT_EQ(off, (World{.id = world::record_id, .seed = off.seed, .enabled = false}));
  EXPECT_EQ(store::world_view(ts.store()), off);
  EXPECT_EQ(changes.try_recv(), world_only);
  // The guard saw the world with its seed already drawn but still enabled, while the answer is
  // switched off: creation comes first, then the guard, then the edit.
  EXPECT_EQ(seen, (std::vector<World>{{.id = world::record_id, .seed = off.seed}}));
  // The new world's keys and the edit carry the one stamp of the write.
  auto record = ts->read([](Connection &conn) { return store::load(conn, world::record_id, RecordKind::World); });
  ASSERT_TRUE(record.has_value());
  // Has to run before the next write, which moves `last_hlc` on while the fields it does not edit
  // keep their older stamps.
  for (const auto &[key, field] : record->fields) EXPECT_EQ(field.hlc, ts->last_hlc().value()) << key;

  written(store::world_reveal_finding(ts.store(), "one", 2, 1, std::nullopt, guard));
  // The second write showed the guard the stored world, with the same seed and the switch off, and
  // not a newly made one.
  EXPECT_EQ(seen, (std::vector<World>{{.id = world::record_id, .seed = off.seed}, off}));
}

TEST(WorldStoreWrite, AFailedWriteStoresNothingKeepsTheClockAndPublishesNothing) {
  // The first two tiles are acceptable and the third, with x 1024, is refused, so the failure
  // comes after edits that were fine and must take those back too.
  const std::vector<Tile> tiles = {{1, 1}, {2, 1}, {1024, 1}};
  struct Case {
    std::string what;
    std::function<WorldWrite<World>(TempStore &)> write;
    WorldWriteError error;
  };
  const std::vector<Case> cases = {
      {"a third tile out of range", [&](TempStore &ts) { return store::world_reveal(ts.store(), "one", tiles); },
       StoreError::invalid(ValidationError{ValidationError::Code::OutOfRange, "tile"})},
      {"the fault switch",
       [](TempStore &ts) {
         // The switch stays on after the write, so the loop turns it off once the case has run;
         // otherwise the later cases would fail with this error instead of their own.
         ts->inject_fault_before_outbox(true);
         return store::world_find(ts.store(), "one", "shell");
       },
       StoreError::of(StoreError::Code::InjectedFault)},
      {"a refusing guard",
       [](TempStore &ts) {
         return store::world_find(ts.store(), "one", "shell", [](const Record &, const World &) { return false; });
       },
       store::WorldRefused{}},
      {"a building whose tile is out of range",
       [&](TempStore &ts) {
         // The building itself is acceptable and only its tile is refused, so a "bridge" left
         // standing would show that the two were not one write.
         const std::vector<Tile> site = {{1024, 7}};
         return store::world_build_revealing(ts.store(), "one", "bridge", day(2026, 3, 1), site);
       },
       StoreError::invalid(ValidationError{ValidationError::Code::OutOfRange, "tile"})},
      {"an import its guard refuses",
       [](TempStore &ts) {
         const std::vector<Tile> some = {{1, 1}};
         return store::world_import(ts.store(), some, {}, {}, {}, [](const Record &, const World &) { return false; });
       },
       store::WorldRefused{}},
  };
  // A failed write leaves its store as it was, so each store serves every case.
  for (bool world_stored : {false, true}) {
    // One pass on a new store, where the failing write also made the world and must drop it, and
    // one on a stored world, which must stay exactly as it was.
    TempStore ts;
    if (world_stored) {
      ASSERT_TRUE(store::world_ensure(ts.store()));
    }
    const Stored before = stored(ts);
    const World world_before = ok(store::world_view(ts.store()));
    ChangeReceiver changes = ts->subscribe();
    // Moved after the snapshot, so a failed write that kept its new stamp would show as a changed
    // `last_hlc`.
    ts.set_now(TempStore::start_ms + 1'000);
    for (const Case &c : cases) {
      SCOPED_TRACE(c.what + (world_stored ? " on a stored world" : " on a new store"));
      auto failed = c.write(ts);
      ts->inject_fault_before_outbox(false);
      // Stops the test here when a write unexpectedly succeeds, since `error()` may not be called
      // on a result that holds a value.
      ASSERT_FALSE(failed.has_value());
      EXPECT_EQ(failed.error(), c.error);
      EXPECT_EQ(stored(ts), before);
      EXPECT_EQ(world_rows(ts), world_stored ? "1" : "0");
      EXPECT_EQ(store::world_view(ts.store()), world_before);
      EXPECT_EQ(changes.try_recv(), std::nullopt);
    }
    // The table compares error values; this repeats the refused reveal to check the message text
    // as well.
    auto refused = store::world_reveal(ts.store(), "one", tiles);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(message(std::get<StoreError>(refused.error())), "invalid input: tile is out of range");
  }
}

// Runs the writers one after another on a single store, so the checks after the loop see the sum
// of all their edits. A change to one case may need a change to the expected regions below.
TEST(WorldStoreWrite, EveryWriterAnswersTheWorldAsStoredAndPublishesTheWorldFlagOnly) {
  TempStore ts;
  Store &s = ts.store();
  const DecoItem shell{DecoKind::Found, "one", "shell"};
  const std::vector<Tile> tiles = {{1, 2}, {2, 2}};
  // One entry with a find and one without: both tiles end up revealed in "two", but only "bell" is
  // found.
  const std::vector<store::RevealEntry> entries = {{{5, 5}, "bell"}, {{5, 6}, std::nullopt}};
  const std::vector<Tile> site = {{6, 7}};
  struct Case {
    std::string what;
    std::function<WorldWrite<World>()> write;
  };
  const std::vector<Case> cases = {
      {"reveal", [&] { return store::world_reveal(s, "one", tiles); }},
      {"reveal finding", [&] { return store::world_reveal_finding(s, "one", 3, 2, "shell"); }},
      {"reveal without a find", [&] { return store::world_reveal_finding(s, "one", 4, 2, std::nullopt); }},
      {"reveal findings", [&] { return store::world_reveal_findings(s, "two", entries); }},
      {"build", [&] { return store::world_build(s, "one", "hut", day(2026, 3, 1)); }},
      {"build revealing", [&] { return store::world_build_revealing(s, "two", "bridge", day(2026, 3, 4), site); }},
      {"find", [&] { return store::world_find(s, "one", "plan_hut"); }},
      {"name", [&] { return store::world_name(s, "one", "well", "Giếng"); }},
      {"open gate", [&] { return store::world_open_gate(s, "two", "Cổng", day(2026, 3, 2)); }},
      {"switch off", [&] { return store::world_set_enabled(s, false); }},
      {"lantern", [&] { return store::world_set_lantern(s, "one", "paper"); }},
      {"decoration", [&] { return store::world_place_deco(s, "one", "north", shell); }},
      {"wild placement", [&] { return store::world_wild_place(s, "w", 3, -9); }},
      {"expedition", [&] { return store::world_expedition_choose(s, "2026_9", "Leo núi"); }},
  };
  ChangeReceiver changes = ts->subscribe();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    World answer = written(c.write());
    // Reads the world again after the commit, so the answer is compared with what was stored and
    // not with the writer's own copy.
    EXPECT_EQ(store::world_view(s), answer);
    EXPECT_EQ(changes.try_recv(), world_only);
  }
  // Stands outside the table because it answers a bool and not the world.
  EXPECT_EQ(written(store::world_keep(s, "one", "lamp", day(2026, 3, 3))), true);
  EXPECT_EQ(changes.try_recv(), world_only);

  World world = ok(store::world_view(s));
  EXPECT_FALSE(world.enabled);
  // Tiles {1, 2} and {2, 2} come from the plain reveal, {3, 2} and {4, 2} from the two single
  // reveals. "shell" was found before "plan_hut" yet is listed after it: the order is by id, not
  // by time. The lantern and the decoration are not part of this state and are read through
  // `world_deco` below.
  EXPECT_EQ(world.region("one"), (RegionState{.revealed = {{1, 2}, {2, 2}, {3, 2}, {4, 2}},
                                              .found = {"plan_hut", "shell"},
                                              .built = {{"hut", day(2026, 3, 1)}},
                                              .names = {{"well", "Giếng"}},
                                              .kept = {{"lamp", 1}},
                                              .kept_on = {{"lamp", day(2026, 3, 3)}}}));
  // Opening the gate shows here only as the name under "gate"; its day is read through
  // `world_gate_opened`.
  EXPECT_EQ(world.region("two"), (RegionState{.revealed = {{5, 5}, {5, 6}, {6, 7}},
                                              .found = {"bell"},
                                              .built = {{"bridge", day(2026, 3, 4)}},
                                              .names = {{"gate", "Cổng"}}}));
  EXPECT_EQ(store::world_deco(s, "one"), (store::WorldDeco{{{"north", shell}}, "paper"}));
  EXPECT_EQ(ok(store::world_gate_opened(s, "two")), day(2026, 3, 2));
  // Asked out of order and with "two" twice, to show that days are answered by position: 2 March,
  // none, 2 March.
  const std::string_view gates[] = {"two", "one", "two"};
  const store::WorldGates both = ok(store::world_with_gates(s, gates));
  EXPECT_EQ(both.world, world);
  EXPECT_EQ(both.opened, (std::vector<std::optional<Date>>{day(2026, 3, 2), std::nullopt, day(2026, 3, 2)}));
  EXPECT_EQ(store::world_wild_placements(s, "w"), (world::WildPlacements{{3, -9}}));
  EXPECT_EQ(store::world_expedition_choices(s), (world::ExpeditionChoices{{"2026_9", "Leo núi"}}));
}

// A repeat on the same day is an answer of false, not an error, while a malformed id is an error.
TEST(WorldStoreKeep, CountsOncePerDayAndTheRepeatWritesAndPublishesNothing) {
  TempStore ts;
  ChangeReceiver changes = ts->subscribe();
  EXPECT_EQ(written(store::world_keep(ts.store(), "one", "lamp", day(2026, 3, 1))), true);
  EXPECT_EQ(changes.try_recv(), world_only);
  const Stored before = stored(ts);
  ts.set_now(TempStore::start_ms + 1'000);
  EXPECT_EQ(written(store::world_keep(ts.store(), "one", "lamp", day(2026, 3, 1))), false);
  EXPECT_EQ(stored(ts), before);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  EXPECT_EQ(written(store::world_keep(ts.store(), "one", "lamp", day(2026, 3, 2))), true);
  // The count is of days, not calls: three calls on two different days give 2.
  EXPECT_EQ(ok(store::world_view(ts.store())).region("one").kept.at("lamp"), 2);

  // Differs from the item kept that day only in its capital letter. It is refused for its format,
  // neither counted as a new item nor answered as a repeat.
  auto refused = store::world_keep(ts.store(), "one", "Lamp", day(2026, 3, 2));
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(std::get<StoreError>(refused.error())), "invalid input: kept has an invalid format");
}

// Eight workers at once: the first decisions outside the lock all see no world (or no keep),
// and the decisions inside the writes still make one seed and count one keep.
TEST(WorldStoreThreads, ConcurrentCallsMakeOneSeedAndCountAKeepOnce) {
  TempStore ts;
  constexpr int threads = 8;
  // Each worker writes only the element of its own index, so the vector needs no lock; it is read
  // after the join.
  std::vector<std::uint64_t> seeds(threads);
  // Holds int and not bool because `std::vector<bool>` packs its elements into shared bits, and
  // workers writing neighbouring elements would race.
  std::vector<int> counted(threads);
  // Starts the workers, holds each until all eight have arrived so that the calls overlap as far
  // as possible, and joins them before returning. The join also keeps `ready` and `work`, which
  // the workers use by reference, alive long enough.
  auto run = [&](auto work) {
    std::atomic<int> ready = 0;
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      // The index is captured by value because the loop goes on changing `t` while the workers
      // run.
      workers.emplace_back([&, t] {
        ready.fetch_add(1);
        while (ready.load() < threads) std::this_thread::yield();
        work(static_cast<std::size_t>(t));
      });
    }
    for (auto &w : workers) w.join();
  };
  run([&](std::size_t t) { seeds[t] = ok(store::world_ensure(ts.store())).seed; });
  EXPECT_NE(seeds[0], 0u);
  // All eight answers carry the same seed, so a call that lost the race answers the stored world
  // and not one it made itself.
  EXPECT_EQ(std::count(seeds.begin(), seeds.end(), seeds[0]), threads);
  EXPECT_EQ(ok(store::world_view(ts.store())).seed, seeds[0]);

  // The world exists by now, so this round is a race over the keep alone: one worker is told true,
  // the other seven false.
  run([&](std::size_t t) { counted[t] = written(store::world_keep(ts.store(), "one", "lamp", day(2026, 3, 1))); });
  EXPECT_EQ(std::count(counted.begin(), counted.end(), 1), 1);
  EXPECT_EQ(ok(store::world_view(ts.store())).region("one").kept.at("lamp"), 1);
}

TEST(WorldImport, WritesRegionOneInOneWriteAndKeepsABuildingsFirstDay) {
  TempStore ts;
  ChangeReceiver changes = ts->subscribe();
  // Even with nothing to import this is a write: it makes the world with its seed and publishes.
  World empty = written(store::world_import(ts.store(), {}, {}, {}, {}));
  EXPECT_NE(empty.seed, 0u);
  EXPECT_EQ(empty, (World{.id = world::record_id, .seed = empty.seed}));
  EXPECT_EQ(changes.try_recv(), world_only);
  const std::string data = ts.value("SELECT hex(data) FROM records");
  EXPECT_EQ(written(store::world_import(ts.store(), {}, {}, {}, {})), empty);
  // Only the record's bytes are compared, not the outbox or the clock.
  EXPECT_EQ(ts.value("SELECT hex(data) FROM records"), data);

  ASSERT_TRUE(store::world_build(ts.store(), "one", "hut", day(2026, 3, 1)));
  const std::vector<Tile> tiles = {{1, 1}, {2, 1}};
  const std::vector<std::string> finds = {"shell"};
  // The backup gives 1 April for both buildings. "hut" was built on 1 March and keeps that day;
  // "well" is new and takes 1 April.
  const std::vector<std::pair<std::string, Date>> buildings = {{"hut", day(2026, 4, 1)}, {"well", day(2026, 4, 1)}};
  const std::vector<std::pair<std::string, std::string>> names = {{"gate", "Cổng"}};
  // The guard sees the world as the import's own write loaded it.
  std::optional<World> guarded;
  World imported =
      written(store::world_import(ts.store(), tiles, finds, buildings, names, [&](const Record &, const World &world) {
        guarded = world;
        return true;
      }));
  ASSERT_TRUE(guarded.has_value());
  // Only "hut" with its March day is there, so the guard ran before any of the import's own
  // buildings were applied.
  EXPECT_EQ(guarded->region("one").built, (std::map<std::string, Date, std::less<>>{{"hut", day(2026, 3, 1)}}));
  EXPECT_EQ(imported.regions.size(), 1u);
  EXPECT_EQ(imported.region("one"), (RegionState{.revealed = {{1, 1}, {2, 1}},
                                                 .found = {"shell"},
                                                 .built = {{"hut", day(2026, 3, 1)}, {"well", day(2026, 4, 1)}},
                                                 .names = {{"gate", "Cổng"}}}));

  // A refused name, after tiles that would have been fine: nothing of the import stays.
  const Stored before = stored(ts);
  const std::vector<Tile> more = {{7, 7}};
  const std::vector<std::pair<std::string, std::string>> blank = {{"well", " "}};
  auto refused = store::world_import(ts.store(), more, {}, {}, blank);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(message(std::get<StoreError>(refused.error())), "invalid input: name must not be blank");
  EXPECT_EQ(stored(ts), before);
}

// A backup's game part, and what the device holds already.
struct GameBackup {
  std::vector<FocusSession> sessions;
  std::vector<Habit> habits;
  store::WildBoards wild;
  world::ExpeditionChoices choices;
};

std::expected<void, StoreError> import(TempStore &ts, const GameBackup &backup) {
  return store::import_game(ts.store(), backup.sessions, backup.habits, backup.wild, backup.choices);
}

// Everything of the game a user sees.
struct GameState {
  std::vector<FocusSession> sessions;
  std::vector<Habit> habits;
  world::WildPlacements wild;
  world::ExpeditionChoices choices;
  bool operator==(const GameState &) const = default;
};
GameState game_state(TempStore &ts) {
  const Store &s = ts.store();
  return {ok(store::focus_sessions(s)), ok(store::habits(s)), ok(store::world_wild_placements(s, "w")),
          ok(store::world_expedition_choices(s))};
}

const Date today = day(2023, 11, 14);  // TempStore's clock: 2023-11-14 22:13 UTC

// Built anew on each call, so a test may change its copy freely. The session has id 1 and the
// habit id 2; the last failure case relies on id 1 belonging to a session.
GameBackup a_backup() {
  Habit read{.id = test_id(2),
             .name = "Đọc sách",
             .weekly_goal = 4,
             .deleted = false,
             .done_days = {day(2023, 11, 10), today}};
  return {.sessions = {FocusSession{.id = test_id(1), .on = day(2023, 11, 12), .minutes = 25, .finished = true}},
          .habits = {read},
          .wild = {{"w", {{1, 11}, {2, 22}}}},
          .choices = {{"2023_45", "Leo núi"}, {"2023_46", "Đi biển"}}};
}

TEST(GameImport, AddsWhatTheDeviceLacksAndRestoresDeletedRecords) {
  TempStore ts;
  // Placement 1 and the choice of week 2023_45 are also in the backup with other values. The
  // device's 99 must stay against 11, while placement 2 and week 2023_46 are missing here and are
  // added.
  ASSERT_TRUE(store::world_wild_place(ts.store(), "w", 1, 99));
  ASSERT_TRUE(store::world_expedition_choose(ts.store(), "2023_45", "Ở nhà"));
  // The habit was deleted here, and today's check-in taken back after midnight.
  ASSERT_TRUE(store::save_habit(
      ts.store(), Habit{.id = test_id(2), .name = "Read", .weekly_goal = 2, .deleted = false, .done_days = {}}));
  // Set and then taken back at the store's clock, 22:13. The imported check-in of that day carries
  // the stamp of its midnight, which is older, so the day stays undone. The backup's 10 November
  // was never changed here and is added.
  ASSERT_TRUE(store::set_habit_day(ts.store(), test_id(2), habit::done_field(today), true));
  ASSERT_TRUE(store::set_habit_day(ts.store(), test_id(2), habit::done_field(today), false));
  ASSERT_TRUE(store::delete_habit(ts.store(), test_id(2)));
  ChangeReceiver changes = ts->subscribe();

  ASSERT_TRUE(import(ts, a_backup()));
  // The import wrote a world, a session and a habit, yet published one change with the world flag
  // alone.
  EXPECT_EQ(changes.try_recv(), world_only);
  EXPECT_EQ(changes.try_recv(), std::nullopt);
  GameState state = game_state(ts);
  EXPECT_EQ(state.wild, (world::WildPlacements{{1, 99}, {2, 22}}));
  EXPECT_EQ(state.choices, (world::ExpeditionChoices{{"2023_45", "Ở nhà"}, {"2023_46", "Đi biển"}}));
  EXPECT_EQ(state.sessions, a_backup().sessions);
  // Name and goal come from the backup, in place of the device's "Read" and 2, and the habit is no
  // longer deleted.
  EXPECT_EQ(state.habits, (std::vector<Habit>{Habit{.id = test_id(2),
                                                    .name = "Đọc sách",
                                                    .weekly_goal = 4,
                                                    .deleted = false,
                                                    .done_days = {day(2023, 11, 10)}}}));

  // A second import of the same backup changes nothing anyone sees.
  ts.set_now(TempStore::start_ms + 60'000);
  // Runs with a stamp one minute later, but the imported day still carries its midnight stamp, so
  // the check-in taken back on the device does not return.
  ASSERT_TRUE(import(ts, a_backup()));
  EXPECT_EQ(game_state(ts), state);
}

TEST(GameImport, TouchesTheWorldOnlyForPlacementsOrChoicesAndWritesNothingWhenEmpty) {
  TempStore ts;
  ChangeReceiver changes = ts->subscribe();
  const Stored empty = stored(ts);
  ASSERT_TRUE(import(ts, GameBackup{}));
  EXPECT_EQ(stored(ts), empty);
  EXPECT_EQ(changes.try_recv(), std::nullopt);

  GameBackup records_only = a_backup();
  records_only.wild.clear();
  records_only.choices.clear();
  ASSERT_TRUE(import(ts, records_only));
  // No world row is made for a backup that holds only sessions and habits, though the import still
  // publishes the world flag.
  EXPECT_EQ(world_rows(ts), "0");
  // The backup's one session and one habit.
  EXPECT_EQ(ts.value("SELECT count(*) FROM records"), "2");
  EXPECT_EQ(changes.try_recv(), world_only);
}

// The world's part and the records' part are one write: whatever fails, nothing stays.
TEST(GameImport, AFailureAnywhereLeavesNothing) {
  struct Case {
    std::string what;
    // Spoils either the backup or the store itself, so it is handed both.
    std::function<void(GameBackup &, TempStore &)> spoil;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"a session of 0 minutes", [](GameBackup &b, TempStore &) { b.sessions.push_back({.id = test_id(9)}); },
       "invalid input: minutes is out of range"},
      {"a habit with a goal of 8", [](GameBackup &b, TempStore &) { b.habits.front().weekly_goal = 8; },
       "invalid input: weekly_goal is out of range"},
      {"an invalid board",
       [](GameBackup &b, TempStore &) {
         b.wild["Wild"] = {{1, 1}};
       },
       "invalid input: wild has an invalid format"},
      {"a choice of 37 characters", [](GameBackup &b, TempStore &) { b.choices["2023_47"] = std::string(37, 'c'); },
       "invalid input: choice is longer than 36 characters"},
      {"the fault switch", [](GameBackup &, TempStore &ts) { ts->inject_fault_before_outbox(true); }, "injected fault"},
      // Fails in the records' part, after the world's placements and choices were added.
      {"a session whose id a habit holds",
       [](GameBackup &, TempStore &ts) {
         // Saves a habit under the id of the backup's session, so the session meets a stored
         // record of another kind. This change to the store is committed and stays.
         ASSERT_TRUE(store::save_habit(ts.store(), Habit{.id = test_id(1), .name = "Run"}));
       },
       "not found"},
  };
  // A failed import leaves its store as it was, so one store serves every case; the spoilt
  // store comes last.
  TempStore ts;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    GameBackup backup = a_backup();
    // Comes before the subscription and the snapshot, so a habit saved by the case counts as the
    // starting state and its change does not reach the receiver.
    c.spoil(backup, ts);
    ChangeReceiver changes = ts->subscribe();
    const Stored before = stored(ts);
    auto failed = import(ts, backup);
    ts->inject_fault_before_outbox(false);
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(message(failed.error()), c.error);
    EXPECT_EQ(stored(ts), before);
    EXPECT_EQ(changes.try_recv(), std::nullopt);
  }
}

// The backup import runs the game part inside its own write.
TEST(GameImport, RunsInsideTheCallersWrite) {
  // The game part succeeds first and the caller's function then returns an error, which must also
  // undo the placements, choices, session and habit already written.
  TempStore ts;
  GameBackup backup = a_backup();
  auto done = ts->write([&](Writer &w) -> std::expected<void, StoreError> {
    if (auto game = store::import_game(w, backup.sessions, backup.habits, backup.wild, backup.choices); !game) {
      return game;
    }
    return std::unexpected(StoreError::of(StoreError::Code::Missing));  // a later part of the backup fails
  });
  ASSERT_FALSE(done.has_value());
  // Counts records of every kind, so neither the world nor the session nor the habit outlived the
  // rollback.
  EXPECT_EQ(ts.value("SELECT count(*) FROM records"), "0");
}

}  // namespace world_store_test
}  // namespace gornbrim
