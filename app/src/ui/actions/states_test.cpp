// Undo actions against the real core (copied beside this program) on a temp store, driven as a
// user would: the notice's Undo button, the snooze sheet's rows. Also the error notices that the
// core's own failures produce, the sections of tasks as the core fills them, and screenshots of
// the notices and the sheet in both languages and brightnesses.
#include "app/src/ui/actions/states.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSet>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/dates.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/store_state.h"
#include "app/src/state/container.h"
#include "app/src/ui/actions/actions.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/await.h"
#include "tests/support/sample_page.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::states {
namespace {

using bridge::DueDto;
using bridge::ListDto;
using bridge::TaskDto;
using testing::await;
using namespace std::chrono_literals;

// Used both to open the store and as the device's zone, so a due the test asks the core for
// matches the one the snooze writes.
constexpr const char *kZone = "Asia/Ho_Chi_Minh";

// Gives each test its own directory, key and store, while the core itself is shared by the
// process. The page hangs in the window that carries the container and the notice host, so the
// operations find both by way of the page.
class UndoOnTheCore : public testing::ScreenTest {
 protected:
  static void SetUpTestSuite() {
    // The core stays initialised for the life of the process, so a suite that runs after the first
    // use must not start it again.
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }

  UndoOnTheCore() {
    key = await(bridge::app::generateDbKey());
    // The store is opened before the container is attached and the page shown, so nothing on the
    // page can meet a closed store.
    await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key, kZone));
    container.attach(&window());
    window().setLocale(QLocale("en"));
    page = new QWidget;
    page->setObjectName("page");
    show(page);
  }
  ~UndoOnTheCore() override {
    try {
      // Closes the store before the members, and with them its directory, are destroyed. A failure
      // is swallowed because an exception leaving a destructor ends the program, and one test has
      // already closed the store itself.
      await(bootstrap::closeStore(*container.read(storeStateProvider)));
    } catch (...) {
    }
  }

  kit::NoticeHost *host() { return kit::NoticeHost::of(&window()); }
  QString noticeText() { return host()->current() ? host()->current()->text() : QString(); }
  QString noticeAction() { return host()->current() ? host()->current()->actionLabel() : QString(); }
  // Presses the notice's button, as the user does.
  void undo() { click("notice-action"); }
  // Pressing Undo gives no future to wait for, so the tests poll for its effect, for at most 30
  // seconds.
  bool eventually(const std::function<bool()> &done) { return waitUntil(done, 30s); }

  TaskDto task(const QString &id) { return await(bridge::app::getTask(id)); }
  // The open tasks of a list as its screen lists them, subtasks after their parent; none for a
  // deleted list. (A deleted task can still be read by id, so reading it proves nothing.)
  QStringList shown(const QString &listId) {
    QStringList ids;
    QList<TaskDto> tasks;
    try {
      tasks = await(bridge::app::getTasks(listId));
    } catch (const bridge::FfiError &e) {
      // A deleted list counts as empty; another error is passed on, so that a broken store cannot
      // look like a successful delete.
      if (e.code() != bridge::ErrorCode::notFound) throw;
    }
    for (const TaskDto &t : tasks) {
      ids << t.id;
      const QList<TaskDto> subtasks = await(bridge::app::getSubtasks(t.id));
      for (const TaskDto &sub : subtasks) ids << sub.id;
    }
    return ids;
  }

  // Declared before the container, and members are destroyed in reverse order, so the directory
  // outlasts the container.
  gornbrim::testing::TempDir dir;
  bridge::SecretBytes key;
  // Animations are stilled, and the zone is overridden so that the results do not depend on the
  // machine's settings.
  state::Container container{
      {testing::stillMotion(), bootstrap::deviceZoneProvider.overrideWithValue(std::make_shared<bootstrap::DeviceZone>(
                                   [] { return std::optional<QString>(kZone); }))}};
  QWidget *page = nullptr;
};

