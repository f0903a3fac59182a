// The fixture of the account screens' tests: the screen-test window over the sync service's test
// devices (testing::SyncServiceTest: two stores, the protocol test server, the manual clock, the
// secrets check of Qt's messages after each test). open() mounts a navigator whose first route is
// a plain page "home" and pushes the page under test, in a container whose services are the open
// device's (its SyncService, a host hub whose "brimgorn/secure" a FakeSecureHost answers). The
// window is themed before any page, light and English, as the program themes its own.
//
//   TEST_F(AccountScreensTest, ...) {
//     open([] { return new AccountPage; });
//     screen().click("login-go");
//     EXPECT_TRUE(eventually([&] { return notices().contains(...); }));
//     shots("sign-in-filled");             // English and Vietnamese, light and dark
//   }
#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/src/services/app_services.h"
#include "app/src/services/testing/fake_secure_host.h"
#include "app/src/services/testing/sync_test_support.h"
#include "app/src/state/container.h"
#include "app/src/ui/kit/navigator.h"
#include "tests/support/screen_test.h"

namespace brimgorn::account_testing {

class AccountScreensTest : public testing::SyncServiceTest {
 public:
  // The window's helpers (find, click, type, press, settle, screenshot …).
  testing::ScreenTest &screen();

 protected:
  // Opens device 0.
  AccountScreensTest();
  ~AccountScreensTest() override;

  // Mounts the navigator (in a window of 720 × 1000) over a fresh container (the root's services for the open device,
  // motion off, then `extra`) and pushes the page `make` gives, made once the container is
  // attached. Gives the page.
  QWidget *open(const std::function<QWidget *()> &make, std::vector<state::Override> extra = {});
  kit::Navigator &navigator() { return *_navigator; }
  state::Container &container() { return *_container; }
  // The services the container hands out (their sync is the open device's service).
  const std::shared_ptr<AppServices> &services() const { return _services; }

  // The window's language ("en", "vi") and theme.
  void look(const QString &language, bool dark);
  // Screenshots "<name>-en-light", "-en-dark", "-vi-light", "-vi-dark" of `target` (the window
  // when null), then back to English and light.
  void shots(const QString &name, QWidget *target = nullptr);

  // Every notice shown since the fixture began, in order.
  const QStringList &notices() const { return _notices; }
  // The event loop runs until `done` holds (flows on the test server take real time).
  bool eventually(const std::function<bool()> &done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

  // What the host was asked on "brimgorn/secure" ("setSecure:true" …).
  testing::FakeSecureHost secureHost;

 private:
  struct Window;
  std::unique_ptr<Window> _screen;
  std::shared_ptr<AppServices> _services;
  std::unique_ptr<state::Container> _container;
  kit::Navigator *_navigator = nullptr;
  QStringList _notices;
};

}  // namespace brimgorn::account_testing
