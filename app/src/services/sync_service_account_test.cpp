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

using AccountFlows = AccountFlowsFixture;

// ---- registration and sign-in ----

TEST_F(AccountFlows, RegistersWithAndWithoutAnEmailedCode) {
  // The second round uses another device because the first one ends signed in.
  for (const bool codeRequired : {true, false}) {
    SCOPED_TRACE(codeRequired);
    server.setCodeRequired(codeRequired);
    useDevice(codeRequired ? 0 : 1);
    const QString address = codeRequired ? QStringLiteral("coded@example.com") : QStringLiteral("plain@example.com");
    // Whatever the server is set to require must come back unchanged from requestCode.
    EXPECT_EQ(wait(service().accounts().requestCode(address)), codeRequired);
    const int generation = service().session().generation();
    const int changes = service().session().accountChanges().value();
    // The blanks around the address must not survive: the status and the server lookup below both
    // use the plain one.
    registerThroughService(QStringLiteral("  ") + address + QStringLiteral(" "));
    const auto signedIn = status();
    EXPECT_TRUE(signedIn.signedIn);
    EXPECT_EQ(signedIn.email, address);
    EXPECT_EQ(signedIn.serverUrl, server.url().toString());
    EXPECT_TRUE(server.account(address).has_value());
    // A registration over no kept data takes the plain way through _finish, which moves the
    // generation and the account-change counter by one each. The kept-data test below shows the
    // other ways, where the generation stays.
    EXPECT_EQ(service().session().generation(), generation + 1);
    EXPECT_EQ(service().session().accountChanges().value(), changes + 1);
  }
}

// One task travels in each direction: device 0 writes and syncs, device 1 signs in and pulls, then
// the roles swap. This shows that the second sign-in obtained keys that fit the first device's
// data, not just a session.
TEST_F(AccountFlows, SignsInOnASecondDeviceAndSyncsBothWays) {
  const QString address = QStringLiteral("both@example.com");
  useDevice(0);
  registerAccount(address);
  addTask(QStringLiteral("Written first"));
  wait(service().run().syncNow());

  useDevice(1);
  wait(service().accounts().login(QStringLiteral(" both@example.com "), bridge::SecretText(passphrase)));
  EXPECT_EQ(status().email, address);
  // One entry for the registering device and one for this sign-in.
  EXPECT_EQ(server.account(address)->devices.size(), 2);
  wait(service().run().syncNow());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Written first")));
  addTask(QStringLiteral("Written second"));
  wait(service().run().syncNow());

  useDevice(0);
  wait(service().run().syncNow());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Written second")));
}

// Recovery has to do two things: give a fresh device access to the old data, and replace the
// passphrase on the server. The task checks the first; the two logins from device 0 check the
// second.
TEST_F(AccountFlows, RecoversWithTheRecoveryKeyAndTheNewPassphraseSignsIn) {
  const QString address = QStringLiteral("recover@example.com");
  useDevice(0);
  // The recovery key exists only as the result of the registration, so it is kept for the second
  // device.
  const QString recoveryKey = registerAccount(address);
  addTask(QStringLiteral("Kept safe"));
  wait(service().run().syncNow());

  useDevice(1);
  wait(service().accounts().recover(address, bridge::SecretText(recoveryKey), bridge::SecretText(otherPassphrase)));
  EXPECT_EQ(status().email, address);
  wait(service().run().syncNow());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Kept safe")));

  useDevice(0);
  wait(service().session().signOut(true));
  // login passes no special meaning for a 401, so the old passphrase reads as wrongCredentials and
  // not as wrongPassphrase, which belongs to the signed-in flows.
  EXPECT_EQ(problemOf(service().accounts().login(address, bridge::SecretText(passphrase))),
            SyncProblem::wrongCredentials);
  wait(service().accounts().login(address, bridge::SecretText(otherPassphrase)));
  EXPECT_TRUE(status().signedIn);
}

// ---- data of another account ----

class KeptData : public AccountFlows {
 protected:
  // The first device holds kept data of a left account (with a task when `withContent`); the
  // account `joined` exists, made on the second device.
  void SetUp() override {
    // The order leaves device 0 as the open one, signed out but still holding the left account's
    // store, which is the state the sign-in tests begin from.
    useDevice(1);
    registerAccount(joined);
    useDevice(0);
    registerAccount(QStringLiteral("left@example.com"));
    if (withContent) addTask(QStringLiteral("From the left account"));
    // The false keeps the data on the device. With true there would be nothing left to ask about.
    wait(service().session().signOut(false));
    ASSERT_FALSE(status().signedIn);
  }

  const QString joined = QStringLiteral("joined@example.com");
  // Read by SetUp, so a derived fixture has to change it in its constructor.
  bool withContent = true;
};

