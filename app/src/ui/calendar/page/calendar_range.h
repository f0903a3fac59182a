// The calendar page's arithmetic, apart from its widgets: the rows of a month grid, the range of
// days a mode shows, the moves of Previous and Next, the days device events mark, the page title,
// which repeat rules mean "every day", and where a released scroll settles the folding header.
// Days are local calendar dates and weekdays are numbered Monday 1 to Sunday 7 (QDate's). Pure
// functions; the title reads the text table's locale only.
#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/services/device_calendar.h"

namespace brimgorn::calendar {

enum class CalendarMode { month, week, day };

// The week start while the settings have not arrived.
inline constexpr int kDefaultWeekStart = 1;

// Days between the first of `month`'s month and the week start before it (0 to 6).
int monthOffset(const QDate &month, int weekStart);
// The week rows a grid of `month`'s month needs: 4, 5 or 6.
int weeksOf(const QDate &month, int weekStart);
// The last day on or before the first of `month`'s month that falls on the week start.
QDate monthStart(const QDate &month, int weekStart);

// What the page shows: `days` days from `start`; `rows` week rows (0 without a grid); the month
// whose days are not dimmed (none for a week).
struct VisibleRange {
  QDate start;
  int days = 1;
  int rows = 0;
  std::optional<int> gridMonth;
  QDate end() const { return start.addDays(days - 1); }
  bool operator==(const VisibleRange &) const = default;
};
// `shown` is the mode the user sees (the narrow layout shows month and week as one grid).
VisibleRange visibleRange(bool wide, CalendarMode shown, const QDate &selected, const QDate &focused, int weekStart);

// The selected day and the first day of the month on show.
struct CalendarPlace {
  QDate selected;
  QDate focused;
  bool operator==(const CalendarPlace &) const = default;
};
// Previous (-1) or Next (+1) in the shown mode: a month moves the month and selects its first day,
// a week moves the selected day by seven days, a day by one; the month follows the selected day.
CalendarPlace shifted(CalendarMode shown, const CalendarPlace &at, int delta);

// The "YYYY-MM-DD" days from `from` to `to` (both included) that an event touches: each day whose
// local midnight lies before the event's end, from the day it starts. Only the range's days are
// walked, so a far end (a malformed year) costs no more than the range.
QSet<QString> busyDays(const QList<DeviceEvent> &events, const QDate &from, const QDate &to);

// The title: the month ("yMMMM", capitalised) for month, and for week when narrow; "MMMd – MMMd"
// of the range for a wide week; the selected day ("MMMMEEEEd", capitalised) for day.
QString pageTitle(const l10n::AppLocalizations &l, bool wide, CalendarMode shown, const VisibleRange &range,
                  const CalendarPlace &at);

// Whether a repeat rule repeats every day: FREQ=DAILY, INTERVAL absent or 1, and no part but
// FREQ, INTERVAL, COUNT, UNTIL and WKST (keys and the frequency compared upper-cased, trimmed).
bool repeatsEveryDay(const QString &rule);

// Where a scroll of the narrow page that ended at `offset` leaves the header: remembered open or
// folded where it already rests (within half a pixel), else settled to the nearer end.
struct FoldRest {
  bool folded = false;
  bool settle = false;  // the view still has to move there
  bool operator==(const FoldRest &) const = default;
};
FoldRest foldRestAt(double offset, double span);

}  // namespace brimgorn::calendar
