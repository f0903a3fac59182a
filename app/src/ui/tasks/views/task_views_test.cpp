// The by-date and manual views against the real core on a temp store and the fixed clock
// (Monday 6 May 2024, 09:00): sections, their order and sort, today mode, collapsing and Done
// paging, the summary line, "Move all to today" with its undo and its all-or-nothing failure,
// reordering by the drag handle, a long list through a counting reader, pull to refresh, and
// screenshots of every state in both languages and themes.
#include "app/src/ui/tasks/views/task_views.h"
#include "app/src/world/state.h"

#include <QApplication>
#include <QScrollBar>
#include <QSet>

#include "app/src/services/app_services.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/tasks/row/swipeable.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "app/src/ui/theme/task_tick.h"
#include "tests/support/local_zone.h"

namespace brimgorn::tasks {
namespace {

using namespace testing_support;
using bridge::DueDto;
using providers::TaskPage;

// A due with a time also carries kZone, and one without a time carries neither. The comparisons
// with read(...).due depend on this: a move to today has to keep time and zone together, and must
// not add a zone to an untimed due.
DueDto on(const char *day, std::optional<QString> time = std::nullopt) {
  return DueDto{QString::fromLatin1(day), time, time ? std::optional<QString>(kZone) : std::nullopt};
}

// Returns -1 when no row has the key, which the tick test uses as the sign that a task's row has
// left the list.
int indexOfKey(const kit::RowList *rows, const QString &key) {
  const std::vector<kit::Row> &all = rows->rows();
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].key == key) return static_cast<int>(i);
  }
  return -1;
}

// The rows of a view as text: "[Title  ·  n]" for a header, a task's title, and the other
// rows by their key; gaps left out.
QStringList layoutOf(const TaskListView *view) {
  QStringList out;
  for (const kit::Row &row : view->rowList()->rows()) {
    if (row.key.endsWith(QLatin1String("-gap"))) continue;
    if (row.key.startsWith(QLatin1String("section:"))) {
      out << "[" + row.text + "]";
    } else if (row.key.startsWith(QLatin1String("task:"))) {
      out << row.text;
    } else {
      // These rows appear by key, which differs from the name of the widget to click or find:
      // "summary" here is the label "list-summary", and "more:done" holds the button "show-more".
      out << row.key;
    }
  }
  return out;
}

// Shared base of the view tests. A test fills the core with make() or done(), mounts a view with
// byDate() or manual(), and compares layoutOf() with the expected rows. The helpers read `list` at
// each call, so assigning another list to it redirects whatever is mounted next.
class TaskViewsTest : public TasksOnCore {
 public:
  explicit TaskViewsTest(std::vector<state::Override> extra = {}) : TasksOnCore(withSyncRun(std::move(extra))) {}

  // What a sync run of the container does (syncRunProvider); none is a failing run.
  std::function<state::Future<void>()> syncRun;

 private:
  std::vector<state::Override> withSyncRun(std::vector<state::Override> extra) {
    // The lambda looks up syncRun at each run, so a test can set or replace it while the container
    // already holds this override.
    extra.push_back(syncRunProvider.overrideWithValue(RunSync([this] { return syncRun(); })));
    return extra;
  }

 public:
  template <class V>
  V *mountView(V *view) {
    // One navigator is shown at a time, so a test can mount several views in turn. Treat pointers
    // into a view mounted earlier as dead after the next mount.
    delete navigator;
    navigator = new kit::Navigator(view);
    show(navigator);
    EXPECT_TRUE(eventually([&] {
      settle();
      // The error state ends the wait too; otherwise a test that mounts over a failing reader
      // would run into the timeout, since no page ever arrives.
      return view->page().has_value() || findOptional("tasks-error");
    }));
    settle();
    return view;
  }
  // Without a listId the fixture's own list is used, so this helper never builds the view over
  // every list. The colour map knows that one list alone.
  ByDateView *byDate(bool todayMode = false, std::optional<QString> listId = std::nullopt) {
    return mountView(
        new ByDateView(listId ? listId : std::optional<QString>(list.id), {{list.id, QColor(0x4F7CFF)}}, todayMode));
  }
  ManualView *manual() { return mountView(new ManualView(list.id, QColor(0x4F7CFF))); }
  // The core completes the task, and the result is its state after completion, with the same id
  // that make() gave it.
  TaskDto done(const char *title) {
    TaskDto t = make(title);
    return await(bridge::app::setTaskCompleted(t.id, true));
  }
  // Waits until the view shows what the core holds after a write.
  void reread(TaskListView *view, const std::function<bool()> &shown) {
    // A write reaches the view through an asynchronous read, so the old page can still be showing
    // just after it. The predicate alone decides when to stop, so it must name something that was
    // not yet true before the write.
    EXPECT_TRUE(eventually([&] {
      settle();
      return shown();
    }));
    (void)view;
  }
  // Reads the titles from the core and not from the view, so a reorder test can tell the stored
  // order from the one on screen.
  QStringList order() {
    QStringList titles;
    const QList<TaskDto> tasks = await(bridge::app::getTasks(list.id));
    for (const TaskDto &t : tasks) titles << t.title;
    return titles;
  }
};

// ---- sections and their order ----

