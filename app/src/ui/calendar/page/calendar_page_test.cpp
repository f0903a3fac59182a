// The calendar page on the real core on a temp store with the fixed clock (Monday 6 May 2024,
// 09:00): ranges, titles and moves, the grid's cells and weekday names, the day's agenda with the
// detail in its place, device events through the calendar providers' overrides, the narrow fold;
// the prefetch and the settings' arrival counted on the fake core; screenshots.
#include "app/src/ui/calendar/page/calendar_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>

#include <gtest/gtest.h>

#include "app/l10n/texts/calendar.h"
#include "app/src/core/app_lifecycle.h"
#include "app/src/core/testing/fake_gornbrim_api.h"
#include "app/src/ui/calendar/occurrence_tile.h"
#include "app/src/ui/calendar/page/agenda_tiles.h"
#include "app/src/ui/calendar/page/calendar_probe_test_support.h"
#include "app/src/ui/calendar/page/internal/every_day_strip.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/task_drag.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "tests/support/local_zone.h"

namespace brimgorn::calendar {
namespace {

using bridge::DueDto;
using bridge::OccurrenceDto;
using bridge::TaskDto;
using bridge::TaskEditDto;
using tasks::testing_support::TasksOnCore;
using testing::await;

QDate on(const char *iso) { return dates::parseIsoDate(QString::fromLatin1(iso)); }

// The device calendar's events, as a granted calendar would give them.
class EventsSwitch : public state::Notifier<QList<DeviceEvent>> {
 public:
  // Starts with no events, which the fixture's access override reads as an unavailable calendar,
  // so a test has a granted calendar once it has set at least one event.
  QList<DeviceEvent> build(state::Ref) override { return {}; }
  // Both calendar overrides of the fixture watch this notifier, so a new list changes the access
  // and the events of the page already open.
  void set(QList<DeviceEvent> events) { setState(std::move(events)); }
};
const state::NotifierProvider<EventsSwitch> eventsSwitch([] { return std::make_shared<EventsSwitch>(); });

// Fills the four fields below and leaves the others at their defaults; tests that need an all-day
// event, an account, a link or a color set them on the returned value.
DeviceEvent timed(const QString &id, const QString &title, QDateTime start, QDateTime end) {
  DeviceEvent e;
  e.id = id;
  e.title = title;
  e.start = std::move(start);
  e.end = std::move(end);
  return e;
}

// How many times the events of a range were read.
int &eventReads() {
  // One counter for the whole process that is not reset between tests: compare it with a value
  // taken earlier in the same test, not with a fixed number.
  static int reads = 0;
  return reads;
}

// The process's local time is the zone the core was given (UTC+7, as a rule, so no zone data of
// the machine is read), as on a device, where both come from the platform; set before anything
// reads it.
struct DeviceLocalTime {
  // In a POSIX zone string the number counts hours west of UTC, so "-7" after the name "<+07>"
  // means seven hours east, UTC+7.
  testing::ScopedLocalZone zone{"<+07>-7"};
};

// DeviceLocalTime stands first among the bases because C++ builds bases in that order: the zone is
// set before TasksOnCore starts the core, and is put back after TasksOnCore has been taken down.
class CalendarTest : private DeviceLocalTime, public TasksOnCore {
 public:
  CalendarTest()
      : TasksOnCore({device_calendar::calendarAccessProvider.overrideWith([](state::Ref ref) {
                       // Access follows from the events: granted while the list holds at least
                       // one, unavailable when it is empty. Calling events({}) therefore also
                       // takes the access away.
                       return state::Future<CalendarAccess>::ready(
                           ref.watch(eventsSwitch).isEmpty() ? CalendarAccess::unavailable : CalendarAccess::granted);
                     }),
                     device_calendar::deviceEventsProvider.overrideWith(
                         [](state::Ref ref, const device_calendar::DayRange &range) {
                           // Counted on each run of the provider, before any filtering, so a read
                           // that finds nothing counts too.
                           ++eventReads();
                           QList<DeviceEvent> on;
                           const QDate from = dates::parseIsoDate(range.from);
                           // The range names its last day inclusively; one day more gives the
                           // exclusive end, so events late on the last day still belong to the
                           // range.
                           const QDate to = dates::parseIsoDate(range.to).addDays(1);
                           for (const DeviceEvent &e : ref.watch(eventsSwitch)) {
                             // Both comparisons are strict. An event from 20:00 on 20 May to 00:00
                             // on 21 May is in a range that ends on 20 May, but not in one that
                             // starts on 21 May, because its end equals that range's first moment.
                             if (e.start < to.startOfDay() && e.end > from.startOfDay()) on << e;
                           }
                           return state::Future<QList<DeviceEvent>>::ready(on);
                         })}) {
    // The names and their count of measurements are static and outlast a test; clearing them here
    // keeps one test's widths out of the next one's counts.
    WeekdayNames::clearForTesting();
  }

