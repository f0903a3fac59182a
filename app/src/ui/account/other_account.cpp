/*
 * Runs a sign-in and turns one failure, OtherAccountData, into questions for the user, then
 * finishes or drops the sign-in through that same exception object. signInGuarded drives the
 * action and the outcome, askKeptData moves between the two dialogs, and two helpers translate
 * button indexes into answers. The coroutines hold the context widget through a QPointer, because
 * the screen can be destroyed while they are suspended.
 */
#include "app/src/ui/account/other_account.h"

#include <QPointer>

#include "app/l10n/texts/account.h"
#include "app/src/state/coroutine.h"
#include "app/src/ui/account/internal/account_parts.h"

namespace brimgorn::other_account {

namespace {

// The order must match the button list in askAboutKept, whose pressed index is cast straight to
// this type: index 1 is erase.
enum class KeptAnswer { cancel, erase, add };

state::Future<std::optional<KeptAnswer>> askAboutKept(QWidget *context, Flags flags) {
  const l10n::AccountTexts &t = l10n::AccountTexts::of(context);
  QString text = t.otherDataText;
  if (flags.recovering) text += QStringLiteral("\n\n") + t.otherDataRecovering;
  return account::ask(
             context, QStringLiteral("other-account"), t.otherDataTitle, text,
             {{QStringLiteral("other-account-cancel"), t.cancel},
              {QStringLiteral("other-account-erase"), t.eraseFromDevice},
              {QStringLiteral("other-account-add"), flags.newAccount ? t.addToNewAccount : t.addToThisAccount, true}})
      .then([](const std::optional<int> &index) -> std::optional<KeptAnswer> {
        if (!index) return std::nullopt;
        return static_cast<KeptAnswer>(*index);
      });
}

state::Future<bool> confirmErase(QWidget *context) {
  const l10n::AccountTexts &t = l10n::AccountTexts::of(context);
  return account::ask(
             context, QStringLiteral("erase-kept"), t.eraseTitle, t.eraseText,
             {{QStringLiteral("erase-kept-cancel"), t.cancel}, {QStringLiteral("erase-kept-erase"), t.erase, true}})
      .then([](const std::optional<int> &index) { return index == 1; });
}

}  // namespace

state::Future<std::optional<KeptChoice>> askKeptData(QWidget *context, Flags flags) {
  QPointer<QWidget> guard(context);
  while (guard) {
    state::Future<std::optional<KeptAnswer>> asked = askAboutKept(guard, flags);
    const std::optional<KeptAnswer> answer = co_await asked;
    if (answer == KeptAnswer::add) co_return KeptChoice::add;
    // A dialog closed without an answer gives an empty optional, which also differs from erase and
    // so ends as a cancel.
    if (answer != KeptAnswer::erase || !guard) co_return std::nullopt;
    state::Future<bool> confirmed = confirmErase(guard);
    // False covers both Cancel and a closed dialog, and leads back to the first question.
    if (co_await confirmed) co_return KeptChoice::erase;
  }
  co_return std::nullopt;
}

state::Future<bool> signInGuarded(QWidget *context, std::function<state::Future<void>()> action, Flags flags) {
  QPointer<QWidget> guard(context);
  std::optional<OtherAccountData> other;
  try {
    state::Future<void> run = action();
    co_await run;
    co_return true;
  } catch (const OtherAccountData &data) {
    // Copied out because co_await is not allowed inside a catch handler.
    other = data;
  }
  // Nothing when the screen has gone.
  state::Future<std::optional<KeptChoice>> asked = askKeptData(guard, flags);
  const std::optional<KeptChoice> choice = co_await asked;
  // Also reached when the screen has gone: askKeptData then returns empty without a dialog, and
  // the pending sign-in is still dropped.
  if (!choice) {
    state::Future<void> cancelled = other->cancel();
    co_await cancelled;
    co_return false;
  }
  state::Future<void> done = *choice == KeptChoice::add ? other->add() : other->erase();
  co_await done;
  co_return true;
}

}  // namespace brimgorn::other_account
