// A fixture for tests of the sync service against the protocol test server and the real core
// (the library copied beside the test program). Two devices, each a temp store of its own, are
// open one at a time in the one core; each has its own SyncService on the fixture's ManualClock
// (which starts at the real time, since the server checks signed times against its own clock),
// reaching the server through the network client. Preferences are private to the test; Qt's
// messages are captured, and checked for secrets after each test.
//
//   TEST_F(SyncServiceTest, ...) {
//     registerAccount();                    // device 0 holds a new account
//     useDevice(1);
//     signIn();                             // device 1 joins it
//     wait(service().run().syncNow());
//   }
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "app/src/bridge/core_bridge.h"
#include "app/src/core/store_state.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/http.h"
#include "app/src/services/sync_service.h"
#include "tests/support/await.h"
#include "tests/support/qt_messages.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"
#include "tests/support/test_server.h"

namespace brimgorn::testing {

// Holds back the answers to requests of chosen paths until the test lets them through, so that
// a test can act while a request is in flight (sign out, let two 401s meet). Every other request
// passes straight on.
class AnswerGate {
 public:
  // Answers to requests of `path` (without query) wait from now on.
  void hold(const QString &path);
  // Answers (or failures) waiting.
  int waiting() const { return static_cast<int>(_waiting.size()); }
  // Hands every waiting answer on, in the order they came, and stops holding.
  void release();

  state::Future<HttpResponse> pass(const QUrl &url, state::Future<HttpResponse> answer);

 private:
  QStringList _held;
  std::vector<std::function<void()>> _waiting;
};

// A sync stream that the test writes in place of the core's: items, the report, the end.
// Delivered through the bridge's port runtime, as the core's items are.
class ScriptedSyncStream {
 public:
  ScriptedSyncStream();
  // The stream for the run (once).
  bridge::Stream<bridge::SyncCallDto> take();
  bool taken() const { return _taken; }
  void item(const bridge::SyncCallDto &item);
  void done(const QJsonObject &report);
  // Ends the stream with the failure of the call that started it.
  void fail(std::exception_ptr error);
  // Ends the stream without an item or an error.
  void end();

 private:
  void post(const QByteArray &message);
  bridge::StreamSink<bridge::SyncCallDto> _sink;
  std::int64_t _port = 0;
  bool _taken = false;
};

// A secret's bytes as the UTF-8 text they hold (a recovery key).
QString secretTextOf(const bridge::SecretBytes &secret);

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
  // The client under the service's tagging one, inside the device's gate; a test may override it
  // (called once per device, when its service is made).
  virtual std::unique_ptr<HttpClient> makeClient(Clock &timing) { return makeNetworkClient(timing); }
  // The gate of the open device's requests.
  AnswerGate &gate() { return *_gates.at(_device); }
  // When set, a run of either device reads this stream in place of the core's.
  std::function<bridge::Stream<bridge::SyncCallDto>()> runSync;
  // Starts a run of the open device (syncNow) on a scripted stream and waits until the run reads
  // it; later runs read the core's again.
  struct ScriptedRun {
    std::shared_ptr<ScriptedSyncStream> stream;
    state::Future<void> run;
  };
  ScriptedRun startScriptedRun();
  // The run of a report: a scripted run that gets it, settled (with its outcome).
  state::Future<void> runWithReport(const QJsonObject &report);

  // Registers a new account from the open device: a code request, the e-mailed code, the core's
  // request, the server's session, the core's sign-in, sent straight to the server (not through
  // the service's account flows, which the account tests check themselves). Gives the recovery
  // key text.
  QString registerAccount(const QString &address = email, const QString &secret = passphrase);
  // Signs the open device in to an existing account with its passphrase, the same way.
  void signIn(const QString &address = email, const QString &secret = passphrase);

  // After every test, no captured Qt message holds a secret of the test: the passphrases and
  // recovery keys these helpers used or noteSecret() was given, every account's keys and every
  // device's tokens on the server, every "authorization" header it got. A subclass that overrides
  // TearDown calls this one.
  void TearDown() override;
  void noteSecret(const QString &secret) { _secrets.append(secret); }
  // An account made without these helpers: its keys and its devices' tokens are secrets too.
  void noteAccount(const QString &address) { _emails.append(address); }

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
  // What the devices' stores are marked with when they open and close.
  StoreState storeState;

 private:
  // A plain POST to the server, as a signed-out device sends it.
  HttpResponse post(const QString &path, const QByteArray &body);

  TempSettings _settings;
  gornbrim::testing::TempDir _dir;
  std::array<bridge::SecretBytes, 2> _keys;
  std::array<std::unique_ptr<SyncService>, 2> _services;
  std::array<std::shared_ptr<AnswerGate>, 2> _gates{std::make_shared<AnswerGate>(), std::make_shared<AnswerGate>()};
  std::unique_ptr<HttpClient> _plain;
  int _device = -1;
  QStringList _secrets;
  QStringList _emails;
};

}  // namespace brimgorn::testing
