/*
 * Each method wraps the stored hub in a short-lived HostChannel and sends one message with tell,
 * whose future goes straight back to the caller; no state is kept between calls.
 */
#include "app/src/services/secure_screen_channel.h"

#include "app/src/core/host_channel.h"

namespace brimgorn {

state::Future<void> SecureScreenChannel::setSecure(bool secure) const {
  return HostChannel(_host, QString::fromLatin1(kChannel)).tell(QStringLiteral("setSecure"), secure);
}

state::Future<void> SecureScreenChannel::coverSnapshot(bool on) const {
  return HostChannel(_host, QString::fromLatin1(kChannel)).tell(QStringLiteral("setCoverSnapshot"), on);
}

state::Future<void> SecureScreenChannel::safeFrame() const {
  return HostChannel(_host, QString::fromLatin1(kChannel)).tell(QStringLiteral("safeFrame"));
}

}  // namespace brimgorn
