// The home-screen widget's data. This platform has no home-screen widget, so every operation
// completes at once without effect, while its callers keep calling it at the same points, and
// there is never a launch action to take (start-up's erase has nothing of it to clear first:
// bootstrap::OpenParts). Each server session owns one (ServerSession::homeWidget). The action is a
// one-shot value: taking it gives it once and clears it (tests set one to take). The calls are
// counted for tests, which check where the callers make them. Event-loop thread only.
#pragma once

#include <QString>

#include <optional>
#include <utility>

#include "app/src/state/future.h"

namespace brimgorn {

class HomeWidget {
 public:
  // When the user signs out with erasing, and before a sign-in is finished.
  state::Future<void> clearActions() {
    ++_calls.clearActions;
    return state::Future<void>::ready();
  }

  // After every reminder pass and after the hide-titles setting changes.
  state::Future<void> refresh() {
    ++_calls.refresh;
    return state::Future<void>::ready();
  }

  state::Future<std::optional<QString>> takeLaunchAction() {
    ++_calls.takeLaunchAction;
    std::optional<QString> action = std::exchange(_pending, std::nullopt);
    return state::Future<std::optional<QString>>::ready(std::move(action));
  }

  void setLaunchActionForTesting(std::optional<QString> action) { _pending = std::move(action); }

  struct Calls {
    int clearActions = 0;
    int refresh = 0;
    int takeLaunchAction = 0;
  };
  const Calls &calls() const { return _calls; }

 private:
  Calls _calls;
  std::optional<QString> _pending;
};

}  // namespace brimgorn
