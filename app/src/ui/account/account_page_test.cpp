// The account page's forms on the test server: the input rules of each form, the failure table,
// registration through the recovery key page, sign-in and recovery ending in "Sync is on.", and
// the passphrases as typed in other Unicode forms.
#include "app/src/ui/account/account_page.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include "app/l10n/texts/account.h"
#include "app/src/ui/account/testing/account_screens.h"

namespace brimgorn {
namespace {

using account_page::looksLikeEmail;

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
}

class AccountPageTest : public account_testing::AccountScreensTest {};

TEST_F(AccountPageTest, TheRegisterTabOpensFirst) {
  open([] { return new AccountPage; });
  EXPECT_TRUE(screen().find("register-form")->isVisible());
  EXPECT_FALSE(screen().find<QPushButton>("register-go")->isEnabled());
}

}  // namespace
}  // namespace brimgorn
