// The channel "brimgorn/clipboard": a secret on the clipboard that clipboard managers leave out
// of their history, and that does not stay there.
//
// "copySecret" {"text", "seconds"} puts the text on the clipboard (never the primary selection)
// with "x-kde-passwordManagerHint" = "secret", which Linux clipboard managers honour, and the
// types "org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType" and
// "com.brimgorn.app.secret" with empty data; the last one marks the secret as ours. It is cleared
// after "seconds" (60 when missing or not a positive number; every copy starts the wait again),
// on "clearSecret", and when the program quits, each time only while the clipboard still holds
// our secret: whatever was copied since stays. An argument that is not a map with a text under
// "text" gets the error "args" and leaves the clipboard alone. Each method answers nothing; other
// names get the not-implemented reply. Main thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include "host/channel_hub.h"

namespace brimgorn::host {

class SecretClipboard final : public QObject {
 public:
  static constexpr char kChannel[] = "brimgorn/clipboard";
  static constexpr char kMarker[] = "com.brimgorn.app.secret";
  static constexpr int kDefaultSeconds = 60;

  SecretClipboard(ChannelMessenger &host, QObject *parent);

  // Milliseconds until a copied secret is cleared, or -1 when none waits.
  int clearInMs() const { return _expiry.remainingTime(); }

 private:
  void copySecret(const QVariant &arguments, const ChannelResult &result);
  // Clears the clipboard when it still holds our secret.
  void clearSecret();

  QTimer _expiry;
};

}  // namespace brimgorn::host
