// The interface layer's client of the host's named channels (host/channel_hub.h). The entry
// point attaches the hub's interface side once; a call made before that, or on a channel the host
// has no handler for, fails with HostChannelMissing, as a call to a missing native handler does.
// Event-loop thread only.
#pragma once

#include <QString>
#include <QVariant>

#include <stdexcept>

#include "app/src/state/future.h"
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

class HostChannels {
 public:
  // The interface side of the host's hub; null detaches (tests).
  static void attach(ChannelMessenger *messenger);
  static ChannelMessenger *messenger();
};

class HostChannel {
 public:
  explicit HostChannel(QString name) : _name(std::move(name)) {}

  const QString &name() const { return _name; }
  // The host's answer: its value (an invalid QVariant for nothing), HostChannelError or
  // HostChannelMissing.
  state::Future<QVariant> invoke(const QString &method, QVariant arguments = {}) const;
  // A call whose answer is of no use: a missing handler and a host error only mean the host did
  // not help, and settle it quietly; any other failure is passed on.
  state::Future<void> tell(const QString &method, QVariant arguments = {}) const;

 private:
  QString _name;
};

}  // namespace brimgorn
