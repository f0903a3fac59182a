/*
 * Turns a selected day, a focused month, a mode and a week start into the days the calendar page
 * shows, and works out where Previous and Next lead. The month geometry rests on one offset:
 * weeksOf and monthStart both use monthOffset, so rows and first day agree only when both get the
 * same week start, as visibleRange ensures. pageTitle expects the range that visibleRange gave for
 * the same mode and place.
 */
#include "app/src/ui/calendar/page/calendar_range.h"

#include <QHash>
#include <QStringList>

#include "app/src/core/dates.h"

namespace brimgorn::calendar {

namespace {

// The % operator keeps the dividend's sign, so 1 - 7 = -6 stays -6; adding 7 and reducing again
// gives 1.
int nonNegativeMod7(int n) { return ((n % 7) + 7) % 7; }

QDate firstOfMonth(const QDate &day) { return QDate(day.year(), day.month(), 1); }

}  // namespace

int monthOffset(const QDate &month, int weekStart) {
  return nonNegativeMod7(firstOfMonth(month).dayOfWeek() - weekStart);
}

int weeksOf(const QDate &month, int weekStart) {
  // Adding 6 rounds the division up: 31 days at offset 5 give 42 / 7 = 6 rows, 28 days at offset 0
  // give 34 / 7 = 4.
  return (firstOfMonth(month).daysInMonth() + monthOffset(month, weekStart) + 6) / 7;
}

QDate monthStart(const QDate &month, int weekStart) {
  return firstOfMonth(month).addDays(-monthOffset(month, weekStart));
}

VisibleRange visibleRange(bool wide, CalendarMode shown, const QDate &selected, const QDate &focused, int weekStart) {
  if (shown == CalendarMode::day) return {selected, 1, 0, std::nullopt};
  if (wide && shown == CalendarMode::week) {
    const QDate start = selected.addDays(-nonNegativeMod7(selected.dayOfWeek() - weekStart));
    return {start, 7, 1, std::nullopt};
  }
  const int rows = weeksOf(focused, weekStart);
  return {monthStart(focused, weekStart), rows * 7, rows, focused.month()};
}

CalendarPlace shifted(CalendarMode shown, const CalendarPlace &at, int delta) {
  switch (shown) {
    case CalendarMode::month: {
      // Counting from the focused month's first day avoids clamping in shorter months, and the
      // selected day plays no part.
      const QDate first = firstOfMonth(at.focused).addMonths(delta);
      return {first, first};
    }
    case CalendarMode::week: {
      const QDate day = at.selected.addDays(7 * delta);
      return {day, firstOfMonth(day)};
    }
    case CalendarMode::day:
      break;
  }
  const QDate day = at.selected.addDays(delta);
  return {day, firstOfMonth(day)};
}

QSet<QString> busyDays(const QList<DeviceEvent> &events, const QDate &from, const QDate &to) {
  QSet<QString> days;
  for (const DeviceEvent &event : events) {
    QDate day = std::max(event.start.date(), from);
    // The strict comparison leaves out a day whose midnight is the event's end: 09:00 on the 10th
    // to 00:00 on the 11th marks only the 10th.
    for (; day <= to && day.startOfDay() < event.end; day = day.addDays(1)) days.insert(dates::isoDate(day));
  }
  return days;
}

QString pageTitle(const l10n::AppLocalizations &l, bool wide, CalendarMode shown, const VisibleRange &range,
                  const CalendarPlace &at) {
  using dates::Skeleton;
  if (shown == CalendarMode::day) return dates::capitalized(dates::formatDay(l, at.selected, Skeleton::MMMMEEEEd));
  if (wide && shown == CalendarMode::week) {
    return dates::formatDay(l, range.start, Skeleton::MMMd) + QStringLiteral(" – ") +
           dates::formatDay(l, range.end(), Skeleton::MMMd);
  }
  return dates::capitalized(dates::formatDay(l, at.focused, Skeleton::yMMMM));
}

bool repeatsEveryDay(const QString &rule) {
  QString rest = rule;
  const qsizetype prefix = rest.indexOf(QLatin1String("RRULE:"));
  if (prefix >= 0) rest.remove(prefix, 6);
  QHash<QString, QString> parts;
  for (const QString &part : rest.split(u';')) {
    const QStringList pieces = part.split(u'=');
    // A piece without exactly one equals sign is skipped, so a trailing semicolon does not spoil
    // the rule.
    if (pieces.size() != 2) continue;
    parts.insert(pieces[0].trimmed().toUpper(), pieces[1].trimmed());
  }
  if (parts.value(QStringLiteral("FREQ")).toUpper() != QLatin1String("DAILY")) return false;
  // The value is compared as text, so INTERVAL=01 does not count as 1.
  if (parts.contains(QStringLiteral("INTERVAL")) && parts.value(QStringLiteral("INTERVAL")) != QLatin1String("1")) {
    return false;
  }
  static const QSet<QString> allowed{"FREQ", "INTERVAL", "COUNT", "UNTIL", "WKST"};
  for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
    if (!allowed.contains(it.key())) return false;
  }
  return true;
}

FoldRest foldRestAt(double offset, double span) {
  // With a span of 200, an offset of 80 settles open, 100 settles folded, and 199.6 already rests
  // folded.
  if (offset <= 0.5) return {false, false};
  if (offset >= span - 0.5) return {true, false};
  return {offset >= span / 2, true};
}

}  // namespace brimgorn::calendar