TEST(TaskBuckets, SortByNextDateThenTimedDueThenPriority) {
  // Every due made here is without a time, even for the tasks called timed: dueAt is what makes
  // them timed for the sort. Without a next date the due stays unset, which is why `ended` below
  // gets its own.
  auto task = [](const char *id, std::optional<QString> next, std::optional<qint64> at, int priority) {
    TaskDto t;
    t.id = id;
    t.nextDate = next;
    t.dueAt = at;
    t.priority = static_cast<std::uint8_t>(priority);
    if (next) t.due = DueDto{*next, {}, {}};
    return t;
  };
  const QDate today(2024, 5, 6);
  // Timed after untimed on the same day, the higher priority first on equal times, no next date last.
  const Buckets b = bucketTasks({task("timed-low", "2024-05-06", 1000, 1), task("untimed", "2024-05-06", {}, 0),
                                 task("timed-high", "2024-05-06", 1000, 3), task("earlier", "2024-05-06", 500, 0)},
                                today, false);
  QStringList ids;
  for (const TaskDto &t : b[static_cast<std::size_t>(dates::DueBucket::today)]) ids << t.id;
  // "untimed" leads despite priority 0, because it has no dueAt. Then 500 comes before 1000, again
  // against the priority. Priority decides between the two at 1000 alone, where 3 goes before 1.
  EXPECT_EQ(ids, (QStringList{"untimed", "earlier", "timed-high", "timed-low"}));

  // An open task with a due but no next date has no occurrence left: it is listed under Done,
  // sorted with the completed ones by completion (missing counts as oldest).
  TaskDto ended = task("ended", std::nullopt, {}, 0);
  ended.due = DueDto{"2024-05-01", {}, {}};
  TaskDto finished = task("finished", "2024-05-01", {}, 0);
  finished.done = true;
  finished.completedAt = 5;
  const Buckets d = bucketTasks({ended, finished}, today, false);
  ids.clear();
  for (const TaskDto &t : d[static_cast<std::size_t>(dates::DueBucket::done)]) ids << t.id;
  // "ended" is first in the input, so this order can come from the sort alone: completion time 5
  // goes before the missing one.
  EXPECT_EQ(ids, (QStringList{"finished", "ended"}));
  // The same two tasks give an empty Done bucket in today mode, which leaves them out although
  // they were passed in.
  EXPECT_TRUE(bucketTasks({ended, finished}, today, true)[static_cast<std::size_t>(dates::DueBucket::done)].isEmpty());
}

// The tasks are made roughly from the last section to the first, so the expected order cannot come
// from the order of creation. Today counts 4: Water plants, Call and Lunch, plus Dinner out, which
// is listed under Tonight. Within Today the untimed task leads, and at 12:00 Call with priority 3
// goes before Lunch with 1. Done shows its count without rows because it starts collapsed.
TEST_F(TaskViewsTest, ListsEverySectionInOrderWithTonightCountedUnderToday) {
  make("Someday");
  make("Later", {.due = on("2024-05-20")});
  make("Tomorrow", {.due = on("2024-05-07")});
  make("Lunch", {.priority = 1, .due = on("2024-05-06", "12:00")});
  make("Call", {.priority = 3, .due = on("2024-05-06", "12:00")});
  make("Dinner out", {.due = on("2024-05-06"), .evening = true});
  make("Water plants", {.due = on("2024-05-06")});
  make("Yesterday", {.due = on("2024-05-05", "09:00")});
  done("Finished");
  ByDateView *view = byDate();
  EXPECT_EQ(layoutOf(view),
            (QStringList{"summary", "[Overdue  ·  1]", "Yesterday", "[Today  ·  4]", "Water plants", "Call", "Lunch",
                         "[Tonight  ·  1]", "Dinner out", "[Tomorrow  ·  1]", "Tomorrow", "[Upcoming  ·  1]", "Later",
                         "[No date  ·  1]", "Someday", "[Done  ·  1]"}));
  // Eight tasks are open, but the line counts what is overdue or due today: Yesterday and the four
  // of Today. Tomorrow, Later and Someday are left out.
  EXPECT_EQ(find<QLabel>("list-summary")->text(), "5 left");
  // The first task of the first open section carries the tip anchor.
  const TaskDto first = view->page()->tasks.front();
  QWidget *tipped = nullptr;
  for (int i = 0; i < static_cast<int>(view->rowList()->rows().size()); ++i) {
    QWidget *w = view->rowList()->widgetAt(i);
    // Rows outside the view have no widget, so widgetAt can give null here.
    if (w && w->property("tipTarget").toString() == kFirstTaskTip) tipped = w;
  }
  ASSERT_TRUE(tipped);
  // The property sits on the row's own widget, which for a task in this view is a Swipeable; the
  // cast relies on that. Overdue is the first open section, so its task is the one marked.
  EXPECT_EQ(static_cast<Swipeable *>(tipped)->task().title, "Yesterday");

  // Headers toggle; Tonight has its own flag.
  click("section-today");
  // Tonight's header stays when Today is collapsed, so it can still be clicked here.
  click("section-tonight");
  // Position 3 skips the summary, the Overdue header and Yesterday. Both headers remain, and the
  // tasks of both sections are gone.
  EXPECT_EQ(layoutOf(view).mid(3, 3), (QStringList{"[Today  ·  4]", "[Tonight  ·  1]", "[Tomorrow  ·  1]"}));
  click("section-today");
  EXPECT_EQ(layoutOf(view).mid(3, 2), (QStringList{"[Today  ·  4]", "Water plants"}));
  // Opening Today again brings back its own tasks but leaves Tonight closed, so collapsing one
  // must not write the other's state.
  EXPECT_TRUE(view->isCollapsed("tonight"));
}

// In New York 10 March 2024 has 23 hours and 3 November 2024 has 25. Counting days as spans of 24
// hours goes wrong on both: 23 hours from midnight to midnight make 0 whole days in March, and 24
// hours after midnight is still the same date in November. The sections therefore have to compare
// calendar dates.
TEST_F(TaskViewsTest, ADayAfterTodayIsTomorrowAcrossDaylightSavingChanges) {
  testing::ScopedLocalZone zone(":/usr/share/zoneinfo/America/New_York");
  for (const auto &[today, tomorrow] : std::vector<std::pair<QDate, const char *>>{
           {QDate(2024, 3, 10), "2024-03-11"}, {QDate(2024, 11, 3), "2024-11-04"}}) {
    SCOPED_TRACE(tomorrow);
    // Half an hour before midnight the due day is very near in hours, yet it still has to count as
    // tomorrow.
    clock().set(QDateTime(today, QTime(23, 30)));
    const TaskDto task = make("Next day", {.due = on(tomorrow)});
    ByDateView *view = byDate();
    // The reader may first answer from before the last write; wait for the core's page.
    reread(view, [&] {
      const QList<TaskDto> &shown = view->page()->tasks;
      // Both rounds use the same title, so the id and the due are what tell this round's page from
      // the one before.
      return shown.size() == 1 && shown.front().id == task.id && shown.front().due == task.due;
    });
    // There is no summary row, since nothing is overdue or due today.
    EXPECT_EQ(layoutOf(view), (QStringList{"[Tomorrow  ·  1]", "Next day"}));
    (void)await(bridge::app::deleteTask(task.id));
  }
}

