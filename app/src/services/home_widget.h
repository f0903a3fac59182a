// The home-screen widget's data. This platform has no home-screen widget, so every operation
// completes at once without effect, while its callers keep calling it at the same points, and
// there is never a launch action to take (start-up's erase has nothing of it to clear first:
// bootstrap::OpenParts). The action is a
// one-shot value: taking it gives it once and clears it (tests set one to take). The calls are
// counted for tests, which check where the callers make them.
#pragma once

#include <QString>

#include <optional>
#include <utility>

#include "app/src/state/future.h"

namespace brimgorn {

class HomeWidget {
 public:
  // When the user signs out with erasing, and before a sign-in is finished.
  static state::Future<void> clearActions() {
    ++calls().clearActions;
    return state::Future<void>::ready();
  }

  // After every reminder pass and after the hide-titles setting changes.
  static state::Future<void> refresh() {
    ++calls().refresh;
    return state::Future<void>::ready();
  }

  static state::Future<std::optional<QString>> takeLaunchAction() {
    ++calls().takeLaunchAction;
    std::optional<QString> action = std::exchange(pending(), std::nullopt);
    return state::Future<std::optional<QString>>::ready(std::move(action));
  }

  static void setLaunchActionForTesting(std::optional<QString> action) { pending() = std::move(action); }

  struct Calls {
    int clearActions = 0;
    int refresh = 0;
    int takeLaunchAction = 0;
  };
  static Calls &calls() {
    static Calls counted;
    return counted;
  }

 private:
  static std::optional<QString> &pending() {
    static std::optional<QString> action;
    return action;
  }
};

}  // namespace brimgorn
