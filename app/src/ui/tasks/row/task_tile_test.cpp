// The task row against the real core on a temp store: its accessible label part by part, the
// Ctrl+L hint over hover, slot, done, lantern and trailing, its keyboard commands, the star
// sheet and menu (each writing only the star, and dropping an answer that comes after the row
// left), re-binding in place, and screenshots of its looks in both languages and themes.
#include "app/src/ui/tasks/row/task_tile.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCursor>
#include <QEnterEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>

#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/task_drag.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/tasks/row/internal/tile_parts.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn::tasks {
namespace {

using namespace testing_support;
using bridge::DueDto;

// Today in the fixed clock.
const QString kToday = "2024-05-06";

class TaskTileTest : public TasksOnCore {
 public:
  TaskTile *tile(const TaskDto &task, std::optional<QColor> color = std::nullopt,
                 std::optional<QString> listName = std::nullopt, QWidget *trailing = nullptr) {
    return new TaskTile(task, color, listName, trailing);
  }
  // The pointer entering and leaving the row, as the window system reports it. (QTest's mouse
  // functions are not used here: the fixture's drags are built with another form of them.)
  void hover(QWidget *widget) {
    const QPointF at = widget->rect().center();
    QEnterEvent enter(at, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &enter);
    hoveredNow = widget;
    settle();
  }
  void unhover() {
    if (hoveredNow) {
      QEvent leave(QEvent::Leave);
      QApplication::sendEvent(hoveredNow, &leave);
    }
    hoveredNow = nullptr;
    settle();
  }
  QPointer<QWidget> hoveredNow;
  // The system pointer stays off the window, so that only the test's pointer counts.
  TaskTileTest() { QCursor::setPos(-2000, -2000); }
  bool hintShown(TaskTile *t) { return t->findChild<QLabel *>("row-focus-hint")->isVisible(); }
  // Holds the left button on the widget; release() lets go.
  void hold(QWidget *widget) { drag(widget, widget->rect().center(), widget->rect().center(), 1, true); }
  // A right click as the window system delivers it: the press, then a context-menu request to
  // the widget under the pointer (QTest's widget clicks do not make one).
  void rightClick(QWidget *widget) {
    const QPoint at = widget->rect().center();
    QWidget *under = widget->childAt(at);
    if (!under) under = widget;
    const QPointF local = under->mapFrom(widget, at);
    const QPointF global = under->mapToGlobal(local);
    QMouseEvent down(QEvent::MouseButtonPress, local, global, Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(under, &down);
    QContextMenuEvent request(QContextMenuEvent::Mouse, local.toPoint(), global.toPoint());
    QApplication::sendEvent(under, &request);
    QMouseEvent up(QEvent::MouseButtonRelease, local, global, Qt::RightButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(under, &up);
    settle();
  }
};

TEST_F(TaskTileTest, TheAccessibleLabelNamesEachPartOnlyWhenItsConditionHolds) {
  world(true);
  const TaskDto base = make("Pay rent");
  const TaskDto withSubtasks = [&] {
    const TaskDto parent = make("Pay rent");
    const TaskDto first = await(bridge::app::createTask(list.id, "Find the form", parent.id));
    await(bridge::app::createTask(list.id, "Sign it", parent.id));
    await(bridge::app::setTaskCompleted(first.id, true));
    return read(parent.id);
  }();
  // A repeat needs a due; its next date is the core's.
  const TaskDto repeating = make("Pay rent", {.due = DueDto{"2024-05-10", std::nullopt, std::nullopt},
                                              .rrule = QString("FREQ=WEEKLY;INTERVAL=2")});
  ASSERT_TRUE(repeating.nextDate.has_value());
  struct Case {
    const char *name;
    TaskDto task;
    std::optional<QString> listName;
    QString label;
  };
  const Case cases[] = {
      {"title alone", base, std::nullopt, "Pay rent"},
      {"priority", make("Pay rent", {.priority = 2}), std::nullopt, "Pay rent, Medium"},
      {"no priority", make("Pay rent", {.priority = 0}), std::nullopt, "Pay rent"},
      {"date", make("Pay rent", {.due = DueDto{"2024-05-07", QString("18:30"), QString(kZone)}}), std::nullopt,
       "Pay rent, Tomorrow 18:30"},
      {"deadline", make("Pay rent", {.deadline = QString("2024-05-08")}), std::nullopt,
       "Pay rent, 2 days to the deadline"},
      {"estimate", make("Pay rent", {.estimateMin = 90}), std::nullopt, "Pay rent, 1 h 30 min"},
      {"repeat", repeating, std::nullopt,
       "Pay rent, " +
           dates::describeDate(l10n::lookupAppLocalizations(QLocale("en")), *repeating.nextDate, clock().now().date()) +
           ", Every 2 weeks"},
      {"subtasks", withSubtasks, std::nullopt, "Pay rent, 1/2"},
      {"starred", make("Pay rent", {.starred = true}), std::nullopt, "Pay rent, Starred"},
      {"lantern today", make("Pay rent", {.lantern = kToday}), std::nullopt, "Pay rent, Today's Lantern"},
      {"lantern another day", make("Pay rent", {.lantern = QString("2024-05-05")}), std::nullopt, "Pay rent"},
      {"milestone", make("Pay rent", {.milestone = true}), std::nullopt, "Pay rent, Milestone"},
      {"list name", base, QString("Home"), "Pay rent, Home"},
      {"all",
       make("Pay rent", {.starred = true,
                         .priority = 3,
                         .due = DueDto{"2024-05-06", std::nullopt, std::nullopt},
                         .lantern = kToday,
                         .milestone = true,
                         .estimateMin = 45,
                         .deadline = QString("2024-05-06")}),
       QString("Home"), "Pay rent, High, Today, Deadline today, 45 min, Starred, Today's Lantern, Milestone, Home"},
  };
  TaskTile *t = tile(base);
  mount({t});
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // One tile, re-bound for every case, as a recycled row is.
    t->setListName(c.listName);
    t->setTask(c.task);
    EXPECT_EQ(find("task-title")->accessibleName(), c.label);
    EXPECT_EQ(t->accessibleName(), c.label);
  }
  // With the world off, neither the lantern nor the milestone is announced.
  world(false);
  t->setListName(std::nullopt);
  t->setTask(cases[std::size(cases) - 1].task);
  EXPECT_EQ(t->accessibleName(), "Pay rent, High, Today, Deadline today, 45 min, Starred");
}

TEST_F(TaskTileTest, ADoneTaskShowsNoDatePriorityEstimateOrDeadlineAndIsStruck) {
  TaskDto task = make("File taxes", {.starred = true,
                                     .priority = 3,
                                     .due = DueDto{"2024-05-07", QString("09:00"), QString(kZone)},
                                     .rrule = std::nullopt,
                                     .estimateMin = 30,
                                     .deadline = QString("2024-05-09")});
  TaskTile *t = tile(task);
  mount({t});
  EXPECT_EQ(find<QWidget>("task-tick")->accessibleName(), "Mark as done");
  EXPECT_TRUE(find("task-date")->isVisible());
  task = await(bridge::app::setTaskCompleted(task.id, true));
  t->setTask(task);
  EXPECT_EQ(t->accessibleName(), "File taxes, Starred");
  EXPECT_EQ(find("task-tick")->accessibleName(), "Mark as not done");
  EXPECT_TRUE(find<theme::TaskTick>("task-tick")->isDone());
  EXPECT_TRUE(find<tile::Title>("task-title")->isStruck());
  EXPECT_FALSE(find("task-date")->isVisible());
  EXPECT_TRUE(find("task-star")->isVisible());
  // A long title takes two lines at most.
  t->setTask(make(QString("Sort the receipts of the whole year ").repeated(8).toUtf8().constData()));
  auto *title = find<tile::Title>("task-title");
  EXPECT_EQ(title->heightForWidth(240), 2 * title->fontMetrics().lineSpacing());
  EXPECT_EQ(title->heightForWidth(20000), title->fontMetrics().lineSpacing());
}

TEST_F(TaskTileTest, TodayShowsTheTimeAloneAndYesterdayIsOverdue) {
  struct Case {
    const char *name;
    DueDto due;
    std::optional<QString> shown;  // none: no date at the end of the row
    bool overdue;
    QString labelDate;
  };
  const Case cases[] = {
      {"today at 09:00", {"2024-05-06", QString("09:00"), QString(kZone)}, QString("09:00"), false, "Today 09:00"},
      {"today, no time", {"2024-05-06", std::nullopt, std::nullopt}, std::nullopt, false, "Today"},
      {"yesterday", {"2024-05-05", std::nullopt, std::nullopt}, QString("Yesterday"), true, "Yesterday"},
      {"tomorrow",
       {"2024-05-07", QString("07:15"), QString(kZone)},
       QString("Tomorrow 07:15"),
       false,
       "Tomorrow 07:15"},
  };
  TaskTile *t = tile(make("Call mum"));
  mount({t});
  const theme::Lantern &palette = theme::Lantern::light();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    t->setTask(make("Call mum", {.due = c.due}));
    auto *date = find<QLabel>("task-date");
    EXPECT_EQ(date->isVisible(), c.shown.has_value());
    if (c.shown) {
      EXPECT_EQ(date->text(), *c.shown);
      EXPECT_EQ(date->palette().color(QPalette::WindowText), c.overdue ? palette.danger : palette.inkSoft);
    }
    EXPECT_EQ(t->accessibleName(), "Call mum, " + c.labelDate);
    EXPECT_EQ(t->look().overdue, c.overdue);
  }
}

TEST_F(TaskTileTest, TheFocusHintShowsOnlyOnAHoveredOpenRowInADetailSlotWithoutLanternOrTrailing) {
  world(true);
  const TaskDto open = make("Draft the talk");
  const TaskDto done = await(bridge::app::setTaskCompleted(make("Draft the talk").id, true));
  const TaskDto lantern = make("Draft the talk", {.lantern = kToday});
  for (bool slot : {false, true}) {
    for (bool trailing : {false, true}) {
      auto *handle = trailing ? new QLabel("≡") : nullptr;
      TaskTile *t = tile(open, std::nullopt, std::nullopt, handle);
      mount({t}, slot);
      for (const TaskDto *task : {&open, &done, &lantern}) {
        for (bool hovered : {false, true}) {
          SCOPED_TRACE(QStringLiteral("slot %1, trailing %2, done %3, lantern %4, hovered %5")
                           .arg(slot)
                           .arg(trailing)
                           .arg(task->done)
                           .arg(task == &lantern)
                           .arg(hovered)
                           .toStdString());
          t->setTask(*task);
          unhover();
          if (hovered) hover(t);
          const bool expected = hovered && slot && !task->done && task != &lantern && !trailing;
          EXPECT_EQ(hintShown(t), expected);
          if (expected) {
            EXPECT_EQ(find<QLabel>("row-focus-hint")->text(), "Ctrl+L Focus");
          }
          // The lantern row shows the Focus chip instead, unless a trailing element takes the end.
          EXPECT_EQ(find("lantern-focus")->isVisible(), task == &lantern && !trailing);
        }
      }
      unhover();
    }
  }
  // Re-binding to another task forgets the hover.
  TaskTile *t = tile(open);
  mount({t}, true);
  hover(t);
  ASSERT_TRUE(t->isHovered());
  t->setTask(make("Another"));
  EXPECT_FALSE(t->isHovered());
  EXPECT_FALSE(hintShown(t));
  // Vietnamese spells the key as Qt does and the word in Vietnamese.
  window().setLocale(QLocale("vi"));
  hover(t);
  unhover();
  hover(t);
  EXPECT_EQ(find<QLabel>("row-focus-hint")->text(), QString::fromUtf8("Ctrl+L Tập trung"));
}

// A row hidden under the pointer (a long list recycles the widget of a row scrolled out of its
// range, hiding its holder) gets no leave from Qt: the holder is hidden, the pointer's last
// receiver is the tile. Hidden, it forgets the hover, so that shown again, for the same task, it
// shows no tint and no hint while the pointer is elsewhere.
TEST_F(TaskTileTest, AHiddenRowForgetsItsHover) {
  const TaskDto open = make("Draft the talk");
  auto *holder = new QWidget;
  auto *inside = new QVBoxLayout(holder);
  inside->setContentsMargins(0, 0, 0, 0);
  TaskTile *t = tile(open);
  inside->addWidget(t);
  mount({holder}, true);
  hover(t);
  ASSERT_TRUE(t->isHovered());
  ASSERT_TRUE(hintShown(t));
  hoveredNow = nullptr;  // no leave comes
  holder->hide();
  settle();
  holder->show();
  t->setTask(open);
  settle();
  EXPECT_FALSE(t->isHovered());
  EXPECT_FALSE(hintShown(t));
}

TEST_F(TaskTileTest, WithTheWorldOffALanternTaskGetsNoBoxChipOrLabel) {
  const TaskDto task = make("Water the plants", {.lantern = kToday, .milestone = true});
  TaskTile *t = tile(task);
  mount({t});
  EXPECT_FALSE(t->lanternToday());
  EXPECT_FALSE(find("lantern-focus")->isVisible());
  EXPECT_EQ(t->layout()->contentsMargins(), QMargins());
  EXPECT_EQ(t->accessibleName(), "Water the plants");
  world(true);
  EXPECT_TRUE(t->lanternToday());
  EXPECT_TRUE(find("lantern-focus")->isVisible());
  EXPECT_EQ(t->layout()->contentsMargins(), QMargins(8, 4, 8, 4));
  EXPECT_EQ(t->accessibleName(), "Water the plants, Today's Lantern, Milestone");
  // The chip starts focus on the task.
  click("lantern-focus");
  settle();
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-focus");
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), task.id);
}