// ---- today mode ----

TEST_F(TaskViewsTest, TodayModeShowsOnlyOverdueAndTodayAndOffersToMoveWhatDoesNotRepeat) {
  // Each case fills a list of its own through the fixture passed to it, then gives the whole
  // layout expected in today mode, so a row too many fails as well as a missing one.
  struct Case {
    const char *name;
    std::function<void(TaskViewsTest &)> fill;
    QStringList layout;
  };
  const std::vector<Case> cases{
      {"nothing due",
       [](TaskViewsTest &t) {
         t.make("Someday");
         t.done("Finished");
       },
       {"free-day"}},
      {"only repeating overdue",
       [](TaskViewsTest &t) { t.make("Daily", {.due = on("2024-05-01"), .rrule = QString("FREQ=WEEKLY")}); },
       {"summary", "[Overdue  ·  1]", "Daily"}},
      {"overdue, today and later",
       [](TaskViewsTest &t) {
         t.make("Old", {.due = on("2024-05-03")});
         t.make("Now", {.due = on("2024-05-06")});
         t.make("Tomorrow", {.due = on("2024-05-07")});
         t.done("Finished");
       },
       {"summary", "overdue-to-today", "[Overdue  ·  1]", "Old", "[Today  ·  1]", "Now"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // A new list for each case keeps the tasks of the earlier cases out of its layout; byDate()
    // then follows the list assigned here.
    list = await(bridge::app::createList(QString::fromLatin1(c.name)));
    c.fill(*this);
    ByDateView *view = byDate(true);
    EXPECT_EQ(layoutOf(view), c.layout);
    if (c.layout.contains("free-day")) {
      // The list does hold an open and a done task. The free day means that nothing is due, not
      // that the list is empty.
      EXPECT_EQ(find<QLabel>("tasks-free-day/state-title")->text(), "A free day");
    }
  }
}

// ---- Done paging ----

TEST_F(TaskViewsTest, DoneStartsCollapsedCountsEveryDoneTaskAndShowsOneHundredMoreAtATime) {
  make("Open");
  // 52 is just above the first limit of 50, so a single "Show more" has to bring the rest.
  for (int i = 0; i < 52; ++i) done(QStringLiteral("Done %1").arg(i).toUtf8().constData());
  for (bool byDateView : {true, false}) {
    SCOPED_TRACE(byDateView);
    // The cast gives both branches of the conditional one pointer type; the two view classes share
    // no other conversion.
    TaskListView *view = byDateView ? static_cast<TaskListView *>(byDate()) : manual();
    // The page holds 50 done tasks, yet the header says 52, so its number cannot be the length of
    // the page's done tasks.
    EXPECT_EQ(layoutOf(view).last(), "[Done  ·  52]");
    // One open task and the first 50 done ones. The limit belongs to the view, so the second round
    // starts at 50 again after the first went to 150.
    EXPECT_EQ(view->page()->tasks.size(), 1 + 50);
    click("section-done");
    // By date there are two rows before Done, the "No date" header and Open; in manual order there
    // is Open alone. The Done header, 50 tasks and the "Show more" row follow, which makes 54 and
    // 53.
    EXPECT_EQ(layoutOf(view).count(), (byDateView ? 2 : 1) + 1 + 50 + 1);
    EXPECT_EQ(layoutOf(view).last(), "more:done");
    // The button has a widget only while its row is in view, so the list must be at its end before
    // the click.
    view->rowList()->scrollToBottom();
    settle();
    if (byDateView) screenshot("show-more");
    click("show-more");
    // The limit goes from 50 to 150, and the page then holds 1 + 52 tasks. Both are checked
    // because the view keeps its last page while the new one loads, so the limit alone does not
    // show that the rows have arrived.
    reread(view, [&] { return view->doneLimit() == 150 && view->page()->tasks.size() == 53; });
    // "Done 0" was completed first and so comes last, and it being the last row also shows that
    // "Show more" is gone once nothing is left to load.
    EXPECT_EQ(layoutOf(view).last(), "Done 0");
  }
}

// ---- the summary line ----

TEST(ListSummaryText, CountsOpenTasksAndTheirPlannedMinutes) {
  // A 0 stands for a task without an estimate: the field is left unset, not set to zero.
  auto tasks = [](std::vector<int> estimates) {
    QList<TaskDto> out;
    for (int e : estimates) {
      TaskDto t;
      if (e > 0) t.estimateMin = static_cast<std::uint16_t>(e);
      out.append(t);
    }
    return out;
  };
  const l10n::AppLocalizations &en = l10n::lookupAppLocalizations(QLocale("en"));
  const l10n::AppLocalizations &vi = l10n::lookupAppLocalizations(QLocale("vi"));
  EXPECT_EQ(summaryText(en, {}), "");
  EXPECT_EQ(summaryText(en, tasks({0})), "1 left");
  // The task without an estimate still counts as one of the 3 left and adds nothing to the time:
  // 30 + 60 = 90 minutes.
  EXPECT_EQ(summaryText(en, tasks({30, 0, 60})), "3 left · about 1 h 30 min");
  EXPECT_EQ(summaryText(vi, tasks({0})), QString::fromUtf8("Còn 1 việc"));
  EXPECT_EQ(summaryText(vi, tasks({30, 0, 60})), QString::fromUtf8("Còn 3 việc · khoảng 1 giờ 30 phút"));
}

// ---- moving overdue tasks ----

TEST_F(TaskViewsTest, MoveAllToTodayKeepsEachTimeAndUndoWritesTheOldDuesBack) {
  const TaskDto timed = make("Timed", {.due = on("2024-05-05", "09:00")});
  const TaskDto untimed = make("Untimed", {.due = on("2024-05-03")});
  // It repeats every second week from 29 April, so the next occurrence would be 13 May and the one
  // of 29 April is overdue. It is listed with the other two but must stay where it is, hence "2
  // tasks" in the notice.
  const TaskDto weekly = make("Weekly", {.due = on("2024-04-29"), .rrule = QString("FREQ=WEEKLY;INTERVAL=2")});
  ByDateView *view = byDate(true);
  click("overdue-to-today");
  ASSERT_TRUE(eventually([&] { return noticeText() == "Moved 2 tasks to today"; }));
  // The date changes and the time of 09:00 stays; the untimed task below must not gain a time.
  EXPECT_EQ(read(timed.id).due, on("2024-05-06", "09:00"));
  EXPECT_EQ(read(untimed.id).due, on("2024-05-06"));
  EXPECT_EQ(read(weekly.id).due, weekly.due);
  // Weekly is still overdue at this point, but as it repeats, the button has nothing to move and
  // goes away.
  reread(view, [&] { return !layoutOf(view).contains("overdue-to-today"); });

  click("notice/notice-action");
  // The old dues are written back one after another, in no promised order.
  ASSERT_TRUE(eventually([&] { return read(untimed.id).due == untimed.due && read(timed.id).due == timed.due; }));
  EXPECT_EQ(read(weekly.id).due, weekly.due);
}

// A due writer that refuses the task named by failFor.
QString failFor;
class MoveFailureTest : public TaskViewsTest {
 public:
  MoveFailureTest()
      : TaskViewsTest({providers::dueWriterProvider.overrideWith([](state::Ref) -> providers::DueWriter {
          return [](const QString &id, const std::optional<DueDto> &due) -> state::Future<void> {
            // failFor is compared at each write, so a test can name the task after the container
            // is set up. The refusal comes back as a failed future before the core is called, so
            // that task's due is untouched.
            if (id == failFor) {
              return state::Future<void>::failed(
                  std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::notFound, "gone")));
            }
            bridge::TaskEditDto edit;
            edit.due = due;
            // Other writes really reach the core, which lets the test read the moved and restored
            // dues there. The empty continuation drops the returned task to give the Future<void>
            // a due writer promises.
            return bridge::app::updateTask(id, edit).then([](const TaskDto &) {});
          };
        })}) {}
  // failFor is shared by the whole test program, so it is emptied here to keep a refused id from
  // reaching a later test.
  ~MoveFailureTest() override { failFor.clear(); }
};

