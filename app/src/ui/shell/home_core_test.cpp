// The home page's task commands against the real core (copied beside this program) on a temp
// store: toggling the selected task with its undo notice, deleting it, which clears the slot's
// selection, and New list, which asks for the name and selects the new list on the tasks page;
// and first-run setup, which makes the starting lists in the store and then gives way to home.
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/core/store_state.h"
#include "app/src/services/testing/fake_services.h"
#include "app/src/state/follow.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/onboarding/onboarding_page.h"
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

// The fake device zone and the store are both given this one zone, so they agree.
constexpr const char *kZone = "Asia/Ho_Chi_Minh";

// Each test gets its own store, key, settings and container, while the core itself is initialised
// once for the whole process. Tests put data in the store first, then call mount(), then run the
// page's commands through the probe.
class HomeOnTheCore : public testing::ScreenTest {
 protected:
  static void SetUpTestSuite() {
    // The onboarding suite below inherits this function and runs it again in the same process, so
    // a core that is already up must be left alone.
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
  // The order matters: the store state is taken out while the container still exists, then the
  // widgets go before the container they read from, and the store closes last, when nothing uses
  // it. An exception leaving a destructor would end the whole test program, so a failed close is
  // swallowed.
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
  // Gives an empty string when there is no host or no notice, so a wait on the text simply goes on
  // until the notice appears.
  QString noticeText() {
    kit::NoticeHost *host = kit::NoticeHost::of(&window());
    return host && host->current() ? host->current()->text() : QString();
  }
  // The store and the page answer in their own time, so tests wait for a state, for up to 30
  // seconds, rather than check it at once.
  bool eventually(const std::function<bool()> &done) { return waitUntil(done, 30s); }
  // Sets the tasks slot, which commands() reads on pages other than the calendar.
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
  // The selection must be set before this call, because commands() fixes the task id when it
  // builds the commands. The second argument asks for the wide set; for a narrow window there
  // would be no toggleDone.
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
  // The command clears the selection itself, without waiting for the store, so this is checked
  // directly while the deletion and its notice are waited for.
  EXPECT_EQ(container->read(desktop::wide::selectedTaskProvider(desktop::DetailSlot::tasks)), std::nullopt);
  ASSERT_TRUE(eventually([&] { return await(bridge::app::getTasks(list.id)).isEmpty(); }));
  ASSERT_TRUE(eventually([&] { return noticeText() == "Task deleted"; }));
}

TEST_F(HomeOnTheCore, NewListAsksForTheNameAndSelectsTheListOnTheTasksPage) {
  await(bridge::app::createList("Home"));
  mount();
  // Starting on the calendar makes the later check for page 0 show that newList() itself moved to
  // the tasks page.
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
    // Two lists are expected, Home and the new one, and the last is taken as the new one. Until it
    // is there garden stays empty, which keeps the wait going.
    if (lists.size() == 2) garden = lists.back().id;
    return !garden.isEmpty() && container->read(providers::selectedListProvider) == garden;
  }));
  // New task then goes to it.
  HomePageProbe{home}.commands(false, true).newTask();
  settle();
  EXPECT_EQ(find<quick_add_sheet::QuickAddSheet>("quick-add")->listId(), garden);
}

// ---- first-run setup ----

