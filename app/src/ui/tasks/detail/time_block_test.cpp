// The time block against the real core on a temp store, on the fixed clock (Monday 6 May 2024,
// 09:00) in Asia/Ho_Chi_Minh: which rows show, what each pick writes (read back with getTask,
// and one write where it matters, counted on the change stream), the zone beside a due, the
// tonight switch, the estimate sheet, the deadline, a failed write, and the rows at a large text
// scale.
#include "app/src/ui/tasks/detail/internal/time_block.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QLabel>
#include <QUuid>

#include "app/src/core/providers.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/tasks/detail/task_detail_test_support.h"
#include "app/src/ui/theme/world_switch.h"

namespace brimgorn::tasks {
namespace {

using namespace testing_support;
using bridge::DueDto;

// Both days are written out instead of computed, so they hold only while the fixed clock stands on
// 6 May 2024. "Tomorrow" in the expected texts and the due-tomorrow chip rest on this pair.
const QString kTodayIso = "2024-05-06";
const QString kTomorrowIso = "2024-05-07";

// Each open() puts a new block in place and moves block and follower over to it, so a test may
// open several tasks in turn. The helpers read the latest block by its object names.
class TimeBlockTest : public DetailOnCore {
 public:
  // The block of the task, following its new versions as the detail page does.
  TimeBlock *open(const TaskDto &task) {
    auto *made = new TimeBlock(task);
    mount({made});
    block = made;
    // block is set first because the callback reads it, and may do so as soon as the consumer
    // exists. Assigning a new consumer drops the earlier one, so an older task no longer feeds the
    // current block.
    follower = std::make_unique<state::Consumer>(*container, [this, id = task.id](state::Ref ref) {
      const state::AsyncValue<TaskDto> value = ref.watch(providers::taskProvider(id));
      if (value.hasValue() && block) block->setTask(value.value());
    });
    settle();
    return made;
  }
  // The keys of the block's rows, top to bottom.
  QStringList rowKeys() {
    QStringList keys;
    // An empty name matches every descendant; the "time-" prefix then picks the rows. The block
    // itself and the tonight switch share that prefix and are left out by name, and hidden rows do
    // not count.
    for (QWidget *row : block->findChildren<QWidget *>(QString(), Qt::FindChildrenRecursively)) {
      if (row->objectName().startsWith("time-") && row->objectName() != "time-block" &&
          row->objectName() != "time-tonight-switch" && row->isVisible()) {
        keys << row->objectName();
      }
    }
    // findChildren follows the widget tree, not the screen, so the keys are sorted by each row's
    // height within the block. Rows are looked up again by key, which needs the names to be
    // unique.
    std::sort(keys.begin(), keys.end(), [this](const QString &a, const QString &b) {
      return find(a)->mapTo(block, QPoint()).y() < find(b)->mapTo(block, QPoint()).y();
    });
    return keys;
  }
  // Empty while the row is not there (yet).
  QString value(const QString &rowKey) {
    // Returning an empty text instead of failing lets eventually() poll a row that appears only
    // after a write has come back.
    auto *shown = findOptional<QLabel>(rowKey + "/value");
    return shown ? shown->text() : QString();
  }
  // Opens the picker of an item: its row when the task has it, else through the "Add…" sheet.
  void openItem(const QString &item) {
    // A row can exist and still be hidden, so presence alone does not decide; a hidden one goes
    // through the sheet.
    if (findOptional("time-" + item) && find("time-" + item)->isVisible()) {
      click("time-" + item);
    } else {
      click("time-add");
      // The sheet must have opened before its entry can be clicked.
      settle();
      click("add-" + item);
    }
    settle();
  }

