/*
 * Checks the map's frame from world state to screen pixels, on small hand-made data whose right
 * answers can be worked out on paper. The FrameRenderer tests run render on a six-by-four region
 * and read the cached layers through FrameRendererProbe, or call the functions that derive
 * uniforms, sprites and light effects from a ViewSnapshot. The FrameCompositor tests skip the
 * world and hand compositeFrame the layers of BlendLayers; the FramePainter tests give
 * paintWorldFrame a ready image. A snapshot points at its world, so a test can change the world
 * between calls and the same view sees it.
 */
#include "app/src/world/map/frame_renderer.h"

#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace brimgorn {

// Reaches the renderer's cached layers.
class FrameRendererProbe {
 public:
  static int terrainDraws(const FrameRenderer &r) { return r._terrain.draws; }
  static int maskDraws(const FrameRenderer &r) { return r._mask.draws; }
  static int itemDraws(const FrameRenderer &r) { return r._items.draws; }
  // Returned by reference into the renderer, which must outlive it.
  static const QImage &mask(const FrameRenderer &r) { return r._mask.image; }
  static const QImage &items(const FrameRenderer &r) { return r._items.image; }
  static const QImage &terrain(const FrameRenderer &r) { return r._terrain.image; }
};

namespace {

struct ArtSprite {
  const char *name;
  int width;
  int height;
  QRgb colour;
};

// An atlas of flat sprites, each its own colour, packed one per 32 × 32 cell.
WorldAssets frameArt() {
  const std::vector<ArtSprite> sprites{
      {"grass", 16, 16, 0xFF208020},
      {"water", 16, 16, 0xFF2040A0},
      {"edge_forest_left", 16, 16, 0xFF104010},
      {"edge_forest_right", 16, 16, 0xFF104011},
      {"edge_water_left", 16, 16, 0xFF102040},
      {"edge_water_right", 16, 16, 0xFF102041},
      {"bridge", 16, 16, 0xFF806040},
      {"pillar", 10, 20, 0xFFC0C0C0},
      {"item_chest", 12, 10, 0xFFC08020},
      {"item_crystal", 8, 8, 0xFF80E0FF},
      {"lamplighter_idle_0", 24, 32, 0xFFF0D060},
      {"lamplighter_idle_1", 24, 32, 0xFFF0D061},
      {"lamplighter_walk_left_2", 24, 32, 0xFFF0D062},
      {"campfire_0", 16, 16, 0xFFFF8020},
      {"campfire_1", 16, 16, 0xFFFF8021},
      {"firefly", 2, 2, 0xFFFFFF80},
      {"building_lighthouse", 16, 30, 0xFFE0E0F0},
      {"building_lantern_trees", 20, 18, 0xFF40A060},
      {"building_observatory", 16, 24, 0xFF6060A0},
      {"light_orb", 8, 8, 0xFFFFFFE0},
  };
  WorldAssets art;
  art.atlas = QImage(32 * 8, 32 * 4, QImage::Format_ARGB32_Premultiplied);
  art.atlas.fill(Qt::transparent);
  QPainter painter(&art.atlas);
  for (std::size_t i = 0; i < sprites.size(); ++i) {
    // Index 10, lamplighter_idle_0, lands in column 10 % 8 = 2 of row 10 / 8 = 1, so at (64, 32).
    // A sprite larger than 32 × 32 would run into its neighbour, and the 8 × 4 cells hold at most
    // 32 sprites.
    const QRect rect(int(i % 8) * 32, int(i / 8) * 32, sprites[i].width, sprites[i].height);
    // Flat opaque colours survive the premultiplied format unchanged, so one pixel is enough to
    // tell which sprite was drawn.
    painter.fillRect(rect, QColor::fromRgba(sprites[i].colour));
    art.rects[QString::fromLatin1(sprites[i].name)] = rect;
  }
  // "v" sits at index 1 and "u" is absent, which the uniform test expects to see as 1 and −1.
  art.palette = {"o", "v"};  // no "u"
  art.ramp = QImage(2, 2, QImage::Format_ARGB32);
  art.ramp.fill(0xFF000000);
  art.fog = QImage(16, 16, QImage::Format_ARGB32);
  art.fog.fill(0xFF303050);
  // A different flat colour from the fog above, so that the border test can tell which of the two
  // was painted, wherever it samples.
  art.fogBelow = QImage(16, 16, QImage::Format_ARGB32);
  art.fogBelow.fill(0xFF202038);
  return art;
}

// Six tiles wide, four high, the river on row 1 with a bridge site, a pillar, two finds, an
// observatory that sees finds, lantern trees and a lighthouse.
WorldState frameWorld() {
  WorldState world;
  Region &region = world.region;
  region.id = "two";
  region.width = 6;
  region.height = 4;
  region.bridgeRow = 1;
  region.rows = {"gggggg", "wwwwww", "gggggg", "gggggg"};
  region.camp = {1, 3};
  region.landmarks = {{"pillar", {4, 2}}};
  region.sites = {{Building::bridge, Site{{2, 1}, bridge::EffectDto::cross, 1, 5, {}}},
                  {Building::observatory, Site{{0, 0}, bridge::EffectDto::seeFinds, 1, 9, {}}},
                  {Building::lanternTrees, Site{{5, 3}, bridge::EffectDto::lanternBonus, 2, 3, {}}},
                  {Building::lighthouse, Site{{3, 0}, bridge::EffectDto::lanternBonus, 1, 8, {}}}};
  // The three places exercise the rules for showing finds: (5, 0) is far from open land, (3, 3)
  // shares an edge with the open (2, 3), and (1, 2) lies directly above the open (1, 3).
  region.items = {{"old_coins", "item_chest", {5, 0}},
                  {"moonstone", "item_crystal", {3, 3}},
                  {"dusk_quartz", "item_crystal", {1, 2}}};
  // Keys are "column,row": these are the first three tiles of the bottom row.
  world.revealed = {"0,3", "1,3", "2,3"};
  world.loaded = true;
  return world;
}

ViewSnapshot snapshotOf(const WorldState &world) {
  ViewSnapshot view;
  // Only the address is kept: the world must outlive the view, and later changes to it need no new
  // snapshot.
  view.world = &world;
  view.campfire = campfireAt(world.region);
  view.pos = {16, 30};
  return view;
}

// Forces the alpha to opaque so that images of different formats compare by colour alone. A fully
// transparent pixel therefore reads as black; tests that care about transparency use qAlpha
// instead.
QRgb pixelAt(const QImage &image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }

TEST(FrameRenderer, EachCachedLayerIsRedrawnOnlyWhenItsKeyChanges) {
  const WorldAssets art = frameArt();
  WorldState world = frameWorld();
  FrameRenderer renderer;
  ViewSnapshot view = snapshotOf(world);
  struct Draws {
    int terrain, mask, items;
    bool operator==(const Draws &) const = default;
  };
  const auto draws = [&] {
    return Draws{FrameRendererProbe::terrainDraws(renderer), FrameRendererProbe::maskDraws(renderer),
                 FrameRendererProbe::itemDraws(renderer)};
  };
  // The first render draws each layer once. The second differs in time and walker position alone,
  // and no cached layer depends on those, so the counts stay at 1.
  renderer.render(view, art);
  view.time = 0.7;
  view.pos = {40, 30};
  renderer.render(view, art);
  EXPECT_EQ(draws(), (Draws{1, 1, 1}));
  // Four pixels into tile (2, 1), the bridge's site on the river row, at map pixel (36, 20).
  const QRgb water = pixelAt(FrameRendererProbe::terrain(renderer), 2 * 16 + 4, 16 + 4);

  world.built.insert(Building::bridge);  // the crossing
  // Rendered twice to show that a new building costs one redraw and not one per frame. Terrain and
  // items follow what is built; the mask does not.
  renderer.render(view, art);
  renderer.render(view, art);
  EXPECT_EQ(draws(), (Draws{2, 1, 2}));
  EXPECT_NE(pixelAt(FrameRendererProbe::terrain(renderer), 2 * 16 + 4, 16 + 4), water);
  EXPECT_EQ(pixelAt(FrameRendererProbe::terrain(renderer), 2 * 16 + 4, 16 + 4), 0xFF806040u);

  world.revealed.insert("3,3");  // a reveal
  // An opened tile changes the mask and also which finds may show, so both layers are redrawn
  // while the terrain is kept.
  renderer.render(view, art);
  EXPECT_EQ(draws(), (Draws{2, 2, 3}));
  view.filling = Tile{3, 2};  // a fill starting
  // Only the mask marks pending tiles, so it alone is redrawn.
  renderer.render(view, art);
  EXPECT_EQ(draws(), (Draws{2, 3, 3}));

  world.region.id = "three";  // another region starts afresh
  renderer.render(view, art);
  EXPECT_EQ(draws(), (Draws{3, 4, 4}));
}

TEST(FrameRenderer, TheMaskMarksRevealedHaloAndPendingTiles) {
  const WorldAssets art = frameArt();
  const WorldState world = frameWorld();
  FrameRenderer renderer;
  ViewSnapshot view = snapshotOf(world);
  // The tile being filled and the rest of its cluster are both pending, and both must turn up in
  // the mask's blue channel.
  view.filling = Tile{1, 2};
  view.fillCluster = {{2, 2}};
  view.opened = {{5, 3}};  // filled here, its commit still running
  renderer.render(view, art);
  const QImage &mask = FrameRendererProbe::mask(renderer);
  // One mask pixel per tile, not per map pixel.
  ASSERT_EQ(mask.size(), QSize(6, 4));
  struct Case {
    Tile tile;
    QRgb rgb;
  };
  // Red is revealed, green the halo, blue pending. (1, 2) and (2, 2) are pending and also border
  // open tiles, hence green plus blue. (4, 3) gets its halo from the opened (5, 3), which the
  // world does not list as revealed. (3, 2) touches the open (2, 3) only by a corner and (2, 2) is
  // merely pending, so it stays black: halos spread over edges, and from open tiles only.
  for (const Case &c : std::initializer_list<Case>{{{0, 3}, 0xFF0000},
                                                   {{5, 3}, 0xFF0000},
                                                   {{0, 2}, 0x00FF00},
                                                   {{4, 3}, 0x00FF00},
                                                   {{1, 2}, 0x00FFFF},
                                                   {{2, 2}, 0x00FFFF},
                                                   {{3, 2}, 0x000000},
                                                   {{0, 0}, 0x000000}}) {
    SCOPED_TRACE(tileKey(c.tile).toStdString());
    EXPECT_EQ(mask.pixel(c.tile.x, c.tile.y) & 0xFFFFFF, c.rgb);
    EXPECT_EQ(qAlpha(mask.pixel(c.tile.x, c.tile.y)), 255);
  }
}

TEST(FrameRenderer, ChestsShowEverywhereOtherFindsOnHaloTilesUntilABuildingSeesFinds) {
  const WorldAssets art = frameArt();
  WorldState world = frameWorld();
  world.found = {"dusk_quartz"};
  FrameRenderer renderer;
  const ViewSnapshot view = snapshotOf(world);
  const auto shown = [&](Tile tile) {
    // Two pixels in from the tile's top left corner; the layer is transparent where no sprite was
    // drawn, so alpha tells whether the find is there.
    return qAlpha(FrameRendererProbe::items(renderer).pixel(tile.x * 16 + 2, tile.y * 16 + 2)) == 255;
  };
  renderer.render(view, art);
  EXPECT_TRUE(shown({5, 0}));   // a chest far in the fog
  EXPECT_TRUE(shown({3, 3}));   // a crystal next to open land
  EXPECT_FALSE(shown({1, 2}));  // found already
  // The pillar is 10 × 20 and stands on the bottom of tile (4, 2), covering (67, 28) to (76, 47).
  // The sample (72, 47) is in its lowest row, so a pillar drawn one pixel too high would miss it.
  EXPECT_EQ(pixelAt(FrameRendererProbe::items(renderer), 4 * 16 + 8, 3 * 16 - 1), 0xFFC0C0C0u);  // the pillar

  world.revealed = {"0,3"};
  // With nothing marked as found, the missing crystals below can be put down to the halo rule
  // alone.
  world.found.clear();
  renderer.render(view, art);
  EXPECT_TRUE(shown({5, 0}));
  EXPECT_FALSE(shown({3, 3}));  // two tiles from open land
  EXPECT_FALSE(shown({1, 2}));  // a corner away

  // The observatory carries the seeFinds effect, which lifts the halo rule for the crystals
  // without any tile being opened.
  world.built.insert(Building::observatory);
  renderer.render(view, art);
  EXPECT_TRUE(shown({3, 3}));
  EXPECT_TRUE(shown({1, 2}));
}

TEST(FrameRenderer, UniformsComeInTheirOrderForAFixedStateAndTime) {
  const WorldAssets art = frameArt();
  WorldState world = frameWorld();
  ViewSnapshot view = snapshotOf(world);
  view.time = 1.5;
  view.pos = {40, 30};
  view.filling = Tile{3, 2};
  view.progress = 0.25;
  view.flare = 0.5;
  const double pi = std::numbers::pi;
  // A base of 58, a swell from the fill's progress and another from the flare: 58 + 40 · sin(π/4)
  // + 70 · sin(π/4) ≈ 135.8.
  const float walker = float(58 + 40 * std::sin(0.25 * pi) + 70 * std::sin(0.5 * pi / 2));
  // The campfire's light flickers by at most 2 around 44; at time 1.5 it is about 45.6.
  const float fire = float(44 + 2 * std::sin(9 * 1.5));
  // The order is a contract with compositeFrame, which takes the same array. Map size in pixels
  // and in tiles come first; 5 is the animation step, 6 to 8 the walker's light as centre and
  // radius, 10 to 12 the fire's, 14 to 16 the third light's, still zero as nothing is built. 18
  // and 19 are the palette indices of "v" and "u", and 20 is the fill's progress.
  const FrameUniforms expected{96, 64, 6, 4, 2, 4, 61, 37, walker, 0, 24, 54, fire, 0, 0, 0, 0, 0, 1, -1, 0.25f};
  const FrameUniforms got = frameUniforms(view, art);
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_FLOAT_EQ(got[i], expected[i]) << "uniform " << i;

  // Walking drops the progress term but keeps the flare: 58 + 70 · sin(π/4) ≈ 107.5.
  view.walking = true;  // walking to the tile: the plain radius
  EXPECT_FLOAT_EQ(frameUniforms(view, art)[8], float(58 + 70 * std::sin(0.5 * pi / 2)));

  // The third light: the lantern trees once built, the lighthouse before them.
  world.built.insert(Building::lanternTrees);
  FrameUniforms lit = frameUniforms(view, art);
  EXPECT_EQ((std::array<float, 3>{lit[14], lit[15], lit[16]}), (std::array<float, 3>{88, 48, 40}));
  // With both built, the lighthouse takes the third light over from the trees. Its centre is 8
  // right of and 5 below the place where its sprite is drawn, (48, 200).
  world.built.insert(Building::lighthouse);
  lit = frameUniforms(view, art);
  EXPECT_EQ((std::array<float, 3>{lit[14], lit[15], lit[16]}), (std::array<float, 3>{56, 205, 44}));
}

TEST(FrameRenderer, SpritesAreSortedByTheirBottomEdgeWithBuildingsInPlace) {
  const WorldAssets art = frameArt();
  WorldState world = frameWorld();
  world.built = {Building::lighthouse, Building::lanternTrees, Building::observatory, Building::bridge};
  ViewSnapshot view = snapshotOf(world);
  view.time = 0;
  view.pos = {40, 30};
  const std::vector<SpriteEntry> entries = spriteEntries(view, art);
  // Checks order by bottom edge, so that what stands nearer the viewer is drawn later. The pillar
  // ends at 48, the walker at 62, the observatory at 168 and the lighthouse at 230. Ties are
  // allowed: campfire and lantern trees both end at 64.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LE(entries[i - 1].at.y() + art.size(entries[i - 1].name).height(),
              entries[i].at.y() + art.size(entries[i].name).height())
        << entries[i].name.toStdString();
  }
  // Gives the first entry of that name, or nothing; sprites that occur several times, such as
  // fireflies, are counted instead.
  const auto at = [&](const QString &name) -> std::optional<QPointF> {
    for (const SpriteEntry &e : entries) {
      if (e.name == name) return e.at;
    }
    return std::nullopt;
  };
  EXPECT_EQ(at("building_lighthouse"), QPointF(48, 200));  // whatever its row
  // Its height does not come from the site's row: standing on tile (0, 0) would give 16 − 24 = −8.
  EXPECT_EQ(at("building_observatory"), QPointF(0, 144));
  // Centred over its 32 pixels and standing on the bottom of row 3: x = 80 + 6 = 86, y = 64 − 18 =
  // 46.
  EXPECT_EQ(at("building_lantern_trees"), QPointF(5 * 16 + (32 - 20) / 2.0, 4 * 16 - 18));  // a two-tile site
  EXPECT_EQ(at("pillar"), QPointF(4 * 16 + 8 - 5, 3 * 16 - 20));
  EXPECT_EQ(at("campfire_0"), QPointF(16, 48));
  EXPECT_EQ(at("lamplighter_idle_0"), QPointF(40, 30));
  EXPECT_FALSE(at("bridge"));  // the crossing is terrain
  EXPECT_FALSE(at("tree"));    // scenery of region one only
  EXPECT_EQ(std::ranges::count(entries, QStringLiteral("firefly"), &SpriteEntry::name), 9);

  world.region.id = "one";
  // The test atlas has no "tree" sprite, yet the entries are listed: what stands in the region
  // does not depend on the art having it.
  EXPECT_EQ(std::ranges::count(spriteEntries(view, art), QStringLiteral("tree"), &SpriteEntry::name), 15);
  // Region one has its own campfire place; the camp tile (1, 3) would have given (16, 48).
  EXPECT_EQ(campfireAt(world.region), QPointF(80, 256));
}

