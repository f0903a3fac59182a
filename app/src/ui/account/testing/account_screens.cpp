/*
 * Mounts account pages for tests in one themed window that lives as long as the fixture, while
 * each open() replaces the navigator, the container and the services. The container gets its
 * services by override, with the fixture's own sync service lent to them, so pages under test work
 * on the same device as the test. Notices are collected through a signal from the window's notice
 * host. Teardown runs from the pages down to the services, because each layer uses the ones below
 * it.
 */
#include "app/src/ui/account/testing/account_screens.h"

#include <QLocale>
#include <QTest>

#include "app/src/core/host_channel.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn::account_testing {

// The screen-test window as a member: the fixture is a SyncServiceTest already.
struct AccountScreensTest::Window final : testing::ScreenTest {
  // GoogleTest leaves this pure virtual; an empty body lets the window be created as a plain
  // object, which the framework never runs as a test.
  void TestBody() override {}
};

AccountScreensTest::AccountScreensTest() : _screen(std::make_unique<Window>()) {
  useDevice(0);
  theme::lantern::applyTheme(&_screen->window(), theme::lantern::lanternTheme(theme::Brightness::light));
  _screen->window().setLocale(QLocale(QStringLiteral("en")));
  kit::NoticeHost *host = kit::NoticeHost::of(&_screen->window());
  // An hour keeps a notice from timing out in the middle of a slow flow or a screenshot.
  host->setDisplayTime(std::chrono::hours(1));
  QObject::connect(host, &kit::NoticeHost::shown, &_screen->window(),
                   [this](const QString &text) { _notices.append(text); });
}

testing::ScreenTest &AccountScreensTest::screen() { return *_screen; }

// The order matters: pages go while their container still exists, and the container before the
// window it is attached to. Deleting a null navigator is harmless when open() was never called.
AccountScreensTest::~AccountScreensTest() {
  delete _navigator;
  _container.reset();
  _screen.reset();
  _services.reset();
}

QWidget *AccountScreensTest::open(const std::function<QWidget *()> &make, std::vector<state::Override> extra) {
  delete _navigator;
  _navigator = nullptr;
  _container.reset();
  // The open device's service, lent: the test fixture owns it and outlives the container.
  _services = std::shared_ptr<AppServices>(new AppServices, [](AppServices *lent) {
    // Without the release, deleting the lent AppServices would also delete the service the fixture
    // owns.
    static_cast<void>(lent->sync.release());
    delete lent;
  });
  _services->host = secureHost.app();
  _services->sync.reset(&service());
  std::vector<state::Override> overrides = {testing::stillMotion(), appServicesProvider.overrideWithValue(_services),
                                            hostMessengerProvider.overrideWithValue(secureHost.app())};
  for (state::Override &o : extra) overrides.push_back(std::move(o));
  _container = std::make_unique<state::Container>(std::move(overrides));
  _container->attach(&_screen->window());
  auto *home = new QWidget;
  home->setObjectName(QStringLiteral("home"));
  _navigator = new kit::Navigator(home);
  // Tall enough for a whole form: clicks land only inside the window.
  _screen->window().resize(720, 1000);
  _screen->show(_navigator);
  QWidget *page = make();
  _navigator->push(page);
  _screen->settle();
  return page;
}

void AccountScreensTest::look(const QString &language, bool dark) {
  theme::lantern::applyTheme(&_screen->window(),
                             theme::lantern::lanternTheme(dark ? theme::Brightness::dark : theme::Brightness::light));
  _screen->window().setLocale(QLocale(language));
  _screen->settle();
}

void AccountScreensTest::shots(const QString &name, QWidget *target) {
  for (const char *language : {"en", "vi"}) {
    for (const bool dark : {false, true}) {
      look(QString::fromLatin1(language), dark);
      _screen->screenshot(QStringLiteral("%1-%2-%3").arg(name, language, dark ? "dark" : "light"), target);
    }
  }
  // Later steps compare English texts, so the look must not stay at Vietnamese and dark.
  look(QStringLiteral("en"), false);
}

bool AccountScreensTest::eventually(const std::function<bool()> &done, std::chrono::milliseconds timeout) {
  // Gives false when the time runs out, so callers have to check the result.
  return QTest::qWaitFor(
      [&] {
        _screen->settle();
        return done();
      },
      static_cast<int>(timeout.count()));
}

}  // namespace brimgorn::account_testing