TEST_F(MoveFailureTest, AFailedWritePutsTheTasksMovedBeforeItBackAndOffersNoUndo) {
  const TaskDto first = make("First", {.due = on("2024-05-02", "08:00")});
  const TaskDto second = make("Second", {.due = on("2024-05-03")});
  const TaskDto third = make("Third", {.due = on("2024-05-04")});
  // The tasks are moved in order of their dates, so refusing the middle one leaves one task
  // already moved, which has to go back, and one after it that must not be moved.
  failFor = second.id;
  byDate(true);
  click("overdue-to-today");
  ASSERT_TRUE(eventually([&] { return noticeText() == "This item no longer exists."; }));
  EXPECT_EQ(noticeAction(), "");
  // A single read is enough, without waiting: the old dues are back before the error notice shows,
  // and that notice was awaited above.
  EXPECT_EQ(read(first.id).due, first.due);
  EXPECT_EQ(read(second.id).due, second.due);
  EXPECT_EQ(read(third.id).due, third.due);
}

// ---- manual order ----

TEST(DropPosition, PlacesTheRowAfterItsNewNeighbourOrBeforeTheFirst) {
  const QList<QString> ids{"a", "b", "c", "d"};
  struct Case {
    int from, to;
    std::optional<bridge::PositionDto> position;
  };
  // `to` is the index after the move. Taking "a" from 0 to 2 gives b, c, a, d, so it goes after
  // "c"; taking "d" from 3 to 1 gives a, d, b, c, so it goes after "a". The neighbour is thus the
  // id at `to` when moving down and the one at `to` - 1 when moving up.
  for (const Case &c : std::vector<Case>{{2, 2, std::nullopt},
                                         {3, 0, actions::before("a")},
                                         {0, 2, actions::after("c")},
                                         {0, 3, actions::after("d")},
                                         {3, 1, actions::after("a")}}) {
    SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
    EXPECT_EQ(dropPosition(ids, c.from, c.to), c.position);
  }
}

TEST_F(TaskViewsTest, DraggingAHandleReordersAndADropInPlaceSendsNothing) {
  make("A");
  make("B");
  make("C");
  ManualView *view = manual();
  // Row 0 is a gap, so the tasks A, B and C are at 1, 2 and 3.
  auto handleOf = [&](int index) { return view->rowList()->widgetAt(index)->findChild<QWidget *>("drag-handle"); };
  // The version of the task data is compared as well as the order, because a write that put B back
  // in its own place would leave the order as it was.
  const std::int64_t before = container->read(providers::dataVersionProvider).tasks();
  QWidget *handle = handleOf(2);
  // 8 pixels down is too little to carry B past its neighbour, so the drop ends where it began.
  drag(handle, handle->rect().center(), handle->rect().center() + QPoint(0, 8));
  settle();
  EXPECT_EQ(container->read(providers::dataVersionProvider).tasks(), before);
  EXPECT_EQ(order(), (QStringList{"A", "B", "C"}));

  // C, the last row, dropped at the top goes before the first.
  handle = handleOf(3);
  const QPoint start = handle->rect().center();
  // Three row heights up take C from row 3 to above A in row 1.
  drag(handle, start, start - QPoint(0, 3 * handle->parentWidget()->height()), 12);
  // The stored order is awaited first and the view's rows after it, since the view follows through
  // a new read.
  ASSERT_TRUE(eventually([&] { return order() == (QStringList{"C", "A", "B"}); }));
  reread(view, [&] { return layoutOf(view) == (QStringList{"C", "A", "B"}); });
}

