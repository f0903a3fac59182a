/*
 * Builds the account screens: a page whose two tabs hold the register and sign-in forms, and a
 * separate page for recovery with a recovery key. In each form, edits lead to refresh(), which
 * works out button states and texts from the fields and a busy flag. Network work runs in
 * coroutines on the form, which hold a QPointer to it because a page can be closed during any
 * wait. Sign-ins go through other_account::signInGuarded, and a true result leads to
 * afterSignIn(), which closes the pages and starts a sync. Registration takes longer: sendCode(),
 * then create(), then confirm(), called from the recovery key page.
 */
#include "app/src/ui/account/account_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/l10n/texts/account.h"
#include "app/src/bridge/errors.h"
#include "app/src/core/host_channel.h"
#include "app/src/core/passphrase.h"
#include "app/src/core/providers.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/coroutine.h"
#include "app/src/state/follow.h"
#include "app/src/ui/account/internal/account_parts.h"
#include "app/src/ui/account/other_account.h"
#include "app/src/ui/account/pairing_pages.h"
#include "app/src/ui/account/recovery_key_page.h"
#include "app/src/ui/desktop/placeholder_page.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "bridge_client/api.h"

namespace brimgorn {

namespace account_page {

bool looksLikeEmail(const QString &text) {
  static const QRegularExpression address(QStringLiteral(R"(\A[^@\s]+@[^@\s]+\.[^@\s]+\z)"),
                                          QRegularExpression::UseUnicodePropertiesOption);
  return address.match(text.trimmed()).hasMatch();
}

// Empty text gives no error, so an untouched form does not start with a complaint. The forms
// therefore test looksLikeEmail() separately before they enable a button.
std::optional<QString> emailError(const l10n::AppLocalizations &l, const QString &text) {
  if (text.trimmed().isEmpty() || looksLikeEmail(text)) return std::nullopt;
  return l10n::AccountTexts::of(l).emailError;
}

// The code is handled as text, so leading zeros count: "012345" is a code, "12345" is not.
bool isCode(const QString &text) {
  static const QRegularExpression code(QStringLiteral(R"(\A[0-9]{6}\z)"));
  return code.match(text.trimmed()).hasMatch();
}

// Runs after a successful sign-in. Popping pages may destroy `context`, so the window pointer and
// the message text are taken from it first and `context` is not used after the loop.
state::Future<void> afterSignIn(QWidget *context, state::Container &container) {
  container.invalidate(providers::accountStatusProvider);
  QPointer<QWidget> window(context->window());
  const QString syncIsOn = l10n::AccountTexts::of(context).syncIsOn;
  // Pops until the navigator refuses, which also closes the page that the calling form sits on.
  // Callers must check their own QPointer when this coroutine returns.
  if (kit::Navigator *navigator = kit::Navigator::of(context)) {
    while (navigator->pop()) {
    }
  }
  if (window) account::notify(window, syncIsOn);
  SyncService &sync = *container.read(syncServiceProvider);
  try {
    // The sync is awaited only so that the account status can be read again afterwards. A failed
    // sync does not undo the sign-in, so the status is invalidated on that path too.
    state::Future<void> synced = sync.run().syncNow();
    co_await synced;
  } catch (...) {
    // The sync block and the banners show what went wrong.
  }
  // The window, and its container with it, may have gone during the sync.
  if (state::Container *still = window ? state::Container::of(window) : nullptr) {
    // The container is looked up again through the guarded window; the `container` reference from
    // the start may be dangling by now.
    still->invalidate(providers::accountStatusProvider);
  }
}

// The provided value is a function that gives the page, not the page itself, so reading the
// provider creates no widget. LoginForm calls the function when its pairing button is clicked, and
// a container can override the provider with another maker.
const state::Provider<PageMaker> pairingPageProvider([](state::Ref ref) -> PageMaker {
  ChannelMessenger *host = ref.read(hostMessengerProvider);
  return [host] { return pairing_pages::pairingScreen(host); };
});

}  // namespace account_page

namespace {

using l10n::AccountTexts;

// The theme's colours are written into the style sheet as fixed text, so this has to run again
// whenever the look changes; LoginForm::retranslate() does that.
void paintOutlined(QPushButton *button, const QWidget *view) {
  const theme::Lantern &l = theme::of(view).lantern;
  button->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 19px; padding: 0 18px; "
                                       "color: %2; background: transparent; } QPushButton:disabled { color: %3; }")
                            .arg(l.line.name(), l.ink.name(), l.inkSoft.name()));
}

// A field's caption above it.
QLabel *caption(const QString &key, QWidget *parent) {
  QLabel *label = account::plainLabel(key, parent);
  QFont f;
  f.setWeight(QFont::DemiBold);
  label->setFont(f);
  return label;
}

