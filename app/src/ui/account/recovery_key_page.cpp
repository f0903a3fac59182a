/*
 * Shows the recovery key of an account about to be created, as numbered groups, and creates the
 * account once the user has typed two randomly chosen groups back. The way leads from the ticked
 * box to the continue button, then to the two fields, and matches() opens the button that runs
 * finish(). What shows follows from a few flags that refresh() turns into widget states, so code
 * that changes a flag calls refresh() afterwards. open() puts the page on the navigator with
 * askToLeave() as its guard. `_ended` links finish(), askToLeave() and the destructor: while it is
 * unset, a registration may still have to be cancelled.
 */
#include "app/src/ui/account/recovery_key_page.h"

#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPointer>
#include <QRandomGenerator>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

#include "app/l10n/texts/account.h"
#include "app/src/core/host_channel.h"
#include "app/src/services/secret_clipboard_channel.h"
#include "app/src/services/sync_service.h"
#include "app/src/state/coroutine.h"
#include "app/src/state/follow.h"
#include "app/src/ui/account/internal/account_parts.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/kit/state_panel.h"
#include "app/src/ui/lock/secure_page.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {

namespace recovery_key {

// Picks two different groups, counted from 0 and returned in ascending order, so that the first
// field asks for the earlier one. The system generator needs no seeding.
std::pair<int, int> chooseAsked(int groups) {
  // With a single group there would be no other to pick. The constructor passes the number of
  // parts between dashes, so a key without a dash ends here with an exception.
  if (groups < 2) throw std::invalid_argument("a recovery key has at least two groups");
  QRandomGenerator *random = QRandomGenerator::system();
  const int first = static_cast<int>(random->bounded(groups));
  // One of the other groups, each as likely.
  int second = static_cast<int>(random->bounded(groups - 1));
  // bounded(groups - 1) has one value fewer than there are groups, and the step up jumps over
  // `first`. With 8 groups and first = 3 the draw is 0 to 6: 2 stays 2, 3 becomes 4 and 6 becomes
  // 7, so 3 cannot come up twice.
  if (second >= first) ++second;
  return {std::min(first, second), std::max(first, second)};
}

// Forgives case, outer blanks and look-alike characters: " ol1i " becomes "0111". Upper case must
// come first, since the replacements look for capitals. matches() applies this to the key's group
// as well, so a group that itself contains an O or an L can still be matched. Blanks inside the
// group are kept and do count.
QString normalised(const QString &group) {
  QString text = group.trimmed().toUpper();
  text.replace(QLatin1Char('O'), QLatin1Char('0'));
  text.replace(QLatin1Char('I'), QLatin1Char('1'));
  text.replace(QLatin1Char('L'), QLatin1Char('1'));
  return text;
}

}  // namespace recovery_key

namespace {

constexpr int kGroupsPerRow = 4;
constexpr std::chrono::seconds kCopiedNotice{2};

}  // namespace