TEST_F(TaskViewsTest, OnlyTheByDateViewSwipesDoneRows) {
  const TaskDto open = make("Open");
  const TaskDto finished = done("Finished");
  manual();
  click("section-done");
  EXPECT_TRUE(findOptional<Swipeable>("swipe-" + open.id));
  EXPECT_FALSE(findOptional<Swipeable>("swipe-" + finished.id));
  // The row is there as a plain tile, so the missing Swipeable above is not just a section that
  // failed to open.
  EXPECT_TRUE(findOptional<TaskTile>("task-" + finished.id));
  byDate();
  click("section-done");
  EXPECT_TRUE(findOptional<Swipeable>("swipe-" + finished.id));
}

// A row's height is remembered while its task is unchanged; a lantern row is taller while the
// world is on, so switching the world gives it its height anew.
TEST_F(TaskViewsTest, ATickMovesTheWorldsCountersThroughTheChangeStreamAndItsLight) {
  const TaskDto milk = make("Buy milk");
  // The first read starts the provider, and its value arrives later; without the wait below there
  // might be no light to copy.
  container->read(worldProvider);
  ASSERT_TRUE(eventually([&] {
    settle();
    return container->read(worldProvider).loaded;
  }));
  // A copy, not a reference, since the provider's value is replaced when the tick comes through.
  const bridge::LightDto before = *container->read(worldProvider).light;
  const std::int64_t tasks = container->read(providers::dataVersionProvider).tasks();
  byDate();
  click("task-" + milk.id + "/task-tick");
  ASSERT_TRUE(eventually([&] {
    settle();
    return container->read(worldProvider).light->tasksDone == before.tasksDone + 1;
  }));
  EXPECT_GT(container->read(providers::dataVersionProvider).tasks(), tasks);
  // The light must grow, but the amount is left open, unlike the count of done tasks, which goes
  // up by exactly one.
  EXPECT_GT(container->read(worldProvider).light->earned, before.earned);
}

TEST_F(TaskViewsTest, ALanternTasksRowFollowsTheWorldSwitchInHeight) {
  const TaskDto lit = make("Pay rent", {.lantern = QString("2024-05-06")});
  ByDateView *view = byDate();
  expectRowFollowsTheWorldSwitch([&] { return view->rowList(); }, "task:" + lit.id);
}

// ---- long lists and refresh, through a reader that counts ----

class CountingApi : public providers::GornbrimApi {
 public:
  // Apart from the page and the done count, reads go on to the real core, so the rest of the app
  // works as usual around the made-up tasks.
  state::Future<QList<bridge::ListDto>> getLists() override { return core.getLists(); }
  state::Future<bridge::SettingsDto> getSettings() override { return core.getSettings(); }
  state::Future<QList<TaskDto>> getTasks(const QString &id) override { return core.getTasks(id); }
  state::Future<TaskDto> getTask(const QString &id) override { return core.getTask(id); }
  state::Future<QList<TaskDto>> getSubtasks(const QString &id) override { return core.getSubtasks(id); }
  state::Future<QList<TaskDto>> searchTasks(const QString &q) override { return core.searchTasks(q); }
  state::Future<QList<TaskDto>> getStarredTasks() override { return core.getStarredTasks(); }
  state::Future<QList<bridge::UpcomingSectionDto>> getUpcoming(const QString &d) override {
    return core.getUpcoming(d);
  }
  state::Future<QList<bridge::OccurrenceDto>> getOccurrences(const QString &a, const QString &b) override {
    return core.getOccurrences(a, b);
  }
  // Answers with `size` tasks made up from their index, whatever done limit is asked for. They
  // have no due, so the open ones fall under "No date". The ids depend on the index alone and stay
  // the same from read to read, even for a renamed task.
  state::Future<QList<TaskDto>> getTasksPage(const QString &listId, std::uint32_t) override {
    // Counted before the failure check, so a failed read also counts as a read.
    ++pages;
    if (failing) return state::Future<QList<TaskDto>>::failed(std::make_exception_ptr(std::runtime_error("down")));
    QList<TaskDto> tasks;
    for (int i = 0; i < size; ++i) {
      TaskDto t;
      t.id = QStringLiteral("t%1").arg(i);
      t.listId = listId;
      t.title = renamed.value(i, QStringLiteral("Task %1").arg(i));
      t.done = done.contains(t.id);
      tasks.append(t);
    }
    return state::Future<QList<TaskDto>>::ready(tasks);
  }
  state::Future<std::uint32_t> doneCount(const QString &) override {
    ++counts;
    // Stays 0 even when `done` holds ids, so the tests on this reader go by the rows and not by
    // the Done header's number.
    return state::Future<std::uint32_t>::ready(0);
  }
  providers::CoreApi core;
  int size = 10000;
  QHash<int, QString> renamed;  // titles in place of "Task <i>"
  QSet<QString> done;           // ids of the tasks read as done
  int pages = 0, counts = 0;
  bool failing = false;
};

// Kept outside the fixtures because the provider overrides capture nothing: they fetch the pointer
// when the provider is built, and the tests steer the same object through it.
std::shared_ptr<CountingApi> counting;
class LongListTest : public TaskViewsTest {
 public:
  LongListTest()
      : TaskViewsTest({providers::apiProvider.overrideWith(
            [](state::Ref) -> std::shared_ptr<providers::GornbrimApi> { return counting; })}) {}
  static void SetUpTestSuite() {
    // This static function hides the base class's one of the same name, so that one has to be
    // called by hand, before the reader with its CoreApi is made.
    TaskViewsTest::SetUpTestSuite();
    counting = std::make_shared<CountingApi>();
  }
  static void TearDownTestSuite() { counting.reset(); }
  // Replaces the contents and keeps the object, so size, titles, ids and counters go back to their
  // defaults for whoever already holds the pointer.
  void SetUp() override { *counting = CountingApi(); }
};