// The layout of every account form: a scrolling column with a 20-point margin holding the
// intro, the form's controls (added by the form) and, last, the server field.
class FormColumn : public QScrollArea {
 public:
  // `key` has the form "register-form". It names the scroll area, and its part before the first
  // dash names the intro label, here "register-intro".
  FormColumn(const QString &key, QWidget *parent) : QScrollArea(parent) {
    setObjectName(key);
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    // The scroll area takes ownership of the body in setWidget(). Forms must parent their controls
    // to body() and add them to `column`, or they would not scroll with the rest.
    auto *body = new QWidget;
    body->setObjectName(key + QStringLiteral("-body"));
    setWidget(body);
    column = new QVBoxLayout(body);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(6);
    intro = account::plainLabel(key.section(QLatin1Char('-'), 0, 0) + QStringLiteral("-intro"), body);
    column->addWidget(intro);
    column->addSpacing(12);
  }
  QWidget *body() const { return widget(); }

  QVBoxLayout *column;
  QLabel *intro;
};

// "Advanced": the server address, filled once from the service and stored at each change.
class ServerField : public QWidget {
 public:
  explicit ServerField(QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(6);
    _toggle = new QToolButton(this);
    _toggle->setObjectName(QStringLiteral("server-advanced"));
    _toggle->setCheckable(true);
    _toggle->setAutoRaise(true);
    _toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    _toggle->setArrowType(Qt::RightArrow);
    column->addWidget(_toggle, 0, Qt::AlignLeft);
    _label = caption(QStringLiteral("server-address-label"), this);
    _field = account::accountField(QStringLiteral("server-address"), false, this);
    _label->setBuddy(_field);
    _field->setInputMethodHints(Qt::ImhUrlCharactersOnly | Qt::ImhNoAutoUppercase);
    column->addWidget(_label);
    column->addWidget(_field);
    // The address starts folded away, in step with the unchecked toggle and its right arrow; the
    // toggled handler keeps all three together from then on.
    _label->hide();
    _field->hide();
    connect(_toggle, &QToolButton::toggled, this, [this](bool open) {
      _toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
      _label->setVisible(open);
      _field->setVisible(open);
    });
    state::follow(
        this,
        [this](state::Ref ref) {
          SyncService *sync = ref.watch(syncServiceProvider);
          // This callback can run again when the provider changes. _filled keeps a later run from
          // overwriting what the user typed and from connecting the field twice. With no service
          // yet, the flag stays false, so a later run can still fill the field.
          if (_filled || !sync) return;
          _filled = true;
          _field->setText(sync->session().serverUrl());
          // textEdited fires for the user's typing but not for setText(), so filling the field
          // does not write the address back to the session.
          connect(_field, &QLineEdit::textEdited, this,
                  [sync](const QString &text) { sync->session().setServerUrl(text); });
        },
        [this] {
          const AccountTexts &t = AccountTexts::of(this);
          _toggle->setText(t.advanced);
          _label->setText(t.serverAddress);
        });
  }

 private:
  QToolButton *_toggle;
  QLabel *_label;
  QLineEdit *_field;
  bool _filled = false;
};

// ---- register ----

