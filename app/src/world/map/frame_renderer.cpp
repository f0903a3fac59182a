/*
 * Turns a view snapshot into a finished map picture and puts it on the screen.
 * FrameRenderer::render refreshes its three cached layers when their keys differ, paints the
 * moving sprites over a copy of the terrain, and hands the layers plus a float array to
 * compositeFrame, which decides light, fog and glint pixel by pixel. Map positions are in map
 * pixels, 16 to a tile, until paintWorldFrame converts them to device pixels. The walker is
 * handled twice: once in the sprite layer, where fog can cover it, and again as atlas pieces that
 * paintWorldFrame lays over the finished frame. The cached layers are the only state kept between
 * frames.
 */
#include "app/src/world/map/frame_renderer.h"

#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "app/src/world/map/internal/ramp_down.h"

namespace brimgorn {

namespace {

// compositeFrame divides by a literal 16 to find a pixel's tile, so both have to change together.
constexpr int kTile = 16;
constexpr QRgb kSparkle = 0xFFFFF3B0;

// Halves go up for negative values too: -2.5 gives -2, where std::round would give -3. Something
// gliding across zero therefore moves in even steps.
int roundPixel(double v) { return int(std::floor(v + 0.5)); }

// A name the atlas lacks draws nothing, so callers can pass names built from ids without checking
// them first.
void drawSprite(QPainter &painter, const WorldAssets &assets, const QString &name, QPointF at) {
  const std::optional<QRect> rect = assets.rect(name);
  if (!rect) return;
  painter.drawImage(QPoint(roundPixel(at.x()), roundPixel(at.y())), assets.atlas, *rect);
}

QString groundSprite(QChar letter) {
  switch (letter.unicode()) {
    case 'm':
      return QStringLiteral("forest_thin");
    case 'c':
      return QStringLiteral("stone_ground");
    case 'a':
      return QStringLiteral("shoal");
    case 'g':
      return QStringLiteral("grass");
    case 'f':
      return QStringLiteral("grass_flowers");
    case 's':
      return QStringLiteral("shore");
    case 'w':
      return QStringLiteral("water");
    case 't':
      return QStringLiteral("shore_bottom");
    case 'e':
      return QStringLiteral("path_edge_top");
    case 'b':
      return QStringLiteral("path_edge_bottom");
    default:
      return {};  // left as night
  }
}

struct Scenery {
  const char *name;
  int x;
  int y;
};
// Top-left corners in map pixels. Negative ones hang over the region's edge and are clipped by the
// painter. The order here matters only between sprites with equal bottom edges, since
// spriteEntries sorts stably.
constexpr std::array<Scenery, 25> kFirstScenery{{
    {"tree", -10, 186}, {"tree", 160, 200}, {"tree", 120, 268}, {"tree", -14, 290}, {"tree", 176, 136},
    {"tree", 160, 40},  {"tree", 60, -10},  {"tree", 0, 60},    {"bush", 112, 248}, {"bush", 40, 300},
    {"rock", 120, 220}, {"rock", 150, 300}, {"log", 98, 266},   {"tree", 236, 96},  {"tree", 226, 228},
    {"tree", 240, 300}, {"tree", 176, 330}, {"tree", -12, 372}, {"tree", 70, 396},  {"tree", 216, 392},
    {"bush", 200, 20},  {"bush", 120, 350}, {"rock", 196, 170}, {"rock", 40, 344},  {"log", 184, 262},
}};

// Rest positions; spriteEntries sways each one by up to 3 pixels sideways and 2 up or down.
constexpr std::array<QPoint, 9> kFireflies{
    {{40, 220}, {124, 246}, {70, 292}, {150, 172}, {28, 150}, {100, 60}, {220, 140}, {200, 360}, {60, 380}}};

// Buildings that stand on their site in the sprite layer.
constexpr std::array<Building, 10> kStanding{Building::lanternTrees, Building::mistShrine,    Building::windChimes,
                                             Building::ridgeHut,     Building::paperLanterns, Building::valleyHall,
                                             Building::watchLamps,   Building::citadelHall,   Building::reedLanterns,
                                             Building::moonPavilion};

// The lights a landmark building gives, in the order they are looked for after the lighthouse.
constexpr std::array<Building, 4> kLanternLights{Building::lanternTrees, Building::reedLanterns,
                                                 Building::paperLanterns, Building::windChimes};

// Lighthouse, observatory and rest camp are not in the list because spriteEntries gives them
// positions of their own.
bool standing(Building building) { return std::ranges::find(kStanding, building) != kStanding.end(); }

// A built building's site in this region; none for a building of another region.
const Site *builtSite(const WorldState &world, Building building) {
  if (!world.built.contains(building)) return nullptr;
  return world.region.site(building);
}

// Centres the sprite on its tile and rests its bottom on the tile's lower edge. A 32 by 40 sprite
// on tile (5, 9) lands at x = 80 + 8 - 16 = 72 and y = 160 - 40 = 120.
QPointF landmarkAt(const Landmark &landmark, QSize size) {
  return {landmark.tile.x * kTile + 8 - size.width() / 2.0, (landmark.tile.y + 1) * kTile - double(size.height())};
}

// One built building from the region's list is enough; drawItems then shows all unfound items
// instead of just chests and halo tiles.
bool seeingFinds(const WorldState &world) {
  return std::ranges::any_of(world.region.seeingFinds(), [&](Building b) { return world.built.contains(b); });
}

std::optional<Building> builtCrossing(const WorldState &world) {
  const std::optional<Building> crossing = world.region.crossing();
  if (!crossing || !world.built.contains(*crossing)) return std::nullopt;
  return crossing;
}

QImage drawTerrain(const WorldState &world, const WorldAssets &assets) {
  const Region &region = world.region;
  QImage image(region.width * kTile, region.height * kTile, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds undefined pixels. The opaque fill also keeps the whole sprite layer opaque,
  // which compositeFrame relies on when it ignores that layer's alpha.
  image.fill(worldNight);
  QPainter painter(&image);
  // Checks the rows as well as the declared size, so a short or missing row leaves night instead
  // of reading past its end.
  for (int y = 0; y < region.height && y < region.rows.size(); ++y) {
    const QString &row = region.rows[y];
    for (int x = 0; x < region.width && x < row.size(); ++x) {
      const QString sprite = groundSprite(row[x]);
      if (!sprite.isEmpty()) drawSprite(painter, assets, sprite, QPointF(x * kTile, y * kTile));
    }
  }
  for (int y = 0; y < region.height; ++y) {
    // The bridge row and its two neighbours get the water edge: with bridgeRow 12, rows 11 to 13.
    // Edges are drawn after the ground so that they cover it.
    const QString edge =
        std::abs(y - region.bridgeRow) <= 1 ? QStringLiteral("edge_water") : QStringLiteral("edge_forest");
    drawSprite(painter, assets, edge + QStringLiteral("_left"), QPointF(0, y * kTile));
    drawSprite(painter, assets, edge + QStringLiteral("_right"), QPointF((region.width - 1) * kTile, y * kTile));
  }
  // The crossing belongs to the terrain, not to the sorted sprites, so the walker is painted over
  // it wherever he stands. This is why render puts it in the terrain key.
  if (const std::optional<Building> crossing = builtCrossing(world)) {
    const Site *site = region.site(*crossing);
    drawSprite(painter, assets, crossingSprite(*crossing), QPointF(site->tile.x * kTile, site->tile.y * kTile));
  }
  return image;
}

bool pending(const ViewSnapshot &view, Tile tile) {
  // Once the state shows a tile revealed it is no longer pending, even if the view still names it
  // as filling.
  if (view.world->isRevealed(tile)) return false;
  if (view.filling == tile) return true;
  return std::ranges::find(view.fillCluster, tile) != view.fillCluster.end();
}

QImage drawMask(const ViewSnapshot &view) {
  const Region &region = view.world->region;
  QImage image(region.width, region.height, QImage::Format_RGB32);
  for (int y = 0; y < region.height; ++y) {
    auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
    for (int x = 0; x < region.width; ++x) {
      const Tile tile{x, y};
      // A tile filled here counts as revealed while its commit runs, so it does not flash back
      // to fog until the state shows it.
      const bool open = view.isOpen(tile);
      // Red and green never meet, because isHalo rejects open tiles. Red and blue can, for a tile
      // that is opened but not yet revealed; compositeFrame tests red first, so such a tile shows
      // as open.
      line[x] = qRgb(open ? 255 : 0, isHalo(view, tile) ? 255 : 0, pending(view, tile) ? 255 : 0);
    }
  }
  return image;
}

QImage drawItems(const ViewSnapshot &view, const WorldAssets &assets) {
  const WorldState &world = *view.world;
  const Region &region = world.region;
  QImage image(region.width * kTile, region.height * kTile, QImage::Format_ARGB32_Premultiplied);
  // compositeFrame skips pixels with zero alpha, so untouched areas must be truly transparent.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Landmarks are in the sprite layer as well. This copy is what shows faintly through the fog, as
  // compositeFrame ignores the items layer on open tiles.
  for (const Landmark &landmark : region.landmarks) {
    drawSprite(painter, assets, landmark.id, landmarkAt(landmark, assets.size(landmark.id)));
  }
  const bool seeing = seeingFinds(world);
  for (const Item &item : region.items) {
    if (world.found.contains(item.id)) continue;
    if (seeing || item.sprite == QLatin1String("item_chest") || isHalo(view, item.tile)) {
      drawSprite(painter, assets, item.sprite, QPointF(item.tile.x * kTile, item.tile.y * kTile));
    }
  }
  return image;
}

// The separator keeps neighbouring numbers apart: 1 and 12 give "1|12", 11 and 2 give "11|2";
// without it both would be "112" and a stale layer would be kept.
QString joined(std::initializer_list<QString> values) { return QStringList(values).join(QLatin1Char('|')); }

// Blends from a to b with t256 in 0..256, where 256 gives exactly b. From 10 to 110 at 128: 10 +
// (100 * 128 >> 8) = 60. The result is opaque whatever alpha the inputs carry.
QRgb mix(QRgb a, QRgb b, int t256) {
  const auto channel = [&](int shift) {
    const int ca = int((a >> shift) & 0xFF);
    const int cb = int((b >> shift) & 0xFF);
    return QRgb(ca + (((cb - ca) * t256) >> 8)) << shift;
  };
  return 0xFF000000 | channel(16) | channel(8) | channel(0);
}

// A straight-alpha colour over the night, opaque.
QRgb overNight(QRgb colour) { return mix(worldNight, colour | 0xFF000000, qAlpha(colour) + (qAlpha(colour) >> 7)); }

// A matching image is returned as a shared copy without touching pixels. The conversion matters
// because the compositor reads scan lines directly as QRgb.
QImage as(const QImage &image, QImage::Format format) {
  return image.format() == format ? image : image.convertToFormat(format);
}

struct Light {
  float x, y, radius;
};

}  // namespace

bool ViewSnapshot::isOpen(Tile tile) const { return world->isRevealed(tile) || opened.contains(tile); }

QPointF campfireAt(const Region &region) {
  if (region.id == QLatin1String("one")) return {80, 256};
  return {double(region.camp.x * kTile), double(region.camp.y * kTile)};
}

bool isHalo(const ViewSnapshot &view, Tile tile) {
  const Region &region = view.world->region;
  if (!region.inBounds(tile) || view.isOpen(tile)) return false;
  for (const Tile n :
       {Tile{tile.x - 1, tile.y}, Tile{tile.x + 1, tile.y}, Tile{tile.x, tile.y - 1}, Tile{tile.x, tile.y + 1}}) {
    if (region.inBounds(n) && view.isOpen(n)) return true;
  }
  return false;
}

QString walkerSprite(const ViewSnapshot &view) {
  if (view.walking) {
    // Eight frames a second over a cycle of four: 0.7 s walked gives floor(5.6) = 5, then 5 % 4 =
    // frame 1.
    const int frame = int(std::floor(view.walked * 8)) % 4;
    return QStringLiteral("lamplighter_walk_%1_%2").arg(view.facing).arg(frame);
  }
  // Facing down has two idle frames, swapped every 0.625 s; the other facings have a single one.
  if (view.facing == QLatin1String("down")) {
    return QStringLiteral("lamplighter_idle_%1").arg(int(std::floor(view.time * 1.6)) & 1);
  }
  return QStringLiteral("lamplighter_idle_") + view.facing;
}

QString crossingSprite(Building building) {
  switch (building) {
    case Building::ropeBridge:
    case Building::ropeSpan:
      return QStringLiteral("rope_bridge");
    case Building::ferry:
    case Building::lanternBoat:
      return QStringLiteral("ferry");
    default:
      return QStringLiteral("bridge");
  }
}

// Collects in a fixed order, then sorts by depth. The result depends on the snapshot's time, so it
// is rebuilt for each frame and not cached.
std::vector<SpriteEntry> spriteEntries(const ViewSnapshot &view, const WorldAssets &assets) {
  const WorldState &world = *view.world;
  const Region &region = world.region;
  const double t = view.time;
  std::vector<SpriteEntry> entries;
  if (region.id == QLatin1String("one")) {
    for (const Scenery &s : kFirstScenery) entries.push_back({QLatin1String(s.name), QPointF(s.x, s.y)});
  }
  entries.push_back({QStringLiteral("campfire_%1").arg(int(std::floor(t * 6)) & 1), view.campfire});
  for (const Landmark &landmark : region.landmarks) {
    entries.push_back({landmark.id, landmarkAt(landmark, assets.size(landmark.id))});
  }
  entries.push_back({walkerSprite(view), view.pos});
  for (const Building building : allBuildings) {
    const Site *site = builtSite(world, building);
    if (!site) continue;
    const QString name = QStringLiteral("building_") + buildingId(building);
    const int x = site->tile.x * kTile;
    const int y = site->tile.y * kTile;
    if (building == Building::lighthouse) {
      entries.push_back({name, QPointF(x, 200)});
    } else if (building == Building::observatory) {
      entries.push_back({name, QPointF(x, 144)});
    } else if (building == Building::restCamp) {
      entries.push_back({name, QPointF(x - 4, y + kTile - 20)});
    } else if (standing(building)) {
      const QSize size = assets.size(name);
      const int tiles = site->size > 0 ? site->size : 1;
      // Centres the sprite over the site's width and rests it on the bottom of the site's tile
      // row. A 24 by 40 sprite on a site of size 2 at tile (4, 7) lands at x = 64 + (32 - 24) / 2
      // = 68 and y = 112 + 16 - 40 = 88.
      entries.push_back({name, QPointF(x + (tiles * kTile - size.width()) / 2.0, y + kTile - size.height())});
    }
  }
  for (int i = 0; i < int(kFireflies.size()); ++i) {
    // The phase grows with i so the fireflies do not sway in unison.
    entries.push_back({QStringLiteral("firefly"), QPointF(kFireflies[i].x() + 3 * std::sin(0.7 * t + 1.7 * i),
                                                          kFireflies[i].y() + 2 * std::sin(0.9 * t + 2.3 * i))});
  }
  // Later entries cover earlier ones, so a sprite ending at y 132 is drawn over one ending at 128.
  // A stable sort keeps equal bottoms in insertion order, so they do not swap from one frame to
  // the next.
  std::ranges::stable_sort(entries, {}, [&](const SpriteEntry &e) { return e.at.y() + assets.size(e.name).height(); });
  return entries;
}

FrameUniforms frameUniforms(const ViewSnapshot &view, const WorldAssets &assets) {
  const WorldState &world = *view.world;
  const Region &region = world.region;
  const double t = view.time;
  const double pi = std::numbers::pi;
  double base = 58;
  // While the walker stands and fills, his light swells from 58 to 98 at half progress and is back
  // at 58 when progress reaches 1, so it does not jump at the end. A full flare adds 70 more.
  if (view.filling && !view.walking) base = 58 + 40 * std::sin(view.progress * pi);
  const double walker = base + 70 * std::sin(view.flare * pi / 2);
  // Radius 0 means no third light; compositeFrame skips it. The lighthouse comes first, then the
  // first built entry of kLanternLights.
  std::array<double, 3> third{0, 0, 0};
  if (const Site *lighthouse = builtSite(world, Building::lighthouse)) {
    third = {double(lighthouse->tile.x * kTile + 8), 205, 44};
  } else {
    for (const Building building : kLanternLights) {
      if (const Site *site = builtSite(world, building)) {
        third = {double(site->tile.x * kTile + 8), double(site->tile.y * kTile), 40};
        break;
      }
    }
  }
  const QPointF fire = view.campfire + QPointF(8, 6);
  // The order is a contract with compositeFrame, which reads by index; the zeros at 9, 13 and 17
  // only pad the lights. The animation step advances three times a second and wraps at 16: at 7 s
  // it is 21 % 16 = 5.
  return {float(region.width * kTile),
          float(region.height * kTile),
          float(region.width),
          float(region.height),
          2,
          float(int(std::floor(t * 3)) % 16),
          float(view.pos.x() + 21),
          float(view.pos.y() + 7),
          float(walker),
          0,
          float(fire.x()),
          float(fire.y()),
          float(44 + 2 * std::sin(9 * t)),
          0,
          float(third[0]),
          float(third[1]),
          float(third[2]),
          0,
          float(assets.paletteIndex(QStringLiteral("v"))),
          float(assets.paletteIndex(QStringLiteral("u"))),
          float(view.progress)};
}

std::vector<AboveFog> walkerAboveFog(const ViewSnapshot &view, const WorldAssets &assets) {
  std::vector<AboveFog> pairs;
  const std::optional<QRect> sprite = assets.rect(walkerSprite(view));
  if (!sprite) return pairs;
  const double x = view.pos.x();
  const double y = view.pos.y();
  // Same rounding as drawSprite, so these pieces lie exactly on the walker already in the frame.
  const QRect onMap(roundPixel(x), roundPixel(y), sprite->width(), sprite->height());
  const int top = int(std::floor(y / kTile));
  const int bottom = int(std::ceil((y + sprite->height()) / kTile));
  const int left = int(std::floor(x / kTile));
  const int right = int(std::ceil((x + sprite->width()) / kTile));
  // The tile range comes from unrounded coordinates and may be one too wide; the empty
  // intersections are dropped below. At y = 31.6 row 1 is visited, yet the rounded sprite starts
  // at 32, in row 2.
  for (int ty = top; ty <= bottom; ++ty) {
    for (int tx = left; tx <= right; ++tx) {
      // Asks the state, not isOpen, so tiles the view has merely opened still yield a piece.
      if (view.world->isRevealed({tx, ty})) continue;
      const QRect part = onMap.intersected(QRect(tx * kTile, ty * kTile, kTile, kTile));
      if (part.isEmpty()) continue;
      // The offset inside the sprite is the same on the map and in the atlas: a piece starting 8
      // right and 4 down of the walker's corner is read 8 right and 4 down of the sprite's atlas
      // corner.
      pairs.push_back({QRect(sprite->topLeft() + (part.topLeft() - onMap.topLeft()), part.size()), part});
    }
  }
  return pairs;
}

QImage compositeFrame(const QImage &sprites, const QImage &ramp, const QImage &fog, const QImage &mask,
                      const QImage &items, const FrameUniforms &u) {
  const int width = int(u[0]);
  const int height = int(u[1]);
  QImage out(width, height, QImage::Format_RGB32);
  // QImage is null for an empty size or a failed allocation; paintWorldFrame skips a null frame.
  if (out.isNull()) return out;
  const int tilesWide = int(u[2]);
  const int tilesHigh = int(u[3]);
  const float ring = u[4];
  const int step = int(u[5]);
  const std::array<Light, 3> lights{Light{u[6], u[7], u[8]}, Light{u[10], u[11], u[12]}, Light{u[14], u[15], u[16]}};
  const int vAt = int(u[18]);
  const int uAt = int(u[19]);
  const int progress = std::clamp(int(std::lround(u[20] * 256)), 0, 256);

  const world::RampDown down(ramp);
  // No colour for a column outside the ramp, such as -1 for an absent palette entry. The glint
  // below needs both colours and is off if either is missing.
  const auto rampColour = [&](int column) -> std::optional<QRgb> {
    if (column < 0 || column >= ramp.width() || ramp.height() < 1) return std::nullopt;
    return ramp.pixel(column, 0) | 0xFF000000;
  };
  const std::optional<QRgb> vColour = rampColour(vAt);
  const std::optional<QRgb> uColour = rampColour(uAt);

  // The sprite layer is opaque, so its premultiplied values are the plain colours. Items are read
  // with straight alpha because the blend below applies the alpha itself; premultiplied colours
  // would be darkened twice.
  const QImage spriteLayer = as(sprites, QImage::Format_ARGB32_Premultiplied);
  const QImage itemLayer = as(items, QImage::Format_ARGB32);
  const QImage tiles = as(mask, QImage::Format_RGB32);
  // The fog over the night, lit and one step down, once per frame.
  const QImage fogImage = as(fog, QImage::Format_ARGB32);
  // At least 1, so the modulo below never divides by zero. With a null fog the tables keep their
  // single night entry.
  const int fogWide = std::max(1, fogImage.width());
  const int fogHigh = std::max(1, fogImage.height());
  std::vector<QRgb> fogLit(std::size_t(fogWide) * fogHigh, worldNight);
  std::vector<QRgb> fogDark(fogLit.size(), worldNight);
  if (!fogImage.isNull()) {
    for (int y = 0; y < fogHigh; ++y) {
      const auto *line = reinterpret_cast<const QRgb *>(fogImage.constScanLine(y));
      for (int x = 0; x < fogWide; ++x) {
        // overNight stretches alpha 0..255 to 0..256, so opaque fog hides the night completely. In
        // the dark table the fog colour is stepped down before the blend, which leaves the night
        // itself unchanged.
        fogLit[std::size_t(y) * fogWide + x] = overNight(line[x]);
        fogDark[std::size_t(y) * fogWide + x] = overNight(down(line[x]));
      }
    }
  }
  // Sixteen steps cover one full fog width, so the wrap from step 15 to 0 has no jump. With a 64
  // pixel fog, step 4 shifts by 16.
  const int drift = step * fogWide / 16;

  for (int y = 0; y < height; ++y) {
    auto *target = reinterpret_cast<QRgb *>(out.scanLine(y));
    // A layer smaller than the frame gives a null line here or fails the width test below. Missing
    // sprites count as night, missing items as nothing and missing mask as fog.
    const auto *spriteLine =
        y < spriteLayer.height() ? reinterpret_cast<const QRgb *>(spriteLayer.constScanLine(y)) : nullptr;
    const auto *itemLine =
        y < itemLayer.height() ? reinterpret_cast<const QRgb *>(itemLayer.constScanLine(y)) : nullptr;
    const int ty = y / 16;
    const auto *maskLine =
        ty < tilesHigh && ty < tiles.height() ? reinterpret_cast<const QRgb *>(tiles.constScanLine(ty)) : nullptr;
    const std::size_t fogRow = std::size_t(y % fogHigh) * fogWide;
    const float py = float(y) + 0.5f;
    for (int x = 0; x < width; ++x) {
      const float px = float(x) + 0.5f;
      bool lit = false;
      for (const Light &light : lights) {
        if (light.radius <= 0) continue;
        const float dx = px - light.x;
        const float dy = py - light.y;
        const float d2 = dx * dx + dy * dy;
        const float outer = light.radius + ring;
        // Solid inside the radius, then a checkerboard in the ring: for radius 40 and ring 2,
        // pixels between 40 and 42 away are lit only where x + y is even. Being lit is yes or no,
        // so overlapping lights do not add up.
        if (d2 <= light.radius * light.radius || (d2 <= outer * outer && ((x + y) & 1) == 0)) {
          lit = true;
          break;
        }
      }
      QRgb sprite = spriteLine && x < spriteLayer.width() ? spriteLine[x] | 0xFF000000 : worldNight;
      // Swaps v to u on every eighth diagonal and u to v on diagonals four further on, both moving
      // with the step. At (10, 3) with step 3 the sum is 16, so a v pixel turns u. The else keeps
      // a swapped pixel from being swapped back, and the test must precede the step down, which
      // would change the colours compared.
      if (vColour && sprite == *vColour && ((x + y + step) & 7) == 0 && uColour) {
        sprite = *uColour;
      } else if (uColour && sprite == *uColour && ((x + y + step + 4) & 7) == 0 && vColour) {
        sprite = *vColour;
      }
      if (!lit) sprite = down(sprite);
      const int tx = x / 16;
      const QRgb m = maskLine && tx < tilesWide && tx < tiles.width() ? maskLine[tx] : 0;
      // Open tiles are done here; fog, items and fill progress do not apply to them.
      if (qRed(m) != 0) {
        target[x] = sprite;
        continue;
      }
      const std::size_t fogAt = fogRow + std::size_t((x + drift) % fogWide);
      QRgb fogged = lit ? fogLit[fogAt] : fogDark[fogAt];
      const QRgb item = itemLine && x < itemLayer.width() ? itemLine[x] : 0;
      if (qAlpha(item) != 0) {
        const QRgb shown = lit ? item : down(item);
        // A little of the finds under the fog, more at the edge of the explored land.
        const int share = (qGreen(m) != 0 ? 128 : 77) * qAlpha(item) / 255;
        fogged = mix(fogged, shown | 0xFF000000, share);
      }
      target[x] = qBlue(m) != 0 ? mix(fogged, sprite, progress) : fogged;
    }
  }
  return out;
}

RenderedFrame FrameRenderer::render(const ViewSnapshot &view, const WorldAssets &assets) {
  const WorldState &world = *view.world;
  const Region &region = world.region;
  // Comes before the size check, so moving to an empty region still frees the old layers. It also
  // lets the keys leave out the region.
  if (region.id != _region) {
    release();
    _region = region.id;
  }
  if (region.width <= 0 || region.height <= 0) return {};

  const QString terrainKey = builtCrossing(world) ? QStringLiteral("1") : QStringLiteral("0");
  if (_terrain.image.isNull() || _terrain.key != terrainKey) {
    _terrain.image = drawTerrain(world, assets);
    _terrain.key = terrainKey;
    ++_terrain.draws;
  }
  // Built from counts plus the filling tile, so a set that swapped one tile for another at equal
  // size would not trigger a redraw. A tile moving from opened to revealed changes both counts.
  const QString maskKey =
      joined({QString::number(world.revealed.size()), QString::number(view.opened.size()),
              view.filling ? tileKey(*view.filling) : QString(), QString::number(view.fillCluster.size())});
  if (_mask.image.isNull() || _mask.key != maskKey) {
    _mask.image = drawMask(view);
    _mask.key = maskKey;
    ++_mask.draws;
  }
  // Revealed and opened tiles count here too, because they move the halo in which drawItems shows
  // finds.
  const QString itemsKey = joined({QString::number(world.found.size()), QString::number(world.built.size()),
                                   QString::number(world.revealed.size()), QString::number(view.opened.size())});
  if (_items.image.isNull() || _items.key != itemsKey) {
    _items.image = drawItems(view, assets);
    _items.key = itemsKey;
    ++_items.draws;
  }

  // QImage shares its pixels until written to; the painter below detaches this copy, so the cached
  // terrain stays free of sprites.
  QImage sprites = _terrain.image;
  {
    // The inner scope ends the painter before compositeFrame reads the image.
    QPainter painter(&sprites);
    for (const SpriteEntry &entry : spriteEntries(view, assets)) drawSprite(painter, assets, entry.name, entry.at);
  }
  const FrameUniforms uniforms = frameUniforms(view, assets);
  return {compositeFrame(sprites, assets.ramp, assets.fog, _mask.image, _items.image, uniforms),
          walkerAboveFog(view, assets)};
}

// Also clears the region id, so render has to store the new id after this call. The draw counts
// are kept.
void FrameRenderer::release() {
  _terrain.image = {};
  _terrain.key.clear();
  _mask.image = {};
  _mask.key.clear();
  _items.image = {};
  _items.key.clear();
  _region.clear();
}

Sparkle landingSparkle(const ViewSnapshot &view) {
  Sparkle sparkle;
  if (!view.landing) return sparkle;
  const double age = view.time - view.landing->second;
  if (age < 0 || age >= 0.6) return sparkle;
  const double a = age / 0.6;
  // The ring grows from 3 to 9 map pixels while it fades. At 0.3 s, a is 0.5: distance 6 and
  // opacity 0.5, with the first square 6 pixels right of the landing point.
  const double distance = 6 * a + 3;
  const QPointF at = view.landing->first;
  for (int k = 0; k < 8; ++k) {
    const double angle = k * std::numbers::pi / 4;
    sparkle.squares.emplace_back(roundPixel(at.x() + std::cos(angle) * distance),
                                 roundPixel(at.y() + std::sin(angle) * distance));
  }
  sparkle.opacity = 1 - a;
  return sparkle;
}

std::optional<double> orbOpacity(const ViewSnapshot &view) {
  if (!view.highlight || !view.world->region.inBounds(*view.highlight)) return std::nullopt;
  if (view.world->isRevealed(*view.highlight)) return std::nullopt;
  if (view.reducedMotion) return 1.0;
  // Pulses between 0.2 and 1, once in about 1.6 s; reduced motion holds it steady at 1.
  return 0.6 + 0.4 * std::sin(4 * view.time);
}

void paintWorldFrame(QPainter &painter, QSize size, qreal dpr, const RenderedFrame &frame, const ViewSnapshot &view,
                     const WorldAssets &assets) {
  painter.save();
  // Device pixels from here on: every map pixel is `level` of them, on whole pixels.
  painter.scale(1 / dpr, 1 / dpr);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  // Rounded up so that a fractional size leaves no unpainted strip at the right or bottom.
  const int wide = int(std::ceil(size.width() * dpr));
  const int high = int(std::ceil(size.height() * dpr));
  painter.fillRect(QRect(0, 0, wide, high), QColor::fromRgba(worldNight));

  const int level = std::max(1, view.level);
  // The origin is rounded once and everything else is a whole multiple of level from it, so no
  // seams open between tiles. Camera x 10.3 at level 3 gives -30.9, so -31.
  const int ox = roundPixel(-view.camera.x() * level);
  const int oy = roundPixel(-view.camera.y() * level);
  const int side = kTile * level;
  const Region &region = view.world->region;
  // Plain division truncates towards zero and would put -1 / 48 in tile 0; this gives -1. It needs
  // a positive b, which the minimum level of 1 ensures.
  const auto floorDiv = [](int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
  const int left = floorDiv(-ox, side) - 1;
  const int right = floorDiv(wide - ox, side) + 1;
  const int top = floorDiv(-oy, side) - 1;
  const int bottom = floorDiv(high - oy, side) + 1;
  if (!assets.fogBelow.isNull()) {
    for (int ty = top; ty <= bottom; ++ty) {
      for (int tx = left; tx <= right; ++tx) {
        if (region.inBounds({tx, ty})) continue;
        painter.drawImage(QRect(ox + tx * side, oy + ty * side, side, side), assets.fogBelow);
      }
    }
  }
  if (!frame.image.isNull()) {
    painter.drawImage(QRect(ox, oy, frame.image.width() * level, frame.image.height() * level), frame.image);
  }
  const auto onScreen = [&](const QRect &map) {
    return QRect(ox + map.x() * level, oy + map.y() * level, map.width() * level, map.height() * level);
  };
  // Taken straight from the atlas, so these pieces keep their full colours whatever the light
  // there.
  for (const AboveFog &pair : frame.aboveFog) painter.drawImage(onScreen(pair.target), assets.atlas, pair.source);

  const Sparkle sparkle = landingSparkle(view);
  if (!sparkle.squares.empty()) {
    painter.setOpacity(sparkle.opacity);
    for (const QPoint &square : sparkle.squares) {
      painter.fillRect(onScreen(QRect(square, QSize(1, 1))), QColor::fromRgba(kSparkle));
    }
    // Opacity stays set on the painter, so it is put back before anything else is drawn.
    painter.setOpacity(1);
  }
  if (const std::optional<double> opacity = orbOpacity(view)) {
    if (const std::optional<QRect> orb = assets.rect(QStringLiteral("light_orb"))) {
      const Tile tile = *view.highlight;
      painter.setOpacity(*opacity);
      // Twelve pixels with a margin of 2 on either side centre the orb in its 16 pixel tile.
      painter.drawImage(onScreen(QRect(tile.x * kTile + 2, tile.y * kTile + 2, 12, 12)), assets.atlas, *orb);
      painter.setOpacity(1);
    }
  }
  painter.restore();
}

}  // namespace brimgorn
