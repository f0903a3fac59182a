// User actions that call the core, and the small helpers of the task screens. run() gives an
// action's result, or nothing when it failed, and then shows one notice at the bottom of the
// window that says what went wrong in the view's language (for the core's FfiError, by its code;
// anything else is "Something went wrong"). Nothing is retried. Event-loop thread only.
#pragma once

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "app/l10n/app_localizations.h"
#include "app/src/state/future.h"
#include "app/src/ui/kit/notice_bar.h"
#include "bridge_client/dto.h"

namespace brimgorn::actions {

namespace detail {

// What run() gives for an action whose future carries T: T itself, or true for a future of
// void, so that a null result always means failure.
template <class F>
using Carried = typename std::invoke_result_t<F &>::Value;
template <class F>
using Result = std::conditional_t<std::is_void_v<Carried<F>>, bool, Carried<F>>;

// Runs the action (its call may also throw at once) and hands a failure to `failed`.
template <class F, class Failed>
state::Future<std::optional<Result<F>>> attempt(F &action, Failed failed) {
  using R = Result<F>;
  try {
    state::Future<Carried<F>> future = action();
    auto succeeded = [&] {
      if constexpr (std::is_void_v<Carried<F>>) {
        return future.then([] { return std::optional<R>(true); });
      } else {
        return future.then([](const R &value) { return std::optional<R>(value); });
      }
    }();
    return succeeded.recover([failed](std::exception_ptr error) -> std::optional<R> {
      failed(error);
      return std::nullopt;
    });
  } catch (...) {
    failed(std::current_exception());
    return state::Future<std::optional<R>>::ready(std::optional<R>());
  }
}

// Replaces the notice showing in the view's window with `text`, without a button.
void showNotice(QWidget *view, const QString &text);

}  // namespace detail

// The notice text for a failure: by code for the core's FfiError, the general text otherwise;
// for the core's "<name> is not available in this build", the not-in-this-build text.
QString failureText(const l10n::AppLocalizations &l, std::exception_ptr error);
// Shows the not-in-this-build notice in the view's window, for a control whose feature this
// build does not hold yet and which therefore calls nothing.
void showNotInBuild(QWidget *view);

// A screen's own text for a failure it knows better than the error's code does, or none for
// the standard notice.
using Explain = std::function<std::optional<QString>(const l10n::AppLocalizations &l, std::exception_ptr error)>;

// Awaits `action` (a callable giving a state::Future); on failure gives nothing and, while the
// view still exists, shows the failure's notice in its window: the text `explain` gives, else
// the standard one.
template <class F>
state::Future<std::optional<detail::Result<F>>> run(QWidget *view, F action, Explain explain) {
  QPointer<QWidget> guard(view);
  return detail::attempt(action, [guard, explain = std::move(explain)](std::exception_ptr error) {
    if (!guard) return;
    const l10n::AppLocalizations &l = l10n::AppLocalizations::of(guard);
    std::optional<QString> text = explain ? explain(l, error) : std::nullopt;
    detail::showNotice(guard, text ? *text : failureText(l, error));
  });
}

template <class F>
state::Future<std::optional<detail::Result<F>>> run(QWidget *view, F action) {
  return run(view, std::move(action), Explain());
}

// As run(), for work whose view may be gone (an undo): the notice goes to `host` while that
// exists, in the table `l` (tables live as long as the program).
template <class F>
state::Future<std::optional<detail::Result<F>>> run(kit::NoticeHost *host, const l10n::AppLocalizations &l, F action) {
  QPointer<kit::NoticeHost> guard(host);
  return detail::attempt(action, [guard, &l](std::exception_ptr error) {
    if (guard) guard->show(failureText(l, error));
  });
}

// A list colour from "#RRGGBB" (or the digits alone): always opaque; bits above the 24 of the
// colour are ignored; 0xFF4F7CFF when the text is no hexadecimal number.
QColor colorOf(const QString &text);
// 1 Low, 2 Medium, 3 High, anything else None.
QString priorityLabel(const l10n::AppLocalizations &l, int priority);
// Places a created or moved task just after or just before another.
bridge::PositionDto after(const QString &anchorId);
bridge::PositionDto before(const QString &anchorId);

}  // namespace brimgorn::actions