TEST_F(UndoOnTheCore, DeletingATaskWithThreeSubtasksThenUndoRestoresAllFour) {
  const ListDto list = await(bridge::app::createList("Home"));
  const TaskDto fence = await(bridge::app::createTask(list.id, "Paint the fence"));
  // Ids in order of creation, against which the restored order is compared below.
  QList<QString> steps;
  for (const char *title : {"Buy paint", "Sand it", "Two coats"}) {
    steps << await(bridge::app::createTask(list.id, title, fence.id)).id;
  }
  QStringList order;
  // The callback records the notice as it stands at that moment. If the notice went up first, the
  // entry would be "then:Task deleted".
  const auto deleted = deleteTaskWithUndo(page, fence.id, [&] { order << "then:" + noticeText(); });
  EXPECT_TRUE(await(deleted));
  // `then` ran before the notice went up.
  EXPECT_EQ(order, QStringList{"then:"});
  EXPECT_EQ(noticeText(), "Task deleted");
  EXPECT_EQ(noticeAction(), "Undo");
  EXPECT_EQ(shown(list.id), QStringList());

  undo();
  // The expected list is the parent followed by its three subtasks as they were created, so the
  // order must come back as well as the tasks.
  const QStringList all = QStringList{fence.id} + steps;
  ASSERT_TRUE(eventually([&] { return shown(list.id) == all; }));
  const QList<TaskDto> back = await(bridge::app::getSubtasks(fence.id));
  QList<QString> backIds;
  for (const TaskDto &t : back) backIds << t.id;
  EXPECT_EQ(backIds, steps);
  EXPECT_EQ(task(fence.id).title, "Paint the fence");
  // Pressing the button has taken the notice down, and a successful undo puts up no new one.
  EXPECT_EQ(noticeText(), "");
}

TEST_F(UndoOnTheCore, SnoozingThenUndoRestoresTheEarlierDueExactly) {
  const ListDto list = await(bridge::app::createList("Work"));
  const TaskDto created = await(bridge::app::createTask(list.id, "Send the report"));
  // The task's zone differs from the device's on purpose: an Undo that rebuilt the due from the
  // device's zone would fail the comparison.
  const DueDto due{.date = "2031-05-06", .time = QString("08:15"), .timezone = QString("Europe/Paris")};
  const TaskDto report = await(
      bridge::app::updateTask(created.id, bridge::TaskEditDto{.due = due, .reminders = QList<std::int32_t>{-30}}));

  const auto snoozed = snoozeTaskWithUndo(page, report);
  // The sheet has to be up before a row can be clicked, so the test waits for the row to appear.
  ASSERT_TRUE(eventually([&] { return findOptional("snooze.tomorrow") != nullptr; }));
  EXPECT_EQ(find<QLabel>("snooze-title")->text(), "Snooze until");
  click("snooze.tomorrow");
  EXPECT_TRUE(await(snoozed));
  EXPECT_EQ(noticeText(), "Snoozed");
  const DueDto moved = *task(report.id).due;
  // Makes sure the snooze moved the due; otherwise the check after Undo would pass without proving
  // anything.
  EXPECT_NE(moved, due);
  // The core's snoozed due for tomorrow in the device's zone.
  EXPECT_EQ(moved, await(bridge::app::snoozedDue(bridge::SnoozeChoice::tomorrow, due, QString(kZone))));

  undo();
  ASSERT_TRUE(eventually([&] { return task(report.id).due == due; }));
  // Neither the snooze nor the Undo may lose the reminder that was set together with the due.
  EXPECT_EQ(task(report.id).reminders, QList<std::int32_t>{-30});
}

TEST_F(UndoOnTheCore, SnoozingATaskWithoutDueThenUndoClearsItAgain) {
  const ListDto list = await(bridge::app::createList("Home"));
  const TaskDto plants = await(bridge::app::createTask(list.id, "Water the plants"));
  // The task has no due, so the value kept for Undo is empty and the writer is asked to clear
  // instead of restore.
  const auto snoozed = snoozeTaskWithUndo(page, plants);
  ASSERT_TRUE(eventually([&] { return findOptional("snooze.hour") != nullptr; }));
  click("snooze.hour");
  EXPECT_TRUE(await(snoozed));
  EXPECT_TRUE(task(plants.id).due.has_value());
  undo();
  ASSERT_TRUE(eventually([&] { return !task(plants.id).due.has_value(); }));
  EXPECT_TRUE(task(plants.id).reminders.isEmpty());
}

TEST_F(UndoOnTheCore, ADismissedSnoozeSheetChangesNothing) {
  const ListDto list = await(bridge::app::createList("Home"));
  const TaskDto plants = await(bridge::app::createTask(list.id, "Water the plants"));
  const auto snoozed = snoozeTaskWithUndo(page, plants);
  ASSERT_TRUE(eventually([&] { return findOptional("sheet-panel") != nullptr; }));
  // The key goes to the sheet itself. Dismissing it settles the snooze with false, and no write is
  // started.
  press(Qt::Key_Escape, {}, find("sheet"));
  EXPECT_FALSE(await(snoozed));
  EXPECT_FALSE(task(plants.id).due.has_value());
  EXPECT_EQ(noticeText(), "");
}

