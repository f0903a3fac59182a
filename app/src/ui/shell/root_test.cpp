// The root of the view tree through the real core (copied beside this program) in a data folder of
// the test's, with the keyring stood in by a fake: the failure screen, the way out of it, and the
// shell with its language, theme and motion.
#include "app/src/ui/shell/root.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/feel.h"
#include "app/src/core/key_manager.h"
#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/core/testing/fake_secret_store.h"
#include "app/src/services/testing/fake_services.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/lock/lock_gate.h"
#include "app/src/ui/shell/gornbrim_app.h"
#include "app/src/ui/shell/reminder_scheduler.h"
#include "app/src/ui/shell/start.h"
#include "app/src/ui/shell/sync_scheduler_view.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using bootstrap::OpenFailure;
using bootstrap::OpenResult;
using testing::await;
using testing::FakeFailure;
using testing::FakeSecretStore;
using testing::MemoryMarker;
using theme::Brightness;

// The keyring entry that holds the store's key, as a QString so that tests can index the fake
// keyring's items with it.
const QString kItem = QString::fromLatin1(kDbKeyItem);

// Each test gets its own data folder, settings, services and container, while the core bridge is
// one object shared by the whole process. A test first prepares the keyring and the language, then
// calls showRoot, which opens the store and builds the tree from the result. Whatever a test
// leaves open in the core has to be closed by the destructor, or the next test would meet it.
class RootTest : public testing::ScreenTest {
 public:
  static void SetUpTestSuite() {
    // The bridge may already have been started by an earlier suite in this process, so it is
    // initialised only when it is not yet up.
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }

  RootTest() {
    // Must be set before showRoot or openDatabase runs, so that the store is made under the
    // temporary folder and not in the user's own data folder.
    qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path().string()));
    // A fixed zone keeps the results independent of the machine that runs the tests.
    fakes.zoneName = QString("Europe/Berlin");
    // As the application does: the screens find the container from the window.
    container.attach(&window());
  }
  ~RootTest() override {
    // Closing happens in the destructor's body because the members, the container and the
    // temporary folder among them, are destroyed only after it. The exceptions stop here: one that
    // left a destructor would end the whole test program.
    try {
      await(bootstrap::closeStore(*container.read(storeStateProvider)));
    } catch (...) {
    }
    qunsetenv("XDG_DATA_HOME");
  }

  // The tree as start-up builds it, for the outcome of opening now.
  Root *showRoot(QStringList deviceLocales = {"en-US"}) {
    // The open is awaited first, so the Root starts from a settled outcome. Failures of the
    // keyring come back as an OpenResult here and do not throw, which lets the tests show the
    // failure screen.
    const OpenResult result = await(bootstrap::openDatabase(container.read(bootstrap::openPartsProvider)));
    shell::AppFrame::Options options;
    options.container = &container;
    // The list is captured by value, since the tree calls this long after the parameter is gone.
    options.preferredLocales = [deviceLocales] { return deviceLocales; };
    // Tests that loop call showRoot several times, so the former tree goes before the new one is
    // built and two roots never stand side by side. On the first call the pointer is null and the
    // delete does nothing.
    delete windows;
    auto *root = new Root(result, options);
    windows = new AppWindows(root);
    show(windows);
    return root;
  }
  // Opening after a retry or an erase runs on the event loop through the real core, so app() can
  // still be null when a click returns. The wait lasts up to 30 seconds and gives false on a
  // timeout, which callers turn into a failed assertion.
  bool showsTheApp(Root *root) {
    return waitUntil([&] { return root->app() != nullptr && root->app()->isVisible(); }, std::chrono::seconds(30));
  }
  template <class T>
  int count() {
    return int(window().findChildren<T *>().size());
  }
  void setLanguage(AppLanguage language) { container.notifier(language::languageProvider)->set(language); }

  gornbrim::testing::TempDir data;
  testing::TempSettings settings;
  // Every service on fakes: the reminder scheduler's passes reach a scheduler in memory, not the
  // desktop's.
  testing::FakeServices fakes;
  state::Container container{
      {testing::stillMotion(), fakes.override(), fakes.zoneOverride(), bootstrap::openPartsProvider.overrideWith([this](state::Ref ref) {
         // The keyring is read through `this` when the factory is called, not when the container
         // is built: that member is declared after the container and does not exist yet at that
         // point. Nothing may therefore open the store before the fixture is complete.
         return bootstrap::OpenParts{[this] { return keyring; },
                                     [] { return std::make_shared<MemoryMarker>(); },
                                     {},
                                     fakes.services->zone,
                                     ref.watch(storeStateProvider)};
       })}};
  // One keyring serves all opens of a test, so a key kept by the first open is found by the
  // second, and a test can change items or readFails between them.
  std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
  AppWindows *windows = nullptr;
};

