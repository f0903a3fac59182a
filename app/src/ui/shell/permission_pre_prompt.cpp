/*
 * Turns a wanted flag into one yes or no question to the user. A change of the flag, or the first
 * turn of the event loop, leads to a check; a check at a busy moment starts a timer for the next
 * one, and a calm one opens the dialog. The dialog's answer comes back through a future, which
 * picks one of two actions. A flag held from opening to answer keeps further checks from opening a
 * second dialog.
 */
#include "app/src/ui/shell/permission_pre_prompt.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>
#include <QVBoxLayout>

#include "app/l10n/texts/shell.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"

namespace brimgorn {
namespace {

// Read-only line and text edits do not count, while a spin box counts even when read-only. With
// nothing focused the answer is false.
bool takesText(const QWidget *widget) {
  if (widget == nullptr) return false;
  if (const auto *line = qobject_cast<const QLineEdit *>(widget)) return !line->isReadOnly();
  if (const auto *text = qobject_cast<const QTextEdit *>(widget)) return !text->isReadOnly();
  if (const auto *plain = qobject_cast<const QPlainTextEdit *>(widget)) return !plain->isReadOnly();
  return qobject_cast<const QAbstractSpinBox *>(widget) != nullptr;
}

}  // namespace

PermissionPrePrompt::PermissionPrePrompt(state::Observable<bool> &wanted, Action onAllow, Action onLater,
                                         QWidget *child, QWidget *parent, std::chrono::milliseconds retry)
    : ChildHost(child, parent),
      _wanted(&wanted),
      _onAllow(std::move(onAllow)),
      _onLater(std::move(onLater)),
      _retryEvery(retry) {
  // Each check that finds no calm moment arms the next one itself, so the timer must not repeat.
  _retry.setSingleShot(true);
  connect(&_retry, &QTimer::timeout, this, &PermissionPrePrompt::tryToAsk);
  _wantedWatch = wanted.listen([this](const bool &) { followWanted(); });
  // After the first frame.
  QTimer::singleShot(0, this, &PermissionPrePrompt::followWanted);
}

PermissionPrePrompt::~PermissionPrePrompt() { _retry.stop(); }

bool PermissionPrePrompt::calm() const {
  if (takesText(QApplication::focusWidget())) return false;
  kit::Navigator *navigator = kit::Navigator::of(this);
  // Outside a navigator no other route can be on top, so the focus alone decides.
  return navigator == nullptr || navigator->isCurrent(this);
}

void PermissionPrePrompt::followWanted() {
  // A flag gone false needs no retry, and one that is true is checked right now instead.
  _retry.stop();
  if (_wanted->value()) tryToAsk();
}

void PermissionPrePrompt::tryToAsk() {
  if (_asking || !_wanted->value()) return;
  if (!calm()) {
    _retry.start(_retryEvery);
    return;
  }
  _asking = true;
  // The dialog's parent is the window, not this view, so an answer can arrive after the view is
  // gone.
  QPointer<PermissionPrePrompt> self(this);
  ask().onSettled([self](const state::Future<bool> &answer) {
    if (!self) return;
    // Cleared before the action runs: an action may change the wanted flag, which leads straight
    // back into tryToAsk, and that returns early while this is true.
    self->_asking = false;
    // A future that failed counts as a dismissal; hasValue comes first so that get is not called
    // on it.
    const bool allow = answer.hasValue() && answer.get();
    const Action &action = allow ? self->_onAllow : self->_onLater;
    if (action) action();
  });
}

state::Future<bool> PermissionPrePrompt::ask() {
  const l10n::ShellTexts &t = l10n::ShellTexts::of(this);
  auto *dialog = new QDialog(window());
  dialog->setObjectName(QStringLiteral("preprompt"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->setWindowTitle(QStringLiteral("Brimgorn"));
  auto *column = new QVBoxLayout(dialog);
  column->setContentsMargins(24, 24, 24, 20);
  column->setSpacing(12);
  auto *bell = new QLabel(QStringLiteral("🕭"));
  QFont big = bell->font();
  big.setPixelSize(28);
  bell->setFont(big);
  bell->setAlignment(Qt::AlignCenter);
  column->addWidget(bell);
  auto *title = new QLabel(t.remindTitle);
  title->setObjectName(QStringLiteral("preprompt-title"));
  title->setFont(theme::lantern::lanternText(theme::Lantern::light()).titleLarge.font(title->font()));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  column->addWidget(title);
  auto *body = new QLabel(t.remindText);
  body->setObjectName(QStringLiteral("preprompt-text"));
  body->setWordWrap(true);
  body->setMinimumWidth(320);
  column->addWidget(body);
  auto *buttons = new QHBoxLayout;
  buttons->addStretch(1);
  auto *later = new QPushButton(t.notNow);
  later->setObjectName(QStringLiteral("preprompt-later"));
  // Push buttons in a dialog are auto-default unless told otherwise, and a focused one would then
  // take Enter. With this off, Enter stays with the allow button.
  later->setAutoDefault(false);
  later->setFlat(true);
  auto *allow = new QPushButton(t.allowNotifications);
  allow->setObjectName(QStringLiteral("preprompt-allow"));
  allow->setDefault(true);
  buttons->addWidget(later);
  buttons->addWidget(allow);
  column->addLayout(buttons);
  connect(later, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(allow, &QPushButton::clicked, dialog, &QDialog::accept);
  state::Promise<bool> answer;
  connect(dialog, &QDialog::finished, dialog, [answer](int result) { answer.resolve(result == QDialog::Accepted); });
  // A dialog closed some other way (its window going) is a dismissal.
  connect(dialog, &QObject::destroyed, this, [answer] {
    // After a button press, finished has already settled the promise and the deletion on close
    // still brings us here, so only an unsettled one is resolved.
    if (!answer.isSettled()) answer.resolve(false);
  });
  // open returns at once, unlike exec, so the caller gets a future that settles later from the
  // event loop.
  dialog->open();
  return answer.future();
}

}  // namespace brimgorn
