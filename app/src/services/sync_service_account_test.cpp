// The account flows against the protocol test server and the real core, with temp stores
// opened in turn as the devices of one account. What the core does is read back from the core
// (account status, tasks, pending sign-in or rotation) and from the server (accounts, devices,
// requests); forced statuses come from the server's fault knobs.
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>

#include "app/src/services/account_flows_fixture.h"
#include "app/src/services/home_widget.h"

namespace brimgorn::account_flows {
namespace {

class AccountFlows : public AccountFlowsFixture {
 protected:
  AccountFlows() : first(newDevice()), second(newDevice()) {}

  std::unique_ptr<gornbrim::testing::TempStore> first;
  std::unique_ptr<gornbrim::testing::TempStore> second;
};

// ---- registration and sign-in ----

TEST_F(AccountFlows, RegistersWithAndWithoutAnEmailedCode) {
  for (const bool codeRequired : {true, false}) {
    SCOPED_TRACE(codeRequired);
    server.setCodeRequired(codeRequired);
    auto device = newDevice();
    use(*device);
    const QString email = codeRequired ? QStringLiteral("coded@example.com") : QStringLiteral("plain@example.com");
    EXPECT_EQ(await(service->requestCode(email)), codeRequired);
    const int generation = service->generation();
    const int changes = SyncService::accountChanges().value();
    registerAccount(QStringLiteral("  ") + email + QStringLiteral(" "));
    const auto signedIn = status();
    EXPECT_TRUE(signedIn.signedIn);
    EXPECT_EQ(signedIn.email, email);
    EXPECT_EQ(signedIn.serverUrl, server.url().toString());
    EXPECT_TRUE(server.account(email).has_value());
    EXPECT_EQ(service->generation(), generation + 1);
    EXPECT_EQ(SyncService::accountChanges().value(), changes + 1);
  }
}

TEST_F(AccountFlows, SignsInOnASecondDeviceAndSyncsBothWays) {
  const QString email = QStringLiteral("both@example.com");
  use(*first);
  registerAccount(email);
  addTask(QStringLiteral("Written first"));
  await(service->syncNow());

  use(*second);
  await(service->login(QStringLiteral(" both@example.com "), bridge::SecretText(passphrase)));
  EXPECT_EQ(status().email, email);
  EXPECT_EQ(server.account(email)->devices.size(), 2);
  await(service->syncNow());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Written first")));
  addTask(QStringLiteral("Written second"));
  await(service->syncNow());

  use(*first);
  await(service->syncNow());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Written second")));
}

TEST_F(AccountFlows, RecoversWithTheRecoveryKeyAndTheNewPassphraseSignsIn) {
  const QString email = QStringLiteral("recover@example.com");
  use(*first);
  const QString recoveryKey = registerAccount(email);
  addTask(QStringLiteral("Kept safe"));
  await(service->syncNow());

  use(*second);
  secrets.push_back(otherPassphrase);
  await(service->recover(email, bridge::SecretText(recoveryKey), bridge::SecretText(otherPassphrase)));
  EXPECT_EQ(status().email, email);
  await(service->syncNow());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Kept safe")));

  auto third = newDevice();
  use(*third);
  EXPECT_EQ(problemOf(service->login(email, bridge::SecretText(passphrase))), SyncProblem::wrongCredentials);
  await(service->login(email, bridge::SecretText(otherPassphrase)));
  EXPECT_TRUE(status().signedIn);
}

// ---- data of another account ----

class KeptData : public AccountFlows {
 protected:
  // The first device holds kept data of a left account (with a task when `withContent`); the
  // account `joined` exists, made on the second device.
  void SetUp() override {
    use(*second);
    registerAccount(joined);
    use(*first);
    registerAccount(QStringLiteral("left@example.com"));
    if (withContent) addTask(QStringLiteral("From the left account"));
    await(service->signOut(false));
    ASSERT_FALSE(status().signedIn);
  }

