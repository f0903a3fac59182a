/*
 * Checks the day's time axis by opening the page on 2024-05-06 and reading its widgets back by
 * object name. Tasks are made through the fixture, drops are sent at an offset on the axis, and
 * the outcome is read from the stored due and reminders as well as from block geometry. Writes and
 * redraws finish later than the call that starts them, so expectations on them wait with
 * eventually() or lands(). Positions follow from 64 pixels an hour from 06:00: 09:00 stands at 3 *
 * 64 = 192.
 */
#include "app/src/ui/plan/day_blocks_page.h"

#include <QDrag>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/plan/plan_test_support.h"

namespace brimgorn::plan {

// Reads what the page lays out beyond its widgets.
class DayBlocksProbe {
 public:
  // The page befriends this class by name, and friendship does not extend to the tests, so the
  // private laneWidth() is forwarded from here.
  static double laneWidth(const DayBlocksPage *page) { return page->laneWidth(); }
};

namespace {

using bridge::DueDto;
using bridge::OccurrenceDto;
using bridge::TaskDto;
using bridge::TaskEditDto;
using testing_support::DayPlanScreen;
using testing_support::GrantedCalendar;
using testing_support::kToday;

// A due on the tests' day in a fixed zone. lands() compares it with the stored due, so a drop has
// to write the zone along with the date and time.
DueDto at(const char *time) {
  return DueDto{"2024-05-06", QString::fromLatin1(time), QStringLiteral("Asia/Ho_Chi_Minh")};
}

// The title serves as the id too, so two events in one test need different titles to have
// different ids.
DeviceEvent event(const char *title, QTime from, QTime to) {
  DeviceEvent e;
  e.id = e.title = QString::fromUtf8(title);
  e.start = QDateTime(QDate(2024, 5, 6), from);
  e.end = QDateTime(QDate(2024, 5, 6), to);
  return e;
}

class DayBlocks : public DayPlanScreen {
 public:
  // The override goes to the base constructor, so the calendar and its events are in place before
  // a page opens. Without arguments the calendar is granted but has no events.
  explicit DayBlocks(QList<DeviceEvent> events = {})
      : DayPlanScreen({device_calendar::deviceCalendarBackendProvider.overrideWithValue(
            std::shared_ptr<DeviceCalendarBackend>(new GrantedCalendar(std::move(events))))}) {}
  // find() is dereferenced at once, so the block must exist by now. The geometry is relative to
  // the block's parent widget.
  QRect block(const QString &taskId) { return find("block-" + taskId)->geometry(); }
  // Waits until the task's due is `due`.
  bool lands(const QString &taskId, const DueDto &due) {
    return eventually([&] { return dueOf(taskId) == due; });
  }
};

TEST_F(DayBlocks, LanesShareTheWidthBesideTheGutter) {
  DayBlocksPage *page = openBlocks();
  const int width = find("blocks-axis")->width();
  // With no blocks a single lane takes what the gutter and the margin leave: 52 + 16 = 68.
  EXPECT_DOUBLE_EQ(DayBlocksProbe::laneWidth(page), width - 68);
  QList<TaskDto> three;
  for (const char *title : {"One", "Two", "Three"})
    three.append(make(title, TaskEditDto{.due = at("09:00"), .estimateMin = 60}));
  // Waits for the block of the task made last, then lets the layout come to rest before measuring.
  ASSERT_TRUE(eventually([&] { return findOptional("block-" + three[2].id) != nullptr; }));
  settle();
  // Three blocks from 09:00 to 10:00 overlap fully, so none can reuse another's lane and the width
  // splits by three.
  const double lane = (width - 68) / 3.0;
  EXPECT_DOUBLE_EQ(DayBlocksProbe::laneWidth(page), lane);
  QList<int> lefts;
  for (const TaskDto &t : three) {
    // Widget widths are whole pixels while a third of the axis may not be, hence the tolerance of
    // 1.
    EXPECT_NEAR(block(t.id).width(), lane, 1);
    EXPECT_EQ(block(t.id).top(), 192);
    EXPECT_EQ(block(t.id).height(), 64);
    lefts.append(block(t.id).left());
  }
  // Which task gets which lane is left open: the left edges are sorted and compared as positions
  // alone.
  std::sort(lefts.begin(), lefts.end());
  EXPECT_EQ(lefts[0], 52);
  EXPECT_NEAR(lefts[1], 52 + lane, 1);
  EXPECT_NEAR(lefts[2], 52 + 2 * lane, 1);
}

TEST_F(DayBlocks, AShortBlockTakesTheMinimumHeight) {
  // Ten minutes would be 10 * 64 / 60, under 11 pixels. The block takes kMinimumBlock, 24, and its
  // top stays at 09:00.
  const TaskDto task = make("Short", TaskEditDto{.due = at("09:00"), .estimateMin = 10});
  openBlocks();
  EXPECT_EQ(block(task.id).top(), 192);
  EXPECT_EQ(block(task.id).height(), 24);
}

// Where a drop lands: the image's top edge (the pointer less the hot spot), on the quarter hour.
TEST_F(DayBlocks, ADroppedChipLandsOnTheQuarterWithOneReminder) {
  struct Case {
    int y;
    QPoint hotSpot;
    const char *time;
  };
  // At y 200 the time is 360 + 187.5 = 547.5 minutes, halfway between two quarters, and rounds up
  // to 555, 09:15. A pointer at 210 less a hot spot of 10 gives the same 200. Offset -40 lies
  // above the axis and clamps to 06:00; 1152 is 24:00 and clamps to the last slot, 23:45.
  const Case cases[] = {
      {192, {}, "09:00"}, {200, {}, "09:15"}, {210, {4, 10}, "09:15"}, {-40, {}, "06:00"}, {1152, {}, "23:45"}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.y);
    const TaskDto task = due("Untimed", kToday);
    openBlocks();
    ASSERT_TRUE(findOptional("block-chip-" + task.id));
    drop(occurrence(task.id), c.y, c.hotSpot);
    ASSERT_TRUE(lands(task.id, at(c.time)));
    EXPECT_EQ(read(task.id).reminders, QList<std::int32_t>{0});
    // The chip gives way to a block once the page has the new occurrences, which may be after the
    // stored due has changed.
    ASSERT_TRUE(eventually([&] { return !findOptional("block-chip-" + task.id) && findOptional("block-" + task.id); }));
  }
}

// Placing an untimed task that has reminders keeps them.
TEST_F(DayBlocks, PlacingKeepsTheRemindersATaskHas) {
  // A reminder other than the 0 a placement would add, so replacing it or adding to it would show.
  const TaskDto task = make("Reminded", TaskEditDto{.due = kToday, .reminders = QList<std::int32_t>{-30}});
  openBlocks();
  drop(occurrence(task.id), 256);
  ASSERT_TRUE(lands(task.id, at("10:00")));
  EXPECT_EQ(read(task.id).reminders, QList<std::int32_t>{-30});
}

TEST_F(DayBlocks, ADraggedBlockMovesAndKeepsItsReminders) {
  const TaskDto task = make("Timed", TaskEditDto{.due = at("09:00"), .reminders = QList<std::int32_t>{-15}});
  openBlocks();
  drop(occurrence(task.id), 256);
  ASSERT_TRUE(lands(task.id, at("10:00")));
  EXPECT_EQ(read(task.id).reminders, QList<std::int32_t>{-15});
  // The stored due changes first and the block follows: one hour later is 64 pixels lower, from
  // 192 to 256.
  ASSERT_TRUE(eventually([&] { return block(task.id).top() == 256; }));
}

TEST_F(DayBlocks, ARefusedPlacementSaysSo) {
  // The writer fails without storing anything, so the due must stay untimed while the page turns
  // the failed future into a notice.
  container->setOverride(providers::dueReminderWriterProvider.overrideWithValue(
      providers::DueReminderWriter([](const QString &, const DueDto &, bool) {
        return state::Future<void>::failed(std::make_exception_ptr(std::runtime_error("refused")));
      })));
  const TaskDto task = due("Untimed", kToday);
  openBlocks();
  drop(occurrence(task.id), 192);
  ASSERT_TRUE(eventually([&] { return noticeText().startsWith("Something went wrong"); }));
  EXPECT_EQ(dueOf(task.id), kToday);
}

TEST_F(DayBlocks, TheNowLineShowsFromSixAndTheAxisStartsAboveIt) {
  clock().set(QDateTime(QDate(2024, 5, 6), QTime(10, 30)));
  openBlocks();
  ASSERT_TRUE(find("blocks-now")->isVisible());
  EXPECT_EQ(find("blocks-now")->y(), 288);
  EXPECT_EQ(find("blocks-now")->x(), 52);
  // 10:30 is 4.5 hours down the axis, 4.5 * 64 = 288, and the view starts one hour row above that:
  // 288 - 64 = 224.
  EXPECT_EQ(find<QScrollArea>("blocks-scroll")->verticalScrollBar()->value(), 224);
}

TEST_F(DayBlocks, BeforeSixThereIsNoNowLine) {
  // 05:30 is before the axis begins, so the line has no place on it and the view stays at the top.
  clock().set(QDateTime(QDate(2024, 5, 6), QTime(5, 30)));
  openBlocks();
  EXPECT_FALSE(find("blocks-now")->isVisible());
  EXPECT_EQ(find<QScrollArea>("blocks-scroll")->verticalScrollBar()->value(), 0);
}

TEST_F(DayBlocks, ARepeatingTaskOpensButDoesNotDragAndHasNoChip) {
  const TaskDto timed = make("Daily", TaskEditDto{.due = at("09:00"), .rrule = QStringLiteral("FREQ=DAILY")});
  const TaskDto untimed = due("Every day", kToday, QStringLiteral("FREQ=DAILY"));
  const TaskDto once = due("Once", kToday);
  openBlocks();
  // The drag source of a repeating task is disabled, not absent: findChild() is dereferenced here.
  EXPECT_FALSE(find("block-" + timed.id)->findChild<OccurrenceDragSource *>()->enabled());
  EXPECT_FALSE(findOptional("block-chip-" + untimed.id));
  EXPECT_TRUE(find("block-chip-" + once.id)->findChild<OccurrenceDragSource *>()->enabled());
  click("block-" + timed.id);
  settle();
  ASSERT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), timed.id);
}

