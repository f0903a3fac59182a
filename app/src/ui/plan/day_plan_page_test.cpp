/*
 * Drives the day plan page through its keyed widgets and checks what reaches the store, the notice
 * and the navigator. A typical test makes tasks, opens the page, clicks, then waits with
 * `eventually`, because writes and the rebuilds they cause finish on the event loop. Tests that
 * need a failing, held or recorded write replace the due writer in the container before they open
 * the page. The clock decides between morning and evening, and a new read must follow a clock
 * change for the page to notice it. The meter is tested alone, without the fixture.
 */
#include "app/src/ui/plan/day_plan_page.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <QDrag>

#include "app/src/ui/plan/plan_test_support.h"
#include "app/src/ui/states.h"
#include "app/src/ui/theme/lantern_block.h"
#include "app/src/ui/theme/warm_button.h"

namespace brimgorn::plan {
namespace {

using bridge::DueDto;
using bridge::TaskDto;
using bridge::TaskEditDto;
using namespace std::chrono_literals;
using testing_support::DayPlanScreen;
using testing_support::GrantedCalendar;
using testing_support::kToday;
using testing_support::NoOverdue;

TEST_F(DayPlanScreen, AppliesAMorningPlanAndNamesWhatMoved) {
  const TaskDto late = due("Late", DueDto{"2024-03-01", QStringLiteral("08:30"), QStringLiteral("Europe/Paris")});
  const TaskDto left = due("Left", kToday);
  const TaskDto daily = due("Daily", kToday, QStringLiteral("FREQ=DAILY"));
  open();
  // An overdue task starts as a suggestion and a task due today starts chosen, so the two clicks
  // below work in opposite directions.
  EXPECT_TRUE(under("plan-offered", late.id));
  EXPECT_TRUE(under("plan-chosen", left.id));
  // The repeating one: chosen, ticked, disabled, due today.
  EXPECT_TRUE(under("plan-chosen", daily.id));
  EXPECT_TRUE(box(daily.id)->isChecked());
  // A plan writes nothing for a repeating task, chosen or not, so its box offers no choice.
  EXPECT_FALSE(box(daily.id)->isEnabled());
  EXPECT_EQ(subtitle(daily.id), "Due today");
  EXPECT_EQ(subtitle(late.id), "Overdue");

  // Late becomes chosen and Left is dropped. That leaves Late and Daily as the 2 on the button,
  // and Left as the 1 moved in the notice.
  click(box(late.id));
  click(box(left.id));
  EXPECT_EQ(find<theme::WarmButton>("plan-done")->text(), "Set 2 tasks for today");
  click("plan-done");
  ASSERT_TRUE(eventually([&] { return noticeText() == "2 tasks for today · Moved 1 task to tomorrow"; }));
  // Late was due on 2024-03-01: only the date jumps to today, while 08:30 and Europe/Paris stay as
  // stored.
  EXPECT_EQ(dueOf(late.id), (DueDto{"2024-05-06", QStringLiteral("08:30"), QStringLiteral("Europe/Paris")}));
  EXPECT_EQ(dueOf(left.id), (DueDto{"2024-05-07", std::nullopt, std::nullopt}));
  // Daily counts among the two tasks for today, yet its stored date is the one it began with.
  EXPECT_EQ(dueOf(daily.id)->date, "2024-05-06");
}

TEST_F(DayPlanScreen, UncheckingATaskOfTodayMovesItToSuggestionsAndBack) {
  const TaskDto task = due("Today", kToday);
  open();
  // The note belongs to a task of today that is not chosen, since that is the case the plan moves
  // to tomorrow. It has to be absent before the first click and again after the second.
  EXPECT_FALSE(findOptional("plan-moves-" + task.id));
  click(box(task.id));
  EXPECT_TRUE(under("plan-offered", task.id));
  EXPECT_EQ(find<QLabel>("plan-moves-" + task.id)->text(), "Moves to tomorrow");
  click(box(task.id));
  EXPECT_TRUE(under("plan-chosen", task.id));
  EXPECT_FALSE(findOptional("plan-moves-" + task.id));
  EXPECT_EQ(subtitle(task.id), "Due today");
}

// A task due 09:00 in Paris on a device in Ho Chi Minh keeps its time and zone; Undo restores
// the stored due exactly.
TEST_F(DayPlanScreen, OnlyTheDateMovesAndUndoRestoresTheStoredDue) {
  // 09:00 in Paris on this day is 14:00 on the device. A write built from the local occurrence
  // would store 14:00 with the device's zone, and the comparisons below would catch it.
  const DueDto paris{"2024-05-06", QStringLiteral("09:00"), QStringLiteral("Europe/Paris")};
  const TaskDto task = due("Call Paris", paris);
  open();
  click(box(task.id));
  click("plan-done");
  ASSERT_TRUE(eventually([&] { return noticeAction() == "Undo"; }));
  EXPECT_EQ(dueOf(task.id), (DueDto{"2024-05-07", paris.time, paris.timezone}));
  // The wait above makes sure a notice is up before `current()` is dereferenced, and that its
  // action is Undo. The first button found inside the notice is then taken as that action.
  host()->current()->findChild<QAbstractButton *>()->click();
  ASSERT_TRUE(eventually([&] { return dueOf(task.id) == paris; }));
}

TEST_F(DayPlanScreen, AFailedWriteTakesBackTheEarlierOnesAndSaysSo) {
  int calls = 0;
  // Read the real writer before the override goes in: looked up inside the replacement, it would
  // be the replacement itself, calling itself without end.
  const providers::DueWriter real = container->read(providers::dueWriterProvider);
  container->setOverride(providers::dueWriterProvider.overrideWithValue(
      providers::DueWriter([&calls, real](const QString &id, const std::optional<DueDto> &due) {
        // Only the second call fails. The first must reach the store so that there is something to
        // take back, and the third, which takes it back, must succeed.
        if (++calls == 2) return state::Future<void>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
        return real(id, due);
      })));
  const TaskDto first = due("First", kToday);
  const TaskDto second = due("Second", kToday);
  open();
  // Both tasks are unchecked so that the plan holds two changes; with one there would be no
  // earlier write to undo.
  click(box(first.id));
  click(box(second.id));
  click("plan-done");
  ASSERT_TRUE(eventually([&] { return !noticeText().isEmpty(); }));
  EXPECT_TRUE(noticeText().startsWith("Something went wrong"));
  EXPECT_EQ(dueOf(first.id), kToday);
  EXPECT_EQ(dueOf(second.id), kToday);
  EXPECT_EQ(calls, 3);  // the first, the failed second, the first put back
}

TEST_F(DayPlanScreen, TheButtonsWaitWhileAPlanWrites) {
  // Each write gets a promise that stays open until the test resolves it, which keeps the plan in
  // its writing state for as long as the checks need.
  std::vector<state::Promise<void>> held;
  container->setOverride(providers::dueWriterProvider.overrideWithValue(
      providers::DueWriter([&held](const QString &, const std::optional<DueDto> &) {
        held.emplace_back();
        return held.back().future();
      })));
  const TaskDto task = due("Today", kToday);
  open();
  click(box(task.id));
  click("plan-done");
  ASSERT_TRUE(eventually([&] { return held.size() == 1; }));
  EXPECT_FALSE(find("plan-done")->isEnabled());
  // The button is disabled, so this click must do nothing. Settling afterwards gives a stray
  // second write time to show up in the count.
  click("plan-done");
  settle();
  EXPECT_EQ(held.size(), 1u);
  // The replacement writer stores nothing, so the task is still due today and the same button
  // comes back enabled.
  held[0].resolve();
  ASSERT_TRUE(eventually([&] { return find("plan-done")->isEnabled(); }));
}

TEST_F(DayPlanScreen, EveningListsWhatIsLeftAndUndoPutsTheDuesBackInOrder) {
  // The list gathers the writes of the plan and of its Undo, so one comparison at the end covers
  // the order of both.
  QStringList written;  // every due write, in order
  const providers::DueWriter real = container->read(providers::dueWriterProvider);
  container->setOverride(providers::dueWriterProvider.overrideWithValue(
      providers::DueWriter([&written, real](const QString &id, const std::optional<DueDto> &due) {
        written << id;
        return real(id, due);
      })));
  // 17:59 is the last minute of the morning plan and 18:00 the first of the evening view, so the
  // two clock settings test both sides of the limit.
  clock().set(QDateTime(QDate(2024, 5, 6), QTime(17, 59)));
  const TaskDto a = due("A", kToday);
  const TaskDto b = due("B", DueDto{"2024-05-06", QStringLiteral("19:00"), QStringLiteral("Asia/Ho_Chi_Minh")});
  const TaskDto c = due("C", kToday);
  const TaskDto daily = due("Daily", kToday, QStringLiteral("FREQ=DAILY"));
  DayPlanPage *page = open();
  EXPECT_EQ(find<QLabel>("plan-headline")->text(), "What's for today?");
  clock().set(QDateTime(QDate(2024, 5, 6), QTime(18, 0)));
  // Moving the clock alone changes nothing on screen, as the page has no timer. Invalidating the
  // items forces a read and with it a build that looks at the time again.
  container->invalidate(dayPlanItemsProvider);
  ASSERT_TRUE(eventually([&] { return find<QLabel>("plan-headline")->text() == "What's left today"; }));
  // The repeating task has no evening tile, which is why four tasks due today give a button that
  // counts 3.
  EXPECT_FALSE(findOptional("plan-left-" + daily.id));
  EXPECT_EQ(find<QPushButton>("plan-move-all")->text(), "Move 3 tasks to tomorrow");
  click("plan-move-all");
  ASSERT_TRUE(eventually([&] { return noticeText() == "Moved 3 tasks to tomorrow"; }));
  EXPECT_EQ(dueOf(b.id), (DueDto{"2024-05-07", QStringLiteral("19:00"), QStringLiteral("Asia/Ho_Chi_Minh")}));
  ASSERT_TRUE(eventually([&] { return find("plan-empty")->isVisible(); }));
  EXPECT_EQ(find<ui::EmptyState>("plan-empty")->title(), "Nothing left today");
  const QStringList order{a.id, c.id, b.id};  // the plan's order: untimed first, then by time
  EXPECT_EQ(written, order);
  host()->current()->findChild<QAbstractButton *>()->click();
  ASSERT_TRUE(eventually([&] { return dueOf(c.id) == kToday; }));
  EXPECT_EQ(dueOf(a.id), kToday);
  EXPECT_EQ(dueOf(b.id)->date, "2024-05-06");
  // Undo goes through the same writer in the plan's own order, not in reverse: A, C, B and then A,
  // C, B again.
  EXPECT_EQ(written, order + order);
  (void)page;
}

TEST_F(DayPlanScreen, AnEveningTickCompletesTheTaskWithUndo) {
  clock().set(QDateTime(QDate(2024, 5, 6), QTime(20, 0)));
  const TaskDto task = due("Read", kToday);
  open();
  click("plan-tick-" + task.id);
  ASSERT_TRUE(eventually([&] { return noticeText() == "Marked done"; }));
  EXPECT_TRUE(read(task.id).done);
  // Read was the only task, so completing it must leave the empty state rather than a list without
  // rows.
  ASSERT_TRUE(eventually([&] { return find("plan-empty")->isVisible(); }));
  host()->current()->findChild<QAbstractButton *>()->click();
  ASSERT_TRUE(eventually([&] { return !read(task.id).done; }));
  // Undo has to do more than clear the done flag: the change must also trigger a new read that
  // brings the tile back.
  ASSERT_TRUE(eventually([&] { return findOptional("plan-left-" + task.id) != nullptr; }));
}

TEST_F(DayPlanScreen, LaterClosesOnlyAPushedPage) {
  due("Today", kToday);
  open();
  click("plan-later");
  settle();
  // Depth 1 is the home page. Closing it would leave nothing to show, so the button leaves it in
  // place, while the pushed page below goes from depth 2 back to 1.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_TRUE(find("day-plan")->isVisible());
  open(true);
  EXPECT_EQ(navigator->depth(), 2);
  click("plan-later");
  settle();
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(DayPlanScreen, AnEmptyDayIsFreeAndVietnameseCountsTheChoice) {
  open();
  EXPECT_EQ(find<ui::EmptyState>("plan-empty")->title(), "A free day");
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("empty-" + variant(locale, b));
    }
  }
  look(theme::Brightness::light, "en");
  // These tasks are made while the page is already open, so the button appears only if a task
  // change makes the page read again.
  due("Một", kToday);
  due("Hai", kToday);
  ASSERT_TRUE(eventually([&] { return find("plan-done")->isVisible(); }));
  look(theme::Brightness::light, "vi");
  // Both tasks are due today and thus chosen without a click, which gives the 2 in the sentence.
  EXPECT_EQ(find<theme::WarmButton>("plan-done")->text(), "Làm 2 việc này hôm nay");
}

TEST_F(DayPlanScreen, RowsOfTodayDragInAWidePaneOnly) {
  const TaskDto task = due("Today", kToday);
  const TaskDto daily = due("Daily", kToday, QStringLiteral("FREQ=DAILY"));
  const TaskDto late = due("Late", DueDto{"2024-05-01", {}, {}});
  open();
  // The default frame has no axis beside the list, so the row has nowhere to be dropped and gets
  // no drag source.
  EXPECT_FALSE(findOptional("plan-drag-" + task.id));
  open(false, Frame::pane);
  ASSERT_TRUE(findOptional("plan-drag-" + task.id));
  EXPECT_FALSE(findOptional("plan-drag-" + daily.id));  // repeats
  EXPECT_FALSE(findOptional("plan-drag-" + late.id));   // no occurrence today
  auto *source = find("plan-drag-" + task.id)->findChild<OccurrenceDragSource *>();
  std::optional<OccurrenceDrag> carried;
  // Running the real drag would block in its own event loop. The payload is decoded inside the
  // callback because the source schedules the drag for deletion as soon as the callback returns.
  source->setExecForTesting([&](QDrag *drag) { carried = OccurrenceDrag::fromMime(drag->mimeData()); });
  source->start(QPoint(30, 10));
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->occurrence.taskId, task.id);
  // The press point comes back unchanged as the hot spot, so the row's image sits under the
  // pointer exactly where the row was grabbed.
  EXPECT_EQ(carried->hotSpot, QPoint(30, 10));
}