TEST_F(TaskTileTest, SpaceReturnAndCtrlBackspaceOutsideASlot) {
  const TaskDto task = make("Book the flights");
  TaskTile *t = tile(task);
  mount({t});
  t->setFocus();
  press(Qt::Key_Space);
  ASSERT_TRUE(eventually([&] { return read(task.id).done; }));
  ASSERT_TRUE(eventually([&] { return noticeText() == "Marked done"; }));
  EXPECT_EQ(noticeAction(), "Undo");

  press(Qt::Key_Return);
  settle();
  ASSERT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-task-details");
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), task.id);
  navigator->pop();
  settle();

  t->setFocus();
  press(Qt::Key_Backspace, Qt::ControlModifier);
  ASSERT_TRUE(eventually([&] { return !listed(task.id); }));
  ASSERT_TRUE(eventually([&] { return noticeText() == "Task deleted"; }));
}

TEST_F(TaskTileTest, InADetailSlotReturnFocusesTheTitleAndCtrlBackspaceEmptiesTheColumn) {
  const TaskDto first = make("Renew passport");
  const TaskDto second = make("Pack");
  TaskTile *a = tile(first);
  TaskTile *b = tile(second);
  mount({a, b}, true);
  // Keyboard focus moving onto a row opens it in the slot.
  a->setFocus(Qt::TabFocusReason);
  settle();
  EXPECT_EQ(selected(), first.id);
  EXPECT_TRUE(a->isSelected());
  b->setFocus(Qt::TabFocusReason);
  settle();
  EXPECT_EQ(selected(), second.id);
  EXPECT_FALSE(a->isSelected());
  EXPECT_TRUE(b->isSelected());
  EXPECT_FALSE(QAccessible::queryAccessibleInterface(a)->state().selected);
  EXPECT_TRUE(QAccessible::queryAccessibleInterface(b)->state().selected);

  // The detail column watches the title request; here a listener keeps it.
  std::optional<QString> titleFocus;
  auto watching = container->listen(desktop::wide::detailTitleFocusProvider(desktop::DetailSlot::tasks),
                                    [&](const std::optional<QString> &id) { titleFocus = id; });
  press(Qt::Key_Return);
  settle();
  EXPECT_EQ(titleFocus, second.id);
  EXPECT_EQ(navigator->depth(), 1);

  press(Qt::Key_Backspace, Qt::ControlModifier);
  ASSERT_TRUE(eventually([&] { return noticeText() == "Task deleted"; }));
  EXPECT_FALSE(listed(second.id));
  EXPECT_TRUE(listed(first.id));
  EXPECT_EQ(selected(), std::nullopt);
}

