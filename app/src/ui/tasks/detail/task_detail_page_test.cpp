// The task detail page against the real core on a temp store, on the fixed clock (Monday 6 May
// 2024, 09:00): what a subtask's and a done task's page leave out, the world block through
// overrides of the world flag and state, the title and notes saves (and that neither overwrites a
// change made elsewhere, nor fails silently), the list picker, subtasks, priority, deleting from
// the detail column, a task that cannot be read, the title focus request, the bill link, and
// screenshots of both forms in both languages and themes.
#include "app/src/ui/tasks/detail/task_detail_page.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QUuid>

#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/tasks/detail/internal/time_block.h"
#include "app/src/ui/tasks/detail/task_detail_test_support.h"
#include "app/src/ui/tasks/detail/world_marks.h"
#include "app/src/ui/theme/task_tick.h"
#include "app/src/ui/theme/world_switch.h"

namespace brimgorn::tasks {
namespace {

using namespace testing_support;
using bridge::DueDto;

// The world's state as a test sets it: which task carries today's lantern.
class LanternWorld : public WorldNotifier {
 public:
  // Starts with a default WorldState, so no task carries the lantern until a test calls light().
  WorldState build(state::Ref) override { return {}; }
  // Replaces the whole state with a fresh one in which only the lantern's task is set;
  // std::nullopt puts the lantern out. It changes only what the page is shown and writes nothing
  // to the core.
  void light(std::optional<QString> taskId) {
    WorldState world;
    world.lanternTask = std::move(taskId);
    setState(std::move(world));
  }
};

// A source per task id, as a test sets it.
std::map<QString, splits::TaskSource> &detailSources() {
  // A static local, so that the provider override and the test bodies share one map. It outlives
  // each fixture, which is why the fixture's destructor clears it.
  static std::map<QString, splits::TaskSource> sources;
  return sources;
}

// Runs the page on the real core with two providers replaced: the world's state comes from
// LanternWorld and a task's bill from detailSources(). The flag that turns the world on is
// separate and is set with world(true).
class TaskDetailTest : public DetailOnCore {
 public:
  TaskDetailTest()
      : DetailOnCore({worldProvider.overrideWith([] { return std::make_shared<LanternWorld>(); }),
                      splits::taskSourceProvider.overrideWith([](state::Ref, const QString &id) {
                        // The map is looked up when the provider is built for a task id, so a test
                        // fills its entry before it opens that task's page.
                        const auto found = detailSources().find(id);
                        // Two kinds of "none" differ here: an id without an entry gives
                        // std::nullopt and the page shows no bill link, while an entry whose
                        // TaskSource holds std::nullopt still gives a link, to the group requests.
                        return state::Future<std::optional<splits::TaskSource>>::ready(
                            found == detailSources().end() ? std::nullopt
                                                           : std::optional<splits::TaskSource>(found->second));
                      })}) {
    // Shortens the wait before a notes save, so that tests of timed saves end quickly. Tests that
    // need a save to be still pending set a longer delay themselves.
    setNotesDelay(std::chrono::milliseconds(40));
  }
  ~TaskDetailTest() override { detailSources().clear(); }