TEST(FrameRenderer, WalkerAndCrossingSpritesFollowTheirTables) {
  const WorldState world = frameWorld();
  struct Case {
    bool walking;
    const char *facing;
    double time;
    double walked;
    const char *sprite;
  };
  // Idle frames follow the time and exist only for facing down; the other idle poses carry no
  // frame number. Walking frames follow the walked value, as the time stays 0 in those cases. The
  // results fit four frames at eight a second: 0.3 gives 2.4, so frame 2; 0.9 gives 7.2, frame 7 %
  // 4 = 3; 1.0 starts again at 0.
  for (const Case &c : std::initializer_list<Case>{{false, "down", 0.5, 0, "lamplighter_idle_0"},
                                                   {false, "down", 0.7, 0, "lamplighter_idle_1"},
                                                   {false, "left", 0.7, 0, "lamplighter_idle_left"},
                                                   {false, "up", 0, 0, "lamplighter_idle_up"},
                                                   {true, "right", 0, 0.1, "lamplighter_walk_right_0"},
                                                   {true, "left", 0, 0.3, "lamplighter_walk_left_2"},
                                                   {true, "down", 0, 0.9, "lamplighter_walk_down_3"},
                                                   {true, "up", 0, 1.0, "lamplighter_walk_up_0"}}) {
    ViewSnapshot view = snapshotOf(world);
    view.walking = c.walking;
    view.facing = c.facing;
    view.time = c.time;
    view.walked = c.walked;
    EXPECT_EQ(walkerSprite(view), c.sprite);
  }
  // Buildings share crossing sprites, so the mapping is checked building by building.
  for (const auto &[building, sprite] :
       std::initializer_list<std::pair<Building, const char *>>{{Building::ropeBridge, "rope_bridge"},
                                                                {Building::ropeSpan, "rope_bridge"},
                                                                {Building::ferry, "ferry"},
                                                                {Building::lanternBoat, "ferry"},
                                                                {Building::moatBridge, "bridge"},
                                                                {Building::bridge, "bridge"}}) {
    EXPECT_EQ(crossingSprite(building), sprite);
  }
}

