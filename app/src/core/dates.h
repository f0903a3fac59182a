// Days, times and repeat rules as the screens show them: the core's "YYYY-MM-DD" days and
// "HH:MM" times read and written on the interface side, and the short English or Vietnamese texts
// beside a task (its day, time, repeat, reminders, deadline, estimate, section), with the moment
// a snooze choice ends. Local means the process's local time zone; days are compared as calendar
// days, so a day of 23 or 25 hours is still one day.
//
// Every function is free of side effects except describeDate and formatDay, which keep one ICU
// formatter per skeleton and locale for the life of the process. Thread-safe (the cache has its own lock), but
// for reading a container's clock, which is the event-loop thread's.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <stdexcept>

#include "app/l10n/app_localizations.h"
#include "app/src/state/container.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn::dates {

using l10n::AppLocalizations;

// What parseIsoDate raises for a text that is not a valid "YYYY-MM-DD" day.
class FormatError : public std::invalid_argument {
 public:
  explicit FormatError(const QString &text);
};

// The app clock: the local time now. Screens read it from their container (tests override
// clockProvider there); its own build gives an empty function, which stands for the system clock.
using Now = std::function<QDateTime()>;
extern const state::Provider<Now> clockProvider;

// "YYYY-MM-DD", zero-padded (the year to 4 digits).
QString isoDate(const QDate &date);
// The day of a "YYYY-MM-DD" text (three runs of decimal digits between "-"); FormatError for any
// other text or a day the calendar does not have.
QDate parseIsoDate(QStringView text);
// The local time and day of `now` (the system clock when empty), and of the clock in
// `container` (the system clock without one).
QDateTime localNow(const Now &now = {});
QDate today(const Now &now = {});
QDateTime localNow(state::Container *container);
QDate today(state::Container *container);
QString hhmm(int hour, int minute);
// The first UTF-16 code unit upper-cased.
QString capitalized(const QString &text);

// "Today", "Tomorrow", "Yesterday" (counted from `today`), else the day in CLDR's pattern for the
// skeleton "MMMEd" (this year) or "yMMMd" (another year) in the table's locale; with a time, a
// space and the time as given.
QString describeDate(const AppLocalizations &l, const QString &isoDay, const QDate &today,
                     const std::optional<QString> &time = std::nullopt);

// The CLDR date skeletons the screens show days in: a short day ("Sun, Mar 3"), the same with
// the year, a month ("March 2024"), a full weekday date ("Sunday, March 3"), a short day without
// its weekday ("Mar 3"), and a weekday's abbreviated ("Sun") and narrow ("S") name.
enum class Skeleton { MMMEd, yMMMd, yMMMM, MMMMEEEEd, MMMd, E, EEEEE };
// The day in CLDR's pattern for the skeleton in the table's locale.
QString formatDay(const AppLocalizations &l, const QDate &day, Skeleton skeleton);
QString describeMinutes(const AppLocalizations &l, int minutes);
// `offset` in minutes from the due time, negative before it.
QString describeReminder(const AppLocalizations &l, int offset);
QString describeRrule(const AppLocalizations &l, const QString &rule);
QString repeatLabel(const AppLocalizations &l, const std::optional<QString> &rule);

struct DeadlineLabel {
  QString text;
  bool urgent = false;
  bool operator==(const DeadlineLabel &) const = default;
};
// Nothing without a deadline.
std::optional<DeadlineLabel> deadlineLabel(const AppLocalizations &l, const std::optional<QString> &deadline,
                                           const QDate &today);

// The section a task is listed under, in display order.
enum class DueBucket { overdue, today, tomorrow, upcoming, someday, done };
QString bucketTitle(const AppLocalizations &l, DueBucket bucket);
// The task's section on `day` (a local calendar day).
DueBucket bucketOf(const bridge::TaskDto &task, const QDate &day);

// When a snooze made at `now` ends, in local time.
QDateTime snoozeTarget(bridge::SnoozeChoice choice, const QDateTime &now);

// The due a task gets when its lantern is lit for today: today, keeping the time and zone
// unless the time of day has already passed (then timeDropped). Nothing for a task without a
// due, with a repeat rule, or already due today.
struct LanternDue {
  bridge::DueDto due;
  bool timeDropped = false;
  bool operator==(const LanternDue &) const = default;
};
std::optional<LanternDue> lanternDue(const bridge::TaskDto &task, const QDateTime &now);

}  // namespace brimgorn::dates
