// The calendar page's probe: what its tests read and do beyond its keys.
#pragma once

#include "app/src/ui/calendar/page/calendar_page.h"
#include "app/src/ui/calendar/page/internal/day_agenda.h"
#include "app/src/ui/calendar/page/internal/grid.h"
#include "app/src/ui/calendar/page/internal/narrow_calendar.h"
#include "app/src/ui/desktop/desktop_pieces.h"

namespace brimgorn::calendar {

// Gives tests one handle on a CalendarPage. The getters look at the page's members anew on each
// call, so the probe holds no copy that could go stale, and select, shift and choose forward to
// the page's own methods. The page pointer is stored but not owned, so the page must outlive the
// probe.
class CalendarPageProbe {
 public:
  explicit CalendarPageProbe(CalendarPage *page) : _page(page) {}

  VisibleRange range() const { return _page->range(); }
  CalendarMode shown() const { return _page->shown(); }
  CalendarMode mode() const { return _page->_mode; }
  QDate selected() const { return _page->_selected; }
  QDate focused() const { return _page->_focused; }
  QDate today() const { return _page->_today; }
  int weekStart() const { return _page->_weekStart; }
  bool folded() const { return _page->_folded; }
  bool wide() const { return _page->_isWide; }
  QString title() const { return _page->_isWide ? _page->_header->sky()->title() : _page->_narrow->header()->title(); }
  // Each layout keeps its own grid; on the narrow one the answer is nullptr as long as there is no
  // NarrowCalendar.
  Grid *grid() const { return _page->_isWide ? _page->_grid : (_page->_narrow ? _page->_narrow->grid() : nullptr); }
  DayAgenda *agenda() const { return _page->_agenda; }
  NarrowCalendar *narrow() const { return _page->_narrow; }

  void select(const QDate &day) { _page->select(day); }
  void shift(int delta) { _page->shift(delta); }
  void choose(CalendarMode mode) { _page->choose(mode); }

 private:
  CalendarPage *_page;
};

}  // namespace brimgorn::calendar