// `key` is moved from first, so the groups are split from `_key`. `_ask` in turn needs `_groups`.
// Members are initialised in the order of their declaration, which must therefore stay `_key`,
// `_groups`, `_ask`.
RecoveryKeyPage::RecoveryKeyPage(QString key, Confirm confirm, ChannelMessenger *host, SyncService &sync,
                                 QWidget *parent)
    : QWidget(parent),
      _key(std::move(key)),
      _groups(_key.split(QLatin1Char('-'))),
      _ask(recovery_key::chooseAsked(static_cast<int>(_groups.size()))),
      _confirm(std::move(confirm)),
      _sync(sync),
      _clipboard(std::make_unique<SecretClipboard>(host, sync.session().clock())) {
  setObjectName(QStringLiteral("recovery-key-page"));
  auto *outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  const kit::PageBar bar = kit::pageBar(this, outer, QStringLiteral("recovery-key"));
  _title = bar.title;
  _back = bar.back;
  auto *scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  outer->addWidget(scroll, 1);
  auto *body = new QWidget;
  scroll->setWidget(body);
  auto *column = new QVBoxLayout(body);
  column->setContentsMargins(20, 8, 20, 20);
  column->setSpacing(14);

  _intro = account::plainLabel(QStringLiteral("recovery-intro"), body);
  QFont large;
  large.setPointSizeF(large.pointSizeF() * 1.15);
  _intro->setFont(large);
  column->addWidget(_intro);

  _card = new QFrame(body);
  _card->setObjectName(QStringLiteral("recovery-groups"));
  auto *grid = new QGridLayout(_card);
  grid->setContentsMargins(16, 16, 16, 16);
  // Each group spans two half-columns, so that a short last row can stand centred.
  grid->setHorizontalSpacing(9);
  grid->setVerticalSpacing(10);
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(mono.pointSizeF() * 1.6);
  mono.setLetterSpacing(QFont::AbsoluteSpacing, 3);
  QFont small;
  small.setPointSizeF(small.pointSizeF() * 0.8);
  for (int i = 0; i < _groups.size(); ++i) {
    const int row = i / kGroupsPerRow;
    // Groups in this row: 4, or what is left in the last one. With 10 groups row 2 has 2, so they
    // start at half-columns 2 and 4 of 8; with 11 it has 3, which start at 1, 3 and 5.
    const int inRow = std::min<int>(kGroupsPerRow, static_cast<int>(_groups.size()) - row * kGroupsPerRow);
    // Rows are centred: a short last row starts further in.
    const int at = 2 * (i % kGroupsPerRow) + (kGroupsPerRow - inRow);
    auto *cell = new QVBoxLayout;
    cell->setSpacing(0);
    QLabel *position = account::plainLabel(QStringLiteral("recovery-position-%1").arg(i), _card);
    position->setText(QString::number(i + 1));
    position->setFont(small);
    position->setAlignment(Qt::AlignHCenter);
    QLabel *group = account::plainLabel(QStringLiteral("recovery-group-%1").arg(i), _card);
    group->setWordWrap(false);
    group->setText(_groups[i]);
    group->setFont(mono);
    group->setAlignment(Qt::AlignHCenter);
    group->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cell->addWidget(position);
    cell->addWidget(group);
    grid->addLayout(cell, row, at, 1, 2, Qt::AlignHCenter);
    _positions.append(position);
    _groupLabels.append(group);
  }
  column->addWidget(_card);
  if (SecureScreenNote::kShown) column->addWidget(new SecureScreenNote(body));

  _copy = account::accountButton(QStringLiteral("copy-recovery-key"), body);
  _copy->setFlat(true);
  _copy->setText(QStringLiteral("⧉"));
  connect(_copy, &QPushButton::clicked, this, [this] { copy(); });
  column->addWidget(_copy, 0, Qt::AlignLeft);
  _advice = account::plainLabel(QStringLiteral("recovery-advice"), body);
  column->addWidget(_advice);
  _savedBox = new QCheckBox(body);
  _savedBox->setObjectName(QStringLiteral("saved-recovery-key"));
  connect(_savedBox, &QCheckBox::toggled, this, &RecoveryKeyPage::refresh);
  column->addWidget(_savedBox);
  _continue = account::accountButton(QStringLiteral("recovery-continue"), body);
  // Opens the retyping part for good: nothing sets `_confirming` back, so taking the tick off the
  // box later does not hide the fields. refresh() comes before setFocus() so that the field is
  // already shown when it gets the focus.
  connect(_continue, &QPushButton::clicked, this, [this] {
    _confirming = true;
    refresh();
    _fields[0]->setFocus();
  });
  column->addWidget(_continue, 0, Qt::AlignLeft);

  _retype = new QWidget(body);
  _retype->setObjectName(QStringLiteral("recovery-retype"));
  auto *retype = new QVBoxLayout(_retype);
  retype->setContentsMargins(0, 4, 0, 0);
  retype->setSpacing(8);
  _heading = account::plainLabel(QStringLiteral("recovery-retype-heading"), _retype);
  retype->addWidget(_heading);
  for (int i = 0; i < 2; ++i) {
    _fieldLabels[i] = account::plainLabel(QStringLiteral("group-%1-label").arg(i), _retype);
    _fields[i] = account::accountField(QStringLiteral("group-%1").arg(i), false, _retype);
    _fields[i]->setInputMethodHints(Qt::ImhPreferUppercase);
    _fields[i]->setMaximumWidth(220);
    // Runs on every change of the text, so the create button follows matches() as the user types.
    connect(_fields[i], &QLineEdit::textChanged, this, [this] { refresh(); });
    retype->addWidget(_fieldLabels[i]);
    retype->addWidget(_fields[i]);
  }
  _errorLine = account::plainLabel(QStringLiteral("recovery-error"), _retype);
  retype->addWidget(_errorLine);
  _create = account::accountButton(QStringLiteral("create-account"), _retype);
  // A layout inside the button centres the ring where the text stands; refresh() empties the text
  // while the ring shows.
  auto *inside = new QHBoxLayout(_create);
  inside->setContentsMargins(0, 0, 0, 0);
  auto *ring = new kit::LoadingPanel(_create);
  ring->setObjectName(QStringLiteral("create-account-busy"));
  ring->setCompact(true);
  ring->setFixedSize(28, 28);  // its compact ring is 24 across
  _ring = ring;
  inside->addWidget(_ring, 0, Qt::AlignCenter);
  connect(_create, &QPushButton::clicked, this, [this] { finish(); });
  retype->addWidget(_create, 0, Qt::AlignLeft);
  column->addWidget(_retype);
  column->addStretch(1);

  refresh();
  state::followLook(this, [this] { retranslate(); });
}

