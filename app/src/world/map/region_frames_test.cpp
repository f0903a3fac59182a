// Every region as the real core describes it, drawn with the shipped art: fresh (the free tiles
// open, nothing built) beside fully revealed with every building of the region, at scale 3.
#include <QLabel>
#include <QPainter>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/store_state.h"
#include "app/src/world/backend.h"
#include "app/src/world/map/assets.h"
#include "app/src/world/map/frame_renderer.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

// Gives each test its own store, opened through the real core bridge in the constructor and closed
// in the destructor, so the regions below come from the core and not from a fake.
class RegionFrames : public testing::ScreenTest {
 protected:
  static void SetUpTestSuite() {
    // The bridge is shared by the whole process, so it is initialised only if nothing else has
    // done so yet.
    if (!bridge::CoreBridge::shared().isInitialised()) testing::await(bridge::CoreBridge::shared().init());
  }
  RegionFrames() {
    // The key has to exist before the store opens, and both the key and the database file belong
    // to this one test.
    const auto key = testing::await(bridge::app::generateDbKey());
    testing::await(
        bridge::app::openStore(QString::fromStdString((dir.path() / "gornbrim.db").string()), key, "Asia/Ho_Chi_Minh"));
  }
  ~RegionFrames() override {
    const std::shared_ptr<StoreState> storeState = container.read(storeStateProvider);
    // A destructor is noexcept by default, so an exception from closing the store would end the
    // whole test program.
    try {
      testing::await(bootstrap::closeStore(*storeState));
    } catch (...) {
    }
  }

  // Members are destroyed after the destructor body and in reverse order, so the store is closed
  // and the container gone before the directory goes.
  gornbrim::testing::TempDir dir;
  testing::TempSettings settings;
  state::Container container;
};

// The frame of `world` painted at three device pixels per map pixel.
QImage paintedRegion(const WorldState &world, const WorldAssets &art) {
  ViewSnapshot view;
  view.world = &world;
  view.campfire = campfireAt(world.region);
  view.pos = view.campfire + QPointF(-24, -36);
  view.highlight = world.region.gift;
  view.reducedMotion = true;
  view.level = 3;
  FrameRenderer renderer;
  const RenderedFrame frame = renderer.render(view, art);
  // The format keeps 32 bits per pixel, which flatTiles relies on when it reads scan lines as
  // QRgb.
  QImage image(frame.image.size() * 3, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  paintWorldFrame(painter, image.size(), 1, frame, view, art);
  return image;
}

// The tiles (of `side` pixels) of `image` that are one colour throughout, as "x,y".
QStringList flatTiles(const QImage &image, int side) {
  QStringList flat;
  // Only whole tiles are compared: with a side of 48 and a height of 100, the tops are 0 and 48.
  for (int top = 0; top + side <= image.height(); top += side) {
    for (int left = 0; left + side <= image.width(); left += side) {
      const QRgb first = reinterpret_cast<const QRgb *>(image.constScanLine(top))[left];
      bool same = true;
      for (int y = top; y < top + side && same; ++y) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = left; x < left + side && same; ++x) same = line[x] == first;
      }
      if (same) flat.append(QStringLiteral("%1,%2").arg(left / side).arg(top / side));
    }
  }
  return flat;
}

TEST_F(RegionFrames, EveryRegionFreshAndFullyBuiltLooksDeliberate) {
  WorldAssetLoad load;
  const std::shared_ptr<const WorldAssets> art = testing::await(load.load());
  CoreWorldBackend backend;
  for (const char *id : {"one", "two", "three", "four_a", "four_b", "five"}) {
    SCOPED_TRACE(id);
    // The first region is asked for with an empty argument; the id check below confirms that this
    // yields "one".
    const RegionArg arg = QLatin1String(id) == QLatin1String("one") ? RegionArg() : RegionArg(QString::fromLatin1(id));
    WorldState world;
    world.loaded = true;
    world.region = Region::of(testing::await(backend.region(arg)));
    ASSERT_EQ(world.region.id, id);
    for (const Tile free : world.region.freeTiles) world.revealed.insert(tileKey(free));
    // Must be painted before the loops below, which reveal and build in the same world object.
    const QImage fresh = paintedRegion(world, *art);
    for (int y = 0; y < world.region.height; ++y) {
      for (int x = 0; x < world.region.width; ++x) world.revealed.insert(tileKey({x, y}));
    }
    for (const auto &[building, site] : world.region.sites) world.built.insert(building);
    const QImage full = paintedRegion(world, *art);
    // Every tile drawn: a letter without its ground sprite would leave its tile one flat colour.
    ASSERT_EQ(full.size(), QSize(world.region.width * 48, world.region.height * 48));
    const QStringList flat = flatTiles(full, 48);
    EXPECT_TRUE(flat.isEmpty()) << flat.join(QLatin1Char(' ')).toStdString();
    QImage both(fresh.width() * 2 + 24, fresh.height(), QImage::Format_ARGB32_Premultiplied);
    both.fill(worldNight);
    QPainter painter(&both);
    painter.drawImage(0, 0, fresh);
    painter.drawImage(fresh.width() + 24, 0, full);
    // The painter has to finish before the image is turned into a pixmap.
    painter.end();
    QLabel shot;
    shot.setPixmap(QPixmap::fromImage(both));
    shot.resize(both.size());
    screenshot(QString::fromLatin1(id), &shot);
  }
}

}  // namespace
}  // namespace brimgorn