TEST(FrameRenderer, TheWalkerShowsAboveFogTileByTile) {
  const WorldAssets art = frameArt();
  WorldState world = frameWorld();
  world.revealed = {"1,2"};
  ViewSnapshot view = snapshotOf(world);
  view.pos = {20.4, 24.6};  // drawn at (20, 25), 24 × 32: tiles 1..2 across, 1..3 down
  const std::vector<AboveFog> pairs = walkerAboveFog(view, art);
  const QRect sprite = *art.rect("lamplighter_idle_0");
  // Tile borders at x = 32 and y = 32 and 48 cut the sprite into widths 12 and 12 and heights 7,
  // 16 and 9. Of the six pieces the one at offset (0, 7) is left out. Each pair is the piece in
  // the atlas, then its place on the map; comparing vectors also fixes the order, row by row.
  const std::vector<AboveFog> expected{
      {QRect(sprite.topLeft(), QSize(12, 7)), QRect(20, 25, 12, 7)},
      {QRect(sprite.topLeft() + QPoint(12, 0), QSize(12, 7)), QRect(32, 25, 12, 7)},
      // (1, 2) is revealed: the sprite layer shows it
      {QRect(sprite.topLeft() + QPoint(12, 7), QSize(12, 16)), QRect(32, 32, 12, 16)},
      {QRect(sprite.topLeft() + QPoint(0, 23), QSize(12, 9)), QRect(20, 48, 12, 9)},
      {QRect(sprite.topLeft() + QPoint(12, 23), QSize(12, 9)), QRect(32, 48, 12, 9)},
  };
  EXPECT_EQ(pairs, expected);
}

