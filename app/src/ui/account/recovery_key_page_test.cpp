// The recovery key page: the asked groups drawn from the secure generator, the loose matching of
// retyped groups, the one-way retype section, the clipboard's minute from the last copy, and
// leaving: "Stay" keeps everything, "Cancel sign-up" drops the prepared registration in the core.
#include "app/src/ui/account/recovery_key_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>

#include "app/l10n/texts/account.h"
#include "app/src/services/account_flows_fixture.h"
#include "app/src/ui/account/account_test_support.h"

namespace brimgorn {
namespace {

using l10n::AccountTexts;

// Twelve groups give 12 × 11 / 2 = 66 pairs. With a uniform draw one given pair is absent from
// 2000 openings with a chance of (65/66)^2000, about 5 in 10^14, so a missing pair points to a
// skewed draw and not to bad luck.
TEST(RecoveryKeyAsked, TwoThousandOpeningsAskTwoAscendingPositionsAndEveryPairOccurs) {
  std::set<std::pair<int, int>> seen;
  for (int opening = 0; opening < 2000; ++opening) {
    const auto [first, second] = recovery_key::chooseAsked(12);
    ASSERT_LT(first, second) << "different, the lower first";
    ASSERT_GE(first, 0);
    ASSERT_LT(second, 12);
    seen.emplace(first, second);
  }
  EXPECT_EQ(seen.size(), 66U) << "every pair of 12 groups";
  // Two groups, the fewest allowed, leave a single pair, so this draw has a fixed answer.
  EXPECT_EQ(recovery_key::chooseAsked(2), std::make_pair(0, 1));
}

// Each case holds one step of the comparison: " a0b " needs the trim, "aob" the O turned into 0,
// and "xly" becomes "XLY" and then "X1Y". The last two show that a different last character or a
// missing one still fails.
TEST(RecoveryKeyAsked, ATypedGroupIsComparedTrimmedInCapitalsWithDigitsForLookAlikes) {
  struct Case {
    const char *typed;
    const char *group;
    bool same;
  };
  for (const Case &c : std::initializer_list<Case>{{" a0b ", "A0B", true},
                                                   {"aob", "A0B", true},
                                                   {"x1y", "X1Y", true},
                                                   {"xiy", "X1Y", true},
                                                   {"xly", "X1Y", true},
                                                   {"XLY", "X1Y", true},
                                                   {"a0c", "A0B", false},
                                                   {"a0", "A0B", false}}) {
    SCOPED_TRACE(c.typed);
    // Both sides are normalised, so neither the typed text nor the group has to be in the compared
    // form already.
    EXPECT_EQ(recovery_key::normalised(c.typed) == recovery_key::normalised(c.group), c.same);
  }
}

class RecoveryKeyPageTest : public account_testing::AccountFormsTest {
 public:
  // Twelve groups, each with a 0 and a 1 to type as letters.
  static inline const QString key = QStringLiteral("A01-B10-C01-D10-E01-F10-G01-H10-J01-K10-M01-N10");

