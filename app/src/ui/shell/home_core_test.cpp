// The home page's task commands against the real core (copied beside this program) on a temp
// store: toggling the selected task with its undo notice, deleting it, which clears the slot's
// selection, and New list, which asks for the name and selects the new list on the tasks page.
#include <QLabel>
#include <QLineEdit>

#include <gtest/gtest.h>

#include <chrono>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/providers.h"
#include "app/src/core/store_state.h"
#include "app/src/services/testing/fake_services.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/shell/home_page.h"
#include "app/src/ui/shell/home_probe_test_support.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using testing::await;
using namespace std::chrono_literals;

constexpr const char *kZone = "Asia/Ho_Chi_Minh";

class HomeOnTheCore : public testing::ScreenTest {
 protected:
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }

  HomeOnTheCore() {
    fakes.zoneName = QString(kZone);
    key = await(bridge::app::generateDbKey());
    await(bridge::app::openStore(QString::fromStdString((dir / "gornbrim.db").string()), key, kZone));
    container = std::make_unique<state::Container>(
        std::vector<state::Override>{testing::stillMotion(), fakes.override(), fakes.zoneOverride()});
    container->attach(&window());
    window().setLocale(QLocale("en"));
  }
  ~HomeOnTheCore() override {
    const std::shared_ptr<StoreState> storeState = container->read(storeStateProvider);
    delete navigator;
    container.reset();
    try {
      await(bootstrap::closeStore(*storeState));
    } catch (...) {
    }
  }

  void mount() {
    home = new HomePage(*container);
    navigator = new kit::Navigator(home);
    show(navigator);
    window().resize(1200, 800);
    settle();
  }
  QString noticeText() {
    kit::NoticeHost *host = kit::NoticeHost::of(&window());
    return host && host->current() ? host->current()->text() : QString();
  }
  bool eventually(const std::function<bool()> &done) { return waitUntil(done, 30s); }
  void select(const QString &id) {
    container->notifier(desktop::wide::selectedTaskProvider(desktop::DetailSlot::tasks))->set(id);
  }

  testing::TempSettings settings;
  gornbrim::testing::TempDir dir;
  bridge::SecretBytes key;
  testing::FakeServices fakes;
  std::unique_ptr<state::Container> container;
  kit::Navigator *navigator = nullptr;
  HomePage *home = nullptr;
};

TEST_F(HomeOnTheCore, ToggleDoneWorksOnTheSelectedTaskWithItsUndoNotice) {
  const bridge::ListDto list = await(bridge::app::createList("Home"));
  const bridge::TaskDto milk = await(bridge::app::createTask(list.id, "Buy milk"));
  mount();
  select(milk.id);
  HomePageProbe{home}.commands(false, true).toggleDone();
  ASSERT_TRUE(eventually([&] { return await(bridge::app::getTask(milk.id)).done; }));
  ASSERT_TRUE(eventually([&] { return noticeText() == "Marked done"; }));
  click("notice-action");
  ASSERT_TRUE(eventually([&] { return !await(bridge::app::getTask(milk.id)).done; }));
}

TEST_F(HomeOnTheCore, DeleteTaskClearsTheSlotsSelection) {
  const bridge::ListDto list = await(bridge::app::createList("Home"));
  const bridge::TaskDto milk = await(bridge::app::createTask(list.id, "Buy milk"));
  mount();
  select(milk.id);
  HomePageProbe{home}.commands(false, true).deleteTask();
  settle();
  EXPECT_EQ(container->read(desktop::wide::selectedTaskProvider(desktop::DetailSlot::tasks)), std::nullopt);
  ASSERT_TRUE(eventually([&] { return await(bridge::app::getTasks(list.id)).isEmpty(); }));
  ASSERT_TRUE(eventually([&] { return noticeText() == "Task deleted"; }));
}

TEST_F(HomeOnTheCore, NewListAsksForTheNameAndSelectsTheListOnTheTasksPage) {
  await(bridge::app::createList("Home"));
  mount();
  HomePageProbe{home}.select(1);
  HomePageProbe{home}.commands(false, true).newList();
  settle();
  EXPECT_EQ(home->page(), 0);
  EXPECT_EQ(find<QLabel>("prompt/prompt-title")->text(), "New list");
  find<QLineEdit>("prompt-field")->setText("Garden");
  click("prompt-action");
  QString garden;
  ASSERT_TRUE(eventually([&] {
    const QList<bridge::ListDto> lists = await(bridge::app::getLists());
    if (lists.size() == 2) garden = lists.back().id;
    return !garden.isEmpty() && container->read(providers::selectedListProvider) == garden;
  }));
  // New task then goes to it.
  HomePageProbe{home}.commands(false, true).newTask();
  settle();
  EXPECT_EQ(find<quick_add_sheet::QuickAddSheet>("quick-add")->listId(), garden);
}

}  // namespace
}  // namespace brimgorn
