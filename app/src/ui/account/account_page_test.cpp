// The account page's forms on the test server: the input rules of each form, the failure table,
// registration through the recovery key page, sign-in and recovery ending in "Sync is on.", and
// passphrases typed in another Unicode form.
#include "app/src/ui/account/account_page.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include "app/l10n/texts/account.h"
#include "app/l10n/texts/sync.h"
#include "app/src/services/account_flows_fixture.h"
#include "app/src/ui/account/account_test_support.h"
#include "app/src/ui/account/internal/account_parts.h"
#include "app/src/ui/account/recovery_key_page.h"
#include "app/src/ui/theme/ink.h"

namespace brimgorn {
namespace {

using account_page::looksLikeEmail;
using l10n::AccountTexts;
using l10n::SyncTexts;
using Fault = testing::TestServer::Fault;

// Expected wording is read from the same English tables the app uses, so a reworded text does not
// break these tests. The comparisons hold only while the page under test is shown in English. Both
// references are bound during static initialisation, so the two lookups by language have to work
// before main starts.
const AccountTexts &en = AccountTexts::of(l10n::Language::en);
const SyncTexts &syncEn = SyncTexts::of(l10n::Language::en);

TEST(LooksLikeEmail, AcceptsAndRefusesTheDocumentedForms) {
  struct Case {
    const char *text;
    bool looks;
  };
  for (const Case &c : std::initializer_list<Case>{{"a@b.c", true},
                                                   {"  name@example.com\t", true},
                                                   {"name@mail.example.co.uk", true},
                                                   {"first.last@example.com", true},
                                                   {"name@example", false},
                                                   {"name@exa mple.com", false},
                                                   {"na me@example.com", false},
                                                   {"name@@example.com", false},
                                                   {"name@a@b.com", false},
                                                   {"@example.com", false},
                                                   {"name@.com", false},
                                                   {"name@example.", false},
                                                   {"", false}}) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looksLikeEmail(QString::fromUtf8(c.text)), c.looks);
  }
  const l10n::AppLocalizationsEn english;
  // Two blanks trim to nothing, and looksLikeEmail refuses an empty text, yet no error is due.
  // Emptiness therefore has to be decided before the address is judged, or an untouched field
  // would open with an error under it.
  EXPECT_FALSE(account_page::emailError(english, "  ").has_value());
  EXPECT_EQ(account_page::emailError(english, "name@example"), en.emailError);
}

TEST(VerificationCode, IsSixDigitsOnceTrimmed) {
  // Eight characters are typed here, but six digits remain once the blanks are gone. The refusals
  // below cover one digit too few, a letter within the right length, and one digit too many.
  EXPECT_TRUE(account_page::isCode(" 123456 "));
  EXPECT_FALSE(account_page::isCode("12345"));
  EXPECT_FALSE(account_page::isCode("12345a"));
  EXPECT_FALSE(account_page::isCode("1234567"));
}

using AccountPageTest = account_testing::AccountFormsTest;