TEST_F(DayBlocks, AChipCarriesItsOccurrenceAndFadesWhileDragged) {
  const TaskDto task = make("Write", TaskEditDto{.due = kToday, .estimateMin = 30});
  openBlocks();
  auto *chip = find<kit::Chip>("block-chip-" + task.id);
  EXPECT_EQ(chip->text(), "Write · 30 min");
  auto *source = chip->findChild<OccurrenceDragSource *>();
  std::optional<OccurrenceDrag> carried;
  bool faded = false;
  // This function takes the place of running the drag, so payload and fading are captured while
  // the drag lasts. After start() has returned, the source is no longer faded.
  source->setExecForTesting([&](QDrag *drag) {
    carried = OccurrenceDrag::fromMime(drag->mimeData());
    faded = source->faded();
  });
  source->start(QPoint(5, 6));
  ASSERT_TRUE(carried);
  EXPECT_EQ(carried->occurrence, occurrence(task.id));
  EXPECT_EQ(carried->hotSpot, QPoint(5, 6));
  EXPECT_TRUE(faded);
  EXPECT_FALSE(source->faded());
}

TEST(OccurrenceDragMime, RefusesOtherShapes) {
  OccurrenceDto o;
  o.taskId = "t";
  o.dueAt = 1715000000000;
  o.estimateMin = 45;
  std::unique_ptr<QMimeData> mime(OccurrenceDrag{o, QPoint(3, 4)}.toMime());
  EXPECT_EQ(OccurrenceDrag::fromMime(mime.get()), (OccurrenceDrag{o, QPoint(3, 4)}));
  QMimeData other;
  // The right format with its payload cut to 10 bytes: fromMime() must return nothing rather than
  // a half-read occurrence.
  other.setData(OccurrenceDrag::kMimeType, mime->data(OccurrenceDrag::kMimeType).left(10));
  EXPECT_FALSE(OccurrenceDrag::fromMime(&other));
  QMimeData text;
  text.setText("t");
  EXPECT_FALSE(OccurrenceDrag::fromMime(&text));
}