RecoveryKeyPage::~RecoveryKeyPage() {
  // Neither is awaited: the key leaves the clipboard, and a registration nobody will finish
  // leaves the core, whatever becomes of the page.
  _clipboard->clear();
  // After success or a confirmed leave there is nothing left to cancel. While `_busy`, the
  // confirmation is still running, and it is left to finish without the page.
  if (!_ended && !_busy) _sync.accounts().cancelSignIn();
}

// Gives back the future of the push, which the caller can await for the page's closing. Throws
// when `context` has no navigator around it.
state::Future<QVariant> RecoveryKeyPage::open(QWidget *context, QString key, Confirm confirm) {
  kit::Navigator *navigator = kit::Navigator::of(context);
  if (!navigator) throw std::logic_error("the recovery key page opens over a navigator");
  ChannelMessenger *host = hostMessengerOf(context);
  auto *page = new RecoveryKeyPage(std::move(key), std::move(confirm), host, account::syncOf(context));
  state::Future<QVariant> closed = navigator->push(new SecureScreen(host, page));
  // The guard may be asked when the page is already gone. The weak pointer then answers true,
  // which lets the navigator go on instead of calling into a deleted page.
  QPointer<RecoveryKeyPage> guard(page);
  navigator->setPopGuard(page, [guard] { return guard ? guard->askToLeave() : state::Future<bool>::ready(true); });
  return closed;
}

// Both asked groups must agree after normalising. `_ask` counts from 0 and so indexes `_groups`
// directly.
bool RecoveryKeyPage::matches() const {
  const int asked[2] = {_ask.first, _ask.second};
  for (int i = 0; i < 2; ++i) {
    if (recovery_key::normalised(_fields[i]->text()) != recovery_key::normalised(_groups[asked[i]])) return false;
  }
  return true;
}

// Derives the visible state from the flags, the box and the two fields alone, so it can be called
// at any time and as often as needed.
void RecoveryKeyPage::refresh() {
  _continue->setVisible(_savedBox->isChecked() && !_confirming);
  _retype->setVisible(_confirming);
  _errorLine->setVisible(_error.has_value());
  _errorLine->setText(_error.value_or(QString()));
  // Being off while busy also keeps a second click from starting finish() again before the first
  // has ended.
  _create->setEnabled(matches() && !_busy);
  _ring->setVisible(_busy);
  _create->setText(_busy ? QString() : l10n::AccountTexts::of(this).createAccount);
}