TEST_F(AccountPageTest, TheRegisterFormFollowsEachKeystroke) {
  open([] { return new AccountPage; });
  EXPECT_TRUE(screen().find("register-form")->isVisible()) << "the register tab opens first";
  // A QPointer turns null when its widget is destroyed. A form rebuilt by shots() would therefore
  // fail the comparison below, even if the new button happened to get the old one's address.
  QPointer<QWidget> go0 = screen().find("register-go");
  // Focus is placed before the shots so that the check after them can tell whether the field kept
  // it. A user who changes language or theme while typing must not lose the cursor.
  screen().find("register-email")->setFocus();
  shots("register-empty");
  EXPECT_EQ(go0.data(), screen().find("register-go")) << "a change of language or theme keeps the widgets";
  EXPECT_EQ(QApplication::focusWidget(), screen().find("register-email"));
  // This pointer is used down to the end of the test, across further shots, which works only
  // because the form keeps its widgets.
  auto *go = screen().find<QPushButton>("register-go");
  EXPECT_EQ(go->text(), en.sendCode);

  enter("register-email", "name@example");
  EXPECT_EQ(label("register-email-error"), en.emailError);
  enter("register-email", "  name@example.com ");
  // The label is trimmed before the comparison, so one that holds nothing but blanks also counts
  // as showing no error.
  EXPECT_EQ(label("register-email-error").trimmed(), QString()) << "blanks around are trimmed";
  EXPECT_FALSE(screen().find("register-strength")->isVisible()) << "no meter while the passphrase is empty";

  struct Case {
    const char *passphrase;
    passphrase::Strength strength;
    bool enabled;
  };
  // "kettles" and "kettle!" have the same length and differ only in the last character, which
  // moves the result from noSymbol to good. Neither noSymbol nor tooWeak is enough to enable the
  // button; good is the lowest result here that does.
  for (const Case &c : std::initializer_list<Case>{{"kettles", passphrase::Strength::noSymbol, false},
                                                   {"kettle", passphrase::Strength::tooWeak, false},
                                                   {"kettle!", passphrase::Strength::good, true}}) {
    SCOPED_TRACE(c.passphrase);
    enter("register-passphrase", c.passphrase);
    // The repeat always equals the passphrase in this loop, and the e-mail is already valid, so
    // strength alone decides whether the button is enabled.
    enter("register-repeat", c.passphrase);
    auto *meter = screen().find<account::StrengthMeter>("register-strength");
    EXPECT_TRUE(meter->isVisible());
    EXPECT_EQ(meter->strength(), c.strength);
    // The comparison depends on the order in which Strength declares its values: whatever sorts
    // below good gets the error colour. A new value put in the wrong place would change the
    // label's colour without any error from the compiler.
    const QColor expected =
        c.strength < passphrase::Strength::good ? theme::of(meter).colors.error : theme::of(meter).lantern.done;
    EXPECT_EQ(screen().find("register-strength-label")->palette().color(QPalette::WindowText), expected);
    EXPECT_EQ(go->isEnabled(), c.enabled);
    if (c.strength == passphrase::Strength::noSymbol) shots("register-no-symbol");
  }
  // The passphrase is still "kettle!" from the last row, which is good. "kettle?" has the same
  // length, so what disables the button here is the differing text, not strength or length.
  enter("register-repeat", "kettle?");
  EXPECT_TRUE(screen().find("register-repeat-error")->isVisible());
  EXPECT_EQ(label("register-repeat-error"), en.doesNotMatch);
  EXPECT_FALSE(go->isEnabled());
  shots("register-mismatch");
  enter("register-repeat", "kettle!");
  EXPECT_FALSE(screen().find("register-repeat-error")->isVisible());
  enter("register-passphrase", "correct horse battery staple #42");
  enter("register-repeat", "correct horse battery staple #42");
  EXPECT_EQ(screen().find<account::StrengthMeter>("register-strength")->strength(), passphrase::Strength::strong);
  EXPECT_EQ(screen().find<QLineEdit>("register-passphrase")->echoMode(), QLineEdit::Password);
  shots("register-filled-strong");
  // One eye serves both fields: the first click shows the passphrase and its repeat together, the
  // second hides them again. Were the repeat left out, the user could not compare the two by
  // sight.
  screen().click("register-eye");
  EXPECT_EQ(screen().find<QLineEdit>("register-passphrase")->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(screen().find<QLineEdit>("register-repeat")->echoMode(), QLineEdit::Normal);
  screen().click("register-eye");
  EXPECT_EQ(screen().find<QLineEdit>("register-repeat")->echoMode(), QLineEdit::Password);
}

TEST_F(AccountPageTest, ARegistrationGoesThroughTheCodeAndTheRecoveryKeyToSyncIsOn) {
  const QString address = QStringLiteral("new@example.com");
  noteAccount(address);
  open([] { return new AccountPage; });
  fillRegister(address, passphrase);
  screen().click("register-go");
  // The section appears only after the server has answered the request for a code, hence the
  // polling. The ASSERT stops the test here, since the steps below need a code that was really
  // issued.
  ASSERT_TRUE(eventually([&] { return screen().find("register-code-section")->isVisible(); }));
  EXPECT_EQ(label("register-code-sent"), en.codeSent.arg(address));
  auto *go = screen().find<QPushButton>("register-go");
  EXPECT_EQ(go->text(), en.continueButton);
  EXPECT_FALSE(go->isEnabled()) << "no code yet";
  // The code is read from the test server, which takes the place of opening the mail.
  const QString code = server.code(address);
  enter("register-code", code.left(5));
  EXPECT_FALSE(go->isEnabled()) << "five digits";
  // Five digits and a letter make six characters, so a check of length alone would let this
  // through.
  enter("register-code", code.left(5) + "a");
  EXPECT_FALSE(go->isEnabled()) << "a letter";
  EXPECT_EQ(screen().find<QLineEdit>("register-code")->maxLength(), 6);
  enter("register-code", code);
  EXPECT_TRUE(go->isEnabled());
  shots("register-code");

  // Another address hides the section; the address it was sent to shows it again, code kept.
  enter("register-email", QStringLiteral("nex@example.com"));
  EXPECT_FALSE(screen().find("register-code-section")->isVisible());
  EXPECT_EQ(go->text(), en.sendCode);
  enter("register-email", QStringLiteral(" ") + address);
  EXPECT_TRUE(screen().find("register-code-section")->isVisible());
  EXPECT_EQ(screen().find<QLineEdit>("register-code")->text(), code);

  screen().click("register-go");
  ASSERT_TRUE(eventually([&] { return screen().findOptional("recovery-key-page") != nullptr; }));
  // The whole list is compared, so this also proves that nothing touched the setting before the
  // key page opened. The matching check at the end expects exactly one more call, which lifts the
  // protection once the page has gone.
  EXPECT_EQ(secureHost.calls, QStringList{"setSecure:true"}) << "the key page hides the window from captures";
  const QString key = shownKey();
  noteSecret(key);
  retypeAndCreate();

  // Two things are awaited together: depth 1 means that the key page and the account page have
  // both closed, and the notice means that the common ending of a sign-in was reached.
  ASSERT_TRUE(eventually([&] { return navigator().depth() == 1 && notices().contains(en.syncIsOn); }));
  wait(service().run().syncNow());  // joins the sync that followed the sign-in
  EXPECT_TRUE(status().signedIn);
  EXPECT_EQ(status().email, address);
  EXPECT_EQ(secureHost.calls, (QStringList{"setSecure:true", "setSecure:false"}));
  EXPECT_TRUE(server.account(address).has_value());
}

TEST_F(AccountPageTest, WithoutACodeNeededTheFormGoesStraightToTheRecoveryKey) {
  server.setCodeRequired(false);
  const QString address = QStringLiteral("nocode@example.com");
  noteAccount(address);
  open([] { return new AccountPage; });
  fillRegister(address, passphrase);
  screen().click("register-go");
  ASSERT_TRUE(eventually([&] { return screen().findOptional("recovery-key-page") != nullptr; }));
  noteSecret(shownKey());
  // Going back from the key page does not close it at once: a question comes first, and only its
  // leave button gives the sign-up up. Depth 2 afterwards means the first page with the account
  // page on top.
  navigator().back();
  ASSERT_TRUE(eventually([&] { return screen().findOptional("cancel-sign-up") != nullptr; }));
  screen().click("cancel-sign-up-leave");
  ASSERT_TRUE(eventually([&] { return navigator().depth() == 2; }));
  EXPECT_FALSE(screen().find("register-code-section")->isVisible()) << "no code section was ever shown";
  // The form counts as busy for as long as the key page it opened is there, not just until the
  // keys are made. Leaving that page has to end the busy state, or the form could not be sent
  // again.
  EXPECT_TRUE(screen().find<QPushButton>("register-go")->isEnabled()) << "busy ended with the key page";
}

TEST_F(AccountPageTest, EachFailureShowsItsNoticeAndAFailedRequestKeepsTheForm) {
  struct Case {
    const char *name;
    std::function<void()> fault;
    QString notice;
  };
  const QString otp = QStringLiteral("/v1/auth/otp");
  // A row carries its fault as a function, so the fault is added only when that row's turn comes
  // and meets that row's click. The last two rows expect the same notice: a closed connection and
  // a late answer are both network problems to the user.
  const std::vector<Case> cases = {
      {"401", [this, otp] { server.addFault(otp, Fault::answer(401, "{}")); }, syncEn.wrongCredentials},
      {"429", [this, otp] { server.addFault(otp, Fault::answer(429, "{}")); }, syncEn.rateLimited},
      {"500", [this, otp] { server.addFault(otp, Fault::answer(500, "{}")); }, syncEn.serverProblem},
      {"no answer",
       [this, otp] {
         // The network client sends a request again once when a kept connection closes unanswered.
         server.addFault(otp, Fault::dropBeforeApply(2));
       },
       syncEn.networkProblem},
      {"time-out", [this, otp] { server.addFault(otp, Fault::delayed(std::chrono::seconds(2))); },
       syncEn.networkProblem},
  };
  open([] { return new AccountPage; });
  fillRegister(QStringLiteral("fail@example.com"), passphrase);
  // One form serves the whole table and is filled once. A row can therefore only pass if the
  // failure before it left the fields filled and the button usable.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    c.fault();
    // Notices pile up over the rows and two neighbouring rows expect the same text, so a search
    // for the text could be satisfied by the earlier one. Counting shows that this click produced
    // a notice of its own.
    const qsizetype before = notices().size();
    const qsizetype sent = requestsTo(otp).size();
    screen().click("register-go");
    auto *go = screen().find<QPushButton>("register-go");
    if (std::string_view(c.name) == "time-out") {
      // The answer is late: the form is busy meanwhile (other answers may land within the click).
      EXPECT_FALSE(go->isEnabled());
      EXPECT_EQ(go->text(), en.creatingKeys) << "the form's one busy text";
      shots("register-busy");
      // The clock may move only once the request has reached the server. Moved earlier, the 30
      // seconds could pass before the request was under way, and the time-out under test would not
      // be the one that ends it.
      ASSERT_TRUE(eventually([&] { return requestsTo(otp).size() > sent; }));
      clock.advance(std::chrono::seconds(30));
    }
    ASSERT_TRUE(eventually([&] { return notices().size() > before; }));
    EXPECT_EQ(notices().back(), c.notice);
    EXPECT_TRUE(go->isEnabled()) << "busy ends after a failure";
    EXPECT_FALSE(screen().find("register-code-section")->isVisible());
    EXPECT_EQ(screen().find<QLineEdit>("register-email")->text(), QStringLiteral("fail@example.com"));
  }
}