class RegisterForm : public FormColumn {
 public:
  // Lays out both stages of registration in one form. The code section exists from the start and
  // refresh() shows or hides it, so going back a stage loses nothing that was typed.
  explicit RegisterForm(QWidget *parent) : FormColumn(QStringLiteral("register-form"), parent) {
    QWidget *b = body();
    _emailLabel = caption(QStringLiteral("register-email-label"), b);
    _email = account::accountField(QStringLiteral("register-email"), false, b);
    _emailLabel->setBuddy(_email);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _emailError = account::plainLabel(QStringLiteral("register-email-error"), b);
    _passLabel = caption(QStringLiteral("register-passphrase-label"), b);
    auto *passRow = new QHBoxLayout;
    passRow->setSpacing(4);
    _pass = account::accountField(QStringLiteral("register-passphrase"), true, b);
    _passLabel->setBuddy(_pass);
    _eye = new QToolButton(b);
    _eye->setObjectName(QStringLiteral("register-eye"));
    _eye->setAutoRaise(true);
    _eye->setFixedSize(34, 34);
    _eye->setIconSize(QSize(22, 22));
    passRow->addWidget(_pass, 1);
    passRow->addWidget(_eye);
    _passHelp = account::plainLabel(QStringLiteral("register-passphrase-help"), b);
    _meter = new account::StrengthMeter(QStringLiteral("register-strength"), b);
    _repeatLabel = caption(QStringLiteral("register-repeat-label"), b);
    _repeat = account::accountField(QStringLiteral("register-repeat"), true, b);
    _repeatLabel->setBuddy(_repeat);
    _repeatError = account::plainLabel(QStringLiteral("register-repeat-error"), b);

    _codeSection = new QWidget(b);
    _codeSection->setObjectName(QStringLiteral("register-code-section"));
    auto *code = new QVBoxLayout(_codeSection);
    code->setContentsMargins(0, 10, 0, 0);
    code->setSpacing(6);
    _codeSent = account::plainLabel(QStringLiteral("register-code-sent"), _codeSection);
    _codeLabel = caption(QStringLiteral("register-code-label"), _codeSection);
    _code = account::accountField(QStringLiteral("register-code"), false, _codeSection);
    _codeLabel->setBuddy(_code);
    _code->setMaxLength(6);
    _code->setMaximumWidth(160);
    _code->setInputMethodHints(Qt::ImhDigitsOnly);
    _newCode = account::accountButton(QStringLiteral("register-new-code"), _codeSection);
    _newCode->setFlat(true);
    code->addWidget(_codeSent);
    code->addWidget(_codeLabel);
    code->addWidget(_code);
    code->addWidget(_newCode, 0, Qt::AlignLeft);

    _go = account::accountButton(QStringLiteral("register-go"), b);

    column->addWidget(_emailLabel);
    column->addWidget(_email);
    column->addWidget(_emailError);
    column->addSpacing(6);
    column->addWidget(_passLabel);
    column->addLayout(passRow);
    column->addWidget(_passHelp);
    column->addWidget(_meter);
    column->addSpacing(6);
    column->addWidget(_repeatLabel);
    column->addWidget(_repeat);
    column->addWidget(_repeatError);
    column->addWidget(_codeSection);
    column->addSpacing(12);
    column->addWidget(_go, 0, Qt::AlignLeft);
    column->addWidget(new ServerField(b));
    column->addStretch(1);

    // The e-mail field belongs here too: changing it can hide the code section and turn the main
    // button back into "send code", since codeShown() depends on it.
    for (QLineEdit *field : {_email, _pass, _repeat, _code}) {
      connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    }
    connect(_eye, &QToolButton::clicked, this, [this] {
      _shown = !_shown;
      dressEye();
    });
    // One button serves both stages. The test is the same codeShown() that picks its label in
    // refresh(), so the action and the label agree.
    connect(_go, &QPushButton::clicked, this, [this] {
      if (codeShown()) {
        create(_code->text());
      } else {
        sendCode();
      }
    });
    connect(_newCode, &QPushButton::clicked, this, [this] { sendCode(); });
    refresh();
    state::followLook(this, [this] { retranslate(); });
  }
  ~RegisterForm() override {
    // Keys made for a form that is gone would wait in the core for the next sign-in: the drop
    // runs once they are made.
    if (_preparing) _preparing->accounts().cancelSignIn();
  }

 private:
  bool codeShown() const { return _codeSentTo && *_codeSentTo == _email->text().trimmed(); }

  // Derives everything variable in the form from the fields, _busy and _codeSentTo, and stores
  // nothing itself. Call it after changing either of those members, because only the text fields
  // trigger it on their own.
  void refresh() {
    const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
    const AccountTexts &t = AccountTexts::of(l);
    // The blank line under the e-mail keeps its room while there is no error.
    _emailError->setText(account_page::emailError(l, _email->text()).value_or(QStringLiteral(" ")));
    const QString pass = _pass->text();
    _meter->setVisible(!pass.isEmpty());
    _meter->setStrength(passphrase::strengthOf(pass));
    // An empty repeat field is not yet reported as a mismatch, but the main button stays disabled
    // until both texts are equal.
    const bool mismatch = !_repeat->text().isEmpty() && _repeat->text() != pass;
    _repeatError->setVisible(mismatch);
    const bool code = codeShown();
    _codeSection->setVisible(code);
    if (code) _codeSent->setText(t.codeSent.arg(*_codeSentTo));
    _newCode->setEnabled(!_busy);
    // The six-digit check applies only while the code section is visible; before that, the button
    // asks for a code and the field may be empty.
    _go->setEnabled(!_busy && account_page::looksLikeEmail(_email->text()) && passphrase::acceptable(pass) &&
                    _repeat->text() == pass && (!code || account_page::isCode(_code->text())));
    // Busy wins over the stage, so the label reads creatingKeys during the code request as well as
    // during key creation.
    _go->setText(_busy ? t.creatingKeys : code ? t.continueButton : t.sendCode);
  }