TEST_F(RootTest, TheFirstStartShowsTheHostsAroundTheShellAndItsHome) {
  for (const char *language : {"en", "vi"}) {
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
      SCOPED_TRACE(language);
      // The language is chosen before the tree is built, and it wins over the "en-US" that
      // showRoot gives as the device's locale.
      setLanguage(*appLanguageNamed(QString::fromLatin1(language)));
      Root *root = showRoot();
      ASSERT_TRUE(root->result().opened());
      ASSERT_NE(root->app(), nullptr);
      root->app()->setBrightness(brightness);
      // The shell follows the stored motion setting (on), so the change cross-fades first.
      EXPECT_TRUE(waitUntil([&] { return findOptional("theme-fade") == nullptr; }));
      screenshot(QStringLiteral("%1-%2").arg(language, brightness == Brightness::dark ? "dark" : "light"));

      // From the outside in: lock gate, reminder scheduler, sync scheduler, the shell.
      auto *gate = window().findChild<LockGate *>();
      ASSERT_NE(gate, nullptr);
      auto *reminders = qobject_cast<ReminderScheduler *>(gate->child());
      ASSERT_NE(reminders, nullptr);
      auto *sync = qobject_cast<SyncScheduler *>(reminders->child());
      ASSERT_NE(sync, nullptr);
      EXPECT_EQ(sync->child(), root->app());
      EXPECT_EQ(root->app()->navigator()->currentPage(), find("home"));
      // A first start has no lists: the tasks page offers to create them, in the language.
      ASSERT_TRUE(waitUntil([&] { return findOptional<QLabel>("tasks-page/first-run-title") != nullptr; }));
      // The std::string makes this a comparison of text; two plain char pointers would compare
      // addresses.
      EXPECT_EQ(find<QLabel>("tasks-page/first-run-title")->text(),
                QString::fromUtf8(language == std::string("vi") ? "Việc của bạn, chỉ bạn đọc được."
                                                                : "Only you can read your tasks."));
      EXPECT_EQ(window().windowTitle(), "Brimgorn");
      EXPECT_EQ(findOptional("open-failure"), nullptr);
    }
  }
}

TEST_F(RootTest, TryAgainAfterAFailureThatClearedShowsTheAppWithoutARestart) {
  // The failure stays set until it is cleared, so every read of the keyring fails, the one in
  // showRoot and the one behind the first retry alike.
  keyring->readFails = std::make_exception_ptr(FakeFailure("the keyring is starting"));
  Root *root = showRoot();
  EXPECT_EQ(root->result(), OpenResult{OpenFailure::other});
  EXPECT_EQ(count<LockGate>(), 0);
  click("open-failure-retry");
  // Two calls are one from showRoot and one from the retry. Waiting for the second proves that the
  // click reached the keyring; without it the checks below could pass before the retry had even
  // begun.
  ASSERT_TRUE(waitUntil([&] { return keyring->calls.size() == 2; }));
  settle();
  EXPECT_EQ(root->app(), nullptr) << "still failing";
  // The button must be usable again after a failed retry, or the user would be stuck on this
  // screen.
  EXPECT_TRUE(find<QPushButton>("open-failure-retry")->isEnabled());

  keyring->readFails = nullptr;
  click("open-failure-retry");
  ASSERT_TRUE(showsTheApp(root));
  settle();
  EXPECT_EQ(findOptional("open-failure"), nullptr);
  EXPECT_EQ(count<LockGate>(), 1);
  EXPECT_TRUE(root->result().opened());
}