TEST_F(AccountPageTest, ARefusedCodeKeepsTheKeyPageWithItsErrorLine) {
  const QString address = QStringLiteral("refused@example.com");
  ASSERT_TRUE(reachKeyPage(address));
  server.addFault(QStringLiteral("/v1/auth/register"), Fault::answer(401, "{}"));
  // Holding the answer keeps the page in its busy state for as long as the checks need. The
  // refusal added above takes effect only after release(), so busy and refused are seen one after
  // the other.
  gate().hold(QStringLiteral("/v1/auth/register"));
  retypeAndCreate();
  ASSERT_TRUE(eventually([&] { return gate().waiting() == 1; }));
  EXPECT_FALSE(screen().find("create-account")->isEnabled());
  EXPECT_TRUE(screen().find("create-account-busy")->isVisible()) << "a ring in place of the label";
  shots("key-busy");
  gate().release();
  ASSERT_TRUE(eventually([&] { return screen().find("recovery-error")->isVisible(); }));
  // The same status 401 has two meanings: on the request for a code it gives the wrongCredentials
  // notice, but here it means a wrong code and is shown on the key page itself. The page stays
  // open because closing it would lose the recovery key the user has just copied.
  EXPECT_EQ(label("recovery-error"), syncEn.wrongCode);
  EXPECT_TRUE(screen().find<QPushButton>("create-account")->isEnabled()) << "the user may press it again";
  EXPECT_NE(screen().findOptional("recovery-key-page"), nullptr);
  EXPECT_FALSE(status().signedIn);
  shots("key-refused", &screen().window());
}