TEST(FrameRenderer, TheSparkleFadesAndTheOrbBreathesUntilItsTileIsRevealed) {
  WorldState world = frameWorld();
  ViewSnapshot view = snapshotOf(world);
  // The landing's place and its moment; at time 1.3 the sparkle is 0.3 old and half faded, and at
  // 1.6 it is over.
  view.landing = std::pair{QPointF(40, 40), 1.0};
  view.time = 1.3;
  const Sparkle sparkle = landingSparkle(view);
  EXPECT_DOUBLE_EQ(sparkle.opacity, 0.5);
  ASSERT_EQ(sparkle.squares.size(), 8u);
  // Eight squares around the landing, an eighth of a turn apart: index 0 lies to the right, 2
  // below, 4 to the left.
  EXPECT_EQ(sparkle.squares[0], QPoint(46, 40));  // distance 6 × 0.5 + 3
  EXPECT_EQ(sparkle.squares[2], QPoint(40, 46));
  EXPECT_EQ(sparkle.squares[4], QPoint(34, 40));
  view.time = 1.6;
  EXPECT_TRUE(landingSparkle(view).squares.empty());

  view.highlight = Tile{4, 1};
  view.time = 0.3;
  // The opacity swings around 0.6 by 0.4, with the sine taken of four times the time: 4 × 0.3 =
  // 1.2, giving about 0.97.
  EXPECT_DOUBLE_EQ(*orbOpacity(view), 0.6 + 0.4 * std::sin(1.2));
  view.reducedMotion = true;
  // With reduced motion the orb keeps full opacity instead of breathing.
  EXPECT_EQ(orbOpacity(view), 1.0);
  world.revealed.insert("4,1");
  EXPECT_EQ(orbOpacity(view), std::nullopt);
}

