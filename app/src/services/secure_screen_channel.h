// The interface layer's end of the host's channel "brimgorn/secure": asks the host to keep the
// window out of captures while a secret page is open (the secure page, app/src/ui/lock, counts
// the pages), and carries the window cover calls of the app lock, which wants a cover at
// miniaturise exactly while it is on and takes the cover away once a fresh frame has been drawn.
//
// Every call swallows a missing host handler and a host error (the page shows, or the lock
// works, without the host's help); other failures reach the caller. The host's end is
// host/secure_screen_host.h. Event-loop thread only.
#pragma once

#include "app/src/state/future.h"

namespace brimgorn {

class ChannelMessenger;

class SecureScreenChannel {
 public:
  static constexpr char kChannel[] = "brimgorn/secure";

  // Over the host's hub `host` (none: every call meets a missing handler), which must outlive it.
  explicit SecureScreenChannel(ChannelMessenger *host) : _host(host) {}

  // "setSecure" with `secure`.
  state::Future<void> setSecure(bool secure) const;
  // "setCoverSnapshot" with `on`.
  state::Future<void> coverSnapshot(bool on) const;
  // "safeFrame": the window shows something drawn after its return, so the cover may go.
  state::Future<void> safeFrame() const;

 private:
  ChannelMessenger *_host;
};

}  // namespace brimgorn