TEST_F(UndoOnTheCore, ASnoozeSheetThatGoesWithItsWindowAnswersNothing) {
  auto *other = new QWidget;
  other->resize(400, 300);
  other->show();
  // A window of its own, so that it can be deleted without harming the fixture. It carries no
  // container, which the sheet does not need.
  const auto picked = pickSnooze(other);
  settle();
  delete other;
  // The sheet is destroyed without a row being chosen. Its future must still settle, or an
  // operation waiting for the choice would never end.
  ASSERT_TRUE(eventually([&] { return picked.isSettled(); }));
  EXPECT_EQ(picked.get(), std::nullopt);
}

TEST_F(UndoOnTheCore, TogglingThenUndoInBothDirections) {
  const ListDto list = await(bridge::app::createList("Home"));
  const TaskDto milk = await(bridge::app::createTask(list.id, "Buy milk"));
  // The direction comes from the task handed over: `milk` was read while open, so this call
  // completes it.
  await(toggleTaskWithUndo(page, milk));
  EXPECT_TRUE(task(milk.id).done);
  EXPECT_EQ(noticeText(), "Marked done");
  undo();
  ASSERT_TRUE(eventually([&] { return !task(milk.id).done; }));

  window().setLocale(QLocale("vi"));
  // A fresh copy is needed here. Passing `milk` again would still say open, and the toggle would
  // mark the task done instead of reopening it.
  const TaskDto done = await(bridge::app::setTaskCompleted(milk.id, true));
  await(toggleTaskWithUndo(page, done));
  EXPECT_FALSE(task(milk.id).done);
  EXPECT_EQ(noticeText(), "Đã đánh dấu chưa xong");
  EXPECT_EQ(noticeAction(), "Hoàn tác");
  undo();
  ASSERT_TRUE(eventually([&] { return task(milk.id).done; }));
}

TEST_F(UndoOnTheCore, ATaskWhoseViewClosesDuringTheCelebrationStaysOpen) {
  const ListDto list = await(bridge::app::createList("Home"));
  const TaskDto milk = await(bridge::app::createTask(list.id, "Buy milk"));
  const auto toggled = toggleTaskWithUndo(page, milk);
  // Deleted right after the call, before the toggle's continuation has run. It then finds the view
  // gone and returns without calling the completer, so there is neither a write nor a notice.
  delete page;  // the page closes while the celebration runs
  page = nullptr;
  await(toggled);
  // A later call on the core has seen every earlier one.
  EXPECT_FALSE(task(milk.id).done);
  EXPECT_EQ(noticeText(), "");
}

TEST_F(UndoOnTheCore, DeletingAListThenUndoRestoresItWithItsTasks) {
  window().setLocale(QLocale("vi"));
  const ListDto errands = await(bridge::app::createList("Việc vặt"));
  const TaskDto stamps = await(bridge::app::createTask(errands.id, "Mua tem"));
  const TaskDto parcel = await(bridge::app::createTask(errands.id, "Gửi bưu kiện"));
  await(deleteListWithUndo(page, errands));
  // The list's name is filled into the translated text, quotation marks included.
  EXPECT_EQ(noticeText(), "Đã xóa \u201CViệc vặt\u201D");
  const auto lists = await(bridge::app::getLists());
  EXPECT_TRUE(std::none_of(lists.begin(), lists.end(), [&](const ListDto &l) { return l.id == errands.id; }));
  EXPECT_EQ(shown(errands.id), QStringList());

  undo();
  ASSERT_TRUE(eventually([&] { return shown(errands.id).size() == 2; }));
  const QStringList back = shown(errands.id);
  // Compared as sets, because this test checks that both tasks return and not the order in which
  // they do.
  EXPECT_EQ(QSet<QString>(back.begin(), back.end()), (QSet<QString>{stamps.id, parcel.id}));
  const auto restored = await(bridge::app::getLists());
  EXPECT_TRUE(std::any_of(restored.begin(), restored.end(),
                          [&](const ListDto &l) { return l.id == errands.id && l.name == "Việc vặt"; }));
  EXPECT_EQ(await(bridge::app::getTasks(errands.id)).size(), 2);

  // The language is read from the view at each call, so the second delete of the same list speaks
  // English while the name stays as it was typed.
  window().setLocale(QLocale("en"));
  await(deleteListWithUndo(page, errands));
  EXPECT_EQ(noticeText(), "Deleted \u201CVi\u1EC7c v\u1EB7t\u201D");
}

