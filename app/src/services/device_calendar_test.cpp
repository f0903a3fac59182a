// The device calendar: the day arithmetic in New York's local time (a pinned zone rule, so the
// two clock-change days are 23 and 25 hours long whatever tzdata the machine has), the host's
// row format, the meeting links, and the providers on a fake backend and on a fake host channel.
#include "app/src/services/device_calendar.h"

#include <QSettings>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <limits>

#include "app/src/core/dates.h"
#include "app/src/core/host_channel.h"
#include "host/local_channel_hub.h"
#include "tests/support/await.h"
#include "tests/support/local_zone.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using bridge::OccurrenceDto;
using namespace device_calendar;
using testing::await;

// New York's rule since 2007: summer time from the second Sunday of March to the first Sunday of
// November. In 2026 the clocks move on 8 March (23-hour day) and 1 November (25-hour day).
constexpr const char *kNewYorkRule = "NYC5NYD,M3.2.0,M11.1.0";
const QDate kSpringForward(2026, 3, 8);
const QDate kFallBack(2026, 11, 1);
// Well inside summer time and away from both changes, so a test on this day sees an ordinary 24
// hours.
const QDate kPlainDay(2026, 6, 10);

// No zone is named: QDateTime takes the process's local zone. The result is New York time only
// while the NewYorkTime fixture is alive, so call this from inside its tests.
QDateTime local(const QDate &day, int hour, int minute = 0, int second = 0) {
  return QDateTime(day, QTime(hour, minute, second));
}

DeviceEvent timedEvent(const QString &id, const QDateTime &start, const QDateTime &end) {
  DeviceEvent event;
  event.id = id;
  event.start = start;
  event.end = end;
  return event;
}

// `last` is included, and the end is the start of the day after it. With first and last both 10
// June, the event runs from 10 June 00:00 to 11 June 00:00. Both ends come from startOfDay()
// instead of adding 24 hours, so the length stays right on a clock-change day.
DeviceEvent allDayEvent(const QString &id, const QDate &first, const QDate &last) {
  DeviceEvent event;
  event.id = id;
  event.allDay = true;
  event.start = first.startOfDay();
  event.end = last.addDays(1).startOfDay();
  return event;
}

// The id doubles as the title, so one word names a task in the expected lists. Without a due time
// `dueAt` stays unset, which makes the task untimed; with one it holds UTC milliseconds, not a
// local time.
OccurrenceDto occurrence(const QString &id, std::optional<QDateTime> due, bool done = false,
                         std::optional<std::uint16_t> estimate = std::nullopt) {
  OccurrenceDto o;
  o.taskId = id;
  o.title = id;
  if (due) o.dueAt = due->toMSecsSinceEpoch();
  o.done = done;
  o.estimateMin = estimate;
  return o;
}

// What a row of the agenda is, as a short text: "event:a", "task:b", "free:12:00-17:00".
QString describe(const AgendaRow &row) {
  if (const auto *task = std::get_if<TaskRow>(&row)) return QStringLiteral("task:") + task->occurrence.taskId;
  if (const auto *event = std::get_if<EventRow>(&row)) return QStringLiteral("event:") + event->event.id;
  // Anything that is neither a task nor an event must be a free row; std::get throws if the
  // variant holds something else, so a new kind of row fails loudly here.
  const Span &span = std::get<FreeRow>(row).span;
  return QStringLiteral("free:%1-%2").arg(span.start.toString("HH:mm"), span.end.toString("HH:mm"));
}

QStringList describe(const QList<AgendaRow> &rows) {
  QStringList out;
  for (const AgendaRow &row : rows) out.append(describe(row));
  return out;
}

// Only hours and minutes are printed. A wrong date or stray seconds would not show in the text, so
// a test that cares about those has to compare the times themselves.
QStringList describe(const QList<Span> &spans) {
  QStringList out;
  for (const Span &span : spans) {
    out.append(QStringLiteral("%1-%2").arg(span.start.toString("HH:mm"), span.end.toString("HH:mm")));
  }
  return out;
}

// The zone is a member of the base fixture, so it is in place before the test body and before the
// members of any derived fixture, and it outlasts them all.
class NewYorkTime : public ::testing::Test {
 private:
  testing::ScopedLocalZone _zone{kNewYorkRule};
};

// ---- days ----