// Each round signs in over the same kind of kept data and answers the question in one way. All
// three begin from the same state: cancel leaves it untouched, while add and erase rebuild it at
// the end of their round.
TEST_F(KeptData, ASignInAsksAboutKeptDataWithContentAndEachChoiceCompletesIt) {
  enum class Choice { add, erase, cancel };
  // Cancel goes first because it changes nothing, so the add round can use the data from SetUp as
  // it is.
  for (const Choice choice : {Choice::cancel, Choice::add, Choice::erase}) {
    SCOPED_TRACE(static_cast<int>(choice));
    // The counters are read anew in each round, since rebuilding the kept data signs in and out
    // and moves them.
    const int generation = service().session().generation();
    const int changes = service().session().accountChanges().value();
    const int cleared = service().session().homeWidget.calls().clearActions;
    std::optional<OtherAccountData> asked;
    try {
      wait(service().accounts().login(joined, bridge::SecretText(passphrase)));
    } catch (const OtherAccountData &other) {
      // Copied out of the handler, so the question can be answered after the exception object is
      // gone. This is how an application would hold it while a dialog is open.
      asked.emplace(other);
    }
    ASSERT_TRUE(asked.has_value());
    switch (choice) {
      case Choice::cancel:
        wait(asked->cancel());
        EXPECT_FALSE(status().signedIn);
        // Cancelling must also drop the pending sign-in in the core, not just leave the account
        // signed out.
        EXPECT_FALSE(signInPending());
        EXPECT_TRUE(taskTitles().contains(QStringLiteral("From the left account")));
        EXPECT_EQ(service().session().accountChanges().value(), changes);
        // Continues the for loop, not the switch, and so skips the checks for a completed sign-in
        // and the rebuilding below.
        continue;
      case Choice::add:
        wait(asked->add());
        EXPECT_TRUE(taskTitles().contains(QStringLiteral("From the left account")));
        break;
      case Choice::erase:
        wait(asked->erase());
        EXPECT_FALSE(taskTitles().contains(QStringLiteral("From the left account")));
        break;
    }
    EXPECT_EQ(status().email, joined);
    // Adding and erasing each clear the widget's actions once. The plain sign-in that was tried
    // first, and refused, doesn't clear them.
    EXPECT_EQ(service().session().homeWidget.calls().clearActions, cleared + 1);
    // Only the account-change counter moves; the generation stays.
    EXPECT_EQ(service().session().accountChanges().value(), changes + 1);
    EXPECT_EQ(service().session().generation(), generation);
    // Back to kept data of the left account for the next choice.
    wait(service().session().signOut(true));
    registerAccount(QStringLiteral("left%1@example.com").arg(static_cast<int>(choice)));
    addTask(QStringLiteral("From the left account"));
    wait(service().session().signOut(false));
  }
}

class EmptyKeptData : public KeptData {
 protected:
  // Set in the constructor because GoogleTest runs SetUp after it; a test body would be too late
  // to influence the data.
  EmptyKeptData() { withContent = false; }
};

TEST_F(EmptyKeptData, ASignInOverEmptyKeptDataCompletesWithoutAsking) {
  // Confirms the starting point. If the kept data had content, the login below would throw the
  // question and the test would fail for a misleading reason.
  ASSERT_FALSE(wait(bridge::account::keptDataHasContent()));
  // The path behind this: the core refuses the plain finish, the data turns out to be empty, and
  // the erasing way completes the same sign-in from the same reply.
  wait(service().accounts().login(joined, bridge::SecretText(passphrase)));
  EXPECT_EQ(status().email, joined);
  EXPECT_FALSE(signInPending());
}

// A registration can bring its choice along, in which case _finish goes straight to adding or
// erasing and no question is thrown.
TEST_F(KeptData, ARegistrationAddsOrErasesKeptDataAsChosen) {
  for (const KeptChoice choice : {KeptChoice::add, KeptChoice::erase}) {
    SCOPED_TRACE(keptChoiceName(choice).toStdString());
    // Asserted in each round, so an erase round that found nothing to erase can't pass by
    // accident.
    ASSERT_TRUE(wait(bridge::account::keptDataHasContent()));
    registerThroughService(QStringLiteral("new-%1@example.com").arg(keptChoiceName(choice)), choice);
    EXPECT_TRUE(status().signedIn);
    // One line for both outcomes: the task must be there after add and must be gone after erase.
    EXPECT_EQ(taskTitles().contains(QStringLiteral("From the left account")), choice == KeptChoice::add);
    // Only add needs the kept data rebuilt, since erase is the last round. The true in the
    // sign-out clears the joined data before a new left account is made.
    if (choice == KeptChoice::add) {
      wait(service().session().signOut(true));
      registerAccount(QStringLiteral("left-again@example.com"));
      addTask(QStringLiteral("From the left account"));
      wait(service().session().signOut(false));
    }
  }
}

// Simulates the gap between the two halves of a registration: the server creates the account, but
// its reply can't be used on this device. The user must learn that the account exists, so an
// ordinary error would mislead.
TEST_F(AccountFlows, ANewAccountThatCannotBeSavedHereIsReportedAndItsSignInCancelled) {
  useDevice(0);
  const QString address = QStringLiteral("unsaved@example.com");
  noteAccount(address);
  // Without a required code the server has sent none, so an empty one is passed.
  const QString code = wait(service().accounts().requestCode(address)) ? server.code(address) : QString();
  const auto prepared = wait(service().accounts().prepareRegister(address, bridge::SecretText(passphrase), code));
  // The request still reaches the server and takes effect; only the reply body is replaced. "{}"
  // passes the status check and then fails in the core's finishing step, which is the failure
  // _guarded has to translate.
  server.addFault(QStringLiteral("/v1/auth/register"),
                  Fault::rewritten([](const QByteArray &) { return QByteArray("{}"); }));
  EXPECT_THROW(wait(service().accounts().completeRegister(prepared.request, std::nullopt)), AccountCreatedNotSaved);
  EXPECT_TRUE(server.account(address).has_value()) << "the server made the account";
  EXPECT_FALSE(status().signedIn);
  // After the failure the core must hold no half-finished sign-in that could interfere with the
  // next attempt.
  EXPECT_FALSE(signInPending());
}

