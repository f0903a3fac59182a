/*
 * Carries method calls, replies and one-way messages between two sides in one process by posting
 * each one to the event queue of a shared context object. The sending side only queues work; the
 * peer looks up its handler when that work runs, so a handler set after the send is still found. A
 * reply is queued in turn, so it reaches the caller in a later step than the handler that gave it.
 */
#include "host/local_channel_hub.h"

#include <QMetaObject>
#include <QPointer>

#include <exception>

namespace brimgorn::host {

LocalChannelHub::LocalChannelHub() : _host(&_context, QStringLiteral("host")), _app(&_context, QStringLiteral("app")) {
  _host.connect(&_app);
  _app.connect(&_host);
}

LocalChannelHub::~LocalChannelHub() = default;

void LocalChannelHub::Side::setMethodHandler(const QString &channel, MethodHandler handler) {
  if (handler) {
    _methods.insert(channel, std::move(handler));
  } else {
    _methods.remove(channel);
  }
}

void LocalChannelHub::Side::setMessageHandler(const QString &channel, MessageHandler handler) {
  if (handler) {
    _messages.insert(channel, std::move(handler));
  } else {
    _messages.remove(channel);
  }
}

void LocalChannelHub::Side::invokeMethod(const QString &channel, const QString &method, QVariant arguments,
                                         ReplyHandler onReply) {
  QMetaObject::invokeMethod(
      _context,
      [peer = _peer, channel, call = MethodCall{method, std::move(arguments)}, onReply = std::move(onReply),
       from = _name] { peer->deliverCall(channel, call, onReply, from); },
      Qt::QueuedConnection);
}

void LocalChannelHub::Side::sendMessage(const QString &channel, QByteArray message) {
  QMetaObject::invokeMethod(
      _context, [peer = _peer, channel, message = std::move(message)] { peer->deliverMessage(channel, message); },
      Qt::QueuedConnection);
}

void LocalChannelHub::Side::deliverCall(const QString &channel, const MethodCall &call, ReplyHandler onReply,
                                        const QString &from) {
  // A handler may keep its result longer than the hub lives. The guarded pointer then reads null,
  // and the late answer is dropped instead of being posted to a destroyed object.
  QPointer<QObject> context = _context;
  auto deliver = [context, onReply = std::move(onReply)](ChannelReply reply) {
    if (!onReply || !context) return;
    QMetaObject::invokeMethod(
        context.data(), [onReply, reply = std::move(reply)] { onReply(reply); }, Qt::QueuedConnection);
  };
  ChannelResult result(std::move(deliver), QStringLiteral("%1 call %2 on %3").arg(from, call.method, channel));

  auto found = _methods.constFind(channel);
  if (found == _methods.constEnd()) {
    result.notImplemented();
    return;
  }
  // A copy: the handler may replace or remove itself while it runs.
  MethodHandler handler = *found;
  try {
    handler(call, result);
  } catch (const std::exception &e) {
    // An answer given before the throw stands. Otherwise the caller gets code "error" with the
    // exception's text, so a failing handler still produces a reply.
    if (!result.answered()) result.error(QStringLiteral("error"), QString::fromUtf8(e.what()));
  } catch (...) {
    if (!result.answered()) result.error(QStringLiteral("error"));
  }
}

void LocalChannelHub::Side::deliverMessage(const QString &channel, const QByteArray &message) {
  auto found = _messages.constFind(channel);
  // No reply is owed for a message, so one without a handler just disappears.
  if (found == _messages.constEnd()) return;
  MessageHandler handler = *found;
  try {
    handler(message);
  } catch (const std::exception &e) {
    qWarning("brimgorn: message handler of %s failed: %s", qUtf8Printable(channel), e.what());
  } catch (...) {
    qWarning("brimgorn: message handler of %s failed", qUtf8Printable(channel));
  }
}

}  // namespace brimgorn::host
