// The swipe actions against the real core on a temp store: what each release does by progress
// and repeat rule, the haptic on every crossing, a drag that goes back before it is released, a
// dismissed snooze sheet, a failing delete (a deleter that fails), reopening a done task, the
// screen reader's actions, snooze and undo, re-binding, and the two looks mid-drag.
#include "app/src/ui/tasks/row/swipeable.h"

#include <QAccessible>
#include <QAccessibleActionInterface>

#include <stdexcept>

#include "app/src/core/providers.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/tasks/row/task_tile.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"

namespace brimgorn::tasks {
namespace {

using namespace testing_support;
using bridge::DueDto;
using Direction = kit::SwipeRow::Direction;

class SwipeTest : public TasksOnCore {
 public:
  explicit SwipeTest(std::vector<state::Override> extra = {}) : TasksOnCore(std::move(extra)) {}

  Swipeable *row(const TaskDto &task) {
    auto *swipe = new Swipeable(task, new TaskTile(task));
    mount({swipe}, false, 400);
    return swipe;
  }
  // Drags across the row by a fraction of its width (negative: from the end edge); with hold
  // the button stays down and the next swipe continues from there.
  void swipe(Swipeable *r, double fraction, bool hold = false) {
    // A fresh gesture starts near the edge it swipes from; a held one goes on where it stopped
    // (each step presses again there, on the moved row).
    const QPoint edge = fraction < 0 ? QPoint(r->width() - 12, r->height() / 2) : QPoint(60, r->height() / 2);
    const QPoint at = held ? heldAt : edge;
    const QPoint to = at + QPoint(int(std::lround(fraction * r->width())), 0);
    drag(r, at, to, 10, hold);
    held = hold;
    heldAt = to;
    settle();
  }
  void letGo() {
    release();
    held = false;
    settle();
  }