  const QString joined = QStringLiteral("joined@example.com");
  bool withContent = true;
};

TEST_F(KeptData, ASignInAsksAboutKeptDataWithContentAndEachChoiceCompletesIt) {
  enum class Choice { add, erase, cancel };
  for (const Choice choice : {Choice::cancel, Choice::add, Choice::erase}) {
    SCOPED_TRACE(static_cast<int>(choice));
    const int generation = service->generation();
    const int changes = SyncService::accountChanges().value();
    const int cleared = HomeWidget::calls().clearActions;
    std::optional<OtherAccountData> asked;
    try {
      await(service->login(joined, bridge::SecretText(passphrase)));
    } catch (const OtherAccountData &other) {
      asked.emplace(other);
    }
    ASSERT_TRUE(asked.has_value());
    switch (choice) {
      case Choice::cancel:
        await(asked->cancel());
        EXPECT_FALSE(status().signedIn);
        EXPECT_FALSE(signInPending());
        EXPECT_TRUE(taskTitles().contains(QStringLiteral("From the left account")));
        EXPECT_EQ(SyncService::accountChanges().value(), changes);
        continue;
      case Choice::add:
        await(asked->add());
        EXPECT_TRUE(taskTitles().contains(QStringLiteral("From the left account")));
        break;
      case Choice::erase:
        await(asked->erase());
        EXPECT_FALSE(taskTitles().contains(QStringLiteral("From the left account")));
        break;
    }
    EXPECT_EQ(status().email, joined);
    EXPECT_EQ(HomeWidget::calls().clearActions, cleared + 1);
    // Only the account-change counter moves; the generation stays.
    EXPECT_EQ(SyncService::accountChanges().value(), changes + 1);
    EXPECT_EQ(service->generation(), generation);
    // Back to kept data of the left account for the next choice.
    await(service->signOut(true));
    registerAccount(QStringLiteral("left%1@example.com").arg(static_cast<int>(choice)));
    addTask(QStringLiteral("From the left account"));
    await(service->signOut(false));
  }
}

class EmptyKeptData : public KeptData {
 protected:
  EmptyKeptData() { withContent = false; }
};

TEST_F(EmptyKeptData, ASignInErasesEmptyKeptDataWithoutAsking) {
  const int cleared = HomeWidget::calls().clearActions;
  ASSERT_FALSE(await(bridge::account::keptDataHasContent()));
  await(service->login(joined, bridge::SecretText(passphrase)));
  EXPECT_EQ(status().email, joined);
  EXPECT_EQ(HomeWidget::calls().clearActions, cleared + 1);
}

TEST_F(KeptData, ARegistrationAddsOrErasesKeptDataAsChosen) {
  for (const KeptChoice choice : {KeptChoice::add, KeptChoice::erase}) {
    SCOPED_TRACE(keptChoiceName(choice).toStdString());
    ASSERT_TRUE(await(bridge::account::keptDataHasContent()));
    registerAccount(QStringLiteral("new-%1@example.com").arg(keptChoiceName(choice)), choice);
    EXPECT_TRUE(status().signedIn);
    EXPECT_EQ(taskTitles().contains(QStringLiteral("From the left account")), choice == KeptChoice::add);
    if (choice == KeptChoice::add) {
      await(service->signOut(true));
      registerAccount(QStringLiteral("left-again@example.com"));
      addTask(QStringLiteral("From the left account"));
      await(service->signOut(false));
    }
  }
}

TEST_F(AccountFlows, ANewAccountThatCannotBeSavedHereIsReportedAndItsSignInCancelled) {
  use(*first);
  const QString email = QStringLiteral("unsaved@example.com");
  emails.push_back(email);
  const QString code = await(service->requestCode(email)) ? server.code(email) : QString();
  const auto prepared = await(service->prepareRegister(email, bridge::SecretText(passphrase), code));
  server.addFault(QStringLiteral("/v1/auth/register"),
                  Fault::rewritten([](const QByteArray &) { return QByteArray("{}"); }));
  EXPECT_THROW(await(service->completeRegister(prepared.request, std::nullopt)), AccountCreatedNotSaved);
  EXPECT_TRUE(server.account(email).has_value()) << "the server made the account";
  EXPECT_FALSE(status().signedIn);
  EXPECT_FALSE(signInPending());
}

// ---- devices and keys ----

TEST_F(AccountFlows, RemovingADeviceRotatesTheKeysAndTheOtherDeviceAdoptsThem) {
  const QString email = QStringLiteral("rotate@example.com");
  use(*first);
  const QString recoveryKey = registerAccount(email);
  use(*second);
  await(service->login(email, bridge::SecretText(passphrase)));
  const auto lost = server.addDevice(email);
  use(*first);
  const QList<bridge::DeviceDto> listed = await(service->devices());
  ASSERT_EQ(listed.size(), 3);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto &d) { return d.isCurrent; }), 1);
  const QString lostId = lost.id.toString(QUuid::WithoutBraces);
  ASSERT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto &d) { return d.id == lostId; }));

  EXPECT_EQ(
      problemOf(service->revokeDevice(lostId, bridge::SecretText(otherPassphrase), bridge::SecretText(recoveryKey))),
      SyncProblem::wrongPassphrase);
  EXPECT_FALSE(rotationPending());
  await(service->revokeDevice(lostId, bridge::SecretText(passphrase), bridge::SecretText(recoveryKey)));
  EXPECT_EQ(await(service->devices()).size(), 2);
  addTask(QStringLiteral("Under the new key"));
  await(service->syncNow());

  use(*second);
  EXPECT_EQ(problemOf(service->syncNow()), SyncProblem::keyRotated);
  EXPECT_TRUE(service->keysRotated.value());
  EXPECT_EQ(problemOf(service->rekey(bridge::SecretText(otherPassphrase))), SyncProblem::wrongPassphrase);
  EXPECT_TRUE(service->keysRotated.value());
  await(service->rekey(bridge::SecretText(passphrase)));
  EXPECT_FALSE(service->keysRotated.value());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Under the new key")));
}