  // Pushes a plain page first, because RecoveryKeyPage::open needs a widget inside a mounted
  // navigator to push over. The future it gives is kept in `closed`, which lets a test wait for
  // the page to be closed. A second call in one test mounts a new container and navigator.
  RecoveryKeyPage *openKey(RecoveryKeyPage::Confirm confirm, const QString &shown = key) {
    QWidget *base = open([] {
      auto *page = new QWidget;
      page->setObjectName(QStringLiteral("base"));
      return page;
    });
    closed = RecoveryKeyPage::open(base, shown, std::move(confirm));
    screen().settle();
    return screen().find<RecoveryKeyPage>("recovery-key-page");
  }
  // A registration prepared in the core; the key it gives.
  QString prepareRegistration() {
    noteSecret(passphrase);
    const bridge::PreparedRegisterDto prepared =
        wait(service().accounts().prepareRegister(email, bridge::SecretText(passphrase), QStringLiteral("123456")));
    const QString made = testing::secretTextOf(prepared.recoveryKey);
    noteSecret(made);
    return made;
  }
  std::optional<state::Future<QVariant>> closed;
};

TEST_F(RecoveryKeyPageTest, RetypedGroupsMatchOnlyInTheirOwnFieldsAndContinueGoesOnce) {
  int confirmed = 0;
  // The future is ready at once, so the count can be checked right after the click.
  RecoveryKeyPage *page = openKey([&] {
    ++confirmed;
    return state::Future<void>::ready();
  });
  shots("key-shown");
  EXPECT_FALSE(screen().find("recovery-continue")->isVisible());
  EXPECT_FALSE(screen().find("recovery-retype")->isVisible());
  tickSaved();
  EXPECT_TRUE(screen().find("recovery-continue")->isVisible());
  shots("key-saved");
  screen().click("recovery-continue");
  EXPECT_FALSE(screen().find("recovery-continue")->isVisible()) << "no longer shown once pressed";
  EXPECT_TRUE(screen().find("recovery-retype")->isVisible());
  // This second tick clears the box, after the retype section has already opened.
  tickSaved();
  EXPECT_FALSE(screen().find<QCheckBox>("saved-recovery-key")->isChecked());
  EXPECT_TRUE(screen().find("recovery-retype")->isVisible()) << "unticking changes nothing any more";
  EXPECT_FALSE(screen().find("recovery-continue")->isVisible());

  const QStringList asked = askedGroups();
  const auto [first, second] = page->asked();
  // asked() counts from 0 and the labels from 1: the positions 2 and 7 read "Group 3" and "Group
  // 8".
  EXPECT_EQ(label("group-0-label"), QStringLiteral("Group %1").arg(first + 1));
  EXPECT_EQ(label("group-1-label"), QStringLiteral("Group %1").arg(second + 1));
  auto *create = screen().find<QPushButton>("create-account");
  struct Case {
    const char *what;
    QString one;
    QString two;
    bool matches;
  };
  // Turns "A01" into "aol". Every group of the test key holds both a 0 and a 1, so both
  // look-alikes are tried whichever pair was drawn.
  const auto loose = [](QString group) { return group.toLower().replace('0', 'o').replace('1', 'l'); };
  // The failing cases hold for any draw: no two groups are equal, so swapping them is wrong, and
  // no group ends in Z, so "B10" typed as "B1Z" is wrong too. A matching case has to stay last,
  // since the click on "create-account" below uses the text it leaves in the fields.
  for (const Case &c :
       {Case{"swapped", asked[1], asked[0], false}, Case{"a wrong character", asked[0], asked[1].left(2) + "Z", false},
        Case{"empty", QString(), asked[1], false},
        Case{"lower case, O and L", " " + loose(asked[0]), loose(asked[1]) + " ", true},
        Case{"I for one", QString(asked[0]).replace('1', 'I'), asked[1], true}}) {
    SCOPED_TRACE(c.what);
    enter("group-0", c.one);
    enter("group-1", c.two);
    EXPECT_EQ(create->isEnabled(), c.matches);
  }
  shots("key-retyped");
  screen().click("create-account");
  EXPECT_EQ(confirmed, 1);
}

TEST_F(RecoveryKeyPageTest, CopyClearsTheClipboardAMinuteAfterTheLastCopyAndLeavingClearsIt) {
  openKey([] { return state::Future<void>::ready(); });
  QClipboard *clipboard = QGuiApplication::clipboard();
  // The clipboard is shared by the whole process, so the test starts by emptying it.
  clipboard->clear();
  screen().click("copy-recovery-key");
  EXPECT_EQ(clipboard->text(), key);
  EXPECT_EQ(notices().back(), AccountTexts::of(l10n::Language::en).copied);
  shots("key-copied");
  clock.advance(std::chrono::seconds(50));
  screen().click("copy-recovery-key");
  // The clock now stands at 100 s, past the 60 s of the first copy but only 50 s after the second.
  // The next 10 s bring it to 110 s, one minute after the second copy.
  clock.advance(std::chrono::seconds(50));
  screen().settle();
  EXPECT_EQ(clipboard->text(), key) << "the minute runs from the second copy";
  clock.advance(std::chrono::seconds(10));
  screen().settle();
  EXPECT_EQ(clipboard->text(), QString());

  screen().click("copy-recovery-key");
  ASSERT_EQ(clipboard->text(), key);
  // The clock has not moved since the third copy, so only the closing of the page can have emptied
  // the clipboard.
  navigator().pop();
  screen().settle();
  EXPECT_EQ(clipboard->text(), QString()) << "closing the page clears it";
}

TEST_F(RecoveryKeyPageTest, StayKeepsEverythingAndCancelSignUpDropsThePreparedRegistration) {
  // The probe takes the pending registration it finds: first it shows that one is found.
  prepareRegistration();
  ASSERT_TRUE(account_flows::coreSignInPending(passphrase));
  // The probe used up the first registration. Without a second one, the last probe would find
  // nothing whatever the page did.
  const QString made = prepareRegistration();
  openKey([] { return state::Future<void>::ready(); }, made);
  EXPECT_EQ(shownKey(), made);
  EXPECT_EQ(secureHost.calls, QStringList{"setSecure:true"});
  tickSaved();
  screen().click("recovery-continue");
  // An unfinished group is enough here, as it only has to be recognised again after "Stay".
  enter("group-0", QStringLiteral("AB"));
  screen().press(Qt::Key_Escape, {}, screen().find("recovery-key-page"));
  ASSERT_NE(screen().findOptional("cancel-sign-up"), nullptr) << "Escape asks";
  EXPECT_EQ(label("cancel-sign-up-text"), AccountTexts::of(l10n::Language::en).cancelSignUpText);
  screen().click("cancel-sign-up-stay");
  ASSERT_NE(screen().findOptional("recovery-key-page"), nullptr);
  EXPECT_EQ(screen().find<QLineEdit>("group-0")->text(), QStringLiteral("AB")) << "Stay keeps the typed groups";
  EXPECT_TRUE(screen().find("recovery-retype")->isVisible());
  dialogShots("key-leave-dialog", "cancel-sign-up", [&] { navigator().back(); });
  ASSERT_NE(screen().findOptional("recovery-key-page"), nullptr) << "a dialog closed otherwise keeps the page";

  screen().click("recovery-key-back");
  ASSERT_NE(screen().findOptional("cancel-sign-up"), nullptr) << "the back button asks";
  screen().click("cancel-sign-up-leave");
  // Settling marks the end of the page opened above, so the checks below see the state after
  // leaving and not the dialog still closing.
  ASSERT_TRUE(eventually([&] { return closed->isSettled(); }));
  EXPECT_EQ(screen().findOptional("recovery-key-page"), nullptr);
  EXPECT_FALSE(account_flows::coreSignInPending(passphrase)) << "its keys left the core at once";
  // The list is exact: neither opening the dialog nor staying switched the secure mode off and on
  // again in between.
  EXPECT_EQ(secureHost.calls, (QStringList{"setSecure:true", "setSecure:false"}));
}

TEST_F(RecoveryKeyPageTest, APageThatGoesUnaskedDropsTheRegistrationUnlessCreateAccountIsRunning) {
  struct Case {
    const char *what;
    bool creating;
    bool stillPending;
  };
  for (const Case &c : {Case{"shown", false, false}, Case{"Create account running", true, true}}) {
    SCOPED_TRACE(c.what);
    const QString made = prepareRegistration();
    // This promise is never completed, so once "Create account" is pressed the action is still
    // running when the page goes. The lambda refers to it, which is sound because the page is gone
    // before the round ends.
    state::Promise<void> created;
    openKey([&] { return created.future(); }, made);
    if (c.creating) retypeAndCreate();
    // As when the settings window closes over it: no question is asked.
    navigator().pop();
    screen().settle();
    ASSERT_EQ(screen().findOptional("recovery-key-page"), nullptr);
    // The probe has to come after any drop the page has asked for; too early, it could find a
    // registration that is about to go.
    wait(service().accounts().stepsRun());
    // A registration in use by a running "Create account" must outlive its page, or the sign-up
    // would lose its keys halfway.
    EXPECT_EQ(account_flows::coreSignInPending(passphrase), c.stillPending);
  }
}

}  // namespace
}  // namespace brimgorn