TEST_F(AccountPageTest, AnAccountMadeButNotFinishedHereClosesTheKeyPageAndAsksToSignIn) {
  const QString address = QStringLiteral("unsaved@example.com");
  ASSERT_TRUE(reachKeyPage(address));
  // The server makes the account, but its answer is nothing this device can finish a sign-in with.
  server.addFault(QStringLiteral("/v1/auth/register"), Fault::rewritten([](const QByteArray &) { return "{}"; }));
  retypeAndCreate();
  ASSERT_TRUE(eventually([&] { return notices().contains(en.accountCreatedSignIn); }));
  EXPECT_EQ(navigator().depth(), 2) << "the key page closed, the account page stays";
  // The account exists on the server although the device is signed out. That is why the user is
  // told to sign in: registering the same address again would not be the way forward.
  EXPECT_TRUE(server.account(address).has_value());
  EXPECT_FALSE(status().signedIn);
  EXPECT_FALSE(screen().find("register-code-section")->isVisible()) << "the code is forgotten";
  EXPECT_EQ(screen().find<QPushButton>("register-go")->text(), en.sendCode);
  EXPECT_TRUE(screen().find<QPushButton>("register-go")->isEnabled());
  EXPECT_EQ(screen().find<QLineEdit>("register-email")->text(), address) << "the rest of the form stays";
}

