// The account flows' tests on the sync service's fixture (testing/sync_test_support.h): what
// the core holds is read back from the core (pending sign-in or rotation, tasks), and the
// fixture's secrets check also covers the accounts made through the service's own flows.
#pragma once

#include <QStringList>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

#include "app/src/bridge/errors.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/services/sync_service.h"
#include "app/src/services/testing/sync_test_support.h"
#include "bridge_client/api.h"
#include "tests/support/qt_printers.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_http.h"
#include "tests/support/test_server.h"

namespace brimgorn::account_flows {

using Fault = testing::TestServer::Fault;

// Whether the core holds a pending sign-in: a recovery's second step takes any pending flow
// and fails on the empty reply; a second one then surely finds none. A flow was pending when
// the two failures differ. Both are `invalid`, so the code alone cannot tell them apart; the
// core's own answer for "none" is the reference, not a text written here. `passphrase` is any
// the core accepts.
inline bool coreSignInPending(const QString &passphrase) {
  const auto probe = [&passphrase]() -> std::optional<std::pair<bridge::ErrorCode, QString>> {
    try {
      testing::await(bridge::account::prepareRecover(bridge::SecretText(QStringLiteral("x")), QStringLiteral("{}"),
                                                     bridge::SecretText(passphrase)));
    } catch (const bridge::FfiError &error) {
      return std::pair(error.code(), error.message());
    }
    return std::nullopt;
  };
  const auto first = probe();
  if (!first) return true;  // it even made a request: a flow was there
  return first != probe();
}

class AccountFlowsFixture : public testing::SyncServiceTest {
 protected:
  static inline const QString otherPassphrase = QStringLiteral("copper kettle by the window #7");

  // The problem of a flow's SyncFailure, or none when it succeeded; other errors pass.
  template <class T>
  std::optional<SyncProblem> problemOf(const state::Future<T> &flow) {
    try {
      wait(flow);
    } catch (const SyncFailure &failure) {
      return failure.problem();
    }
    return std::nullopt;
  }

  // Registers through the service's flow, as the registration screens do; the recovery key.
  QString registerThroughService(const QString &address, std::optional<KeptChoice> kept = std::nullopt) {
    noteAccount(address.trimmed());
    const bool needsCode = wait(service().accounts().requestCode(address));
    const QString code = needsCode ? server.code(address.trimmed()) : QString();
    const bridge::PreparedRegisterDto prepared =
        wait(service().accounts().prepareRegister(address, bridge::SecretText(passphrase), code));
    const QString recoveryKey = testing::secretTextOf(prepared.recoveryKey);
    noteSecret(recoveryKey);
    wait(service().accounts().completeRegister(prepared.request, kept));
    return recoveryKey;
  }

  // Whether the core holds a pending sign-in (coreSignInPending). Only for the end of a test step.
  bool signInPending() { return coreSignInPending(otherPassphrase); }

  // Whether a prepared key rotation waits in the core: committing one finds none.
  bool rotationPending() {
    try {
      wait(bridge::account::finishRevoke());
    } catch (const bridge::FfiError &) {
      return false;
    }
    return true;
  }

  // A task in a list of its own on the open device.
  void addTask(const QString &title) {
    const bridge::ListDto list = wait(bridge::app::createList(title + QStringLiteral(" list")));
    wait(bridge::app::createTask(list.id, title));
  }
  QStringList taskTitles() {
    QStringList titles;
    // Copies: a range over wait()'s reference would outlive the future that holds the value.
    const QList<bridge::ListDto> lists = wait(bridge::app::getLists());
    for (const bridge::ListDto &list : lists) {
      const QList<bridge::TaskDto> tasks = wait(bridge::app::getTasks(list.id));
      for (const bridge::TaskDto &task : tasks) titles << task.title;
    }
    return titles;
  }

  // The fixture's secrets check, also over the passphrases the flows were given.
  void TearDown() override {
    noteSecret(passphrase);
    noteSecret(otherPassphrase);
    SyncServiceTest::TearDown();
  }
};

// Pairing's tests: beside the two devices, an existing device of the account that the core's
// own ExistingSide plays on a temp store opened directly in this process (it scans the QR text,
// posts its hello and approves), and a blocking client of the server for it.
class PairingFixture : public AccountFlowsFixture {
 protected:
  // The existing device: a temp store that registers `address` through the bridge (with a
  // task synced to the account), then is closed there and opened directly in this process.
  // Device 1 is open afterwards.
  void makeExistingDevice(const QString &address) {
    wait(bootstrap::closeStore(storeState));
    const auto key = gornbrim::testing::TempStore::file_key();
    existing.close();
    wait(bridge::app::openStore(QString::fromStdString(existing.file().string()), bridge::SecretBytes(key),
                                QStringLiteral("UTC")));
    registerAccount(address);
    addTask(QStringLiteral("Before pairing"));
    wait(service().run().syncNow());
    wait(bootstrap::closeStore(storeState));
    ASSERT_TRUE(existing.reopen().has_value());
    useDevice(1);
  }

  gornbrim::testing::TempStore existing;
  gornbrim::testing::AccountClient client{server.url()};
};

}  // namespace brimgorn::account_flows