// Checks that preparing and dropping a sign-in take effect in the order they were asked for, in
// both orders: prepare then drop leaves nothing pending, drop then prepare leaves the registration
// pending.
TEST_F(AccountFlows, ADropRunsAfterTheRegistrationBeingMadeAndNeverTakesOneAskedForLater) {
  useDevice(0);
  const auto prepare = [&] {
    // Nothing is sent to the server in this test, so the code can be any text.
    return service().accounts().prepareRegister(email, bridge::SecretText(passphrase), QStringLiteral("123456"));
  };
  const auto noteKey = [&](const bridge::PreparedRegisterDto &made) {
    noteSecret(testing::secretTextOf(made.recoveryKey));
  };
  // The core makes the keys on one worker while the drop could run on another.
  state::Future<bridge::PreparedRegisterDto> made = prepare();
  // Asked for while the registration may still be in progress. Waiting for `made` first would
  // remove the overlap that this test is about.
  state::Future<void> dropped = service().accounts().cancelSignIn();
  noteKey(wait(made));
  wait(dropped);
  wait(service().accounts().stepsRun());
  EXPECT_FALSE(signInPending()) << "the drop took the registration made before it";

  // The reverse order, again without a wait in between. If the drop ran late it would take the
  // newer registration, and the last check would fail.
  dropped = service().accounts().cancelSignIn();
  made = prepare();
  noteKey(wait(made));
  EXPECT_TRUE(signInPending()) << "the registration asked for after the drop stays";
}

// ---- devices and keys ----

TEST_F(AccountFlows, RemovingADeviceRotatesTheKeysAndTheOtherDeviceAdoptsThem) {
  // Three devices take part: device 0 removes, device 1 must adopt the new key, and a third exists
  // on the server alone and is the one removed.
  const QString address = QStringLiteral("rotate@example.com");
  useDevice(0);
  const QString recoveryKey = registerAccount(address);
  useDevice(1);
  signIn(address);
  // Made directly on the server, so it has no local store and never syncs.
  const auto lost = server.addDevice(address);
  useDevice(0);
  const QList<bridge::DeviceDto> listed = wait(service().accounts().devices());
  // The two real sign-ins and the added device.
  ASSERT_EQ(listed.size(), 3);
  EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const auto &d) { return d.isCurrent; }), 1);
  // Device ids are compared as text, so the UUID has to be written in the same form as the listed
  // ids, without braces.
  const QString lostId = lost.id.toString(QUuid::WithoutBraces);
  ASSERT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto &d) { return d.id == lostId; }));

  wait(service().accounts().revokeDevice(lostId, bridge::SecretText(passphrase), bridge::SecretText(recoveryKey)));
  EXPECT_EQ(wait(service().accounts().devices()).size(), 2);
  // Written after the rotation, so device 1 can read it only once it has the new key.
  addTask(QStringLiteral("Under the new key"));
  wait(service().run().syncNow());

  useDevice(1);
  // The sync fails instead of skipping what it can't read, and it raises the notice that rekey
  // later clears.
  EXPECT_EQ(problemOf(service().run().syncNow()), SyncProblem::keyRotated);
  EXPECT_TRUE(service().notices().keysRotated.value());
  // The wrong passphrase is refused by the core, and _ffi turns that into a SyncFailure. The
  // notice must survive, as the device still lacks the key.
  EXPECT_EQ(problemOf(service().accounts().rekey(bridge::SecretText(otherPassphrase))), SyncProblem::wrongPassphrase);
  EXPECT_TRUE(service().notices().keysRotated.value());
  wait(service().accounts().rekey(bridge::SecretText(passphrase)));
  EXPECT_FALSE(service().notices().keysRotated.value());
  // No sync is called here after rekey: it ends with one of its own, and that brings the task.
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Under the new key")));
}

TEST_F(AccountFlows, APassphraseChangedElsewhereIsNoticedAndConfirmed) {
  const QString address = QStringLiteral("change@example.com");
  useDevice(0);
  registerAccount(address);
  useDevice(1);
  signIn(address);
  useDevice(0);
  // Run on device 0 only. Device 1 learns of it from the server at its next sync.
  wait(service().accounts().changePassphrase(bridge::SecretText(passphrase), bridge::SecretText(otherPassphrase)));

  useDevice(1);
  EXPECT_EQ(problemOf(service().run().syncNow()), SyncProblem::passphraseChanged);
  EXPECT_TRUE(service().notices().passphraseChangedNotice.value());
  // Confirming takes the new passphrase, the one set on the other device, and changes nothing on
  // the server's side of the account. Its success clears the notice.
  wait(service().accounts().confirmPassphrase(bridge::SecretText(otherPassphrase)));
  EXPECT_FALSE(service().notices().passphraseChangedNotice.value());
}