TEST_F(AccountPageTest, ARegisterFormThatGoesWhileTheKeysAreMadeDropsThemOnceMade) {
  const QString address = QStringLiteral("gone@example.com");
  noteAccount(address);
  open([] { return new AccountPage; });
  fillRegister(address, passphrase);
  screen().click("register-go");
  ASSERT_TRUE(eventually([&] { return screen().find("register-code-section")->isVisible(); }));
  enter("register-code", server.code(address));
  // No settling after the click: the page goes while the core is still making the keys.
  QTest::mouseClick(screen().find("register-go"), Qt::LeftButton);
  // This guards the point of the test: the page must go while the keys are still being made. Had
  // they been finished already, the checks below would pass without trying the case.
  ASSERT_EQ(screen().find<QPushButton>("register-go")->text(), en.creatingKeys);
  navigator().pop();
  screen().settle();
  ASSERT_EQ(screen().findOptional("register-form"), nullptr);
  // Waits until the work begun for the closed form has run to its end. Checked any earlier, the
  // missing key page would prove nothing, as it might still have opened a moment later.
  wait(service().accounts().stepsRun());
  EXPECT_EQ(screen().findOptional("recovery-key-page"), nullptr);
  EXPECT_FALSE(account_flows::coreSignInPending(passphrase)) << "the keys made for the gone form left the core";
}