  // Sizes the window before the page is shown, since the width decides between the wide and the
  // narrow layout: the default 1280 is wide, the 390 used below is narrow. It also sets the page
  // that probe(), loaded() and cellOf() work on, so it has to run before them.
  CalendarPage *open(QSize size = {1280, 800}) {
    window().resize(size);
    page = new CalendarPage;
    show(page);
    settle();
    loaded();
    return page;
  }
  // Waits until the page's range is read.
  void loaded() {
    // The range is asked for again in each round because it can move while waiting, for example
    // when the week start arrives from the settings. The key is built from the same first and last
    // day the page uses, so this waits for the page's own read.
    EXPECT_TRUE(eventually([&] {
      settle();
      const VisibleRange r = probe().range();
      return container
          ->read(providers::occurrencesProvider(
              providers::OccurrencesKey{dates::isoDate(r.start), dates::isoDate(r.end())}))
          .hasValue();
    }));
    // The value may have come in during the last round; one more settle lets the widgets take it
    // before the test looks at them.
    settle();
  }
  // Made anew for each call, so it follows the page member when a test opens a second page.
  CalendarPageProbe probe() { return CalendarPageProbe(page); }
  // Creates a task due on an ISO date, with an optional time and repeat rule. It goes to the core,
  // not the page, so it can be called before or after open().
  TaskDto due(const char *title, const char *date, std::optional<QString> time = std::nullopt,
              std::optional<QString> rrule = std::nullopt) {
    TaskEditDto edit;
    // The zone goes with the time: a task due at 09:30 carries one, a task due on a bare date has
    // neither.
    edit.due = DueDto{QString::fromLatin1(date), time,
                      time ? std::optional<QString>(tasks::testing_support::kZone) : std::nullopt};
    edit.rrule = std::move(rrule);
    return make(title, edit);
  }
  void events(QList<DeviceEvent> shown) {
    container->notifier(eventsSwitch)->set(std::move(shown));
    settle();
  }
  // Finds a date's cell by its distance from the grid's first day. With May starting at Monday 29
  // April, 8 May is 9 days on: row 9 / 7 = 1, column 9 % 7 = 2. The date must lie within the
  // grid's range, since nothing here checks it.
  DayCell *cellOf(const QDate &d) {
    Grid *grid = probe().grid();
    const qint64 at = grid->data().first.daysTo(d);
    return grid->cell(static_cast<int>(at / 7), static_cast<int>(at % 7));
  }
  // Returns the first child of that name which the cell itself does not hide, or null. Asking for
  // visibility relative to the cell leaves out hidden children without depending on whether the
  // cell is on screen.
  template <class T = QWidget>
  T *inCell(const QDate &d, const char *name) {
    for (T *w : cellOf(d)->findChildren<T *>(QString::fromLatin1(name))) {
      if (w->isVisibleTo(cellOf(d))) return w;
    }
    return nullptr;
  }