// A row moved into a pane with a detail slot, under the same container, follows that slot's
// selection from when it shows there.
TEST_F(TaskTileTest, ARowMovedIntoAPaneFollowsThatPanesSelection) {
  const TaskDto task = make("Renew passport");
  TaskTile *t = tile(task);
  QWidget *column = mount({t});
  select(task.id);
  EXPECT_EQ(t->detailSlot(), std::nullopt);
  EXPECT_FALSE(t->isSelected());
  auto *holder = new QWidget;
  auto *line = new QVBoxLayout(holder);
  column->layout()->addWidget(new desktop::WidePane(desktop::DetailSlot::tasks, holder));
  line->addWidget(t);
  t->show();
  settle();
  EXPECT_EQ(t->detailSlot(), desktop::DetailSlot::tasks);
  select(task.id);
  EXPECT_TRUE(t->isSelected());
  select(std::nullopt);
  EXPECT_FALSE(t->isSelected());
}

TEST_F(TaskTileTest, ATapOpensTheTaskInTheSlotOrAsAPage) {
  const TaskDto task = make("Read the lease");
  TaskTile *t = tile(task);
  mount({t}, true);
  click(t, QPoint(t->width() / 2, t->height() / 2));
  settle();
  EXPECT_EQ(selected(), task.id);
  EXPECT_EQ(navigator->depth(), 1);
  TaskTile *narrow = tile(task);
  mount({narrow});
  click(narrow, QPoint(narrow->width() / 2, narrow->height() / 2));
  settle();
  EXPECT_EQ(navigator->depth(), 2);
  // The tick completes instead of opening.
  navigator->pop();
  settle();
  click(narrow->findChild<QWidget *>("task-tick"));
  ASSERT_TRUE(eventually([&] { return read(task.id).done; }));
  EXPECT_EQ(navigator->depth(), 1);
}

