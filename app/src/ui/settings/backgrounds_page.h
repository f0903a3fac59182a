// The scene backgrounds page: where the scene sits (layout), which lists it applies to (all, or
// one list with a scene of its own), the four scenes as tiles, and whether the fireflies move.
// Every change goes through BackgroundsNotifier, which stores it at once; the page keeps only
// the list chosen under "Apply to", which counts while a list with that id exists.
//
// Keys: "backgrounds-page" ("backgrounds-back", "backgrounds-title"); "layout-horizon",
// "layout-sky"; "backgrounds-apply" (a combo box: "All lists", then the lists); "scene-app",
// "scene-own" (only while a list is chosen); tiles "scene-none", "scene-camp", "scene-lake",
// "scene-forest"; "backgrounds-note"; "backgrounds-motion" ("backgrounds-motion-switch").
// Event-loop thread only.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>

#include "app/src/ui/backgrounds.h"
#include "bridge_client/dto.h"

class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace brimgorn::settings {

class SceneTile;
class SwitchRow;

class BackgroundsPage : public QWidget {
  Q_OBJECT

 public:
  explicit BackgroundsPage(QWidget *parent = nullptr);

  // The chosen list, while it exists.
  std::optional<QString> chosenList() const;

 private:
  void render();

  std::optional<QString> _chosen;
  Backgrounds _backgrounds;
  QList<bridge::ListDto> _lists;

  QLabel *_title;
  QToolButton *_back;
  QLabel *_layoutCaption;
  QPushButton *_horizon;
  QPushButton *_sky;
  QLabel *_applyCaption;
  QComboBox *_apply;
  QWidget *_ownRow;
  QPushButton *_appScene;
  QPushButton *_ownScene;
  std::array<SceneTile *, 4> _tiles{};
  QLabel *_note;
  SwitchRow *_motion;
};

}  // namespace brimgorn::settings