TEST_F(LongListTest, TenThousandRowsHoldOnlyTheWidgetsInViewAndScrollWithoutReading) {
  for (bool byDateView : {true, false}) {
    SCOPED_TRACE(byDateView);
    TaskListView *view = byDateView ? static_cast<TaskListView *>(byDate()) : manual();
    kit::RowList *rows = view->rowList();
    const int reads = counting->pages + counting->counts;
    // At least one page read and one done count; a sum below 2 would mean that the view did not
    // read through this reader.
    EXPECT_GE(reads, 2);
    // An upper bound that takes rows to be at least 40 pixels high, over the viewport and twice
    // the list's margin, with 4 to spare. If those heights came to 1000 pixels, the bound would be
    // 25 + 4 = 29 widgets for 10000 tasks.
    const int inView = (rows->viewport()->height() + 2 * kit::RowList::kMargin) / 40 + 4;
    EXPECT_LE(rows->widgetCount(), inView);
    for (int step = 0; step < 5; ++step) {
      // The steps go to 0, 1/4, 1/2, 3/4 and all of the range, so the last one leaves the list at
      // its end for the check below.
      rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum() * step / 4);
      settle();
      EXPECT_LE(rows->widgetCount(), inView);
    }
    EXPECT_TRUE(rows->widgetAt(static_cast<int>(rows->rows().size()) - 2));  // the last task, before the gap
    EXPECT_EQ(counting->pages + counting->counts, reads);
  }
}

// A change of language or theme keeps the rows' widgets, the focused row and the scroll
// position, reads nothing again, and gives the rows' texts the new language.
TEST_F(LongListTest, ASwitchOfLanguageOrThemeKeepsTheRowsTheFocusAndTheScroll) {
  ByDateView *view = byDate();
  kit::RowList *rows = view->rowList();
  rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum() / 2);
  settle();
  const int offset = rows->verticalScrollBar()->value();
  // At offset 0 a list that lost its place and jumped to the top would look the same as one that
  // kept it.
  ASSERT_GT(offset, 0);
  const int at = rows->indexAt(QPoint(1, rows->viewport()->height() / 2)).row();
  ASSERT_TRUE(rows->rows()[static_cast<std::size_t>(at)].key.startsWith("task:"));
  // A QPointer turns null when its widget is destroyed, so a rebuilt row is noticed even if a new
  // widget were to get the old address.
  const QPointer<QWidget> row = rows->widgetAt(at);
  ASSERT_TRUE(row);
  const QPointer<TaskTile> tile = row->findChild<TaskTile *>();
  ASSERT_TRUE(tile);
  tile->setFocus();
  settle();
  const int reads = counting->pages + counting->counts;
  // Reads the text at each call, since the rows are written anew in the other language. Row 1 is
  // the section header.
  const auto header = [&] { return rows->rows()[1].text; };
  EXPECT_EQ(header(), QString::fromUtf8("No date  ·  10000"));
  // Vietnamese comes first because the view starts in English, so the first look already changes
  // the language and a later one changes it back.
  for (const char *locale : {"vi", "en"}) {
    for (auto b : {theme::Brightness::dark, theme::Brightness::light}) {
      SCOPED_TRACE(variant(locale, b).toStdString());
      look(b, locale);
      ASSERT_FALSE(row.isNull());
      EXPECT_EQ(rows->widgetAt(at), row.data());
      EXPECT_TRUE(tile->hasFocus());
      EXPECT_EQ(rows->verticalScrollBar()->value(), offset);
      EXPECT_EQ(header(),
                QString::fromUtf8(std::string_view(locale) == "vi" ? "Chưa có ngày  ·  10000" : "No date  ·  10000"));
    }
  }
  EXPECT_EQ(counting->pages + counting->counts, reads);
}

// Ticks in the wide layout, with the tasks completed by the counting reader.
class LongListTickTest : public TaskViewsTest {
 public:
  LongListTickTest()
      : TaskViewsTest({providers::apiProvider.overrideWith(
                           [](state::Ref) -> std::shared_ptr<providers::GornbrimApi> { return counting; }),
                       providers::taskCompleterProvider.overrideWithValue(
                           providers::TaskCompleter([this](const QString &id, bool done) {
                             // The completion is noted in the reader and the page provider is made
                             // to read again, so the next page lists the task as done. Nothing is
                             // written to the core, which does not know these ids.
                             if (done) counting->done.insert(id);
                             container->invalidate(providers::taskPageProvider);
                             return state::Future<void>::ready();
                           }))}) {}
  static void SetUpTestSuite() {
    TaskViewsTest::SetUpTestSuite();
    counting = std::make_shared<CountingApi>();
  }
  static void TearDownTestSuite() { counting.reset(); }
  void SetUp() override { *counting = CountingApi(); }

  // Mounts the view as mountView() does, but inside the wide layout, whose detail column the
  // selection tests need. It waits for a page alone, so it does not suit a failing reader.
  ByDateView *inPane() {
    auto *view = new ByDateView(list.id, {{list.id, QColor(0x4F7CFF)}}, false);
    delete navigator;
    navigator = new kit::Navigator(new desktop::WidePane(desktop::DetailSlot::tasks, view));
    show(navigator);
    EXPECT_TRUE(eventually([&] {
      settle();
      return view->page().has_value();
    }));
    settle();
    return view;
  }
  // `y` is measured in the list's viewport. The result is null for a row without a task, such as a
  // header, so callers assert it before use.
  TaskTile *tileAt(kit::RowList *rows, int y) {
    QWidget *row = rows->widgetAt(rows->indexAt(QPoint(1, y)).row());
    return row ? row->findChild<TaskTile *>() : nullptr;
  }
};

