// The sign-in guard and the local-data choice: another account's kept data is added, erased (after
// the second question) or left untouched with the sign-in dropped; the question's words for a
// new account and for a recovery; the register form asks before it sends a code. The host of the
// local-data question asks once per pending choice, again only after a new report when the
// resolve failed, and right after its first frame when the choice was pending before it.
#include "app/src/ui/account/other_account.h"

#include <QDialog>
#include <QPushButton>
#include <QTabBar>

#include <gtest/gtest.h>

#include "app/l10n/texts/account.h"
#include "app/src/services/account_flows_fixture.h"
#include "app/src/ui/account/account_page.h"
#include "app/src/ui/account/account_test_support.h"
#include "app/src/ui/account/local_data_choice.h"
#include "bridge_client/api.h"

namespace brimgorn {
namespace {

using l10n::AccountTexts;
// Assertions compare with these entries rather than with literals, so rewording a text does not
// break them.
const AccountTexts &english = AccountTexts::of(l10n::Language::en);

class OtherAccountTest : public account_testing::AccountFormsTest {
 public:
  static inline const QString kept = QStringLiteral("kept@example.com");

  // Device 0 holds, signed out, the kept data of the account `kept` with the task "Buy milk";
  // the account `email` exists on the server.
  void keepAnotherAccountsData() {
    // `email` is registered from device 1, so that device 0 ends up holding only the data of
    // `kept`.
    useDevice(1);
    registerAccount(email);
    wait(service().session().signOut(true));
    useDevice(0);
    registerAccount(kept);
    const bridge::ListDto list = wait(bridge::app::createList(QStringLiteral("Errands")));
    wait(bridge::app::createTask(list.id, QStringLiteral("Buy milk")));
    // Signing out with false leaves the task on the device, which the assertion below confirms
    // before a test builds on it.
    wait(service().session().signOut(false));
    ASSERT_TRUE(wait(bridge::account::keptDataHasContent()));
    // Forgets the setup's own traffic, so that a test can expect no code request at all after its
    // first step.
    server.clearRequests();
  }
  // Task titles of all lists, flattened in list order. They are read from this device's core, so
  // the tests can call this while signed out too.
  QStringList titles() {
    QStringList out;
    const QList<bridge::ListDto> lists = wait(bridge::app::getLists());
    for (const bridge::ListDto &list : lists) {
      const QList<bridge::TaskDto> tasks = wait(bridge::app::getTasks(list.id));
      for (const bridge::TaskDto &task : tasks) out << task.title;
    }
    return out;
  }
  // Returns right after the click without waiting, since what follows differs by test: a question,
  // or a finished sign-in.
  void signInFromTheForm(const QString &address) {
    open([] { return new AccountPage; });
    screen().find<QTabBar>("account-tabs")->setCurrentIndex(1);
    enter("login-email", address);
    enter("login-passphrase", passphrase);
    screen().click("login-go");
  }
  // Polls, because the question opens only once the sign-in attempt has come back with the other
  // account's data.
  bool asking(const QString &dialog) {
    return eventually([&] { return screen().findOptional(dialog) != nullptr; });
  }
  bool gone(const QString &dialog) {
    return eventually([&] { return screen().findOptional(dialog) == nullptr; });
  }
};

// Cancel, add and erase run in a row on one device, each starting from the state the step before
// left, so the blocks cannot be reordered.
TEST_F(OtherAccountTest, KeptDataIsLeftAddedOrErasedAsAnswered) {
  keepAnotherAccountsData();
  signInFromTheForm(email);
  ASSERT_TRUE(asking("other-account"));
  EXPECT_EQ(screen().find<QPushButton>("other-account-add")->text(), english.addToThisAccount);
  screen().click("other-account-cancel");
  // The button being enabled again shows that the guarded sign-in has ended, so the checks below
  // do not run ahead of the cancel.
  ASSERT_TRUE(eventually([&] { return screen().find<QPushButton>("login-go")->isEnabled(); }));
  EXPECT_FALSE(status().signedIn) << "cancel: signed out";
  EXPECT_EQ(titles(), QStringList{"Buy milk"}) << "cancel: the kept data untouched";
  EXPECT_TRUE(notices().isEmpty());
  EXPECT_FALSE(account_flows::coreSignInPending(passphrase)) << "cancel: the sign-in dropped";

  // The form still holds the address and passphrase, so one click starts the whole sign-in again.
  screen().click("login-go");
  ASSERT_TRUE(asking("other-account"));
  screen().click("other-account-add");
  ASSERT_TRUE(eventually([&] { return notices().contains(english.syncIsOn); }));
  wait(service().run().syncNow());  // joins the sync that followed the sign-in
  EXPECT_TRUE(status().signedIn);
  EXPECT_EQ(status().email, email);
  EXPECT_EQ(titles(), QStringList{"Buy milk"}) << "add: the data joined the account";

  // Signed out again, the data kept is now this account's: signing in to the other one asks.
  wait(service().session().signOut(false));
  signInFromTheForm(kept);
  ASSERT_TRUE(asking("other-account"));
  screen().click("other-account-erase");
  ASSERT_TRUE(asking("erase-kept"));
  screen().click("erase-kept-cancel");
  // A refused confirmation makes askKeptData go round its loop, which opens dialog 1 afresh.
  ASSERT_TRUE(asking("other-account")) << "Cancel in the second question asks the first again";
  EXPECT_EQ(titles(), QStringList{"Buy milk"});
  screen().click("other-account-erase");
  ASSERT_TRUE(asking("erase-kept"));
  screen().click("erase-kept-erase");
  // The notice of the earlier add is still in the list, so contains() would pass at once; the
  // second sign-in is finished only when the count reaches 2.
  ASSERT_TRUE(eventually([&] { return notices().count(english.syncIsOn) == 2; }));
  wait(service().run().syncNow());
  EXPECT_EQ(status().email, kept);
  // Read after syncNow, so the empty list also shows that the sync did not bring the task back.
  EXPECT_EQ(titles(), QStringList()) << "erase: gone from this device";
}

// Calls askKeptData directly with no sign-in behind it, so only the wording and the returned
// answer are under test.
TEST_F(OtherAccountTest, TheQuestionNamesTheNewAccountAndARecoveryAddsASentence) {
  QWidget *page = open([] { return new QWidget; });
  struct Case {
    const char *what;
    other_account::Flags flags;
    QString add;
    QString text;
  };
  // Joined as askAboutKept joins it: the usual text, a blank line, then the extra sentence.
  const QString recovering = english.otherDataText + QStringLiteral("\n\n") + english.otherDataRecovering;
  for (const Case &c : {Case{"sign in", {}, english.addToThisAccount, english.otherDataText},
                        Case{"register", {.newAccount = true}, english.addToNewAccount, english.otherDataText},
                        Case{"recover", {.recovering = true}, english.addToThisAccount, recovering}}) {
    SCOPED_TRACE(c.what);
    // The future is kept so that its result can be read after the dialog has closed.
    state::Future<std::optional<KeptChoice>> answer = other_account::askKeptData(page, c.flags);
    ASSERT_TRUE(asking("other-account"));
    EXPECT_EQ(screen().find<QPushButton>("other-account-add")->text(), c.add);
    EXPECT_EQ(label("other-account-text"), c.text);
    // Plain text keeps the two line feeds as a blank line; rich text would fold them into a space.
    EXPECT_EQ(screen().find<QLabel>("other-account-text")->textFormat(), Qt::PlainText);
    // Escape ends the question with an empty answer, which askKeptData returns without opening
    // dialog 2.
    screen().press(Qt::Key_Escape, {}, screen().find("other-account"));
    ASSERT_TRUE(gone("other-account"));
    ASSERT_TRUE(answer.isSettled());
    EXPECT_FALSE(answer.get().has_value()) << "closed without an answer";
  }
  state::Future<std::optional<KeptChoice>> orphan = other_account::askKeptData(page, {});
  ASSERT_TRUE(asking("other-account"));
  // Popping takes away the context page while the question is open. Deleting the dialog then ends
  // the wait, and the answer has to be empty with no further dialog.
  navigator().pop();
  screen().settle();
  delete screen().find("other-account");
  ASSERT_TRUE(eventually([&] { return orphan.isSettled(); }));
  EXPECT_FALSE(orphan.get().has_value()) << "the screen went";

  // The earlier page was popped, so the dialogs below need a new context.
  QWidget *base = open([] { return new QWidget; });
  dialogShots("dialog-1", "other-account", [&] { other_account::askKeptData(base, {.recovering = true}); });
  // Dialog 2 has no entry of its own: it is reached by choosing erase in dialog 1.
  dialogShots("dialog-2", "erase-kept", [&] {
    other_account::askKeptData(base, {});
    ASSERT_TRUE(asking("other-account"));
    screen().click("other-account-erase");
  });
}

TEST_F(OtherAccountTest, CancellingTheQuestionBeforeACodeSendsNoCodeAndTheNextSendAsksAgain) {
  keepAnotherAccountsData();
  const QString address = QStringLiteral("fresh@example.com");
  noteAccount(address);
  open([] { return new AccountPage; });
  fillRegister(address, passphrase);
  screen().click("register-go");
  ASSERT_TRUE(asking("other-account"));
  // This label shows that the register form passes newAccount to the guard.
  EXPECT_EQ(screen().find<QPushButton>("other-account-add")->text(), english.addToNewAccount);
  screen().click("other-account-cancel");
  ASSERT_TRUE(eventually([&] { return screen().find<QPushButton>("register-go")->isEnabled(); }));
  // Holds only because the setup cleared the request log after its own registrations.
  EXPECT_TRUE(requestsTo("/v1/auth/otp").isEmpty());
  EXPECT_TRUE(notices().isEmpty());
  screen().click("register-go");
  ASSERT_TRUE(asking("other-account")) << "asked again";
  screen().click("other-account-add");
  ASSERT_TRUE(eventually([&] { return screen().find("register-code-section")->isVisible(); }));
  screen().click("register-new-code");
  // One request comes from the send that followed the add answer and one from the new-code button,
  // which makes 2.
  ASSERT_TRUE(eventually([&] { return requestsTo("/v1/auth/otp").size() == 2; }));
  // Checked once the second request is on record: a question asked before that send would still be
  // open, as nothing here answers it.
  EXPECT_EQ(screen().findOptional("other-account"), nullptr) << "an answer is not asked for again";
}

// ---- the local-data choice ----

class LocalDataChoiceTest : public OtherAccountTest {
 public:
  // Each answer handed to the resolver, in order: true for add, false for discard.
  std::vector<bool> resolved;
  // Read when the resolver is called, so a test can change it while the host is open.
  bool refuse = false;
  // When set, the core's answer waits for it.
  std::optional<state::Promise<void>> answer;