// Unlike the other signed-in flows, a change without an account is a caller's mistake, thrown as
// std::logic_error. The test tells this apart from a SyncFailure and checks that it comes before
// any traffic.
TEST_F(AccountFlows, AChangeWithoutASignedInAccountFailsBeforeAnyRequest) {
  useDevice(0);
  server.clearRequests();
  try {
    wait(service().accounts().changePassphrase(bridge::SecretText(passphrase), bridge::SecretText(otherPassphrase)));
    ADD_FAILURE() << "changed without an account";
  } catch (const SyncFailure &) {
    ADD_FAILURE() << "a missing account is no server failure here";
  } catch (const std::exception &) {
  }
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(AccountFlows, AResetFromThisDeviceTakesTheEmailedCode) {
  const QString address = QStringLiteral("reset@example.com");
  useDevice(0);
  registerAccount(address);
  wait(service().accounts().startPassphraseReset());
  // Taken from the test server in place of an e-mail. The assertion after it makes sure that the
  // start request really led to a code.
  const QString code = server.code(address);
  ASSERT_FALSE(code.isEmpty());
  wait(service().accounts().resetPassphrase(code, bridge::SecretText(otherPassphrase)));
  useDevice(1);
  // A sign-in from another device proves that the server itself took the new passphrase, not just
  // the device that did the reset.
  wait(service().accounts().login(address, bridge::SecretText(otherPassphrase)));
  EXPECT_TRUE(status().signedIn);
}

// ---- start over and deletion ----

TEST_F(AccountFlows, StartOverSchedulesTheDeletionThatASignedInDeviceSeesAndCancels) {
  const QString address = QStringLiteral("start-over@example.com");
  useDevice(0);
  registerAccount(address);
  wait(service().accounts().requestStartOverCode(QStringLiteral(" ") + address));
  // Blanks surround the code on purpose, since startOver trims both values before it builds the
  // body.
  wait(service().accounts().startOver(address, QStringLiteral(" ") + server.code(address) + QStringLiteral(" ")));
  // A copy of the server's time, so it can still be compared after later calls have changed the
  // account.
  const auto scheduled = server.account(address)->deleteAtMs;
  ASSERT_TRUE(scheduled.has_value());
  // The device isn't told of the schedule by startOver; it learns of it from this refresh.
  wait(service().deletion().refresh());
  ASSERT_TRUE(service().notices().deletionAt.value().has_value());
  // Compared in milliseconds, the server's own unit, so a loss of precision on the way would show.
  EXPECT_EQ(service().notices().deletionAt.value()->toMSecsSinceEpoch(), *scheduled);
  wait(service().deletion().cancel());
  // Both sides are checked, since the local notice is cleared separately once the server has
  // answered the cancellation.
  EXPECT_FALSE(service().notices().deletionAt.value().has_value());
  EXPECT_FALSE(server.account(address)->deleteAtMs.has_value());
}

TEST_F(AccountFlows, DeletingTheAccountSignsOutAndKeepsTheData) {
  const QString address = QStringLiteral("delete@example.com");
  useDevice(0);
  registerAccount(address);
  addTask(QStringLiteral("Stays here"));
  const int generation = service().session().generation();
  const int cleared = service().session().homeWidget.calls().clearActions;
  EXPECT_TRUE(server.account(address).has_value());
  // A copy made before the deletion, because the server drops the account and its devices' tokens
  // could not be read afterwards.
  const auto account = server.account(address);
  for (const auto &device : account->devices) {
    noteSecret(QString::fromLatin1(device.accessToken));
    noteSecret(QString::fromLatin1(device.refreshToken));
  }
  wait(service().accounts().deleteAccount(bridge::SecretText(passphrase)));
  EXPECT_FALSE(server.account(address).has_value());
  EXPECT_FALSE(status().signedIn);
  // Deletion signs out with the data kept, so the task must still be in the local store.
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Stays here")));
  // Deletion ends with _forgetAccountState, which advances the generation, so work begun for the
  // old account can tell that it is outdated.
  EXPECT_EQ(service().session().generation(), generation + 1);
  EXPECT_EQ(service().session().homeWidget.calls().clearActions, cleared) << "deletion leaves the widget's actions";

  server.clearRequests();
  wait(service().accounts().deleteAccount(bridge::SecretText(passphrase)));  // signed out: nothing happens
  EXPECT_TRUE(server.requests().isEmpty());
}

// ---- edge cases ----

TEST_F(AccountFlows, TheCodeRequestReadsOnlyAnExplicitFalse) {
  // The expected result or the expected problem is set in each row, not both: the 200 rows name an
  // answer, the others name a failure.
  struct Case {
    int status;
    QByteArray body;
    std::optional<bool> required;
    std::optional<SyncProblem> problem;
  };
  // Only the first row yields false. The string "false" and the unreadable body must ask for a
  // code, since leaving out a needed code would make the registration fail later.
  for (const Case &c : std::initializer_list<Case>{{200, R"({"required":false})", false, {}},
                                                   {200, R"({"required":true})", true, {}},
                                                   {200, "{}", true, {}},
                                                   {200, R"({"required":"false"})", true, {}},
                                                   {200, "not json", true, {}},
                                                   {429, "{}", {}, SyncProblem::rateLimited},
                                                   {500, "{}", {}, SyncProblem::server}}) {
    SCOPED_TRACE(c.body.toStdString() + " " + std::to_string(c.status));
    server.addFault(QStringLiteral("/v1/auth/otp"), Fault::answer(c.status, c.body));
    const auto asked = service().accounts().requestCode(QStringLiteral("code@example.com"));
    // Waits for the future and reads its failure. The value can then be taken with get() below
    // without waiting again.
    EXPECT_EQ(problemOf(asked), c.problem);
    // The failing rows have no value to read; get() on them would throw the stored error.
    if (c.required) {
      EXPECT_EQ(asked.get(), *c.required);
    }
  }
}

// Goes through the sign-in flows and breaks one request at a time. Each row checks the reported
// problem and whether a sign-in is still pending, which shows that a flow cancels after its own
// prepare step and not before it.
TEST_F(AccountFlows, FailedSignInStepsFailByStatusAndCancelOnlyWhatWasPrepared) {
  const QString address = QStringLiteral("refused@example.com");
  useDevice(1);
  // Registered on device 1, so that device 0 stays signed out while the account exists for its
  // logins and recoveries.
  const QString recoveryKey = registerAccount(address);
  useDevice(0);
  struct Case {
    const char *name;
    QString path;
    Fault fault;
    std::function<state::Future<void>()> flow;
    std::optional<SyncProblem> problem;  // none: no answer, the request's NetworkError passes
    bool pendingBefore;                  // a flow left pending beforehand that the failure must not cancel
  };
  // Asking for the code and preparing run for real; they use other paths than the fault, which
  // therefore waits for the registration request itself.
  const auto registration = [this, address] {
    const QString code = wait(service().accounts().requestCode(address)) ? server.code(address) : QString();
    const auto prepared = wait(service().accounts().prepareRegister(address, bridge::SecretText(passphrase), code));
    return service().accounts().completeRegister(prepared.request, std::nullopt);
  };
  const auto login = [this, address] { return service().accounts().login(address, bridge::SecretText(passphrase)); };
  const auto recovery = [this, address, recoveryKey] {
    return service().accounts().recover(address, bridge::SecretText(recoveryKey), bridge::SecretText(otherPassphrase));
  };
  const auto answered = [](int code) { return Fault::answer(code, "{}"); };
  // Qt's client sends once more when the connection closes early: both sends are dropped.
  const Fault dropped = Fault::dropBeforeApply(2);
  for (const Case &c : std::initializer_list<Case>{
           {"registration 401", "/v1/auth/register", answered(401), registration, SyncProblem::wrongCode, false},
           {"registration 500", "/v1/auth/register", answered(500), registration, SyncProblem::server, false},
           {"registration dropped", "/v1/auth/register", dropped, registration, std::nullopt, false},
           {"prelogin 404", "/v1/auth/prelogin", answered(404), login, SyncProblem::server, true},
           {"login 401", "/v1/auth/login", answered(401), login, SyncProblem::wrongCredentials, false},
           {"login 429", "/v1/auth/login", answered(429), login, SyncProblem::rateLimited, false},
           {"login dropped", "/v1/auth/login", dropped, login, std::nullopt, false},
           {"recovery start 401", "/v1/auth/recover/start", answered(401), recovery, SyncProblem::wrongCredentials,
            false},
           {"recovery start dropped", "/v1/auth/recover/start", dropped, recovery, std::nullopt, false},
           {"recovery 500", "/v1/auth/recover", answered(500), recovery, SyncProblem::server, false},
           {"recovery dropped", "/v1/auth/recover", dropped, recovery, std::nullopt, false},
       }) {
    SCOPED_TRACE(c.name);
    // Used by the prelogin row alone. The login fails there before prepareLogin, so it has
    // prepared nothing and must leave this earlier recovery pending. The row after it expects
    // nothing pending, because its refused login does cancel.
    if (c.pendingBefore) wait(bridge::account::prepareRecoverStart(address, bridge::SecretText(recoveryKey)));
    // Set after the pending flow has been prepared and just before the flow under test starts.
    server.addFault(c.path, c.fault);
    if (c.problem) {
      EXPECT_EQ(problemOf(c.flow()), c.problem);
    } else {
      // With no HTTP answer there is no status to map, so okOrCancel passes the original error on
      // after cancelling.
      EXPECT_THROW(wait(c.flow()), NetworkError);
    }
    EXPECT_EQ(signInPending(), c.pendingBefore);
    EXPECT_FALSE(status().signedIn);
  }
  // The same login as in the failing rows now succeeds, which also shows that the cancelled
  // attempts left nothing in the way.
  wait(login());
  EXPECT_TRUE(status().signedIn) << "no fault is left over";
}

// The account is looked up locally before anything is sent. Most of these flows fail with
// signedOut; deletion alone ends without an error, since there is nothing to delete.
TEST_F(AccountFlows, SignedOutFlowsNeedingTheAccountFailOrDoNothingWithoutARequest) {
  useDevice(0);
  server.clearRequests();
  EXPECT_EQ(problemOf(service().deletion().cancel()), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service().accounts().devices()), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service().accounts().confirmPassphrase(bridge::SecretText(passphrase))), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service().accounts().rekey(bridge::SecretText(passphrase))), SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service().accounts().startPassphraseReset()), SyncProblem::signedOut);
  // Neither the id nor the secrets are valid, yet the result is signedOut, as the account check
  // comes before them.
  EXPECT_EQ(problemOf(service().accounts().revokeDevice(QStringLiteral("x"), bridge::SecretText(passphrase),
                                                        bridge::SecretText(passphrase))),
            SyncProblem::signedOut);
  EXPECT_EQ(problemOf(service().accounts().deleteAccount(bridge::SecretText(passphrase))), std::nullopt);
  EXPECT_TRUE(server.requests().isEmpty());
}

