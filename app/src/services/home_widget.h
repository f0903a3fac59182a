// The home-screen widget's data. This platform has no home-screen widget: clearing its data is
// an empty operation that answers true, and there is never a launch action to take. The action
// is a one-shot value: taking it gives it once and clears it (tests set one to take).
#pragma once

#include <QString>

#include <optional>
#include <utility>

#include "app/src/state/future.h"

namespace brimgorn {

class HomeWidget {
 public:
  static state::Future<bool> clearAll() { return state::Future<bool>::ready(true); }

  static state::Future<std::optional<QString>> takeLaunchAction() {
    ++takes();
    std::optional<QString> action = std::exchange(pending(), std::nullopt);
    return state::Future<std::optional<QString>>::ready(std::move(action));
  }

  static void setLaunchActionForTesting(std::optional<QString> action) { pending() = std::move(action); }
  // How often the action was taken.
  static int &takes() {
    static int count = 0;
    return count;
  }

 private:
  static std::optional<QString> &pending() {
    static std::optional<QString> action;
    return action;
  }
};

}  // namespace brimgorn