// The compositor on hand-made layers: two tiles side by side, a ramp of four colours.
constexpr QRgb kGround = 0xFF407040;
constexpr QRgb kGroundBelow = 0xFF203820;
constexpr QRgb kV = 0xFF3050C0;
constexpr QRgb kU = 0xFF80A0F0;

// Tile 0 is revealed and tile 1 lies in fog without a halo. The walker's light has radius 100
// around the middle, far beyond the 32 × 16 pixels, so by default nothing is dark. Uniforms 18 and
// 19 are the ramp columns of kV and kU, 1 and 2. Each test changes the one layer or uniform it is
// about.
struct BlendLayers {
  QImage sprites{32, 16, QImage::Format_ARGB32_Premultiplied};
  QImage ramp{4, 2, QImage::Format_ARGB32};
  QImage fog{16, 16, QImage::Format_ARGB32};
  QImage mask{2, 1, QImage::Format_RGB32};
  QImage items{32, 16, QImage::Format_ARGB32_Premultiplied};
  FrameUniforms uniforms{32, 16, 2, 1, 2, 0, 16, 8, 100, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0};

  BlendLayers() {
    sprites.fill(kGround);
    // Scatters one kV pixel in columns 0, 3, 6 and so on, and one kU pixel in columns 1, 4, 7 and
    // so on. Columns 2, 5, 8 and so on stay plain ground, which the single-pixel checks at x = 2,
    // 11 and 20 rely on.
    for (int x = 0; x < 32; x += 3) sprites.setPixel(x, x % 16, kV);
    for (int x = 1; x < 32; x += 3) sprites.setPixel(x, (x * 5) % 16, kU);
    const QRgb row0[] = {kGround, kV, kU, 0xFF101010};
    const QRgb row1[] = {kGroundBelow, 0xFF182860, 0xFF405078, 0xFF080808};
    for (int c = 0; c < 4; ++c) {
      ramp.setPixel(c, 0, row0[c]);
      ramp.setPixel(c, 1, row1[c]);
    }
    for (int y = 0; y < 16; ++y) {
      // Every fog pixel has a colour of its own, so a drift of one pixel shows. The blue of 90
      // occurs nowhere in the ramp, so stepping down never alters the fog.
      for (int x = 0; x < 16; ++x) fog.setPixel(x, y, qRgb(x * 15, y * 15, 90));
    }
    mask.setPixel(0, 0, qRgb(255, 0, 0));
    mask.setPixel(1, 0, qRgb(0, 0, 0));
    items.fill(Qt::transparent);
  }
  QImage composite() const { return compositeFrame(sprites, ramp, fog, mask, items, uniforms); }
};

