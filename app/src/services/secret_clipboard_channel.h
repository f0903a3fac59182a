// A secret (a recovery key) copied for the user: through the host's "brimgorn/clipboard", which
// asks clipboard managers to leave it out of their history, and cleared again 60 seconds after
// the last copy. Without a host handler the secret goes to the plain clipboard and is cleared
// only while the clipboard still holds it, at the latest when this object goes (no timer is left
// then to clear it). One object per page that copies; the page clears it when it is done.
// The host's end is host/secret_clipboard_host.h. Event-loop thread only.
#pragma once

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

#include "app/src/core/clock.h"
#include "app/src/core/host_channel.h"
#include "app/src/state/future.h"

namespace brimgorn {

class SecretClipboard {
 public:
  static constexpr std::chrono::seconds kClearAfter{60};

  // Over the host's hub `host` (none: the plain clipboard), which must outlive it.
  explicit SecretClipboard(ChannelMessenger *host, Clock &clock = Clock::system(),
                           QString channel = QStringLiteral("brimgorn/clipboard"));
  // Clears a plain copy still on the clipboard; a host copy is cleared by the host on its own.
  ~SecretClipboard();
  SecretClipboard(const SecretClipboard &) = delete;
  SecretClipboard &operator=(const SecretClipboard &) = delete;

  // Replaces any earlier copy's clearing. A host failure other than a missing handler fails the
  // copy and starts no clearing. A host copy that lands after this object is gone is cleared at
  // once.
  state::Future<void> copy(QString secret);
  // Clears the last copy, once: nothing before a copy or after a clear. A host error is
  // swallowed; a missing host handler fails.
  state::Future<void> clear();

 private:
  HostChannel _channel;
  Clock &_clock;
  std::optional<Timer> _clearing;         // absent before the first copy and after a clear
  std::optional<QString> _plainlyCopied;  // only when the plain clipboard took the secret
  std::shared_ptr<int> _life = std::make_shared<int>(0);
};

}  // namespace brimgorn