TEST_F(TaskTileTest, RightClickStarsOnlyInADetailSlotAndWritesOnlyTheStar) {
  const TaskDto task = make("Order a cake", {.priority = 1, .due = DueDto{"2024-05-08", std::nullopt, std::nullopt}});
  TaskTile *outside = tile(task);
  mount({outside});
  rightClick(outside);
  EXPECT_EQ(findOptional("star-menu"), nullptr);

  TaskTile *inside = tile(task);
  mount({inside}, true);
  rightClick(inside);
  ASSERT_NE(findOptional("star-menu"), nullptr);
  auto *entry = find<QAbstractButton>("star-menu/star-toggle");
  EXPECT_EQ(entry->text(), "Star");
  EXPECT_EQ(entry->height(), 48);
  click(entry);
  ASSERT_TRUE(eventually([&] { return read(task.id).starred; }));
  TaskDto expected = task;
  expected.starred = true;
  EXPECT_EQ(read(task.id), expected);

  // Starred now: the entry unstars; a menu closed without a choice changes nothing.
  inside->setTask(read(task.id));
  rightClick(inside);
  EXPECT_EQ(find<QAbstractButton>("star-menu/star-toggle")->text(), "Unstar");
  find<QMenu>("star-menu")->close();
  settle();
  EXPECT_TRUE(read(task.id).starred);
}

