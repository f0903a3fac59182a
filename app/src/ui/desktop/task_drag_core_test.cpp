// Drops through the real core (copied beside this program) on a temp store: a task moved to
// another list and refused on its own; a day that keeps the due's time and zone, a task already
// due that day and a repeating task left as they were; a failed move reported, not thrown.
#include "app/src/ui/desktop/task_drag.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/store_state.h"
#include "app/src/ui/kit/notice_bar.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::desktop {
namespace {

using testing::await;

// Each test gets its own store: the constructor makes a key and opens a database in a fresh
// temporary directory, and the tests then create lists and tasks in it through the bridge.
class DropOnCore : public testing::ScreenTest {
 public:
  static void SetUpTestSuite() {
    // The bridge is shared by the whole process, so it is initialised here only if nothing before
    // this suite has done so.
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }
  DropOnCore() {
    key = await(bridge::app::generateDbKey());
    await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key, "Asia/Ho_Chi_Minh"));
    host = new QWidget;
    show(host);
  }
  ~DropOnCore() override {
    // This body runs before the members are destroyed, so the store is closed while its directory
    // still exists. A destructor that lets an exception out ends the program, hence the catch.
    try {
      await(bootstrap::closeStore(*container.read(storeStateProvider)));
    } catch (...) {
    }
  }
  // Creation takes just a list and a title, so a due or a rule needs a second call. The returned
  // value is then the one from the update, which lets dragOf see the rule.
  bridge::TaskDto task(const QString &listId, const char *title, std::optional<bridge::DueDto> due,
                       std::optional<QString> rrule = std::nullopt) {
    bridge::TaskDto made = await(bridge::app::createTask(listId, QString::fromUtf8(title)));
    bridge::TaskEditDto edit;
    edit.due = due;
    edit.rrule = rrule;
    if (due || rrule) made = await(bridge::app::updateTask(made.id, edit));
    return made;
  }
  // The drag is a snapshot of the task as passed in: after a move, the same `t` would still name
  // its old list.
  TaskDrag dragOf(const bridge::TaskDto &t) { return {t.id, t.listId, t.rrule.has_value()}; }

  gornbrim::testing::TempDir dir;
  bridge::SecretBytes key;
  state::Container container;
  QWidget *host = nullptr;
};

TEST_F(DropOnCore, AListTakesATaskFromAnotherListOnly) {
  const bridge::ListDto home = await(bridge::app::createList("Home"));
  const bridge::ListDto work = await(bridge::app::createList("Work"));
  const bridge::TaskDto t = task(home.id, "Paint the fence", std::nullopt);
  // The target equals the list named in the drag, so the drop is refused. Reading the task back
  // checks the store as well as the returned answer.
  EXPECT_FALSE(await(wide::dropOnList(host, container, dragOf(t), home.id)));
  EXPECT_EQ(await(bridge::app::getTask(t.id)).listId, home.id);
  EXPECT_TRUE(await(wide::dropOnList(host, container, dragOf(t), work.id)));
  EXPECT_EQ(await(bridge::app::getTask(t.id)).listId, work.id);
  // A task that is gone: reported in a notice, nothing thrown.
  EXPECT_FALSE(await(
      wide::dropOnList(host, container, TaskDrag{"0190b8a4-6c1e-7000-8000-000000000000", home.id, false}, work.id)));
  settle();
  EXPECT_NE(findOptional("notice"), nullptr);
}

TEST_F(DropOnCore, ADayKeepsTheTimeAndZoneAndLeavesSameDayAndRepeatingTasks) {
  const bridge::ListDto home = await(bridge::app::createList("Home"));
  const bridge::DueDto timed{"2026-05-06", "09:30", "Europe/Berlin"};
  struct Case {
    const char *name;
    std::optional<bridge::DueDto> due;
    std::optional<QString> rrule;
    // What dropOnDay must return; `after` is the due the store must hold afterwards, also when the
    // drop is refused.
    bool changes;
    std::optional<bridge::DueDto> after;
  };
  const Case cases[] = {
      {"timed", timed, std::nullopt, true, bridge::DueDto{"2026-05-08", "09:30", "Europe/Berlin"}},
      {"date only", bridge::DueDto{"2026-05-01", std::nullopt, std::nullopt}, std::nullopt, true,
       bridge::DueDto{"2026-05-08", std::nullopt, std::nullopt}},
      {"no due", std::nullopt, std::nullopt, true, bridge::DueDto{"2026-05-08", std::nullopt, std::nullopt}},
      {"already that day", bridge::DueDto{"2026-05-08", "18:00", "Asia/Ho_Chi_Minh"}, std::nullopt, false,
       bridge::DueDto{"2026-05-08", "18:00", "Asia/Ho_Chi_Minh"}},
      {"repeating", timed, QStringLiteral("FREQ=WEEKLY"), false, timed},
  };
  // Every case drops on 8 May 2026. The timed one goes from 6 May 09:30 Berlin to 8 May 09:30
  // Berlin, while the repeating one starts from the same due and must stay on 6 May.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bridge::TaskDto t = task(home.id, c.name, c.due, c.rrule);
    EXPECT_EQ(await(wide::dropOnDay(host, container, dragOf(t), QDate(2026, 5, 8))), c.changes);
    const bridge::TaskDto now = await(bridge::app::getTask(t.id));
    EXPECT_EQ(now.due, c.after);
    EXPECT_EQ(now.rrule, c.rrule);
  }
}

TEST(TaskDragMime, CarriesItsFieldsAndRefusesOtherData) {
  const TaskDrag drag{"t1", "l1", true};
  // The mime data is not handed to a drag here, so the test has to free it.
  std::unique_ptr<QMimeData> mime(drag.toMime());
  EXPECT_EQ(TaskDrag::fromMime(mime.get()), drag);
  QMimeData text;
  // The text matches a valid task id, but the data lacks the drag's own format, and that alone
  // must refuse it.
  text.setText("t1");
  EXPECT_EQ(TaskDrag::fromMime(&text), std::nullopt);
  QMimeData odd;
  // The format is right and the JSON parses, but listId is a number instead of a string; one field
  // of the wrong type refuses the whole drag.
  odd.setData(TaskDrag::kMimeType, R"({"taskId":"t1","listId":5,"repeating":true})");
  EXPECT_EQ(TaskDrag::fromMime(&odd), std::nullopt);
  EXPECT_EQ(TaskDrag::fromMime(nullptr), std::nullopt);
}

}  // namespace
}  // namespace brimgorn::desktop