  // Turns null when the widget is deleted, which the follower checks before it hands over a new
  // version.
  QPointer<TimeBlock> block;
  // Declared after block, so it is destroyed first and cannot call back into a pointer that is
  // already gone.
  std::unique_ptr<state::Consumer> follower;
};

// Covers both ends: a bare task shows just the add row, a full one shows its five rows and no add
// row, and taking one value away brings back an add sheet with that entry alone.
TEST_F(TimeBlockTest, ShowsWhatTheTaskHasAndGathersTheRestBehindAdd) {
  open(make("Nothing set"));
  EXPECT_EQ(rowKeys(), QStringList({"time-add"}));
  click("time-add");
  settle();
  EXPECT_EQ(find<QLabel>("add-sheet/add-sheet-title")->text(), "Add to this task");
  const QStringList entries{"add-due", "add-reminders", "add-repeat", "add-estimate", "add-deadline"};
  const QStringList labels{"Due date", "Reminders", "Repeat", "How long", "Deadline"};
  // Starting at -1 lets the first entry pass even at height 0. Every later entry must then lie
  // strictly below the one before, which proves the order on screen.
  int above = -1;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    SCOPED_TRACE(entries[i].toStdString());
    auto *entry = find<SheetEntry>(entries[i]);
    EXPECT_EQ(entry->text(), labels[i]);
    EXPECT_GT(entry->mapToGlobal(QPoint()).y(), above);
    above = entry->mapToGlobal(QPoint()).y();
    // The task has no due yet, so reminders are the one entry that cannot be chosen; its
    // accessible name carries the reason.
    EXPECT_EQ(entry->isEnabled(), entries[i] != "add-reminders");
  }
  EXPECT_EQ(find("add-reminders")->accessibleName(), "Reminders, Set a date first");
  find<kit::BottomSheet>("sheet")->dismiss();
  settle();

  // Reminders are minutes relative to the due: 0 is the time itself and -60 an hour before. The
  // estimate of 90 minutes reads as "1 h 30 min".
  EditValues all{.due = DueDto{kTomorrowIso, "09:00", kZone},
                 .reminders = QList<std::int32_t>{0, -60},
                 .rrule = "FREQ=DAILY",
                 .estimateMin = 90,
                 .deadline = "2024-05-10"};
  const TaskDto full = make("Everything set", taskEdit(all));
  open(full);
  EXPECT_EQ(rowKeys(), QStringList({"time-due", "time-reminders", "time-repeat", "time-estimate", "time-deadline"}));
  EXPECT_EQ(value("time-due"), "Tomorrow 09:00");
  EXPECT_EQ(value("time-reminders"), "At time of event, 1 hour before");
  EXPECT_EQ(value("time-repeat"), "Every day");
  EXPECT_EQ(value("time-estimate"), "1 h 30 min");
  // The expected text comes from the shared date formatter, so this checks that the row uses it
  // and not how it words a date.
  EXPECT_EQ(value("time-deadline"),
            dates::describeDate(l10n::lookupAppLocalizations(QLocale("en")), "2024-05-10", clock().now().date()));
  EXPECT_EQ(find("time-due/clear")->toolTip(), "Remove date");
  EXPECT_EQ(find("time-deadline/clear")->toolTip(), "Remove deadline");