TEST_F(AccountPageTest, SignInEndsWithSyncIsOnAndReturnOnlyGoesWhenTheButtonCould) {
  // Registering and then signing out leaves an account on the server and a device without one,
  // which is where a sign-in starts.
  registerAccount();
  wait(service().session().signOut(true));
  open([] { return new AccountPage; });
  screen().find<QTabBar>("account-tabs")->setCurrentIndex(1);
  screen().settle();
  shots("login-empty");
  enter("login-email", "sync@example");
  enter("login-passphrase", passphrase);
  // The key goes to the passphrase field, not to the button, so a disabled button does not stop it
  // by itself. The form has to apply the button's condition to Return as well; "sync@example" has
  // no dot after the "@" and must send nothing.
  screen().press(Qt::Key_Return, {}, screen().find("login-passphrase"));
  EXPECT_TRUE(requestsTo("/v1/auth/prelogin").isEmpty()) << "Return with an invalid e-mail does nothing";
  enter("login-email", email);
  shots("login-filled");
  gate().hold(QStringLiteral("/v1/auth/prelogin"));
  screen().press(Qt::Key_Return, {}, screen().find("login-passphrase"));
  ASSERT_TRUE(eventually([&] { return gate().waiting() == 1; }));
  EXPECT_EQ(screen().find<QPushButton>("login-go")->text(), en.unlocking);
  EXPECT_FALSE(screen().find<QPushButton>("login-pair")->isEnabled());
  EXPECT_FALSE(screen().find<QPushButton>("login-forgot")->isEnabled());
  shots("login-busy");
  // The first sign-in is still held at the gate when Return comes again. A form that started a
  // second one would show up below as two requests to the login path instead of one.
  screen().press(Qt::Key_Return, {}, screen().find("login-passphrase"));
  gate().release();
  ASSERT_TRUE(eventually([&] { return navigator().depth() == 1 && notices().contains(en.syncIsOn); }));
  wait(service().run().syncNow());  // joins the sync that followed the sign-in
  EXPECT_EQ(requestsTo("/v1/auth/login").size(), 1) << "Return while busy did nothing";
  EXPECT_TRUE(status().signedIn);
}

TEST_F(AccountPageTest, AWrongPassphraseIsANoticeAndTheDeviceStaysSignedOut) {
  registerAccount();
  wait(service().session().signOut(true));
  open([] { return new AccountPage; });
  screen().find<QTabBar>("account-tabs")->setCurrentIndex(1);
  enter("login-email", email);
  enter("login-passphrase", QStringLiteral("not the passphrase #1"));
  screen().click("login-go");
  ASSERT_TRUE(eventually([&] { return !notices().isEmpty(); }));
  // No fault is added here, so the refusal comes from the test server's own answer to the wrong
  // passphrase, and it must read the same as the 401 row of the failure table.
  EXPECT_EQ(notices().back(), syncEn.wrongCredentials);
  EXPECT_FALSE(status().signedIn);
  EXPECT_TRUE(screen().find<QPushButton>("login-go")->isEnabled());
}

TEST_F(AccountPageTest, PassphrasesMatchInTheirComposedFormOnly) {
  // Made with precomposed letters; typed with combining marks it is the same passphrase, with a
  // full-width "！" it is another.
  const QString composed = QString::fromUtf8("Mẹ đi chợ mua rau!");
  const QString decomposed = composed.normalized(QString::NormalizationForm_D);
  // If the two texts were equal, the second row below would only repeat the original passphrase.
  // They differ because decomposing splits letters such as "ẹ" into a base letter and a combining
  // mark.
  ASSERT_NE(composed, decomposed);
  registerAccount(email, composed);
  wait(service().session().signOut(true));
  noteSecret(decomposed);
  struct Case {
    QString typed;
    bool signsIn;
  };
  // The full-width sign separates two kinds of normalisation. Canonical composition joins letters
  // and marks but leaves "！" alone, while the compatibility form would fold it into "!" and let
  // the first row sign in. The refused row comes first because the second one leaves the device
  // signed in.
  for (const Case &c : {Case{QString(composed).replace(QChar(u'!'), QChar(u'！')), false}, Case{decomposed, true}}) {
    SCOPED_TRACE(c.typed.toStdString());
    noteSecret(c.typed);
    open([] { return new AccountPage; });
    screen().find<QTabBar>("account-tabs")->setCurrentIndex(1);
    enter("login-email", email);
    enter("login-passphrase", c.typed);
    const qsizetype before = notices().size();
    screen().click("login-go");
    ASSERT_TRUE(eventually([&] { return notices().size() > before; }));
    EXPECT_EQ(notices().back(), c.signsIn ? en.syncIsOn : syncEn.wrongCredentials);
    wait(service().run().syncNow());
    EXPECT_EQ(status().signedIn, c.signsIn);
  }
}