// Device 0 is signed in with an extra device on the server that the tests try to remove. `path` is
// the revoke address of that device, used both to set faults and to count requests.
class Revocation : public AccountFlows {
 protected:
  void SetUp() override {
    useDevice(0);
    recoveryKey = registerAccount(address);
    lostId = server.addDevice(address).id.toString(QUuid::WithoutBraces);
    path = QStringLiteral("/v1/devices/%1/revoke").arg(lostId);
    // Drops the traffic of the registration, so the counts in the tests begin with the revocation.
    server.clearRequests();
  }
  state::Future<void> revoke() {
    return service().accounts().revokeDevice(lostId, bridge::SecretText(passphrase), bridge::SecretText(recoveryKey));
  }
  // Asks the server and not the client, so a removal that was merely reported locally doesn't
  // count.
  bool lostStillListed() {
    const auto account = server.account(address);
    return std::any_of(account->devices.begin(), account->devices.end(),
                       [&](const auto &d) { return d.id.toString(QUuid::WithoutBraces) == lostId; });
  }

  const QString address = QStringLiteral("revoke@example.com");
  QString recoveryKey;
  QString lostId;
  QString path;
};

TEST_F(Revocation, WrongSecretsAreTheCoresToRefuseBeforeAnyRemoval) {
  useDevice(1);
  // A real recovery key of another account: well formed, so it is refused for not matching and not
  // for its shape. It is made on device 1 to keep device 0 signed in.
  const QString otherKey = registerAccount(QStringLiteral("other-revoke@example.com"));
  useDevice(0);
  struct Case {
    const char *name;
    QString passphraseText;
    QString recoveryKeyText;
    SyncProblem problem;
  };
  // Each row spoils one secret and leaves the other right, so the reported problem must name the
  // right one.
  for (const Case &c : std::initializer_list<Case>{
           {"passphrase", otherPassphrase, recoveryKey, SyncProblem::wrongPassphrase},
           {"recovery key", passphrase, otherKey, SyncProblem::wrongRecoveryKey},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problemOf(service().accounts().revokeDevice(lostId, bridge::SecretText(c.passphraseText),
                                                          bridge::SecretText(c.recoveryKeyText))),
              c.problem);
    EXPECT_FALSE(rotationPending());
  }
  // The rotation is refused while it is being prepared, so the revoke request is never sent in
  // either row.
  EXPECT_TRUE(requestsTo(path).isEmpty());
  EXPECT_TRUE(lostStillListed());
}