TEST_F(RootTest, EraseThroughTheButtonsGivesANewKeyAndAnEmptyStore) {
  // A first open makes the store and its key, and the list gives it content whose loss can be
  // checked at the end.
  ASSERT_EQ(await(bootstrap::openDatabase(container.read(bootstrap::openPartsProvider))), bootstrap::kOpened);
  await(bridge::app::createList("Errands"));
  await(bridge::app::closeStore());
  // A freshly generated key takes the place of the real one in the keyring. The file is still
  // locked with the old key, so the next open finds a key that does not fit and reports the data
  // as unreadable.
  const std::string lost = testing::textOf(keyText(await(bridge::app::generateDbKey())));
  keyring->items[kItem] = lost;

  Root *root = showRoot();
  ASSERT_EQ(root->result(), (OpenResult{OpenFailure::unreadable, bootstrap::KeyringTrouble::none, true}));
  click("open-failure-erase");
  click("erase-confirm-erase");
  ASSERT_TRUE(showsTheApp(root));
  // The entry is counted before it is indexed, because operator[] would add an empty one, and an
  // empty text would also differ from the lost key.
  ASSERT_EQ(keyring->items.count(kItem), 1u);
  EXPECT_NE(keyring->items[kItem], lost);
  // The "Errands" list from the first store must be gone, which shows that a new file was made and
  // the old one was not reopened.
  EXPECT_TRUE(await(bridge::app::getLists()).isEmpty());
}

// The failure frame speaks the system's language; the shell the user's choice, resolved against
// the device's preferred locales.
TEST_F(RootTest, TheLanguageFollowsTheChoiceAndTheDevicesLocales) {
  // One choice and one device list with the two locales expected from them: failureFrame depends
  // on the device alone, shell on the choice first and on the device only for AppLanguage::system.
  struct Case {
    AppLanguage choice;
    QStringList device;
    const char *failureFrame;
    const char *shell;
  };
  // With {"fr-FR", "vi-VN"} the unsupported French is passed over and "vi" is taken; with French
  // alone, or an empty list, the result is "en". With the choice en on a "vi-VN" device the two
  // differ: the failure frame is "vi" and the shell "en".
  const Case cases[] = {
      {AppLanguage::system, {"fr-FR", "vi-VN"}, "vi", "vi"},
      {AppLanguage::system, {"fr-FR"}, "en", "en"},
      {AppLanguage::system, {}, "en", "en"},
      {AppLanguage::en, {"vi-VN"}, "vi", "en"},
      {AppLanguage::vi, {"fr-FR"}, "en", "vi"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.device.join(',').toStdString() + " " + name(c.choice).toStdString());
    setLanguage(c.choice);
    // Each case fails first and then recovers in the same Root, so both the failure frame and the
    // shell are seen for one pair of settings.
    keyring->readFails = std::make_exception_ptr(FakeFailure("locked"));
    Root *root = showRoot(c.device);
    EXPECT_EQ(find<shell::AppFrame>("app-frame")->localeName(), c.failureFrame);
    // The first start has no data yet: there is none to open, only to set up.
    const bool vi = c.failureFrame == std::string("vi");
    // All cases share one data folder, and the first one creates a store in it. The title thus
    // depends on the case's place in the loop and is chosen from dataExists.
    EXPECT_EQ(find<QLabel>("open-failure-title")->text(),
              QString::fromUtf8(root->result().dataExists ? (vi ? "Chưa mở được dữ liệu" : "Can't open your data")
                                                          : (vi ? "Chưa tạo được dữ liệu" : "Can't set up your data")));
    keyring->readFails = nullptr;
    click("open-failure-retry");
    ASSERT_TRUE(showsTheApp(root));
    EXPECT_EQ(root->app()->localeName(), c.shell);
    EXPECT_EQ(container.read(currentLocaleProvider)->value(), c.shell);
    ASSERT_TRUE(waitUntil([&] { return findOptional<QLabel>("tasks-page/first-run-title") != nullptr; }));
    EXPECT_EQ(find<QLabel>("tasks-page/first-run-title")->text(),
              QString::fromUtf8(c.shell == std::string("vi") ? "Việc của bạn, chỉ bạn đọc được."
                                                             : "Only you can read your tasks."));
  }
}

