/*
 * Turns days, times, reminder offsets and repeat rules into the short texts beside a task, and
 * works out its section, snooze end and lantern due. Day texts enter through parseIsoDate, so
 * describeDate, deadlineLabel and bucketOf pass on its FormatError. On the way out, formatDay
 * hands a skeleton to formatIn, which looks first among finished texts, then among ICU formatters,
 * with one mutex held over both. The current day or moment comes in as an argument or through a
 * clock function, and an empty function means the system clock.
 */
#include "app/src/core/dates.h"

#include <QRegularExpression>
#include <QStringList>

#include <unicode/dtptngen.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "app/l10n/texts/core.h"

namespace brimgorn::dates {
namespace {

using l10n::CoreTexts;

// Formatters by skeleton + "|" + locale name. ICU builds a pattern generator from the locale's
// CLDR data, which costs far more than formatting: each pair is made once. A SimpleDateFormat
// keeps a calendar it works in, so formatting holds the lock too.
struct Formats {
  std::mutex mutex;
  std::map<QString, std::unique_ptr<icu::SimpleDateFormat>> byKey;
  // The texts already written, by skeleton, locale and day: a long list's rows ask for the same
  // few hundred days again and again, and ICU takes microseconds for each.
  struct Written {
    // Only the pointer is kept, so the characters must outlive the cache, as those of a string
    // literal do.
    const char *skeleton;
    QString locale;
    qint64 day;
    bool operator==(const Written &) const = default;
  };
  struct WrittenHash {
    std::size_t operator()(const Written &w) const {
      // The skeleton is hashed as an address to agree with the defaulted ==, which compares the
      // pointers and not the characters.
      return qHashMulti(0, static_cast<const void *>(w.skeleton), w.locale, w.day);
    }
  };
  std::unordered_map<Written, QString, WrittenHash> written;
};
// On reaching this many texts, formatIn empties the whole map before adding the next one. That
// bounds the memory without tracking which texts are in use; the formatters stay, so refilling
// costs only the formatting.
constexpr std::size_t kMostWritten = 4096;

// The local calendar day of the system clock. Qt re-reads the zone (a stat of /etc/localtime)
// on every local conversion, which is most of what a row's date text costs; here the zone is
// re-read at most once a second, so a changed zone shows within a second.
QDate systemToday() {
  // Starts at a value that no clock reading will equal, so the first call reads the zone.
  static std::atomic<std::int64_t> zoneReadAt{std::numeric_limits<std::int64_t>::min()};
  const std::int64_t second =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  // Among threads arriving in the same second, the first to exchange sees an older value and calls
  // tzset; the others skip it. The call is needed because localtime_r is not required to re-read
  // the zone itself.
  if (zoneReadAt.exchange(second) != second) ::tzset();
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (!::localtime_r(&now, &local)) return QDateTime::currentDateTime().date();
  // std::tm counts years from 1900 and months from 0: 124 and 2 stand for March 2024.
  return QDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

Formats &formatCache() {
  static Formats formats;
  return formats;
}

// Null when ICU has no pattern for the pair (never for "en" and "vi"). Called with the lock held.
icu::SimpleDateFormat *formatFor(Formats &formats, const char *skeleton, const QString &locale) {
  const QString key = QLatin1String(skeleton) + u'|' + locale;
  auto found = formats.byKey.find(key);
  if (found != formats.byKey.end()) return found->second.get();
  const icu::Locale where(locale.toLatin1().constData());
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::DateTimePatternGenerator> generator(
      icu::DateTimePatternGenerator::createInstance(where, status));
  std::unique_ptr<icu::SimpleDateFormat> format;
  if (U_SUCCESS(status)) {
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_SUCCESS(status)) format = std::make_unique<icu::SimpleDateFormat>(pattern, where, status);
    // Days are formatted as the UTC midnight of their calendar day, so no zone moves them.
    if (U_SUCCESS(status)) format->setTimeZone(*icu::TimeZone::getGMT());
  }
  // A failure at any step ends here as null, and the null is stored as well. A pair that ICU
  // cannot serve is therefore tried once, and formatIn writes its days with isoDate from then on.
  if (U_FAILURE(status)) format.reset();
  return formats.byKey.emplace(key, std::move(format)).first->second.get();
}

// `skeleton` is one of this file's literals: the cache tells them apart by address.
QString formatIn(const QDate &day, const char *skeleton, const QString &locale) {
  Formats &cache = formatCache();
  std::lock_guard lock(cache.mutex);
  const Formats::Written key{skeleton, locale, day.toJulianDay()};
  if (auto found = cache.written.find(key); found != cache.written.end()) return found->second;
  icu::SimpleDateFormat *format = formatFor(cache, skeleton, locale);
  if (!format) return isoDate(day);
  icu::UnicodeString out;
  // ICU takes milliseconds since the epoch as a double. Midnight is taken in UTC to match the
  // formatter's GMT zone: 1970-01-02 becomes 86400000 and is written as the 2nd wherever the
  // program runs.
  format->format(static_cast<double>(day.startOfDay(Qt::UTC).toMSecsSinceEpoch()), out);
  // Both libraries hold UTF-16, so the units are copied unchanged; the length is passed because
  // ICU's buffer need not end in a zero.
  QString text(reinterpret_cast<const QChar *>(out.getBuffer()), out.length());
  if (cache.written.size() >= kMostWritten) cache.written.clear();
  cache.written.emplace(key, text);
  return text;
}

// Only a BYDAY part naming exactly Monday to Friday, each once, means weekdays: "…,SA" adds a day.
bool onWeekdays(QStringView rule) {
  if (rule.startsWith(u"RRULE:")) rule = rule.mid(6);
  for (QStringView part : rule.split(u';')) {
    if (!part.startsWith(u"BYDAY=")) continue;
    QList<QStringView> days = part.mid(6).split(u',');
    if (days.size() != 5) return false;
    // Sorting makes the order in the rule irrelevant: "MO,TU,WE,TH,FR" becomes FR, MO, TH, TU, WE,
    // the order of the list below. With the size fixed at five, a repeated day such as
    // "MO,MO,TU,WE,TH" cannot match.
    std::sort(days.begin(), days.end());
    return days == QList<QStringView>{u"FR", u"MO", u"TH", u"TU", u"WE"};
  }
  return false;
}

}  // namespace

FormatError::FormatError(const QString &text)
    : std::invalid_argument("not a YYYY-MM-DD day: \"" + text.toStdString() + "\"") {}

const state::Provider<Now> clockProvider([](state::Ref) { return Now(); });

QString isoDate(const QDate &date) {
  return QStringLiteral("%1-%2-%3")
      .arg(date.year(), 4, 10, QChar(u'0'))
      .arg(date.month(), 2, 10, QChar(u'0'))
      .arg(date.day(), 2, 10, QChar(u'0'));
}

QDate parseIsoDate(QStringView text) {
  const QList<QStringView> parts = text.split(u'-');
  int numbers[3] = {};
  bool ok = parts.size() == 3;
  for (int i = 0; ok && i < 3; ++i) {
    const QStringView part = parts[i];
    // Nine digits always fit an int, so toInt cannot overflow. The characters are tested one by
    // one because toInt alone would also take a sign or surrounding spaces.
    ok = !part.isEmpty() && part.size() <= 9 &&
         std::all_of(part.begin(), part.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    if (ok) numbers[i] = part.toInt();
  }
  // Padding is not required, so "2024-3-5" gives the same day as "2024-03-05". "2024-02-30" passes
  // the digit checks but makes an invalid QDate, which throws below.
  const QDate day = ok ? QDate(numbers[0], numbers[1], numbers[2]) : QDate();
  if (!day.isValid()) throw FormatError(text.toString());
  return day;
}

QDateTime localNow(const Now &now) { return now ? now().toLocalTime() : QDateTime::currentDateTime(); }

// An empty clock goes to systemToday, which avoids Qt's costlier local conversion; a given clock
// is converted to local time before its day is taken.
QDate today(const Now &now) { return now ? localNow(now).date() : systemToday(); }

QDateTime localNow(state::Container *container) { return localNow(container ? container->read(clockProvider) : Now()); }

QDate today(state::Container *container) { return today(container ? container->read(clockProvider) : Now()); }

QString hhmm(int hour, int minute) {
  return QStringLiteral("%1:%2").arg(hour, 2, 10, QChar(u'0')).arg(minute, 2, 10, QChar(u'0'));
}

QString capitalized(const QString &text) {
  if (text.isEmpty()) return text;
  QString out = text;
  out[0] = out[0].toUpper();
  return out;
}

QString describeDate(const AppLocalizations &l, const QString &isoDay, const QDate &today,
                     const std::optional<QString> &time) {
  const CoreTexts &t = CoreTexts::of(l);
  const QDate day = parseIsoDate(isoDay);
  const QDate &now = today;
  QString text;
  if (day == now) {
    text = t.today;
  } else if (day == now.addDays(1)) {
    text = t.tomorrow;
  } else if (day == now.addDays(-1)) {
    text = t.yesterday;
  } else {
    // The calendar year decides, not the distance: seen from 2024-12-30, the day 2025-01-02 is
    // three days off and still shows its year.
    text = formatDay(l, day, day.year() == now.year() ? Skeleton::MMMEd : Skeleton::yMMMd);
  }
  if (time) text += u' ' + *time;
  return text;
}

QString formatDay(const AppLocalizations &l, const QDate &day, Skeleton skeleton) {
  // Each skeleton has its literal in one place, so its address, and with it the cache key, is the
  // same on every call.
  switch (skeleton) {
    case Skeleton::MMMEd:
      return formatIn(day, "MMMEd", l.localeName());
    case Skeleton::yMMMd:
      return formatIn(day, "yMMMd", l.localeName());
    case Skeleton::yMMMM:
      return formatIn(day, "yMMMM", l.localeName());
    case Skeleton::MMMd:
      return formatIn(day, "MMMd", l.localeName());
    case Skeleton::E:
      return formatIn(day, "E", l.localeName());
    case Skeleton::EEEEE:
      return formatIn(day, "EEEEE", l.localeName());
    case Skeleton::MMMMEEEEd:
      break;
  }
  return formatIn(day, "MMMMEEEEd", l.localeName());
}

QString describeMinutes(const AppLocalizations &l, int minutes) {
  const CoreTexts &t = CoreTexts::of(l);
  const int hours = minutes / 60;
  const int rest = ((minutes % 60) + 60) % 60;
  // 95 gives 1 hour and 35 minutes, 120 gives hours alone, and 0 falls through to the last line as
  // 0 minutes.
  if (hours != 0 && rest != 0) return t.hoursMinutes.arg(QString::number(hours), QString::number(rest));
  if (hours != 0) return t.hours.arg(hours);
  return t.minutes.arg(rest);
}

QString describeReminder(const AppLocalizations &l, int offset) {
  const CoreTexts &t = CoreTexts::of(l);
  if (offset == 0) return t.atTimeOfEvent;
  // Widened before the sign is turned, since the lowest int has no positive counterpart.
  const long long m = -static_cast<long long>(offset);
  // The largest unit that divides evenly is used: -2880 reads as 2 days, -120 as 2 hours, and -90
  // stays 90 minutes.
  if (m % 1440 == 0) return t.daysBefore(m / 1440);
  if (m % 60 == 0) return t.hoursBefore(m / 60);
  return t.minutesBefore(m);
}

QString describeRrule(const AppLocalizations &l, const QString &rule) {
  static const QRegularExpression freqPart(QStringLiteral("FREQ=(\\w+)"));
  static const QRegularExpression intervalPart(QStringLiteral("INTERVAL=(\\d+)"));
  const CoreTexts &t = CoreTexts::of(l);
  const QRegularExpressionMatch freqMatch = freqPart.match(rule);
  const QString freq = freqMatch.hasMatch() ? freqMatch.captured(1) : QString();
  long long interval = 1;
  if (const QRegularExpressionMatch m = intervalPart.match(rule); m.hasMatch()) {
    bool ok = false;
    const long long read = m.captured(1).toLongLong(&ok);
    // A number too long for a long long leaves ok false, and the interval stays 1 as if none were
    // given.
    if (ok) interval = read;
  }
  // Tested before the frequencies, because "FREQ=WEEKLY;BYDAY=MO,TU,WE,TH,FR" would otherwise read
  // as every week.
  if (onWeekdays(rule)) return t.weekdays;
  if (freq == u"DAILY") return t.everyDay(interval);
  if (freq == u"WEEKLY") return t.everyWeek(interval);
  if (freq == u"MONTHLY") return t.everyMonth(interval);
  if (freq == u"YEARLY") return t.everyYear(interval);
  // Reached without a FREQ part, or with one not handled above, such as HOURLY.
  return t.repeats;
}

QString repeatLabel(const AppLocalizations &l, const std::optional<QString> &rule) {
  return rule ? describeRrule(l, *rule) : CoreTexts::of(l).doesNotRepeat;
}

std::optional<DeadlineLabel> deadlineLabel(const AppLocalizations &l, const std::optional<QString> &deadline,
                                           const QDate &today) {
  if (!deadline) return std::nullopt;
  const CoreTexts &t = CoreTexts::of(l);
  // Counted from today to the deadline, so a past one is negative. With today at 2024-03-10, 03-09
  // gives -1 and has passed, 03-13 gives 3 and is still urgent, and 03-14 gives 4 and is shown by
  // its date.
  const long long days = today.daysTo(parseIsoDate(*deadline));
  if (days < 0) return DeadlineLabel{t.deadlinePassed, true};
  if (days == 0) return DeadlineLabel{t.deadlineToday, true};
  if (days <= 3) return DeadlineLabel{t.daysToDeadline(days), true};
  return DeadlineLabel{t.deadlineOn.arg(describeDate(l, *deadline, today)), false};
}

QString bucketTitle(const AppLocalizations &l, DueBucket bucket) {
  const CoreTexts &t = CoreTexts::of(l);
  switch (bucket) {
    case DueBucket::overdue:
      return t.overdue;
    case DueBucket::today:
      return t.today;
    case DueBucket::tomorrow:
      return t.tomorrow;
    case DueBucket::upcoming:
      return t.upcoming;
    case DueBucket::someday:
      return t.noDate;
    case DueBucket::done:
      break;
  }
  return t.done;
}

DueBucket bucketOf(const bridge::TaskDto &task, const QDate &day) {
  // Comes before any date is read, so a finished task is never listed as overdue, however old its
  // next date.
  if (task.done) return DueBucket::done;
  // A task with a due but no next date has no occurrence left.
  if (!task.nextDate) return task.due ? DueBucket::done : DueBucket::someday;
  const QDate next = parseIsoDate(*task.nextDate);
  if (next < day) return DueBucket::overdue;
  if (next == day) return DueBucket::today;
  if (next == day.addDays(1)) return DueBucket::tomorrow;
  return DueBucket::upcoming;
}

QDateTime snoozeTarget(bridge::SnoozeChoice choice, const QDateTime &now) {
  const QDateTime local = now.toLocalTime();
  const QDate day = local.date();
  switch (choice) {
    case bridge::SnoozeChoice::hour:
      break;
    case bridge::SnoozeChoice::tonight: {
      const QDateTime evening(day, QTime(18, 0));
      // At 17:59 this gives 18:00 today. From 18:00 on the evening is no longer ahead, and the
      // choice falls back to an hour from now: 21:30 gives 22:30.
      if (evening > local) return evening;
      break;
    }
    case bridge::SnoozeChoice::tomorrow:
      // Built from a day and a wall-clock time, not by adding hours, so it stays 9:00 when the
      // clocks change overnight.
      return QDateTime(day.addDays(1), QTime(9, 0));
    case bridge::SnoozeChoice::nextWeek:
      // Monday is 1: the next Monday, a whole week ahead on a Monday.
      return QDateTime(day.addDays(8 - day.dayOfWeek()), QTime(9, 0));
  }
  return local.addSecs(3600);
}

std::optional<LanternDue> lanternDue(const bridge::TaskDto &task, const QDateTime &now) {
  if (!task.due || task.rrule) return std::nullopt;
  const QDateTime local = now.toLocalTime();
  const QString todayText = isoDate(local.date());
  // Compared as text against isoDate's padded form; the due date is never parsed here, so this
  // function raises no FormatError.
  if (task.due->date == todayText) return std::nullopt;
  bool passed = false;
  if (task.due->time) {
    const QStringList parts = task.due->time->split(u':');
    // A time that does not split into two parts leaves passed false and is carried over as it
    // stands.
    if (parts.size() == 2) {
      const int hour = parts[0].toInt();  // 0 when it is no number
      const int minute = parts[1].toInt();
      // Both sides are minutes since midnight, and the current minute counts as passed: at 14:30
      // (870) a due time of 14:30 is dropped, while 14:31 is kept.
      passed = local.time().hour() * 60 + local.time().minute() >= hour * 60 + minute;
    }
  }
  bridge::DueDto due{.date = todayText};
  // The zone goes with the time: once the time has passed both stay unset, and the due is today's
  // date alone.
  if (!passed) {
    due.time = task.due->time;
    due.timezone = task.due->timezone;
  }
  return LanternDue{std::move(due), passed};
}

}  // namespace brimgorn::dates