TEST_F(DayPlanScreen, TheScheduleButtonOpensTheDaysAxis) {
  open();
  click("plan-blocks");
  settle();
  // In this frame the axis opens as a page of its own on top of the plan; the desktop frame below
  // shows it beside the plan instead.
  ASSERT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->objectName(), "blocks-page");
}

TEST_F(DayPlanScreen, TheDesktopFrameHasTheHeaderAndTheAxisBeside) {
  window().resize(1100, 700);
  due("Today", kToday);
  open(false, Frame::desktop);
  EXPECT_FALSE(find("plan-bar")->isVisible());
  EXPECT_TRUE(find("desktop-header")->isVisible());
  ASSERT_TRUE(findOptional("blocks-page"));
  EXPECT_TRUE(find("blocks-page")->isVisible());
  screenshot("desktop");
}

// Runs the page against an API with which the read of the plan's items fails, so the error state
// can be seen and then left by a retry.
class DayPlanFails : public DayPlanScreen {
 public:
  DayPlanFails()
      : DayPlanScreen(
            {providers::apiProvider.overrideWithValue(std::shared_ptr<providers::GornbrimApi>(new NoOverdue))}) {}
};

TEST_F(DayPlanFails, AFailedReadShowsTheErrorWithARetry) {
  open();
  EXPECT_TRUE(find("plan-error")->isVisible());
  // A failed read must not pass for a free day, so the empty state has to stay hidden while the
  // error shows.
  EXPECT_FALSE(find("plan-empty")->isVisible());
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("error-" + variant(locale, b));
    }
  }
  // "Try again" reads once more: with the core answering, the plan shows.
  container->setOverride(providers::apiProvider.overrideWithValue(
      std::shared_ptr<providers::GornbrimApi>(std::make_shared<providers::CoreApi>())));
  click("plan-error/state-action");
  ASSERT_TRUE(eventually([&] { return find("plan-empty")->isVisible(); }));
}

