// The home page over a fake core: onboarding or home, the page stack and what is built when,
// the narrow fall-backs, the history, the commands, the sidebar and the bar, the launch checks
// on resume; screenshots of the wide home on every place and of the narrow home with its bar.
#include "app/src/ui/shell/home_page.h"

#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QStackedWidget>

#include <gtest/gtest.h>

#include "app/src/core/app_lifecycle.h"
#include "app/src/core/dates.h"
#include "app/src/services/groups_service.h"
#include "app/src/services/home_widget.h"
#include "app/src/services/notifications.h"
#include "app/src/services/push.h"
#include "app/src/ui/desktop/desktop_sidebar.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/wide.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/shell/home_test_support.h"
#include "app/src/ui/shell/internal/bar_items.h"
#include "app/src/ui/shell/more_page.h"
#include "app/src/ui/splits/splits_services.h"
#include "app/src/ui/tasks/views/quick_add_sheet.h"

namespace brimgorn {
namespace {

using home_testing::HomeFixture;

// A notifier that reports a fixed onboarded state (unknown, false or true).
class FixedOnboarding : public OnboardingNotifier {
 public:
  explicit FixedOnboarding(std::optional<bool> value) : _value(value) {}
  // The ref goes unused, so the value never depends on another provider or on the stored setting;
  // a test gets exactly the state it asked for.
  std::optional<bool> build(state::Ref) override { return _value; }