TEST_F(TaskTileTest, LongPressOpensTheStarSheetOnlyOutsideADetailSlot) {
  const TaskDto task = make("Return the books", {.starred = true, .estimateMin = 20});
  TaskTile *inside = tile(task);
  mount({inside}, true);
  hold(inside);
  EXPECT_FALSE(waitUntil([&] { return findOptional("star-sheet") != nullptr; },
                         std::chrono::milliseconds(TaskTile::longPressMs() + 400)));
  release();
  settle();

  TaskTile *outside = tile(task);
  mount({outside});
  hold(outside);
  ASSERT_TRUE(eventually([&] { return findOptional("star-sheet") != nullptr; }));
  release();
  settle();
  // The long press does not also open the task.
  EXPECT_EQ(navigator->depth(), 1);
  EXPECT_EQ(find<QAbstractButton>("star-sheet/star-toggle")->text(), "Unstar");
  click("star-sheet/star-toggle");
  ASSERT_TRUE(eventually([&] { return !read(task.id).starred; }));
  TaskDto expected = task;
  expected.starred = false;
  EXPECT_EQ(read(task.id), expected);
}

TEST_F(TaskTileTest, AStarAnswerAfterTheRowLeftIsDropped) {
  const TaskDto task = make("Fix the tap");
  const TaskDto other = make("Clean the gutter");
  struct Case {
    const char *name;
    std::function<void(TaskTile *)> leave;
  };
  const Case cases[] = {
      {"deleted", [](TaskTile *t) { delete t; }},
      {"hidden", [](TaskTile *t) { t->hide(); }},
      {"re-bound to another task", [&](TaskTile *t) { t->setTask(other); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TaskTile *t = tile(task);
    mount({t});
    hold(t);
    ASSERT_TRUE(eventually([&] { return findOptional("star-sheet") != nullptr; }));
    release();
    c.leave(t);
    settle();
    click("star-sheet/star-toggle");
    settle();
    EXPECT_FALSE(read(task.id).starred);
    EXPECT_FALSE(read(other.id).starred);
  }
  // toggleStar alone flips the flag through the editor.
  await(toggleStar(&window(), task));
  EXPECT_TRUE(read(task.id).starred);
}

// A window that goes with the sheet or menu open answers no; nothing waits for ever.
TEST_F(TaskTileTest, TheStarSheetAndMenuAnswerNoWhenTheirWindowGoes) {
  const TaskDto task = make("Fix the tap");
  const std::function<state::Future<bool>(QWidget *)> opens[] = {
      [&](QWidget *view) { return starSheet(view, task); },
      [&](QWidget *view) { return starMenu(view, view->mapToGlobal(QPoint(10, 10)), task); },
  };
  for (const auto &open : opens) {
    SCOPED_TRACE(&open == &opens[0] ? "sheet" : "menu");
    auto *other = new QWidget;
    other->resize(400, 300);
    other->show();
    state::Future<bool> answer = open(other);
    settle();
    delete other;
    ASSERT_TRUE(eventually([&] { return answer.isSettled(); }));
    EXPECT_FALSE(answer.get());
  }
}

TEST_F(TaskTileTest, RebindingChangesColourListNameAndTrailingInPlace) {
  const TaskDto task =
      make("Plan the trip", {.starred = true, .priority = 0, .due = DueDto{"2024-05-09", std::nullopt, std::nullopt}});
  TaskTile *t = tile(task);
  mount({t});
  QWidget *title = find("task-title");
  QWidget *tick = find("task-tick");
  EXPECT_FALSE(find("task-detail")->isVisible());
  t->setListColor(QColor("#E5484D"));
  t->setListName(QString("Travel"));
  EXPECT_TRUE(find("task-detail")->isVisible());
  EXPECT_EQ(find<QLabel>("task-list-name")->text(), "Travel");
  EXPECT_EQ(find<QLabel>("task-list-name")->palette().color(QPalette::WindowText), QColor("#E5484D"));
  EXPECT_EQ(find<theme::TaskTick>("task-tick")->ringColor(), QColor("#E5484D"));
  // A priority colour wins over the list's.
  t->setTask(make("Plan the trip", {.priority = 3}));
  EXPECT_EQ(find<theme::TaskTick>("task-tick")->ringColor(), theme::Lantern::light().priorityHigh);
  auto *handle = new QLabel("≡");
  t->setTrailing(handle);
  EXPECT_TRUE(find("task-trailing")->isVisible());
  t->setTrailing(nullptr);
  EXPECT_FALSE(find("task-trailing")->isVisible());
  // The end of the row is left out for screen readers: the title's label already says it.
  for (const char *part : {"task-date", "task-star", "row-focus-hint"}) {
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(find(part));
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->state().invisible) << part;
    EXPECT_EQ(face->text(QAccessible::Name), "") << part;
  }
  // The same children throughout.
  EXPECT_EQ(find("task-title"), title);
  EXPECT_EQ(find("task-tick"), tick);
}

TEST_F(TaskTileTest, ADragSourceCarriesTheBoundTask) {
  const TaskDto first = make("Plan the trip");
  const TaskDto second =
      make("Water plants", {.due = DueDto{"2024-05-09", std::nullopt, std::nullopt}, .rrule = QString("FREQ=DAILY")});
  auto *t = new TaskTile(first, std::nullopt, std::nullopt, nullptr, true);
  mount({t}, true);
  auto *source = t->findChild<desktop::DraggableTask *>();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->drag(), (desktop::TaskDrag{first.id, list.id, false}));
  t->setTask(second);
  EXPECT_EQ(source->drag(), (desktop::TaskDrag{second.id, list.id, true}));
  const std::unique_ptr<TaskTile> plain(tile(first));
  EXPECT_EQ(plain->findChild<desktop::DraggableTask *>(), nullptr);
}