  LocalDataChoiceHost *openHost() {
    auto *host = static_cast<LocalDataChoiceHost *>(open(
        [] {
          auto *child = new QWidget;
          child->setObjectName(QStringLiteral("home-content"));
          return new LocalDataChoiceHost(child);
        },
        {local_data_choice::localDataResolverProvider.overrideWithValue(local_data_choice::Resolver([this](bool keep) {
          // Recorded before the outcome is chosen, so refused calls count too.
          resolved.push_back(keep);
          // A held answer takes precedence over `refuse`.
          if (answer) return answer->future();
          return refuse ? state::Future<void>::failed(std::make_exception_ptr(std::runtime_error("refused")))
                        : state::Future<void>::ready();
        }))}));
    // Lets the check after the first frame run now, so that later dialogs come from the reports of
    // the test.
    screen().settle();
    return host;
  }
  // A sync report asking for the choice.
  void report() {
    SyncNotices &n = service().notices();
    n.localChoicePending.set(true);
    // The flag may already be true, and setting it again is no change; raising the counter, say
    // from 1 to 2, is one, so each report reaches the host.
    n.localChoiceAsks.set(n.localChoiceAsks.value() + 1);
    screen().settle();
  }
  // Counts visible top-level windows, since a lookup by name could not tell one dialog from two.
  int dialogs() {
    int count = 0;
    for (QWidget *top : QApplication::topLevelWidgets()) count += top->objectName() == "local-data" && top->isVisible();
    return count;
  }
};

TEST_F(LocalDataChoiceTest, OneQuestionPerPendingChoiceAndItsAnswerGoesToTheCore) {
  LocalDataChoiceHost *host = openHost();
  EXPECT_EQ(dialogs(), 0);
  report();
  report();
  ASSERT_EQ(dialogs(), 1) << "two reports while it is open: one dialog";
  EXPECT_TRUE(host->asking());
  EXPECT_EQ(label("local-data-text"), english.localDataText);
  // Unlike dialog 1, this question has to be answered with one of its buttons.
  screen().press(Qt::Key_Escape, {}, screen().find("local-data"));
  EXPECT_EQ(dialogs(), 1) << "Escape does not close it";
  screen().click("local-data-add");
  ASSERT_TRUE(eventually([&] { return !host->asking(); }));
  EXPECT_EQ(resolved, std::vector<bool>{true});
  EXPECT_FALSE(service().notices().localChoicePending.value());

  report();
  ASSERT_EQ(dialogs(), 1);
  screen().click("local-data-discard");
  ASSERT_TRUE(eventually([&] { return !host->asking(); }));
  // The list keeps the first round's answer, so true is followed by the discard's false.
  EXPECT_EQ(resolved, (std::vector<bool>{true, false}));
}

TEST_F(LocalDataChoiceTest, AFailedResolveAsksAgainOnlyAtTheNextReport) {
  LocalDataChoiceHost *host = openHost();
  refuse = true;
  report();
  screen().click("local-data-add");
  // asking() falls after a failed resolve as well, so the flag is checked separately below.
  ASSERT_TRUE(eventually([&] { return !host->asking(); }));
  EXPECT_EQ(dialogs(), 0);
  EXPECT_TRUE(service().notices().localChoicePending.value()) << "still pending";
  EXPECT_TRUE(notices().isEmpty()) << "no failure text";
  screen().settle();
  EXPECT_EQ(dialogs(), 0) << "not before the next report";
  // Nor when the home page or its window shows again.
  host->hide();
  host->show();
  screen().window().hide();
  screen().window().show();
  // Waits until the window is really on screen; otherwise the check for no dialog could pass too
  // early.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&screen().window()));
  screen().settle();
  EXPECT_EQ(dialogs(), 0) << "not when it shows again";
  refuse = false;
  report();
  ASSERT_EQ(dialogs(), 1);
  screen().click("local-data-add");
  // Waits for the flag rather than for asking(), because only a resolve that succeeded lowers it.
  ASSERT_TRUE(eventually([&] { return !service().notices().localChoicePending.value(); }));
  // The first true is the refused call, the second the accepted one.
  EXPECT_EQ(resolved, (std::vector<bool>{true, true}));
}

TEST_F(LocalDataChoiceTest, AChoicePendingBeforeTheHostIsAskedAfterItsFirstFrame) {
  // No host is listening yet, so only the check after the first frame can find this choice.
  report();
  openHost();
  EXPECT_TRUE(eventually([&] { return dialogs() == 1; }));
  // Deleting the dialog gives no answer, so the flag stays raised for the steps that follow.
  delete screen().find("local-data");
  screen().settle();

  // A host built before it shows (the home page built again) asks once its first frame is up.
  navigator().pop();
  screen().settle();
  // Built outside the navigator and not shown, so it already listens to reports but has had no
  // first frame.
  auto *hidden = new LocalDataChoiceHost(new QWidget);
  hidden->setObjectName(QStringLiteral("later-host"));
  // Lowered first, so that the report changes the flag as well as the counter.
  service().notices().localChoicePending.set(false);
  report();
  screen().settle();
  EXPECT_EQ(dialogs(), 0) << "not before its first frame";
  navigator().push(hidden);
  EXPECT_TRUE(eventually([&] { return dialogs() == 1; }));
  delete screen().find("local-data");
  screen().settle();

  // A report while another page covers the home page asks at once, wherever the user is; one
  // while the window is closed asks once it shows again.
  hidden->hide();
  service().notices().localChoicePending.set(false);
  report();
  // No polling is needed, since report() settles the screen before it returns.
  EXPECT_EQ(dialogs(), 1) << "asked over the page that covers it";
  delete screen().find("local-data");
  screen().settle();
  // The host is shown again first, so that the closed window is the only thing holding the next
  // question back.
  hidden->show();
  screen().window().hide();
  service().notices().localChoicePending.set(false);
  report();
  EXPECT_EQ(dialogs(), 0) << "not over a closed window";
  screen().window().show();
  EXPECT_TRUE(eventually([&] { return dialogs() == 1; }));
  delete screen().find("local-data");
  screen().settle();
  dialogShots("dialog-3", "local-data", [&] {
    service().notices().localChoicePending.set(false);
    report();
  });
}

TEST_F(LocalDataChoiceTest, AnAnswerTheCoreTookIsCarriedThroughWhenTheHostGoes) {
  registerAccount();
  // With no report so far, one that exists at the end proves that a sync ran after the answer.
  ASSERT_FALSE(service().run().lastReport().has_value());
  // Must be set before the click, so that the resolver returns a future that stays open.
  answer.emplace();
  LocalDataChoiceHost *host = openHost();
  report();
  screen().click("local-data-add");
  ASSERT_EQ(resolved, std::vector<bool>{true});
  // The host goes while the resolve is still pending, so lowering the flag and syncing have to
  // work without it.
  delete host;
  screen().settle();
  answer->resolve();
  EXPECT_TRUE(eventually([&] { return !service().notices().localChoicePending.value(); })) << "the flag is lowered";
  EXPECT_TRUE(eventually([&] { return service().run().lastReport().has_value(); })) << "and a sync runs";
}

}  // namespace
}  // namespace brimgorn
