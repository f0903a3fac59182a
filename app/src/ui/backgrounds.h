// The scenes pages are drawn on, and what pages learn from them. This build draws no scene art
// behind the task pages: the header lays out its title, actions and chip strip without a
// picture (so it never folds), sky and ground draw nothing, the ground is 0 high and the top
// inset 0. A scene that draws ground along the bottom of a page publishes the ground's height on
// the widget it wraps (the dynamic property SceneGround::kInset, an int); content in front pads
// its bottom by it. Text over scene art (the desktop sky's) wears the scene outline.
// Event-loop thread only.
#pragma once

#include <QColor>
#include <QHash>
#include <QPointF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/src/state/provider.h"
#include "app/src/ui/kit/child_host.h"
#include "app/src/ui/theme/lantern.h"

class QLabel;
class QPainter;
class QPainterPath;
class QVBoxLayout;

namespace brimgorn {

enum class Scene { none, camp, lake, forest };
enum class SceneLayout { horizon, sky };

// The scene settings: one scene for every list, the lists' own scenes, the layout and whether
// ambient motion may run.
struct Backgrounds {
  Scene global = Scene::camp;
  SceneLayout layout = SceneLayout::horizon;
  QHash<QString, Scene> perList;
  bool motion = true;

  // The list's own scene, else the global one (always for none: the smart lists).
  Scene forList(const std::optional<QString> &listId) const;
};

// The scene settings; their defaults in this build.
extern const state::Provider<Backgrounds> backgroundsProvider;

}  // namespace brimgorn

namespace brimgorn::scene {

// "camp", "lake", "forest"; empty for none.
QString name(Scene scene);
// The pictures of a scene, "_night" in the dark theme or "_dawn" in the light one; empty for none:
// the band ("band_" + name), the wide sky of the desktop header ("wide_" + name), the ridge left
// when the calendar's header folds ("ridge_" + name).
QString band(Scene scene, theme::Brightness brightness);
QString wide(Scene scene, theme::Brightness brightness);
QString ridge(Scene scene, theme::Brightness brightness);
// The plain sky: "sky_night" or "sky_dawn".
QString sky(theme::Brightness brightness);

}  // namespace brimgorn::scene

namespace brimgorn::backgrounds {

// One shadow under text or icons; a blur radius of 0 is a sharp copy.
struct SceneShadow {
  QColor color;
  QPointF offset;
  double blurRadius = 0;
};

// The outline that keeps the theme's ink legible over any scene art, light or dark: eight sharp
// shadows 1.5 px towards each neighbour in the colour opposite the ink, then a soft glow of it.
std::vector<SceneShadow> sceneOutline(theme::Brightness brightness);
// Fills `path` with `ink` over `shadows`, which are drawn first and in order.
void paintShadowed(QPainter &p, const QPainterPath &path, const QColor &ink, const std::vector<SceneShadow> &shadows);

}  // namespace brimgorn::backgrounds

namespace brimgorn::ui {

// The header of the narrow tasks page: the title row (56 high: the title, then the actions),
// and under it the bottom strip (56 high) when given. Keys: "scene-header", "scene-title".
class SceneHeader : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kRowHeight = 56;

  // Owns the actions and `bottom` (may be null).
  SceneHeader(const Backgrounds &backgrounds, std::optional<QString> listId, const QString &title,
              std::vector<QWidget *> actions, QWidget *bottom, bool today, QWidget *parent = nullptr);

  // Whether the body may extend behind the header: only a header showing a picture folds, and
  // this one shows none.
  bool collapsible() const { return false; }
  QLabel *title() const { return _title; }

 private:
  QLabel *_title;
};

// The backdrop behind a page: nothing drawn in this build, the child alone.
class SceneSky : public kit::ChildHost {
  Q_OBJECT

 public:
  SceneSky(std::optional<QString> listId, QWidget *child, QWidget *parent = nullptr);
};

// Pixel art scaled by the whole factor k = ceil(width / 130), limited to 1..64: art 130 pixels
// wide drawn k × 130 by k × its art height, placed by the alignment and clipped to the box. Draws
// nothing when the picture is missing. Key: "pixel-backdrop".
class PixelBackdrop : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kArtWidth = 130;

  PixelBackdrop(QString name, int artHeight, Qt::Alignment alignment, QWidget *parent = nullptr);

  static int scaleFor(int width);
  const QString &name() const { return _name; }
  void setName(QString name);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString _name;
  int _artHeight;
  Qt::Alignment _alignment;
};

// The scene band of the horizon layout: the band art (60 art pixels high) on the sky colour
// (#0B0D1A dark, #8FB0FF light), nothing unless the layout is horizon with a scene. This build
// draws no fireflies. Key: "scene-band".
class SceneBand : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kArtHeight = 60;

  SceneBand(const Backgrounds &backgrounds, bool fireflies, QWidget *parent = nullptr);

  // 0 unless the layout is horizon with a scene; else k × 32 limited to 96..128, with
  // k = max(ceil(width / 130), 1).
  static int gap(const Backgrounds &backgrounds, int width);
  // #0B0D1A for the dark palette, #8FB0FF for the light one.
  static QColor skyColor(theme::Brightness brightness);
  void setBackgrounds(const Backgrounds &backgrounds);

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  Backgrounds _backgrounds;
};

// The ground strip along the bottom of a page: none in this build, so it publishes 0.
class SceneGround : public kit::ChildHost {
  Q_OBJECT

 public:
  static constexpr const char *kInset = "sceneGroundInset";

  SceneGround(std::optional<QString> listId, QWidget *child, QWidget *parent = nullptr);

  // The inset published by the nearest enclosing scene, 0 when there is none.
  static int bottomOf(const QWidget *view);
};

struct SceneInset {
  // The top padding of a page under the scene: no system inset on the desktop.
  static int of(const QWidget *view);
};

}  // namespace brimgorn::ui