TEST_F(AccountPageTest, RecoveryClosesBothPagesAndATypoInTheKeySaysSo) {
  const QString key = registerAccount();
  wait(service().session().signOut(true));
  const QString next = QStringLiteral("a brand new passphrase #9");
  noteSecret(next);
  open([] { return new AccountPage; });
  screen().find<QTabBar>("account-tabs")->setCurrentIndex(1);
  // The address is typed with a blank on both sides, and the recover page must start with it
  // trimmed.
  enter("login-email", QStringLiteral(" ") + email + QStringLiteral(" "));
  screen().click("login-forgot");
  ASSERT_NE(screen().findOptional("recover-page"), nullptr);
  EXPECT_EQ(screen().find<QLineEdit>("recover-email")->text(), email) << "the trimmed address";
  shots("recover-empty");
  auto *go = screen().find<QPushButton>("recover-go");
  enter("recover-passphrase", next);
  EXPECT_TRUE(screen().find("recover-strength-label")->isVisible());
  EXPECT_FALSE(go->isEnabled());
  enter("recover-repeat", next);
  // The recovery key does not take part in enabling the button. An empty or mistyped key is
  // answered on the click instead, with a notice that names the key as the problem, so the user is
  // not left with a dead button and no reason.
  EXPECT_TRUE(go->isEnabled()) << "an empty recovery key still enables Recover";
  screen().click("recover-go");
  ASSERT_TRUE(eventually([&] { return !notices().isEmpty(); }));
  EXPECT_EQ(notices().back(), en.recoveryKeyTypo);
  EXPECT_FALSE(status().signedIn);

  // The key is typed in lower case and must still be accepted, since people copy it by hand from
  // paper. The passphrase and its repeat are still in place from the failed try.
  enter("recover-key", key.toLower());
  shots("recover-filled");
  gate().hold(QStringLiteral("/v1/auth/recover/start"));
  screen().click("recover-go");
  ASSERT_TRUE(eventually([&] { return gate().waiting() == 1; }));
  EXPECT_EQ(go->text(), en.recovering);
  EXPECT_FALSE(screen().find<QPushButton>("startOver")->isEnabled());
  shots("recover-busy");
  gate().release();
  // Two pages were open above the first one, the account page and the recover page. Depth 1 shows
  // that the ending closed both and not just the one on top.
  ASSERT_TRUE(eventually([&] { return navigator().depth() == 1 && notices().contains(en.syncIsOn); }));
  wait(service().run().syncNow());  // joins the sync that followed the sign-in
  EXPECT_TRUE(status().signedIn);
}

TEST_F(AccountPageTest, StartOverOpensItsStandInAndNeedsAnAddress) {
  open([] { return new RecoverPage(QString()); });
  // The page is opened without an address, so the button starts disabled; typing a valid one is
  // what makes the click below work.
  EXPECT_FALSE(screen().find<QPushButton>("startOver")->isEnabled());
  enter("recover-email", email);
  screen().click("startOver");
  EXPECT_NE(screen().findOptional("placeholder-start-over"), nullptr);
}

TEST_F(AccountPageTest, SignInWithAnotherDeviceOpensThePageItsProviderMakes) {
  open([] { return new AccountPage; });
  screen().find<QTabBar>("account-tabs")->setCurrentIndex(1);
  screen().click("login-pair");
  EXPECT_NE(screen().findOptional("pairing-page"), nullptr) << "the pairing page by default";
  // The provider's value is itself a function, so the page is made when the button is pressed and
  // not when the container is built. The override replaces that function for this container only.
  open([] { return new AccountPage; }, {account_page::pairingPageProvider.overrideWithValue(account_page::PageMaker([] {
         auto *page = new QWidget;
         page->setObjectName(QStringLiteral("pair-show-code"));
         return page;
       }))});
  screen().find<QTabBar>("account-tabs")->setCurrentIndex(1);
  screen().click("login-pair");
  EXPECT_EQ(navigator().currentPage()->objectName(), QStringLiteral("pair-show-code"));
}

