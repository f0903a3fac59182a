// The notification scheduler on the desktop's notification server (org.freedesktop.Notifications
// over D-Bus). The server shows at once and cannot schedule, so pending notifications live in
// this object: one timer on the injected clock toward the earliest of them, re-armed at least
// once a minute so that a suspend or a clock change delays one a minute at most; a daily one is
// re-armed with notifications::nextDaily after it shows. Delivered means shown in this run and
// not reported closed; only the server that showed one may answer for it (its unique bus name is
// kept beside it), and every delivered one is forgotten when the name changes owner, since a new
// server counts its ids from the start again. Linux asks no permission. Without a server a notification is not shown,
// one line is logged (never its texts), and it is not retried. Event-loop thread only.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>

#include <map>
#include <memory>

#include "app/src/core/clock.h"
#include "app/src/services/notification_scheduler.h"

namespace brimgorn {

class DesktopNotifications final : public QObject, public NotificationScheduler {
  Q_OBJECT

 public:
  // `bus` is the session bus in the program, a private one in tests.
  explicit DesktopNotifications(Clock &clock, QDBusConnection bus = QDBusConnection::sessionBus());
  ~DesktopNotifications() override;

  state::Future<void> initialize(std::vector<NotificationCategory> categories, ResponseHandler onResponse) override;
  bool needsPermission() const override { return false; }
  state::Future<bool> requestPermission() override;
  state::Future<std::optional<bool>> allowed() override;
  state::Future<void> schedule(NotificationContent content, std::int64_t atMs) override;
  state::Future<void> scheduleDaily(NotificationContent content, std::int64_t firstAtMs, int minuteOfDay,
                                    QTimeZone zone) override;
  state::Future<void> show(NotificationContent content) override;
  state::Future<std::vector<PendingNotification>> pending() override;
  state::Future<std::vector<DeliveredNotification>> delivered() override;
  state::Future<void> cancel(std::int64_t id) override;
  state::Future<void> cancelAllPending() override;
  state::Future<std::optional<NotificationResponse>> launchResponse() override;

 private slots:
  void onActionInvoked(uint serverId, const QString &actionKey, const QDBusMessage &signal);
  void onNotificationClosed(uint serverId, uint reason, const QDBusMessage &signal);
  void onServerChanged();

 private:
  struct Waiting {
    NotificationContent content;
    std::int64_t atMs = 0;
    // Set for a daily one: re-armed at this minute of the day in this zone after it shows.
    std::optional<int> minuteOfDay;
    QTimeZone zone;
  };
  struct OnScreen {
    std::int64_t id = 0;
    QString payload;
    QString server;  // the unique bus name of the server that showed it
  };
  // A notification on its way to the server, by our id: how often it was cancelled meanwhile.
  struct OnTheWay {
    int calls = 0;
    int cancels = 0;
  };

  void rearm();
  void fireDue();
  void present(const NotificationContent &content);
  void notify(const NotificationContent &content, bool markup, int cancels);
  // Ends one call of present(); true when the notification was cancelled meanwhile.
  bool arrived(std::int64_t id, int cancels);
  void closeOnServer(const QString &server, uint serverId);
  // The entry for `serverId` when `signal` comes from the server that showed it, else the end.
  std::map<uint, OnScreen>::iterator deliveredBy(const QDBusMessage &signal, uint serverId);

  Clock &_clock;
  QDBusConnection _bus;
  std::map<QString, std::vector<NotificationAction>> _categories;
  ResponseHandler _onResponse;
  std::map<std::int64_t, Waiting> _pending;
  std::map<uint, OnScreen> _delivered;  // by the server's id
  std::map<std::int64_t, OnTheWay> _onTheWay;
  Timer _timer;
};

// The scheduler of the running program, on the session bus.
std::unique_ptr<NotificationScheduler> makeDesktopNotifications(Clock &clock);

}  // namespace brimgorn