TEST(PlanMeter, ComparesTheChosenMinutesWithTheFreeTime) {
  struct Case {
    int planned;
    std::optional<int> free;
    int chosen;
    bool over;
    std::optional<double> fill;
    const char *headline;
  };
  // 120 of 120 fills the bar but is not over, because the comparison is strict. 121 of 120 is
  // over, and its fraction of about 1.008 is capped at 1. With nothing planned, or with the free
  // time unknown, there is neither fill nor verdict; the headline then depends on the planned
  // minutes alone.
  const Case cases[] = {
      {120, 120, 2, false, 1.0, "Chosen: "},
      {121, 120, 2, true, 1.0, "Chosen: "},
      {60, 120, 1, false, 0.5, "Chosen: "},
      {0, 300, 0, false, std::nullopt, "0 tasks for today"},
      {30, std::nullopt, 1, false, std::nullopt, "Chosen: "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.planned);
    PlanMeter meter;
    meter.setLocale(QLocale("en"));
    meter.setValues(c.planned, c.free, c.chosen);
    EXPECT_EQ(meter.over(), c.over);
    EXPECT_EQ(meter.fill(), c.fill);
    EXPECT_TRUE(meter.label().startsWith(QString::fromUtf8(c.headline))) << meter.label().toStdString();
    auto *verdict = meter.findChild<QLabel *>("plan-verdict");
    // The meter is never shown here, so `isVisible` would be false in each case; `isVisibleTo`
    // asks whether the label would appear once its parent does.
    EXPECT_EQ(verdict->isVisibleTo(&meter), c.fill.has_value());
    if (c.fill) {
      EXPECT_EQ(verdict->text(),
                c.over ? "That's a bit more than your free time today." : "You have time for everything you picked.");
    }
  }
}