// Rewrites texts and colours for the current language and theme without touching the flags, so a
// change in the middle of retyping loses nothing. It ends with refresh() because the create
// button's text depends on `_busy` and is written there.
void RecoveryKeyPage::retranslate() {
  const l10n::AccountTexts &t = l10n::AccountTexts::of(this);
  const theme::Theme &look = theme::of(this);
  _title->setText(t.recoveryKey);
  account::dressBar(_title, _back);
  _intro->setText(t.keyIntro);
  _copy->setText(QStringLiteral("⧉  ") + t.copy);
  _copy->setAccessibleName(t.copy);  // the glyph is a picture, not a word to read out
  _advice->setText(t.keyAdvice);
  _savedBox->setText(t.savedKey);
  _continue->setText(t.continueButton);
  _heading->setText(t.typeBack);
  // `_ask` counts from 0 and the numbers above the groups from 1: an asked index of 4 is called
  // group 5 in the label, as on the card.
  _fieldLabels[0]->setText(t.group.arg(_ask.first + 1));
  _fieldLabels[1]->setText(t.group.arg(_ask.second + 1));
  // Inside the card's style sheet a palette ink does not hold: the colour goes in the sheet.
  for (QLabel *position : _positions)
    position->setStyleSheet(QStringLiteral("color: %1;").arg(look.lantern.inkSoft.name()));
  for (QLabel *group : _groupLabels) group->setStyleSheet(QStringLiteral("color: %1;").arg(look.lantern.ink.name()));
  theme::setInk(_errorLine, look.colors.error, {QPalette::WindowText});
  account::paintFilled(_continue);
  account::paintFilled(_create);
  _card->setStyleSheet(QStringLiteral("QFrame#recovery-groups { background-color: %1; border-radius: 16px; }")
                          .arg(look.lantern.card.name()));
  refresh();
}

void RecoveryKeyPage::copy() {
  _clipboard->copy(_key);
  kit::NoticeHost::of(this)->show(l10n::AccountTexts::of(this).copied, kCopiedNotice);
}

// Runs the confirmation and shows how it went. It does not close the page itself; success just
// sets `_ended`. Code after the co_await must go through `self`, as the page can be deleted while
// the confirmation is running.
state::Future<void> RecoveryKeyPage::finish() {
  QPointer<RecoveryKeyPage> self(this);
  // Set and shown before the first wait, so the button is already off when control returns to the
  // event loop. An error from an earlier try disappears at the same time.
  _busy = true;
  _error.reset();
  refresh();
  // The account is about to exist: the key must not stay on the clipboard beyond this.
  _clipboard->clear();
  // Kept outside the handler so that the check for a deleted page comes before any use of the
  // result. The try covers both a `_confirm` that throws at once and a future that fails later.
  std::exception_ptr failure;
  try {
    state::Future<void> confirmed = _confirm();
    co_await confirmed;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  // A failure leaves `_ended` unset: the text shows, the button comes back for another try, and
  // leaving the page still cancels the registration. The clipboard stays cleared, so the user has
  // to copy the key again if it is wanted there.
  if (failure) {
    self->_error = account::failureText(self, failure);
  } else {
    self->_ended = true;
  }
  self->_busy = false;
  self->refresh();
}

// Answers the navigator's question whether the page may close: true after the user chose to give
// up the sign-up, false otherwise.
state::Future<bool> RecoveryKeyPage::askToLeave() {
  QPointer<RecoveryKeyPage> self(this);
  const l10n::AccountTexts &t = l10n::AccountTexts::of(this);
  state::Future<std::optional<int>> asked =
      account::ask(this, QStringLiteral("cancel-sign-up"), t.cancelSignUpTitle, t.cancelSignUpText,
                   {{QStringLiteral("cancel-sign-up-stay"), t.stay},
                    {QStringLiteral("cancel-sign-up-leave"), t.cancelSignUp, true}});
  const std::optional<int> answer = co_await asked;
  // The answer is the position in the list above: 0 stays, 1 leaves. A dialog closed without a
  // choice gives an empty optional, which also differs from 1 and so keeps the page open.
  if (!self || answer != 1) co_return false;
  // The prepared registration's keys leave the core now, not at the next sign-in.
  self->_ended = true;
  // `_ended` is already set, so the destructor does not cancel a second time should the page go
  // during this wait. The navigator gets its true after the cancel has finished.
  state::Future<void> dropped = self->_sync.accounts().cancelSignIn();
  co_await dropped;
  co_return true;
}

}  // namespace brimgorn
