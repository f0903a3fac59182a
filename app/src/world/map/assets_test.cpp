/*
 * Checks how the world's picture assets are loaded, shared and shaped. Most load tests put an
 * in-memory AssetFiles behind worldAssetLoadProvider, start several loads on one container and
 * then compare the results by pointer, the errors, and the number of reads of a file. The fog and
 * size tests call the code directly, without a load. The compiled-in tests take a container with
 * no overrides, so they see the default assets and hold them to what the world draws. AssetFiles
 * must outlive its container's loads, because the reader it hands out points back at it.
 */
#include "app/src/world/map/assets.h"

#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "tests/support/await.h"
#include "tests/support/screen_test.h"

namespace brimgorn {
namespace {

// Encodes in memory, so the fake files pass through real PNG decoding. PNG is lossless, so a
// colour put in here comes back unchanged.
QByteArray pngOf(const QImage &image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// A new QImage has undefined pixels until it is filled. The colour is 0xAARRGGBB, so one without
// its top byte would come out fully transparent in this format.
QImage filled(int width, int height, QRgb colour) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(colour);
  return image;
}

// A small, well-formed set of files that counts how often each is read (from the worker).
struct AssetFiles {
  // An atlas entry is x, y, width, height: "log" is 12 by 6 at (16, 0). The defaults must load
  // without error, since the failure cases below break one file at a time and blame the outcome on
  // that one.
  std::map<QString, QByteArray> files{
      {"atlas.json", R"({"tree": [0, 0, 16, 24], "log": [16, 0, 12, 6]})"},
      {"palette.json", R"(["o", "v", "u"])"},
      {"fog.png", pngOf(filled(8, 8, 0xFF202040))},
      {"ramp.png", pngOf(filled(4, 2, 0xFF101010))},
      {"atlas.png", pngOf(filled(32, 32, 0xFF00FF00))},
  };
  // Held while the reader runs on the worker. The tests touch files before a load starts and reads
  // after it has settled, so they do so without the lock.
  std::mutex lock;
  std::map<QString, int> reads;

