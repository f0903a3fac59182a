// The composition root's wiring against the real core (copied beside this program) and the
// protocol test server: the root's overrides with every service a fake open the home page with
// the root's page makers; pull to refresh on a signed-in store runs one sync run of the
// container's sync service and shows what another device pushed, and signed out only reads
// again.
#include "app/src/ui/shell/start.h"

#include <QLabel>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/providers.h"
#include "app/src/services/testing/fake_services.h"
#include "app/src/services/testing/sync_test_support.h"
#include "app/src/ui/kit/row_list.h"
#include "app/src/ui/shell/gornbrim_app.h"
#include "app/src/ui/shell/root.h"
#include "app/src/ui/tasks/views/task_views.h"

namespace brimgorn {
namespace {

using bridge::ListDto;
using bridge::OccurrenceDto;
using bridge::SettingsDto;
using bridge::TaskDto;
using bridge::UpcomingSectionDto;

// The core's reads, counting the task pages read.
class CountingApi final : public providers::GornbrimApi {
 public:
  int pages = 0;
  state::Future<QList<ListDto>> getLists() override { return _core.getLists(); }
  state::Future<SettingsDto> getSettings() override { return _core.getSettings(); }
  state::Future<QList<TaskDto>> getTasks(const QString &listId) override { return _core.getTasks(listId); }
  state::Future<TaskDto> getTask(const QString &taskId) override { return _core.getTask(taskId); }
  state::Future<QList<TaskDto>> getSubtasks(const QString &parentId) override { return _core.getSubtasks(parentId); }
  state::Future<QList<TaskDto>> searchTasks(const QString &query) override { return _core.searchTasks(query); }
  state::Future<QList<TaskDto>> getStarredTasks() override { return _core.getStarredTasks(); }
  state::Future<QList<UpcomingSectionDto>> getUpcoming(const QString &today) override {
    return _core.getUpcoming(today);
  }
  state::Future<QList<OccurrenceDto>> getOccurrences(const QString &from, const QString &to) override {
    return _core.getOccurrences(from, to);
  }
  state::Future<QList<TaskDto>> getTasksPage(const QString &listId, std::uint32_t doneLimit) override {
    ++pages;
    return _core.getTasksPage(listId, doneLimit);
  }
  state::Future<std::uint32_t> doneCount(const QString &listId) override { return _core.doneCount(listId); }

 private:
  providers::CoreApi _core;
};

// Device 0's store is open (testing::SyncServiceTest); the widgets go in a window of the test's,
// under a container with the root's overrides.
class StartTest : public testing::SyncServiceTest {
 protected:
  ~StartTest() override { delete window; }

  // The container as start-up makes it, on `services`, its reads counted.
  void compose(std::shared_ptr<AppServices> services) {
    std::vector<state::Override> overrides = shell::rootOverrides(std::move(services));
    overrides.push_back(
        providers::apiProvider.overrideWithValue(std::static_pointer_cast<providers::GornbrimApi>(api)));
    container = std::make_unique<state::Container>(std::move(overrides));
    container->attach(window);
  }
  void show(QWidget *content) {
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
    window->resize(1000, 700);
    window->show();
  }
  bool eventually(const std::function<bool()> &done) { return QTest::qWaitFor(done, 30000); }