TEST_F(AccountFlows, APassphraseChangedElsewhereIsNoticedAndConfirmed) {
  const QString email = QStringLiteral("change@example.com");
  use(*first);
  registerAccount(email);
  use(*second);
  await(service->login(email, bridge::SecretText(passphrase)));
  use(*first);
  secrets.push_back(otherPassphrase);
  EXPECT_EQ(problemOf(service->changePassphrase(bridge::SecretText(otherPassphrase), bridge::SecretText(passphrase))),
            SyncProblem::wrongPassphrase);
  await(service->changePassphrase(bridge::SecretText(passphrase), bridge::SecretText(otherPassphrase)));

  use(*second);
  EXPECT_TRUE(problemOf(service->syncNow()).has_value());
  EXPECT_TRUE(service->passphraseChangedNotice.value());
  EXPECT_EQ(problemOf(service->confirmPassphrase(bridge::SecretText(passphrase))), SyncProblem::wrongPassphrase);
  EXPECT_TRUE(service->passphraseChangedNotice.value());
  await(service->confirmPassphrase(bridge::SecretText(otherPassphrase)));
  EXPECT_FALSE(service->passphraseChangedNotice.value());
}

TEST_F(AccountFlows, AChangeWithoutASignedInAccountFailsBeforeAnyRequest) {
  use(*first);
  server.clearRequests();
  try {
    await(service->changePassphrase(bridge::SecretText(passphrase), bridge::SecretText(otherPassphrase)));
    ADD_FAILURE() << "changed without an account";
  } catch (const SyncFailure &) {
    ADD_FAILURE() << "a missing account is no server failure here";
  } catch (const std::exception &) {
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountFlows, AResetFromThisDeviceTakesTheEmailedCode) {
  const QString email = QStringLiteral("reset@example.com");
  use(*first);
  registerAccount(email);
  await(service->startPassphraseReset());
  const QString code = server.code(email);
  ASSERT_FALSE(code.isEmpty());
  secrets.push_back(otherPassphrase);
  EXPECT_EQ(problemOf(service->resetPassphrase(
                QStringLiteral("000000") == code ? QStringLiteral("111111") : QStringLiteral("000000"),
                bridge::SecretText(otherPassphrase))),
            SyncProblem::wrongResetCode);
  await(service->resetPassphrase(code, bridge::SecretText(otherPassphrase)));
  use(*second);
  await(service->login(email, bridge::SecretText(otherPassphrase)));
  EXPECT_TRUE(status().signedIn);
}

// ---- start over and deletion ----

TEST_F(AccountFlows, StartOverSchedulesTheDeletionThatASignedInDeviceSeesAndCancels) {
  const QString email = QStringLiteral("start-over@example.com");
  use(*first);
  registerAccount(email);
  await(service->requestStartOverCode(QStringLiteral(" ") + email));
  EXPECT_EQ(problemOf(service->startOver(email, QStringLiteral("not the code"))), SyncProblem::wrongResetCode);
  await(service->startOver(email, QStringLiteral(" ") + server.code(email) + QStringLiteral(" ")));
  const auto scheduled = server.account(email)->deleteAtMs;
  ASSERT_TRUE(scheduled.has_value());
  await(service->refreshDeletion());
  ASSERT_TRUE(service->deletionAt.value().has_value());
  EXPECT_EQ(service->deletionAt.value()->toMSecsSinceEpoch(), *scheduled);
  await(service->cancelDeletion());
  EXPECT_FALSE(service->deletionAt.value().has_value());
  EXPECT_FALSE(server.account(email)->deleteAtMs.has_value());
}

TEST_F(AccountFlows, DeletingTheAccountSignsOutAndKeepsTheData) {
  const QString email = QStringLiteral("delete@example.com");
  use(*first);
  registerAccount(email);
  addTask(QStringLiteral("Stays here"));
  const int generation = service->generation();
  const int cleared = HomeWidget::calls().clearActions;
  EXPECT_EQ(problemOf(service->deleteAccount(bridge::SecretText(otherPassphrase))), SyncProblem::wrongPassphrase);
  EXPECT_TRUE(server.account(email).has_value());
  await(service->deleteAccount(bridge::SecretText(passphrase)));
  EXPECT_FALSE(server.account(email).has_value());
  EXPECT_FALSE(status().signedIn);
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Stays here")));
  EXPECT_EQ(service->generation(), generation + 1);
  EXPECT_EQ(HomeWidget::calls().clearActions, cleared) << "deletion leaves the widget's actions";

  server.clearRequests();
  await(service->deleteAccount(bridge::SecretText(passphrase)));  // signed out: nothing happens
  EXPECT_TRUE(server.requests().isEmpty());
}

// ---- edge cases ----

TEST_F(AccountFlows, TheCodeRequestReadsOnlyAnExplicitFalse) {
  struct Case {
    int status;
    QByteArray body;
    std::optional<bool> required;
    std::optional<SyncProblem> problem;
  };
  for (const Case &c : std::initializer_list<Case>{{200, R"({"required":false})", false, {}},
                                                   {200, R"({"required":true})", true, {}},
                                                   {200, "{}", true, {}},
                                                   {200, R"({"required":"false"})", true, {}},
                                                   {200, "not json", true, {}},
                                                   {429, "{}", {}, SyncProblem::rateLimited},
                                                   {500, "{}", {}, SyncProblem::server}}) {
    SCOPED_TRACE(c.body.toStdString() + " " + std::to_string(c.status));
    server.addFault(QStringLiteral("/v1/auth/otp"), Fault::answer(c.status, c.body));
    const auto asked = service->requestCode(QStringLiteral("code@example.com"));
    EXPECT_EQ(problemOf(asked), c.problem);
    if (c.required) {
      EXPECT_EQ(asked.get(), *c.required);
    }
  }
}

TEST_F(AccountFlows, RefusedSignInStepsFailByStatusAndCancelOnlyWhatWasPrepared) {
  const QString email = QStringLiteral("refused@example.com");
  use(*second);
  const QString recoveryKey = registerAccount(email);
  use(*first);
  struct Case {
    const char *name;
    QString path;
    int status;
    std::function<state::Future<void>()> flow;
    SyncProblem problem;
    bool pendingBefore;  // a flow left pending beforehand that the failure must not cancel
  };
  const auto registration = [this, email] {
    const QString code = await(service->requestCode(email)) ? server.code(email) : QString();
    const auto prepared = await(service->prepareRegister(email, bridge::SecretText(passphrase), code));
    return service->completeRegister(prepared.request, std::nullopt);
  };
  const auto login = [this, email] { return service->login(email, bridge::SecretText(passphrase)); };
  const auto recovery = [this, email, recoveryKey] {
    return service->recover(email, bridge::SecretText(recoveryKey), bridge::SecretText(otherPassphrase));
  };
  for (const Case &c : std::initializer_list<Case>{
           {"registration 401", "/v1/auth/register", 401, registration, SyncProblem::wrongCode, false},
           {"registration 500", "/v1/auth/register", 500, registration, SyncProblem::server, false},
           {"prelogin 404", "/v1/auth/prelogin", 404, login, SyncProblem::server, true},
           {"login 401", "/v1/auth/login", 401, login, SyncProblem::wrongCredentials, false},
           {"login 429", "/v1/auth/login", 429, login, SyncProblem::rateLimited, false},
           {"recovery start 401", "/v1/auth/recover/start", 401, recovery, SyncProblem::wrongCredentials, false},
           {"recovery 500", "/v1/auth/recover", 500, recovery, SyncProblem::server, false},
       }) {
    SCOPED_TRACE(c.name);
    if (c.pendingBefore) await(bridge::account::prepareRecoverStart(email, bridge::SecretText(recoveryKey)));
    server.addFault(c.path, Fault::answer(c.status, "{}"));
    EXPECT_EQ(problemOf(c.flow()), c.problem);
    EXPECT_EQ(signInPending(), c.pendingBefore);
    EXPECT_FALSE(status().signedIn);
  }
}

TEST_F(AccountFlows, SignedOutFlowsNeedingTheAccountFailOrDoNothingWithoutARequest) {
  use(*first);
  server.clearRequests();
  EXPECT_EQ(problemOf(service->cancelDeletion()), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service->devices()), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service->confirmPassphrase(bridge::SecretText(passphrase))), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service->rekey(bridge::SecretText(passphrase))), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service->startPassphraseReset()), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service->revokeDevice(QStringLiteral("x"), bridge::SecretText(passphrase),
                                            bridge::SecretText(passphrase))),
            SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service->deleteAccount(bridge::SecretText(passphrase))), std::nullopt);
  EXPECT_TRUE(server.requests().isEmpty());
}