// Free time from a granted calendar (this platform has none): busy 09:00–12:00 leaves 300 minutes.
class DayPlanWithCalendar : public DayPlanScreen {
 public:
  DayPlanWithCalendar()
      : DayPlanScreen({device_calendar::deviceCalendarBackendProvider.overrideWithValue(
            std::shared_ptr<DeviceCalendarBackend>(new GrantedCalendar({meeting()})))}) {}
  // Static because it is called while the base class's arguments are being built, before this
  // object's own part exists.
  static DeviceEvent meeting() {
    DeviceEvent e;
    e.id = e.title = "Meeting";
    e.start = QDateTime(QDate(2024, 5, 6), QTime(9, 0));
    e.end = QDateTime(QDate(2024, 5, 6), QTime(12, 0));
    return e;
  }
};

TEST_F(DayPlanWithCalendar, TheMeterShowsTheFreeTimeOfAGrantedCalendar) {
  clock().set(QDateTime(QDate(2024, 5, 6), QTime(8, 0)));
  make("Write", TaskEditDto{.due = kToday, .estimateMin = 90});
  // Read is overdue, so it is only offered: its 30 minutes stay out of the meter, which compares
  // Write's 90 with the 300 free.
  make("Read", TaskEditDto{.due = DueDto{"2024-05-01", {}, {}}, .estimateMin = 30});
  open();
  ASSERT_TRUE(eventually([&] { return find<QLabel>("plan-meter-free")->isVisible(); }));
  EXPECT_EQ(find<QLabel>("plan-meter-free")->text(), "Free 5 h");
  EXPECT_TRUE(find("plan-verdict")->isVisible());
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("morning-free-" + variant(locale, b));
    }
  }
}

TEST_F(DayPlanScreen, Screenshots) {
  // One task for each kind of row: overdue, due today with an estimate, repeating, and upcoming
  // two days ahead.
  due("Late report", DueDto{"2024-05-02", QStringLiteral("08:30"), QStringLiteral("Asia/Ho_Chi_Minh")});
  make("Write the plan", TaskEditDto{.due = kToday, .estimateMin = 45});
  due("Water the plants", kToday, QStringLiteral("FREQ=DAILY"));
  make("Call the bank", TaskEditDto{.due = DueDto{"2024-05-08", {}, {}}, .estimateMin = 20});
  open();
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("morning-" + variant(locale, b));
    }
  }
  clock().set(QDateTime(QDate(2024, 5, 6), QTime(19, 0)));
  container->invalidate(dayPlanItemsProvider);
  ASSERT_TRUE(eventually([&] { return find("plan-move-all")->isVisible(); }));
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("evening-" + variant(locale, b));
    }
  }
}

}  // namespace
}  // namespace brimgorn::plan
