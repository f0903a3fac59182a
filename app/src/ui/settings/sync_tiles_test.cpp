// The account block's first rows on the sync service's fixture (a real core, the test server):
// "Turn on sync" while the status loads and while signed out, opening the account page; the
// status line with 1 and 3 waiting changes and "Up to date"; "Sync now" joining a running sync
// and showing its report, rejected items in the plural, kept while later changes wait; a failed
// sync in its own words. Screenshots of both rows.
#include "app/src/ui/settings/sync_tiles.h"

#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/l10n/texts/settings.h"
#include "app/l10n/texts/sync.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/providers.h"
#include "app/src/services/sync_service.h"
#include "app/src/services/testing/sync_test_support.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"

namespace brimgorn::settings {
namespace {

class SyncTilesTest : public testing::SyncServiceTest {
 protected:
  // Test::TestBody is pure virtual, so this empty body is what allows a ScreenTest to be a plain
  // member here.
  struct Screen : testing::ScreenTest {
    void TestBody() override {}
  };

  // Attaching the container to the window lets the tiles find it through Container::of. The locale
  // is fixed because the tests compare English texts, whatever the machine speaks.
  SyncTilesTest() {
    container.attach(&screen.window());
    screen.window().setLocale(QLocale(QStringLiteral("en")));
  }

  // The tiles on a navigator's home page, with their status read unless told otherwise.
  void open(bool read = true) {
    auto *home = new QWidget;
    home->setObjectName("home");
    auto *column = new QVBoxLayout(home);
    tiles = new SyncTiles;
    column->addWidget(tiles);
    column->addStretch(1);
    navigator = new kit::Navigator(home);
    screen.show(navigator);
    if (read) reread();
  }
  // Discards the status and waits until the tiles show the new one.
  void reread() {
    // Invalidating comes first, otherwise the wait could end at once on the old value. Settling
    // afterwards gives the tiles time to render the new status.
    container.invalidate(providers::accountStatusProvider);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !container.read(providers::accountStatusProvider).isLoading(); }, 30000));
    screen.settle();
  }
  bool shown(const char *key) { return screen.find(QString::fromLatin1(key))->isVisible(); }
  QString line() { return screen.find<QLabel>("sync-status/row-subtitle")->text(); }
  // Each list created counts as one waiting change in the status, which the tests below rely on.
  void addLists(int n) {
    for (int i = 0; i < n; ++i) wait(bridge::app::createList(QStringLiteral("List %1").arg(i)));
  }

  Screen screen;
  int pagesMade = 0;
  // The overrides keep animations still, hand the tiles the fixture's service, and replace the
  // account page with a bare widget that can be counted and recognised by its name.
  state::Container container{{testing::stillMotion(),
                              syncServiceProvider.overrideWith([this](state::Ref) { return &service(); }),
                              accountPageProvider.overrideWithValue(AccountPageMaker([this](QWidget *) {
                                ++pagesMade;
                                auto *page = new QWidget;
                                page->setObjectName("account-page");
                                return page;
                              }))}};
  kit::Navigator *navigator = nullptr;
  SyncTiles *tiles = nullptr;
  const l10n::SettingsTexts &en = l10n::SettingsTexts::of(l10n::Language::en);
};

TEST_F(SyncTilesTest, ShowsTurnOnSyncWhileTheStatusLoadsAndWhileSignedOutAndItOpensTheAccountPage) {
  // Left unresolved during the first checks, so the status read stays pending and the tiles have
  // no value. The lambda's copy refers to the same promise, which is resolved before the override
  // is replaced.
  state::Promise<bridge::AccountStatusDto> never;
  container.setOverride(providers::accountStatusProvider.overrideWith([never](state::Ref) { return never.future(); }));
  open(false);
  screen.settle();
  EXPECT_TRUE(shown("sync-turn-on"));
  EXPECT_FALSE(shown("sync-status"));
  EXPECT_EQ(screen.find<QLabel>("sync-turn-on/row-title")->text(), en.turnOnSync);
  EXPECT_EQ(screen.find<QLabel>("sync-turn-on/row-subtitle")->text(), en.turnOnSyncAbout);
  never.resolve(bridge::AccountStatusDto{});

  container.setOverride(
      providers::accountStatusProvider.overrideWith([](state::Ref) { return bridge::account::accountStatus(); }));
  // The new override takes effect for the tiles with this fresh read, now from the real core.
  reread();
  EXPECT_FALSE(status().signedIn);
  EXPECT_TRUE(shown("sync-turn-on"));
  screen.click("sync-turn-on");
  screen.settle();
  EXPECT_EQ(pagesMade, 1);
  EXPECT_EQ(navigator->currentPage()->objectName(), QStringLiteral("account-page"));
}