TEST_F(NewYorkTime, AnEventLiesOnADayWhenItOverlapsItsLocalMidnights) {
  struct Case {
    const char *name;
    QDateTime start, end;
    QDate day;
    bool on;
  };
  const QDate jan10(2026, 1, 10), jan11(2026, 1, 11);
  // A day and an event are both half-open. An event from 22:00 to 00:00 ends exactly where 11
  // January starts, so it lies on the 10th only. The clock-change cases tell real midnights from a
  // fixed 24 hours: 8 March 00:00 plus 24 hours is 01:00 on the 9th, which would wrongly claim the
  // 00:30 event, while 1 November 00:00 plus 24 hours is 23:00 the same day, which would lose the
  // one at 23:30.
  const std::initializer_list<Case> cases{
      {"23:00-01:00, first day", local(jan10, 23), local(jan11, 1), jan10, true},
      {"23:00-01:00, second day", local(jan10, 23), local(jan11, 1), jan11, true},
      {"23:00-01:00, the day after", local(jan10, 23), local(jan11, 1), jan11.addDays(1), false},
      {"23:00-01:00, the day before", local(jan10, 23), local(jan11, 1), jan10.addDays(-1), false},
      {"ends at midnight, its day", local(jan10, 22), local(jan11, 0), jan10, true},
      {"ends at midnight, the next day", local(jan10, 22), local(jan11, 0), jan11, false},
      // The 23-hour day ends at 00:00, not at 01:00 of the next day.
      {"00:30 after the spring change, the change day", local(kSpringForward.addDays(1), 0, 30),
       local(kSpringForward.addDays(1), 1), kSpringForward, false},
      {"00:30 after the spring change, its day", local(kSpringForward.addDays(1), 0, 30),
       local(kSpringForward.addDays(1), 1), kSpringForward.addDays(1), true},
      // The 25-hour day still holds its last hour.
      {"23:30 on the autumn change day", local(kFallBack, 23, 30), local(kFallBack, 23, 45), kFallBack, true},
      {"23:30 on the autumn change day, the next day", local(kFallBack, 23, 30), local(kFallBack, 23, 45),
       kFallBack.addDays(1), false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(timedEvent("e", c.start, c.end).on(c.day), c.on);
  }
  EXPECT_EQ(timedEvent("abc", local(jan10, 9), local(jan10, 10)).toString(), "DeviceEvent(abc)");
}

TEST_F(NewYorkTime, AnAllDayRowLastsItsDaysUpToTheNextLocalMidnight) {
  struct Case {
    QDate day;
    int hours;
  };
  for (const Case &c : {Case{kPlainDay, 24}, Case{kSpringForward, 23}, Case{kFallBack, 25}}) {
    SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
    const QString text = c.day.toString(Qt::ISODate);
    // The row has the same text for both days: "endDay" names the last day itself, so one day
    // yields a full day and not an empty span. The instants "start" and "end" are left out, which
    // an all-day row allows.
    const DeviceEvent event =
        eventOfRow(QVariantMap{{"id", "a"}, {"allDay", true}, {"startDay", text}, {"endDay", text}});
    EXPECT_TRUE(event.allDay);
    EXPECT_EQ(event.start, local(c.day, 0));
    EXPECT_EQ(event.end, local(c.day.addDays(1), 0));
    // secsTo() counts elapsed seconds, not clock readings: midnight to midnight is 82800 on 8
    // March and 90000 on 1 November.
    EXPECT_EQ(event.start.secsTo(event.end), c.hours * 3600);
    EXPECT_TRUE(event.on(c.day));
    EXPECT_FALSE(event.on(c.day.addDays(1)));
  }
}

// ---- the host's rows ----

TEST_F(NewYorkTime, ARowReadsWithItsDefaults) {
  const QDateTime start = local(kPlainDay, 9, 30);
  // The start goes in as a 64-bit integer and the end as a double, because the reader has to
  // accept both number types. Every optional key is left out, so the checks below pin the
  // defaults: empty texts, a fixed colour and no link.
  const DeviceEvent bare = eventOfRow(QVariantMap{
      {"id", "e1"}, {"start", start.toMSecsSinceEpoch()}, {"end", double(start.addSecs(1800).toMSecsSinceEpoch())}});
  EXPECT_EQ(bare.id, "e1");
  EXPECT_EQ(bare.calendarId, "");
  EXPECT_EQ(bare.title, "");
  EXPECT_EQ(bare.account, "");
  EXPECT_FALSE(bare.allDay);
  EXPECT_EQ(bare.start, start);
  EXPECT_EQ(bare.end, start.addSecs(1800));
  EXPECT_EQ(bare.color, 0xFF8FB0FFu);
  EXPECT_FALSE(bare.joinUrl);

  // Here start equals end, so a row of zero length is valid. "notes" is present without a value
  // and counts as missing, while the link is picked out of the middle of "location". The colour is
  // passed in 64 bits because 0xFF112233 is 4279312947, more than a signed 32-bit integer holds.
  const DeviceEvent full = eventOfRow(QVariantMap{{"id", "e2"},
                                                  {"calendarId", "work"},
                                                  {"title", "Stand-up"},
                                                  {"allDay", false},
                                                  {"start", start.toMSecsSinceEpoch()},
                                                  {"end", start.toMSecsSinceEpoch()},
                                                  {"color", qint64(0xFF112233)},
                                                  {"account", "me@example.com"},
                                                  {"location", "Room 4 https://zoom.us/j/42"},
                                                  {"notes", QVariant()}});
  EXPECT_EQ(full.calendarId, "work");
  EXPECT_EQ(full.title, "Stand-up");
  EXPECT_EQ(full.account, "me@example.com");
  EXPECT_EQ(full.color, 0xFF112233u);
  EXPECT_EQ(full.joinUrl, QUrl("https://zoom.us/j/42"));
  // Only exactly true makes an all-day event; a timed row then needs no days.
  EXPECT_FALSE(eventOfRow(QVariantMap{{"id", "e3"}, {"start", 0}, {"end", 0}}).allDay);
  // A null value is not the same as a missing key: the map does contain "allDay", and the reader
  // must still take it as false instead of refusing it as no boolean. The end also arrives as an
  // unsigned 64-bit number.
  const DeviceEvent nullFlag = eventOfRow(
      QVariantMap{{"id", "e4"}, {"allDay", QVariant::fromValue(nullptr)}, {"start", 0}, {"end", qulonglong(60000)}});
  EXPECT_FALSE(nullFlag.allDay) << "a null \"allDay\" is false";
  EXPECT_EQ(nullFlag.end.toMSecsSinceEpoch(), 60000);
  EXPECT_EQ(eventOfRow(QVariantMap{{"id", "e5"}, {"start", 0}, {"end", 0}, {"color", qulonglong(0xFF445566)}}).color,
            0xFF445566u);
}

// Which failure a row raised: "malformed: <why>", "day format", "other", or "none".
QString failureOf(const QVariant &row) {
  try {
    eventOfRow(row);
  } catch (const MalformedCalendarRow &e) {
    return QStringLiteral("malformed: ") + QString::fromStdString(e.what());
  } catch (const dates::FormatError &) {
    return QStringLiteral("day format");
  } catch (...) {
    return QStringLiteral("other");
  }
  return QStringLiteral("none");
}

TEST_F(NewYorkTime, AMalformedRowIsAnError) {
  struct Case {
    const char *name;
    QVariant row;
    const char *failure;
  };
  // A valid timed row. Each case built on it changes a single key, so the failure can come from
  // that key alone.
  const QVariantMap timed{{"id", "e"}, {"start", 0}, {"end", 0}};
  // The row is taken by value, so the shared base map is never changed from one case to the next.
  // An invalid QVariant, written {} in the table, removes the key; a valid one replaces or adds
  // it. So "id" with {} gives "is missing", and "id" with 7 gives "is not a text".
  const auto with = [](QVariantMap row, const char *key, QVariant value) {
    if (value.isValid()) {
      row.insert(QString::fromLatin1(key), value);
    } else {
      row.remove(QString::fromLatin1(key));
    }
    return QVariant(row);
  };
  // The valid all-day counterpart: it carries days and no instants.
  const QVariantMap allDay{{"id", "e"}, {"allDay", true}, {"startDay", "2026-06-10"}, {"endDay", "2026-06-10"}};
  // The expected texts open with "malformed: " from failureOf() and go on with the exception's own
  // message. Types are strict: QVariant could convert the text "0" or the boolean true to a
  // number, yet both are refused. The largest unsigned 64-bit value does not fit a signed one, so
  // it is no valid instant either. "2026-13-01" is a text and passes the type check, then fails as
  // a day, hence the other exception type.
  const std::initializer_list<Case> cases{
      {"no map", QVariant(QStringLiteral("e")), "malformed: malformed calendar row: the row is no map"},
      {"no id", with(timed, "id", {}), "malformed: malformed calendar row: \"id\" is missing"},
      {"id not text", with(timed, "id", 7), "malformed: malformed calendar row: \"id\" is not a text"},
      {"timed without end", with(timed, "end", {}), "malformed: malformed calendar row: \"end\" is missing"},
      {"start as text", with(timed, "start", "0"), "malformed: malformed calendar row: \"start\" is not a number"},
      {"start past the whole numbers", with(timed, "start", std::numeric_limits<qulonglong>::max()),
       "malformed: malformed calendar row: \"start\" is not a number"},
      {"title not text", with(timed, "title", 3), "malformed: malformed calendar row: \"title\" is not a text"},
      {"allDay not a boolean", with(timed, "allDay", "true"),
       "malformed: malformed calendar row: \"allDay\" is not a boolean"},
      {"color not a number", with(timed, "color", "red"),
       "malformed: malformed calendar row: \"color\" is not a number"},
      {"url not text", with(timed, "url", 1), "malformed: malformed calendar row: \"url\" is not a text"},
      // The day keys are checked on a timed row too, and the instants on an all-day row.
      {"startDay a number on a timed row", with(timed, "startDay", 5),
       "malformed: malformed calendar row: \"startDay\" is not a text"},
      {"end a boolean on an all-day row", with(allDay, "end", true),
       "malformed: malformed calendar row: \"end\" is not a number"},
      {"all-day without startDay", with(allDay, "startDay", {}),
       "malformed: malformed calendar row: \"startDay\" is missing"},
      {"all-day without endDay", with(allDay, "endDay", {}),
       "malformed: malformed calendar row: \"endDay\" is missing"},
      {"all-day endDay not a day", with(allDay, "endDay", "2026-13-01"), "day format"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.row), QString::fromUtf8(c.failure));
  }
}