  void retranslate() {
    const AccountTexts &t = AccountTexts::of(this);
    const theme::Theme &look = theme::of(this);
    intro->setText(t.registerIntro);
    _emailLabel->setText(t.email);
    _passLabel->setText(t.passphrase);
    _passHelp->setText(t.passphraseHelp);
    _repeatLabel->setText(t.repeatPassphrase);
    _repeatError->setText(t.doesNotMatch);
    _codeLabel->setText(t.verificationCode);
    _newCode->setText(t.sendNewCode);
    theme::setInk(_emailError, look.colors.error, {QPalette::WindowText});
    theme::setInk(_repeatError, look.colors.error, {QPalette::WindowText});
    theme::setInk(_passHelp, look.lantern.inkSoft, {QPalette::WindowText});
    account::paintFilled(_go);
    dressEye();
    // Comes last because the e-mail error, the "code sent" line and the main button's label are
    // set only in refresh() and would otherwise keep the old language.
    refresh();
  }

  // The passphrases shown or hidden, and the eye that says which.
  void dressEye() {
    // One flag drives both passphrase fields, so they are never shown differently. The tooltip
    // names what a click will do, not the present state: while the text is visible it offers to
    // hide it. The same words serve as the accessible name, as the button has only an icon.
    const AccountTexts &t = AccountTexts::of(this);
    const QLineEdit::EchoMode echo = _shown ? QLineEdit::Normal : QLineEdit::Password;
    _pass->setEchoMode(echo);
    _repeat->setEchoMode(echo);
    _eye->setIcon(account::eyeIcon(theme::of(this).lantern.inkSoft, _shown));
    _eye->setToolTip(_shown ? t.hidePassphrase : t.showPassphrase);
    _eye->setAccessibleName(_eye->toolTip());
  }

  // Edits made while busy also run refresh(), which reads the flag, so typing cannot enable the
  // buttons again in the middle of a request.
  void setBusy(bool busy) {
    _busy = busy;
    refresh();
  }

  // Step 1: the kept-data question (once), then the code request.
  state::Future<void> sendCode() {
    // The form may be destroyed during any co_await below. After each one, members are reached
    // only through `self`, and only when it is not null.
    QPointer<RegisterForm> self(this);
    setBusy(true);
    try {
      bool ready = true;
      if (!_keptAsked) {
        state::Future<bool> kept = bridge::account::keptDataHasContent();
        if (co_await kept) {
          // Stays false unless a choice comes back. If the question is closed without one, no code
          // is requested, _keptAsked remains false, and the next click asks again.
          ready = false;
          if (self) {
            state::Future<std::optional<KeptChoice>> asked =
                other_account::askKeptData(self, other_account::Flags{.newAccount = true});
            const std::optional<KeptChoice> choice = co_await asked;
            if (choice && self) {
              self->_kept = choice;
              ready = true;
            }
          }
        }
        // Also reached when there was no kept data, so neither the check nor the question is
        // repeated for a new code. Only confirm() sets the flag back, after a registration that
        // did not end signed in.
        if (ready && self) self->_keptAsked = true;
      }
      if (ready && self) {
        // The address is fixed before the wait. If the user edits the field meanwhile, _codeSentTo
        // still records where the code went, and codeShown() is false for the edited text.
        const QString address = self->_email->text().trimmed();
        state::Future<bool> requested = account::syncOf(self).accounts().requestCode(address);
        const bool needed = co_await requested;
        if (!self) co_return;
        // No code is needed, so step 2 starts at once with an empty one. The early return skips
        // setBusy(false) below on purpose: create() keeps the form busy and releases it itself.
        if (!needed) {
          self->create(QString());
          co_return;
        }
        // Digits from an earlier code are cleared before the new request is recorded. The section
        // then appears through the refresh() inside setBusy(false) at the end.
        self->_code->clear();
        self->_codeSentTo = address;
      }
    } catch (...) {
      if (self) account::notify(self, account::failureText(self, std::current_exception()));
    }
    if (self) self->setBusy(false);
  }

