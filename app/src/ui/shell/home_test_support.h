// The home page's tests share this fixture: a fake core behind the shared providers, the
// container on the test window, switches for the world flag, and the home page mounted as the
// first route of a navigator, wide (1200 wide) or narrow (600).
#pragma once

#include <QLabel>
#include <QSettings>

#include <functional>
#include <memory>
#include <vector>

#include "app/src/core/testing/fake_gornbrim_api.h"
#include "app/src/services/app_services.h"
#include "app/src/services/notifications.h"
#include "app/src/services/testing/fake_services.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/desktop/world_services.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/onboarding/coach_marks.h"
#include "app/src/ui/onboarding/onboarding_page.h"
#include "app/src/ui/shell/home_page.h"
#include "app/src/ui/shell/home_probe_test_support.h"
#include "app/src/ui/shell/later_features.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_settings.h"

namespace brimgorn::home_testing {

// The world flag as a switch the test turns.
inline const state::NotifierProvider<FlagNotifier> worldSwitch([] { return std::make_shared<FlagNotifier>(); });

class HomeFixture : public testing::ScreenTest {
 public:
  HomeFixture() {
    // The tips have been seen: a test that runs past the tip host's delay is not covered by one.
    // The tips' own tests start from none seen.
    QSettings().setValue(SeenTipsNotifier::kKey, QStringList{"addTask", "swipe", "calendar"});
    api->lists = {bridge::ListDto{"home", "Home", "#22AA55", "", 2}, bridge::ListDto{"work", "Work", "#E0A030", "", 0}};
  }
  ~HomeFixture() override {
    delete navigator;
    container.reset();
  }

  // The overrides every test gets, then `extra`.
  HomePage *mount(bool wide = true, std::vector<state::Override> extra = {}) {
    mountWith([this] { return home = new HomePage(*container); }, wide, std::move(extra));
    return home;
  }
  // Any page as the first route, made once the container is ready.
  QWidget *mountWith(const std::function<QWidget *()> &make, bool wide, std::vector<state::Override> extra = {}) {
    std::vector<state::Override> overrides = {
        testing::stillMotion(),
        providers::apiProvider.overrideWithValue(std::static_pointer_cast<providers::GornbrimApi>(api)),
        changes->override(),
        appServicesProvider.overrideWithValue(services),
        desktop::pageMakersProvider.overrideWithValue(makers),
        vevaraOnProvider.overrideWith([](state::Ref ref) { return ref.watch(worldSwitch); })};
    for (auto &o : extra) overrides.push_back(std::move(o));
    delete navigator;
    navigator = nullptr;
    container.reset();
    container = std::make_unique<state::Container>(std::move(overrides));
    container->attach(&window());
    home = nullptr;
    // Under the theme from the start, as in the program: widgets made before a window's first
    // style sheet keep the window's font, those made under it take the application's.
    look(theme::Brightness::light, "en");
    QWidget *page = make();
    navigator = new kit::Navigator(page);
    show(navigator);
    window().resize(wide ? 1200 : 600, 800);
    loaded();
    return page;
  }
  void loaded() {
    for (int i = 0; i < 4; ++i) {
      settle();
      api->settleAll();
    }
    settle();
  }
  void world(bool on) {
    container->notifier(worldSwitch)->set(on);
    settle();
  }
  void look(theme::Brightness b, const char *locale) {
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(b));
    window().setLocale(QLocale(QString::fromLatin1(locale)));
    settle();
  }
  // Screenshots in both languages and themes, back to light English after.
  void shots(const QString &name, QWidget *target = nullptr) {
    for (const char *locale : {"en", "vi"}) {
      for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
        look(b, locale);
        screenshot(name + "-" + locale + (b == theme::Brightness::dark ? "-dark" : "-light"), target);
      }
    }
    look(theme::Brightness::light, "en");
  }
  QString title(const QString &key) { return find<QLabel>(key + "/placeholder-title")->text(); }

  testing::TempSettings settings;
  // Every service on fakes; reminders on a scheduler in memory, made on first use.
  testing::FakeServices fakes;
  std::shared_ptr<AppServices> &services = fakes.services;
  testing::FakeNotificationScheduler *&notices = fakes.notices;
  Reminders &reminders = *services->reminders;
  std::shared_ptr<testing::FakeGornbrimApi> api = std::make_shared<testing::FakeGornbrimApi>();
  std::shared_ptr<testing::FakeChanges> changes = std::make_shared<testing::FakeChanges>();
  // The page makers of the next mount (the stand-ins unless a test sets one).
  desktop::PageMakers makers;
  std::unique_ptr<state::Container> container;
  kit::Navigator *navigator = nullptr;
  HomePage *home = nullptr;
};

}  // namespace brimgorn::home_testing
