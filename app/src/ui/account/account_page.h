// The account page, on which a device without an account creates one (e-mail, passphrase,
// code, then the recovery key page) or signs in; and the recover page, on which a forgotten
// passphrase is replaced with the recovery key. Every form ends with the server address under
// "Advanced", stored as it is typed. The forms call the sync service of their container; every
// sign-in runs inside the sign-in guard and ends with afterSignIn. While a call runs the form's
// buttons are disabled and its main button says what it does; a form closed meanwhile shows
// nothing for it. Every failure is a notice. Event-loop thread only.
//
// Keys: "account-page" (bar "account-back", "account-title"; tabs "account-tabs"), the forms
// "register-form", "login-form", "recover-form"; in each "<form>-intro", "<form>-email" (and
// "<form>-email-error" where it is checked), and at the end "server-advanced" and
// "server-address". Register: "register-passphrase", "register-eye", "register-strength" (its
// text "register-strength-label"), "register-repeat", "register-repeat-error",
// "register-code-section" ("register-code-sent", "register-code", "register-new-code"),
// "register-go". Sign in: "login-passphrase", "login-forgot", "login-go", "login-pair".
// "recover-page" (bar "recover-back", "recover-title"); recover: "recover-key",
// "recover-passphrase", "recover-strength-label", "recover-repeat", "recover-repeat-error",
// "recover-go", "startOver".
#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/state/container.h"
#include "app/src/state/future.h"
#include "app/src/state/provider.h"

class QLabel;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace brimgorn {

namespace account_page {

// Whether the trimmed text is one or more characters that are neither "@" nor white space, "@",
// such characters, ".", such characters, and nothing else (more dots after "@" are fine).
bool looksLikeEmail(const QString &text);
// The line under a checked e-mail field: none while it is empty or looks like an address.
std::optional<QString> emailError(const l10n::AppLocalizations &l, const QString &text);
// A verification code: its trimmed text is six decimal digits.
bool isCode(const QString &text);

// The common ending of every sign-in (register, sign in, recover, pairing): the account status
// read again, every page above the first closed, "Sync is on.", one sync (its failure is for the
// sync block and banners to show), the status read again. Completes when the sync has ended.
state::Future<void> afterSignIn(QWidget *context, state::Container &container);

// The page "Sign in with another device" opens: the pairing page (pairing_pages.h). A test
// overrides it.
using PageMaker = std::function<QWidget *()>;
extern const state::Provider<PageMaker> pairingPageProvider;

}  // namespace account_page

class AccountPage : public QWidget {
  Q_OBJECT

 public:
  // The register tab first.
  explicit AccountPage(QWidget *parent = nullptr);

 private:
  void retranslate();

  QLabel *_title;
  QToolButton *_back;
  QTabBar *_tabs;
  QStackedWidget *_forms;
};

class RecoverPage : public QWidget {
  Q_OBJECT

 public:
  // The e-mail field starts with `email`.
  explicit RecoverPage(const QString &email, QWidget *parent = nullptr);

 private:
  QLabel *_title;
  QToolButton *_back;
};

}  // namespace brimgorn