// Ticking a row completes its task and nothing else: the task open in the detail column stays
// open, no other row takes the keyboard focus (and with it the detail column), and the list
// keeps its place; in a short list the focus does not land on a section's header either.
TEST_F(LongListTickTest, ATickLeavesTheSelectionTheDetailAndTheScrollWhereTheyWere) {
  for (int size : {10000, 3}) {
    SCOPED_TRACE(size);
    counting->size = size;
    counting->done.clear();
    // The container lives through both rounds, so without this the view could get the 10000 tasks
    // of the first round again.
    container->invalidate(providers::taskPageProvider);
    ByDateView *view = inPane();
    kit::RowList *rows = view->rowList();
    if (size > 3) rows->verticalScrollBar()->setValue(rows->verticalScrollBar()->maximum() / 2);
    settle();
    const int offset = rows->verticalScrollBar()->value();
    // The short list does not scroll, so fixed heights pick two of its rows; in the long one the
    // middle and the upper quarter do. The check below makes sure that they are different tasks.
    TaskTile *open = tileAt(rows, size > 3 ? rows->viewport()->height() / 2 : 100);
    ASSERT_TRUE(open);
    // The id is copied now because the row's widget may be gone or show another task after the
    // re-read.
    const QString openId = open->task().id;
    click(open);
    ASSERT_EQ(selected(), openId);
    TaskTile *ticked = tileAt(rows, size > 3 ? rows->viewport()->height() / 4 : 60);
    ASSERT_TRUE(ticked);
    ASSERT_NE(ticked->task().id, openId);
    const QString tickedId = ticked->task().id;
    click(ticked->findChild<theme::TaskTick *>());
    ASSERT_TRUE(eventually([&] {
      settle();
      // Both are needed: the write has been noted, and the re-read has taken the row away. A done
      // task has no row here because Done is collapsed.
      return counting->done.contains(tickedId) && indexOfKey(rows, "task:" + tickedId) < 0;
    }));
    settle();
    EXPECT_EQ(selected(), openId);
    EXPECT_EQ(rows->verticalScrollBar()->value(), offset);
    QWidget *focused = QApplication::focusWidget();
    // Walks from the focused widget up through its parents, since the focus may be on a child of a
    // tile or header. It fails inside a tile of another task than the ticked one, or under a
    // section header; having no focused widget at all is accepted.
    for (QWidget *w = focused; w; w = w->parentWidget()) {
      EXPECT_FALSE(qobject_cast<TaskTile *>(w) && static_cast<TaskTile *>(w)->task().id != tickedId)
          << "focus went to " << qobject_cast<TaskTile *>(w)->task().title.toStdString();
      EXPECT_FALSE(w->objectName().startsWith("section")) << w->objectName().toStdString();
    }
  }
}

// Up and Down move the keyboard focus between the task rows, past the rows between them, and the
// detail column follows as it follows Tab; at either end nothing moves.
TEST_F(LongListTickTest, UpAndDownMoveTheSelectionBetweenTaskRows) {
  counting->size = 3;
  ByDateView *view = inPane();
  kit::RowList *rows = view->rowList();
  // Finds the row by its key at each call, so no tile pointer is kept across a key press.
  auto tileOf = [&](const char *id) {
    QWidget *row = rows->widgetAt(indexOfKey(rows, QStringLiteral("task:") + id));
    return row ? row->findChild<TaskTile *>() : nullptr;
  };
  ASSERT_TRUE(tileOf("t0"));
  click(tileOf("t0"));
  ASSERT_EQ(selected(), "t0");
  struct Step {
    Qt::Key key;
    const char *selected;
  };
  // The repeated targets are the ends: a third Down stays on t2 and a third Up stays on t0, with
  // no wrapping round.
  for (const Step &step : {Step{Qt::Key_Down, "t1"}, Step{Qt::Key_Down, "t2"}, Step{Qt::Key_Down, "t2"},
                           Step{Qt::Key_Up, "t1"}, Step{Qt::Key_Up, "t0"}, Step{Qt::Key_Up, "t0"}}) {
    press(step.key);
    settle();
    EXPECT_EQ(selected(), step.selected);
    ASSERT_TRUE(tileOf(step.selected));
    EXPECT_TRUE(tileOf(step.selected)->hasFocus());
  }
}

// A title on two lines: in the theme's font a tile is as high as with one, so the row's height
// is checked against what its shown tile asks for. Task rows take their heights without binding
// a widget, on the first read as on a re-read.
TEST_F(LongListTest, AReReadMeasuresNoWidgetAndGivesTheRenamedTasksRowTheRightHeight) {
  const QString longTitle = QStringLiteral(
      "Take the winter coats to the tailor on the corner, collect the mended boots, and ask about the lining of "
      "the old grey coat before the first snow");
  for (bool byDateView : {true, false}) {
    SCOPED_TRACE(byDateView);
    // The first round leaves t1 renamed, so the titles are reset and the page is read again before
    // the second view is mounted.
    counting->renamed.clear();
    container->invalidate(providers::taskPageProvider);
    TaskListView *view = byDateView ? static_cast<TaskListView *>(byDate()) : manual();
    kit::RowList *rows = view->rowList();
    const std::vector<kit::Row> &all = rows->rows();
    const auto t1 = std::find_if(all.begin(), all.end(), [](const kit::Row &row) { return row.key == "task:t1"; });
    ASSERT_NE(t1, all.end());
    const int at = static_cast<int>(t1 - all.begin());
    const QModelIndex index = rows->model()->index(at, 0);
    // Taken before the rename and checked along with the later count, so that both the first read
    // and the re-read are covered.
    const int measured = rows->measureCount();

    counting->renamed[1] = longTitle;
    container->invalidate(providers::taskPageProvider);
    // The index found before stays valid, since the rename changes neither the number of tasks nor
    // their order.
    reread(view, [&] { return rows->rows()[static_cast<std::size_t>(at)].text == longTitle; });
    settle();
    EXPECT_EQ(measured, 0);
    EXPECT_EQ(rows->measureCount(), 0);
    QWidget *row = rows->widgetAt(at);
    ASSERT_TRUE(row);
    // The height the list worked out without a widget must equal what the real widget asks for at
    // this width; otherwise the longer title would be cut off or leave a hole.
    EXPECT_EQ(rows->visualRect(index).height(), row->heightForWidth(rows->viewport()->width()));
    EXPECT_EQ(row->geometry(), rows->visualRect(index));
    // QRect::bottom() is the last pixel inside: a row at 100 with height 60 ends at 159, so the
    // next one must start at 160, without gap or overlap.
    EXPECT_EQ(rows->visualRect(rows->model()->index(at + 1, 0)).top(), rows->visualRect(index).bottom() + 1);
  }
}