TEST_F(Revocation, AConflictIsTriedOnceMoreAfterASyncAndTwoFail) {
  // Two faults cover both attempts. A third attempt would reach the real server and succeed, so
  // the expected failure also proves that the flow stops at two.
  server.addFault(path, Fault::answer(409, "{}", 2));
  // Compared as a difference, so pulls made before the revocation don't count.
  int pullsBefore = requestsTo(QStringLiteral("/v1/sync/pull")).size();
  // The second 409 is no longer special and is mapped by its status like any other, which gives
  // the general server problem.
  EXPECT_EQ(problemOf(revoke()), SyncProblem::server);
  EXPECT_EQ(requestsTo(path).size(), 2);
  // A sync before each attempt, none after a rotation that was abandoned.
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/pull")).size() - pullsBefore, 2);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/prelogin")).size(), 2) << "each attempt prepares anew";
  EXPECT_FALSE(rotationPending()) << "the rotation was abandoned";
  EXPECT_TRUE(lostStillListed());

  server.clearRequests();
  // One fault only: the first attempt gets the 409 and the second reaches the server, so two
  // requests are expected again, this time with success.
  server.addFault(path, Fault::answer(409, "{}"));
  pullsBefore = requestsTo(QStringLiteral("/v1/sync/pull")).size();
  wait(revoke());
  EXPECT_EQ(requestsTo(path).size(), 2);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/prelogin")).size(), 2);
  // A sync before each attempt and one after the commit.
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/pull")).size() - pullsBefore, 3);
  EXPECT_FALSE(rotationPending()) << "committed";
  EXPECT_FALSE(lostStillListed());
}

// A dropped connection gives no status at all, so this covers the other branch of okOrCancel:
// abandon the prepared rotation, then rethrow the request's own error.
TEST_F(Revocation, ARequestWithoutAnAnswerAbandonsTheRotationAndPassesItsError) {
  // Qt's client sends once more when the connection closes early: both sends are dropped.
  server.addFault(path, Fault::dropBeforeApply(2));
  EXPECT_THROW(wait(revoke()), NetworkError);
  EXPECT_FALSE(rotationPending());
  EXPECT_TRUE(lostStillListed());
  // The faults were dropped before the server applied them, so the device is still there. The same
  // call can simply be made again, which it could not if the old rotation were still pending.
  wait(revoke());
  EXPECT_FALSE(lostStillListed());
}

