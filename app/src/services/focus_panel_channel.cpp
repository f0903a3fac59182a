/*
 * Sends the running focus session to the host and brings the host's stop back to the session's
 * callback. Both operations first update _onStop and then go through send, which turns any failure
 * into a log line, so their futures complete normally.
 */
#include "app/src/services/focus_panel_channel.h"

#include <QtGlobal>

#include <utility>

#include "app/src/core/host_channel.h"
#include "app/src/state/coroutine.h"
#include "app/src/state/unhandled.h"

namespace brimgorn {

FocusPanelChannel::FocusPanelChannel(ChannelMessenger *host, QString channel)
    : _host(host), _channel(std::move(channel)) {}

QVariantMap FocusPanelChannel::payload(const QDateTime &endsAt, const QString &heading, bool locked,
                                       const std::optional<QString> &title) {
  return {{QStringLiteral("endsAtMs"), qlonglong(endsAt.toMSecsSinceEpoch())},
          {QStringLiteral("heading"), heading},
          {QStringLiteral("title"), locked || !title ? QVariant() : QVariant(*title)},
          {QStringLiteral("locked"), locked}};
}

state::Future<void> FocusPanelChannel::session(QDateTime endsAt, QString heading, bool locked,
                                               std::function<void()> onStop, std::optional<QString> title) {
  // Replaced before the send, so a stop that arrives while the host is still answering already
  // runs the new callback.
  _onStop = std::move(onStop);
  if (_host) {
    _host->setMethodHandler(_channel, [this](const MethodCall &call, ChannelResult result) {
      if (call.method == QLatin1String("stop") && _onStop) {
        // A copy: the callback may start the next session, which replaces it.
        std::function<void()> stop = _onStop;
        stop();
      }
      // A stop with no callback left is answered with success as well.
      result.success();
    });
  }
  return send(QStringLiteral("session"), payload(endsAt, heading, locked, title));
}

state::Future<void> FocusPanelChannel::clear() {
  // Dropped first, so a later stop runs nothing even if the host never gets the message.
  _onStop = nullptr;
  return send(QStringLiteral("clear"), {});
}

// The parameters are taken by value, so the coroutine keeps its own copies while it is suspended.
state::Future<void> FocusPanelChannel::send(QString method, QVariant arguments) {
  state::Future<QVariant> sent = HostChannel(_host, _channel).invoke(method, std::move(arguments));
  try {
    co_await sent;
  } catch (...) {
    qDebug("focus panel skipped: %s", state::failureTypeName(std::current_exception()).c_str());
  }
}

}  // namespace brimgorn