  // Step 2: the core prepares the account; the recovery key page takes it from there.
  state::Future<void> create(QString code) {
    QPointer<RegisterForm> self(this);
    setBusy(true);
    // Declared outside the try block so that the result outlives it and can be destroyed by hand
    // once its parts are copied.
    std::optional<bridge::PreparedRegisterDto> prepared;
    try {
      // Set before the call starts and cleared once it has ended, so the destructor cancels only
      // while this form's keys are being made.
      _preparing = &account::syncOf(this);
      state::Future<bridge::PreparedRegisterDto> made =
          _preparing->accounts().prepareRegister(_email->text(), bridge::SecretText(_pass->text()), code);
      prepared = co_await made;
    } catch (...) {
      if (self) {
        // A failure must clear the pointer too; otherwise destroying the form later would call
        // cancelSignIn() although nothing of this form is in preparation any more.
        self->_preparing = nullptr;
        account::notify(self, account::failureText(self, std::current_exception()));
        self->setBusy(false);
      }
      co_return;
    }
    // With the form gone, its destructor has already asked for the keys to be dropped, and
    // `prepared` is destroyed with the coroutine, so no key page opens.
    if (!self) co_return;
    _preparing = nullptr;
    // `key` refers into `prepared`. Both strings below are copies and must be made before reset(),
    // after which the reference is invalid.
    const bridge::SecretBytes &key = prepared->recoveryKey;
    const QString keyText =
        QString::fromUtf8(reinterpret_cast<const char *>(key.bytes().data()), static_cast<qsizetype>(key.size()));
    const QString request = prepared->request;
    prepared.reset();
    // The page calls this later, so the lambda holds the guarded pointer and its own copy of the
    // request. It is not a coroutine itself: it passes the request by value to confirm(), whose
    // frame keeps it during the waits.
    state::Future<QVariant> closed = RecoveryKeyPage::open(this, keyText, [self, request]() -> state::Future<void> {
      if (!self) return state::Future<void>::failed(std::make_exception_ptr(std::logic_error("the form went")));
      return self->confirm(request);
    });
    // The form stays busy for as long as the key page is open, so a second registration cannot be
    // started from it. The release below serves every way of closing that page.
    co_await closed;
    if (self) self->setBusy(false);
  }

  // Step 3, run by the recovery key page's "Create account".
  state::Future<void> confirm(QString request) {
    QPointer<RegisterForm> self(this);
    kit::Navigator *navigator = kit::Navigator::of(this);
    // confirm() is called from the recovery key page, so the current page is that page. It is
    // remembered with a guard, since it may close during the wait.
    QPointer<QWidget> keyPage(navigator ? navigator->currentPage() : nullptr);
    state::Container *container = state::Container::of(this);
    SyncService *sync = &account::syncOf(this);
    // Copied out of the form, so that `complete` owns all it needs and never touches `this`, even
    // if the form goes before it is called.
    const std::optional<KeptChoice> kept = _kept;
    bool signedIn = false;
    try {
      std::function<state::Future<void>()> complete = [sync, request, kept] {
        return sync->accounts().completeRegister(request, kept);
      };
      state::Future<bool> guarded = other_account::signInGuarded(keyPage ? keyPage.data() : this, complete,
                                                                 other_account::Flags{.newAccount = true});
      // A false result and AccountCreatedNotSaved both continue to the reset below. Any other
      // exception leaves through the returned future to the recovery key page, with the form's
      // state untouched.
      signedIn = co_await guarded;
    } catch (const AccountCreatedNotSaved &) {
      signedIn = false;
    }
    if (!self) co_return;
    if (signedIn) {
      state::Future<void> after = account_page::afterSignIn(self, *container);
      co_await after;
      co_return;
    }
    // Pops only while the key page is still on top, so a page opened over it or in its place
    // during the wait is not closed by mistake.
    if (navigator && keyPage && navigator->currentPage() == keyPage) navigator->pop();
    // Puts the form back at its first stage: the next attempt needs a new code and asks about the
    // kept data again. The e-mail and passphrases stay in their fields.
    self->_codeSentTo.reset();
    self->_code->clear();
    self->_keptAsked = false;
    self->_kept.reset();
    self->refresh();
    account::notify(self, AccountTexts::of(self).accountCreatedSignIn);
  }

  QLabel *_emailLabel;
  QLineEdit *_email;
  QLabel *_emailError;
  QLabel *_passLabel;
  QLineEdit *_pass;
  QToolButton *_eye;
  QLabel *_passHelp;
  account::StrengthMeter *_meter;
  QLabel *_repeatLabel;
  QLineEdit *_repeat;
  QLabel *_repeatError;
  QWidget *_codeSection;
  QLabel *_codeSent;
  QLabel *_codeLabel;
  QLineEdit *_code;
  QPushButton *_newCode;
  QPushButton *_go;
  bool _busy = false;
  bool _shown = false;
  bool _keptAsked = false;
  // The answer to the kept-data question; it is empty when there was nothing to ask about.
  // confirm() hands it to completeRegister().
  std::optional<KeptChoice> _kept;
  // The trimmed address of the last successful code request, empty before that. codeShown()
  // compares it with the e-mail field.
  std::optional<QString> _codeSentTo;
  // While the core makes the account's keys: the service to drop them through if the form goes.
  SyncService *_preparing = nullptr;
};

// ---- sign in ----

