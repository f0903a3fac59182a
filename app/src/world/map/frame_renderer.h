// The world map's frame: one image of the whole region, map pixel for map pixel, made from a
// snapshot of the view's state in three steps (sprites drawn into an off-screen layer, a
// compositor that lights and fogs it, a painter that scales it onto the screen by a whole number
// of device pixels per map pixel). The terrain, mask and items layers are cached by FrameRenderer
// and redrawn only when their keys change. Pure apart from that cache; event-loop thread only.
//
// The compositor's inputs are five images and a float array, in this order: the sprite layer,
// the ramp, the fog, the mask (one pixel per tile: red revealed, green halo, blue pending) and
// the items layer; frame width and height in map pixels, region width and height in tiles, 2
// (the width of the dithered ring at a light's edge), the animation step (0..15), three lights
// (x, y, radius, 0), the palette positions of "v" and "u" (-1 when absent), the fill progress.
#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <array>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "app/src/world/map/assets.h"
#include "app/src/world/state.h"
#include "app/src/world/tile.h"

class QPainter;

namespace brimgorn {

// What the view holds when it asks for a frame (its own state, read, never kept).
struct ViewSnapshot {
  const WorldState *world = nullptr;  // never null when rendering
  double time = 0;                    // seconds since the view started
  QPointF pos{56, 220};               // the walker's top-left
  bool walking = false;               // the walker has a target
  QString facing = QStringLiteral("down");
  double walked = 0;  // seconds walked towards the target
  std::optional<Tile> filling;
  std::vector<Tile> fillCluster;
  double progress = 0;    // fill progress, 0..1
  double flare = 0;       // 0..1
  std::set<Tile> opened;  // filled here, not shown revealed by the state yet
  QPointF campfire;       // campfireAt(region)

  // Screen side.
  QPointF camera;                                     // the map pixel at the view's top-left
  int level = 1;                                      // device pixels per map pixel
  std::optional<std::pair<QPointF, double>> landing;  // where, and the time it was set
  std::optional<Tile> highlight;
  bool reducedMotion = false;

  // Revealed in the state or filled here.
  bool isOpen(Tile tile) const;
};

// Where the campfire stands: (80, 256) in region "one", else the camp tile's corner.
QPointF campfireAt(const Region &region);

// A sprite of the sprite layer at its top-left in map pixels.
struct SpriteEntry {
  QString name;
  QPointF at;
  bool operator==(const SpriteEntry &) const = default;
};

// A piece of the walker drawn above the fog: from the atlas to the map.
struct AboveFog {
  QRect source;
  QRect target;
  bool operator==(const AboveFog &) const = default;
};

struct RenderedFrame {
  QImage image;  // region width × 16 by height × 16, opaque
  std::vector<AboveFog> aboveFog;
};

using FrameUniforms = std::array<float, 21>;

// The walker's sprite for the snapshot's motion, facing and time.
QString walkerSprite(const ViewSnapshot &view);
// The sprite of a crossing building ("rope_bridge", "ferry" or "bridge").
QString crossingSprite(Building building);
// The sprite layer's entries above the terrain, sorted by bottom edge.
std::vector<SpriteEntry> spriteEntries(const ViewSnapshot &view, const WorldAssets &assets);
FrameUniforms frameUniforms(const ViewSnapshot &view, const WorldAssets &assets);
// The walker's pixels over fogged tiles, tile by tile.
std::vector<AboveFog> walkerAboveFog(const ViewSnapshot &view, const WorldAssets &assets);

// Not open, with an open neighbour (left, right, up, down) inside the region.
bool isHalo(const ViewSnapshot &view, Tile tile);

// The lit, fogged frame (the blend): open tiles show the sprite layer; the others the fog,
// drifting with the step, with the items layer faintly through it (a little more on halo tiles);
// pending tiles clear from fog to sprites with the progress; outside every light each colour
// takes its ramp colour one step down; the palette's "v" and "u" colours glint with the step.
QImage compositeFrame(const QImage &sprites, const QImage &ramp, const QImage &fog, const QImage &mask,
                      const QImage &items, const FrameUniforms &uniforms);

class FrameRenderer {
 public:
  // One frame; the cached layers whose keys changed are redrawn first. A snapshot of another
  // region than the cached layers' releases them.
  RenderedFrame render(const ViewSnapshot &view, const WorldAssets &assets);
  // Releases the cached layers (region change, dispose).
  void release();

 private:
  friend class FrameRendererProbe;
  struct Layer {
    QImage image;
    QString key;
    int draws = 0;
  };
  QString _region;
  Layer _terrain;
  Layer _mask;
  Layer _items;
};

// The sparkle where the walker was last sent: squares of one map pixel (their top-left) and
// their opacity; nothing once 0.6 s have passed.
struct Sparkle {
  std::vector<QPoint> squares;
  double opacity = 0;
};
Sparkle landingSparkle(const ViewSnapshot &view);
// The light orb's opacity over the highlight tile; none when there is no orb to draw.
std::optional<double> orbOpacity(const ViewSnapshot &view);

// Paints the frame onto a view of `size` logical pixels at `dpr` device pixels per logical one:
// night, the fog border outside the region, the frame (each map pixel exactly `level` device
// pixels, the origin on a whole device pixel), the walker above the fog, the sparkle and the orb.
void paintWorldFrame(QPainter &painter, QSize size, qreal dpr, const RenderedFrame &frame, const ViewSnapshot &view,
                     const WorldAssets &assets);

// The world's night colour.
inline constexpr QRgb worldNight = 0xFF0B0D1A;

}  // namespace brimgorn
