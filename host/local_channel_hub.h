// The host's in-process ChannelHub. Lives on the thread that makes it (the main thread); its
// handler tables are touched only there, while calls, messages and answers may come from any
// thread and are posted to it.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include "host/channel_hub.h"

namespace brimgorn::host {

class LocalChannelHub final : public ChannelHub {
 public:
  LocalChannelHub();
  ~LocalChannelHub();
  LocalChannelHub(const LocalChannelHub &) = delete;
  LocalChannelHub &operator=(const LocalChannelHub &) = delete;

  ChannelMessenger &host() override { return _host; }
  ChannelMessenger &app() override { return _app; }

 private:
  class Side final : public ChannelMessenger {
   public:
    Side(QObject *context, QString name) : _context(context), _name(std::move(name)) {}
    ~Side() = default;
    void connect(Side *peer) { _peer = peer; }

    void setMethodHandler(const QString &channel, MethodHandler handler) override;
    void invokeMethod(const QString &channel, const QString &method, QVariant arguments, ReplyHandler onReply) override;
    void setMessageHandler(const QString &channel, MessageHandler handler) override;
    void sendMessage(const QString &channel, QByteArray message) override;

   private:
    void deliverCall(const QString &channel, const MethodCall &call, ReplyHandler onReply, const QString &from);
    void deliverMessage(const QString &channel, const QByteArray &message);

    QObject *_context;
    QString _name;
    Side *_peer = nullptr;
    QHash<QString, MethodHandler> _methods;
    QHash<QString, MessageHandler> _messages;
  };

  // Posted work is bound to it, so nothing runs once the hub is gone.
  QObject _context;
  Side _host;
  Side _app;
};

}  // namespace brimgorn::host