  // Only what is missing is offered.
  await(bridge::app::updateTask(full.id, taskEdit({.estimateMin = 0})));
  // An estimate of 0 means none. The edit went straight to the core, past the block, so the add
  // row returns only once the follower has passed on the new version.
  ASSERT_TRUE(eventually([&] { return rowKeys().contains("time-add"); }));
  click("time-add");
  settle();
  EXPECT_NE(findOptional("add-estimate"), nullptr);
  for (const char *gone : {"add-due", "add-reminders", "add-repeat", "add-deadline"})
    EXPECT_EQ(findOptional(gone), nullptr);
}

// Every case moves the due to tomorrow. With no due before, picking 09:00 adds the device zone and
// the reminder 0; with -60 already there, no 0 is added; with "none" as the time, both time and
// zone go while -60 and 0 stay.
TEST_F(TimeBlockTest, ADayWithATimeBringsTheDeviceZoneAndAFirstReminder) {
  struct Case {
    const char *name;
    std::optional<DueDto> due;
    QList<std::int32_t> reminders;
    const char *timeChip;
    DueDto expected;
    QList<std::int32_t> expectedReminders;
  };
  const Case cases[] = {
      {"no reminders yet", std::nullopt, {}, "due-time-09:00", {kTomorrowIso, "09:00", kZone}, {0}},
      {"reminders kept",
       DueDto{kTodayIso, "18:00", kZone},
       {-60},
       "due-time-12:00",
       {kTomorrowIso, "12:00", kZone},
       {-60}},
      {"no time: no zone, reminders kept",
       DueDto{kTodayIso, "18:00", kZone},
       {-60, 0},
       "due-time-none",
       {kTomorrowIso, std::nullopt, std::nullopt},
       {-60, 0}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const TaskDto task = make(c.name, taskEdit({.due = c.due, .reminders = c.reminders}));
    open(task);
    // The second function tells when the write has arrived. It works for all three cases because
    // none of them starts with a due tomorrow.
    const std::int64_t writes = changesOf(
        [&] {
          openItem("due");
          // The time is picked before the day. As exactly one write is expected and it holds both,
          // the time chip must not save by itself.
          click(c.timeChip);
          click("due-tomorrow");
        },
        [&] { return read(task.id).due != task.due; });
    const TaskDto after = read(task.id);
    ASSERT_TRUE(after.due.has_value());
    EXPECT_EQ(*after.due, c.expected);
    EXPECT_EQ(after.reminders, c.expectedReminders);
    EXPECT_EQ(writes, 1);
  }
}

// The row's clear button and the picker's remove entry have to end in the same state, so the same
// checks run for both.
TEST_F(TimeBlockTest, RemoveDateClearsTheDueTheRuleAndTheRemindersInOneWrite) {
  for (const char *where : {"row", "picker"}) {
    SCOPED_TRACE(where);
    const TaskDto task = make(where, taskEdit({.due = DueDto{kTodayIso, "18:00", kZone},
                                               .reminders = QList<std::int32_t>{0, -30},
                                               .rrule = "FREQ=WEEKLY"}));
    open(task);
    const std::int64_t writes = changesOf(
        [&] {
          if (QString(where) == "row") {
            click("time-due/clear");
          } else {
            openItem("due");
            click("due-remove");
          }
        },
        [&] { return !read(task.id).due; });
    // Only the due was waited for. Rule and reminders are read right after it, so they have to be
    // cleared by that same write, not by a later one.
    const TaskDto after = read(task.id);
    EXPECT_EQ(after.rrule, std::nullopt);
    EXPECT_TRUE(after.reminders.isEmpty());
    EXPECT_EQ(writes, 1);
    EXPECT_TRUE(eventually([&] { return rowKeys() == QStringList({"time-add"}); }));
  }
}

// A repeat needs a day to start from. Here the task has none, so the rule brings today along,
// without time or zone.
TEST_F(TimeBlockTest, ARuleGivesATaskWithoutADueTodayUntimedAndDoesntRepeatClearsIt) {
  const TaskDto task = make("Water the plants");
  open(task);
  openItem("repeat");
  click("repeat-daily");
  ASSERT_TRUE(eventually([&] { return read(task.id).rrule.has_value(); }));
  TaskDto after = read(task.id);
  EXPECT_EQ(*after.rrule, "FREQ=DAILY");
  EXPECT_EQ(after.due, (DueDto{kTodayIso, std::nullopt, std::nullopt}));
  ASSERT_TRUE(eventually([&] { return value("time-repeat") == "Every day"; }));

  openItem("repeat");
  click("repeat-none");
  ASSERT_TRUE(eventually([&] { return !read(task.id).rrule; }));
  // Clearing the rule takes back the rule alone; the due it brought stays.
  EXPECT_EQ(read(task.id).due, (DueDto{kTodayIso, std::nullopt, std::nullopt}));

  // A picker closed without a choice writes nothing.
  const TaskDto before = read(task.id);
  openItem("repeat");
  find<kit::BottomSheet>("sheet")->dismiss();
  settle();
  EXPECT_EQ(read(task.id), before);
}

// In the last case the device moves to Paris too, so the zone disappears. The time reads 09:00
// throughout: it is shown as stored in the due's own zone and is not converted.
TEST_F(TimeBlockTest, TheDueNamesItsZoneOnlyWhenItDiffersFromTheDevice) {
  struct Case {
    const char *device;
    const char *dueZone;
    QString shown;
  };
  const Case cases[] = {
      {"Asia/Ho_Chi_Minh", "Europe/Paris", QString::fromUtf8("Tomorrow 09:00 · Paris")},
      {"Asia/Ho_Chi_Minh", "America/New_York", QString::fromUtf8("Tomorrow 09:00 · New York")},
      {"Europe/Paris", "Europe/Paris", "Tomorrow 09:00"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.dueZone);
    deviceZone = QString(c.device);
    // Setting the variable is not enough: the provider may still hold the zone read for the case
    // before, so it has to be read again before the block opens.
    container->invalidate(deviceTimezoneProvider);
    open(make("Call", taskEdit({.due = DueDto{kTomorrowIso, "09:00", c.dueZone}})));
    EXPECT_TRUE(eventually([&] { return value("time-due") == c.shown; })) << value("time-due").toStdString();
  }
  struct Label {
    const char *zone;
    const char *label;
  };
  // The label is the last part of the zone id with underscores as spaces:
  // "America/Argentina/Buenos_Aires" gives "Buenos Aires". An id without a slash, such as "UTC",
  // stays whole.
  for (const Label &c : {Label{"America/New_York", "New York"}, Label{"America/Argentina/Buenos_Aires", "Buenos Aires"},
                         Label{"UTC", "UTC"}}) {
    EXPECT_EQ(timezoneLabel(c.zone), c.label);
  }
}

// A due with a time offers no tonight switch, even for today; the untimed one gets it between its
// own rows and the add row.
TEST_F(TimeBlockTest, TheTonightSwitchShowsForAnUntimedDueAndWritesTheEveningAlone) {
  open(make("Timed", taskEdit({.due = DueDto{kTodayIso, "18:00", kZone}})));
  EXPECT_FALSE(rowKeys().contains("time-tonight"));

  const TaskDto task =
      make("Untimed", taskEdit({.due = DueDto{kTodayIso, std::nullopt, std::nullopt}, .rrule = "FREQ=DAILY"}));
  open(task);
  EXPECT_EQ(rowKeys(), QStringList({"time-due", "time-repeat", "time-tonight", "time-add"}));
  auto *toggle = find<theme::WorldSwitch>("time-tonight-switch");
  EXPECT_FALSE(toggle->value());
  const std::int64_t writes = changesOf([&] { click(toggle); }, [&] { return read(task.id).evening; });
  // The expected value is the whole task with one field changed, so a switch that also touched the
  // due or the rule would fail here.
  TaskDto expected = task;
  expected.evening = true;
  EXPECT_EQ(read(task.id), expected);
  EXPECT_EQ(writes, 1);
  // The switch is looked up again instead of through toggle, so the check does not depend on the
  // block keeping the same widget.
  EXPECT_TRUE(eventually([&] { return find<theme::WorldSwitch>("time-tonight-switch")->value(); }));
}

// Remove is offered only when there is an estimate to remove, so the sheet is opened twice: once
// bare, once with 30 minutes set.
TEST_F(TimeBlockTest, TheEstimateSheetMarksTheEstimateAndRemoveWritesZero) {
  const TaskDto task = make("Read");
  open(task);
  openItem("estimate");
  EXPECT_EQ(findOptional("estimate-remove"), nullptr);
  EXPECT_EQ(find<SheetEntry>("estimate-120")->text(), "2 h");
  click("estimate-30");
  ASSERT_TRUE(eventually([&] { return read(task.id).estimateMin == 30; }));
  ASSERT_TRUE(eventually([&] { return findOptional("time-estimate") && value("time-estimate") == "30 min"; }));

  openItem("estimate");
  EXPECT_TRUE(find<SheetEntry>("estimate-30")->isChecked());
  EXPECT_FALSE(find<SheetEntry>("estimate-60")->isChecked());
  EXPECT_EQ(find<SheetEntry>("estimate-remove")->text(), "Remove time estimate");
  click("estimate-remove");
  // The task reads back with no estimate at all, not with an estimate of 0.
  EXPECT_TRUE(eventually([&] { return !read(task.id).estimateMin; }));
}

TEST_F(TimeBlockTest, TheDeadlineIsPickedWithinItsYearsAndCleared) {
  const TaskDto task = make("Thesis");
  open(task);
  openItem("deadline");
  auto *calendar = find<QCalendarWidget>("date-calendar");
  // The range runs from five years before the clock's year to ten after it. Without a deadline the
  // calendar starts on today.
  EXPECT_EQ(calendar->minimumDate(), QDate(2019, 1, 1));
  EXPECT_EQ(calendar->maximumDate(), QDate(2034, 1, 1));
  EXPECT_EQ(calendar->selectedDate(), QDate(2024, 5, 6));
  // Sends the signal that QCalendarWidget gives when a user confirms a day, so no cell has to be
  // found and clicked.
  emit calendar->activated(QDate(2024, 6, 14));
  ASSERT_TRUE(eventually([&] { return read(task.id).deadline == "2024-06-14"; }));
  ASSERT_TRUE(eventually([&] { return findOptional("time-deadline") != nullptr; }));
  openItem("deadline");
  // Opened again, the calendar starts on the stored deadline. Cancelling must leave that deadline
  // in place, or there would be no clear button to click below.
  EXPECT_EQ(find<QCalendarWidget>("date-calendar")->selectedDate(), QDate(2024, 6, 14));
  click("date-cancel");
  settle();
  click("time-deadline/clear");
  EXPECT_TRUE(eventually([&] { return !read(task.id).deadline; }));
}

TEST_F(TimeBlockTest, RemindersAreWrittenSortedAndAFailedWriteSaysWhy) {
  const TaskDto task = make("Dentist", taskEdit({.due = DueDto{kTomorrowIso, "09:00", kZone}}));
  open(task);
  openItem("reminders");
  click("reminder-60");
  click("reminder-0");
  click("reminders-done");
  // The chips are named by minutes before the due, while the stored values are negative: 60
  // becomes -60. Ascending order puts the earliest reminder first.
  ASSERT_TRUE(eventually([&] { return read(task.id).reminders == QList<std::int32_t>({-60, 0}); }));

  // A task the core does not have: the write fails with its notice and changes nothing.
  TaskDto missing = read(task.id);
  missing.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // The follower goes first; otherwise a new version of the real task could replace the missing
  // one in the block.
  follower.reset();
  block->setTask(missing);
  settle();
  openItem("estimate");
  click("estimate-15");
  EXPECT_TRUE(eventually([&] { return noticeText() == "This item no longer exists."; })) << noticeText().toStdString();
  EXPECT_FALSE(read(task.id).estimateMin.has_value());
}

// Runs the same full task at a small and a large text size and compares where label and value are
// placed.
TEST_F(TimeBlockTest, AtALargeTextScaleEveryValueSitsUnderItsLabel) {
  const QFont before = QApplication::font();
  // The application font is shared by the whole process, so it is put back on every way out of the
  // test, including an early return.
  struct Restore {
    QFont font;
    ~Restore() { QApplication::setFont(font); }
  } restore{before};
  // One size on each side of the point where the layout changes. The font is set before open(), so
  // the block is built with it.
  for (int pixels : {15, 21}) {
    SCOPED_TRACE(pixels);
    QFont font = before;
    font.setPixelSize(pixels);
    QApplication::setFont(font);
    EXPECT_EQ(valuesUnderLabels(), pixels > 20);
    open(make("Scaled", taskEdit({.due = DueDto{kTomorrowIso, "09:00", kZone},
                                  .reminders = QList<std::int32_t>{0},
                                  .rrule = "FREQ=DAILY",
                                  .estimateMin = 45,
                                  .deadline = "2024-05-10"})));
    for (const char *row : {"time-due", "time-reminders", "time-repeat", "time-estimate", "time-deadline"}) {
      SCOPED_TRACE(row);
      // geometry() is relative to the parent widget, so the two rectangles compare only while
      // label and value share a parent.
      const QRect label = find(QString(row) + "/label")->geometry();
      const QRect shown = find(QString(row) + "/value")->geometry();
      if (pixels > 20) {
        EXPECT_GE(shown.top(), label.bottom());
      } else {
        // Side by side, the centres need only fall in the same band of four pixels: 21 and 23 both
        // give 5. This allows for small differences in height.
        EXPECT_EQ(shown.center().y() / 4, label.center().y() / 4);
        EXPECT_GT(shown.right(), label.right());
      }
    }
  }
}

}  // namespace
}  // namespace brimgorn::tasks