class OnboardingOnTheCore : public HomeOnTheCore {
 protected:
  // The home page on an empty store with the first-run page, the starting lists made in the core
  // through the shared maker (the kinds it asks for recorded), and the chosen language applied to
  // the window as the app frame does.
  void mountFirstRun() {
    // This container replaces the one from the base constructor, which is possible because no page
    // has been mounted yet.
    desktop::PageMakers makers;
    makers.firstRun = &onboarding::onboardingPage;
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        testing::stillMotion(), fakes.override(), fakes.zoneOverride(),
        desktop::pageMakersProvider.overrideWithValue(makers),
        providers::createListsProvider.overrideWithValue(providers::ListsCreator([this](const QStringList &names) {
          // Counts runs of the whole maker, while kinds gets an entry for each list, so a second
          // run shows in both.
          ++runs;
          return providers::createStartingLists(names, [this](const QString &name, const std::optional<QString> &kind) {
            kinds.emplace_back(name, kind);
            return bridge::app::createList(name, kind);
          });
        }))});
    container->attach(&window());
    // With English as the one preferred locale, the result does not depend on the languages of the
    // machine, and a language chosen on the page still takes effect.
    state::follow(&window(), *container, [this](state::Ref ref) {
      window().setLocale(QLocale(language::resolveLocale(ref.watch(language::languageProvider), {"en"})));
    });
    mount();
    // The page cannot appear until the flag is read and the lists are loaded, so it is waited for.
    ASSERT_TRUE(eventually([&] { return home->onboarding() != nullptr; }));
  }
  QStringList storedNames() {
    QStringList names;
    for (const bridge::ListDto &list : await(bridge::app::getLists())) names.append(list.name);
    return names;
  }
  void expectStartingLists(const QString &personal, const QString &work) {
    ASSERT_TRUE(eventually([&] { return storedNames().size() == 2 && home->onboarding() == nullptr; }));
    EXPECT_EQ(storedNames(), (QStringList{personal, work}));
    // Only the names are translated: in Vietnamese the first list is still made with the kind
    // "personal".
    const std::vector<std::pair<QString, std::optional<QString>>> expected{{personal, QStringLiteral("personal")},
                                                                           {work, QStringLiteral("work")}};
    EXPECT_EQ(kinds, expected);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(container->read(onboardedProvider), std::optional<bool>(true));
    EXPECT_NE(findOptional("home-shell"), nullptr);
  }

  int runs = 0;
  std::vector<std::pair<QString, std::optional<QString>>> kinds;
};

TEST_F(OnboardingOnTheCore, SkipOnTheFirstPanelMakesPersonalAndWork) {
  mountFirstRun();
  click("onboarding-skip");
  expectStartingLists("Personal", "Work");
}

TEST_F(OnboardingOnTheCore, StartPressedTwiceOnTheLastPanelMakesThemOnce) {
  mountFirstRun();
  click("onboarding-main");
  click("onboarding-main");
  // The button is looked up once and pressed twice with no wait between, so the second press can
  // come while the first is still being carried out.
  QWidget *start = find("onboarding-main");
  QTest::mouseClick(start, Qt::LeftButton);
  QTest::mouseClick(start, Qt::LeftButton);
  expectStartingLists("Personal", "Work");
}

TEST_F(OnboardingOnTheCore, TiengVietBeforeStartMakesTheListsInVietnamese) {
  mountFirstRun();
  click("onboarding-main");
  click("onboarding-main");
  click("language-vi");
  click("onboarding-main");
  expectStartingLists(QString::fromUtf8("Cá nhân"), QString::fromUtf8("Công việc"));
}

TEST_F(OnboardingOnTheCore, AStoreWithAListNeverShowsOnboardingWhateverTheFlag) {
  await(bridge::app::createList("Groceries"));
  for (bool onboarded : {false, true}) {
    QSettings().setValue("gornbrim.onboarded", onboarded);
    desktop::PageMakers makers;
    makers.firstRun = &onboarding::onboardingPage;
    // The old page holds a reference to the container replaced below, so it must go first. In the
    // first round the pointer is null and the delete does nothing.
    delete navigator;
    navigator = nullptr;
    container = std::make_unique<state::Container>(
        std::vector<state::Override>{testing::stillMotion(), fakes.override(), fakes.zoneOverride(),
                                     desktop::pageMakersProvider.overrideWithValue(makers)});
    container->attach(&window());
    mount();
    // Once the shell is there the choice has been made, so the check that follows cannot pass
    // merely because the lists were still loading.
    ASSERT_TRUE(eventually([&] { return findOptional("home-shell") != nullptr; }));
    EXPECT_EQ(home->onboarding(), nullptr);
  }
}

}  // namespace
}  // namespace brimgorn