// ---- screenshots ----

// tileHeight() against the height a shown tile asks for (as a row list measures it), for tasks
// of every look the end of the row has, in both languages and worlds, with and without a drag
// source or a trailing handle, at widths that step across the titles' wrapping points.
TEST_F(TaskTileTest, TheComputedHeightIsTheTilesOwnWhereverItIsGiven) {
  const auto due = [](const char *day, std::optional<QString> time = std::nullopt) {
    return DueDto{QString::fromLatin1(day), time, time ? std::optional<QString>(kZone) : std::nullopt};
  };
  const QString longTitle = "Take the winter coats to the tailor on the corner and collect the mended boots";
  const QString longerTitle = longTitle + ", then ask about the lining of the old grey coat before the first snow";
  std::vector<TaskDto> tasks = {
      make("Pay rent"),
      make("Antidisestablishmentarianism-and-pneumonoultramicroscopicsilicovolcanoconiosis-in-one-word"),
      make(longTitle.toUtf8().constData()),
      make(longerTitle.toUtf8().constData(), {.starred = true, .due = due("2024-05-03")}),
      make("Gọi điện cho mẹ về chuyến đi Đà Lạt cuối tuần này và đặt vé xe khách giường nằm",
           {.due = due("2024-05-07", QString("07:15"))}),
      make("Call the plumber", {.starred = true, .due = due("2024-05-06", QString("16:30"))}),
      make("Water the plants", {.due = due("2024-05-06")}),
      make("Write the quarterly report for the board",
           {.priority = 3, .due = due("2024-06-30", QString("10:00")), .estimateMin = std::uint16_t(90)}),
      make("Finish chapter three of the novel before the editor calls again on Friday", {.lantern = kToday}),
      make("Finish chapter four", {.starred = true, .due = due("2024-05-01"), .lantern = kToday}),
      make("Renew the car insurance", {.due = due("2025-01-15"), .rrule = QString("FREQ=WEEKLY")}),
  };
  const TaskDto parent = make("Pack for the trip to the coast with the children and the dog");
  await(bridge::app::createTask(list.id, "Find the tent", parent.id));
  tasks.push_back(read(parent.id));
  tasks.push_back(
      await(bridge::app::setTaskCompleted(make(longTitle.toUtf8().constData(), {.starred = true}).id, true)));
  // Each form of tile, plain, a drag source and with a drag handle at the end, shown for every
  // task, and once hidden and unbound to compute the heights.
  const auto form = [](int f, const TaskDto &task) {
    return new TaskTile(task, std::nullopt, std::nullopt, f == 2 ? new kit::DragHandle : nullptr, f == 1);
  };
  std::vector<std::pair<TaskTile *, TaskTile *>> shown;  // the tile and its form's computing one
  std::vector<QWidget *> rows;
  std::vector<TaskTile *> likes;
  for (int f = 0; f < 3; ++f) {
    likes.push_back(form(f, TaskDto{}));
    rows.push_back(likes.back());
  }
  for (const TaskDto &task : tasks) {
    for (int f = 0; f < 3; ++f) {
      shown.emplace_back(form(f, task), likes[static_cast<std::size_t>(f)]);
      rows.push_back(shown.back().first);
    }
  }
  mount(rows);
  for (TaskTile *like : likes) like->hide();
  int given = 0, lanterns = 0, twoLines = 0;
  // In the theme's font a second title line fits the row's minimum height; in a large one it
  // does not. (The theme's style sheet fixes each part's font as it polishes it: the large one
  // goes on the titles themselves.)
  for (bool enlarged : {false, true}) {
    if (enlarged) {
      QFont large = likes[0]->font();
      large.setPixelSize(24);
      for (QWidget *row : rows) row->findChild<QWidget *>("task-title")->setFont(large);
    }
    for (bool on : {false, true}) {
      world(on);
      for (const char *locale : {"en", "vi"}) {
        look(theme::Brightness::light, locale);
        for (int width = 200; width <= 1200; width += 23) {
          for (const auto &[tile, like] : shown) {
            SCOPED_TRACE(QStringLiteral("%1, %2, world %3, width %4, %5, %6")
                             .arg(tile->task().title, QString::fromLatin1(locale))
                             .arg(on)
                             .arg(width)
                             .arg(tile->objectName() + (tile->findChild<kit::DragHandle *>() ? " handle" : ""))
                             .arg(enlarged ? "large" : "theme font")
                             .toStdString());
            const TileFrame frame{QDate::fromString(kToday, Qt::ISODate), on};
            const std::optional<int> computed = like->heightFor(tile->task(), frame, width);
            // The one-line guess is the tile's own height where its title takes one line, and
            // never more than the height at any width.
            const int oneLine = like->oneLineHeight(tile->task(), frame);
            EXPECT_EQ(oneLine, std::max(tile->heightForWidth(2000), tile->minimumHeight()));
            if (width >= 560) {
              EXPECT_TRUE(computed.has_value());
            }
            if (!computed) continue;
            ++given;
            lanterns += tile->lanternToday();
            EXPECT_LE(oneLine, *computed);
            EXPECT_EQ(*computed, std::max(tile->heightForWidth(width), tile->minimumHeight()));
            twoLines += *computed > std::max(tile->heightForWidth(2000), tile->minimumHeight());
          }
        }
      }
    }
  }
  // The table reaches what it is for: lantern boxes, and titles that wrap at some widths only.
  EXPECT_GT(given, 1000);
  EXPECT_GT(lanterns, 0);
  EXPECT_GT(twoLines, 0);
}

