// The interface layer's end of the host's push channel "brimgorn/push": it uploads the device's
// push token to the sync server, runs a short sync when the host reports a remote notification,
// unregisters the token at sign-out, and asks whether a group notification opened the app.
// Push never shows an error: uploads, deletions, calls to a host without a handler and failed
// wake syncs are absorbed. Linux has no remote notifications: its host answers "register" with
// an error and never sends "token" or "wake". Event-loop thread only.
#pragma once

#include <QJsonObject>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <optional>
#include <utility>

#include "app/src/core/clock.h"
#include "app/src/core/host_channel.h"
#include "app/src/services/sync_run.h"
#include "app/src/state/future.h"

namespace brimgorn {

class SyncService;

class PushService {
 public:
  // Empty members take their defaults from `service`, which uploads and deletes the token.
  struct Setup {
    // The host's hub, which must outlive the service; none: every call meets a missing handler.
    ChannelMessenger *host = nullptr;
    QString channel = QStringLiteral("brimgorn/push");
    SyncService *service = nullptr;
    // The signed-in account's server address, none when signed out.
    std::function<state::Future<std::optional<QString>>()> server;
    std::function<state::Future<void>()> syncOnce;          // service->run().syncNow()
    std::function<std::optional<SyncReport>()> lastReport;  // service->run().lastReport()
    Clock *clock = nullptr;                                 // service->session().clock()
    std::chrono::milliseconds wakeLimit = std::chrono::seconds(25);
  };

  explicit PushService(Setup setup);
  PushService(const PushService &) = delete;
  PushService &operator=(const PushService &) = delete;

  // Answers the host's calls on the channel and has ServerSession::signOut run forget().
  void attach();
  // A call from the host: "token" answers nothing, "wake" its result; any other method fails
  // with HostChannelMissing, which the channel answers as not implemented.
  state::Future<QVariant> handle(QString method, QVariant arguments);
  // "newData", "noData" or "failed"; at most the wake limit (plus the status read).
  state::Future<QString> wake();
  // Asks the host to register for remote notifications. (`register` is a C++ keyword.)
  state::Future<void> register_();
  // Unregisters the accepted token: the host, then the server (5 s at most).
  state::Future<void> forget();
  // Whether a group notification opened the app; false when the host cannot say.
  state::Future<bool> takeGroupTap();

  // Run, not awaited, at every wake of a signed-in device (the home page's quiet group sync).
  std::function<void()> onWake;

  // The (provider, token) the server accepted last.
  const std::optional<std::pair<QString, QString>> &registered() const { return _registered; }

 private:
  state::Future<void> send(QString provider, QString token);

  HostChannel _channel;
  SyncService *_service;
  std::function<state::Future<std::optional<QString>>()> _server;
  std::function<state::Future<void>()> _syncOnce;
  std::function<std::optional<SyncReport>()> _lastReport;
  Clock *_clock;
  std::chrono::milliseconds _wakeLimit;
  std::optional<std::pair<QString, QString>> _registered;
};

}  // namespace brimgorn
