// The device calendar and the day arithmetic of the calendar and day-plan screens: the events of
// a range of days through the host channel "brimgorn/calendar", which events fall on a day, a
// day's agenda rows, the busy and free spans of the working day, and an event's meeting link.
// The Linux host serves no calendar: the backend answers its access as unavailable without
// asking, so the event lists stay empty and the agenda shows tasks only. All times are local;
// a day runs from its local midnight to the next one, so days of 23 or 25 hours come out right.
// The functions are pure; the providers and the backend are for the event-loop thread only.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <variant>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "bridge_client/dto.h"

namespace brimgorn {

class ChannelMessenger;

class DeviceEvent {
 public:
  QString id;
  QString calendarId;  // empty when the row has none
  QString title;
  QDateTime start;
  // The instant after the last; for an all-day event the local midnight after its last day.
  QDateTime end;
  bool allDay = false;
  std::uint32_t color = kDefaultColor;  // ARGB
  QString account;
  std::optional<QUrl> joinUrl;

  static constexpr std::uint32_t kDefaultColor = 0xFF8FB0FF;

  // Whether the event overlaps the local day.
  bool on(const QDate &day) const;
  // "DeviceEvent(" + id + ")".
  QString toString() const;
  bool operator==(const DeviceEvent &) const = default;
};

enum class CalendarAccess { unknown, granted, denied, unavailable };

struct Span {
  QDateTime start;
  QDateTime end;
  bool operator==(const Span &) const = default;
};

struct TaskRow {
  bridge::OccurrenceDto occurrence;
  bool operator==(const TaskRow &) const = default;
};
struct EventRow {
  DeviceEvent event;
  bool operator==(const EventRow &) const = default;
};
struct FreeRow {
  Span span;
  bool operator==(const FreeRow &) const = default;
};
using AgendaRow = std::variant<TaskRow, EventRow, FreeRow>;

// A row of the host's "events" answer that lacks a required key or holds a value of another type.
class MalformedCalendarRow : public std::runtime_error {
 public:
  explicit MalformedCalendarRow(const QString &why);
};

class DeviceCalendarBackend {
 public:
  virtual ~DeviceCalendarBackend() = default;
  virtual state::Future<CalendarAccess> access() = 0;
  // The events from `from` up to `to`, in the source's order.
  virtual state::Future<QList<DeviceEvent>> events(QDateTime from, QDateTime to) = 0;
};

// The host's calendar over "brimgorn/calendar".
class ChannelCalendarBackend final : public DeviceCalendarBackend {
 public:
  // Over the host's hub `host` (none: no rows), which must outlive it.
  explicit ChannelCalendarBackend(ChannelMessenger *host) : _host(host) {}

  // Unavailable at once: the host serves no calendar, so it is not asked.
  state::Future<CalendarAccess> access() override;
  // "events" with {"from", "to"} in whole milliseconds since the epoch; each row read by
  // device_calendar::eventOfRow. A malformed row fails the whole answer.
  state::Future<QList<DeviceEvent>> events(QDateTime from, QDateTime to) override;

 private:
  // No answer, a host error or a missing handler give no rows; anything else that is not a list
  // of rows fails.
  state::Future<QVariantList> askRows(QDateTime from, QDateTime to);

  ChannelMessenger *_host;
};

// The hidden calendar ids, from the preference "brimgorn.device_calendars.hidden" (none when
// absent), read when first watched. Nothing in this build writes it.
class HiddenCalendars : public state::Notifier<QSet<QString>> {
 public:
  static constexpr const char *kPreferenceKey = "brimgorn.device_calendars.hidden";
  QSet<QString> build(state::Ref ref) override;
};

namespace device_calendar {

// Both days "YYYY-MM-DD", both included.
struct DayRange {
  QString from;
  QString to;
  bool operator<(const DayRange &other) const { return std::tie(from, to) < std::tie(other.from, other.to); }
};

extern const state::Provider<std::shared_ptr<DeviceCalendarBackend>> deviceCalendarBackendProvider;
// Asked once; kept until invalidated (the calendar page does so when the app resumes).
extern const state::AsyncProvider<CalendarAccess> calendarAccessProvider;
extern const state::NotifierProvider<HiddenCalendars> hiddenCalendarsProvider;
// Empty unless access is granted (then the host is not asked); else the events from local
// midnight of `from` to the local midnight after `to`, without those of hidden calendars.
extern const state::AsyncFamily<DayRange, QList<DeviceEvent>> deviceEventsProvider;

// One row of the host's answer; MalformedCalendarRow (or dates::FormatError for a day text that
// is no day) when it does not read.
DeviceEvent eventOfRow(const QVariant &row);

// The events that are not all-day and lie on the day, then the open occurrences with a due
// instant (their estimate long, 30 minutes without one).
QList<Span> busySpans(const QDate &day, const QList<DeviceEvent> &events,
                      const QList<bridge::OccurrenceDto> &occurrences);
// The gaps of at least one hour between 09:00 and 17:00 of the day, from now on (rounded up to
// the quarter hour).
QList<Span> freeSpans(const QDate &day, const QList<Span> &busy, const QDateTime &now);
std::chrono::milliseconds totalOf(const QList<Span> &spans);
// All-day events, then untimed tasks, then timed events, tasks and (when wanted) free spans by
// their start; at equal starts events before tasks before free spans.
QList<AgendaRow> agendaOf(const QDate &day, const QList<bridge::OccurrenceDto> &occurrences,
                          const QList<DeviceEvent> &events, const QDateTime &now, bool withFree);
// The first "https://" link in the texts, in order, whose host is a meeting service's (or one of
// its sub-domains).
std::optional<QUrl> joinUrlOf(const QList<std::optional<QString>> &texts);

}  // namespace device_calendar
}  // namespace brimgorn