  // Shows every list's tasks by date and waits for the first read.
  tasks::ByDateView *byDate() {
    auto *view = new tasks::ByDateView(std::nullopt, {}, false);
    show(view);
    EXPECT_TRUE(eventually([&] { return view->page().has_value(); }));
    return view;
  }
  // The pull past the top that starts a refresh, and the wait until it has read the tasks again.
  void pull(tasks::ByDateView *view) {
    QWidget *viewport = view->rowList()->viewport();
    const QPoint centre = viewport->rect().center();
    QWheelEvent turn(QPointF(centre), QPointF(viewport->mapToGlobal(centre)), QPoint(), QPoint(0, 3 * 120),
                     Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    const int pages = api->pages;
    QApplication::sendEvent(viewport, &turn);
    ASSERT_TRUE(eventually([&] { return api->pages > pages && !view->rowList()->isRefreshing(); }));
  }
  static bool shows(const tasks::ByDateView *view, const QString &title) {
    for (const TaskDto &task : view->page()->tasks) {
      if (task.title == title) return true;
    }
    return false;
  }
  qsizetype runs() const { return requestsTo(QStringLiteral("/v1/account/reset")).size(); }

  std::shared_ptr<CountingApi> api = std::make_shared<CountingApi>();
  QWidget *window = new QWidget;
  std::unique_ptr<state::Container> container;
};

TEST_F(StartTest, TheRootsOverridesWithFakeServicesOpenTheHomePage) {
  testing::FakeServices fakes(clock);
  compose(fakes.services);
  shell::AppFrame::Options options;
  options.container = container.get();
  options.preferredLocales = [] { return QStringList{QStringLiteral("en-US")}; };
  auto *root = new Root(bootstrap::kOpened, options);
  show(new AppWindows(root));
  ASSERT_TRUE(eventually([&] { return root->app() != nullptr && root->app()->isVisible(); }));
  QWidget *home = window->findChild<QWidget *>(QStringLiteral("home"));
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(eventually([&] { return home->isVisible(); }));
  EXPECT_EQ(container->read(providers::selectedListProvider), QString("*today"));
  // The pages the root's makers give, where the desktop folder alone has stand-ins.
  std::unique_ptr<QWidget> search(desktop::searchPage(home));
  EXPECT_EQ(search->objectName(), "search-page");
  std::unique_ptr<QWidget> lists(desktop::listsPage(home));
  EXPECT_EQ(lists->objectName(), "lists-page");
  // Signed out, nothing of the services reached the network.
  EXPECT_EQ(fakes.requests, 0);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(StartTest, APullOnASignedInStoreRunsOneSyncAndShowsWhatAnotherDevicePushed) {
  // The other device adds a task and pushes it.
  registerAccount();
  const bridge::ListDto list = wait(bridge::app::createList(QStringLiteral("Errands")));
  wait(bridge::app::createTask(list.id, QStringLiteral("Call the bank")));
  wait(service().run().syncNow());
  ASSERT_TRUE(eventually([&] { return runs() == 1; }));
  // This device has signed in and not synced yet.
  useDevice(1);
  signIn();
  testing::FakeServices fakes(clock, makeNetworkClient(clock));
  compose(fakes.services);
  tasks::ByDateView *view = byDate();
  ASSERT_TRUE(eventually([&] { return container->read(providers::accountStatusProvider).hasValue(); }));
  ASSERT_TRUE(container->read(providers::accountStatusProvider).value().signedIn);
  EXPECT_FALSE(shows(view, QStringLiteral("Call the bank")));

  pull(view);
  ASSERT_TRUE(eventually([&] { return runs() == 2; })) << "a sync run of this device";
  EXPECT_TRUE(eventually([&] { return shows(view, QStringLiteral("Call the bank")); }));
  EXPECT_EQ(runs(), 2) << "one run only";
  EXPECT_EQ(fakes.requests, 0);
}

TEST_F(StartTest, APullOnASignedOutStoreOnlyReadsAgain) {
  testing::FakeServices fakes(clock, makeNetworkClient(clock));
  compose(fakes.services);
  const bridge::ListDto list = wait(bridge::app::createList(QStringLiteral("Errands")));
  wait(bridge::app::createTask(list.id, QStringLiteral("Water the plants")));
  tasks::ByDateView *view = byDate();
  ASSERT_TRUE(eventually([&] { return container->read(providers::accountStatusProvider).hasValue(); }));
  EXPECT_FALSE(container->read(providers::accountStatusProvider).value().signedIn);

  pull(view);
  EXPECT_TRUE(shows(view, QStringLiteral("Water the plants")));
  EXPECT_TRUE(server.requests().isEmpty()) << "no sync, no request";
}

}  // namespace
}  // namespace brimgorn