class LoginForm : public FormColumn {
 public:
  // Both buttons that lead elsewhere, for a forgotten passphrase and for pairing, push a page on
  // the navigator, so this form and its typed text stay alive underneath.
  explicit LoginForm(QWidget *parent) : FormColumn(QStringLiteral("login-form"), parent) {
    QWidget *b = body();
    _emailLabel = caption(QStringLiteral("login-email-label"), b);
    _email = account::accountField(QStringLiteral("login-email"), false, b);
    _emailLabel->setBuddy(_email);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    _passLabel = caption(QStringLiteral("login-passphrase-label"), b);
    _pass = account::accountField(QStringLiteral("login-passphrase"), true, b);
    _passLabel->setBuddy(_pass);
    _forgot = account::accountButton(QStringLiteral("login-forgot"), b);
    _forgot->setFlat(true);
    _go = account::accountButton(QStringLiteral("login-go"), b);
    _pair = account::accountButton(QStringLiteral("login-pair"), b);
    column->addWidget(_emailLabel);
    column->addWidget(_email);
    column->addSpacing(10);
    column->addWidget(_passLabel);
    column->addWidget(_pass);
    column->addWidget(_forgot, 0, Qt::AlignRight);
    column->addSpacing(8);
    column->addWidget(_go, 0, Qt::AlignLeft);
    column->addSpacing(8);
    column->addWidget(_pair, 0, Qt::AlignLeft);
    column->addWidget(new ServerField(b));
    column->addStretch(1);
    for (QLineEdit *field : {_email, _pass}) connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    // The Return key does not go through the button, so the button's state is checked here;
    // otherwise Return could start a second login while one is running or send an incomplete form.
    connect(_pass, &QLineEdit::returnPressed, this, [this] {
      if (_go->isEnabled()) go();
    });
    connect(_go, &QPushButton::clicked, this, [this] { go(); });
    connect(_forgot, &QPushButton::clicked, this, [this] {
      if (kit::Navigator *navigator = kit::Navigator::of(this))
        navigator->push(new RecoverPage(_email->text().trimmed()));
    });
    connect(_pair, &QPushButton::clicked, this, [this] {
      kit::Navigator *navigator = kit::Navigator::of(this);
      state::Container *container = state::Container::of(this);
      if (navigator && container) navigator->push(container->read(account_page::pairingPageProvider)());
    });
    refresh();
    state::followLook(this, [this] { retranslate(); });
  }

 private:
  void refresh() {
    const AccountTexts &t = AccountTexts::of(this);
    // The passphrase only has to be present. Its strength is judged where a new one is chosen, in
    // the register and recover forms, not for an existing account.
    _go->setEnabled(!_busy && account_page::looksLikeEmail(_email->text()) && !_pass->text().isEmpty());
    _go->setText(_busy ? t.unlocking : t.signIn);
    _forgot->setEnabled(!_busy);
    _pair->setEnabled(!_busy);
  }

  void retranslate() {
    const AccountTexts &t = AccountTexts::of(this);
    intro->setText(t.signInIntro);
    _emailLabel->setText(t.email);
    _passLabel->setText(t.passphrase);
    _forgot->setText(t.forgotPassphrase);
    _pair->setText(QStringLiteral("▦  ") + t.signInWithDevice);
    _pair->setAccessibleName(t.signInWithDevice);  // the glyph is a picture, not a word to read out
    account::paintFilled(_go);
    paintOutlined(_pair, this);
    refresh();
  }

  state::Future<void> go() {
    QPointer<LoginForm> self(this);
    state::Container *container = state::Container::of(this);
    SyncService *sync = &account::syncOf(this);
    _busy = true;
    refresh();
    try {
      // The e-mail and passphrase are copied at the click, so edits made during the wait do not
      // change the login, and the function does not need the form to be alive.
      std::function<state::Future<void>()> login = [sync, email = _email->text(),
                                                    secret = bridge::SecretText(_pass->text())] {
        return sync->accounts().login(email, secret);
      };
      state::Future<bool> guarded = other_account::signInGuarded(this, login);
      const bool signedIn = co_await guarded;
      // A false result without an exception is not reported: no page closes, and the form simply
      // becomes usable again.
      if (signedIn && self) {
        state::Future<void> after = account_page::afterSignIn(self, *container);
        co_await after;
      }
    } catch (...) {
      if (self) account::notify(self, account::failureText(self, std::current_exception()));
    }
    // afterSignIn() has popped the pages by now, so on success the form may well be gone. If it
    // still exists, it stayed busy until the first sync ended.
    if (self) {
      self->_busy = false;
      self->refresh();
    }
  }

  QLabel *_emailLabel;
  QLineEdit *_email;
  QLabel *_passLabel;
  QLineEdit *_pass;
  QPushButton *_forgot;
  QPushButton *_go;
  QPushButton *_pair;
  bool _busy = false;
};

// ---- recover ----