class DayBlocksWithEvents : public DayBlocks {
 public:
  // The two lengths, 45 and 46 minutes, sit on either side of the limit for showing a range.
  DayBlocksWithEvents()
      : DayBlocks({event("Standup", QTime(9, 0), QTime(9, 45)), event("Workshop", QTime(13, 0), QTime(13, 46))}) {}
};

TEST_F(DayBlocksWithEvents, ADropInsideAnEventWritesNothing) {
  int writes = 0;
  // Read before the override is set, so the counting writer calls the real one and not itself.
  const providers::DueReminderWriter real = container->read(providers::dueReminderWriterProvider);
  container->setOverride(providers::dueReminderWriterProvider.overrideWithValue(
      providers::DueReminderWriter([&writes, real](const QString &id, const DueDto &due, bool remind) {
        ++writes;
        return real(id, due, remind);
      })));
  const TaskDto task = due("Untimed", kToday);
  openBlocks();
  drop(occurrence(task.id), 192);  // 09:00, in the standup
  drop(occurrence(task.id), 240);  // 09:45, its end: free
  ASSERT_TRUE(lands(task.id, at("09:45")));
  // Two drops but one write: the drop at 09:00 never reached the writer.
  EXPECT_EQ(writes, 1);
}

TEST_F(DayBlocksWithEvents, EventsShowTheirRangeOnlyPast45MinutesAndTasksInThemClash) {
  // Without an estimate the task runs 30 minutes, from 09:15 to 09:45, inside the standup's 09:00
  // to 09:45.
  const TaskDto task = make("Prepare", TaskEditDto{.due = at("09:15")});
  openBlocks();
  QList<QWidget *> events = find("blocks-axis")->findChildren<QWidget *>("block-event");
  ASSERT_EQ(events.size(), 2);
  // findChildren() goes by widget order, so the events are put in order of time by their height on
  // the axis.
  std::sort(events.begin(), events.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
  EXPECT_FALSE(events[0]->findChild<QLabel *>("block-range")->isVisible());
  EXPECT_TRUE(events[1]->findChild<QLabel *>("block-range")->isVisible());
  auto *overlaps = find("block-" + task.id)->findChild<QLabel *>("block-overlaps");
  EXPECT_TRUE(overlaps->isVisible());
  EXPECT_EQ(overlaps->text(), "Overlaps Standup");
  EXPECT_EQ(events[0]->findChild<OccurrenceDragSource *>()->enabled(), false);
}

TEST_F(DayBlocksWithEvents, Screenshots) {
  clock().set(QDateTime(QDate(2024, 5, 6), QTime(10, 30)));
  make("Prepare slides", TaskEditDto{.due = at("09:15")});
  // This task and the next overlap from 11:15 to 11:45, so the pictures show two lanes side by
  // side; the two untimed tasks after them show as chips.
  make("Review", TaskEditDto{.due = at("11:00"), .estimateMin = 60});
  make("Reply to Lan", TaskEditDto{.due = at("11:15"), .estimateMin = 30});
  make("Write the report", TaskEditDto{.due = kToday, .estimateMin = 45});
  due("Buy rice", kToday);
  openBlocks();
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("blocks-" + variant(locale, b));
    }
  }
}

}  // namespace
}  // namespace brimgorn::plan