TEST(FrameCompositor, ARevealedTileInTheWalkersLightIsTheSpriteLayer) {
  BlendLayers layers;
  // At −1 no colour shimmers; otherwise kV and kU pixels could differ from the sprite layer.
  layers.uniforms[18] = layers.uniforms[19] = -1;  // nothing glints
  const QImage out = layers.composite();
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pixelAt(out, x, y), pixelAt(layers.sprites, x, y)) << x << "," << y;
  }
}

TEST(FrameCompositor, AFoggedTileAwayFromHalosIsTheFogAtTheStepsDrift) {
  BlendLayers layers;
  for (const int step : {0, 5}) {
    layers.uniforms[5] = float(step);
    const QImage out = layers.composite();
    for (int y = 0; y < 16; ++y) {
      for (int x = 16; x < 32; ++x) {
        // The fog repeats every 16 pixels and moves one pixel per step: at step 5, x = 16 reads
        // column 21 % 16 = 5 and x = 31 reads 36 % 16 = 4.
        ASSERT_EQ(pixelAt(out, x, y), pixelAt(layers.fog, (x + step) % 16, y)) << step << ": " << x << "," << y;
      }
    }
  }
}

TEST(FrameCompositor, APendingTileClearsFromFogToSpritesWithTheProgress) {
  BlendLayers layers;
  // Blue alone: pending, without the green of a halo, so that only the progress decides what
  // shows.
  layers.mask.setPixel(1, 0, qRgb(0, 0, 255));
  layers.uniforms[20] = 0;
  QImage out = layers.composite();
  EXPECT_EQ(pixelAt(out, 20, 5), pixelAt(layers.fog, 4, 5));
  layers.uniforms[20] = 1;
  out = layers.composite();
  EXPECT_EQ(pixelAt(out, 20, 5), kGround);
  layers.uniforms[20] = 0.5;
  out = layers.composite();
  // Halfway, only the fact of a mixture is checked, not its exact colour.
  const QRgb half = pixelAt(out, 20, 5);
  EXPECT_NE(half, kGround);
  EXPECT_NE(half, pixelAt(layers.fog, 4, 5));
}

