// The world's base against the real core on a temp store: a new world loads region one and
// reveals the gift tile with no light; every find of the six regions has its own sprite; the
// shipped core refuses a pretend day.
#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/errors.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/store_state.h"
#include "app/src/state/container.h"
#include "app/src/world/dev_tools.h"
#include "app/src/world/state.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using testing::await;

// Gives each test a new store in its own temp directory, while the core bridge is shared by the
// whole process.
class WorldOnCore : public ::testing::Test {
 protected:
  // The check is needed because another suite in the same process may have initialised the shared
  // bridge already.
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }
  WorldOnCore() {
    const auto key = await(bridge::app::generateDbKey());
    await(
        bridge::app::openStore(QString::fromStdString((dir.path() / "gornbrim.db").string()), key, "Asia/Ho_Chi_Minh"));
  }
  // The store state is read first because that needs the container, and the shared pointer keeps
  // it alive afterwards. The container goes before the store is closed, so what it holds is
  // released while the store is still open. Errors are swallowed because an exception leaving a
  // destructor would end the process.
  ~WorldOnCore() override {
    const std::shared_ptr<StoreState> storeState = container->read(storeStateProvider);
    container.reset();
    try {
      await(bootstrap::closeStore(*storeState));
    } catch (...) {
    }
  }

  // Declared first and so destroyed last: the directory outlives the container and the settings.
  gornbrim::testing::TempDir dir;
  testing::TempSettings settings;
  std::unique_ptr<state::Container> container = std::make_unique<state::Container>();
};

TEST_F(WorldOnCore, ANewWorldLoadsRegionOneAndRevealsTheGiftWithNoLight) {
  // This first read starts the load; the wait below then polls for its result for up to 30
  // seconds.
  container->read(worldProvider);
  ASSERT_TRUE(QTest::qWaitFor([&] { return container->read(worldProvider).loaded; }, 30000));
  const WorldState loaded = container->read(worldProvider);
  EXPECT_EQ(loaded.region.id, "one");
  EXPECT_TRUE(loaded.enabled);
  ASSERT_TRUE(loaded.light.has_value());
  EXPECT_EQ(loaded.light->balance, 0u);
  EXPECT_FALSE(loaded.isRevealed(loaded.region.gift));
  for (Tile free : loaded.region.freeTiles) EXPECT_TRUE(loaded.isRevealed(free));

  const bridge::RevealDto revealed = await(container->notifier(worldProvider)->reveal(loaded.region.gift));
  EXPECT_TRUE(container->read(worldProvider).isRevealed(loaded.region.gift));
  // The gift could be revealed at a balance of 0 and leaves it at 0, so it costs no light.
  EXPECT_EQ(revealed.world.light.balance, 0u);
}

TEST_F(WorldOnCore, EveryFindOfTheSixRegionsHasItsOwnSprite) {
  CoreWorldBackend backend;
  for (const char *id : {"one", "two", "three", "four_a", "four_b", "five"}) {
    SCOPED_TRACE(id);
    RegionArg arg;
    // Region one is asked for with the default argument, the others by their id.
    if (QString(id) != "one") arg = QString(id);
    const Region region = Region::of(await(backend.region(arg)));
    // Without this a region with no items would pass the loop below unchecked.
    EXPECT_FALSE(region.items.empty());
    for (const Item &item : region.items) EXPECT_TRUE(hasFindSprite(item.id)) << item.id.toStdString();
  }
}

TEST_F(WorldOnCore, TheShippedCoreRefusesAPretendDayAndNoneIsKept) {
  auto set = container->notifier(pretendDayProvider)->set(QString("2025-01-29"), false);
  EXPECT_THROW(await(set), bridge::FfiError);
  try {
    // Awaits the same settled future again, with no second request, because EXPECT_THROW doesn't
    // hand over the error.
    await(set);
  } catch (const bridge::FfiError &error) {
    EXPECT_EQ(error.message(), "developer tools are off");
  }
  container->flush();
  EXPECT_EQ(container->read(pretendDayProvider), std::nullopt);
}

}  // namespace
}  // namespace brimgorn