  bool held = false;
  QPoint heldAt;
};

TEST_F(SwipeTest, AReleaseDoesNothingSnoozesOrDeletesByProgressAndRepeat) {
  enum class Outcome { nothing, snoozeSheet, deleted };
  struct Case {
    double progress;
    bool repeating;
    Outcome outcome;
  };
  const Case cases[] = {
      {0.3, false, Outcome::nothing}, {0.5, false, Outcome::snoozeSheet}, {0.69, false, Outcome::snoozeSheet},
      {0.7, false, Outcome::deleted}, {0.9, false, Outcome::deleted},     {0.3, true, Outcome::nothing},
      {0.5, true, Outcome::nothing},  {0.69, true, Outcome::nothing},     {0.7, true, Outcome::deleted},
      {0.9, true, Outcome::deleted},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(QStringLiteral("%1, repeating %2").arg(c.progress).arg(c.repeating).toStdString());
    const TaskDto task =
        make("Water the garden", {.due = DueDto{"2024-05-07", QString("08:00"), QString(kZone)},
                                  .rrule = c.repeating ? std::optional<QString>("FREQ=DAILY") : std::nullopt});
    Swipeable *r = row(task);
    swipe(r, -c.progress);
    EXPECT_DOUBLE_EQ(r->releaseProgress(), c.outcome == Outcome::nothing ? c.progress : 0.0);
    switch (c.outcome) {
      case Outcome::nothing:
        EXPECT_EQ(findOptional("snooze-sheet"), nullptr);
        EXPECT_EQ(r->progress(), 0.0);
        break;
      case Outcome::snoozeSheet:
        ASSERT_TRUE(eventually([&] { return findOptional("snooze-sheet") != nullptr; }));
        // Dismissed: the task and its row stay as they were.
        find<kit::BottomSheet>("sheet")->dismiss();
        ASSERT_TRUE(eventually([&] { return findOptional("snooze-sheet") == nullptr && r->progress() == 0.0; }));
        EXPECT_TRUE(r->isVisible());
        break;
      case Outcome::deleted:
        ASSERT_TRUE(eventually([&] { return !r->isVisible(); }));
        EXPECT_FALSE(listed(task.id));
        EXPECT_EQ(noticeText(), "Task deleted");
        break;
    }
    if (c.outcome != Outcome::deleted) {
      EXPECT_EQ(read(task.id), task);
      EXPECT_TRUE(listed(task.id));
    }
    host()->hide();
  }
}

TEST_F(SwipeTest, EachCrossingGivesOneHapticAndTheLookFollows) {
  for (bool repeating : {false, true}) {
    SCOPED_TRACE(repeating ? "repeating" : "one-off");
    haptics.clear();
    Swipeable *r = row(make("Stretch", {.due = DueDto{"2024-05-07", std::nullopt, std::nullopt},
                                        .rrule = repeating ? std::optional<QString>("FREQ=DAILY") : std::nullopt}));
    // A repeating task shows the delete look from the first pixel.
    swipe(r, -0.1, true);
    EXPECT_EQ(r->deleting(r->dragProgress()), repeating);
    swipe(r, -0.7, true);  // to 0.8: crosses 0.35 and 0.7
    EXPECT_EQ(haptics.size(), repeating ? 1u : 2u);
    EXPECT_TRUE(r->deleting(r->dragProgress()));
    swipe(r, 0.3, true);  // back to 0.5: crosses 0.7
    EXPECT_EQ(haptics.size(), repeating ? 2u : 3u);
    EXPECT_EQ(r->deleting(r->dragProgress()), repeating);
    swipe(r, 0.3, true);  // back to 0.2: crosses 0.35
    EXPECT_EQ(haptics.size(), repeating ? 2u : 4u);
    swipe(r, 0.7, true);  // over to the other side, to 0.5 from the start edge: no end-edge progress
    EXPECT_EQ(r->dragProgress(), 0.0);
    EXPECT_EQ(haptics.size(), repeating ? 2u : 4u);
    letGo();
    for (Haptic h : haptics) EXPECT_EQ(h, Haptic::selection);
    // Released there, the start-edge swipe completed the task (a repeating one moves on to its
    // next occurrence) and kept the row.
    EXPECT_TRUE(eventually([&] { return noticeText() == "Marked done"; }));
    EXPECT_EQ(read(r->task().id).done, !repeating);
    EXPECT_TRUE(r->isVisible());
    host()->hide();
  }
}

TEST_F(SwipeTest, BackFromTheOtherSideTheEndEdgeShowsTheSnoozeLookAgain) {
  Swipeable *r = row(make("Stretch"));
  const QColor snooze = theme::LanternContext::lantern(r).glow;
  swipe(r, -0.8, true);
  EXPECT_NE(r->look(Direction::EndToStart).fill.name(), snooze.name());
  // One quick move over to the start edge's side, the pointer staying on the row, then back to
  // 0.2 from the end edge.
  drag(r, heldAt, heldAt + QPoint(int(0.82 * r->width()), 0), 1, true);
  settle();
  ASSERT_EQ(r->direction(), Direction::StartToEnd);
  heldAt += QPoint(int(0.82 * r->width()), 0);
  swipe(r, -0.22, true);
  ASSERT_EQ(r->direction(), Direction::EndToStart);
  EXPECT_EQ(r->look(Direction::EndToStart).fill.name(), snooze.name());
  swipe(r, 0.2, true);
  letGo();
}

TEST_F(SwipeTest, DraggingPastDeleteAndBackSnoozesAndUndoRestoresTheDue) {
  const DueDto due{"2024-05-06", QString("15:00"), QString("Europe/Berlin")};
  const TaskDto task = make("Send the invoice", {.due = due, .reminders = QList<std::int32_t>{-15}});
  Swipeable *r = row(task);
  swipe(r, -0.8, true);
  swipe(r, 0.3, true);
  letGo();
  ASSERT_TRUE(eventually([&] { return findOptional("snooze.tomorrow") != nullptr; }));
  click("snooze.tomorrow");
  ASSERT_TRUE(eventually([&] { return noticeText() == "Snoozed"; }));
  EXPECT_TRUE(r->isVisible());
  EXPECT_TRUE(listed(task.id));
  const DueDto expected = await(bridge::app::snoozedDue(bridge::SnoozeChoice::tomorrow, due, QString(kZone)));
  EXPECT_EQ(read(task.id).due, expected);
  EXPECT_NE(expected, due);
  click("notice-action");
  ASSERT_TRUE(eventually([&] { return read(task.id).due == due; }));
  EXPECT_EQ(read(task.id).reminders, QList<std::int32_t>{-15});
}

TEST_F(SwipeTest, ASwipeFromTheStartReopensADoneTaskAndKeepsTheRow) {
  const TaskDto task = await(bridge::app::setTaskCompleted(make("Mow the lawn").id, true));
  Swipeable *r = row(task);
  swipe(r, 0.5);
  ASSERT_TRUE(eventually([&] { return noticeText() == "Marked not done"; }));
  EXPECT_FALSE(read(task.id).done);
  ASSERT_TRUE(eventually([&] { return r->progress() == 0.0; }));
  EXPECT_TRUE(r->isVisible());
}

TEST_F(SwipeTest, ScreenReadersGetSnoozeOnlyForOneOffTasksAndDeleteForAll) {
  const TaskDto oneOff = make("Buy stamps");
  const TaskDto repeating =
      make("Take vitamins", {.due = DueDto{"2024-05-07", std::nullopt, std::nullopt}, .rrule = QString("FREQ=DAILY")});
  struct Case {
    const char *locale;
    const TaskDto *task;
    QStringList has, lacks;
  };
  const Case cases[] = {
      {"en", &oneOff, {"Snooze", "Delete"}, {}},
      {"en", &repeating, {"Delete"}, {"Snooze"}},
      {"vi", &oneOff, {QString::fromUtf8("Hoãn"), QString::fromUtf8("Xóa")}, {}},
      {"vi", &repeating, {QString::fromUtf8("Xóa")}, {QString::fromUtf8("Hoãn")}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.task->title.toStdString() + " " + c.locale);
    window().setLocale(QLocale(c.locale));
    Swipeable *r = row(*c.task);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(r);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->actionInterface(), nullptr);
    const QStringList names = face->actionInterface()->actionNames();
    for (const QString &name : c.has) EXPECT_TRUE(names.contains(name)) << name.toStdString();
    for (const QString &name : c.lacks) EXPECT_FALSE(names.contains(name)) << name.toStdString();
    EXPECT_EQ(face->text(QAccessible::Name), r->content()->accessibleName());
  }
  window().setLocale(QLocale("en"));
  Swipeable *r = row(oneOff);
  QAccessible::queryAccessibleInterface(r)->actionInterface()->doAction("Delete");
  ASSERT_TRUE(eventually([&] { return !listed(oneOff.id); }));
  EXPECT_EQ(noticeText(), "Task deleted");
}

TEST_F(SwipeTest, RebindingResetsTheDragInPlace) {
  const TaskDto first = make("Bake bread");
  const TaskDto second =
      make("Feed the cat", {.due = DueDto{"2024-05-07", std::nullopt, std::nullopt}, .rrule = QString("FREQ=DAILY")});
  Swipeable *r = row(first);
  swipe(r, -0.5, true);
  EXPECT_GT(r->progress(), 0.4);
  r->setTask(second);
  EXPECT_EQ(r->progress(), 0.0);
  EXPECT_EQ(r->dragProgress(), 0.0);
  EXPECT_EQ(r->objectName(), "swipe-" + second.id);
  EXPECT_EQ(r->threshold(Direction::EndToStart), 0.7);
  letGo();
  EXPECT_EQ(findOptional("snooze-sheet"), nullptr);
  EXPECT_TRUE(listed(first.id));
  // The same task read again keeps the drag under way.
  swipe(r, -0.3, true);
  const double during = r->progress();
  EXPECT_GT(during, 0.2);
  r->setTask(read(second.id));
  EXPECT_EQ(r->progress(), during);
  EXPECT_EQ(r->dragProgress(), during);
  letGo();
}

// A deleter that fails, for the one failure the core will not produce on demand.
class FailingDeleteTest : public SwipeTest {
 public:
  FailingDeleteTest()
      : SwipeTest({providers::taskDeleterProvider.overrideWithValue(providers::TaskDeleter([](const QString &) {
          return state::Future<QList<QString>>::failed(std::make_exception_ptr(std::runtime_error("disk full")));
        }))}) {}
};

TEST_F(FailingDeleteTest, AFailingDeleteKeepsTheRowAndOffersNoUndo) {
  const TaskDto task = make("Archive the photos");
  Swipeable *r = row(task);
  swipe(r, -0.9);
  ASSERT_TRUE(eventually([&] { return noticeText() == "Something went wrong, please try again."; }));
  EXPECT_EQ(noticeAction(), "");
  ASSERT_TRUE(eventually([&] { return r->progress() == 0.0; }));
  EXPECT_TRUE(r->isVisible());
  EXPECT_TRUE(listed(task.id));
}

TEST_F(SwipeTest, Screenshots) {
  const TaskDto task =
      make("Send the invoice to Minh", {.due = DueDto{"2024-05-07", QString("09:00"), QString(kZone)}});
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      Swipeable *r = row(task);
      swipe(r, -0.5, true);
      screenshot("snooze-look-" + variant(locale, b), r);
      swipe(r, -0.3, true);
      screenshot("delete-look-" + variant(locale, b), r);
      swipe(r, 1.3, true);  // over to 0.5 from the start edge
      screenshot("done-look-" + variant(locale, b), r);
      swipe(r, -0.5, true);  // back to rest before letting go: nothing happens
      letGo();
    }
  }
}

}  // namespace
}  // namespace brimgorn::tasks