  // The lambda captures this. It counts before it looks the name up, so that asking for a missing
  // file is counted too, and returns nullopt to tell a missing file from an empty one.
  WorldAssetReader reader() {
    return [this](const QString &name) -> std::optional<QByteArray> {
      std::lock_guard<std::mutex> hold(lock);
      ++reads[name];
      auto found = files.find(name);
      if (found == files.end()) return std::nullopt;
      return found->second;
    };
  }
  state::Override loader() {
    return worldAssetLoadProvider.overrideWithValue(std::make_shared<WorldAssetLoad>(reader()));
  }
};

// The second load starts while the first is still pending and the third after it is done; all must
// yield the same object, not merely an equal one.
TEST(WorldAssetsLoad, TwoLoadsAtOnceReadAndDecodeEachFileOnce) {
  AssetFiles files;
  state::Container container({files.loader()});
  auto first = WorldAssets::load(container);
  auto second = WorldAssets::load(container);
  // Null although two loads have been started: loaded() reports a finished load and does not wait
  // for one.
  EXPECT_EQ(WorldAssets::loaded(container), nullptr);
  auto assets = testing::await(first);
  ASSERT_NE(assets, nullptr);
  EXPECT_EQ(testing::await(second), assets);
  EXPECT_EQ(testing::await(WorldAssets::load(container)), assets);
  EXPECT_EQ(WorldAssets::loaded(container), assets);
  // Three loads have been asked for by now, so a count of 1 shows that both the pending and the
  // finished load were reused.
  for (const char *name : {"atlas.json", "palette.json", "fog.png", "ramp.png", "atlas.png"}) {
    EXPECT_EQ(files.reads[name], 1) << name;
  }
  EXPECT_EQ(assets->atlas.size(), QSize(32, 32));
  EXPECT_EQ(assets->size("tree"), QSize(16, 24));
  EXPECT_EQ(assets->rect("log"), QRect(16, 0, 12, 6));
  EXPECT_EQ(assets->palette, QStringList({"o", "v", "u"}));
  // The index is the place in palette.json: "o" is 0, "v" is 1, "u" is 2, and a name that is not
  // listed gives -1.
  EXPECT_EQ(assets->paletteIndex("u"), 2);
  EXPECT_EQ(assets->paletteIndex("q"), -1);
}

// A failure is kept just as a success is: callers before and after it get the same error, and the
// file is not read again.
TEST(WorldAssetsLoad, AMissingOrMalformedFileFailsEveryCallerAlikeAndIsNotRetried) {
  struct Case {
    const char *file;
    std::optional<QByteArray> bytes;  // nothing: the file is missing
  };
  // Besides missing files, the cases cover a rect with three numbers, a fractional number, the
  // wrong kind of JSON value, JSON that is cut off, a ramp with one row instead of two, and an
  // image file with no bytes.
  for (const Case &c : std::initializer_list<Case>{
           {"atlas.json", std::nullopt},
           {"atlas.json", "{\"tree\": [0, 0, 16]}"},
           {"atlas.json", "{\"tree\": [0, 0, 16, 1.5]}"},
           {"atlas.json", "[1, 2]"},
           {"atlas.json", "{\"tree\": "},
           {"palette.json", "{\"v\": 1}"},
           {"palette.json", "[\"v\", 3]"},
           {"fog.png", std::nullopt},
           {"ramp.png", "not a picture"},
           {"ramp.png", pngOf(filled(4, 1, 0xFF000000))},
           {"atlas.png", QByteArray()},
       }) {
    SCOPED_TRACE(c.file);
    AssetFiles files;
    // The set is changed before the container exists, so no load can have read the good version.
    if (c.bytes) {
      files.files[c.file] = *c.bytes;
    } else {
      files.files.erase(c.file);
    }
    state::Container container({files.loader()});
    auto first = WorldAssets::load(container);
    // Goes through the provider's own load() instead of the static function, to show that both
    // lead to the same shared load.
    auto second = container.read(worldAssetLoadProvider)->load();
    EXPECT_THROW(testing::await(first), WorldAssetsError);
    // Not awaited: once the first future has failed, the second must have failed along with it.
    ASSERT_TRUE(second.hasError());
    EXPECT_EQ(second.error(), first.error());
    auto later = WorldAssets::load(container);
    // The error is read straight away, with no await, because a load that has already failed
    // answers at once.
    EXPECT_EQ(later.error(), first.error());
    EXPECT_EQ(files.reads[c.file], 1);
    EXPECT_EQ(WorldAssets::loaded(container), nullptr);
  }
}

TEST(WorldAssetsLoad, TheProviderShowsTheSharedLoad) {
  AssetFiles files;
  state::Container container({files.loader()});
  // The load has not finished at this point, so the provider must say loading and not show an
  // empty value.
  EXPECT_TRUE(container.read(worldAssetsProvider).isLoading());
  auto assets = testing::await(WorldAssets::load(container));
  // Lets pending provider updates run before the value is read again; the await above waited for
  // the load, not for the provider.
  container.flush();
  auto seen = container.read(worldAssetsProvider);
  ASSERT_TRUE(seen.hasValue());
  EXPECT_EQ(seen.value(), assets);
}

TEST(WorldAssetsFogBelow, RecoloursRampColoursAndKeepsAlpha) {
  // Ramp row 0: A B A C; row 1: X Y Z W. A repeats, so A takes its last column's Z.
  const QRgb A = 0x102030, B = 0x405060, C = 0x708090, X = 0x111111, Y = 0x222222, Z = 0x333333, W = 0x444444;
  QImage ramp(4, 2, QImage::Format_ARGB32);
  const QRgb top[] = {A, B, A, C}, bottom[] = {X, Y, Z, W};
  for (int x = 0; x < 4; ++x) {
    // The ramp is opaque while the fog pixels below vary in alpha, so a match has to go by the
    // colour bits alone.
    ramp.setPixel(x, 0, 0xFF000000u | top[x]);
    ramp.setPixel(x, 1, 0xFF000000u | bottom[x]);
  }
  struct Case {
    const char *what;
    QRgb fog;
    QRgb expected;
  };
  // For the half-transparent case the fog pixel is 0x80708090. Its colour is C in column 3, whose
  // lower pixel is W, so the result is 0x80444444 with the alpha untouched.
  for (const Case &c : std::initializer_list<Case>{
           {"a repeated colour takes its last column", 0xFF000000u | A, 0xFF000000u | Z},
           {"a plain step", 0xFF000000u | B, 0xFF000000u | Y},
           {"alpha is kept", 0x80000000u | C, 0x80000000u | W},
           {"a transparent pixel is recoloured and stays transparent", 0x00000000u | B, 0x00000000u | Y},
           {"a colour not in the ramp is left alone", 0xFF0A0B0Cu, 0xFF0A0B0Cu},
           {"a row-1 colour is not stepped again", 0xFF000000u | Z, 0xFF000000u | Z},
       }) {
    SCOPED_TRACE(c.what);
    // ARGB32 is not premultiplied, so a pixel with alpha 0 still holds its colour. In a
    // premultiplied format the transparent case could not be told apart.
    QImage fog(1, 1, QImage::Format_ARGB32);
    fog.setPixel(0, 0, c.fog);
    const QImage below = fogBelow(fog, ramp);
    EXPECT_EQ(below.format(), QImage::Format_ARGB32);
    EXPECT_EQ(below.pixel(0, 0), c.expected);
  }
  // A ramp of one row has no colours to step to, so it is refused.
  EXPECT_THROW(fogBelow(filled(2, 2, 0xFF000000), filled(3, 1, 0xFF000000)), WorldAssetsError);
}

// The assets are filled by hand here, with no load. An unknown name gives width and height 0,
// which differs from a default QSize of -1 by -1, while rect() gives nothing at all.
TEST(WorldAssetsSize, AnUnknownNameGivesAnEmptySize) {
  WorldAssets assets;
  assets.rects.emplace("tree", QRect(0, 0, 16, 24));
  EXPECT_EQ(assets.size("tree"), QSize(16, 24));
  EXPECT_EQ(assets.size("no_such_sprite"), QSize(0, 0));
  EXPECT_EQ(assets.size(""), QSize(0, 0));
  EXPECT_FALSE(assets.rect("no_such_sprite"));
}

// Every sprite the world's screens draw or measure.
QStringList spritesTheWorldDraws() {
  // Written out by hand: a sprite missing from this list is not checked against the atlas, so a
  // newly drawn one has to be added here.
  QStringList names{"forest_thin",
                    "stone_ground",
                    "shoal",
                    "grass",
                    "grass_flowers",
                    "shore",
                    "water",
                    "shore_bottom",
                    "path_edge_top",
                    "path_edge_bottom",
                    "edge_water_left",
                    "edge_water_right",
                    "edge_forest_left",
                    "edge_forest_right",
                    "bridge",
                    "rope_bridge",
                    "ferry",
                    "tree",
                    "bush",
                    "rock",
                    "log",
                    "campfire_0",
                    "campfire_1",
                    "firefly",
                    "light_orb",
                    "fog",
                    "lantern_post_camp",
                    "fox_wag",
                    "lamplighter_idle_0",
                    "lamplighter_idle_1",
                    "lamplighter_idle_left",
                    "lamplighter_idle_right",
                    "lamplighter_idle_up"};
  // Adds sixteen names, from lamplighter_walk_down_0 to lamplighter_walk_up_3.
  for (const char *facing : {"down", "left", "right", "up"}) {
    for (int step = 0; step < 4; ++step) names.append(QString("lamplighter_walk_%1_%2").arg(facing).arg(step));
  }
  // Landmarks carry no prefix, unlike buildings and items. "tree" is in the list above as well,
  // which just means it is looked up twice.
  for (const char *landmark :
       {"pillar",       "tree",      "ruin",       "standing_stone", "well",         "mist_gate",   "hollow_oak",
        "fox_stone",    "moon_gate", "ferry_hut",  "sunken_bell",    "wind_gate",    "cairn_crown", "prayer_stones",
        "lantern_arch", "old_mill",  "float_pier", "citadel_gate",   "broken_tower", "stone_lion"}) {
    names.append(landmark);
  }
  for (const char *building :
       {"lighthouse", "observatory", "rest_camp", "lantern_trees", "mist_shrine", "wind_chimes", "ridge_hut",
        "paper_lanterns", "valley_hall", "watch_lamps", "citadel_hall", "reed_lanterns", "moon_pavilion"}) {
    names.append(QString("building_") + building);
  }
  for (const char *item : {"scroll", "chest", "mushroom", "flower", "crystal", "feather", "leaf", "pearl", "moth"}) {
    names.append(QString("item_") + item);
  }
  return names;
}

TEST(WorldAssetsCompiledIn, TheAtlasHoldsEverySpriteTheWorldDrawsInsideTheImage) {
  state::Container container;
  auto assets = testing::await(WorldAssets::load(container));
  ASSERT_NE(assets, nullptr);
  const QRect image = assets->atlas.rect();
  for (const QString &name : spritesTheWorldDraws()) {
    SCOPED_TRACE(name.toStdString());
    auto rect = assets->rect(name);
    // An assertion and not an expectation, because the next lines dereference the rect.
    ASSERT_TRUE(rect);
    EXPECT_FALSE(rect->isEmpty());
    EXPECT_TRUE(image.contains(*rect));
  }
  // The map finds "v" and "u" by their palette position, the same column in the ramp.
  EXPECT_EQ(assets->palette.size(), assets->ramp.width());
  EXPECT_GE(assets->paletteIndex("v"), 0);
  EXPECT_GE(assets->paletteIndex("u"), 0);
  EXPECT_EQ(assets->fogBelow.size(), assets->fog.size());
}

// Takes the pixel at the centre of the orb's rect and scans the whole atlas for the same ARGB
// value, so even one stray pixel of that colour in another sprite fails.
TEST(WorldAssetsCompiledIn, TheLightOrbsCoreColourIsDrawnByNoOtherSprite) {
  state::Container container;
  auto assets = testing::await(WorldAssets::load(container));
  ASSERT_NE(assets, nullptr);
  const QRect orb = *assets->rect("light_orb");
  const QRgb core = assets->atlas.pixel(orb.center());
  ASSERT_EQ(qAlpha(core), 255);
  int inside = 0;
  for (int y = 0; y < assets->atlas.height(); ++y) {
    for (int x = 0; x < assets->atlas.width(); ++x) {
      if (assets->atlas.pixel(x, y) != core) continue;
      // Stops at the first stray pixel and prints its place, where an expectation could report
      // thousands.
      ASSERT_TRUE(orb.contains(x, y)) << x << "," << y;
      ++inside;
    }
  }
  EXPECT_GT(inside, 0);
}

class WorldAtlasScreen : public testing::ScreenTest {};

TEST_F(WorldAtlasScreen, TheAtlasAtThreeTimesOnTheNightSky) {
  state::Container container;
  auto assets = testing::await(WorldAssets::load(container));
  QImage sheet(assets->atlas.size() * 3, QImage::Format_ARGB32_Premultiplied);
  sheet.fill(QColor(0x14, 0x18, 0x33));
  QPainter p(&sheet);
  // The target is three times the atlas in both directions, so one atlas pixel becomes a block of
  // 3 by 3.
  p.drawImage(sheet.rect(), assets->atlas);  // unsmoothed
  // The painter has to let go of the sheet before it is turned into a pixmap.
  p.end();
  auto *label = new QLabel;
  label->setPixmap(QPixmap::fromImage(sheet));
  label->setFixedSize(sheet.size());
  window().resize(sheet.size());
  show(label);
  screenshot("atlas", label);
}

}  // namespace
}  // namespace brimgorn
