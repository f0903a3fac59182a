// The narrow calendar (under 900 wide, outside a wide pane): one scroll view whose pinned header
// folds between the whole month and the selected day's week as the view scrolls, over the
// selected day's agenda tiles. A scroll that ends between the two (on the release of a drag, or
// 200 ms after the last wheel step) settles at the nearer end; the header's title and its grip
// toggle the fold. Keys: "calendar-narrow", "fold-header", "calendar-fold-toggle",
// "calendar-grip", "fold-sky", "fold-modes", "narrow-agenda". Event-loop thread only.
#pragma once

#include <QList>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <optional>
#include <vector>

#include "app/l10n/texts/calendar.h"
#include "app/src/services/device_calendar.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/calendar/page/fold.h"
#include "app/src/ui/calendar/page/internal/grid.h"
#include "app/src/ui/pixel.h"

class QButtonGroup;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace brimgorn::calendar {

class CalendarPage;

// The mode switch's three segments (month, week, day), made in `modes` and laid out in `row`, in
// one exclusive group whose ids are the modes.
QButtonGroup *modeSegments(QWidget *modes, QHBoxLayout *row);
// Gives the segments their names in the language of `t`.
void nameSegments(QButtonGroup *group, const l10n::CalendarTexts &t);
// Checks the segment of the mode switch whose id is `checked`: filled, the others outlined.
void showSegments(QButtonGroup *group, int checked);

// The title, shrunk in steps of 1/40 of its size until it fits, then elided; over a scene it
// wears the scene outline.
class FitTitle : public QWidget {
 public:
  explicit FitTitle(QWidget *parent = nullptr);
  void set(const QString &title, std::vector<backgrounds::SceneShadow> shadows);
  const QString &title() const { return _title; }
  // The font size the title is drawn at in `width`.
  static double fittedSize(const QString &title, const QFont &font, double width);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent *event) override;

 private:
  QString _title;
  std::vector<backgrounds::SceneShadow> _shadows;
};

class FoldHeader : public QWidget {
  Q_OBJECT

 public:
  FoldHeader(CalendarPage *page, QWidget *parent);
  // The grid's weekday row and week rows are placed here; null in day mode.
  void bind(const Fold &fold, const Backgrounds &backgrounds, const QString &title, bool folded, Grid *grid);
  // Lays the parts out at fold progress t (0 open, 1 folded).
  void at(double t);
  double progress() const { return _t; }
  QWidget *modesRow() const { return _modesBox; }
  QWidget *sky() const { return _sky; }
  const QString &title() const { return _title->title(); }

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void retranslate();
  int px(double v) const;

  CalendarPage *_page;
  Fold _fold;
  Backgrounds _backgrounds;
  bool _folded = true;
  double _t = 1;
  Grid *_grid = nullptr;
  Grid *_placed = nullptr;  // the grid whose rows were moved here
  QWidget *_sky;
  ui::PixelBackdrop *_ridge;
  ui::SceneBand *_band;
  ui::PixelBackdrop *_plainSky;
  QPushButton *_toggle;
  FitTitle *_title;
  QLabel *_arrow;
  QWidget *_actions;
  QPushButton *_add;
  QPushButton *_today;
  QToolButton *_previous;
  QToolButton *_next;
  QWidget *_modesBox;
  QWidget *_modes;
  QButtonGroup *_modeGroup;
  QWidget *_rowsClip;
  QWidget *_grip;
};

class NarrowCalendar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSettleMs = 250;
  static constexpr int kWheelEndMs = 200;

  explicit NarrowCalendar(CalendarPage *page);

  void render(const QString &title, const std::optional<GridData> &grid, const QList<AgendaRow> &rows, bool loading);
  // Scrolls (animated unless motion is off) to folded or open; false without a geometry.
  bool setFolded(bool folded);
  // After the frame: the offset jumps to where the fold state says.
  void rest();
  // Where a scroll ended: remembered, or settled to the nearer end.
  void scrollEnded();

  const std::optional<Fold> &fold() const { return _fold; }
  QScrollArea *scroll() const { return _scroll; }
  FoldHeader *header() const { return _header; }
  Grid *grid() const { return _grid; }
  int offset() const;

 protected:
  void resizeEvent(QResizeEvent *event) override;

 private:
  void placeHeader();
  void sizeSpace();
  void jumpTo(int offset);

  CalendarPage *_page;
  std::optional<Fold> _fold;
  QScrollArea *_scroll;
  QWidget *_content;
  QWidget *_headerSpace;
  QWidget *_agendaBox;
  QVBoxLayout *_agendaLayout;
  std::vector<QWidget *> _tiles;
  QWidget *_loading;
  QWidget *_empty;
  QWidget *_groundSpace;
  QWidget *_filler;
  FoldHeader *_header;
  Grid *_grid;
  QTimer _wheelEnd;
  QVariantAnimation *_settle;
  bool _restPending = false;
};

}  // namespace brimgorn::calendar
