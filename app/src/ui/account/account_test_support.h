// The account screens' tests share these moves over the fixture (testing/account_screens.h):
// typing into a field by its key, reading a label, filling the register form, reading the key
// the recovery key page shows and typing its asked groups back.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>

#include "app/src/ui/account/account_page.h"
#include "app/src/ui/account/recovery_key_page.h"
#include "app/src/ui/account/testing/account_screens.h"

namespace brimgorn::account_testing {

class AccountFormsTest : public AccountScreensTest {
 public:
  // Replaces the field's text as a user would: select all, type. What goes into a passphrase or
  // key field is a secret for the fixture's check.
  void enter(const QString &key, const QString &text) {
    auto *field = screen().find<QLineEdit>(key);
    if (field->echoMode() != QLineEdit::Normal || key == QLatin1String("recover-key")) noteSecret(text);
    field->setFocus();
    field->selectAll();
    if (text.isEmpty()) {
      screen().press(Qt::Key_Delete, {}, field);
    } else {
      screen().type(text, field);
    }
  }
  QString label(const QString &key) { return screen().find<QLabel>(key)->text(); }

  void fillRegister(const QString &address, const QString &secret) {
    enter("register-email", address);
    enter("register-passphrase", secret);
    enter("register-repeat", secret);
  }

  // Opens the account page and registers `address` up to the recovery key page (the code from
  // the server); whether it shows.
  bool reachKeyPage(const QString &address) {
    noteAccount(address);
    open([] { return new AccountPage; });
    fillRegister(address, passphrase);
    screen().click("register-go");
    if (!eventually([&] { return screen().find("register-code-section")->isVisible(); })) return false;
    enter("register-code", server.code(address));
    screen().click("register-go");
    if (!eventually([&] { return screen().findOptional("recovery-key-page") != nullptr; })) return false;
    shownKey();  // a secret from now on
    return true;
  }

  // The key the recovery key page shows, its groups joined by "-".
  QString shownKey() {
    QStringList groups;
    for (int i = 0; QLabel *group = screen().findOptional<QLabel>(QStringLiteral("recovery-group-%1").arg(i)); ++i) {
      groups << group->text();
    }
    const QString key = groups.join(QLatin1Char('-'));
    noteSecret(key);
    return key;
  }
  // The page's asked groups, in the order of its fields.
  QStringList askedGroups() {
    const QStringList groups = shownKey().split(QLatin1Char('-'));
    const auto [first, second] = screen().find<RecoveryKeyPage>("recovery-key-page")->asked();
    return {groups[first], groups[second]};
  }
  // A click on the box of "I saved my recovery key" (a click in the middle of its row misses).
  void tickSaved() {
    QWidget *box = screen().find("saved-recovery-key");
    screen().click(box, QPoint(10, box->height() / 2));
  }
  // Screenshots of a dialog in both languages and themes: `ask` opens it under each look; it is
  // closed without an answer after each, and so is any question that comes back after it.
  void dialogShots(const QString &name, const QString &key, const std::function<void()> &ask) {
    for (const char *language : {"en", "vi"}) {
      for (const bool dark : {false, true}) {
        look(QString::fromLatin1(language), dark);
        ask();
        ASSERT_TRUE(eventually([&] { return screen().findOptional(key) != nullptr; }));
        screen().screenshot(QStringLiteral("%1-%2-%3").arg(name, language, dark ? "dark" : "light"),
                            screen().find(key));
        delete screen().find(key);
        screen().settle();
        for (QDialog *left : screen().window().findChildren<QDialog *>()) delete left;
        screen().settle();
      }
    }
    look(QStringLiteral("en"), false);
  }

  // Ticks "I saved my recovery key", Continue, types both groups (lower case) and presses "Create account".
  void retypeAndCreate() {
    tickSaved();
    screen().click("recovery-continue");
    const QStringList asked = askedGroups();
    enter("group-0", asked[0].toLower());
    enter("group-1", asked[1].toLower());
    screen().click("create-account");
  }
};

}  // namespace brimgorn::account_testing
