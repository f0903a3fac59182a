// Push wake-ups over the host's channel "brimgorn/push". Linux has no remote notifications, so
// sync relies on its schedule and live socket. In this build a stand-in: attach() does nothing.
#pragma once

namespace brimgorn {

class PushService {
 public:
  static void attach() {}
};

}  // namespace brimgorn