TEST(JoinUrl, FindsTheFirstMeetingLinkInTheTextsInOrder) {
  struct Case {
    const char *name;
    // An entry without a value stands for a field the calendar did not give; it is passed over and
    // the search goes on with the next text.
    QList<std::optional<QString>> texts;
    std::optional<QUrl> link;
  };
  const std::initializer_list<Case> cases{
      {"a sub-domain of Zoom's host in the notes",
       {std::nullopt, std::nullopt, QStringLiteral("Join: https://us02web.zoom.us/j/8?pwd=x thanks")},
       QUrl("https://us02web.zoom.us/j/8?pwd=x")},
      {"the same letters without a point", {QStringLiteral("https://notzoom.us/j/8")}, std::nullopt},
      {"the prefix in capitals", {QStringLiteral("HTTPS://zoom.us/j/8")}, std::nullopt},
      {"no secure prefix", {QStringLiteral("http://zoom.us/j/8")}, std::nullopt},
      {"a meeting host as a sub-domain of another", {QStringLiteral("https://zoom.us.example.com/j")}, std::nullopt},
      {"the url before the notes",
       {QStringLiteral("https://meet.google.com/abc-defg-hij"), std::nullopt, QStringLiteral("https://zoom.us/j/1")},
       QUrl("https://meet.google.com/abc-defg-hij")},
      {"a later link in the same text",
       {QStringLiteral("https://example.com/agenda https://acme.webex.com/meet/x")},
       QUrl("https://acme.webex.com/meet/x")},
      {"cut at an angle bracket",
       {QStringLiteral("<https://teams.microsoft.com/l/meetup-join/1>")},
       QUrl("https://teams.microsoft.com/l/meetup-join/1")},
      {"cut at a quote",
       {QStringLiteral("href=\"https://teams.live.com/meet/9\"")},
       QUrl("https://teams.live.com/meet/9")},
      {"the host in capitals", {QStringLiteral("https://Meet.Google.COM/x")}, QUrl("https://meet.google.com/x")},
      // Links as calendars really hold them: raw characters a strict parser refuses.
      {"a Teams link with a raw brace in its query",
       {QStringLiteral("Join https://teams.microsoft.com/l/meetup-join/19:meeting@thread.v2/0?context={Tid:7}")},
       QUrl(QStringLiteral("https://teams.microsoft.com/l/meetup-join/19:meeting@thread.v2/0?context={Tid:7}"))},
      {"a Zoom link with a raw bar",
       {QStringLiteral("https://zoom.us/j/1|2")},
       QUrl(QStringLiteral("https://zoom.us/j/1|2"))},
      {"an empty host is skipped",
       {QStringLiteral("https:///zoom.us/j/1 https://zoom.us/j/2")},
       QUrl("https://zoom.us/j/2")},
      {"a link that does not parse is skipped",
       {QStringLiteral("https://zoom.us:99999/j/1 https://zoom.us/j/3")},
       QUrl("https://zoom.us/j/3")},
      {"nothing", {std::nullopt, QStringLiteral("Room 4"), QStringLiteral("")}, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are optional, so a missing link and a wrong link fail the same comparison.
    EXPECT_EQ(joinUrlOf(c.texts), c.link);
  }
}

// ---- busy and free ----

TEST_F(NewYorkTime, BusyTimeIsTimedEventsOfTheDayAndOpenTimedTasks) {
  const QDate day = kPlainDay;
  // Only "meeting" may count: an all-day event does not block working time, and tomorrow's event
  // lies on another day.
  const QList<DeviceEvent> events{timedEvent("meeting", local(day, 9), local(day, 10)),
                                  allDayEvent("holiday", day, day),
                                  timedEvent("tomorrow", local(day.addDays(1), 9), local(day.addDays(1), 10))};
  // A task without an estimate takes 30 minutes, so 11:00 becomes 11:00-11:30, while the estimate
  // of 45 turns 13:00 into 13:00-13:45. The done task has a time and an estimate and would add
  // 14:00-15:00 if its state were ignored.
  const QList<OccurrenceDto> tasks{occurrence("no estimate", local(day, 11)),
                                   occurrence("estimated", local(day, 13), false, 45),
                                   occurrence("done", local(day, 14), true, 60), occurrence("untimed", std::nullopt)};
  EXPECT_EQ(describe(busySpans(day, events, tasks)), QStringList({"09:00-10:00", "11:00-11:30", "13:00-13:45"}));
}

TEST_F(NewYorkTime, FreeTimeIsTheHourLongGapsOfTheWorkingDayFromNowOn) {
  const QDate day = kPlainDay;
  // Leaves a gap of 30 minutes, 10:30-11:00, which is below the one-hour minimum.
  const QList<Span> morning{{local(day, 9), local(day, 10, 30)}, {local(day, 11), local(day, 12)}};
  struct Case {
    const char *name;
    QList<Span> busy;
    QDateTime now;
    QStringList free;
  };
  // The walk covers 09:00 to 17:00. On the day itself it starts no earlier than now, rounded up to
  // a quarter of an hour after the seconds are dropped: 10:07:30 becomes 10:15, but 10:00:30 stays
  // 10:00. At 16:10 the cursor is 16:15 and only 45 minutes are left, so nothing is free. At 10:46
  // it is 11:00, and the span that ended at 10:30 must not pull it back; the next one moves it to
  // 12:00. Exactly 60 minutes is enough.
  const std::initializer_list<Case> cases{
      {"before nine: the half-hour gap is too short", morning, local(day, 8), {"12:00-17:00"}},
      {"16:10: the cursor 16:15 leaves less than an hour", morning, local(day, 16, 10), {}},
      {"16:50: the cursor 17:00 ends the day", {}, local(day, 16, 50), {}},
      {"10:07:30 starts at 10:15", {}, local(day, 10, 7, 30), {"10:15-17:00"}},
      {"10:00:30 starts at 10:00", {}, local(day, 10, 0, 30), {"10:00-17:00"}},
      {"10:46 rolls over to 11:00", morning, local(day, 10, 46), {"12:00-17:00"}},
      {"a later day starts at nine", {}, local(day.addDays(-1), 15), {"09:00-17:00"}},
      {"a past day has none", {}, local(day.addDays(1), 8), {}},
      {"busy spans out of order",
       {{local(day, 15), local(day, 16)}, {local(day, 10), local(day, 11)}},
       local(day, 8),
       {"09:00-10:00", "11:00-15:00", "16:00-17:00"}},
      {"a span past five ends the walk", {{local(day, 14), local(day, 18)}}, local(day, 8), {"09:00-14:00"}},
      {"a span from five on is not walked", {{local(day, 17), local(day, 18)}}, local(day, 8), {"09:00-17:00"}},
      {"a span over the cursor moves it", {{local(day, 8), local(day, 9, 30)}}, local(day, 8), {"09:30-17:00"}},
      {"exactly one hour is free", {{local(day, 10), local(day, 16)}}, local(day, 8), {"09:00-10:00", "16:00-17:00"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The current time is an argument, so the result does not depend on when the test runs.
    const QList<Span> free = freeSpans(day, c.busy, c.now);
    EXPECT_EQ(describe(free), c.free);
  }
}

TEST_F(NewYorkTime, TotalIsTheSumOfTheSpansLengths) {
  using std::chrono::minutes;
  // No spans add up to zero, not to an error.
  EXPECT_EQ(totalOf({}), minutes(0));
  // 60 minutes and 45 minutes; the gap between the two spans is not counted.
  EXPECT_EQ(totalOf({{local(kPlainDay, 9), local(kPlainDay, 10)}, {local(kPlainDay, 12), local(kPlainDay, 12, 45)}}),
            minutes(105));
  // Over the spring change the clock skips an hour: 01:00 to 04:00 is two hours.
  EXPECT_EQ(totalOf({{local(kSpringForward, 1), local(kSpringForward, 4)}}), minutes(120));
}

// ---- agenda ----

TEST_F(NewYorkTime, TheAgendaPutsAllDayAndUntimedFirstThenEverythingByTime) {
  const QDate day = kPlainDay;
  // Passed as the current time. It is before nine, so the free walk covers the whole working day.
  const QDateTime before = local(day, 7);
  const QList<DeviceEvent> events{
      timedEvent("morning", local(day, 9), local(day, 12)),
      // Takes no time, so the free span after the morning starts at 12:00 too.
      timedEvent("noon", local(day, 12), local(day, 12)),
      allDayEvent("holiday", day, day),
      timedEvent("yesterday", local(day.addDays(-1), 9), local(day.addDays(-1), 10)),
  };
  // Both timed tasks are done, so they are listed but block no time. That is why 12:00-17:00 stays
  // free although "lunch" is due at 12:00. They are given out of time order to show where sorting
  // happens.
  const QList<OccurrenceDto> tasks{occurrence("lunch", local(day, 12), true), occurrence("untimed", std::nullopt),
                                   occurrence("early", local(day, 8, 30), true)};

  struct Case {
    const char *name;
    QList<DeviceEvent> events;
    bool withFree;
    QStringList rows;
  };
  // "yesterday" appears in no expected list, since events of other days are dropped. With events
  // or free rows the timed rows are sorted, and rows at the same minute keep a fixed rank, as the
  // three at 12:00 show. With neither, the tasks come back exactly as given, even the untimed one
  // between two timed ones. In the last case nothing is busy, so the free row starts at 09:00 and
  // sorts between 08:30 and 12:00.
  const std::initializer_list<Case> cases{
      {"at the same minute: event, task, free",
       events,
       true,
       {"event:holiday", "task:untimed", "task:early", "event:morning", "event:noon", "task:lunch",
        "free:12:00-17:00"}},
      {"events without free rows",
       events,
       false,
       {"event:holiday", "task:untimed", "task:early", "event:morning", "event:noon", "task:lunch"}},
      {"no events and no free rows: the given order", {}, false, {"task:lunch", "task:untimed", "task:early"}},
      {"no events but free rows", {}, true, {"task:untimed", "task:early", "free:09:00-17:00", "task:lunch"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(describe(agendaOf(day, tasks, c.events, before, c.withFree)), c.rows);
  }
}

// ---- backend and providers ----

// The host side of "brimgorn/calendar": records each call and answers with `answer`.
struct CalendarHost {
  host::LocalChannelHub hub;
  QList<MethodCall> calls;
  // The default is a success without a value. It is looked up at each call, so a test may replace
  // it before or after play().
  std::function<void(ChannelResult)> answer = [](ChannelResult r) { r.success(); };

  // Lets every call sent so far arrive: each hop is one posted event, and no exchange here takes
  // more than a few.
  static void settle() {
    for (int turn = 0; turn < 8; ++turn) QCoreApplication::processEvents();
  }
  // Until this is called the channel has no handler, which one test uses as a case of its own. The
  // handler keeps `this`, so the object must stay where it is while the hub can still deliver
  // calls.
  void play() {
    hub.host().setMethodHandler(QStringLiteral("brimgorn/calendar"), [this](const MethodCall &call, ChannelResult r) {
      // Recorded before answering, so a call that gets an error or "not implemented" is counted as
      // well.
      calls.append(call);
      answer(std::move(r));
    });
  }
};

// A source that says granted: its events are the channel backend's (the real row reader), or
// the test's list.
class GrantedCalendar final : public DeviceCalendarBackend {
 public:
  explicit GrantedCalendar(ChannelMessenger *host) : channel(host) {}
  state::Future<CalendarAccess> access() override {
    // Counts the questions, so that tests can tell a cached answer from a new one.
    ++asked;
    return state::Future<CalendarAccess>::ready(answer);
  }
  state::Future<QList<DeviceEvent>> events(QDateTime from, QDateTime to) override {
    // The range is noted before the source is chosen, so it is recorded for the test's list and
    // for the channel alike.
    ranges.append({from, to});
    // A list that is set but empty still answers with no events; only an unset one passes the
    // query on to the channel. The test's list is returned whole, whatever range was asked for.
    if (list) return state::Future<QList<DeviceEvent>>::ready(*list);
    return channel.events(from, to);
  }

  ChannelCalendarBackend channel;
  std::optional<QList<DeviceEvent>> list;
  QList<Span> ranges;
  CalendarAccess answer = CalendarAccess::granted;
  int asked = 0;
};

class CalendarProviders : public NewYorkTime {
 protected:
  // The events of a range once loaded, while watched.
  state::AsyncValue<QList<DeviceEvent>> eventsOf(state::Container &container, const QString &from, const QString &to) {
    const auto member = deviceEventsProvider(DayRange{from, to});
    state::Subscription watching = container.listen(member, [](const auto &) {});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !container.read(member).isLoading(); }, 30000));
    return container.read(member);
  }

  // Built before the test body, so it is already in place when a test writes through QSettings().
  testing::TempSettings settings;
  CalendarHost host;
};

TEST_F(CalendarProviders, TheChannelBackendIsUnavailableAndNeverAsksTheHost) {
  host.play();
  // Only the messenger is replaced, so the container uses its own default backend, the one on the
  // channel.
  state::Container container{{hostMessengerProvider.overrideWithValue(&host.hub.app())}};
  EXPECT_EQ(await(ChannelCalendarBackend(&host.hub.app()).access()), CalendarAccess::unavailable);
  // Unavailable access gives a loaded, empty list and not an error, so a page can treat it like a
  // day without events.
  const state::AsyncValue<QList<DeviceEvent>> events = eventsOf(container, "2026-06-01", "2026-06-30");
  ASSERT_TRUE(events.hasValue());
  EXPECT_TRUE(events.value().isEmpty());
  EXPECT_EQ(container.read(calendarAccessProvider).value(), CalendarAccess::unavailable);
  // A call that had been sent might still be on its way. Without letting it arrive first, the
  // empty list of calls would prove nothing.
  host.settle();
  EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(CalendarProviders, TheChannelBackendAsksForWholeMillisecondsAndReadsTheRowsInOrder) {
  host.play();
  const QDateTime from = local(kPlainDay, 0);
  const QDateTime to = local(kPlainDay.addDays(1), 0);
  // Captures the two local times by reference; they outlive the await below, during which the
  // answer is made.
  host.answer = [&](ChannelResult r) {
    r.success(
        QVariantList{QVariantMap{{"id", "b"}, {"start", from.toMSecsSinceEpoch()}, {"end", to.toMSecsSinceEpoch()}},
                     QVariantMap{{"id", "a"}, {"allDay", true}, {"startDay", "2026-06-10"}, {"endDay", "2026-06-10"}}});
  };
  // The end is one millisecond before midnight, so a range cut to whole seconds or minutes would
  // show in the arguments. The backend is a temporary, which lives until the await in the same
  // expression has finished.
  const QList<DeviceEvent> events = await(ChannelCalendarBackend(&host.hub.app()).events(from, to.addMSecs(-1)));
  ASSERT_EQ(events.size(), 2);
  // Both rows start at the same midnight and "b" comes first, so the backend keeps the host's
  // order and does not sort by id or put all-day rows first.
  EXPECT_EQ(events[0].id, "b");
  EXPECT_EQ(events[1].id, "a");
  ASSERT_EQ(host.calls.size(), 1);
  EXPECT_EQ(host.calls[0].method, "events");
  const QVariantMap arguments = host.calls[0].arguments.toMap();
  EXPECT_EQ(arguments.value("from").toLongLong(), from.toMSecsSinceEpoch());
  EXPECT_EQ(arguments.value("to").toLongLong(), to.toMSecsSinceEpoch() - 1);
}

TEST_F(CalendarProviders, TheChannelBackendTakesNoAnswerAndHostFailuresAsNoEvents) {
  const QDateTime from = local(kPlainDay, 0);
  {
    SCOPED_TRACE("no handler");
    EXPECT_TRUE(await(ChannelCalendarBackend(&host.hub.app()).events(from, from.addDays(1))).isEmpty());
  }
  host.play();
  struct Case {
    const char *name;
    std::function<void(ChannelResult)> answer;
  };
  const std::initializer_list<Case> cases{
      {"nothing", [](ChannelResult r) { r.success(); }},
      {"a host error", [](ChannelResult r) { r.error("denied"); }},
      {"not implemented", [](ChannelResult r) { r.notImplemented(); }},
      {"an empty list", [](ChannelResult r) { r.success(QVariantList{}); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    host.answer = c.answer;
    EXPECT_TRUE(await(ChannelCalendarBackend(&host.hub.app()).events(from, from.addDays(1))).isEmpty());
  }
  // A missing answer means no events, but an answer of the wrong type is a broken reply and must
  // raise an error instead of looking like an empty calendar.
  host.answer = [](ChannelResult r) { r.success(QStringLiteral("rows")); };
  EXPECT_THROW(await(ChannelCalendarBackend(&host.hub.app()).events(from, from.addDays(1))), MalformedCalendarRow);
}

TEST_F(CalendarProviders, AMalformedRowFailsTheQuery) {
  host.play();
  host.answer = [](ChannelResult r) {
    // The second row lacks its instants. One such row fails the whole query, and the good row
    // before it is not returned as a partial result.
    r.success(QVariantList{QVariantMap{{"id", "good"}, {"start", 0}, {"end", 0}}, QVariantMap{{"id", "bad"}}});
  };
  // `list` is left unset, so the query goes through the channel and its row reader although access
  // is granted.
  auto granted = std::make_shared<GrantedCalendar>(&host.hub.app());
  // The cast makes a second pointer to the same object under its base class. `granted` still
  // reaches the counters and settings of the backend the container uses.
  state::Container container(
      {deviceCalendarBackendProvider.overrideWithValue(std::static_pointer_cast<DeviceCalendarBackend>(granted))});
  const state::AsyncValue<QList<DeviceEvent>> events = eventsOf(container, "2026-06-10", "2026-06-10");
  EXPECT_TRUE(events.hasError());
  EXPECT_FALSE(events.hasValue());
}

TEST_F(CalendarProviders, GrantedEventsSpanLocalMidnightsAndDropHiddenCalendars) {
  // Stored before the container is built, so the hidden set finds these ids the first time it is
  // read.
  QSettings().setValue(QString::fromLatin1(HiddenCalendars::kPreferenceKey), QStringList{"hidden", "also hidden"});
  auto granted = std::make_shared<GrantedCalendar>(&host.hub.app());
  const auto inCalendar = [](const QString &id, const QString &calendar) {
    DeviceEvent event = timedEvent(id, local(kPlainDay, 9), local(kPlainDay, 10));
    event.calendarId = calendar;
    return event;
  };
  // An event with an empty calendar id belongs to no hidden calendar and stays. The events lie on
  // 10 June while the ranges below are in March and November: the provider drops hidden calendars
  // and keeps the order, but leaves the choice by time to the backend.
  granted->list = QList<DeviceEvent>{inCalendar("c", "work"), inCalendar("x", "hidden"), inCalendar("a", ""),
                                     inCalendar("y", "also hidden"), inCalendar("b", "home")};
  state::Container container(
      {deviceCalendarBackendProvider.overrideWithValue(std::static_pointer_cast<DeviceCalendarBackend>(granted))});

  struct Case {
    const char *from, *to;
    QDateTime start, end;
    int hours;
  };
  // Both days of a range are included. 7 to 9 March is asked for as 7 March 00:00 to 10 March
  // 00:00, which is 24 + 23 + 24 = 71 hours.
  const std::initializer_list<Case> cases{
      {"2026-03-08", "2026-03-08", local(kSpringForward, 0), local(kSpringForward.addDays(1), 0), 23},
      {"2026-11-01", "2026-11-01", local(kFallBack, 0), local(kFallBack.addDays(1), 0), 25},
      {"2026-03-07", "2026-03-09", local(kSpringForward.addDays(-1), 0), local(kSpringForward.addDays(2), 0), 71},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.from);
    // Cleared so that each case can expect exactly one query; `asked` is left to add up over all
    // of them.
    granted->ranges.clear();
    const state::AsyncValue<QList<DeviceEvent>> events = eventsOf(container, c.from, c.to);
    ASSERT_TRUE(events.hasValue());
    QStringList ids;
    for (const DeviceEvent &event : events.value()) ids.append(event.id);
    EXPECT_EQ(ids, QStringList({"c", "a", "b"}));
    ASSERT_EQ(granted->ranges.size(), 1);
    EXPECT_EQ(granted->ranges[0].start, c.start);
    EXPECT_EQ(granted->ranges[0].end, c.end);
    // Checks the table itself: it shows that the pinned zone rule really gives the short and the
    // long day.
    EXPECT_EQ(c.start.secsTo(c.end), c.hours * 3600);
  }
  EXPECT_EQ(granted->asked, 1) << "the access is asked once";
}

// A hidden set the test moves, as a page that hides calendars would.
class MovableHiddenCalendars final : public HiddenCalendars {
 public:
  // Replaces the whole set instead of adding to it, and writes nothing to the settings.
  void hide(QSet<QString> ids) { setState(std::move(ids)); }
};

TEST_F(CalendarProviders, AccessIsAskedAgainOnlyOnceInvalidatedAndEventsFollowTheHiddenSet) {
  auto granted = std::make_shared<GrantedCalendar>(&host.hub.app());
  DeviceEvent work = timedEvent("w", local(kPlainDay, 9), local(kPlainDay, 10));
  work.calendarId = "work";
  DeviceEvent home = timedEvent("h", local(kPlainDay, 11), local(kPlainDay, 12));
  home.calendarId = "home";
  granted->list = QList<DeviceEvent>{work, home};
  // The factory gives the container a MovableHiddenCalendars, which the unchecked downcast of the
  // notifier further down relies on.
  state::Container container(
      {deviceCalendarBackendProvider.overrideWithValue(std::static_pointer_cast<DeviceCalendarBackend>(granted)),
       hiddenCalendarsProvider.overrideWith([] { return std::make_shared<MovableHiddenCalendars>(); })});
  const auto idsOf = [&] {
    const state::AsyncValue<QList<DeviceEvent>> events = eventsOf(container, "2026-06-10", "2026-06-10");
    QStringList ids;
    // Keeps a failed query apart from an empty list, which the denied case at the end expects.
    if (!events.hasValue()) return QStringList{QStringLiteral("failed")};
    for (const DeviceEvent &event : events.value()) ids.append(event.id);
    return ids;
  };
  const auto member = deviceEventsProvider(DayRange{"2026-06-10", "2026-06-10"});
  // Held for the whole test, so the range stays watched between the calls of idsOf(), each of
  // which drops its own subscription. The counts of queries below depend on that. Declared after
  // the container, it is also released before it.
  state::Subscription watching = container.listen(member, [](const auto &) {});

  EXPECT_EQ(idsOf(), QStringList({"w", "h"}));
  EXPECT_EQ(idsOf(), QStringList({"w", "h"}));
  EXPECT_EQ(granted->asked, 1);
  EXPECT_EQ(granted->ranges.size(), 1) << "a watched range is fetched once";

  // Hides the calendar of "w", so only "h" is left. The events provider has to notice the change
  // by itself; nothing is invalidated here.
  std::static_pointer_cast<MovableHiddenCalendars>(container.notifier(hiddenCalendarsProvider))->hide({"work"});
  EXPECT_EQ(idsOf(), QStringList({"h"}));
  EXPECT_EQ(granted->ranges.size(), 2) << "a new hidden set computes the events again";
  EXPECT_EQ(granted->asked, 1) << "without asking for access again";

  container.invalidate(calendarAccessProvider);
  // The container rebuilds on its next turn.
  host.settle();
  EXPECT_EQ(idsOf(), QStringList({"h"}));
  EXPECT_EQ(granted->asked, 2) << "invalidated, the access is asked again";
  // Access went from granted to granted, so what depends on it has no reason to run again: the
  // questions rise to 2 while the queries stay at 2.
  EXPECT_EQ(granted->ranges.size(), 2) << "the same answer keeps the events";

  // Changing the field tells the container nothing. The new answer is seen only because the access
  // is invalidated afterwards.
  granted->answer = CalendarAccess::denied;
  container.invalidate(calendarAccessProvider);
  host.settle();
  // Denied access gives an empty list, not "failed", and the events fetched earlier are no longer
  // shown.
  EXPECT_EQ(idsOf(), QStringList());
  EXPECT_EQ(granted->asked, 3);
  EXPECT_EQ(granted->ranges.size(), 2) << "denied: the source is not asked for events";
}

}  // namespace
}  // namespace brimgorn