 private:
  // Empty means the answer is not known yet, which is a different case from false: the first-run
  // page may show for false, but not for empty.
  std::optional<bool> _value;
};

class HomeTest : public HomeFixture {
 public:
  // The result of find is used without a check, so ask only for a position the bar holds at that
  // moment; "bar-world" is there only while the world is on. Names that may be absent go through
  // findOptional.
  bool selectedInBar(const char *key) { return find<BarItem>(QString::fromLatin1(key))->selected(); }
};

// The first-run page needs three things at once: a state known to be false, no lists, and a maker
// that can build the page. Each row mounts a new home and compares both sides of the choice, since
// exactly one of onboarding and shell may be present.
TEST_F(HomeTest, OnboardingOnlyWhenKnownNotOnboardedWithNoListsAndAPageToShow) {
  struct Case {
    const char *name;
    std::optional<bool> onboarded;
    bool lists;
    bool page;
    bool onboarding;
  };
  // The first row meets all three conditions and each later row breaks just one of them, so a
  // failing row names the condition that was ignored. A new condition needs a row of its own.
  const Case cases[] = {
      {"not onboarded, no lists", false, false, true, true},
      {"still unknown", std::nullopt, false, true, false},
      {"onboarded", true, false, true, false},
      {"not onboarded with lists", false, true, true, false},
      {"no first-run page in this build", false, false, false, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // This has to happen before mount, so that the page finds no lists when it first decides what
    // to show.
    if (!c.lists) api->lists.clear();
    // An empty function is how a missing first-run page is expressed; the last row uses it and
    // expects home even though the user is known not to be onboarded.
    makers.firstRun = c.page ? std::function<QWidget *()>([] {
      auto *page = new QLabel(QStringLiteral("Welcome"));
      page->setObjectName(QStringLiteral("test-onboarding"));
      return page;
    })
                             : std::function<QWidget *()>();
    const std::optional<bool> value = c.onboarded;
    mount(true, {onboardedProvider.overrideWith([value] { return std::make_shared<FixedOnboarding>(value); })});
    EXPECT_EQ(home->onboarding() != nullptr, c.onboarding);
    // Onboarding replaces everything: no shell, no menus.
    EXPECT_EQ(findOptional("home-shell") != nullptr, !c.onboarding);
    EXPECT_EQ(home->keyboard() != nullptr, !c.onboarding);
    // Rows that want no lists empty the shared fake, so one list is put back after every row. The
    // fourth row relies on this: the three rows before it all cleared the lists.
    api->lists = {bridge::ListDto{"home", "Home", "#22AA55", "", 2}};
  }
}

// Unlike the table above, this runs the real notifier against QSettings, in both directions: what
// is stored decides the page, and finishing writes the store.
TEST_F(HomeTest, TheStoredPreferenceDecidesOnceRead) {
  QSettings().setValue("gornbrim.onboarded", true);
  api->lists.clear();
  makers.firstRun = [] { return new QLabel(QStringLiteral("Welcome")); };
  mount();
  EXPECT_EQ(container->read(onboardedProvider), std::optional<bool>(true));
  EXPECT_EQ(home->onboarding(), nullptr);
  // Missing counts as not onboarded: the first-run page shows, and finishing it shows home.
  QSettings().remove("gornbrim.onboarded");
  // The lists are still empty and the first-run maker is still set from above, so the removed key
  // is the only difference from the first mount.
  mount();
  EXPECT_EQ(container->read(onboardedProvider), std::optional<bool>(false));
  EXPECT_NE(home->onboarding(), nullptr);
  // One call has two effects checked below: the shell replaces the first-run page without another
  // mount, and the preference is stored as true for the next start.
  container->notifier(onboardedProvider)->finish();
  settle();
  EXPECT_EQ(home->onboarding(), nullptr);
  EXPECT_NE(findOptional("home-shell"), nullptr);
  EXPECT_EQ(QSettings().value("gornbrim.onboarded").toBool(), true);
}

TEST_F(HomeTest, NarrowOnAPageItDoesNotOfferReturnsToThePreviousPageAfterTheFrame) {
  mount(false);
  // Going through 1 makes the previous page 1 instead of the starting 0. Without this step, a
  // return to the previous page would look the same as a plain fall-back to Tasks.
  HomePageProbe{home}.select(1);
  HomePageProbe{home}.select(3);
  // In this frame page 3 shows, and the bar, which has no place for it, shows Tasks selected.
  EXPECT_EQ(home->page(), 3);
  EXPECT_TRUE(selectedInBar("bar-tasks"));
  EXPECT_FALSE(selectedInBar("bar-calendar"));
  settle();
  EXPECT_EQ(home->page(), 1);
  EXPECT_TRUE(selectedInBar("bar-calendar"));
}

TEST_F(HomeTest, ANarrowPreviousPageThatIsNotOfferedEitherSettlesOnTasks) {
  mount(true);
  // The window is wide here, so both 5 and 3 are allowed and 5 becomes the previous page. Once
  // narrow, the bar offers 0, 1 and 4, so neither the current page nor the previous one can stay.
  HomePageProbe{home}.select(5);
  HomePageProbe{home}.select(3);
  ASSERT_EQ(home->previousPage(), 5);
  window().resize(600, 800);
  // Two settles leave room for a chain of moves, because the first fall-back may land on a page
  // that is not offered either.
  settle();
  settle();
  EXPECT_EQ(home->page(), 0);
  // This must be a copy: backHistory returns a reference to the live vector, and comparing that
  // with itself would pass whatever happened. The further settle then shows that the page has come
  // to rest and is not still moving or recording.
  const std::vector<int> back = home->backHistory();
  settle();
  EXPECT_EQ(home->page(), 0);
  EXPECT_EQ(home->backHistory(), back);
}

TEST_F(HomeTest, TheWorldTurnedOffOnItsPageReturnsToThePreviousPage) {
  mount();
  world(true);
  // Selecting 1 first gives the world page something other than the starting page to return to, so
  // the result 1 below cannot come from a default of 0.
  HomePageProbe{home}.select(1);
  HomePageProbe{home}.select(2);
  EXPECT_TRUE(home->worldBuilt());
  EXPECT_TRUE(home->slotBuilt(2));
  EXPECT_EQ(title("placeholder-world"), "World");
  world(false);
  settle();
  EXPECT_EQ(home->page(), 1);
  // Turning the world off drops the built page, but an empty widget takes over slot 2 so that the
  // pages after it keep their indexes.
  EXPECT_FALSE(home->slotBuilt(2));
  EXPECT_EQ(home->slot(2)->objectName(), "home-slot-2");
  // The world page is never recorded as the page before.
  EXPECT_EQ(home->previousPage(), 1);
}

TEST_F(HomeTest, HistoryBackAndForward) {
  mount();
  // Back with nothing behind does nothing.
  HomePageProbe{home}.goBack();
  EXPECT_EQ(home->page(), 0);
  HomePageProbe{home}.select(1);
  // Selecting the page already shown adds no entry. The two selections of 1 leave only 0 behind,
  // where a repeat that was recorded would give 0, 1.
  HomePageProbe{home}.select(1);
  EXPECT_EQ(home->backHistory(), std::vector<int>{0});
  // From here the back list is 0, 1 with page 4 showing. Back shows 1 and moves 4 to the forward
  // list; Forward undoes that and restores 0, 1.
  HomePageProbe{home}.select(4);
  HomePageProbe{home}.goBack();
  EXPECT_EQ(home->page(), 1);
  EXPECT_EQ(home->forwardHistory(), std::vector<int>{4});
  HomePageProbe{home}.goForward();
  EXPECT_EQ(home->page(), 4);
  EXPECT_EQ(home->backHistory(), (std::vector<int>{0, 1}));
  // Two steps back from 4 pass through 1 to 0. Each page left is appended to the forward list, so
  // it reads 4, 1 with the page left last at the end.
  HomePageProbe{home}.goBack();
  HomePageProbe{home}.goBack();
  EXPECT_EQ(home->page(), 0);
  EXPECT_EQ(home->forwardHistory(), (std::vector<int>{4, 1}));
  // Any other selection with history clears Forward.
  HomePageProbe{home}.select(7);
  EXPECT_TRUE(home->forwardHistory().empty());
  // With the forward list just cleared there is nowhere to go, so this must leave page 7 in place.
  HomePageProbe{home}.goForward();
  EXPECT_EQ(home->page(), 7);
  // _go neither records nor marks visited.
  HomePageProbe{home}.go(5);
  EXPECT_EQ(home->page(), 5);
  EXPECT_EQ(home->backHistory(), (std::vector<int>{0}));
  EXPECT_FALSE(home->visitedPages().contains(5));
}

TEST_F(HomeTest, LaterPagesAreBuiltOnFirstSelectionAndKeepTheirState) {
  mount();
  // Pages 0, 1 and 3 are left out because they are not among those built on first selection.
  for (int n : {2, 4, 5, 6, 7, 8}) EXPECT_FALSE(home->slotBuilt(n)) << n;
  EXPECT_EQ(home->slot(7)->objectName(), "home-slot-7");
  HomePageProbe{home}.select(7);
  QWidget *habits = home->slot(7);
  ASSERT_TRUE(home->slotBuilt(7));
  auto *place = qobject_cast<desktop::DesktopPlace *>(habits);
  ASSERT_NE(place, nullptr);
  EXPECT_TRUE(place->flag());
  EXPECT_EQ(title("placeholder-habits"), "Habits");
  // The property marks this very object. A rebuilt page would lack it, even if the new widget
  // happened to get the same address and so passed the pointer comparison.
  habits->setProperty("kept", 42);
  HomePageProbe{home}.select(0);
  HomePageProbe{home}.select(1);
  HomePageProbe{home}.select(7);
  EXPECT_EQ(home->slot(7), habits);
  EXPECT_EQ(habits->property("kept").toInt(), 42);
  // Slot numbers never shift: every page sits at its own index.
  for (int n = 0; n < 9; ++n) EXPECT_EQ(home->findChild<QStackedWidget *>("home-stack")->indexOf(home->slot(n)), n);
  HomePageProbe{home}.select(4);
  EXPECT_NE(qobject_cast<MorePage *>(home->slot(4)), nullptr);
  // Building stays page by page: selecting 4 and 7 must not have built a neighbour that was never
  // selected.
  EXPECT_FALSE(home->slotBuilt(8));
}

TEST_F(HomeTest, TheMorePageMarksTheSplitsAsShowing) {
  mount();
  HomePageProbe{home}.select(4);
  // There is no settle between select and the read, so the provider has to be right as soon as
  // select returns, both on entering page 4 and on leaving it.
  EXPECT_TRUE(container->read(splits::splitsShownProvider));
  HomePageProbe{home}.select(1);
  EXPECT_FALSE(container->read(splits::splitsShownProvider));
}

TEST_F(HomeTest, TheViewsCommandFollowsTheWorldAndBackAndForwardExistOnlyWhenWide) {
  mount();
  auto labels = [](const desktop::AppCommands &c) {
    QStringList out;
    for (const auto &v : c.views) out << v.label;
    return out;
  };
  // The two arguments, world on and wide, decide the result, not the state of the window. That
  // lets one mount check every combination.
  EXPECT_EQ(labels(HomePageProbe{home}.commands(false, true)), (QStringList{"Tasks", "Calendar", "More"}));
  const desktop::AppCommands on = HomePageProbe{home}.commands(true, true);
  EXPECT_EQ(labels(on), (QStringList{"Tasks", "Calendar", "World", "More"}));
  // The commands above were made while the world was really off. It has to be on before the World
  // action runs, as page 2 is only kept while it is.
  world(true);
  // An index in views is a menu position, not a page number. With the world on, position 2 is
  // World on page 2, but position 3 is More on page 4.
  on.views[2].action();
  EXPECT_EQ(home->page(), 2);
  on.views[3].action();
  EXPECT_EQ(home->page(), 4);
  // A command that is not offered is an empty function, so testing the member tells whether the
  // menu has it.
  EXPECT_TRUE(on.goBack && on.goForward);
  const desktop::AppCommands narrow = HomePageProbe{home}.commands(true, false);
  EXPECT_FALSE(narrow.goBack);
  EXPECT_FALSE(narrow.goForward);
  window().setLocale(QLocale("vi"));
  settle();
  EXPECT_EQ(labels(HomePageProbe{home}.commands(true, true)), (QStringList{"Việc", "Lịch", "Thế giới", "Thêm"}));
}

TEST_F(HomeTest, TaskCommandsNeedASelectedTaskInTheWideLayout) {
  mount();
  EXPECT_FALSE(HomePageProbe{home}.commands(false, true).toggleDone);
  // The selection is kept per detail slot. This sets the Tasks slot only, which is why the same
  // check on the calendar finds no task further down.
  container->notifier(desktop::wide::selectedTaskProvider(desktop::DetailSlot::tasks))->set(QStringLiteral("t1"));
  const desktop::AppCommands wide = HomePageProbe{home}.commands(false, true);
  EXPECT_TRUE(wide.toggleDone && wide.deleteTask && wide.focusTask);
  // Narrow: there is no selected task.
  EXPECT_FALSE(HomePageProbe{home}.commands(false, false).toggleDone);
  // On the calendar the calendar's slot counts.
  HomePageProbe{home}.select(1);
  EXPECT_FALSE(HomePageProbe{home}.commands(false, true).toggleDone);
  // These commands were made on Tasks while t1 was selected, and are run after the move to the
  // calendar. They still act on t1, so the task belongs to the command set and is not looked up
  // when the action runs.
  wide.focusTask();
  settle();
  EXPECT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-focus");
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), "t1");
}

TEST_F(HomeTest, TheAlwaysPresentCommandsOpenTheirPages) {
  struct Case {
    const char *name;
    std::optional<QString> selectedList;
    std::function<void(const desktop::AppCommands &)> run;
    const char *page;
    std::optional<QString> listId;
  };
  // The first two rows differ only in the selected list: "work" is passed on to quick add, while
  // "*today" is a view and not a list to add to, so no list is passed.
  const Case cases[] = {
      {"new task in a list", QStringLiteral("work"), [](const desktop::AppCommands &c) { c.newTask(); }, "quick-add",
       QStringLiteral("work")},
      {"new task on Today", QStringLiteral("*today"), [](const desktop::AppCommands &c) { c.newTask(); }, "quick-add",
       std::nullopt},
      {"new list", std::nullopt, [](const desktop::AppCommands &c) { c.newList(); }, "prompt", std::nullopt},
      {"find", std::nullopt, [](const desktop::AppCommands &c) { c.find(); }, "placeholder-search", std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mount();
    HomePageProbe{home}.select(1);
    // The selection is set before commands is called, so the result holds whether the list is read
    // when the commands are made or when they run.
    container->notifier(providers::selectedListProvider)->set(c.selectedList);
    c.run(HomePageProbe{home}.commands(false, true));
    settle();
    if (QLatin1String(c.page) == QLatin1String("quick-add")) {
      // Quick add is a sheet over the page, not a route.
      auto *sheet = find<quick_add_sheet::QuickAddSheet>("quick-add");
      EXPECT_EQ(sheet->listId(), c.listId);
      EXPECT_EQ(navigator->depth(), 1);
      // The sheet is closed before the next row mounts again, so that no sheet from this row can
      // be found by the next one.
      find<kit::BottomSheet>("sheet")->dismiss();
      settle();
      continue;
    }
    if (QLatin1String(c.page) == QLatin1String("prompt")) {
      // The new list's name is asked for in a dialog over the page.
      EXPECT_EQ(find<QLabel>("prompt/prompt-title")->text(), "New list");
      EXPECT_EQ(navigator->depth(), 1);
      click("prompt-cancel");
      settle();
      continue;
    }
    ASSERT_EQ(navigator->depth(), 2);
    EXPECT_EQ(navigator->currentPage()->objectName(), QString::fromLatin1(c.page));
    // An invalid QVariant means the property was never set. Mapping it to an empty optional keeps
    // "no list given" apart from a list whose id is an empty string.
    const QVariant list = navigator->currentPage()->property("listId");
    EXPECT_EQ(list.isValid() ? std::optional<QString>(list.toString()) : std::nullopt, c.listId);
  }
  // New list goes to the tasks page first.
  EXPECT_EQ(home->page(), 1);
  // The check above sees what the last row, find, left: its page is pushed over home and 1 stays
  // selected. New list needs a fresh mount because the loop never looks at the page after running
  // it.
  mount();
  HomePageProbe{home}.select(1);
  HomePageProbe{home}.commands(false, true).newList();
  EXPECT_EQ(home->page(), 0);
}

TEST_F(HomeTest, RequestsFromOtherScreensSelectTheirPages) {
  mount();
  // The world is off: a request to open it changes nothing.
  container->notifier(world::openWorldProvider)->request();
  settle();
  EXPECT_EQ(home->page(), 0);
  world(true);
  container->notifier(world::openWorldProvider)->request();
  settle();
  EXPECT_EQ(home->page(), 2);
  // A task to focus on selects the focus page in a wide window only.
  container->notifier(focus::focusRequestProvider)->set(QStringLiteral("t1"));
  settle();
  EXPECT_EQ(home->page(), 6);
  EXPECT_TRUE(container->read(focus::desktopFrameProvider));
  window().resize(600, 800);
  settle();
  settle();
  // The same provider that was true on the wide focus page must turn false once the window is
  // narrow.
  EXPECT_FALSE(container->read(focus::desktopFrameProvider));
  // The page is read only after the fall-back from 6 has settled, so a change seen later can only
  // come from the request. That request uses a new id, t2, so the value really changes.
  const int page = home->page();
  container->notifier(focus::focusRequestProvider)->set(QStringLiteral("t2"));
  settle();
  EXPECT_EQ(home->page(), page);
}

// The groups flag as a switch the test turns.
const state::NotifierProvider<FlagNotifier> groupsSwitch([] { return std::make_shared<FlagNotifier>(); });

TEST_F(HomeTest, TheGroupsFlagSwitchesTheGroupsService) {
  // The override watches the switch, so turning it reaches the page through the groups provider it
  // normally listens to, with no direct call into the page.
  mount(true, {groups::groupsOnProvider.overrideWith([](state::Ref ref) { return ref.watch(groupsSwitch); })});
  const GroupsService::Counts before = services->groups.counts();
  // The language changes before groups are turned on, because the service is expected to have the
  // window's language once it is enabled.
  window().setLocale(QLocale("vi"));
  container->notifier(groupsSwitch)->set(true);
  settle();
  EXPECT_EQ(services->groups.counts().enabled, before.enabled + 1);
  EXPECT_EQ(services->groups.language(), "vi");
  // A wake-up syncs quietly while groups are on.
  services->push->onWake();
  EXPECT_EQ(services->groups.counts().quietSyncs, before.quietSyncs + 1);
  container->notifier(groupsSwitch)->set(false);
  settle();
  EXPECT_EQ(services->groups.counts().disabled, before.disabled + 1);
  // The wake-up hook is still called after groups are off, and the count must stay where it was.
  // The baseline is therefore plus one, from the earlier wake-up, and not plus two.
  services->push->onWake();
  EXPECT_EQ(services->groups.counts().quietSyncs, before.quietSyncs + 1);
  // The push service outlives the page, so a hook left behind would call into a destroyed object.
  // The pointer is cleared at once so that nothing later uses or deletes the navigator again; home
  // must not be used after this either.
  delete navigator;
  navigator = nullptr;
  EXPECT_FALSE(services->push->onWake);
}

TEST_F(HomeTest, SettingsIsAPageWhenWideAndAPushedPageWhenNarrow) {
  mount();
  HomePageProbe{home}.commands(false, true).settings();
  EXPECT_EQ(home->page(), 3);
  EXPECT_EQ(navigator->depth(), 1);
  // The window is still wide; only the false argument makes this the narrow variant, which pushes
  // a page over home where the wide one selected page 3.
  HomePageProbe{home}.commands(false, false).settings();
  settle();
  EXPECT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->objectName(), "settings-page");
}

TEST_F(HomeTest, TheSidebarChoosesPagesAndFadesDuringAFocusPhase) {
  // The phase runs for the whole test, so the page alone decides the opacity: 0.45 on page 6 and
  // 1.0 on settings and the calendar.
  mount(true, {focus::focusRunningProvider.overrideWith([](state::Ref) { return true; })});
  auto *sidebar = home->findChild<desktop::DesktopSidebar *>();
  ASSERT_NE(sidebar, nullptr);
  EXPECT_TRUE(sidebar->isVisible());
  EXPECT_EQ(sidebar->width(), 264);
  EXPECT_FALSE(find("home-bar")->isVisible());
  click("side-habits");
  EXPECT_EQ(home->page(), 7);
  click("side-settings");
  EXPECT_EQ(home->page(), 3);
  EXPECT_DOUBLE_EQ(home->sidebarOpacity(), 1.0);
  click("side-focus");
  EXPECT_EQ(home->page(), 6);
  EXPECT_DOUBLE_EQ(home->sidebarOpacity(), 0.45);
  click("side-calendar");
  EXPECT_DOUBLE_EQ(home->sidebarOpacity(), 1.0);
  click("side-collapse");
  settle();
  EXPECT_TRUE(home->sidebarCollapsed());
  EXPECT_EQ(sidebar->width(), 64);
  // Narrow: no sidebar, the bar instead; its choice selects with history.
  window().resize(600, 800);
  settle();
  EXPECT_FALSE(sidebar->isVisible());
  EXPECT_TRUE(find("home-bar")->isVisible());
  // The calendar was the last page chosen and the narrow bar offers it, so the resize moved
  // nothing. That is why the newest back entry is 1.
  click("bar-more");
  EXPECT_EQ(home->page(), 4);
  EXPECT_EQ(home->backHistory().back(), 1);
}

TEST_F(HomeTest, TheBarOffersTheWorldWhileItIsOnAndBadgesItsIcons) {
  // The overrides capture these by reference, but a new number is not seen until the provider is
  // invalidated and runs again. Starting at 0 gives the state without badges first.
  int light = 0, waiting = 0;
  mount(false, {lightProvider.overrideWith([&light](state::Ref) { return std::optional<int>(light); }),
                groups::waitingRequestsProvider.overrideWith([&waiting](state::Ref) { return waiting; })});
  EXPECT_EQ(home->barPages(), (std::vector<int>{0, 1, 4}));
  EXPECT_EQ(findOptional("bar-world"), nullptr);
  EXPECT_EQ(findOptional("more-icon/icon-dot"), nullptr);
  world(true);
  EXPECT_EQ(home->barPages(), (std::vector<int>{0, 1, 2, 4}));
  EXPECT_EQ(findOptional("world-icon/icon-dot"), nullptr);
  light = 3;
  waiting = 1;
  container->invalidate(lightProvider);
  container->invalidate(groups::waitingRequestsProvider);
  settle();
  EXPECT_TRUE(find<WorldIcon>("world-icon")->badge());
  EXPECT_EQ(find("world-icon")->accessibleName(), "Light ready to use");
  EXPECT_TRUE(find<MoreIcon>("more-icon")->badge());
  // The world page fills a narrow window: no bar, no banners.
  click("bar-world");
  EXPECT_EQ(home->page(), 2);
  EXPECT_FALSE(find("home-bar")->isVisible());
  EXPECT_FALSE(find("home-banners")->isVisible());
  // Escape there goes back to the page before.
  press(Qt::Key_Escape, {}, home);
  EXPECT_EQ(home->page(), 0);
}

TEST_F(HomeTest, AResumedMessageRunsTheLaunchChecksWhichDoNothingWhileGroupsAreOff) {
  mount();
  // The counts are taken after mount because the start runs the launch checks as well; only the
  // difference belongs to the resume.
  const int takes = services->sync->session().homeWidget.calls().takeLaunchAction;
  const int syncs = services->groups.counts().quietSyncs;
  AppLifecycle::shared().take("AppLifecycleState.resumed");
  settle();
  EXPECT_EQ(services->sync->session().homeWidget.calls().takeLaunchAction, takes + 1);
  // The launch was never asked, so no scheduler was needed.
  EXPECT_EQ(notices, nullptr);
  EXPECT_EQ(services->groups.counts().quietSyncs, syncs);
  AppLifecycle::shared().take("AppLifecycleState.hidden");
  settle();
  EXPECT_EQ(services->sync->session().homeWidget.calls().takeLaunchAction, takes + 1);

  // With groups on, the notification is asked and the groups sync quietly.
  mount(true, {groups::groupsOnProvider.overrideWith([](state::Ref) { return true; })});
  // The start asked once already; a fresh run's first question reaches the scheduler.
  auto fresh = std::make_unique<Reminders>([this](Clock &) {
    auto fake = std::make_unique<testing::FakeNotificationScheduler>();
    notices = fake.get();
    return fake;
  });
  std::swap(services->reminders, fresh);
  AppLifecycle::shared().take("AppLifecycleState.resumed");
  settle();
  ASSERT_NE(notices, nullptr);
  EXPECT_EQ(notices->launchReads, 1);
  // The swap back returns the fixture's own object to the services before the test ends. The
  // temporary one, and the fake that notices points to, then live only until the end of this test.
  std::swap(services->reminders, fresh);
  EXPECT_EQ(services->groups.counts().quietSyncs, syncs + 1);
}

TEST_F(HomeTest, AWidgetLaunchTakesItsActionOnceAndOpensQuickAddWithoutHistory) {
  mount();
  // As the root starts it.
  container->notifier(providers::selectedListProvider)->set(QStringLiteral("*today"));
  // Starting away from Tasks makes the move to page 0 visible, and the copied history then shows
  // that the move was not recorded.
  HomePageProbe{home}.select(1);
  const std::vector<int> back = home->backHistory();
  services->sync->session().homeWidget.setLaunchActionForTesting(QStringLiteral("add"));
  const int takes = services->sync->session().homeWidget.calls().takeLaunchAction;
  AppLifecycle::shared().take("AppLifecycleState.resumed");
  settle();
  // One take: a second take of the one-shot value would give nothing.
  EXPECT_EQ(services->sync->session().homeWidget.calls().takeLaunchAction, takes + 1);
  EXPECT_EQ(home->page(), 0);
  EXPECT_EQ(home->backHistory(), back);
  auto *sheet = find<quick_add_sheet::QuickAddSheet>("quick-add");
  EXPECT_EQ(sheet->field()->text(), "");
  // Today is the selected list at start: the task is dated today.
  EXPECT_EQ(sheet->day(), dates::today());
  find<kit::BottomSheet>("sheet")->dismiss();
  // The action was used up by the first resume, so this one must not open the sheet again.
  AppLifecycle::shared().take("AppLifecycleState.resumed");
  settle();
  EXPECT_FALSE(findOptional("quick-add"));
}

TEST_F(HomeTest, AGroupTapOpensTheRequests) {
  mount();
  // The response is fed in as a click on the notice itself, with "group" as its payload, while the
  // app is already running; no resume or launch check is involved.
  reminders.handleResponse({QString::fromLatin1(kDefaultNotificationAction), QStringLiteral("group")});
  settle();
  ASSERT_EQ(navigator->depth(), 2);
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-splits");
  EXPECT_TRUE(navigator->currentPage()->property("onGroups").toBool());
}

TEST_F(HomeTest, WideOnEachPlace) {
  mount();
  // Page 2 can only stay selected while the world is on, so without this its screenshot would show
  // another page.
  world(true);
  // The order must follow the page numbers, since n both selects the page and picks the name used
  // for the file.
  const char *names[] = {"tasks", "calendar", "world", "settings", "more", "plan", "focus", "habits", "splits"};
  for (int n = 0; n < 9; ++n) {
    HomePageProbe{home}.select(n);
    settle();
    shots(QStringLiteral("wide-%1-%2").arg(n).arg(QString::fromLatin1(names[n])));
  }
}

TEST_F(HomeTest, NarrowWithTheBarAndBadges) {
  mount(false, {lightProvider.overrideWith([](state::Ref) { return std::optional<int>(5); }),
                groups::waitingRequestsProvider.overrideWith([](state::Ref) { return 2; })});
  // The world is off here, so its light of 5 has no icon to mark and only More carries a badge.
  // The second picture adds the badged world icon, with Calendar selected.
  shots(QStringLiteral("narrow-plain"));
  world(true);
  HomePageProbe{home}.select(1);
  shots(QStringLiteral("narrow-badges"));
}

TEST_F(HomeTest, ThePassphraseBannerShowsAboveThePage) {
  // Not reset elsewhere (always, in this build): nothing shows.
  mount();
  EXPECT_FALSE(find("passphrase-changed-banner")->isVisible());
  EXPECT_EQ(find("home-banners")->height(), 0);
  mount(true, {account::passphraseChangedProvider.overrideWith([](state::Ref) { return true; })});
  // An assertion that stops the test, because the lines after it read and click parts of the
  // banner.
  ASSERT_TRUE(find("passphrase-changed-banner")->isVisible());
  EXPECT_EQ(find<QLabel>("passphrase-changed-text")->text(), "The passphrase was reset on another device.");
  shots(QStringLiteral("passphrase-banner"));
  click("passphrase-changed-enter");
  settle();
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-confirm-passphrase");
}

}  // namespace
}  // namespace brimgorn
