/*
 * Reads calendar rows from the host into events and works out a day's agenda, busy time and free
 * time from them. A watch on the events provider runs loadDeviceEvents, which waits for the access
 * answer, then has the backend fetch rows, turn each one into an event and drop those of hidden
 * calendars. The agenda side keeps no state: agendaOf picks the day's events, hands them to
 * busySpans, feeds the result to freeSpans and merges everything by start. Spans and events are
 * half-open throughout, so one that ends at an instant does not collide with one that starts
 * there.
 */
#include "app/src/services/device_calendar.h"

#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTime>
#include <QVariantMap>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "app/src/core/dates.h"
#include "app/src/core/host_channel.h"
#include "app/src/state/coroutine.h"

namespace brimgorn {
namespace {

using bridge::OccurrenceDto;

// Compared with >=, so a gap of exactly one hour still counts.
constexpr qint64 kShortestFreeMs = 60 * 60 * 1000;
constexpr int kUntimedEstimateMinutes = 30;
constexpr int kWorkStartHour = 9;
constexpr int kWorkEndHour = 17;

// Entries are lower case and carry no leading dot, because joinUrlOf compares them with a
// lower-cased host and adds the dot itself for sub-domains.
const QStringList &meetingHosts() {
  static const QStringList hosts{QStringLiteral("zoom.us"), QStringLiteral("teams.microsoft.com"),
                                 QStringLiteral("teams.live.com"), QStringLiteral("meet.google.com"),
                                 QStringLiteral("webex.com")};
  return hosts;
}

// A day's first instant, and the next day's: never a fixed 24 hours, which is off by one on the
// days the clocks change.
QDateTime localDayStart(const QDate &day) { return day.startOfDay(); }
QDateTime nextLocalDayStart(const QDate &day) { return day.addDays(1).startOfDay(); }

QDateTime localOfEpochMs(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms); }

// ---- row reading ----

// A value the row does not hold (or holds as nothing).
bool rowValueAbsent(const QVariant &value) { return !value.isValid() || value.isNull(); }

// Being noreturn lets rowNumber end in this call without a return value after it.
[[noreturn]] void malformedRow(const char *key, const char *what) {
  throw MalformedCalendarRow(QStringLiteral("\"%1\" %2").arg(QString::fromLatin1(key), QString::fromLatin1(what)));
}

// Only absence is refused: an empty text under the key passes.
template <class T>
T requiredInRow(const std::optional<T> &value, const char *key) {
  if (!value) malformedRow(key, "is missing");
  return *value;
}

// Absent gives nullopt, while a value of another type throws instead of being converted, so a
// number under a text key fails the row. The other two readers follow the same rule.
std::optional<QString> rowText(const QVariantMap &row, const char *key) {
  const QVariant value = row.value(QString::fromLatin1(key));
  if (rowValueAbsent(value)) return std::nullopt;
  if (value.typeId() != QMetaType::QString) malformedRow(key, "is not a text");
  return value.toString();
}

// A number as a whole count; a fraction is cut towards zero.
std::optional<qint64> rowNumber(const QVariantMap &row, const char *key) {
  const QVariant value = row.value(QString::fromLatin1(key));
  if (rowValueAbsent(value)) return std::nullopt;
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
      return value.toLongLong();
    case QMetaType::ULongLong: {
      const qulonglong number = value.toULongLong();
      // Larger values would not fit the signed result, so they fall through to the error below.
      if (number <= qulonglong(std::numeric_limits<qint64>::max())) return static_cast<qint64>(number);
      break;
    }
    case QMetaType::Double: {
      const double number = value.toDouble();
      // Below 9.0e15 a double still holds every whole number exactly and the cast cannot overflow;
      // NaN and infinities are refused. For example, 12.9 gives 12 and -3.7 gives -3.
      if (std::isfinite(number) && std::abs(number) < 9.0e15) return static_cast<qint64>(std::trunc(number));
      break;
    }
    default:
      break;
  }
  malformedRow(key, "is not a number");
}

std::optional<bool> rowFlag(const QVariantMap &row, const char *key) {
  const QVariant value = row.value(QString::fromLatin1(key));
  if (rowValueAbsent(value)) return std::nullopt;
  if (value.typeId() != QMetaType::Bool) malformedRow(key, "is not a boolean");
  return value.toBool();
}

// ---- agenda ----

