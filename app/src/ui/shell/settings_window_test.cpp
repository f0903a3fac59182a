// The settings window: shown by the app's windows while the channel holds a view id and gone
// when it is cleared; its four tabs in each language and theme; the lock cover while locked and
// the tabs again on unlocking.
#include "app/src/ui/shell/settings_window_app.h"

#include <QTabBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include "app/src/core/providers.h"
#include "app/src/core/testing/fake_gornbrim_api.h"
#include "app/src/services/testing/fake_services.h"
#include "app/src/ui/desktop/app_keyboard.h"
#include "app/src/ui/shell/root.h"
#include "tests/support/screen_test.h"

namespace brimgorn {
namespace {

using desktop::SettingsWindowChannel;

// These tests need no core: the API and the services are fakes, and the channel the tests write to
// is read from the same container that the windows are given.
class SettingsWindowTest : public testing::ScreenTest {
 public:
  SettingsWindowChannel &channel() { return *container.read(desktop::settingsWindowChannelProvider); }

  shell::AppFrame::Options options(const char *locale) {
    shell::AppFrame::Options o;
    o.container = &container;
    o.preferredLocales = [locale] { return QStringList{QString::fromLatin1(locale)}; };
    return o;
  }
  // Joins each tab's label with its page's object name, such as "General=tab-general", so one
  // comparison covers order, wording and page. The widget must contain a QTabWidget; while the
  // lock cover is shown there is none, and this would follow a null pointer.
  QStringList tabTexts(QWidget *in) {
    QTabWidget *tabs = in->findChild<QTabWidget *>();
    QStringList out;
    for (int i = 0; i < tabs->count(); ++i) out << tabs->tabText(i) + "=" + tabs->widget(i)->objectName();
    return out;
  }

  std::shared_ptr<testing::FakeGornbrimApi> api = std::make_shared<testing::FakeGornbrimApi>();
  testing::FakeServices fakes;
  state::Container container{
      {providers::apiProvider.overrideWithValue(std::static_pointer_cast<providers::GornbrimApi>(api)),
       fakes.override()}};
};

TEST_F(SettingsWindowTest, TheAppsWindowsShowItWhileTheChannelHoldsAViewId) {
  auto *windows = new AppWindows(new Root(bootstrap::OpenResult{}, options("en")), options("en"));
  show(windows);
  EXPECT_EQ(windows->settingsWindow(), nullptr);
  channel().setViewId(7);
  settle();
  ASSERT_NE(windows->settingsWindow(), nullptr);
  // A QPointer turns null when its widget is destroyed, so the last check can watch for the
  // deletion without touching a dead window.
  QPointer<QWidget> shown = windows->settingsWindow();
  EXPECT_TRUE(shown->isWindow());
  EXPECT_TRUE(shown->isVisible());
  EXPECT_EQ(tabTexts(shown),
            (QStringList{"General=tab-general", "Appearance=tab-appearance", "World=tab-world", "Sync=tab-sync"}));
  // Another id keeps the one window.
  channel().setViewId(8);
  settle();
  EXPECT_EQ(windows->settingsWindow(), shown.data());
  channel().setViewId(std::nullopt);
  // The window may go only once the event loop runs, hence a wait and not a direct check.
  ASSERT_TRUE(waitUntil([&] { return shown.isNull(); }));
}

TEST_F(SettingsWindowTest, TabsInEachLanguageAndTheCoverWhileLocked) {
  for (const char *locale : {"en", "vi"}) {
    auto *lock = new desktop::AppLocked(new QWidget);
    show(lock);
    auto *app = new SettingsWindowApp(lock, options(locale));
    app->resize(640, 420);
    app->show();
    settle();
    const QStringList en = {"General=tab-general", "Appearance=tab-appearance", "World=tab-world", "Sync=tab-sync"};
    const QStringList vi = {"Chung=tab-general", "Giao diện=tab-appearance", "Thế giới=tab-world", "Đồng bộ=tab-sync"};
    EXPECT_EQ(tabTexts(app), locale[0] == 'e' ? en : vi);
    for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
      const QString suffix = QString::fromLatin1(locale) + (b == theme::Brightness::dark ? "-dark" : "-light");
      app->setBrightness(b);
      // The previous pass of this loop ends locked, so each theme has to unlock before it looks at
      // the tabs.
      lock->setLocked(false);
      settle();
      EXPECT_EQ(app->home()->shown()->objectName(), QStringLiteral("settings-tabs"));
      screenshot("tabs-" + suffix, app);
      lock->setLocked(true);
      settle();
      EXPECT_EQ(app->home()->shown()->objectName(), QStringLiteral("settings-locked"));
      // Locking takes the tabs out of the widget tree; they are not merely hidden behind the
      // cover, so nothing in them can be reached.
      EXPECT_EQ(app->findChild<QTabWidget *>(), nullptr);
      screenshot("locked-" + suffix, app);
    }
    // The loop left the window locked. Unlocking once more shows that the tabs are built again
    // after the last cover.
    lock->setLocked(false);
    settle();
    EXPECT_EQ(app->home()->shown()->objectName(), QStringLiteral("settings-tabs"));
    // The window was given the lock's pointer, so it is deleted while the lock still exists. The
    // lock is only hidden, to make room for the next language's.
    delete app;
    lock->hide();
  }
}

}  // namespace
}  // namespace brimgorn