  // The static cast has no run-time check. It holds because the constructor's override makes every
  // worldProvider notifier a LanternWorld.
  std::shared_ptr<LanternWorld> lanternWorld() {
    return std::static_pointer_cast<LanternWorld>(container->notifier(worldProvider));
  }
  // False both for a widget that does not exist and for one that is hidden, itself or through a
  // parent, so a test need not know which way the page leaves a part out.
  bool shown(const QString &widgetKey) {
    QWidget *w = findOptional(widgetKey);
    return w && w->isVisible();
  }
  QLineEdit *title() { return find<QLineEdit>("detail-title"); }
  QPlainTextEdit *notes() { return find<QPlainTextEdit>("detail-notes"); }
  // Moves the cursor to the end first, so the text is added to what the field holds. It goes in as
  // typed input because only an edit by the user makes the notes due for saving.
  void typeNotes(const QString &text) {
    notes()->setFocus();
    notes()->moveCursor(QTextCursor::End);
    type(text, notes());
  }
  // Triggers the action directly, which does not close the popup as a mouse click would, so the
  // menu is closed by hand. A failed ASSERT here returns only from this helper; the calling test
  // runs on.
  void deleteFromMenu() {
    click("detail-menu");
    settle();
    auto *menu = window().findChild<QMenu *>("detail-menu-popup");
    ASSERT_NE(menu, nullptr);
    menu->findChild<QAction *>("detail-delete")->trigger();
    menu->close();
    settle();
  }
  TaskDto subtaskOf(const TaskDto &parent, const char *title) {
    return await(bridge::app::createTask(list.id, QString::fromUtf8(title), parent.id));
  }
};

TEST_F(TaskDetailTest, ASubtasksPageHasNoTopLevelParts) {
  world(true);
  const TaskDto parent = make("Move house");
  const TaskDto step = subtaskOf(parent, "Pack the books");
  for (const TaskDto &task : {parent, step}) {
    // True for the parent and false for its subtask, so each comparison with it below checks that
    // a part is there on one page and missing on the other.
    const bool top = !task.parentId;
    SCOPED_TRACE(task.title.toStdString());
    pushed(task.id);
    EXPECT_EQ(title()->text(), task.title);
    EXPECT_EQ(shown("step-new"), top);
    EXPECT_EQ(shown("priority-0"), top);
    EXPECT_EQ(shown("world-block"), top);
    EXPECT_EQ(shown("focus-start-bar"), top);
    // The list button stays on a subtask's page and still names the list, but it is disabled: a
    // subtask cannot be moved to another list from here.
    EXPECT_EQ(find("detail-list")->isEnabled(), top);
    EXPECT_EQ(find<QPushButton>("detail-list")->text(), "Home");
    EXPECT_TRUE(shown("detail-back"));
    EXPECT_FALSE(shown("detail-heading"));
  }
}

TEST_F(TaskDetailTest, ADoneTaskHasNoFocusBarAndNoLanternButKeepsItsMilestone) {
  world(true);
  TaskDto task = make("Hand in the thesis");
  // Completed before the page opens, so the page's first version of the task is already done. The
  // local copy is now out of date, and only its id is used from here on.
  await(bridge::app::setTaskCompleted(task.id, true));
  pushed(task.id);
  EXPECT_TRUE(find<theme::TaskTick>("detail-tick")->isDone());
  EXPECT_FALSE(shown("focus-start-bar"));
  EXPECT_FALSE(find("world-lantern")->isEnabled());
  EXPECT_FALSE(find("world-lantern-switch")->isEnabled());
  // This click on a disabled switch must do nothing. The milestone click after it gives the test a
  // write to wait for before it checks that no lantern was set.
  click("world-lantern-switch");
  click("world-milestone-switch");
  ASSERT_TRUE(eventually([&] { return read(task.id).milestone; }));
  EXPECT_FALSE(read(task.id).lantern.has_value());
  EXPECT_TRUE(eventually([&] { return find<theme::WorldSwitch>("world-milestone-switch")->value(); }));
  // Tapping the row sets the opposite of the task's flag.
  click("world-milestone");
  EXPECT_TRUE(eventually([&] { return !read(task.id).milestone; }));
}

TEST_F(TaskDetailTest, TheWorldBlockLightsAndUnlightsTheLanternOnlyWhileTheWorldIsOn) {
  const TaskDto task = make("Write the report", taskEdit({.due = DueDto{"2024-05-08", "10:00", kZone}}));
  pushed(task.id);
  EXPECT_FALSE(shown("world-block"));
  world(true);
  // The page was opened with the world off and is not opened again, so the block has to appear on
  // the live page when the flag changes.
  ASSERT_TRUE(shown("world-block"));
  EXPECT_EQ(find("world-help")->toolTip(), "What are these?");

  click("world-lantern-switch");
  // The lantern is stored as the day it is lit for, here the fixed clock's today. The task was due
  // two days later, on 8 May, so lighting it must also move the due date.
  ASSERT_TRUE(eventually([&] { return read(task.id).lantern == "2024-05-06"; }));
  // Moved to today, keeping its time, with Undo.
  EXPECT_EQ(read(task.id).due, (DueDto{"2024-05-06", "10:00", kZone}));
  EXPECT_TRUE(eventually([&] { return noticeText() == "Moved to today"; }));
  EXPECT_EQ(noticeAction(), "Undo");

  // The switch shows the world's state, and LanternWorld does not hear of the write to the core.
  // The test therefore lights it by hand before it checks the switch and taps the row.
  lanternWorld()->light(task.id);
  settle();
  EXPECT_TRUE(find<theme::WorldSwitch>("world-lantern-switch")->value());
  click("world-lantern");  // the row of a lit lantern unlights it
  EXPECT_TRUE(eventually([&] { return !read(task.id).lantern; }));

  click("world-help");
  settle();
  auto *help = find("world-help-sheet");
  QStringList texts;
  for (QLabel *label : help->findChildren<QLabel *>()) texts << label->text();
  // Compares the complete list of labels, so an extra text or a changed order in the sheet fails
  // as well as a wrong wording.
  EXPECT_EQ(texts,
            QStringList({"Today's Lantern", "Pick the most important task for today. Finish it to earn the most light.",
                         "Milestone",
                         QString::fromUtf8("Mark big tasks, like “Hand in my thesis”. Once they're done, you can "
                                           "use them to open the gate to new lands.")}));
}

TEST_F(TaskDetailTest, AnEmptyTitleComesBackAndATitleIsWrittenTrimmed) {
  const TaskDto task = make("Buy milk");
  pushed(task.id);
  // changesOf runs the action, waits for the condition and gives the number of task changes
  // written. Here the emptied field must be filled again with the stored title and nothing may be
  // written.
  const std::int64_t cleared = changesOf(
      [&] {
        title()->setFocus();
        title()->selectAll();
        press(Qt::Key_Backspace, {}, title());
        EXPECT_EQ(title()->text(), "");
        press(Qt::Key_Return, {}, title());
      },
      [&] { return title()->text() == "Buy milk"; });
  EXPECT_EQ(cleared, 0);
  EXPECT_EQ(read(task.id).title, "Buy milk");

  // Selecting everything makes the typed text replace "Buy milk". The spaces on both sides must be
  // gone from what is stored, so "  x  " becomes "x".
  title()->selectAll();
  type("  x  ", title());
  press(Qt::Key_Return, {}, title());
  EXPECT_TRUE(eventually([&] { return read(task.id).title == "x"; }));
}

TEST_F(TaskDetailTest, NotesTypedAndLeftAtOnceAreSavedAndTheFieldStopsAtItsLimit) {
  // With the long delay the timer is still running when the page is popped, so the save has to
  // come from the page's going and not from the timer.
  setNotesDelay(std::chrono::milliseconds(800));
  const TaskDto task = make("Plan the trip");
  pushed(task.id);
  EXPECT_EQ(notes()->placeholderText(), "Notes");
  // In one write, though the field also loses the focus as the page goes, and the page is gone
  // before the core has answered that save.
  const std::int64_t writes = changesOf(
      [&] {
        typeNotes("Book the train");
        navigator->pop();
        // Carries out the pending deleteLater() calls now instead of in a later turn of the event
        // loop, so the page is really destroyed before the core's answer can be handled.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(findOptional<task_detail_page::Detail>("detail"), nullptr);
      },
      [&] { return read(task.id).notes == "Book the train"; });
  EXPECT_EQ(writes, 1);

  // 9500 characters do not show the counter yet; one more does, with "9501/10000". The 600
  // inserted next would make 10101, so the last 101 are cut off and the field stays at 10000.
  const TaskDto long_ = make("Long notes", taskEdit({.notes = QString(9500, 'n')}));
  pushed(long_.id);
  auto *counter = find<QLabel>("detail-notes-counter");
  EXPECT_FALSE(counter->isVisible());
  typeNotes("a");
  EXPECT_TRUE(counter->isVisible());
  EXPECT_EQ(counter->text(), "9501/10000");
  notes()->insertPlainText(QString(600, 'b'));
  settle();
  EXPECT_EQ(notes()->toPlainText().size(), 10000);
  EXPECT_EQ(counter->text(), "10000/10000");
  EXPECT_TRUE(eventually([&] { return read(long_.id).notes.size() == 10000; }));
}

TEST_F(TaskDetailTest, AChangeMadeElsewhereIsNeverOverwrittenByTextTheUserDidNotType) {
  const TaskDto task = make("Garden", taskEdit({.notes = "Water the roses"}));
  pushed(task.id);
  // Untouched fields follow the task.
  await(bridge::app::updateTask(task.id, taskEdit({.title = "Garden work", .notes = "Water the tulips"})));
  ASSERT_TRUE(eventually([&] { return notes()->toPlainText() == "Water the tulips"; }));
  EXPECT_EQ(title()->text(), "Garden work");
  // Gives the title the focus and takes it away again without an edit; the pop then does the same
  // to the notes. Neither loss of focus may write anything.
  title()->setFocus();
  notes()->setFocus();  // the title loses the focus unedited
  navigator->pop();
  // Gives a write that should not happen time to reach the store before the two reads below.
  settle();
  settle();
  EXPECT_EQ(read(task.id).notes, "Water the tulips");
  EXPECT_EQ(read(task.id).title, "Garden work");

  // An edited field keeps the user's text through a newer version, and saves it.
  setNotesDelay(std::chrono::seconds(30));
  // With the delay of 30 seconds set above, the timer cannot fire within the test, so the typed
  // text is saved only as the page goes.
  pushed(task.id);
  typeNotes(" and the lilies");
  await(bridge::app::updateTask(task.id, taskEdit({.starred = true})));
  // The star's tooltip shows that the newer version has reached the page. Without this wait the
  // check of the notes could pass before the update had been applied at all.
  ASSERT_TRUE(eventually([&] { return find("detail-star")->toolTip() == "Unstar"; }));
  EXPECT_EQ(notes()->toPlainText(), "Water the tulips and the lilies");
  navigator->pop();
  EXPECT_TRUE(eventually([&] { return read(task.id).notes == "Water the tulips and the lilies"; }));
}

// Mounts the Detail widget without its page, so that the test can hand it versions of the task
// through setTask(). A version with an id the core does not have makes the next save fail; the
// live one makes it succeed.
TEST_F(TaskDetailTest, AFailedNotesSaveIsReportedOnceUntilOneSucceeds) {
  const TaskDto task = make("Essay");
  const QString missingId = QUuid::createUuid().toString(QUuid::WithoutBraces);
  // The task as the core has it now, under its own id or one the core does not have.
  auto live = [&] { return read(task.id); };
  // Only the id differs from the stored task. Title and notes stay current, so the switch changes
  // where a save goes and not what the fields are compared with.
  auto missing = [&] {
    TaskDto gone = read(task.id);
    gone.id = missingId;
    return gone;
  };
  auto *detail = new task_detail_page::Detail(missing(), std::nullopt);
  mount({detail});
  const QString failure = "This item no longer exists.";

  typeNotes("a");
  ASSERT_TRUE(eventually([&] { return noticeText() == failure; }));
  // Takes the first notice away, so that a second one would be seen as the host's current notice.
  host()->hide();
  typeNotes("b");
  // The condition is never true, so this waits the full 300 ms, well past the 40 ms notes delay,
  // to let the second save fail before checking that no notice came.
  waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(host()->current(), nullptr) << "reported once";

  detail->setTask(live());
  typeNotes("c");
  // The field kept "a" and "b" although their saves failed, and a save writes the whole text, so
  // the first success stores "abc" and not just "c".
  ASSERT_TRUE(eventually([&] { return read(task.id).notes == "abc"; }));
  detail->setTask(missing());
  typeNotes("d");
  EXPECT_TRUE(eventually([&] { return noticeText() == failure; })) << "reported again after a success";
  host()->hide();

  // Also once the page has gone.
  detail->setTask(live());
  // A second success, after the failure on "d", so that the failure below is due to be reported
  // again. The stored text is now "abcde".
  typeNotes("e");
  ASSERT_TRUE(eventually([&] { return read(task.id).notes == "abcde"; }));
  setNotesDelay(std::chrono::seconds(30));
  detail->setTask(missing());
  typeNotes("f");
  // The save of "f" is still waiting for its 30 second timer, so the destructor has to send it.
  // Its failure comes back when the widget no longer exists and must still reach the notice host.
  delete detail;
  EXPECT_TRUE(eventually([&] { return noticeText() == failure; }));
  EXPECT_EQ(read(task.id).notes, "abcde");
}

TEST_F(TaskDetailTest, TheListPickerMovesOnlyToAnotherListAndOnlyWhileThePageShows) {
  const bridge::ListDto work = await(bridge::app::createList("Work"));
  const TaskDto task = make("Send the invoice");
  pushed(task.id);
  // Picking the list the task is already in closes the picker without a write, so the wait is for
  // the picker to go and the count must be 0.
  const std::int64_t same = changesOf(
      [&] {
        click("detail-list");
        settle();
        click("list-" + list.id);
      },
      [&] { return findOptional("pick-list") == nullptr; });
  EXPECT_EQ(same, 0);

  click("detail-list");
  settle();
  navigator->pop();
  settle();
  // The picker may or may not have closed together with the page. If its row is still there it is
  // clicked, and in both cases the task must stay in its first list.
  if (QWidget *row = findOptional("list-" + work.id)) click(row);
  settle();
  EXPECT_EQ(read(task.id).listId, list.id) << "not applied once the page went";

  pushed(task.id);
  click("detail-list");
  settle();
  click("list-" + work.id);
  ASSERT_TRUE(eventually([&] { return read(task.id).listId == work.id; }));
  EXPECT_TRUE(eventually([&] { return find<QPushButton>("detail-list")->text() == "Work"; }));
}

TEST_F(TaskDetailTest, SubtasksAreAddedTickedAndDeleted) {
  const TaskDto task = make("Move house");
  pushed(task.id);
  auto *field = find<QLineEdit>("step-new");
  EXPECT_EQ(field->placeholderText(), "Add a subtask");
  field->setFocus();
  type("Pack the books", field);
  press(Qt::Key_Return, {}, field);
  ASSERT_TRUE(eventually([&] { return await(bridge::app::getSubtasks(task.id)).size() == 1; }));
  const TaskDto step = await(bridge::app::getSubtasks(task.id)).constFirst();
  EXPECT_EQ(step.title, "Pack the books");
  // The row is keyed by the subtask's id and appears only after the page has read the new subtask,
  // so this is a separate wait from the one on the core.
  ASSERT_TRUE(eventually([&] { return findOptional("step-" + step.id) != nullptr; }));
  // After an entry the field is empty and keeps the focus, so several subtasks can be typed one
  // after another. Return in the empty field ends this.
  EXPECT_EQ(field->text(), "");
  EXPECT_TRUE(field->hasFocus());
  press(Qt::Key_Return, {}, field);
  EXPECT_FALSE(field->hasFocus()) << "an empty field gives the focus away";

  // The keys inside a row are the same in every row, so a part is found by the path from its own
  // row's key.
  click(find("step-" + step.id + "/step-check"));
  ASSERT_TRUE(eventually([&] { return read(step.id).done; }));
  ASSERT_TRUE(eventually([&] { return find<QLabel>("step-" + step.id + "/step-title")->font().strikeOut(); }));
  EXPECT_EQ(find("step-" + step.id + "/step-delete")->toolTip(), "Delete subtask");
  click(find("step-" + step.id + "/step-delete"));
  EXPECT_TRUE(eventually([&] { return await(bridge::app::getSubtasks(task.id)).isEmpty(); }));
  EXPECT_TRUE(eventually([&] { return findOptional("step-" + step.id) == nullptr; }));
}

TEST_F(TaskDetailTest, ChoosingTheSelectedPriorityWritesItAgainAndTheStarFlips) {
  const TaskDto task = make("Call the bank");
  pushed(task.id);
  EXPECT_TRUE(find<kit::Chip>("priority-0")->isSelected());
  EXPECT_EQ(find<kit::Chip>("priority-3")->text(), "High");
  click("priority-2");
  // Waits for the chip and not only for the core, so that priority 2 is already the selected one
  // on the page when it is clicked again.
  ASSERT_TRUE(eventually([&] { return find<kit::Chip>("priority-2")->isSelected(); }));
  EXPECT_EQ(read(task.id).priority, 2);
  // Written once the core's change has come back: two writers may commit in either order, so the
  // fence list must not be made before it.
  std::int64_t from = 0;
  const std::int64_t again = changesOf(
      [&] {
        // The count is taken inside the action, just before the click, so the wait below ends only
        // with a change made by this click.
        from = taskChanges();
        click("priority-2");
      },
      [&] { return taskChanges() > from; });
  EXPECT_EQ(again, 1);

  EXPECT_EQ(find("detail-star")->toolTip(), "Star");
  click("detail-star");
  EXPECT_TRUE(eventually([&] { return read(task.id).starred; }));
  click("detail-tick");
  EXPECT_TRUE(eventually([&] { return read(task.id).done; }));
  EXPECT_TRUE(eventually([&] { return !shown("focus-start-bar"); }));
}

TEST_F(TaskDetailTest, DeletingFromTheColumnClearsItAndUndoDoesNotReopenIt) {
  const TaskDto task = make("Old task");
  columnWindow();
  select(task.id);
  ASSERT_TRUE(eventually([&] { return findOptional<task_detail_page::Detail>("detail") != nullptr; }));
  EXPECT_EQ(find<QLabel>("detail-heading")->text(), "Details");
  EXPECT_FALSE(shown("detail-back"));
  deleteFromMenu();
  ASSERT_TRUE(eventually([&] { return !selected().has_value(); }));
  EXPECT_FALSE(listed(task.id));
  EXPECT_TRUE(eventually([&] { return findOptional<task_detail_page::Detail>("detail") == nullptr; }));
  EXPECT_EQ(noticeText(), "Task deleted");
  // Undo brings the task back to the list. The settle that follows gives a wrong reselection time
  // to show before the column is checked to be still empty.
  click(host()->current()->findChild<QPushButton *>("notice-action"));
  EXPECT_TRUE(eventually([&] { return listed(task.id); }));
  settle();
  EXPECT_EQ(selected(), std::nullopt);
  EXPECT_EQ(findOptional<task_detail_page::Detail>("detail"), nullptr);

  // The pushed form closes.
  pushed(task.id);
  deleteFromMenu();
  EXPECT_TRUE(eventually([&] { return navigator->depth() == 1; }));
}

// The core's change notice may overtake the delete's answer: the page then already shows the task
// gone when the answer comes, and still closes.
TEST_F(TaskDetailTest, APushedPageClosesAlsoWhenItHeardOfTheDeleteBeforeTheAnswer) {
  // Read before the override is set; a read after it would give the wrapper itself instead of the
  // deleter that reaches the core.
  const providers::TaskDeleter real = container->read(providers::taskDeleterProvider);
  std::optional<state::Future<QList<QString>>> deleted;
  // The wrapper holds a copy of this promise, yet resolving the test's own one answers the page,
  // because copies share one state.
  const state::Promise<QList<QString>> answer;
  container->setOverride(providers::taskDeleterProvider.overrideWithValue(
      providers::TaskDeleter([&deleted, answer, real](const QString &id) {
        // The real delete starts at once, but its future is kept here and the page gets the
        // unanswered one. The change notice thus reaches the page first, and the test decides when
        // the answer comes.
        deleted = real(id);
        return answer.future();
      })));
  const TaskDto task = make("Old task");
  pushed(task.id);
  deleteFromMenu();
  ASSERT_TRUE(eventually([&] { return shown("detail-gone"); }));
  ASSERT_TRUE(deleted);
  // Passes on the ids the real delete returned, so the page goes on as after a normal delete, only
  // later.
  answer.resolve(await(*deleted));
  EXPECT_TRUE(eventually([&] { return navigator->depth() == 1; }));
  EXPECT_EQ(noticeText(), "Task deleted");
}

TEST_F(TaskDetailTest, ATaskThatCannotBeReadSaysSo) {
  // A well-formed id that no task has, so the page opens normally and it is the reading of the
  // task that fails.
  const QString missing = QUuid::createUuid().toString(QUuid::WithoutBraces);
  mount({});
  desktop::wide::openTask(navigator->currentPage(), *container, missing);
  ASSERT_TRUE(eventually([&] { return shown("detail-gone"); }));
  EXPECT_EQ(find<QLabel>("detail-gone")->text(), "This task no longer exists.");
  EXPECT_TRUE(shown("detail-back"));
  // Changes the language while the text is on screen, so the label has to be translated in place.
  window().setLocale(QLocale("vi"));
  settle();
  EXPECT_EQ(find<QLabel>("detail-gone")->text(), QString::fromUtf8("Việc này không còn nữa."));
}

TEST_F(TaskDetailTest, ATaskDeletedElsewhereWhileItsPageShowsSaysSo) {
  const TaskDto task = make("Pack the tent");
  pushed(task.id);
  ASSERT_TRUE(eventually([&] { return findOptional<task_detail_page::Detail>("detail") != nullptr; }));
  // Deleted directly in the core and not through the page's menu, so the page stays open and shows
  // the text instead of closing.
  await(bridge::app::deleteTask(task.id));
  ASSERT_TRUE(eventually([&] { return shown("detail-gone"); }));
  EXPECT_EQ(find<QLabel>("detail-gone")->text(), "This task no longer exists.");
  EXPECT_EQ(findOptional<task_detail_page::Detail>("detail"), nullptr);
}

TEST_F(TaskDetailTest, ATitleFocusRequestInTheColumnFocusesTheTitleOnce) {
  const TaskDto task = make("Rename me");
  columnWindow();
  // As a row in the pane opens a task with its title to edit.
  desktop::wide::openTask(find("list-area"), *container, task.id, true);
  ASSERT_TRUE(eventually([&] { return findOptional<QLineEdit>("detail-title") && title()->hasFocus(); }));
  // The request is cleared once it has been used. If it stayed set, a later version of the task
  // could pull the focus back to the title, which the steps below check.
  EXPECT_EQ(container->read(desktop::wide::detailTitleFocusProvider(desktop::DetailSlot::tasks)), std::nullopt);
  find("step-new")->setFocus();
  await(bridge::app::updateTask(task.id, taskEdit({.starred = true})));
  ASSERT_TRUE(eventually([&] { return find("detail-star")->toolTip() == "Unstar"; }));
  settle();
  EXPECT_FALSE(title()->hasFocus());
}

// A title longer than the field reads from its start: when the page fills it, when another task
// takes the column, and after the user typed at its end and left the field.
TEST_F(TaskDetailTest, ALongTitleShowsItsFirstCharacter) {
  const TaskDto first = make("Prepare the quarterly review meeting with the whole team and the new partners");
  const TaskDto second = make("Write down every question for the landlord before the lease is signed next week");
  columnWindow();
  auto startShows = [&] {
    QLineEdit *field = title();
    // With the cursor at the start and the text not scrolled, the cursor stands within the
    // field's inner margin, before the first glyph.
    const QRect content = field->contentsRect();
    // Both conditions are needed: the cursor at position 0 and its rectangle within 16 pixels of
    // the content's left edge, which shows that the text is not scrolled.
    return field->cursorPosition() == 0 &&
           field->inputMethodQuery(Qt::ImCursorRectangle).toRect().left() < content.left() + 16;
  };
  for (const TaskDto &task : {first, second}) {
    SCOPED_TRACE(task.title.toStdString());
    select(task.id);
    ASSERT_TRUE(eventually([&] { return findOptional<QLineEdit>("detail-title") && title()->text() == task.title; }));
    settle();
    // Makes sure the title is really wider than the field. A title that fits would always read
    // from its start and the check below would prove nothing.
    ASSERT_GT(QFontMetrics(title()->font()).horizontalAdvance(task.title), title()->width());
    EXPECT_TRUE(startShows());
  }
  screenshot("long-title");
  title()->setFocus(Qt::MouseFocusReason);
  // Moves to the end without selecting, so " soon" is added to the title instead of replacing it.
  // Leaving the field must then bring the start back into view.
  title()->end(false);
  type(" soon");
  find("step-new")->setFocus();
  settle();
  EXPECT_TRUE(title()->text().endsWith(" soon"));
  EXPECT_TRUE(startShows());
}

// Pushed over a wide window the page keeps one column's width, the Focus button with it.
TEST_F(TaskDetailTest, APageOverAWideWindowKeepsItsFieldsAndFocusButtonToOneColumn) {
  const TaskDto task = make("Water the plants");
  pushed(task.id);
  for (int width : {1280, 1000}) {
    SCOPED_TRACE(width);
    window().resize(width, 800);
    settle();
    for (const char *part : {"detail-body", "focus-start-bar"}) {
      // With the next line this holds each part between 740 and 760 pixels at both window widths:
      // it neither stretches with the window nor shrinks to its content.
      EXPECT_LE(find(part)->width(), 760) << part;
      EXPECT_GE(find(part)->width(), 740) << part << " fills what it may";
    }
    EXPECT_LT(find("tip-focus-start")->width(), 760);
    screenshot(QStringLiteral("pushed-%1").arg(width));
  }
}

TEST_F(TaskDetailTest, TheBillLinkOpensTheSplitOrTheGroupRequests) {
  const TaskDto plain = make("Plain");
  const TaskDto fromBill = make("Pay Minh back");
  const TaskDto fromGroup = make("Pay the group");
  detailSources()[fromBill.id] = splits::TaskSource{"split-7"};
  // A source without a split id: the link is shown all the same, but it opens the bill splitting
  // page on its groups.
  detailSources()[fromGroup.id] = splits::TaskSource{std::nullopt};
  pushed(plain.id);
  EXPECT_FALSE(shown("detail-source"));
  pushed(fromBill.id);
  ASSERT_TRUE(eventually([&] { return shown("detail-source"); }));
  EXPECT_EQ(find("detail-source")->accessibleName(), "View in Bill splitting");
  click("detail-source");
  settle();
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-split-detail");
  EXPECT_EQ(navigator->currentPage()->property("splitId").toString(), "split-7");
  pushed(fromGroup.id);
  ASSERT_TRUE(eventually([&] { return shown("detail-source"); }));
  click("detail-source");
  settle();
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-splits");
  EXPECT_TRUE(navigator->currentPage()->property("onGroups").toBool());
}

TEST_F(TaskDetailTest, ASwitchOfLanguageOrThemeKeepsThePartsTheFocusAndTheScroll) {
  world(true);
  // Sets every kind of time value, so that the rows looked up by key below exist.
  const TaskDto task = make("Prepare the report", taskEdit({.due = DueDto{"2024-05-07", "09:00", kZone},
                                                            .reminders = QList<std::int32_t>{-60},
                                                            .rrule = "FREQ=WEEKLY",
                                                            .estimateMin = 90,
                                                            .deadline = "2024-05-10"}));
  const TaskDto step = subtaskOf(task, "Collect the numbers");
  window().resize(720, 560);
  pushed(task.id);
  ASSERT_TRUE(eventually([&] { return findOptional("step-" + step.id) != nullptr; }));
  QScrollBar *bar = find<QScrollArea>("detail-scroll")->verticalScrollBar();
  // The small window is there to make the content overflow. Without a scroll range the offset
  // would be 0 throughout and could not show a lost position.
  ASSERT_GT(bar->maximum(), 0);
  const QStringList keys{"detail",        "detail-title",   "step-" + step.id, "time-due",
                         "time-deadline", "time-reminders", "priority-3",      "world-lantern"};
  // A QPointer becomes null when its widget is destroyed, so a part that was rebuilt is noticed
  // even if the new widget happens to get the old address.
  std::vector<QPointer<QWidget>> parts;
  for (const QString &name : keys) parts.emplace_back(find(name));
  // A keyboard user on the deadline's row, the page scrolled part of the way.
  QPointer<QWidget> focused = find("time-deadline");
  focused->setFocus(Qt::TabFocusReason);
  bar->setValue(bar->maximum() / 2);
  settle();
  // Read after settling, so the reference is the position the page really came to rest at.
  const int offset = bar->value();
  for (const char *locale : {"vi", "en"}) {
    for (auto b : {theme::Brightness::dark, theme::Brightness::light}) {
      SCOPED_TRACE(std::string(locale) + (b == theme::Brightness::dark ? " dark" : " light"));
      look(b, locale);
      for (std::size_t i = 0; i < parts.size(); ++i) {
        ASSERT_FALSE(parts[i].isNull()) << keys[static_cast<qsizetype>(i)].toStdString();
        EXPECT_EQ(find(keys[static_cast<qsizetype>(i)]), parts[i].data());
      }
      EXPECT_TRUE(focused->hasFocus());
      EXPECT_EQ(bar->value(), offset);
      EXPECT_EQ(find<QLabel>("time-due/label")->text(), QString::fromUtf8(*locale == 'v' ? "Hạn" : "Due date"));
    }
  }
  // A new version of the task updates the rows in place too.
  const QString before = find<QLabel>("time-deadline/value")->text();
  await(bridge::app::updateTask(task.id, taskEdit({.deadline = "2024-05-17"})));
  ASSERT_TRUE(eventually([&] { return find<QLabel>("time-deadline/value")->text() != before; }));
  EXPECT_EQ(find("time-deadline"), focused.data());
  EXPECT_TRUE(focused->hasFocus());
}

}  // namespace
}  // namespace brimgorn::tasks