struct TimedAgendaRow {
  // The sort key sits beside the row because each kind of AgendaRow holds its start in a different
  // place.
  QDateTime key;
  AgendaRow row;
};

// A coroutine, so ref and range are taken by value: references could dangle once it suspends. The
// shared pointer likewise keeps the backend alive until the fetch is done.
state::Future<QList<DeviceEvent>> loadDeviceEvents(state::Ref ref, device_calendar::DayRange range) {
  const std::shared_ptr<DeviceCalendarBackend> backend = ref.watch(device_calendar::deviceCalendarBackendProvider);
  state::Future<CalendarAccess> asking = ref.watchFuture(device_calendar::calendarAccessProvider);
  const CalendarAccess access = co_await asking;
  if (access != CalendarAccess::granted) co_return QList<DeviceEvent>{};
  // Watched only after access is granted; without it neither the preference nor the backend's
  // events are touched.
  const QSet<QString> hidden = ref.watch(device_calendar::hiddenCalendarsProvider);
  const QDateTime from = localDayStart(dates::parseIsoDate(range.from));
  const QDateTime to = nextLocalDayStart(dates::parseIsoDate(range.to));
  state::Future<QList<DeviceEvent>> fetching = backend->events(from, to);
  QList<DeviceEvent> events = co_await fetching;
  events.removeIf([&hidden](const DeviceEvent &event) { return hidden.contains(event.calendarId); });
  co_return events;
}

}  // namespace

MalformedCalendarRow::MalformedCalendarRow(const QString &why)
    : std::runtime_error(QStringLiteral("malformed calendar row: %1").arg(why).toStdString()) {}

// Both comparisons are strict: an event from 22:00 to midnight is on its own day but not on the
// next, and one from 23:00 to 01:00 is on both.
bool DeviceEvent::on(const QDate &day) const { return start < nextLocalDayStart(day) && end > localDayStart(day); }

QString DeviceEvent::toString() const { return QStringLiteral("DeviceEvent(") + id + QLatin1Char(')'); }

state::Future<CalendarAccess> ChannelCalendarBackend::access() {
  return state::Future<CalendarAccess>::ready(CalendarAccess::unavailable);
}

state::Future<QVariantList> ChannelCalendarBackend::askRows(QDateTime from, QDateTime to) {
  const HostChannel channel(_host, QStringLiteral("brimgorn/calendar"));
  state::Future<QVariant> asking = channel.invoke(
      QStringLiteral("events"),
      QVariantMap{{QStringLiteral("from"), from.toMSecsSinceEpoch()}, {QStringLiteral("to"), to.toMSecsSinceEpoch()}});
  QVariant answer;
  // Only these two exceptions become an empty list; any other one passes on to whoever awaits the
  // result.
  try {
    answer = co_await asking;
  } catch (const HostChannelError &) {
    co_return QVariantList{};
  } catch (const HostChannelMissing &) {
    co_return QVariantList{};
  }
  if (rowValueAbsent(answer)) co_return QVariantList{};
  if (answer.typeId() != QMetaType::QVariantList) throw MalformedCalendarRow(QStringLiteral("the answer is no list"));
  co_return answer.toList();
}

state::Future<QList<DeviceEvent>> ChannelCalendarBackend::events(QDateTime from, QDateTime to) {
  state::Future<QVariantList> asking = askRows(std::move(from), std::move(to));
  const QVariantList rows = co_await asking;
  QList<DeviceEvent> events;
  events.reserve(rows.size());
  // An exception from one row leaves the loop, so no partial list is returned.
  for (const QVariant &row : rows) events.append(device_calendar::eventOfRow(row));
  co_return events;
}

// Watches no other provider. A stored single text reads as a list of one id, and duplicate ids
// collapse in the set.
QSet<QString> HiddenCalendars::build(state::Ref) {
  const QVariant stored = QSettings().value(QString::fromLatin1(kPreferenceKey));
  if (!stored.isValid()) return {};
  const QStringList ids = stored.toStringList();
  return QSet<QString>(ids.begin(), ids.end());
}