// Pressing Undo when the core cannot take the change back says so.
TEST_F(UndoOnTheCore, AFailedUndoShowsItsErrorNotice) {
  const ListDto list = await(bridge::app::createList("Home"));
  const TaskDto milk = await(bridge::app::createTask(list.id, "Buy milk"));
  EXPECT_TRUE(await(deleteTaskWithUndo(page, milk.id)));
  // The notice with Undo is still up when the store closes, so the restore it starts meets a store
  // that is not open.
  await(bootstrap::closeStore(*container.read(storeStateProvider)));
  undo();
  ASSERT_TRUE(eventually([&] { return noticeText() == "Your data isn't ready yet. Try again in a moment."; }));
  // The error notice has replaced the undo notice and carries no button, so a failed undo cannot
  // be pressed again from it.
  EXPECT_EQ(noticeAction(), "");
}

TEST_F(UndoOnTheCore, TheCoresFailuresBecomeOneNoticeAndNoUndo) {
  // This id has a valid form but belongs to no task, which gives "not found". The next one is not
  // an id at all and counts as invalid input.
  EXPECT_FALSE(await(deleteTaskWithUndo(page, "0190f0c2-7d3a-7000-8000-000000000000")));
  EXPECT_EQ(noticeText(), "This item no longer exists.");
  EXPECT_FALSE(await(deleteTaskWithUndo(page, "not an id")));
  EXPECT_EQ(noticeText(), "That isn't valid.");
  EXPECT_EQ(noticeAction(), "");

  // The core's three reminder texts: only the missing due is named.
  const ListDto list = await(bridge::app::createList("Home"));
  const TaskDto milk = await(bridge::app::createTask(list.id, "Buy milk"));
  // Sends an edit to the core through actions::run, so the notices come from messages the core
  // really writes and not from texts made up in a test.
  const auto edit = [&](bridge::TaskEditDto change) {
    return actions::run(page, [&, change] { return bridge::app::updateTask(milk.id, change); });
  };
  EXPECT_FALSE(await(edit({.reminders = QList<std::int32_t>{-10}})));
  EXPECT_EQ(noticeText(), "Reminders need a due date.");
  const DueDto due{.date = "2031-05-06", .time = QString("08:15"), .timezone = QString(kZone)};
  // The due is sent along, so the duplicate offsets are what remains wrong. None of these edits
  // succeeds, so the task still has no due when the next one is tried.
  EXPECT_FALSE(await(edit({.due = due, .reminders = QList<std::int32_t>{-10, -10}})));
  EXPECT_EQ(noticeText(), "That isn't valid.");
  EXPECT_FALSE(await(edit({.due = due, .reminders = QList<std::int32_t>{60}})));
  EXPECT_EQ(noticeText(), "That isn't valid.");
  EXPECT_FALSE(await(edit({.title = QString("   ")})));
  EXPECT_EQ(noticeText(), "The title isn't valid.");
}

TEST_F(UndoOnTheCore, ANewNoticeReplacesTheOneShowingAndEachHidesAfterTheDisplayTime) {
  EXPECT_EQ(kit::NoticeHost::kDisplayTime, 4000ms);
  // Shortened so the test does not have to sit through the full display time checked above.
  host()->setDisplayTime(300ms);
  int undone = 0;
  const auto count = [&] {
    ++undone;
    return state::Future<void>::ready();
  };
  showUndo(host(), l10n::lookupAppLocalizations(QLocale("en")), "Task deleted", count);
  showUndo(host(), l10n::lookupAppLocalizations(QLocale("en")), "Marked done", count);
  EXPECT_EQ(noticeText(), "Marked done");
  const auto bars = window().findChildren<kit::NoticeBar *>();
  // Counts visible bars, because a replaced one may still exist as a child of the window for a
  // while.
  EXPECT_EQ(std::count_if(bars.begin(), bars.end(), [](QWidget *w) { return w->isVisible(); }), 1);
  ASSERT_TRUE(eventually([&] { return host()->current() == nullptr; }));
  // Neither being replaced nor running out of time counts as pressing the button.
  EXPECT_EQ(undone, 0);
}