TEST_F(AccountPageTest, TheServerAddressIsStoredAsTyped) {
  open([] { return new AccountPage; });
  EXPECT_FALSE(screen().find("register-form/server-address")->isVisible()) << "Advanced starts closed";
  // The server fields have the same names in more than one form, so the form's name is put before
  // them to pick the right one.
  screen().click("register-form/server-advanced");
  auto *field = screen().find<QLineEdit>("register-form/server-address");
  EXPECT_EQ(field->text(), server.url().toString());
  shots("register-advanced");
  // The field already holds the test server's address. Selecting it makes the typing replace that
  // text instead of adding to it.
  field->selectAll();
  screen().type(QStringLiteral(" https://sync.example.org "), field);
  // No button is pressed: typing alone stores the address, and the blanks around it are gone when
  // it is read back.
  EXPECT_EQ(service().session().serverUrl(), QStringLiteral("https://sync.example.org"));
}

TEST_F(AccountPageTest, OutsideTextsAreNeverReadAsMarkup) {
  // This passes as an e-mail address, because only "@" and white space are barred before the "@".
  // Markup can therefore reach the label that repeats the address, which has to show the tags as
  // plain characters.
  const QString address = QStringLiteral("<b>x</b>@example.com");
  noteAccount(address);
  open([] { return new AccountPage; });
  fillRegister(address, passphrase);
  screen().click("register-go");
  ASSERT_TRUE(eventually([&] { return screen().find("register-code-section")->isVisible(); }));
  auto *sent = screen().find<QLabel>("register-code-sent");
  EXPECT_EQ(sent->textFormat(), Qt::PlainText);
  EXPECT_TRUE(sent->text().contains(address));
  for (QLabel *shown : screen().window().findChildren<QLabel *>()) {
    SCOPED_TRACE(shown->objectName().toStdString());
    EXPECT_NE(shown->textFormat(), Qt::RichText);
    // Qt decides from the text itself whether an AutoText label is drawn as markup. Such a label
    // is accepted only while its present text would not be taken for rich text.
    if (shown->textFormat() == Qt::AutoText) {
      EXPECT_FALSE(Qt::mightBeRichText(shown->text()));
    }
  }
  shots("register-markup-address");
}

// A screen reader names each field by its caption, the back button by its word, and a button
// by its words without the glyph drawn before them.
TEST_F(AccountPageTest, ScreenReadersHearTheCaptionsAndNoGlyphs) {
  open([] { return new AccountPage; });
  const l10n::AccountTexts &t = l10n::AccountTexts::of(navigator().currentPage());
  // A widget without an accessible interface gives an empty name, which then fails the comparison
  // with its caption instead of crashing the test.
  auto nameOf = [](QWidget *w) {
    QAccessibleInterface *a = QAccessible::queryAccessibleInterface(w);
    return a ? a->text(QAccessible::Name) : QString();
  };
  const struct {
    const char *field;
    QString name;
  } fields[] = {{"register-email", t.email},
                {"register-passphrase", t.passphrase},
                {"login-email", t.email},
                {"login-passphrase", t.passphrase}};
  // The sign-in fields are checked while the register tab is in front, so their names must be set
  // when the form is built and not when it is first shown.
  for (const auto &f : fields) {
    SCOPED_TRACE(f.field);
    EXPECT_EQ(nameOf(screen().find<QLineEdit>(f.field)), f.name);
  }
  EXPECT_EQ(nameOf(screen().find<QPushButton>("login-pair")), t.signInWithDevice);
  // The back button is looked for by its spoken name among the page's buttons, so the test fails
  // if it offers only its glyph.
  bool backNamed = false;
  for (QAbstractButton *b : navigator().currentPage()->findChildren<QAbstractButton *>())
    backNamed = backNamed || nameOf(b) == t.back;
  EXPECT_TRUE(backNamed);
}

}  // namespace
}  // namespace brimgorn