namespace brimgorn::tasks {
namespace {

using namespace testing_support;
using bridge::DueDto;

// Takes pictures and reuses the fixture's overrides and helpers. A picture is made for each of the
// four looks: English and Vietnamese, each light and dark.
class TaskDetailLooks : public TaskDetailTest {
 public:
  // Saves one picture per language and theme of what `target` gives (the window by default).
  // `open` runs in each look before the picture (a sheet made in that look), `close` after it.
  void shoot(const QString &name, const std::function<void()> &open = {}, const std::function<void()> &close = {}) {
    for (const char *locale : {"en", "vi"}) {
      for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
        look(b, locale);
        if (open) open();
        settle();
        screenshot(name + "-" + variant(locale, b));
        if (close) close();
        settle();
      }
    }
    // Ends in light English whatever the last picture was, so the steps between two sets of
    // pictures run in a known look.
    look(theme::Brightness::light, "en");
  }
  // Makes a task with nearly every part of the page filled, one subtask done and one open. It is
  // read again at the end, so the caller gets the task as stored after the subtasks were added.
  TaskDto full() {
    const TaskDto task = make("Prepare the quarterly report",
                              taskEdit({.notes = "Numbers from finance by Tuesday.\nAsk Lan for the slides.",
                                        .starred = true,
                                        .priority = 3,
                                        .due = DueDto{"2024-05-07", "09:00", "Europe/Paris"},
                                        .reminders = QList<std::int32_t>{-60, 0},
                                        .rrule = "FREQ=WEEKLY",
                                        .estimateMin = 90,
                                        .deadline = "2024-05-10"}));
    const TaskDto first = subtaskOf(task, "Collect the numbers");
    await(bridge::app::setTaskCompleted(first.id, true));
    subtaskOf(task, "Draft the summary");
    return read(task.id);
  }
};

TEST_F(TaskDetailLooks, Screenshots) {
  world(true);
  const TaskDto task = full();
  window().resize(720, 1240);
  pushed(task.id);
  // Waits for a subtask's row, since the subtasks may arrive after the rest of the page and would
  // be missing from the first picture.
  ASSERT_TRUE(
      eventually([&] { return findOptional("step-" + await(bridge::app::getSubtasks(task.id)).constFirst().id); }));
  shoot("full-pushed");

  columnWindow();
  window().resize(1280, 1240);
  select(task.id);
  ASSERT_TRUE(eventually([&] { return findOptional<task_detail_page::Detail>("detail") != nullptr; }));
  settle();
  shoot("full-column");

  window().resize(720, 900);
  const TaskDto bare = make("Water the plants");
  pushed(bare.id);
  shoot("nothing-set");
  // The sheet is opened anew in each look and dismissed after its picture, so every picture shows
  // a sheet built in that language and theme.
  shoot(
      "nothing-set-add-sheet", [&] { click("time-add"); }, [&] { find<kit::BottomSheet>("sheet")->dismiss(); });

  pushed(await(bridge::app::getSubtasks(task.id)).constLast().id);
  shoot("subtask");

  const TaskDto done = make("Send the invoice", taskEdit({.priority = 2}));
  await(bridge::app::setTaskCompleted(done.id, true));
  pushed(done.id);
  shoot("done");

  const TaskDto lit = make("Finish chapter three", taskEdit({.due = DueDto{"2024-05-06", std::nullopt, std::nullopt}}));
  // Lights the lantern only in the state the page reads; the core's task is not changed by it.
  lanternWorld()->light(lit.id);
  await(bridge::app::updateTask(lit.id, taskEdit({.evening = true})));
  pushed(lit.id);
  find<QScrollArea>("detail-scroll")->ensureWidgetVisible(find("world-block"));
  settle();
  shoot("world-block");

  // 9480 characters and the 26 typed below make 9506, enough to bring up the counter and still
  // under the limit of 10000.
  const TaskDto noted = make("Long notes", taskEdit({.notes = QString(9480, 'n')}));
  pushed(noted.id);
  typeNotes("abcdefghijklmnopqrstuvwxyz");
  find<QScrollArea>("detail-scroll")->ensureWidgetVisible(find("detail-notes-counter"));
  settle();
  shoot("notes-counter");

  {
    // The font belongs to the whole application, so the old one is kept and put back after the
    // pictures; otherwise the large text would carry over into what follows.
    const QFont before = QApplication::font();
    QFont large = before;
    large.setPixelSize(22);
    QApplication::setFont(large);
    pushed(task.id);
    find<QScrollArea>("detail-scroll")->ensureWidgetVisible(find("time-block"));
    settle();
    shoot("large-text");
    QApplication::setFont(before);
  }

  mount({});
  desktop::wide::openTask(navigator->currentPage(), *container, QUuid::createUuid().toString(QUuid::WithoutBraces));
  ASSERT_TRUE(eventually([&] { return shown("detail-gone"); }));
  shoot("gone");
}

}  // namespace
}  // namespace brimgorn::tasks