TEST(FrameCompositor, OutsideEveryLightEachColourTakesTheRampsNextOne) {
  BlendLayers layers;
  // The other lights already have radius 0, so taking away the walker's leaves the whole frame
  // dark.
  layers.uniforms[8] = 0;  // no light at all
  const QImage out = layers.composite();
  EXPECT_EQ(pixelAt(out, 2, 5), kGroundBelow);
  // A colour the ramp lacks (the fog's) stays as it is.
  EXPECT_EQ(pixelAt(out, 20, 5), pixelAt(layers.fog, 4, 5));
  // A ring of dithered light at the walker's light's edge.
  layers.uniforms = {32, 16, 2, 1, 2, 0, 0.5f, 0.5f, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1, -1, 0};
  const QImage ring = layers.composite();
  EXPECT_EQ(pixelAt(ring, 2, 2), kGround);        // inside
  EXPECT_EQ(pixelAt(ring, 15, 0), kGroundBelow);  // beyond the ring
  EXPECT_EQ(pixelAt(ring, 11, 1), kGround);       // on it, an even pixel
  EXPECT_EQ(pixelAt(ring, 11, 0), kGroundBelow);  // on it, an odd one
}

TEST(FrameCompositor, OnlyTheShimmeringPaletteColoursChangeBetweenSteps) {
  BlendLayers layers;
  // Both tiles are open, so the fog, which also moves with the step, cannot account for a change.
  layers.mask.setPixel(1, 0, qRgb(255, 0, 0));
  int changed = 0;
  for (int step = 0; step < 16; ++step) {
    layers.uniforms[5] = float(step);
    const QImage before = layers.composite();
    layers.uniforms[5] = float(step + 1);
    const QImage after = layers.composite();
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 32; ++x) {
        if (pixelAt(before, x, y) == pixelAt(after, x, y)) continue;
        ++changed;
        const QRgb source = pixelAt(layers.sprites, x, y);
        ASSERT_TRUE(source == kV || source == kU) << x << "," << y;
      }
    }
  }
  // Without this the test would also pass if nothing ever shimmered.
  EXPECT_GT(changed, 0);
}