  // The page opened last. A test that deletes it must call open() again before using any helper
  // that goes through probe().
  CalendarPage *page = nullptr;
};

// ---- ranges, titles and moves ----

TEST_F(CalendarTest, WideMonthWeekAndDayMoveThroughTime) {
  open();
  EXPECT_TRUE(probe().wide());
  EXPECT_EQ(probe().today(), on("2024-05-06"));
  EXPECT_EQ(probe().title(), "May 2024");
  // 1 May 2024 is a Wednesday, so weeks from Monday begin on 29 April; five rows of seven days
  // make the 35 cells and end on 2 June.
  EXPECT_EQ(probe().range(), (VisibleRange{on("2024-04-29"), 35, 5, 5}));
  EXPECT_EQ(probe().grid()->cellCount(), 35);

  click("calendar-next");
  loaded();
  EXPECT_EQ(probe().title(), "June 2024");
  // A step by month selects the first day of the new month instead of keeping the day number.
  EXPECT_EQ(probe().selected(), on("2024-06-01"));
  // Two steps from June pass through May to April. The second does not wait for the first month's
  // occurrences, so moving must not depend on loaded data.
  click("calendar-previous");
  click("calendar-previous");
  loaded();
  EXPECT_EQ(probe().title(), "April 2024");

  // Brings the selection back from April to 6 May; the week mode chosen next opens on the week of
  // the selected day, 6 to 12 May.
  click("calendar-today");
  click("calendar-mode-week");
  loaded();
  EXPECT_EQ(probe().title(), "May 6 – May 12");
  EXPECT_EQ(probe().grid()->cellCount(), 7);
  click("calendar-next");
  click("calendar-next");
  click("calendar-next");
  click("calendar-next");
  loaded();
  // Four weeks on from 6 May: into June, the month follows.
  EXPECT_EQ(probe().selected(), on("2024-06-03"));
  // The focused day stands for the month and is its first day, while the selected day keeps the
  // weekday: 6 May plus 28 days is 3 June.
  EXPECT_EQ(probe().focused(), on("2024-06-01"));
  EXPECT_EQ(probe().title(), "Jun 3 – Jun 9");

  click("calendar-mode-day");
  loaded();
  EXPECT_EQ(probe().title(), "Monday, June 3");
  // Day mode has no grid in the wide layout, so the scroll area around it is hidden and the agenda
  // stands alone.
  EXPECT_FALSE(find("calendar-grid-scroll")->isVisible());
  // In day mode the same button moves by one day, where it moved by a week or a month before.
  click("calendar-previous");
  loaded();
  EXPECT_EQ(probe().title(), "Sunday, June 2");
}

TEST_F(CalendarTest, ADimmedDayOfAnotherMonthStaysTappable) {
  open();
  // The grid of May begins on 29 April, so 30 April is its second cell, dimmed as a day outside
  // the month.
  DayCell *april = cellOf(on("2024-04-30"));
  EXPECT_FALSE(april->look().inMonth);
  click(april);
  loaded();
  EXPECT_EQ(probe().selected(), on("2024-04-30"));
  // Selecting a day of another month moves the title along with it, as the page then shows the
  // month of that day.
  EXPECT_EQ(probe().title(), "April 2024");
}

// Today follows the current day: a page left open over midnight moves its marks.
TEST_F(CalendarTest, TodayMovesAtMidnightWithoutARebuild) {
  open();
  EXPECT_TRUE(cellOf(on("2024-05-06"))->look().today);
  // Five seconds past midnight. The test moves the clock and then refreshes the day's provider by
  // hand; the page has to take the new day from that provider, with no new page opened.
  clock().set(QDateTime(on("2024-05-07"), QTime(0, 0, 5)));
  container->notifier(currentDayProvider)->refresh();
  settle();
  EXPECT_FALSE(cellOf(on("2024-05-06"))->look().today);
  EXPECT_TRUE(cellOf(on("2024-05-07"))->look().today);
  // Yesterday does not just lose its mark as today, it also turns past.
  EXPECT_TRUE(cellOf(on("2024-05-06"))->look().past);
}

// "Add task" opens quick add on the selected day.
TEST_F(CalendarTest, AddTaskOpensQuickAddOnTheSelectedDay) {
  open();
  // A day other than today, so that a sheet which simply took the current day would fail the
  // check.
  probe().select(on("2024-05-20"));
  loaded();
  click("calendar-add");
  settle();
  auto *sheet = findOptional<quick_add_sheet::QuickAddSheet>("quick-add");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->day(), std::optional<QDate>(on("2024-05-20")));
}

// Back from the background, access and events are read again.
TEST_F(CalendarTest, ResumingReadsTheEventsAgain) {
  open();
  const int before = eventReads();
  // Passes the lifecycle message through the same shared object the application uses, as if the
  // platform had reported the return.
  AppLifecycle::shared().take("AppLifecycleState.resumed");
  settle();
  // Compared as greater, not as one more, because a resume may run the events' provider for
  // several ranges.
  EXPECT_GT(eventReads(), before);
}

// ---- cells ----

TEST_F(CalendarTest, DetailedCellsShowLinesEventsMoreAndDone) {
  due("Buy milk", "2024-05-08");
  due("Call mum", "2024-05-08");
  due("Water plants", "2024-05-09");
  due("Pay rent", "2024-05-09");
  due("Walk", "2024-05-09");
  const TaskDto doneA = due("Old one", "2024-05-10");
  const TaskDto doneB = due("Old two", "2024-05-10");
  // Completed before the page opens, so the first read of the month already brings both tasks as
  // done.
  await(bridge::app::completeReminded(doneA.id, std::nullopt));
  await(bridge::app::completeReminded(doneB.id, std::nullopt));
  open();
  events({timed("e1", "Standup", QDateTime(on("2024-05-08"), QTime(10, 0)), QDateTime(on("2024-05-08"), QTime(11, 0))),
          timed("e2", "Review", QDateTime(on("2024-05-09"), QTime(10, 0)), QDateTime(on("2024-05-09"), QTime(11, 0)))});
  loaded();
  ASSERT_TRUE(cellOf(on("2024-05-08"))->detailed());
  // Two tasks and an event: the bar and both lines, no "+".
  EXPECT_NE(inCell(on("2024-05-08"), "cell-event"), nullptr);
  // findChildren also returns hidden widgets, so this holds only if the cell keeps no spare lines
  // behind the two it shows.
  EXPECT_EQ(cellOf(on("2024-05-08"))->findChildren<QWidget *>("cell-line").size(), 2);
  EXPECT_EQ(inCell(on("2024-05-08"), "cell-more"), nullptr);
  // Three tasks and an event: the third is hidden behind "+1".
  ASSERT_NE(inCell<QLabel>(on("2024-05-09"), "cell-more"), nullptr);
  // 9 May has four entries: the bar for the event, lines for two tasks, and one task left over,
  // which gives "+1".
  EXPECT_EQ(inCell<QLabel>(on("2024-05-09"), "cell-more")->text(), "+1");
  // All done: only the done line.
  ASSERT_NE(inCell<QLabel>(on("2024-05-10"), "cell-done"), nullptr);
  EXPECT_EQ(inCell<QLabel>(on("2024-05-10"), "cell-done")->text(), "✓ 2 done");
  EXPECT_EQ(inCell(on("2024-05-10"), "cell-line"), nullptr);
  // Switches the language with the page open; the done line has to change its text in the existing
  // cell.
  look(theme::Brightness::light, "vi");
  EXPECT_EQ(inCell<QLabel>(on("2024-05-10"), "cell-done")->text(), "✓ Đã xong 2 việc");
  // Today wears its pill.
  EXPECT_NE(inCell(on("2024-05-06"), "today-mark"), nullptr);
  EXPECT_EQ(inCell(on("2024-05-07"), "today-mark"), nullptr);
}

TEST_F(CalendarTest, EventsMarkTheDaysTheyTouch) {
  open();
  // The shift crosses midnight and marks both days it touches. The second event ends exactly as 21
  // May begins; the end is exclusive, so it leaves 21 May unmarked.
  events({timed("late", "Night shift", QDateTime(on("2024-05-14"), QTime(22, 0)),
                QDateTime(on("2024-05-15"), QTime(2, 0))),
          timed("mid", "Until midnight", QDateTime(on("2024-05-20"), QTime(20, 0)), on("2024-05-21").startOfDay())});
  loaded();
  EXPECT_TRUE(cellOf(on("2024-05-14"))->look().busy);
  EXPECT_TRUE(cellOf(on("2024-05-15"))->look().busy);
  EXPECT_FALSE(cellOf(on("2024-05-16"))->look().busy);
  EXPECT_TRUE(cellOf(on("2024-05-20"))->look().busy);
  EXPECT_FALSE(cellOf(on("2024-05-21"))->look().busy);
}

TEST_F(CalendarTest, WeekdayNamesFitTheWidthAndAreCached) {
  open();
  Grid *grid = probe().grid();
  EXPECT_EQ(grid->weekdayNames().first(), "Mon");
  const int measured = WeekdayNames::measured();
  // Neither the resize to the present size nor binding the same data changes what the names depend
  // on, so both must be answered from the cache.
  page->resize(page->size());
  grid->bind(grid->data());
  EXPECT_EQ(WeekdayNames::measured(), measured);  // the same size measures nothing
  // Too narrow for "Wed": all seven go narrow.
  const QStringList narrow = WeekdayNames::of("en", on("2024-05-06"), 7 * 30, QFont(), 1.0);
  EXPECT_EQ(narrow, (QStringList{"M", "T", "W", "T", "F", "S", "S"}));
  // Asks for forty widths, 300 to 339, to show that the cache stays bounded: it may hold no more
  // than 33 entries afterwards.
  for (int width = 300; width < 340; ++width) WeekdayNames::of("en", on("2024-05-06"), width, QFont(), 1.0);
  EXPECT_LE(WeekdayNames::cacheSize(), 33);
}

TEST_F(CalendarTest, ARepeatingDropIsRefusedAndADropOnItsOwnDayWritesNothing) {
  const TaskDto once = due("Dentist", "2024-05-08");
  // Repeats weekly, despite its name; for the drop it matters that the task repeats at all, which
  // the drag states with true as its third value.
  const TaskDto daily = due("Stretch", "2024-05-08", std::nullopt, QStringLiteral("FREQ=WEEKLY"));
  open();
  DayCell *target = cellOf(on("2024-05-20"));
  // Plays a drag by hand: the drop is sent only when the cell has accepted the entering drag. The
  // events merely borrow the mime data, so it is deleted after both have been handled.
  auto dropOn = [&](const desktop::TaskDrag &drag) {
    QMimeData *mime = drag.toMime();
    QDragEnterEvent enter(target->rect().center(), Qt::MoveAction, mime, Qt::LeftButton, {});
    QApplication::sendEvent(target, &enter);
    const bool accepted = enter.isAccepted();
    if (accepted) {
      QDropEvent drop(QPointF(target->rect().center()), Qt::MoveAction, mime, Qt::LeftButton, {});
      QApplication::sendEvent(target, &drop);
    }
    delete mime;
    settle();
    return accepted;
  };
  EXPECT_FALSE(dropOn({daily.id, list.id, true}));
  EXPECT_EQ(read(daily.id).due->date, "2024-05-08");
  EXPECT_TRUE(dropOn({once.id, list.id, false}));
  // The drop is accepted at once, but the new date is written through the core later, so the task
  // is read again until it shows 20 May.
  EXPECT_TRUE(eventually([&] { return read(once.id).due->date == "2024-05-20"; }));
  // The task is now due on the target's own day. The version of the tasks is taken here because a
  // second write would raise it, even one that left the date as it is.
  const std::int64_t before = container->read(providers::dataVersionProvider).tasks();
  EXPECT_TRUE(dropOn({once.id, list.id, false}));
  settle();
  EXPECT_EQ(container->read(providers::dataVersionProvider).tasks(), before);
}

// ---- the agenda ----

TEST_F(CalendarTest, AFreeDayAndTheDetailInTheAgendasPlace) {
  open();
  EXPECT_NE(findOptional("agenda-empty"), nullptr);
  // Created after the page is open, so the agenda must notice the change in the core and read the
  // day again.
  const TaskDto task = due("Dentist", "2024-05-06", QStringLiteral("09:30"));
  loaded();
  // Waits for both halves of the change, the empty state gone and the tile there, since either
  // alone could be seen halfway through the update.
  EXPECT_TRUE(eventually([&] {
    settle();
    return findOptional("agenda-empty") == nullptr &&
           findOptional<OccurrenceTile>("occurrence-" + task.id + "-2024-05-06");
  }));
  click(find<OccurrenceTile>("occurrence-" + task.id + "-2024-05-06"));
  settle();
  EXPECT_EQ(container->read(desktop::wide::selectedTaskProvider(desktop::DetailSlot::calendar)), task.id);
  QWidget *detail = find("calendar-detail");
  // The detail may get the focus some time after the click, and Escape is sent to it next, so the
  // test waits for the focus first.
  EXPECT_TRUE(eventually([&] { return detail->hasFocus(); }));
  press(Qt::Key_Escape, {}, detail);
  settle();
  EXPECT_EQ(container->read(desktop::wide::selectedTaskProvider(desktop::DetailSlot::calendar)), std::nullopt);
  // Opens the same task once more to try the second way back: the button must clear the selection
  // just as Escape did.
  click(find<OccurrenceTile>("occurrence-" + task.id + "-2024-05-06"));
  settle();
  click("back-to-agenda");
  settle();
  EXPECT_EQ(container->read(desktop::wide::selectedTaskProvider(desktop::DetailSlot::calendar)), std::nullopt);
}

TEST_F(CalendarTest, EventsFreeSpansAndJoinThroughTheOverrides) {
  due("Untimed", "2024-05-07");
  due("Timed", "2024-05-07", QStringLiteral("09:00"));
  open();
  // An all-day event runs from midnight to the next midnight, with the exclusive end on 8 May, and
  // needs the flag set as well.
  DeviceEvent allDay = timed("a", "Holiday", on("2024-05-07").startOfDay(), on("2024-05-08").startOfDay());
  allDay.allDay = true;
  DeviceEvent call =
      timed("c", "Call", QDateTime(on("2024-05-07"), QTime(11, 0)), QDateTime(on("2024-05-07"), QTime(13, 0)));
  call.account = QStringLiteral("work");
  call.joinUrl = QUrl(QStringLiteral("https://meet.example.org/abc"));
  DeviceEvent lunch =
      timed("l", "Lunch", QDateTime(on("2024-05-07"), QTime(14, 30)), QDateTime(on("2024-05-07"), QTime(15, 0)));
  events({allDay, call, lunch});
  probe().select(on("2024-05-07"));
  loaded();
  // All-day events, untimed occurrences, then the timed rows and free spans by start.
  const auto *rows = probe().agenda()->rows();
  QStringList order;
  // The part of a row's key before the colon is its kind. The expected order reads: Holiday,
  // Untimed, Timed, free, Call, free, Lunch, free, and the closing row.
  for (const kit::Row &row : rows->rows()) order << row.key.section(u':', 0, 0);
  // The timed task at 09:00 is busy for 30 minutes: free 09:30 – 11:00, 13:00 – 14:30, 15:00 – 17:00.
  EXPECT_EQ(order, (QStringList{"event", "task", "task", "free", "event", "free", "event", "free", "end"}));
  QStringList titles;
  for (EventTile *tile : page->findChildren<EventTile *>()) {
    // Tiles the page does not show are passed over, so only what a user could see is compared.
    if (tile->isVisibleTo(page)) titles << tile->findChild<QLabel *>("event-title")->text();
  }
  EXPECT_TRUE(titles.contains("All day: Holiday"));
  QStringList frees;
  QStringList lengths;
  for (FreeTile *tile : page->findChildren<FreeTile *>()) {
    if (!tile->isVisibleTo(page)) continue;
    frees << tile->findChild<QLabel *>("free-times")->text();
    lengths << tile->findChild<QLabel *>("free-length")->text();
  }
  EXPECT_TRUE(frees.contains("Free 13:00 – 14:30")) << frees.join(" | ").toStdString();
  EXPECT_TRUE(lengths.contains("1 h 30 min"));
  // "Join" only with a link.
  QUrl opened;
  // Replaces the opener on the running container, so the click below stores its link here instead
  // of starting a browser. The function refers to a local variable and must not be called after
  // the test ends.
  container->setOverride(urlOpenerProvider.overrideWithValue(
      std::function<void(const QUrl &)>([&opened](const QUrl &url) { opened = url; })));
  int joins = 0;
  for (EventTile *tile : page->findChildren<EventTile *>()) {
    auto *join = tile->findChild<QAbstractButton *>("event-join");
    // A tile without a link may lack the button or keep it hidden; both count as no "Join". Of the
    // three events only Call has a link, hence the one join.
    if (!tile->isVisibleTo(page) || !join || !join->isVisibleTo(tile)) continue;
    ++joins;
    click(join);
  }
  EXPECT_EQ(joins, 1);
  EXPECT_EQ(opened, call.joinUrl);
}

// ---- every day ----

TEST_F(CalendarTest, TheEveryDayStripNamesDailyTasksOnce) {
  const TaskDto daily = due("Stretch", "2024-05-06", QStringLiteral("09:00"), QStringLiteral("FREQ=DAILY"));
  // An interval of 1 means the same as plain daily, so this task belongs in the strip as well.
  const TaskDto water = due("Water", "2024-05-06", std::nullopt, QStringLiteral("FREQ=DAILY;INTERVAL=1"));
  due("Weekly", "2024-05-06", std::nullopt, QStringLiteral("FREQ=WEEKLY"));
  // A subtask of Stretch, given a daily rule below. The strip takes top-level tasks only, so Neck
  // must not get a chip although its rule would pass.
  const TaskDto step = await(bridge::app::createTask(list.id, QStringLiteral("Neck"), daily.id));
  TaskEditDto edit;
  edit.rrule = QStringLiteral("FREQ=DAILY");
  edit.due = DueDto{QStringLiteral("2024-05-06"), std::nullopt, std::nullopt};
  await(bridge::app::updateTask(step.id, edit));
  open();
  EXPECT_TRUE(eventually([&] {
    settle();
    return findOptional("every-day-strip") != nullptr;
  }));
  auto *strip = find<EveryDayStrip>("every-day-strip");
  EXPECT_EQ(strip->chipTexts(), (QStringList{"Stretch · 09:00", "Water"}));
  // Today's agenda gives the same time: the task's zone is the device's.
  EXPECT_EQ(find<QLabel>("agenda-time-" + daily.id)->text(), "09:00");
  // The cells leave the strip's tasks out of their lines: the daily subtask alone is left.
  EXPECT_EQ(cellOf(on("2024-05-08"))->findChildren<QWidget *>("cell-line").size(), 1);
}

// ---- prefetch and settings, counted on the fake core ----

class CalendarOnFake : public TasksOnCore {
 public:
  CalendarOnFake() : TasksOnCore({providers::apiProvider.overrideWith([](state::Ref) { return fake(); })}) {}
  // One fake serves the whole suite, so its settings, occurrences and log of calls carry over from
  // test to test. It is static because the constructor hands its override to the base before the
  // fixture's own part exists.
  static std::shared_ptr<testing::FakeGornbrimApi> &fake() {
    static std::shared_ptr<testing::FakeGornbrimApi> api;
    return api;
  }
  static void SetUpTestSuite() {
    TasksOnCore::SetUpTestSuite();
    fake() = std::make_shared<testing::FakeGornbrimApi>();
  }
  static void TearDownTestSuite() { fake().reset(); }
  // Counts the logged reads of exactly this range, both ends matching, since the log was last
  // cleared. A count of 1 after a move shows that the page reused what had been read ahead.
  int occurrenceCalls(const char *from, const char *to) {
    int n = 0;
    for (const auto &call : fake()->calls) {
      n += call.name == "getOccurrences" && call.args == QStringList{from, to};
    }
    return n;
  }
};

TEST_F(CalendarOnFake, NextAndPreviousFindTheirMonthFetchedAndTheSettingsRebuildTheGrid) {
  // 7 is Sunday. The value differs from the page's default of Monday, so its arrival can be seen
  // in the range and in the weekday names.
  fake()->settings.weekStart = 7;
  window().resize(1280, 800);
  auto *page = new CalendarPage;
  show(page);
  // The fake holds its answers until settleAll(), so the page is seen here while its first reads
  // are still open.
  settle();
  CalendarPageProbe probe(page);
  // Settings not in yet: weeks start on Monday.
  EXPECT_EQ(probe.weekStart(), 1);
  EXPECT_EQ(probe.range().start, on("2024-04-29"));
  EXPECT_EQ(probe.grid()->weekdayNames().first(), "Mon");
  // The first read of the range: the agenda shows the loading indicator.
  EXPECT_NE(findOptional("agenda-loading"), nullptr);
  EXPECT_EQ(findOptional("agenda-empty"), nullptr);
  // Two rounds are needed: the answers of the first, the settings among them, move the range to a
  // Sunday start and lead to new reads, which the second round answers.
  fake()->settleAll();
  settle();
  fake()->settleAll();
  settle();
  EXPECT_EQ(probe.weekStart(), 7);
  EXPECT_EQ(probe.range().start, on("2024-04-28"));
  EXPECT_EQ(probe.grid()->weekdayNames().first(), "Sun");
  // May from Sunday 28 April, its neighbours read ahead under the keys the page will watch.
  EXPECT_EQ(occurrenceCalls("2024-04-28", "2024-06-01"), 1);
  // June's grid: 1 June is a Saturday, so its week begins on Sunday 26 May, and 30 June is a
  // Sunday, which adds a sixth row up to 6 July. April needs five rows, 31 March to 4 May.
  EXPECT_EQ(occurrenceCalls("2024-05-26", "2024-07-06"), 1);
  EXPECT_EQ(occurrenceCalls("2024-03-31", "2024-05-04"), 1);
  click("calendar-next");
  fake()->settleAll();
  settle();
  // Still one read after moving to June: the page found the month under the key used for reading
  // ahead. A key off by a single day would show up as a second read.
  EXPECT_EQ(occurrenceCalls("2024-05-26", "2024-07-06"), 1);
  EXPECT_EQ(probe.title(), "June 2024");
  click("calendar-previous");
  click("calendar-previous");
  fake()->settleAll();
  settle();
  EXPECT_EQ(occurrenceCalls("2024-03-31", "2024-05-04"), 1);
  EXPECT_EQ(probe.title(), "April 2024");
  EXPECT_EQ(findOptional("agenda-loading"), nullptr);
  // The fake has no occurrences here, and April's read is already answered, so the agenda says the
  // day is free instead of loading.
  EXPECT_NE(findOptional("agenda-empty"), nullptr);
}

// A failed re-read keeps the last occurrences on screen and shows no error.
TEST_F(CalendarOnFake, AFailedReadKeepsTheLastOccurrences) {
  // The fake is shared with the test above, which leaves its own log and a Sunday week start
  // behind, so this test sets what it relies on.
  fake()->clearLog();
  fake()->settings.weekStart = 1;
  fake()->occurrences = {OccurrenceDto{
      .taskId = "t1", .listId = "l1", .title = "Dentist", .date = "2024-05-06", .occurrenceDate = "2024-05-06"}};
  window().resize(1280, 800);
  auto *page = new CalendarPage;
  show(page);
  fake()->settleAll();
  settle();
  ASSERT_NE(findOptional<OccurrenceTile>("occurrence-t1-2024-05-06"), nullptr);
  // Given without a key, this makes all ranges read again, the visible one included; the loop
  // below then fails whatever calls are waiting.
  container->invalidate(providers::occurrencesProvider);
  settle();
  for (std::size_t call : fake()->pending()) {
    fake()->fail(call, std::make_exception_ptr(std::runtime_error("gone")));
  }
  settle();
  EXPECT_NE(findOptional<OccurrenceTile>("occurrence-t1-2024-05-06"), nullptr);
  // The earlier value has to survive the failure: the agenda must fall back neither to the free
  // day nor to the loading indicator.
  EXPECT_EQ(findOptional("agenda-empty"), nullptr);
  EXPECT_EQ(findOptional("agenda-loading"), nullptr);
}

// ---- narrow ----

TEST_F(CalendarTest, NarrowStartsFoldedAndSettlesAReleasedScroll) {
  open({390, 844});
  ASSERT_FALSE(probe().wide());
  NarrowCalendar *narrow = probe().narrow();
  ASSERT_NE(narrow, nullptr);
  ASSERT_TRUE(narrow->fold());
  EXPECT_TRUE(probe().folded());
  // The chosen mode stays month; folded, the narrow page merely shows it as a week, and the title
  // keeps naming the month.
  EXPECT_EQ(probe().shown(), CalendarMode::week);
  EXPECT_EQ(probe().title(), "May 2024");
  const int span = narrow->fold()->span();
  ASSERT_GT(span, 0);
  // The scroll offset is the fold: 0 is the open month, span() is fully folded. The page may take
  // some rounds to get there after its first layout.
  EXPECT_TRUE(eventually([&] {
    settle();
    return narrow->offset() == span;
  }));
  // Folded, only the selected day's week is left.
  EXPECT_TRUE(cellOf(on("2024-05-06"))->isVisible());
  EXPECT_FALSE(cellOf(on("2024-05-20"))->isVisible());
  QScrollBar *bar = narrow->scroll()->verticalScrollBar();
  struct Case {
    double at;
    bool folded;
  };
  // Released at 0.4 of the span the header goes back to open, at exactly 0.5 it folds, so the half
  // belongs to the folded side.
  for (const Case &c : std::initializer_list<Case>{{0.4, false}, {0.5, true}}) {
    bar->setValue(static_cast<int>(span * c.at));
    // Moving the bar alone decides nothing; the call stands for the finger being lifted, and from
    // there the page settles to one end.
    narrow->scrollEnded();
    settle();
    EXPECT_TRUE(eventually([&] {
      settle();
      return narrow->offset() == (c.folded ? span : 0);
    })) << c.at;
    EXPECT_EQ(probe().folded(), c.folded) << c.at;
  }
  // An offset under half a pixel counts as open without a move.
  bar->setValue(0);
  narrow->scrollEnded();
  settle();
  EXPECT_FALSE(probe().folded());
  // The choice must reach both the provider, which the running page follows, and the settings on
  // disk, from which the next start reads it.
  EXPECT_EQ(container->read(calendarFoldedProvider), false);
  EXPECT_EQ(QSettings().value("gornbrim.cal_folded"), QVariant(false));
}

TEST_F(CalendarTest, NarrowStartsOpenWhenOpenWasStored) {
  // Stored before the page opens, because the fold is taken from the settings when the page
  // starts.
  QSettings().setValue("gornbrim.cal_folded", false);
  open({390, 844});
  EXPECT_FALSE(probe().folded());
  EXPECT_EQ(probe().shown(), CalendarMode::month);
  settle();
  EXPECT_EQ(probe().narrow()->offset(), 0);
}

// Compact cells: today's warm dot, up to three dots, a check when all are done, a ring for events.
TEST_F(CalendarTest, CompactCellsMarkTodayOpenTasksDoneDaysAndEvents) {
  for (const char *title : {"One", "Two", "Three", "Four"}) due(title, "2024-05-08");
  const TaskDto done = due("Done", "2024-05-10");
  await(bridge::app::completeReminded(done.id, std::nullopt));
  open({390, 844});
  events({timed("e", "Standup", QDateTime(on("2024-05-08"), QTime(10, 0)), QDateTime(on("2024-05-08"), QTime(11, 0)))});
  loaded();
  ASSERT_FALSE(cellOf(on("2024-05-08"))->detailed());
  EXPECT_NE(inCell(on("2024-05-06"), "today-dot"), nullptr);
  EXPECT_EQ(inCell(on("2024-05-07"), "today-dot"), nullptr);
  // Four open tasks give three dots. Hidden children would be counted as well, so the cell may not
  // keep a fourth one out of sight.
  EXPECT_EQ(cellOf(on("2024-05-08"))->findChildren<QWidget *>("cell-dot").size(), 3);
  EXPECT_NE(inCell(on("2024-05-08"), "cell-ring"), nullptr);
  EXPECT_EQ(inCell(on("2024-05-08"), "cell-check"), nullptr);
  EXPECT_NE(inCell(on("2024-05-10"), "cell-check"), nullptr);
  // The check takes the place of the dots: a day whose tasks are all done has no dot left.
  EXPECT_EQ(cellOf(on("2024-05-10"))->findChildren<QWidget *>("cell-dot").size(), 0);
}

// A switch of language or theme updates the page in place: the same cells, agenda and header.
TEST_F(CalendarTest, ASwitchOfLanguageOrThemeKeepsTheWidgets) {
  open();
  // A QPointer turns null when its widget is deleted, so the check in the loop fails as soon as a
  // switch rebuilds the cell, the agenda or the header.
  QPointer<QWidget> cell = cellOf(on("2024-05-08"));
  QPointer<QWidget> agenda = find("day-agenda");
  QPointer<QWidget> next = find("calendar-next");
  for (const char *locale : {"vi", "en"}) {
    for (theme::Brightness b : {theme::Brightness::dark, theme::Brightness::light}) {
      look(b, locale);
      EXPECT_TRUE(cell && agenda && next);
    }
  }
  look(theme::Brightness::light, "vi");
  EXPECT_EQ(probe().title(), "Tháng 5 năm 2024");
  EXPECT_EQ(find<QAbstractButton>("calendar-mode-week")->text(), "Tuần");
  // The widget must not only be alive but still be the cell of the same date, so the grid has not
  // shuffled its cells either.
  EXPECT_EQ(cell, QPointer<QWidget>(cellOf(on("2024-05-08"))));
}

TEST_F(CalendarTest, NarrowWeekChosenInDayModeFoldsAtOnce) {
  open({390, 844});
  // Folded, the header shows no mode switch: unfold it first.
  click("calendar-fold-toggle");
  EXPECT_TRUE(eventually([&] {
    settle();
    return probe().narrow()->offset() == 0;
  }));
  // The path asks for the button inside the narrow header, since the mode buttons' names are used
  // by the desktop header too.
  click("fold-header/calendar-mode-day");
  loaded();
  EXPECT_EQ(probe().mode(), CalendarMode::day);
  // Day mode leaves no rows of a grid to fold, so the fold counts zero.
  EXPECT_EQ(probe().narrow()->fold()->rows, 0);
  probe().choose(CalendarMode::month);
  loaded();
  EXPECT_FALSE(probe().folded());
  probe().choose(CalendarMode::day);
  loaded();
  // On the narrow page a week is the folded month: the mode ends up as month with the fold closed,
  // also when the choice comes from day mode, where there was nothing to fold.
  probe().choose(CalendarMode::week);
  loaded();
  EXPECT_EQ(probe().mode(), CalendarMode::month);
  EXPECT_TRUE(probe().folded());
  EXPECT_TRUE(eventually([&] {
    settle();
    return probe().narrow()->offset() == probe().narrow()->fold()->span();
  }));
}

// ---- screenshots ----

TEST_F(CalendarTest, Screenshots) {
  due("Dentist", "2024-05-06", QStringLiteral("09:30"));
  due("Buy milk", "2024-05-08");
  due("Call mum", "2024-05-08");
  due("Stretch", "2024-05-06", QStringLiteral("07:00"), QStringLiteral("FREQ=DAILY"));
  const TaskDto done = due("Old one", "2024-05-10");
  await(bridge::app::completeReminded(done.id, std::nullopt));
  open();
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      // Each pass ends in day mode, so the month is chosen again at its start. Two languages, two
      // brightnesses and three modes make twelve pictures.
      probe().choose(CalendarMode::month);
      loaded();
      screenshot("month-" + variant(locale, b));
      probe().choose(CalendarMode::week);
      loaded();
      screenshot("week-" + variant(locale, b));
      probe().choose(CalendarMode::day);
      loaded();
      screenshot("day-" + variant(locale, b));
    }
  }
}