class Revocation : public AccountFlows {
 protected:
  void SetUp() override {
    use(*first);
    recoveryKey = registerAccount(email);
    lostId = server.addDevice(email).id.toString(QUuid::WithoutBraces);
    path = QStringLiteral("/v1/devices/%1/revoke").arg(lostId);
    server.clearRequests();
  }
  state::Future<void> revoke() {
    return service->revokeDevice(lostId, bridge::SecretText(passphrase), bridge::SecretText(recoveryKey));
  }
  bool lostStillListed() {
    const auto account = server.account(email);
    return std::any_of(account->devices.begin(), account->devices.end(),
                       [&](const auto &d) { return d.id.toString(QUuid::WithoutBraces) == lostId; });
  }

  const QString email = QStringLiteral("revoke@example.com");
  QString recoveryKey;
  QString lostId;
  QString path;
};

TEST_F(Revocation, AConflictIsTriedOnceMoreAfterASyncAndTwoFail) {
  server.addFault(path, Fault::answer(409, "{}", 2));
  EXPECT_EQ(problemOf(revoke()), SyncProblem::server);
  EXPECT_EQ(requestsTo(path), 2);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/prelogin")), 2) << "each attempt prepares anew";
  EXPECT_FALSE(rotationPending()) << "the rotation was abandoned";
  EXPECT_TRUE(lostStillListed());

  server.clearRequests();
  server.addFault(path, Fault::answer(409, "{}"));
  const int pullsBefore = requestsTo(QStringLiteral("/v1/sync/pull"));
  await(revoke());
  EXPECT_EQ(requestsTo(path), 2);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/prelogin")), 2);
  // A sync before each attempt and one after the commit.
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/pull")) - pullsBefore, 3);
  EXPECT_FALSE(rotationPending()) << "committed";
  EXPECT_FALSE(lostStillListed());
}

TEST_F(Revocation, ARequestWithoutAnAnswerAbandonsTheRotationAndPassesItsError) {
  // Qt's client sends once more when the connection closes early: both sends are dropped.
  server.addFault(path, Fault::dropBeforeApply(2));
  EXPECT_THROW(await(revoke()), NetworkError);
  EXPECT_FALSE(rotationPending());
  EXPECT_TRUE(lostStillListed());
  await(revoke());
  EXPECT_FALSE(lostStillListed());
}

TEST_F(AccountFlows, AConfirmationMetByAnotherPassphraseChangeKeepsTheNotice) {
  use(*first);
  registerAccount(QStringLiteral("again@example.com"));
  service->passphraseChangedNotice.set(true);
  server.addFault(QStringLiteral("/v1/auth/passphrase/confirm"),
                  Fault::answer(401, R"({"code":"passphrase_changed"})"));
  EXPECT_EQ(problemOf(service->confirmPassphrase(bridge::SecretText(passphrase))), SyncProblem::wrongCredentials);
  EXPECT_TRUE(service->passphraseChangedNotice.value());
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/refresh")), 0);
}

}  // namespace
}  // namespace brimgorn::account_flows