TEST_F(SyncTilesTest, TheStatusLineCountsTheWaitingChangesOrSaysUpToDate) {
  registerAccount();
  // Syncing before the tiles open leaves nothing waiting from the registration, so the first line
  // must be the up-to-date one.
  wait(service().run().syncNow());
  open();
  EXPECT_FALSE(shown("sync-turn-on"));
  EXPECT_TRUE(shown("sync-status"));
  EXPECT_EQ(screen.find<QLabel>("sync-status/row-title")->text(), email);
  EXPECT_EQ(line(), en.upToDate);
  EXPECT_TRUE(shown("sync-now"));
  EXPECT_EQ(screen.find<QPushButton>("sync-now")->text(), en.syncNow);

  addLists(1);
  reread();
  EXPECT_EQ(line(), QStringLiteral("1 change waiting to sync"));
  // Adds to the list already waiting: 1 + 2 = 3, which checks the plural after the singular.
  addLists(2);
  reread();
  EXPECT_EQ(line(), QStringLiteral("3 changes waiting to sync"));
  // Only the window's locale changes and no status is read again, so this shows that the tiles
  // write the held count of 3 in the new language.
  screen.window().setLocale(QLocale(QStringLiteral("vi")));
  screen.settle();
  EXPECT_EQ(line(), QStringLiteral("3 thay đổi đang chờ đồng bộ"));
}

TEST_F(SyncTilesTest, SyncNowJoinsTheRunningSyncShowsItsReportAndKeepsItWhileChangesWait) {
  registerAccount();
  wait(service().run().syncNow());
  open();
  // The run starts before the click, so the click has to join it; the test then decides when and
  // how it ends through the stream.
  ScriptedRun running = startScriptedRun();
  screen.click("sync-now");
  screen.settle();
  EXPECT_FALSE(shown("sync-now"));
  EXPECT_TRUE(shown("sync-busy")) << "a ring while the sync runs";
  running.stream->done(QJsonObject{{"ok", true}, {"pulled", 4}, {"pushed", 1}, {"rejected", 2}});
  // render() brings the button back in the same pass that writes the result line, so once the
  // button is visible the line can be checked.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.find("sync-now")->isVisible(); }, 30000));
  EXPECT_FALSE(shown("sync-busy"));
  const QString synced = QStringLiteral("Synced: received 4, sent 1. 2 items had errors and couldn't sync.");
  EXPECT_EQ(line(), synced);

  addLists(1);
  reread();
  // Makes sure a change really is waiting; without it the next check would pass even if waiting
  // changes did replace the result.
  ASSERT_EQ(status().pendingChanges, 1U);
  EXPECT_EQ(line(), synced) << "the result stays until the next Sync now";
  // The kept result is stored as counts, not as text, so it must appear in Vietnamese with the
  // same 4, 1 and 2.
  screen.window().setLocale(QLocale(QStringLiteral("vi")));
  screen.settle();
  EXPECT_EQ(line(),
            QStringLiteral("Đã đồng bộ: nhận về 4, gửi đi 1 thay đổi. Có 2 mục bị lỗi nên không đồng bộ được."));
  // The failure texts below are compared in English.
  screen.window().setLocale(QLocale(QStringLiteral("en")));

  // A sync that fails says so in the failure's words; one without an answer as a lost connection.
  running = startScriptedRun();
  screen.click("sync-now");
  running.stream->done(QJsonObject{{"ok", false}, {"keyRotated", true}});
  // Counts on the click having hidden the button already; a button still visible would end the
  // wait at once, with the earlier line in place.
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.find("sync-now")->isVisible(); }, 30000));
  EXPECT_EQ(line(), l10n::SyncTexts::of(l10n::Language::en).keyRotated);
  running = startScriptedRun();
  screen.click("sync-now");
  // A plain runtime_error brings no sync message of its own, so the line must be the general
  // network one.
  running.stream->fail(std::make_exception_ptr(std::runtime_error("the stream broke")));
  ASSERT_TRUE(QTest::qWaitFor([&] { return screen.find("sync-now")->isVisible(); }, 30000));
  EXPECT_EQ(line(), l10n::SyncTexts::of(l10n::Language::en).networkProblem);
}

// Takes four pictures for each state, two languages by two brightnesses, with names such as
// "waiting-vi-dark". The signed-out state comes first because registering the account cannot be
// undone within the test.
TEST_F(SyncTilesTest, Screenshots) {
  open();
  const auto shots = [this](const QString &name) {
    for (const char *locale : {"en", "vi"}) {
      for (const auto b : {theme::Brightness::light, theme::Brightness::dark}) {
        theme::lantern::applyTheme(&screen.window(), theme::lantern::lanternTheme(b));
        screen.window().setLocale(QLocale(QString::fromLatin1(locale)));
        // The theme and locale changes must reach the tiles before the picture is taken.
        screen.settle();
        screen.screenshot(QStringLiteral("%1-%2-%3").arg(name, locale, b == theme::Brightness::dark ? "dark" : "light"),
                          tiles);
      }
    }
  };
  screen.window().resize(480, 300);
  shots("signed-out");
  registerAccount();
  addLists(3);
  reread();
  shots("waiting");
}

}  // namespace
}  // namespace brimgorn::settings
