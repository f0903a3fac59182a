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

#include "app/l10n/app_localizations.h"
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
  bool operator==(const Backgrounds &) const = default;
};

// The scene settings in this device's preferences: "gornbrim.bg" (the global scene's name,
// camp when missing or unknown), "gornbrim.bg_lists" (a JSON object from list id to scene name;
// an unknown name reads as camp), "gornbrim.bg_layout" (horizon when missing) and
// "gornbrim.bg_motion" (on when missing). Each change is stored at once.
class BackgroundsNotifier : public state::Notifier<Backgrounds> {
 public:
  Backgrounds build(state::Ref) override;
  // With no list, the global scene; with a list, that list's own scene.
  void choose(Scene scene, const std::optional<QString> &listId);
  // The list follows the global scene again.
  void clearList(const QString &listId);
  void setLayout(SceneLayout layout);
  void setMotion(bool motion);

 private:
  void storeLists(const Backgrounds &next);
};
extern const state::NotifierProvider<BackgroundsNotifier> backgroundsProvider;

}  // namespace brimgorn

namespace brimgorn::scene {

// "camp", "lake", "forest"; empty for none.
QString name(Scene scene);
// The stored form of a scene: "none", "camp", "lake", "forest".
QString storedName(Scene scene);
// The scene's name in the language of `l`: "Campfire", "Lake", "Forest", "None".
QString label(const l10n::AppLocalizations &l, Scene scene);
// The pictures of a scene, "_night" in the dark theme or "_dawn" in the light one; empty for none:
// the header picture of a scene tile ("hz_" + name, art 130 × 100), the band ("band_" + name), the
// wide sky of the desktop header ("wide_" + name), the ridge left when the calendar's header folds
// ("ridge_" + name).
QString header(Scene scene, theme::Brightness brightness);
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