TEST_F(TaskTileTest, Screenshots) {
  world(true);
  const TaskDto open = make("Write the quarterly report for the board",
                            {.priority = 2, .due = DueDto{"2024-05-07", QString("10:00"), QString(kZone)}});
  const TaskDto done = await(bridge::app::setTaskCompleted(make("Buy groceries", {.starred = true}).id, true));
  const TaskDto overdue = make("Renew the car insurance before the policy lapses at the end of the week",
                               {.due = DueDto{"2024-05-03", std::nullopt, std::nullopt}});
  const TaskDto listed =
      make("Call the plumber", {.starred = true, .due = DueDto{"2024-05-06", QString("16:30"), QString(kZone)}});
  const TaskDto lantern = make("Finish chapter three", {.lantern = kToday});
  const TaskDto hovered = make("Sketch the garden layout", {.due = DueDto{"2024-05-20", std::nullopt, std::nullopt}});
  const TaskDto chosen = make("Reply to Linh", {.priority = 3});
  TaskTile *hoverTile = tile(hovered);
  mount({tile(open), tile(done), tile(overdue), tile(listed, QColor("#30A46C"), QString("Home")), tile(lantern),
         hoverTile, tile(chosen)},
        true, 560);
  select(chosen.id);
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      hover(hoverTile);
      screenshot("tiles-" + variant(locale, b), find("rows"));
    }
  }
}

TEST_F(TaskTileTest, StarSheetScreenshots) {
  const TaskDto task = make("Fix the tap");
  TaskTile *t = tile(task);
  mount({t});
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      hold(t);
      ASSERT_TRUE(eventually([&] { return findOptional("star-sheet") != nullptr; }));
      release();
      settle();
      screenshot("star-sheet-" + variant(locale, b));
      find<kit::BottomSheet>("sheet")->dismiss();
      settle();
      ASSERT_TRUE(eventually([&] { return findOptional("star-sheet") == nullptr; }));
    }
  }
}

}  // namespace
}  // namespace brimgorn::tasks