TEST(FramePainter, EachMapPixelCoversExactlyLevelDevicePixelsFromAWholePixelOrigin) {
  const WorldAssets art = frameArt();
  const WorldState world = frameWorld();
  ViewSnapshot view = snapshotOf(world);
  // The level counts device pixels per map pixel, so the screen's pixel ratio of 2 must not
  // enlarge the map further.
  view.level = 3;
  view.camera = {1.3, 0.7};  // origin (−3.9, −2.1) rounds to (−4, −2)
  RenderedFrame frame;
  frame.image = QImage(96, 64, QImage::Format_RGB32);
  for (int y = 0; y < 64; ++y) {
    // Red and green give each pixel its own colour without passing 255, and the checkerboard in
    // blue would expose any smoothing or shift.
    for (int x = 0; x < 96; ++x) frame.image.setPixel(x, y, qRgb(x * 2, y * 3, (x + y) % 2 ? 255 : 0));
  }
  QImage screen(200, 120, QImage::Format_ARGB32_Premultiplied);
  screen.setDevicePixelRatio(2);
  {
    // The inner scope ends the painter before the screen is read.
    QPainter painter(&screen);
    paintWorldFrame(painter, QSize(100, 60), 2, frame, view, art);
  }
  for (int y = 0; y < 120; ++y) {
    for (int x = 0; x < 200; ++x) {
      // Screen x = 0 and 1 show map column 1 and x = 2 to 4 show column 2. The last screen pixel
      // reads (67, 40), still inside the map, so no fog border comes into play.
      ASSERT_EQ(pixelAt(screen, x, y), pixelAt(frame.image, (x + 4) / 3, (y + 2) / 3)) << x << "," << y;
    }
  }
}

TEST(FramePainter, FogBorderOnlyOutsideTheRegionAndTheWalkerAboveIt) {
  const WorldAssets art = frameArt();
  const WorldState world = frameWorld();
  ViewSnapshot view = snapshotOf(world);
  // Puts the map's origin at screen (20, 20); the region then covers 20 to 115 across and 20 to 83
  // down.
  view.camera = {-20, -20};
  view.level = 1;
  RenderedFrame frame;
  frame.image = QImage(96, 64, QImage::Format_RGB32);
  frame.image.fill(0xFF556677);
  // In map pixels: (−3, −3) comes out at screen (17, 17), outside the region.
  frame.aboveFog = {{*art.rect("firefly"), QRect(-3, -3, 2, 2)}};
  QImage screen(140, 110, QImage::Format_ARGB32_Premultiplied);
  {
    QPainter painter(&screen);
    paintWorldFrame(painter, screen.size(), 1, frame, view, art);
  }
  const QRgb fogBelow = pixelAt(art.fogBelow, 0, 0);
  EXPECT_EQ(pixelAt(screen, 5, 5), fogBelow);               // tile (−1, −1)
  EXPECT_EQ(pixelAt(screen, 20 + 100, 20 + 10), fogBelow);  // right of the map
  EXPECT_EQ(pixelAt(screen, 20, 20), 0xFF556677u);
  EXPECT_EQ(pixelAt(screen, 20 + 95, 20 + 63), 0xFF556677u);
  EXPECT_EQ(pixelAt(screen, 17, 17), 0xFFFFFF80u);  // the walker's piece over the border
  // Map pixel (119, 89) is in tile (7, 5), which runs past the screen's edge; the border must
  // cover cut-off tiles too.
  EXPECT_EQ(pixelAt(screen, 139, 109), fogBelow);   // the last partly visible tile
}

}  // namespace
}  // namespace brimgorn
