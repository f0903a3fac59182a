// The world's state holder on a backend the test settles by hand: the load with its stored
// region, local extras and one-time import; the single-flight refresh; the actions; and the
// values derived from the state.
#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/src/core/dates.h"
#include "app/src/core/testing/fake_gornbrim_api.h"
#include "app/src/world/dev_tools.h"
#include "app/src/world/state.h"
#include "app/src/world/testing/fake_world_backend.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using world_testing::FakeWorldBackend;

// A region of 4 by 3 tiles in which only 0,0 is free. The gate tile and the one landmark share
// 3,2, which makes "moon_gate" the gate's landmark.
bridge::RegionDto regionDto(const QString &id = "one") {
  bridge::RegionDto dto;
  dto.id = id;
  dto.width = 4;
  dto.height = 3;
  dto.rows = {"gggg", "gwgg", "gggg"};
  dto.freeTiles = {{0, 0}};
  dto.campTile = {0, 0};
  dto.giftTile = {1, 0};
  dto.gateTile = {3, 2};
  dto.landmarks = {{"moon_gate", 3, 2}};
  return dto;
}

// The names and the buildings each hold one entry the state must take and one it must leave out,
// so every test that loads this world also runs the filtering. Nothing is spent, so the balance
// equals what was earned.
bridge::WorldDto worldDto(QList<bridge::TileDto> tiles = {}, std::uint32_t earned = 0, std::uint32_t tasksDone = 0,
                          std::optional<QString> lantern = std::nullopt) {
  bridge::WorldDto dto;
  dto.enabled = true;
  dto.tiles = std::move(tiles);
  dto.light = {.earned = earned, .spent = 0, .balance = earned, .tasksDone = tasksDone, .milestoneDone = false};
  dto.lanternTask = std::move(lantern);
  dto.names = {{"moon_gate", "Dawn Arch"}, {"pillar", "Not the gate"}};
  dto.built = {"ferry", "no_such_building"};
  return dto;
}

class WorldHolder : public ::testing::Test {
 protected:
  // Builds the notifier; its load starts on the next turn.
  void start() {
    // The fake is bound when the container is made, so a test that wants another one must assign
    // it before calling start. The clock stands still at 2024-05-06, which gives the simulated
    // days known dates, and the keeper records each state it is handed.
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        changes->override(), worldBackendProvider.overrideWithValue(std::static_pointer_cast<WorldBackend>(fake)),
        devToolsProvider.overrideWith([this](state::Ref) { return dev; }),
        dates::clockProvider.overrideWithValue(dates::Now([] { return QDateTime(QDate(2024, 5, 6), QTime(9, 0)); })),
        keepMorningProvider.overrideWithValue(KeepMorning([this](const WorldState &s) {
          kept.push_back(s);
          return state::Future<void>::ready();
        }))});
    // The first read builds the notifier and must give the placeholder, because the load is only
    // queued; the pump below lets it run.
    EXPECT_FALSE(state().loaded);
    pump();
  }
  // Starts and settles the load of region one, ending with its first world pass.
  void startLoaded(bridge::WorldDto first = worldDto()) {
    start();
    // mid(0, 1) leaves just "region -": the world must not be asked for until the region has
    // arrived. The dash stands for no region id.
    EXPECT_EQ(fake->take(), QStringList({"region -", "world - []"}).mid(0, 1));
    fake->regionLoads.settle(regionDto());
    pump();
    EXPECT_EQ(fake->take(), QStringList{"world - []"});
    fake->worlds.settle(first);
    pump();
    ASSERT_TRUE(state().loaded);
  }
  // Runs what is queued on the event loop, such as the notifier's load, and then flushes the
  // container.
  void pump() {
    QCoreApplication::processEvents();
    container->flush();
  }
  WorldState state() { return container->read(worldProvider); }
  std::shared_ptr<WorldNotifier> notifier() { return container->notifier(worldProvider); }
  // Call it before start: the load reads the settings once and does not notice later writes.
  static void store(const QString &key, const QString &value) { QSettings().setValue(key, value); }

  testing::TempSettings settings;
  std::shared_ptr<FakeWorldBackend> fake = std::make_shared<FakeWorldBackend>();
  std::shared_ptr<testing::FakeChanges> changes = std::make_shared<testing::FakeChanges>();
  bool dev = false;
  std::vector<WorldState> kept;
  std::unique_ptr<state::Container> container;
};