// Whether a failure is the core's word on a malformed, mistyped or wrong recovery key.
bool aboutTheKey(std::exception_ptr failure) {
  // The match is on the English wording and is case-sensitive, so a reworded message would fall
  // back to the general failure text. FfiError comes first because its text is read through
  // message(). `failure` must not be null; the caller passes the exception it is handling.
  static const QString key = QStringLiteral("recovery key");
  try {
    std::rethrow_exception(std::move(failure));
  } catch (const bridge::FfiError &error) {
    return error.message().contains(key);
  } catch (const std::exception &error) {
    return QString::fromUtf8(error.what()).contains(key);
  } catch (...) {
  }
  return false;
}

class RecoverForm : public FormColumn {
 public:
  RecoverForm(const QString &email, QWidget *parent) : FormColumn(QStringLiteral("recover-form"), parent) {
    QWidget *b = body();
    _emailLabel = caption(QStringLiteral("recover-email-label"), b);
    _email = account::accountField(QStringLiteral("recover-email"), false, b);
    _emailLabel->setBuddy(_email);
    _email->setInputMethodHints(Qt::ImhEmailCharactersOnly | Qt::ImhNoAutoUppercase);
    // Filled before textChanged is connected below, so the first refresh() at the end of the
    // constructor is what checks the address brought over from the sign-in form.
    _email->setText(email);
    _emailError = account::plainLabel(QStringLiteral("recover-email-error"), b);
    _keyLabel = caption(QStringLiteral("recover-key-label"), b);
    _key = account::accountField(QStringLiteral("recover-key"), false, b);
    _keyLabel->setBuddy(_key);
    _key->setInputMethodHints(Qt::ImhPreferUppercase);
    // Taken from the English texts whatever the app's language is, which is why retranslate() does
    // not set it again.
    _key->setPlaceholderText(AccountTexts::of(l10n::Language::en).recoveryKeyHint);
    _passLabel = caption(QStringLiteral("recover-passphrase-label"), b);
    _pass = account::accountField(QStringLiteral("recover-passphrase"), true, b);
    _passLabel->setBuddy(_pass);
    _strength = account::plainLabel(QStringLiteral("recover-strength-label"), b);
    _repeatLabel = caption(QStringLiteral("recover-repeat-label"), b);
    _repeat = account::accountField(QStringLiteral("recover-repeat"), true, b);
    _repeatLabel->setBuddy(_repeat);
    _repeatError = account::plainLabel(QStringLiteral("recover-repeat-error"), b);
    _go = account::accountButton(QStringLiteral("recover-go"), b);
    _startOver = account::accountButton(QStringLiteral("startOver"), b);
    _startOver->setFlat(true);
    column->addWidget(_emailLabel);
    column->addWidget(_email);
    column->addWidget(_emailError);
    column->addSpacing(6);
    column->addWidget(_keyLabel);
    column->addWidget(_key);
    column->addSpacing(10);
    column->addWidget(_passLabel);
    column->addWidget(_pass);
    column->addWidget(_strength);
    column->addSpacing(6);
    column->addWidget(_repeatLabel);
    column->addWidget(_repeat);
    column->addWidget(_repeatError);
    column->addSpacing(12);
    column->addWidget(_go, 0, Qt::AlignLeft);
    column->addWidget(_startOver, 0, Qt::AlignLeft);
    column->addWidget(new ServerField(b));
    column->addStretch(1);
    for (QLineEdit *field : {_email, _key, _pass, _repeat}) {
      connect(field, &QLineEdit::textChanged, this, [this] { refresh(); });
    }
    connect(_go, &QPushButton::clicked, this, [this] { go(); });
    connect(_startOver, &QPushButton::clicked, this, [this] {
      // Starting over by e-mail comes with the account management screens.
      if (kit::Navigator *navigator = kit::Navigator::of(this)) {
        navigator->push(new desktop::PlaceholderPage(QStringLiteral("start-over"), &AccountTexts::startOverTitle));
      }
    });
    refresh();
    state::followLook(this, [this] { retranslate(); });
  }

 private:
  void refresh() {
    const l10n::AppLocalizations &l = l10n::AppLocalizations::of(this);
    const AccountTexts &t = AccountTexts::of(l);
    _emailError->setText(account_page::emailError(l, _email->text()).value_or(QStringLiteral(" ")));
    const QString pass = _pass->text();
    _strength->setVisible(!pass.isEmpty());
    _strength->setText(t.strength.arg(passphrase::strengthLabel(l, passphrase::strengthOf(pass))));
    _repeatError->setVisible(!_repeat->text().isEmpty() && _repeat->text() != pass);
    const bool email = account_page::looksLikeEmail(_email->text());
    // The recovery key's form is not tested here. A mistyped key is found by the core during go(),
    // and aboutTheKey() picks the message for it.
    _go->setEnabled(!_busy && passphrase::acceptable(pass) && _repeat->text() == pass && email);
    _go->setText(_busy ? t.recovering : t.recover);
    // Starting over needs only a plausible address, since it is meant for someone who cannot fill
    // in the rest of the form.
    _startOver->setEnabled(!_busy && email);
  }

