// The world map page: the regions of the world in the core's order, each a card with its progress,
// and travel to another open one. The regions are read through the world backend, again whenever
// the number of revealed tiles or the backend changes, and dropped once nothing watches them.
// Event-loop thread only.
//
// Keys of WorldMapPage: "world-map" (the page), "world-map-back", "world-map-title",
// "world-map-list" (the body) with one "region-<id>" card per region ("region-icon",
// "region-title", "region-subtitle", "region-progress", "region-explored", "region-chevron") and a
// "region-path" mark between two cards.
#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <variant>

#include "app/l10n/texts/world.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace brimgorn {

// One member, read as regionsProvider({}): a family only so that it goes when unwatched.
extern const state::AsyncFamily<std::monostate, QList<bridge::RegionSummaryDto>> regionsProvider;

// A region's display name; an id of none of the six regions reads "Region " and position + 1.
QString regionName(const l10n::WorldTexts &t, const QString &id, int position);

class WorldMapPage : public QWidget {
  Q_OBJECT

 public:
  explicit WorldMapPage(QWidget *parent = nullptr);
  ~WorldMapPage() override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  void retranslate();
  void show(const QList<bridge::RegionSummaryDto> &regions);
  void travel(const QString &regionId);

  QToolButton *_back;
  QLabel *_title;
  QWidget *_list;
  QVBoxLayout *_cards;
  QList<bridge::RegionSummaryDto> _regions;
  QString _current;
  QString _shownCurrent;
};

}  // namespace brimgorn