TEST_F(LongListTest, PullingPastTheTopReadsAgainAndAFailedReadOffersTryAgain) {
  counting->size = 3;
  int syncs = 0;
  syncRun = [&] {
    ++syncs;
    return state::Future<void>::ready();
  };
  ByDateView *view = byDate();
  const int pages = counting->pages;
  kit::RowList *rows = view->rowList();
  // A wheel of 1 at the top is too short a pull to start a refresh; the 2 that follow start it.
  wheel(rows->viewport(), 1);
  EXPECT_FALSE(rows->isRefreshing());
  wheel(rows->viewport(), 2);
  EXPECT_TRUE(eventually([&] { return counting->pages > pages && !rows->isRefreshing(); }));
  EXPECT_EQ(syncs, 0) << "nobody is signed in: a pull only reads again";
  syncRun = {};

  counting->failing = true;
  wheel(rows->viewport(), 3);
  ASSERT_TRUE(eventually([&] { return findOptional("tasks-error") != nullptr; }));
  // The reader has to work again before the click, as the button starts the next read at once.
  counting->failing = false;
  click("tasks-error/state-action");
  EXPECT_TRUE(eventually([&] { return !findOptional("tasks-error") && view->page(); }));
}

class SignedInTest : public TaskViewsTest {
 public:
  SignedInTest()
      : TaskViewsTest({providers::apiProvider.overrideWith(
                           [](state::Ref) -> std::shared_ptr<providers::GornbrimApi> { return counting; }),
                       providers::accountStatusProvider.overrideWith([](state::Ref) {
                         bridge::AccountStatusDto status;
                         // Being signed in is what makes a pull run a sync before it reads, which
                         // the test above shows does not happen otherwise.
                         status.signedIn = true;
                         return state::Future<bridge::AccountStatusDto>::ready(status);
                       })}) {}
  static void SetUpTestSuite() {
    TaskViewsTest::SetUpTestSuite();
    counting = std::make_shared<CountingApi>();
  }
  static void TearDownTestSuite() { counting.reset(); }
  void SetUp() override {
    *counting = CountingApi();
    counting->size = 3;
  }
};

TEST_F(SignedInTest, APullSyncsFirstAndReadsAgainWhateverTheSyncGives) {
  ByDateView *view = byDate();
  // The account status arrives as a future. Pulling before it is known could look like being
  // signed out, and the sync would be skipped.
  ASSERT_TRUE(eventually([&] { return container->read(providers::accountStatusProvider).hasValue(); }));
  for (bool fails : {false, true}) {
    SCOPED_TRACE(fails);
    int syncs = 0;
    // The test holds the promise, so the sync stays open until it is resolved or rejected below,
    // and the state in between can be checked.
    state::Promise<void> sync;
    syncRun = [&] {
      ++syncs;
      return sync.future();
    };
    const int pages = counting->pages;
    wheel(view->rowList()->viewport(), 3);
    EXPECT_EQ(syncs, 1);
    settle();
    EXPECT_EQ(counting->pages, pages) << "the read waits for the sync";
    if (fails) {
      sync.reject(std::make_exception_ptr(std::runtime_error("offline")));
    } else {
      sync.resolve();
    }
    // A rejected sync must look the same as a finished one: the page is read, the pull ends, and
    // neither the error state nor a notice appears.
    EXPECT_TRUE(eventually([&] { return counting->pages > pages && !view->rowList()->isRefreshing(); }));
    EXPECT_FALSE(findOptional("tasks-error"));
    EXPECT_EQ(noticeText(), "");
  }
}

// ---- screenshots ----

TEST_F(TaskViewsTest, Screenshots) {
  make("Someday");
  make("Plan the trip", {.due = on("2024-05-20")});
  make("Dentist", {.due = on("2024-05-07", "14:00")});
  // With the 30 minutes of Water plants this gives the summary a time: 60 + 30 = 90 minutes over
  // the four tasks that are overdue or due today.
  make("Write the report", {.priority = 3, .due = on("2024-05-06", "12:00"), .estimateMin = 60});
  make("Water plants", {.due = on("2024-05-06"), .estimateMin = 30});
  make("Dinner with Lan", {.due = on("2024-05-06"), .evening = true});
  make("Pay the bill", {.due = on("2024-05-05", "09:00")});
  done("Buy milk");
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      ByDateView *view = byDate();
      click("section-done");
      screenshot("by-date-" + variant(locale, b));
      view->rowList()->scrollToBottom();
      settle();
      screenshot("by-date-end-" + variant(locale, b));
      view->rowList()->scrollToTop();
      settle();
      // A refresh that runs until the picture is taken.
      state::Promise<void> running;
      // In place of the real refresh, one that waits on the promise, so the indicator cannot
      // vanish before the picture. The promise is captured by copy, and resolving the test's own
      // one ends the refresh.
      view->rowList()->setRefresh([running] { return running.future(); }, 0);
      wheel(view->rowList()->viewport(), 3);
      settle();
      EXPECT_TRUE(view->rowList()->isRefreshing());
      screenshot("refresh-" + variant(locale, b));
      running.resolve();
      settle();
      manual();
      ManualView *m = static_cast<ManualView *>(navigator->currentPage());
      // Row 0 is a gap, so this is the third task, which has neighbours on both sides to be
      // dragged past.
      QWidget *handle = m->rowList()->widgetAt(3)->findChild<QWidget *>("drag-handle");
      // The button stays pressed so that the picture shows the row in mid-drag; release() ends the
      // drag before the next view is mounted.
      drag(handle, handle->rect().center(), handle->rect().center() + QPoint(0, 70), 6, true);
      settle();
      screenshot("manual-drag-" + variant(locale, b));
      release();
      settle();
    }
  }
  // A list without tasks gives both empty states: the free day in today mode and "All clear"
  // otherwise.
  list = await(bridge::app::createList("Empty"));
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      byDate(true);
      screenshot("free-day-" + variant(locale, b));
      byDate();
      screenshot("all-clear-" + variant(locale, b));
    }
  }
}

TEST_F(LongListTest, ErrorScreenshots) {
  // Set before the first mount, so no page has ever been read and there are no earlier rows that
  // could show in place of the error.
  counting->failing = true;
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      byDate();
      ASSERT_TRUE(findOptional("tasks-error"));
      screenshot("error-" + variant(locale, b));
    }
  }
}

}  // namespace
}  // namespace brimgorn::tasks