TEST_F(RootTest, TheShellFollowsAChangedChoiceAndEveryRouteTakesItsLocale) {
  setLanguage(AppLanguage::en);
  Root *root = showRoot({"en-US"});
  ASSERT_NE(root->app(), nullptr);
  // The label sets no locale of its own, so the one it reports later has to come down to it from
  // the shell.
  auto *page = new QLabel("Search");
  page->setObjectName("search");
  root->app()->navigator()->push(page);
  settle();
  EXPECT_EQ(container.read(currentLocaleProvider)->value(), "en");
  setLanguage(AppLanguage::vi);
  settle();
  EXPECT_EQ(root->app()->localeName(), "vi");
  // A QLocale name carries a territory too, such as "vi_VN", so only the first two letters are
  // compared.
  EXPECT_EQ(find("search")->locale().name().left(2), "vi");
  EXPECT_EQ(container.read(currentLocaleProvider)->value(), "vi");
  // Escape pops the pushed page. Landing on home shows that the change of language kept the
  // navigator's stack.
  press(Qt::Key_Escape, {}, find("search"));
  settle();
  EXPECT_EQ(root->app()->navigator()->currentPage(), find("home"));
}


// The theme mode of the stored settings picks the shell's theme; "system" leaves it to the
// desktop's appearance.
TEST_F(RootTest, TheShellsThemeFollowsTheSettingsAndTheDesktopForSystem) {
  Root *root = showRoot();
  ASSERT_TRUE(showsTheApp(root));
  GornbrimApp *app = root->app();
  struct Case {
    bridge::ThemeDto theme;
    Brightness desktop;
    Brightness shown;
  };
  // The explicit modes are each paired with the opposite desktop, so a shell that followed the
  // desktop would fail. The last row repeats the first to check that an explicit mode takes hold
  // again after "system": the desktop is light and the shell must still turn dark.
  const Case cases[] = {
      {bridge::ThemeDto::dark, Brightness::light, Brightness::dark},
      {bridge::ThemeDto::light, Brightness::dark, Brightness::light},
      {bridge::ThemeDto::system, Brightness::dark, Brightness::dark},
      {bridge::ThemeDto::system, Brightness::light, Brightness::light},
      {bridge::ThemeDto::dark, Brightness::light, Brightness::dark},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(static_cast<int>(c.theme));
    // This plays the part of the desktop's appearance, which is to show through only in the
    // "system" rows.
    app->setBrightness(c.desktop);
    await(bridge::app::updateSettings(bridge::SettingsEditDto{.theme = c.theme}));
    // The edit goes into the core and comes back to the shell through the event loop, so the
    // brightness changes some time after the await.
    EXPECT_TRUE(waitUntil([&] { return app->brightness() == c.shown; }));
    EXPECT_EQ(container.read(providers::themeModeProvider) == providers::ThemeMode::system,
              c.theme == bridge::ThemeDto::system);
  }
}

// The root's container hands the device's reduce-motion setting to the kit's views.
TEST(RootScope, ReduceMotionStopsTheKitsAnimations) {
  testing::TempSettings settings;
  testing::FakeServices fakes;
  // Built from the root's real overrides, without the fixture's stillMotion, which would hold the
  // animations still whatever the setting says.
  state::Container root(shell::rootOverrides(fakes.services));
  QWidget view;
  root.attach(&view);
  EXPECT_TRUE(kit::motion::enabled(&view));
  root.notifier(feel::reduceMotionProvider)->set(true);
  EXPECT_FALSE(kit::motion::enabled(&view));
  root.notifier(feel::reduceMotionProvider)->set(false);
  EXPECT_TRUE(kit::motion::enabled(&view));
}

// No store is opened here, so the value can come only from the override in rootOverrides.
TEST(RootScope, TheSelectedListStartsOnToday) {
  testing::FakeServices fakes;
  state::Container root(shell::rootOverrides(fakes.services));
  EXPECT_EQ(root.read(providers::selectedListProvider), QString("*today"));
}

}  // namespace
}  // namespace brimgorn