TEST_F(WorldHolder, LoadsRegionOneAndBuildsTheStateFromTheWorld) {
  startLoaded(worldDto({{2, 2}}, 5, 3, QString("t1")));
  const WorldState s = state();
  EXPECT_EQ(s.revealed, (std::set<QString>{"0,0", "2,2"}));  // the free tile, then the world's
  EXPECT_EQ(s.built, std::set<Building>{Building::ferry});   // an unknown id is ignored
  EXPECT_EQ(s.gateName, QString("Dawn Arch"));               // the gate landmark's name only
  EXPECT_EQ(s.region.id, "one");
  EXPECT_EQ(s.lanternTask, QString("t1"));
  // One pass hands the keeper one state, the same one the screens see.
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept.front(), s);
}

TEST_F(WorldHolder, ThreeTriggersDuringAPassRunOneMorePassAndEveryCallerCompletes) {
  startLoaded();
  // The first call starts the pass; the other three find it running and ask for one more between
  // them.
  auto first = notifier()->refresh();
  auto second = notifier()->refresh();
  auto third = notifier()->refresh();
  auto fourth = notifier()->refresh();
  EXPECT_EQ(fake->take(), QStringList{"world - []"});
  fake->worlds.settle(worldDto({{1, 1}}));
  EXPECT_EQ(fake->take(), QStringList{"world - []"});  // exactly one more
  // The first answer completes nobody, because the run goes on to its second pass before it
  // settles.
  EXPECT_FALSE(fourth.isSettled());
  fake->worlds.settle(worldDto({{1, 2}}));
  for (const auto &caller : {first, second, third, fourth}) EXPECT_TRUE(caller.hasValue());
  EXPECT_TRUE(fake->take().isEmpty());
  // The state comes from the second answer, not the first.
  EXPECT_TRUE(state().isRevealed({1, 2}));
}

TEST_F(WorldHolder, AFailedPassReachesItsCallersAndTheNextTriggerStartsAfresh) {
  startLoaded();
  auto failing = notifier()->refresh();
  fake->worlds.fail();
  EXPECT_TRUE(failing.hasError());
  // The failed run has left nothing in flight, so this sends a request of its own, the second of
  // the two listed below.
  auto next = notifier()->refresh();
  EXPECT_EQ(fake->take(), (QStringList{"world - []", "world - []"}));
  fake->worlds.settle(worldDto());
  EXPECT_TRUE(next.hasValue());
}

TEST_F(WorldHolder, APassThatStartedBeforeARevealNeverLandsOverIt) {
  startLoaded();
  auto pass = notifier()->refresh();
  auto reveal = notifier()->reveal({2, 1});
  // Both requests are out at once, so the test can answer the later one first.
  EXPECT_EQ(fake->take(), (QStringList{"world - []", "reveal 2,1 - []"}));
  bridge::RevealDto revealed;
  revealed.world = worldDto({{2, 1}});
  fake->reveals.settle(revealed);
  ASSERT_TRUE(reveal.hasValue());
  EXPECT_TRUE(state().isRevealed({2, 1}));
  fake->worlds.settle(worldDto());  // read before the reveal: dropped
  EXPECT_TRUE(state().isRevealed({2, 1}));
  EXPECT_EQ(fake->take(), QStringList{"world - []"});  // and asked again
  fake->worlds.settle(worldDto({{2, 1}}));
  // The dropped answer did not complete the caller; the one that followed it did.
  EXPECT_TRUE(pass.hasValue());
}

TEST_F(WorldHolder, AFailingRegionLoadKeepsThePlaceholderAndRefreshesDoNothing) {
  start();
  fake->regionLoads.fail();
  pump();
  EXPECT_EQ(fake->take(), QStringList{"region -"});
  // Without a region the pass ends before it asks the backend, so the future is settled at once
  // and no call is recorded.
  auto pass = notifier()->refresh();
  EXPECT_TRUE(pass.hasValue());
  EXPECT_TRUE(fake->take().isEmpty());
  EXPECT_EQ(state(), WorldState{});
}