  void retranslate() {
    const AccountTexts &t = AccountTexts::of(this);
    const theme::Theme &look = theme::of(this);
    intro->setText(t.recoverIntro);
    _emailLabel->setText(t.email);
    _keyLabel->setText(t.recoveryKey);
    _passLabel->setText(t.newPassphrase);
    _repeatLabel->setText(t.repeatPassphrase);
    _repeatError->setText(t.doesNotMatch);
    _startOver->setText(t.startOver);
    theme::setInk(_emailError, look.colors.error, {QPalette::WindowText});
    theme::setInk(_repeatError, look.colors.error, {QPalette::WindowText});
    theme::setInk(_strength, look.lantern.inkSoft, {QPalette::WindowText});
    account::paintFilled(_go);
    refresh();
  }

  state::Future<void> go() {
    QPointer<RecoverForm> self(this);
    state::Container *container = state::Container::of(this);
    SyncService *sync = &account::syncOf(this);
    _busy = true;
    refresh();
    try {
      // Holds copies of the three inputs, so the recovery uses what was typed at the click and
      // does not depend on the form still being there.
      std::function<state::Future<void>()> recover =
          [sync, email = _email->text(), key = bridge::SecretText(_key->text()),
           secret = bridge::SecretText(_pass->text())] { return sync->accounts().recover(email, key, secret); };
      state::Future<bool> guarded =
          other_account::signInGuarded(this, recover, other_account::Flags{.recovering = true});
      const bool signedIn = co_await guarded;
      if (signedIn && self) {
        state::Future<void> after = account_page::afterSignIn(self, *container);
        co_await after;
      }
    } catch (...) {
      if (self) {
        // Kept in a variable because aboutTheKey() rethrows it to inspect its type, and
        // failureText() may then need the same failure.
        const std::exception_ptr failure = std::current_exception();
        account::notify(
            self, aboutTheKey(failure) ? AccountTexts::of(self).recoveryKeyTypo : account::failureText(self, failure));
      }
    }
    if (self) {
      self->_busy = false;
      self->refresh();
    }
  }

  QLabel *_emailLabel;
  QLineEdit *_email;
  QLabel *_emailError;
  QLabel *_keyLabel;
  QLineEdit *_key;
  QLabel *_passLabel;
  QLineEdit *_pass;
  QLabel *_strength;
  QLabel *_repeatLabel;
  QLineEdit *_repeat;
  QLabel *_repeatError;
  QPushButton *_go;
  QPushButton *_startOver;
  bool _busy = false;
};

}  // namespace

// Both forms are created at once and stay in the stack, so text typed under one tab is still there
// after a visit to the other.
AccountPage::AccountPage(QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("account-page"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("account"));
  _title = bar.title;
  _back = bar.back;
  _tabs = new QTabBar(this);
  _tabs->setObjectName(QStringLiteral("account-tabs"));
  _tabs->setExpanding(true);
  _tabs->setDrawBase(false);
  // The tabs are added without text; retranslate() names them by index. Tab 0 must stay the
  // register form and tab 1 the sign-in form, in the order of the addWidget() calls below.
  _tabs->addTab(QString());
  _tabs->addTab(QString());
  column->addWidget(_tabs);
  _forms = new QStackedWidget(this);
  _forms->addWidget(new RegisterForm(_forms));
  _forms->addWidget(new LoginForm(_forms));
  column->addWidget(_forms, 1);
  // The tab index is used directly as the stack index, so adding or moving a tab needs the same
  // change in the stack.
  connect(_tabs, &QTabBar::currentChanged, _forms, &QStackedWidget::setCurrentIndex);
  state::followLook(this, [this] { retranslate(); });
}

void AccountPage::retranslate() {
  const AccountTexts &t = AccountTexts::of(this);
  _title->setText(t.syncTitle);
  account::dressBar(_title, _back);
  _tabs->setTabText(0, t.createAccountTab);
  _tabs->setTabText(1, t.signInTab);
}

// `email` is what the sign-in form held, trimmed and possibly empty; it only prefills the form's
// field and can be edited there.
RecoverPage::RecoverPage(const QString &email, QWidget *parent) : QWidget(parent) {
  setObjectName(QStringLiteral("recover-page"));
  auto *column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, column, QStringLiteral("recover"));
  _title = bar.title;
  _back = bar.back;
  column->addWidget(new RecoverForm(email, this), 1);
  state::followLook(this, [this] {
    _title->setText(AccountTexts::of(this).forgotPassphrase);
    account::dressBar(_title, _back);
  });
}

}  // namespace brimgorn