// The core fills the next date of a one-off task too, so an open dated one never falls in `done`.
TEST_F(UndoOnTheCore, OneOffTasksFallOnTheirDueDay) {
  const ListDto list = await(bridge::app::createList("Home"));
  // A fixed day passed to bucketOf, so the result does not depend on the clock. From it, 30 days
  // ahead is 2031-06-05 and two days back is 2031-05-04.
  const QDate today(2031, 5, 6);
  struct Case {
    QDate due;
    dates::DueBucket bucket;
  };
  for (const Case &c : std::initializer_list<Case>{{today, dates::DueBucket::today},
                                                   {today.addDays(1), dates::DueBucket::tomorrow},
                                                   {today.addDays(30), dates::DueBucket::upcoming},
                                                   {today.addDays(-2), dates::DueBucket::overdue}}) {
    const TaskDto created = await(bridge::app::createTask(list.id, "Call the bank"));
    // The due has a date alone, without time or zone, so the next date must be that same day.
    const TaskDto dated =
        await(bridge::app::updateTask(created.id, bridge::TaskEditDto{.due = DueDto{.date = dates::isoDate(c.due)}}));
    SCOPED_TRACE(dates::isoDate(c.due).toStdString());
    EXPECT_EQ(dated.nextDate, dates::isoDate(c.due));
    EXPECT_EQ(dates::bucketOf(dated, today), c.bucket);
    // Sorted once from the task the update returned and once from a fresh read, which must agree.
    EXPECT_EQ(dates::bucketOf(task(created.id), today), c.bucket);
  }
}

// ---- screenshots ----

class NoticeScreens : public testing::ScreenTest {
 protected:
  // No store is opened here: the undo is a finished future and the error is made by hand, so the
  // pictures need no data.
  NoticeScreens() { container.attach(&window()); }
  void prepare(const char *locale, theme::Brightness brightness) {
    // The page of the round before goes first, so that two pages never share the window. Deleting
    // the null pointer in the first round does nothing.
    delete page;
    page = testing::showSamplePage(*this, locale, brightness);
  }

  state::Container container{{testing::stillMotion()}};
  QWidget *page = nullptr;
};

TEST_F(NoticeScreens, UndoAndErrorNoticesAndTheSnoozeSheet) {
  // Two languages by two brightnesses with three pictures each give twelve screenshots.
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
      prepare(locale, brightness);
      const l10n::AppLocalizations &l = l10n::AppLocalizations::of(page);
      kit::NoticeHost *host = kit::NoticeHost::of(page);
      showUndo(host, l,
               l10n::isVietnamese(l) ? QStringLiteral("Đã xóa \u201CViệc vặt\u201D")
                                     : QStringLiteral("Deleted \u201CErrands\u201D"),
               [] { return state::Future<void>::ready(); });
      settle();
      screenshot(testing::shotName("undo", locale, brightness));

      // The action fails at once, and its error notice replaces the undo notice. The message
      // mentions both rrule and a due date, and the repeat rule wins.
      auto failed = actions::run(page, [] {
        return state::Future<void>::failed(
            std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::invalid, "rrule requires a due date")));
      });
      settle();
      EXPECT_EQ(host->current()->text(), l10n::isVietnamese(l)
                                             ? QStringLiteral("Kiểu lặp này chưa đúng, bạn chọn lại nhé.")
                                             : QStringLiteral("The repeat rule isn't valid."));
      screenshot(testing::shotName("error", locale, brightness));
      // Takes the notice away so that it does not appear in the picture of the sheet.
      host->hide();

      auto picked = pickSnooze(page);
      settle();
      const QStringList rows{
          find<QAbstractButton>("snooze.hour")->text(), find<QAbstractButton>("snooze.tonight")->text(),
          find<QAbstractButton>("snooze.tomorrow")->text(), find<QAbstractButton>("snooze.nextWeek")->text()};
      EXPECT_EQ(rows, QString::fromLatin1(locale) == "vi"
                          ? QStringList({"1 giờ", "Tối nay", "Ngày mai", "Tuần sau"})
                          : QStringList({"1 hour", "Tonight", "Tomorrow", "Next week"}));
      screenshot(testing::shotName("snooze", locale, brightness));
      // Choosing a row ends the sheet before the next round deletes the page under it, and also
      // shows that the choice survives the trip through the variant.
      click("snooze.nextWeek");
      EXPECT_EQ(await(picked), bridge::SnoozeChoice::nextWeek);
    }
  }
}

}  // namespace
}  // namespace brimgorn::states
