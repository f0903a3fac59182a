// The interface layer's client of the host's named channels (host/channel_hub.h). Each channel
// owner is given the hub's interface side (the root's hostMessengerProvider); a call through no
// hub, or on a channel the host has no handler for, fails with HostChannelMissing, as a call to a
// missing native handler does. Event-loop thread only.
#pragma once

#include <QString>
#include <QVariant>

#include <stdexcept>

#include "app/src/state/future.h"
#include "app/src/state/provider.h"
#include "host/channel_hub.h"

namespace brimgorn {

// The host answered with an error ("keychain", "status -25300", …).
class HostChannelError : public std::runtime_error {
 public:
  HostChannelError(QString code, QString message, QVariant details);

  const QString &code() const { return _code; }
  const QString &message() const { return _message; }
  const QVariant &details() const { return _details; }

 private:
  QString _code;
  QString _message;
  QVariant _details;
};

// No hub, no handler for the channel, or a method the handler does not know.
class HostChannelMissing : public std::runtime_error {
 public:
  HostChannelMissing(const QString &channel, const QString &method);
};

// The interface side of the host's hub: the composition root gives the one the host handed it;
// the provider's own build gives none.
extern const state::Provider<ChannelMessenger *> hostMessengerProvider;
// The hub of the container `view` lies under; none outside any.
ChannelMessenger *hostMessengerOf(const QObject *view);

class HostChannel {
 public:
  // `messenger` (null for none) must outlive the channel.
  HostChannel(ChannelMessenger *messenger, QString name) : _messenger(messenger), _name(std::move(name)) {}

  ChannelMessenger *messenger() const { return _messenger; }
  const QString &name() const { return _name; }
  // The host's answer: its value (an invalid QVariant for nothing), HostChannelError or
  // HostChannelMissing.
  state::Future<QVariant> invoke(const QString &method, QVariant arguments = {}) const;
  // A call whose answer is of no use: a missing handler and a host error only mean the host did
  // not help, and settle it quietly; any other failure is passed on.
  state::Future<void> tell(const QString &method, QVariant arguments = {}) const;

 private:
  ChannelMessenger *_messenger;
  QString _name;
};

}  // namespace brimgorn
