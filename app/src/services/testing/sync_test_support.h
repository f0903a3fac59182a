// A fixture for tests of the sync service against the protocol test server and the real core
// (the library copied beside the test program). Two devices, each a temp store of its own, are
// open one at a time in the one core; each has its own SyncService on the fixture's ManualClock
// (which starts at the real time, since the server checks signed times against its own clock),
// reaching the server through the network client. Preferences are private to the test, and
// Qt's messages are captured for the secrets check.
//
//   TEST_F(SyncServiceTest, ...) {
//     registerAccount();                    // device 0 holds a new account
//     useDevice(1);
//     signIn();                             // device 1 joins it
//     wait(service().syncNow());
//   }
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>

#include "app/src/bridge/core_bridge.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/http.h"
#include "app/src/services/sync_service.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"
#include "tests/support/test_server.h"

namespace brimgorn::testing {

// Collects every message Qt's logging gets (qDebug to qCritical, the core's log lines that
// reach it too) while it lives, and passes each on to the handler that was installed before.
class QtMessageCapture {
 public:
  QtMessageCapture();
  ~QtMessageCapture();
  QtMessageCapture(const QtMessageCapture &) = delete;
  QtMessageCapture &operator=(const QtMessageCapture &) = delete;

  QStringList lines() const;
  // The secrets (any text; empty ones are skipped) that appear in some captured line, also
  // percent-encoded or base64-encoded.
  QStringList leaked(const QStringList &secrets) const;
};

class SyncServiceTest : public ::testing::Test {
 public:
  static inline const QString email = QStringLiteral("sync@example.com");
  static inline const QString passphrase = QStringLiteral("correct horse battery staple #42");

 protected:
  static void SetUpTestSuite();
  SyncServiceTest();
  ~SyncServiceTest() override;

  // The device whose store is open (0 or 1); useDevice closes the open one and opens the other.
  int device() const { return _device; }
  void useDevice(int device);
  // The open device's service, made on first use.
  SyncService &service() { return service(_device); }
  SyncService &service(int device);
  // The client under the service's tagging one; a test may override it to wrap the network
  // client (called once per device, when its service is made).
  virtual std::unique_ptr<HttpClient> makeClient(Clock &timing) { return makeNetworkClient(timing); }

  // Registers a new account from the open device, as the registration screens do: a code
  // request, the e-mailed code, the core's request, the server's session, the core's sign-in.
  // Gives the recovery key text.
  QString registerAccount(const QString &address = email, const QString &secret = passphrase);
  // Signs the open device in to an existing account with its passphrase.
  void signIn(const QString &address = email, const QString &secret = passphrase);

  // The account status of the open device.
  bridge::AccountStatusDto status();
  // Waits on the event loop for a future to settle; its value, or its error rethrown.
  template <class F>
  decltype(auto) wait(const F &future, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    return await(future, timeout);
  }
  // The requests the server got on `path` (without query) since the last clearRequests().
  QList<TestServer::Request> requestsTo(const QString &path) const;

  TestServer server;
  ManualClock clock;
  QtMessageCapture messages;

 private:
  // A plain POST to the server, as a signed-out device sends it.
  HttpResponse post(const QString &path, const QByteArray &body);

  TempSettings _settings;
  gornbrim::testing::TempDir _dir;
  std::array<bridge::SecretBytes, 2> _keys;
  std::array<std::unique_ptr<SyncService>, 2> _services;
  std::unique_ptr<HttpClient> _plain;
  int _device = -1;
};

}  // namespace brimgorn::testing