// The ids hold characters that would change a URL: slashes, a query, a fragment, percent signs and
// dots. Each must reach the server as plain data of the one segment, or not be sent at all.
TEST_F(Revocation, AnIdIsOneSegmentOfTheRevokePathWhateverItHolds) {
  // "./" differs from ".." in that it can be sent: its slash is encoded, giving ".%2F", which is
  // no longer navigation. "%1%2" becomes "%251%252" and would also reveal a path built with
  // QString::arg.
  for (const QString &id : {QStringLiteral("../../auth/login"), QStringLiteral("a/b?c=d#e"), QStringLiteral("%1%2"),
                            QStringLiteral(".."), QStringLiteral("./")}) {
    SCOPED_TRACE(id.toStdString());
    server.clearRequests();
    // Two causes lead to the same kind of error: the server knows no device by these ids, and ".."
    // is refused before a request is built.
    EXPECT_THROW(
        wait(service().accounts().revokeDevice(id, bridge::SecretText(passphrase), bridge::SecretText(recoveryKey))),
        SyncFailure);
    EXPECT_FALSE(rotationPending());
    QStringList sent;
    for (const auto &request : server.requests()) {
      // The revocation also syncs and fetches keys, so only posts under the devices path are
      // collected. The encoded form is kept, because a decoded path would hide whether a slash was
      // escaped.
      if (request.method == "POST" && request.path.startsWith(QStringLiteral("/v1/devices/"))) {
        sent << request.encodedPath;
      }
    }
    if (id == QStringLiteral("..")) {
      EXPECT_TRUE(sent.isEmpty()) << "no encoding keeps it one plain segment";
      continue;
    }
    // The id arrives whole, as one segment under "/v1/devices/", with no query.
    ASSERT_EQ(sent.size(), 1) << sent.join(QLatin1Char(' ')).toStdString();
    const QString encoded = sent[0];
    EXPECT_TRUE(encoded.startsWith(QStringLiteral("/v1/devices/"))) << encoded.toStdString();
    EXPECT_TRUE(encoded.endsWith(QStringLiteral("/revoke"))) << encoded.toStdString();
    // The slashes before v1, devices, the id and revoke make four. An unescaped slash inside the
    // id, as in "a/b?c=d#e", would make five.
    EXPECT_EQ(encoded.count(QLatin1Char('/')), 4) << encoded.toStdString();
    // Decoding once must give back the exact id, which rules out both a cut at "?" or "#" and a
    // double encoding.
    EXPECT_EQ(QUrl::fromPercentEncoding(encoded.toUtf8()),
              QStringLiteral("/v1/devices/") + id + QStringLiteral("/revoke"));
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/login")).isEmpty());
  }
  EXPECT_TRUE(lostStillListed());
}

// The server's refusals of a secret, forced: authorised ones twice, since a 401 without a known
// code first refreshes the tokens and sends again.
TEST_F(AccountFlows, RefusalsOfTheSignedInFlowsFailWithTheirProblems) {
  const QString address = QStringLiteral("refusals@example.com");
  useDevice(0);
  registerAccount(address);
  // A refusal code that leads to the token refresh and second send described above, in contrast to
  // "passphrase_changed", which a later test shows is not retried.
  const QByteArray refused = R"({"code":"invalid_credentials"})";
  struct Case {
    const char *name;
    QString path;
    Fault fault;
    std::function<state::Future<void>()> flow;
    SyncProblem problem;
  };
  const auto secret = [](const QString &text) { return bridge::SecretText(text); };
  // The same 401 means different things by flow: a wrong passphrase for a change, confirmation or
  // deletion, and a wrong code for a reset or start over. The start-over row has a single fault
  // because that request is sent without a session and is not repeated. The device list is chained
  // with then() only to fit the table's void type.
  for (const Case &c : std::initializer_list<Case>{
           {"change 401", "/v1/auth/passphrase", Fault::answer(401, refused, 2),
            [&] { return service().accounts().changePassphrase(secret(passphrase), secret(otherPassphrase)); },
            SyncProblem::wrongPassphrase},
           {"change 429", "/v1/auth/passphrase", Fault::answer(429, "{}"),
            [&] { return service().accounts().changePassphrase(secret(passphrase), secret(otherPassphrase)); },
            SyncProblem::rateLimited},
           {"confirmation 401", "/v1/auth/passphrase/confirm", Fault::answer(401, refused, 2),
            [&] { return service().accounts().confirmPassphrase(secret(passphrase)); }, SyncProblem::wrongPassphrase},
           {"reset 401", "/v1/auth/passphrase/reset", Fault::answer(401, refused, 2),
            [&] { return service().accounts().resetPassphrase(QStringLiteral("123456"), secret(otherPassphrase)); },
            SyncProblem::wrongResetCode},
           {"reset start 500", "/v1/auth/passphrase/reset/start", Fault::answer(500, "{}"),
            [&] { return service().accounts().startPassphraseReset(); }, SyncProblem::server},
           {"deletion 401", "/v1/account/delete", Fault::answer(401, refused, 2),
            [&] { return service().accounts().deleteAccount(secret(passphrase)); }, SyncProblem::wrongPassphrase},
           {"deletion cancel 500", "/v1/account/reset/cancel", Fault::answer(500, "{}"),
            [&] { return service().deletion().cancel(); }, SyncProblem::server},
           {"start over 401", "/v1/auth/vault-reset", Fault::answer(401, refused),
            [&] { return service().accounts().startOver(address, QStringLiteral("123456")); },
            SyncProblem::wrongResetCode},
           {"start-over code 429", "/v1/auth/vault-reset/otp", Fault::answer(429, "{}"),
            [&] { return service().accounts().requestStartOverCode(address); }, SyncProblem::rateLimited},
           {"device list 500", "/v1/devices", Fault::answer(500, "{}"),
            [&] { return service().accounts().devices().then([](const QList<bridge::DeviceDto> &) {}); },
            SyncProblem::server},
       }) {
    SCOPED_TRACE(c.name);
    server.addFault(c.path, c.fault);
    EXPECT_EQ(problemOf(c.flow()), c.problem);
  }
  // A refused secret, even as a 401 seen twice, must not be taken for a lost session.
  EXPECT_TRUE(status().signedIn) << "no refusal signed the device out";
  EXPECT_TRUE(server.account(address).has_value());
}

