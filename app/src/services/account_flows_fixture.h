// The account flows' fixture: the protocol test server, the real core (copied beside the test
// program) and devices that are temp stores opened through the bridge one at a time, a service
// on a manual clock set to the real time (the server checks signed times against its own), and
// Qt's messages captured for the secrets they must never hold.
#pragma once

#include <QDateTime>
#include <QStringList>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/src/bridge/errors.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/sync_service.h"
#include "bridge_client/api.h"
#include "tests/support/await.h"
#include "tests/support/temp_settings.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_server.h"

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace brimgorn::account_flows {

using testing::await;
using Fault = testing::TestServer::Fault;

inline const QString passphrase = QStringLiteral("lantern over the quiet river");
inline const QString otherPassphrase = QStringLiteral("copper kettle by the window");

// The problem of a flow's SyncFailure, or none when it succeeded; any other error fails the test.
template <class T>
std::optional<SyncProblem> problemOf(const state::Future<T> &flow) {
  try {
    await(flow);
  } catch (const SyncFailure &failure) {
    return failure.problem();
  }
  return std::nullopt;
}

class AccountFlowsFixture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }

  AccountFlowsFixture() {
    clock.setNowMs(QDateTime::currentMSecsSinceEpoch());
    service = std::make_unique<SyncService>(SyncService::Setup{&clock, nullptr, server.url().toString()});
    capturedMessages().clear();
    _previousHandler = qInstallMessageHandler(&capture);
  }

  ~AccountFlowsFixture() override {
    try {
      await(bridge::pairing::pairCancel());
      await(bridge::account::cancelSignIn());
      await(bridge::app::closeStore());
    } catch (...) {
    }
    qInstallMessageHandler(_previousHandler);
  }

  // Nothing the flows handled may reach Qt's messages.
  void TearDown() override {
    std::vector<QString> found = secrets;
    for (const QString &email : emails) {
      const auto account = server.account(email);
      if (!account) continue;
      found.push_back(QString::fromLatin1(account->keys.authKey.toBase64()));
      found.push_back(QString::fromLatin1(account->keys.recoveryAuthKey.toBase64()));
      found.push_back(QString::fromLatin1(account->keys.mkPw.toBase64()));
      for (const auto &device : account->devices) {
        found.push_back(QString::fromLatin1(device.accessToken));
        found.push_back(QString::fromLatin1(device.refreshToken));
      }
    }
    for (const QString &message : capturedMessages()) {
      for (const QString &secret : found) {
        if (!secret.isEmpty()) {
          EXPECT_FALSE(message.contains(secret)) << "a secret was logged";
        }
      }
    }
  }

  // A device: a temp store, closed here so that only the bridge opens it.
  std::unique_ptr<gornbrim::testing::TempStore> newDevice() {
    auto device = std::make_unique<gornbrim::testing::TempStore>();
    device->close();
    return device;
  }
  // Closes the open device and opens this one through the bridge.
  void use(gornbrim::testing::TempStore &device) {
    await(bridge::app::closeStore());
    const auto key = gornbrim::testing::TempStore::file_key();
    await(bridge::app::openStore(QString::fromStdString(device.file().string()), bridge::SecretBytes(key),
                                 QStringLiteral("Asia/Ho_Chi_Minh")));
  }

  // Registers `email` on the open device through the service; the recovery key's text.
  QString registerAccount(const QString &email, std::optional<KeptChoice> kept = std::nullopt) {
    emails.push_back(email);
    secrets.push_back(passphrase);
    const bool needsCode = await(service->requestCode(email));
    const QString code = needsCode ? server.code(email) : QString();
    const bridge::PreparedRegisterDto prepared =
        await(service->prepareRegister(email, bridge::SecretText(passphrase), code));
    const auto bytes = prepared.recoveryKey.bytes();
    const QString recoveryKey =
        QString::fromUtf8(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    secrets.push_back(recoveryKey);
    await(service->completeRegister(prepared.request, kept));
    return recoveryKey;
  }

  bridge::AccountStatusDto status() { return await(bridge::account::accountStatus()); }

  // Whether the core holds a pending sign-in: a recovery's second step finds none, or another
  // flow (which it takes). Only for the end of a test step.
  bool signInPending() {
    try {
      await(bridge::account::prepareRecover(bridge::SecretText(QStringLiteral("x")), QStringLiteral("{}"),
                                            bridge::SecretText(otherPassphrase)));
    } catch (const bridge::FfiError &error) {
      return error.message() != QStringLiteral("no account flow in progress");
    }
    return true;
  }

  // Whether a prepared key rotation waits in the core: committing one finds none.
  bool rotationPending() {
    try {
      await(bridge::account::finishRevoke());
    } catch (const bridge::FfiError &) {
      return false;
    }
    return true;
  }

  // A task in a list of its own on the open device.
  void addTask(const QString &title) {
    const bridge::ListDto list = await(bridge::app::createList(title + QStringLiteral(" list")));
    await(bridge::app::createTask(list.id, title));
  }
  QStringList taskTitles() {
    QStringList titles;
    for (const bridge::ListDto &list : await(bridge::app::getLists())) {
      for (const bridge::TaskDto &task : await(bridge::app::getTasks(list.id))) titles << task.title;
    }
    return titles;
  }

  int requestsTo(const QString &path) const {
    int count = 0;
    for (const auto &request : server.requests()) count += request.path == path ? 1 : 0;
    return count;
  }

  static QStringList &capturedMessages() {
    static QStringList messages;
    return messages;
  }

  testing::TempSettings settings;
  testing::TestServer server;
  testing::ManualClock clock;
  std::unique_ptr<SyncService> service;
  std::vector<QString> emails;
  std::vector<QString> secrets;

 private:
  static void capture(QtMsgType, const QMessageLogContext &, const QString &message) { capturedMessages() << message; }
  QtMessageHandler _previousHandler = nullptr;
};

}  // namespace brimgorn::account_flows