TEST_F(WorldHolder, AStoredRegionIsTakenOnlyWhenItIsOpenAndAvailable) {
  struct Case {
    const char *stored;
    QList<bridge::RegionSummaryDto> summaries;
    QStringList calls;
  };
  // The third and fourth cases each turn off one of the two flags, to show that neither is enough
  // alone; the last stores an id the backend does not list. These three fall back to region one.
  const Case cases[] = {
      {"one", {}, {"region -"}},  // without asking
      {"two", {{"two", true, 10, true}}, {"regions", "region two"}},
      {"two", {{"two", false, 0, true}}, {"regions", "region -"}},
      {"two", {{"two", true, 0, false}}, {"regions", "region -"}},
      {"nowhere", {{"two", true, 0, true}}, {"regions", "region -"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    // A fresh fake for each case, so take lists only the calls of that case.
    fake = std::make_shared<FakeWorldBackend>();
    store("brimgorn.vevara.region", c.stored);
    start();
    // Nothing waits in the first case, since region one is taken without asking for the summaries.
    if (fake->summaries.waiting()) fake->summaries.settle(c.summaries);
    EXPECT_EQ(fake->take(), c.calls);
    // Drops this case's notifier before the next case changes the settings and the fake.
    container.reset();
  }
}

TEST_F(WorldHolder, LocalExtrasLoadAndMalformedOnesFallBackToTheDefaults) {
  struct Case {
    const char *stored;
    std::int64_t seenLight;
  };
  // After one readable case come a value of the wrong type, text that is not JSON, and a list with
  // an item of the wrong type. Each bad one must still let the world load.
  for (const Case &c : {Case{R"({"seenLight":7,"seenTasks":2})", 7}, Case{R"({"seenLight":"seven"})", 0},
                        Case{"not json", 0}, Case{R"({"simulated":[3]})", 0}}) {
    SCOPED_TRACE(c.stored);
    fake = std::make_shared<FakeWorldBackend>();
    store("brimgorn.vevara.local", c.stored);
    startLoaded();
    EXPECT_EQ(state().seenLight, c.seenLight);
    container.reset();
  }
}

TEST_F(WorldHolder, TheKeptWorldIsImportedOnceWithItsUsableParts) {
  store("brimgorn.vevara.prototype",
        R"({"revealed":["3,4","nocomma","a,b"],"found":["clover"],"built":["ferry","tower"],"landmark":"Home",)"
        R"("lanterns":{"2024-05-01":"t1","2024-05-02":"t2"},"simulated":["2024-05-03"],"seenLight":4})");
  start();
  // "nocomma" and "a,b" do not parse as tiles and "tower" is no known building, so one tile and
  // one building are left.
  EXPECT_EQ(fake->take(), QStringList{"import [3,4] [clover] [ferry] Home"});
  fake->imports.settle(true);
  // The lanterns go one at a time, oldest day first; the second is not asked for until the first
  // has settled.
  EXPECT_EQ(fake->take(), QStringList{"light t1 2024-05-01"});
  fake->tasks.fail();  // one lantern failing does not stop the next
  EXPECT_EQ(fake->take(), QStringList{"light t2 2024-05-02"});
  fake->tasks.settle(bridge::TaskDto{});
  EXPECT_FALSE(QSettings().contains("brimgorn.vevara.prototype"));
  const WorldLocal local = *WorldLocal::fromJson(
      QJsonDocument::fromJson(QSettings().value("brimgorn.vevara.local").toString().toUtf8()).object());
  // The extras were saved even though one lantern failed, and seenTasks, absent from the kept
  // text, took its default.
  EXPECT_EQ(local, (WorldLocal{.simulated = {"2024-05-03"}, .seenLight = 4, .seenTasks = 0}));
  // The region is asked for only after the whole import is over.
  EXPECT_EQ(fake->take(), QStringList{"region -"});
}

TEST_F(WorldHolder, AnEmptyKeptWorldStillImportsAndResetsTheLocalExtras) {
  // The 9 must be gone at the end: an empty object is a readable kept world whose missing parts
  // take their defaults, and those replace the stored extras.
  store("brimgorn.vevara.local", R"({"seenLight":9})");
  store("brimgorn.vevara.prototype", "{}");
  start();
  EXPECT_EQ(fake->take(), QStringList{"import [] [] [] -"});
  // An answer of false ends the import like true, so the key is removed below.
  fake->imports.settle(false);
  EXPECT_FALSE(QSettings().contains("brimgorn.vevara.prototype"));
  // QJsonObject keeps its keys sorted, which fixes the order in this text.
  EXPECT_EQ(QSettings().value("brimgorn.vevara.local").toString(), R"({"seenLight":0,"seenTasks":0,"simulated":[]})");
}

TEST_F(WorldHolder, AKeptWorldSurvivesAStoreFailureButNotUndecodableText) {
  store("brimgorn.vevara.prototype", R"({"found":["clover"]})");
  start();
  fake->imports.fail();
  pump();
  EXPECT_TRUE(QSettings().contains("brimgorn.vevara.prototype"));  // for the next start
  // The failed import does not stop the load, which goes on to ask for the region.
  EXPECT_EQ(fake->take(), (QStringList{"import [] [clover] [] -", "region -"}));
  container.reset();

  store("brimgorn.vevara.prototype", "{ not json");
  start();
  // Text that does not parse sends no import at all, and its key is removed.
  EXPECT_EQ(fake->take(), QStringList{"region -"});
  EXPECT_FALSE(QSettings().contains("brimgorn.vevara.prototype"));
}

TEST_F(WorldHolder, EarnedTasksLeaveOutTheSimulatedDaysNeverBelowZero) {
  dev = true;
  // Five simulated days against the two finished tasks in the answer below: 2 - 5 = -3, which must
  // show as 0.
  store("brimgorn.vevara.local", R"({"simulated":["2024-05-01","2024-05-02","2024-05-03","2024-05-04","2024-05-05"]})");
  start();
  fake->regionLoads.settle(regionDto());
  pump();
  EXPECT_EQ(container->read(earnedProvider), std::nullopt);  // no light yet
  fake->worlds.settle(worldDto({}, 12, 2));
  EXPECT_EQ(container->read(earnedProvider), (Earned{.light = 12, .tasks = 0}));
}

TEST_F(WorldHolder, LightingALanternMovesItAndGivesItBackWhenLightingFails) {
  startLoaded(worldDto({}, 0, 0, QString("old")));
  // The task that holds it is not unlit first.
  auto same = notifier()->lightLantern("old");
  EXPECT_EQ(fake->take(), QStringList{"light old today"});
  fake->tasks.settle(bridge::TaskDto{});
  // The refresh after lighting has already asked for the world, so its answer can be given without
  // a pump.
  fake->worlds.settle(worldDto({}, 0, 0, QString("old")));
  EXPECT_TRUE(same.hasValue());
  EXPECT_EQ(fake->take(), QStringList{"world - []"});

  auto moved = notifier()->lightLantern("new");
  // Three answers in a row: the old task is unlit, lighting the new one fails, and the answer
  // after the check lights the old one again.
  fake->tasks.settle(bridge::TaskDto{});
  fake->tasks.fail("cannot light");
  EXPECT_EQ(fake->take(), (QStringList{"unlight old", "light new today", "light old today"}));
  fake->tasks.settle(bridge::TaskDto{});
  // The caller still gets the failure although the lantern was given back, and this path ends
  // without a refresh.
  ASSERT_TRUE(moved.hasError());
  EXPECT_TRUE(fake->take().isEmpty());
}

TEST_F(WorldHolder, WithTheDeveloperToolsOffNothingSimulatedReachesTheCore) {
  store("brimgorn.vevara.local", R"({"simulated":["2024-04-01"]})");
  startLoaded();
  // With the tools off each of these returns before it stores a day or asks the backend, so its
  // future is settled at once.
  for (auto op : {&WorldNotifier::simulateTask, &WorldNotifier::simulateTasks, &WorldNotifier::simulateDays,
                  &WorldNotifier::devJumped}) {
    EXPECT_TRUE(((*notifier()).*op)().hasValue());
  }
  EXPECT_TRUE(notifier()->devTravel("two").hasValue());
  EXPECT_TRUE(fake->take().isEmpty());
  // Stored days from an earlier version count for nothing in this build, the evening's
  // revealMany included.
  (void)notifier()->revealMany();
  (void)notifier()->lightGain("t");
  (void)notifier()->reveal({1, 1});
  (void)notifier()->construct(Building::ferry);
  // The brackets hold the simulated days sent with each call; the stored 2024-04-01 must not show
  // up in any of them.
  EXPECT_EQ(fake->take(), (QStringList{"revealMany [] -", "lightGain t []", "reveal 1,1 - []", "build ferry - []"}));
}

TEST_F(WorldHolder, SimulatedDaysCountWhileTheDeveloperToolsAreOn) {
  dev = true;
  startLoaded();
  auto simulated = notifier()->simulateDays();
  // Only the first two words are compared, because the rest of the call lists all the simulated
  // days.
  EXPECT_EQ(fake->take().value(0).section(' ', 0, 1), "world -");
  EXPECT_EQ(QJsonDocument::fromJson(QSettings().value("brimgorn.vevara.local").toString().toUtf8())
                .object()
                .value("simulated")
                .toArray()
                .size(),
            21);
  fake->worlds.settle(worldDto());
  EXPECT_TRUE(simulated.hasValue());
  EXPECT_EQ(state().simulated.size(), 21);
  // Today and the 20 days after it: 6 May plus 20 is 26 May.
  EXPECT_EQ(state().simulated.back(), "2024-05-26");
}

TEST_F(WorldHolder, EachOfTheFirstFourCountersRefreshesButNotTheOthers) {
  startLoaded();
  changes->start();
  pump();
  EXPECT_EQ(fake->take(), QStringList{"world - []"}) << "once the core listens, the world is read again";
  fake->worlds.settle(worldDto());
  struct Case {
    const char *what;
    bridge::ChangeDto change;
    bool refreshes;
  };
  const Case cases[] = {{"lists", {.lists = true}, true},       {"tasks", {.tasks = true}, true},
                        {"settings", {.settings = true}, true}, {"world", {.world = true}, true},
                        {"splits", {.splits = true}, false},    {"contacts", {.contacts = true}, false}};
  // Each pass is settled before the next change is sent; otherwise that change would join the
  // running pass and record no call of its own.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    changes->send(c.change);
    pump();
    EXPECT_EQ(fake->take(), c.refreshes ? QStringList{"world - []"} : QStringList{});
    if (c.refreshes) fake->worlds.settle(worldDto());
  }
}

TEST_F(WorldHolder, TodaysLanternTaskIsReadAndAnyFailureIsNoTask) {
  auto api = std::make_shared<testing::FakeGornbrimApi>();
  bridge::TaskDto lit;
  lit.id = "t1";
  lit.title = "Pay rent";
  // The fake can find "t1" but holds no task "gone", which the second half relies on.
  api->tasks["l"] = {lit};
  start();
  container->setOverride(
      providers::apiProvider.overrideWithValue(std::static_pointer_cast<providers::GornbrimApi>(api)));
  fake->regionLoads.settle(regionDto());
  pump();
  fake->worlds.settle(worldDto({}, 0, 0, QString("t1")));
  // The first read starts the task's request; settleAll then answers it, and the pump lets the
  // result through.
  container->read(lanternTodayProvider);
  api->settleAll();
  pump();
  ASSERT_TRUE(container->read(lanternTodayProvider).hasValue());
  EXPECT_EQ(container->read(lanternTodayProvider).value()->title, "Pay rent");

  // A lantern on a task the core cannot read counts as none.
  auto pass = notifier()->refresh();
  // The changed lantern id is what makes the provider ask for a task again, this time one that
  // cannot be found.
  fake->worlds.settle(worldDto({}, 0, 0, QString("gone")));
  pump();
  container->read(lanternTodayProvider);
  api->settleAll();
  pump();
  // The failed read arrives as a value that is empty, not as an error.
  EXPECT_EQ(container->read(lanternTodayProvider).value(), std::nullopt);
}

}  // namespace
}  // namespace brimgorn