// The same refusals as the server makes them: a wrong passphrase or code answered 401.
TEST_F(AccountFlows, TheServersOwnRefusalsOfAWrongPassphraseOrCodeReadAsTheirProblems) {
  const QString address = QStringLiteral("wrong-secret@example.com");
  useDevice(0);
  registerAccount(address);
  const auto secret = [](const QString &text) { return bridge::SecretText(text); };
  const QString notACode = QStringLiteral("not a code");
  struct Case {
    const char *name;
    std::function<state::Future<void>()> flow;
    SyncProblem problem;
  };
  // In the change row the current passphrase is the wrong one. The two code rows first request a
  // real code, so that the server has something to compare the wrong one with.
  for (const Case &c : std::initializer_list<Case>{
           {"change",
            [&] { return service().accounts().changePassphrase(secret(otherPassphrase), secret(otherPassphrase)); },
            SyncProblem::wrongPassphrase},
           {"confirmation", [&] { return service().accounts().confirmPassphrase(secret(otherPassphrase)); },
            SyncProblem::wrongPassphrase},
           {"deletion", [&] { return service().accounts().deleteAccount(secret(otherPassphrase)); },
            SyncProblem::wrongPassphrase},
           {"reset",
            [&] {
              // Waited for inside the flow, so a failure of this first request would surface here
              // and not be mistaken for the refusal under test.
              wait(service().accounts().startPassphraseReset());
              return service().accounts().resetPassphrase(notACode, secret(otherPassphrase));
            },
            SyncProblem::wrongResetCode},
           {"start over",
            [&] {
              wait(service().accounts().requestStartOverCode(address));
              return service().accounts().startOver(address, notACode);
            },
            SyncProblem::wrongResetCode},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(problemOf(c.flow()), c.problem);
  }
  EXPECT_TRUE(status().signedIn);
  EXPECT_TRUE(server.account(address).has_value());

  // A registration with a wrong e-mailed code.
  useDevice(1);
  const QString newcomer = QStringLiteral("newcomer@example.com");
  // Checks that the server does demand a code; otherwise the wrong one below would be accepted
  // unread.
  EXPECT_TRUE(wait(service().accounts().requestCode(newcomer)));
  const bridge::PreparedRegisterDto prepared =
      wait(service().accounts().prepareRegister(newcomer, secret(passphrase), notACode));
  // The same 401 that a login reports as wrongCredentials is a wrong code here, because
  // completeRegister passes that meaning to accountReplyOk.
  EXPECT_EQ(problemOf(service().accounts().completeRegister(prepared.request, std::nullopt)), SyncProblem::wrongCode);
  EXPECT_FALSE(server.account(newcomer).has_value());
  EXPECT_FALSE(status().signedIn);
}

// The passphrase entered may have been right a moment ago, so calling it wrong would mislead. The
// flow fails with the general credentials problem and leaves the notice standing, so the user can
// confirm again.
TEST_F(AccountFlows, AConfirmationMetByAnotherPassphraseChangeKeepsTheNotice) {
  useDevice(0);
  registerAccount(QStringLiteral("again@example.com"));
  // Set by hand in place of a real change on another device. It has to be true beforehand, or the
  // last check could not show that it was kept.
  service().notices().passphraseChangedNotice.set(true);
  // One fault is enough: this code is known to the client, so the request is not sent a second
  // time.
  server.addFault(QStringLiteral("/v1/auth/passphrase/confirm"),
                  Fault::answer(401, R"({"code":"passphrase_changed"})"));
  EXPECT_EQ(problemOf(service().accounts().confirmPassphrase(bridge::SecretText(passphrase))),
            SyncProblem::wrongCredentials);
  EXPECT_TRUE(service().notices().passphraseChangedNotice.value());
  // A refresh would be pointless here, since the refusal is about the passphrase and not about an
  // expired token.
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/refresh")).size(), 0);
}

}  // namespace
}  // namespace brimgorn::account_flows
