// Exploration statistics: an opt-in record, kept on this device only, of how the world is used:
// the light and tile figures of the world state and the days the world was opened (the newest
// 500, "brimgorn.vevara.stats_opens"). Nothing is recorded while the switch
// ("brimgorn.vevara.stats") is off, and switching it off removes the openings. The page shows
// the figures and copies them as JSON. Event-loop thread only.
//
// Keys of StatsPage: "stats" (the page), "stats-back", "stats-title", "stats-switch",
// "stats-note", "stats-rows" with one "stats-row-<key>" per figure (its "stats-label" and
// "stats-value"), and "stats-copy".
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "app/l10n/texts/world.h"
#include "app/src/core/local_flag.h"
#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/world/state.h"

class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace brimgorn::theme {
class Switch;
}

namespace brimgorn::world {

// The figures in their order: "light_earned", "light_spent", "tasks", "tiles", "finds",
// "buildings", "world_opens", "days_played".
using StatsSnapshot = std::vector<std::pair<QString, std::int64_t>>;

extern const state::NotifierProvider<LocalFlag> statsOnProvider;

// Counts an opening of the world today (the container's clock) while the statistics are on.
state::Future<void> recordWorldOpen(state::Container &container);
state::Future<void> clearStats();
// "tiles" counts the region's opened tiles that were not open from the start.
state::Future<StatsSnapshot> statsSnapshot(const WorldState &world);
// A figure's label; the key itself for a key without one.
QString statLabel(const l10n::WorldTexts &t, const QString &key);
// {"light_earned":3,…} in the snapshot's order.
QString statsJson(const StatsSnapshot &snapshot);

class StatsPage : public QWidget {
  Q_OBJECT

 public:
  explicit StatsPage(QWidget *parent = nullptr);
  ~StatsPage() override;

 private:
  void retranslate();
  void show(const StatsSnapshot &snapshot);
  void copy();

  struct Row;
  QToolButton *_back;
  QLabel *_title;
  QLabel *_keep;
  QLabel *_note;
  theme::Switch *_switch;
  QWidget *_figures;
  QVBoxLayout *_rowsLayout;
  std::vector<std::unique_ptr<Row>> _rows;
  QPushButton *_copy;
  StatsSnapshot _snapshot;
  bool _on = false;
};

}  // namespace brimgorn::world
