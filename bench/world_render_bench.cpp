// The world map's frame on a full window, with the shipped art and the regions' own content: a
// region half explored with a few buildings, the walker on his way (every frame differs).
//
//   BM_Frame        one frame as the view makes it while something moves: the sprite layer, the
//                   compositor and the screen paint (fog border, the frame scaled by a whole
//                   number of device pixels, the walker above the fog), the cached layers warm.
//   BM_LayerRedraw  the same with the terrain, mask and items layers redrawn first (what a
//                   reveal or a build costs once).
//   BM_Fill         a plain QPainter::fillRect of the whole window, the yardstick.
// Arguments: region (0 "one", 16 × 26 tiles; 1 "two", 16 × 24), window width and height in device
// pixels, zoom steps (0 or -2). Target at 1920 × 1080: BM_Frame at most 40 times BM_Fill.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

#include "app/src/world/map/assets.h"
#include "app/src/world/map/frame_renderer.h"
#include "app/src/world/region.h"
#include "app/src/world/state.h"
#include "bench/bench_event_loop.h"
#include "bench/bench_qt_app.h"
#include "core/world/region.h"

namespace {

using namespace brimgorn;

const WorldAssets &art() {
  static const std::shared_ptr<const WorldAssets> loaded = [] {
    bench::qtApplication("world_render_bench");
    static WorldAssetLoad load;
    return bench::await(load.load());
  }();
  return *loaded;
}

bridge::EffectDto effectOf(gornbrim::BuildingKind kind) {
  switch (kind) {
    case gornbrim::BuildingKind::SeeFinds:
      return bridge::EffectDto::seeFinds;
    case gornbrim::BuildingKind::Cross:
      return bridge::EffectDto::cross;
    case gornbrim::BuildingKind::RestWelcome:
      return bridge::EffectDto::restWelcome;
    default:
      return bridge::EffectDto::lanternBonus;
  }
}

// The region as the interface would hold it, made from the core's table: half its rows open, the
// crossing and the first two other buildings built.
WorldState worldOf(const char *id) {
  const gornbrim::RegionDef &def = *gornbrim::region::by_id(id);
  WorldState world;
  world.loaded = true;
  Region &region = world.region;
  region.id = QString::fromLatin1(id);
  region.width = def.width;
  region.height = def.height;
  region.bridgeRow = def.bridge_row;
  for (const std::string_view row : def.rows)
    region.rows.push_back(QString::fromLatin1(row.data(), qsizetype(row.size())));
  region.camp = {def.camp.x, def.camp.y};
  region.gift = {def.gift.x, def.gift.y};
  region.gate = {def.gate.x, def.gate.y};
  for (const auto &landmark : def.landmarks) {
    region.landmarks.push_back(
        {QString::fromLatin1(landmark.id.data(), qsizetype(landmark.id.size())), {landmark.x, landmark.y}});
  }
  int others = 0;
  for (const gornbrim::BuildingDef &building : def.buildings) {
    const std::optional<Building> known =
        buildingOf(QString::fromLatin1(building.id.data(), qsizetype(building.id.size())));
    if (!known) continue;
    region.sites.push_back(
        {*known,
         Site{{building.site.x, building.site.y}, effectOf(building.kind), building.size, int(building.cost), {}}});
    if (building.kind == gornbrim::BuildingKind::Cross || others++ < 2) world.built.insert(*known);
  }
  for (const gornbrim::Find &find : gornbrim::region::place(def, 7).finds) {
    const QString findId = QString::fromLatin1(find.id.data(), qsizetype(find.id.size()));
    region.items.push_back({findId, findSprite(findId), {find.x, find.y}});
  }
  for (int y = region.height / 2; y < region.height; ++y) {
    for (int x = 0; x < region.width; ++x) world.revealed.insert(tileKey({x, y}));
  }
  return world;
}

struct Scene {
  WorldState world;
  ViewSnapshot view;
  QImage window;
  FrameRenderer renderer;
};

// The view as it stands at this window size and zoom, the camera on the walker.
std::unique_ptr<Scene> sceneOf(const benchmark::State &state) {
  auto scene = std::make_unique<Scene>();
  scene->world = worldOf(state.range(0) == 0 ? "one" : "two");
  const int wide = int(state.range(1));
  const int high = int(state.range(2));
  scene->window = QImage(wide, high, QImage::Format_ARGB32_Premultiplied);
  ViewSnapshot &view = scene->view;
  view.world = &scene->world;
  view.campfire = campfireAt(scene->world.region);
  view.pos = view.campfire + QPointF(-24, -36);
  view.walking = true;
  view.facing = QStringLiteral("up");
  const int base = std::clamp(wide / 192 + 1, 1, 12);
  view.level = std::clamp(base + int(state.range(3)), 1, 12);
  view.highlight = scene->world.region.gift;
  return scene;
}

void frame(Scene &scene, double t) {
  ViewSnapshot &view = scene.view;
  view.time = t;
  view.walked = t;
  view.pos.ry() -= 1.1;  // 68 map pixels a second at 60 frames a second
  if (view.pos.y() < 0) view.pos.ry() += scene.world.region.height * 16;
  const double visibleWide = double(scene.window.width()) / view.level;
  const double visibleHigh = double(scene.window.height()) / view.level;
  view.camera = {view.pos.x() + 12 - visibleWide / 2, view.pos.y() + 16 - visibleHigh * 0.55};
  const RenderedFrame rendered = scene.renderer.render(view, art());
  QPainter painter(&scene.window);
  paintWorldFrame(painter, scene.window.size(), 1, rendered, view, art());
}

void BM_Frame(benchmark::State &state) {
  const std::unique_ptr<Scene> scene = sceneOf(state);
  double t = 0;
  frame(*scene, t);
  for (auto _ : state) {
    t += 1.0 / 60;
    frame(*scene, t);
    benchmark::DoNotOptimize(scene->window.constBits());
  }
}

void BM_LayerRedraw(benchmark::State &state) {
  const std::unique_ptr<Scene> scene = sceneOf(state);
  double t = 0;
  for (auto _ : state) {
    t += 1.0 / 60;
    scene->renderer.release();
    frame(*scene, t);
    benchmark::DoNotOptimize(scene->window.constBits());
  }
}

void BM_Fill(benchmark::State &state) {
  art();
  QImage window(int(state.range(1)), int(state.range(2)), QImage::Format_ARGB32_Premultiplied);
  int shade = 0;
  for (auto _ : state) {
    QPainter painter(&window);
    painter.fillRect(window.rect(), QColor(shade, 20, 40));
    shade = (shade + 1) % 256;
    benchmark::DoNotOptimize(window.constBits());
  }
}

void windows(benchmark::internal::Benchmark *b) {
  for (const int region : {0, 1}) {
    for (const auto &[wide, high] : {std::pair{1920, 1080}, std::pair{3840, 2160}}) {
      for (const int zoom : {0, -2}) b->Args({region, wide, high, zoom});
    }
  }
  b->Unit(benchmark::kMillisecond);
}

void fills(benchmark::internal::Benchmark *b) {
  b->Args({0, 1920, 1080, 0})->Args({0, 3840, 2160, 0})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Frame)->Apply(windows);
BENCHMARK(BM_LayerRedraw)->Apply(windows);
BENCHMARK(BM_Fill)->Apply(fills);

}  // namespace
