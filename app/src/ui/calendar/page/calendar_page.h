// The calendar page (page 1 of the home page): the dated occurrences of tasks by month, week or
// day, with the agenda of the selected day. Wide (900 or more): a desktop header with the mode
// switch, Previous, Today, Next and "Add task" over the grid (with the every-day strip above it)
// beside a 340-wide column of the agenda or the task opened from it; day mode shows the agenda (or
// the opened task) alone. Narrow: a header that folds between the whole month and the selected
// day's week, over the agenda.
//
// The page watches the occurrences of exactly its visible range and, in month mode and narrow,
// reads the two neighbour months ahead under the keys it will watch there. Today follows
// currentDayProvider, so a page left open over midnight moves its marks. Access and events are
// read again when the app resumes. The narrow fold state survives a restart under
// "gornbrim.cal_folded" (folded when none is stored).
//
// Keys: "calendar-page", "calendar-modes" with "calendar-mode-month", "calendar-mode-week",
// "calendar-mode-day"; "calendar-previous", "calendar-today", "calendar-next", "calendar-add";
// "calendar-grid" (cells "day-cell-<row>-<column>"), "every-day-strip", "day-agenda",
// "calendar-fold-toggle", "calendar-grip". Event-loop thread only.
#pragma once

#include <QDate>
#include <QList>
#include <QWidget>

#include <optional>

#include "app/src/core/local_flag.h"
#include "app/src/services/device_calendar.h"
#include "app/src/state/provider.h"
#include "app/src/ui/backgrounds.h"
#include "app/src/ui/calendar/page/calendar_range.h"
#include "app/src/ui/calendar/page/fold.h"
#include "bridge_client/dto.h"

class QButtonGroup;
class QPushButton;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace brimgorn::desktop {
class DesktopHeader;
}

namespace brimgorn::calendar {

class AgendaOrDetail;
class DayAgenda;
class EveryDayStrip;
class FoldHeader;
class Grid;
class NarrowCalendar;

// The open top-level tasks of every list whose repeat rule passes repeatsEveryDay, in order.
extern const state::AsyncProvider<QList<bridge::TaskDto>> everyDayTasksProvider;
// The narrow header's fold, kept under "gornbrim.cal_folded".
extern const state::NotifierProvider<LocalFlag> calendarFoldedProvider;

class CalendarPage : public QWidget {
  Q_OBJECT

 public:
  explicit CalendarPage(QWidget *parent = nullptr);
  ~CalendarPage() override;

 protected:
  void resizeEvent(QResizeEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;

 private:
  friend class CalendarPageProbe;
  friend class NarrowCalendar;
  friend class FoldHeader;

  void read(state::Ref ref);
  void render();
  void retranslate();
  // Runs the build again now, for the page's own changes (a new range watches other keys).
  void rebuild();
  void select(const QDate &day);
  void shift(int delta);
  void choose(CalendarMode mode);
  void setFolded(bool folded);
  void remember(bool folded);
  void prefetchAround(const QDate &month);
  bool wide() const;
  CalendarMode shown() const;
  VisibleRange range() const;
  void addTask();

  CalendarMode _mode = CalendarMode::month;
  QDate _selected;
  QDate _focused;
  QDate _today;
  int _weekStart = kDefaultWeekStart;
  bool _folded = true;
  bool _isWide = true;
  bool _prefetchPending = false;
  std::optional<state::Ref> _ref;

  state::AsyncValue<QList<bridge::OccurrenceDto>> _occurrences;
  QList<DeviceEvent> _events;
  bool _granted = false;
  Backgrounds _backgrounds;
  QList<bridge::TaskDto> _everyDay;
  QList<bridge::ListDto> _lists;

  QStackedLayout *_layouts;
  QWidget *_widePage;
  desktop::DesktopHeader *_header;
  QWidget *_modes;
  QButtonGroup *_modeGroup;
  QToolButton *_previous;
  QPushButton *_todayButton;
  QToolButton *_next;
  QPushButton *_add;
  QWidget *_gridColumn;
  QWidget *_divider;
  EveryDayStrip *_strip;
  QVBoxLayout *_gridLayout;
  Grid *_grid;
  QWidget *_agendaColumn;
  DayAgenda *_agenda;
  AgendaOrDetail *_agendaOrDetail;
  NarrowCalendar *_narrow = nullptr;
};

}  // namespace brimgorn::calendar