namespace device_calendar {

const state::Provider<std::shared_ptr<DeviceCalendarBackend>> deviceCalendarBackendProvider(
    [](state::Ref ref) -> std::shared_ptr<DeviceCalendarBackend> {
      return std::make_shared<ChannelCalendarBackend>(ref.watch(hostMessengerProvider));
    });

const state::AsyncProvider<CalendarAccess> calendarAccessProvider([](state::Ref ref) {
  return ref.watch(deviceCalendarBackendProvider)->access();
});

const state::NotifierProvider<HiddenCalendars> hiddenCalendarsProvider([] {
  return std::make_shared<HiddenCalendars>();
});

const state::AsyncFamily<DayRange, QList<DeviceEvent>> deviceEventsProvider([](state::Ref ref, const DayRange &range) {
  return loadDeviceEvents(std::move(ref), range);
});

DeviceEvent eventOfRow(const QVariant &value) {
  if (value.typeId() != QMetaType::QVariantMap) throw MalformedCalendarRow(QStringLiteral("the row is no map"));
  const QVariantMap row = value.toMap();
  DeviceEvent event;
  event.id = requiredInRow(rowText(row, "id"), "id");
  event.calendarId = rowText(row, "calendarId").value_or(QString());
  event.title = rowText(row, "title").value_or(QString());
  // A missing flag compares unequal to true, so the event counts as timed and then needs "start"
  // and "end".
  event.allDay = rowFlag(row, "allDay") == std::optional(true);
  // Every key present must hold its type, whichever kind of event the row is.
  const std::optional<QString> startDay = rowText(row, "startDay");
  const std::optional<QString> endDay = rowText(row, "endDay");
  const std::optional<qint64> start = rowNumber(row, "start");
  const std::optional<qint64> end = rowNumber(row, "end");
  if (event.allDay) {
    // All-day events come as day texts, not instants, so they keep their dates in whatever zone
    // the device is. The same day in both keys spans one whole local day.
    event.start = localDayStart(dates::parseIsoDate(requiredInRow(startDay, "startDay")));
    // The last day is included: its end is the next local midnight.
    event.end = nextLocalDayStart(dates::parseIsoDate(requiredInRow(endDay, "endDay")));
  } else {
    event.start = localOfEpochMs(requiredInRow(start, "start"));
    event.end = localOfEpochMs(requiredInRow(end, "end"));
  }
  if (const std::optional<qint64> color = rowNumber(row, "color")) {
    // Keeps the low 32 bits, so a colour sent as a signed number comes out right: -7360257 becomes
    // 0xFF8FB0FF.
    event.color = static_cast<std::uint32_t>(*color);
  }
  event.account = rowText(row, "account").value_or(QString());
  // The order sets the priority: a meeting link in "url" wins over one in "location", and that
  // over one in "notes".
  event.joinUrl = joinUrlOf({rowText(row, "url"), rowText(row, "location"), rowText(row, "notes")});
  return event;
}

// Spans are neither sorted, merged nor clipped to the day, and occurrences are not checked against
// it; freeSpans copes with all of that.
QList<Span> busySpans(const QDate &day, const QList<DeviceEvent> &events, const QList<OccurrenceDto> &occurrences) {
  QList<Span> busy;
  for (const DeviceEvent &event : events) {
    if (!event.allDay && event.on(day)) busy.append({event.start, event.end});
  }
  for (const OccurrenceDto &occurrence : occurrences) {
    if (!occurrence.dueAt || occurrence.done) continue;
    const QDateTime start = localOfEpochMs(*occurrence.dueAt);
    const int minutes = occurrence.estimateMin ? *occurrence.estimateMin : kUntimedEstimateMinutes;
    busy.append({start, start.addSecs(qint64{minutes} * 60)});
  }
  return busy;
}

// Walks the busy spans by start, with the cursor at the end of the busy time seen so far. With now
// before 09:00 and busy 10:00-12:00, 11:00-11:30 and 12:30-13:00, it yields 09:00-10:00 and
// 13:00-17:00: the second span is swallowed by the first, and the half hour from 12:00 is too
// short.
QList<Span> freeSpans(const QDate &day, const QList<Span> &busy, const QDateTime &now) {
  const QDateTime windowStart(day, QTime(kWorkStartHour, 0));
  const QDateTime windowEnd(day, QTime(kWorkEndHour, 0));
  QDateTime cursor = windowStart;
  if (now > windowStart) {
    // The next quarter hour of the current hour; seconds do not count.
    const int quarters = (now.time().minute() + 14) / 15;
    cursor = QDateTime(now.date(), QTime(now.time().hour(), 0)).addSecs(qint64{quarters} * 15 * 60);
    // Also covers a day already past, since the cursor is then on a later date.
    if (!(cursor < windowEnd)) return {};
  }
  QList<Span> sorted = busy;
  std::stable_sort(sorted.begin(), sorted.end(), [](const Span &a, const Span &b) { return a.start < b.start; });
  QList<Span> free;
  for (const Span &span : sorted) {
    // Skips spans that are already over or lie inside an earlier one, so the cursor never moves
    // back.
    if (!(span.end > cursor)) continue;
    if (!(span.start < windowEnd)) break;
    // Negative when the span began before the cursor, so an overlap adds no gap.
    if (cursor.msecsTo(span.start) >= kShortestFreeMs) free.append({cursor, span.start});
    cursor = span.end;
    if (!(cursor < windowEnd)) return free;
  }
  if (cursor.msecsTo(windowEnd) >= kShortestFreeMs) free.append({cursor, windowEnd});
  return free;
}

// Overlapping spans are counted once each, not merged; an empty list gives zero.
std::chrono::milliseconds totalOf(const QList<Span> &spans) {
  std::chrono::milliseconds total{0};
  for (const Span &span : spans) total += std::chrono::milliseconds(span.start.msecsTo(span.end));
  return total;
}

QList<AgendaRow> agendaOf(const QDate &day, const QList<OccurrenceDto> &occurrences, const QList<DeviceEvent> &events,
                          const QDateTime &now, bool withFree) {
  QList<AgendaRow> rows;
  // With nothing to merge, the occurrences keep the caller's order, timed ones included; they are
  // not sorted here.
  if (!withFree && events.isEmpty()) {
    for (const OccurrenceDto &occurrence : occurrences) rows.append(TaskRow{occurrence});
    return rows;
  }
  QList<DeviceEvent> ofDay;
  for (const DeviceEvent &event : events) {
    if (event.on(day)) ofDay.append(event);
  }
  std::vector<TimedAgendaRow> timed;
  for (const DeviceEvent &event : ofDay) {
    if (!event.allDay) timed.push_back({event.start, EventRow{event}});
  }
  for (const OccurrenceDto &occurrence : occurrences) {
    if (occurrence.dueAt) timed.push_back({localOfEpochMs(*occurrence.dueAt), TaskRow{occurrence}});
  }
  if (withFree) {
    // Finished tasks still get their own row, but busySpans leaves them out, so a free span may
    // cover their time.
    for (const Span &span : freeSpans(day, busySpans(day, ofDay, occurrences), now)) {
      timed.push_back({span.start, FreeRow{span}});
    }
  }
  // Must be stable: the order of insertion above is what settles equal starts.
  std::stable_sort(timed.begin(), timed.end(),
                   [](const TimedAgendaRow &a, const TimedAgendaRow &b) { return a.key < b.key; });
  for (const DeviceEvent &event : ofDay) {
    if (event.allDay) rows.append(EventRow{event});
  }
  for (const OccurrenceDto &occurrence : occurrences) {
    if (!occurrence.dueAt) rows.append(TaskRow{occurrence});
  }
  for (TimedAgendaRow &row : timed) rows.append(std::move(row.row));
  return rows;
}

std::optional<QUrl> joinUrlOf(const QList<std::optional<QString>> &texts) {
  // Case-sensitive on purpose: only the exact lower-case prefix counts.
  static const QRegularExpression link(QStringLiteral("https://[^\\s<>\"]+"),
                                       QRegularExpression::UseUnicodePropertiesOption);
  for (const std::optional<QString> &text : texts) {
    if (!text) continue;
    QRegularExpressionMatchIterator matches = link.globalMatch(*text);
    while (matches.hasNext()) {
      // Tolerant parsing: real meeting links carry raw characters such as "{" or "|".
      const QUrl url(matches.next().captured(0));
      if (!url.isValid() || url.host().isEmpty()) continue;
      const QString host = url.host().toLower();
      for (const QString &meeting : meetingHosts()) {
        // The added dot makes the match end on a label boundary: "us02web.zoom.us" counts,
        // "notzoom.us" does not. Only the host is compared, so a meeting address inside another
        // link's path or query has no effect.
        if (host == meeting || host.endsWith(QLatin1Char('.') + meeting)) return url;
      }
    }
  }
  return std::nullopt;
}

}  // namespace device_calendar
}  // namespace brimgorn