TEST_F(CalendarTest, ScreenshotsOfTheDetailEventsAndTheNarrowPage) {
  const TaskDto dentist = due("Dentist", "2024-05-07", QStringLiteral("09:30"));
  DeviceEvent allDay = timed("a", "Holiday", on("2024-05-07").startOfDay(), on("2024-05-08").startOfDay());
  allDay.allDay = true;
  DeviceEvent call =
      timed("c", "Call", QDateTime(on("2024-05-07"), QTime(11, 0)), QDateTime(on("2024-05-07"), QTime(12, 0)));
  call.account = QStringLiteral("work");
  call.joinUrl = QUrl(QStringLiteral("https://meet.example.org/abc"));
  call.color = 0xFFE8622E;
  open();
  events({allDay, call});
  probe().select(on("2024-05-07"));
  loaded();
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("events-" + variant(locale, b));
    }
  }
  click(find<OccurrenceTile>("occurrence-" + dentist.id + "-2024-05-07"));
  settle();
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("detail-" + variant(locale, b));
    }
  }
  // Closes the detail before the page goes: the selected task is kept in the container, not in the
  // page, so the next page would otherwise open with it.
  press(Qt::Key_Escape, {}, find("calendar-detail"));
  delete page;
  // An empty list also withdraws the calendar access, so the narrow pictures below show no events.
  events({});
  for (const auto &[name, scene] : {std::pair{"scene", Scene::camp}, std::pair{"plain", Scene::none}}) {
    // The background is chosen before the page opens, and each background gets a new page.
    container->notifier(backgroundsProvider)->choose(scene, std::nullopt);
    open({390, 844});
    NarrowCalendar *narrow = probe().narrow();
    const int span = narrow->fold()->span();
    for (const char *locale : {"en", "vi"}) {
      for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
        look(b, locale);
        // The half position is drawn as it stands: without scrollEnded() the page does not settle
        // to either end.
        for (const auto &[at, label] : {std::pair{1.0, "folded"}, std::pair{0.5, "half"}, std::pair{0.0, "open"}}) {
          narrow->scroll()->verticalScrollBar()->setValue(static_cast<int>(span * at));
          settle();
          screenshot(QStringLiteral("narrow-%1-%2-%3").arg(name, label, variant(locale, b)));
        }
      }
    }
    // Removed before the next open(), which puts a new page into the same window.
    delete page;
  }
  open({390, 844});
  probe().choose(CalendarMode::day);
  // 9 May has no task, and the events were cleared above, so the narrow day view shows a free day.
  // The background is still the plain one of the last pass.
  probe().select(on("2024-05-09"));
  loaded();
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("narrow-day-free-" + variant(locale, b));
    }
  }
}

}  // namespace
}  // namespace brimgorn::calendar
