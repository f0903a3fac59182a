// Push wake-ups over the host's channel "brimgorn/push". Linux has no remote notifications, so
// sync relies on its schedule and live socket. In this build a stand-in: attach() does nothing,
// no group push is ever tapped, and the wake-up action is kept but never run.
#pragma once

#include <functional>

#include "app/src/state/future.h"

namespace brimgorn {

class PushService {
 public:
  static void attach() {}
  static state::Future<bool> takeGroupTap() { return state::Future<bool>::ready(false); }
  static void onWake(std::function<void()> action) { wake() = std::move(action); }
  static std::function<void()> &wake() {
    static std::function<void()> action;
    return action;
  }
};

}  // namespace brimgorn
