#include "app/src/services/desktop_notifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QVariantMap>

#include <algorithm>
#include <limits>

namespace brimgorn {
namespace {

constexpr char kNotificationsService[] = "org.freedesktop.Notifications";
constexpr char kNotificationsPath[] = "/org/freedesktop/Notifications";
constexpr char kNotificationsInterface[] = "org.freedesktop.Notifications";
constexpr char kNotifyingAppName[] = "Brimgorn";
// Even with nothing due, the timer looks again after this long: a suspend or a change of the
// wall clock then delays a notification by a minute at most.
constexpr std::int64_t kLongestWaitMs = 60'000;

QDBusMessage notificationsCall(const QString &method) {
  return QDBusMessage::createMethodCall(kNotificationsService, kNotificationsPath, kNotificationsInterface, method);
}

// Runs `done` with the reply (or the error message) of an asynchronous call, on the event loop.
void whenNotificationsAnswered(const QDBusConnection &bus, const QDBusMessage &call,
                               std::function<void(const QDBusMessage &)> done) {
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, done = std::move(done)] {
    watcher->deleteLater();
    done(watcher->reply());
  });
}

// The body as the server reads it: a server that takes markup would otherwise turn another
// person's "<a href=…>" or "&amp;" in a group notice into a link or a character.
QString escapedForBodyMarkup(const QString &body) {
  QString out;
  out.reserve(body.size());
  for (QChar c : body) {
    if (c == u'&') {
      out += u"&amp;";
    } else if (c == u'<') {
      out += u"&lt;";
    } else if (c == u'>') {
      out += u"&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<QString> notificationPayloadOrNone(const QString &payload) {
  if (payload.isEmpty()) return std::nullopt;
  return payload;
}

template <class T>
state::Future<T> refusedNotification(const char *why) {
  return state::Future<T>::failed(std::make_exception_ptr(NotificationRefused(why)));
}

}  // namespace

DesktopNotifications::DesktopNotifications(Clock &clock, QDBusConnection bus) : _clock(clock), _bus(std::move(bus)) {
  // Any sender: the server's unique name changes when it restarts, and the ids it sends back
  // are matched against the ones it gave us.
  _bus.connect(QString(), kNotificationsPath, kNotificationsInterface, "ActionInvoked", this,
               SLOT(onActionInvoked(uint, QString)));
  _bus.connect(QString(), kNotificationsPath, kNotificationsInterface, "NotificationClosed", this,
               SLOT(onNotificationClosed(uint, uint)));
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::checkId(std::int64_t id) {
  if (id < std::numeric_limits<std::int32_t>::min() || id > std::numeric_limits<std::int32_t>::max()) {
    throw NotificationRefused("notification id outside the signed 32-bit range");
  }
}

state::Future<void> DesktopNotifications::initialize(std::vector<NotificationCategory> categories,
                                                     ResponseHandler onResponse) {
  _categories.clear();
  for (NotificationCategory &category : categories) _categories[category.id] = std::move(category.actions);
  _onResponse = std::move(onResponse);
  return state::Future<void>::ready();
}

state::Future<bool> DesktopNotifications::requestPermission() {
  // The desktop asks nothing; its own settings silence an application.
  return state::Future<bool>::ready(true);
}

state::Future<std::optional<bool>> DesktopNotifications::allowed() {
  state::Promise<std::optional<bool>> out;
  if (!_bus.isConnected()) {
    out.resolve(false);
    return out.future();
  }
  QDBusMessage hasOwner = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "NameHasOwner");
  hasOwner << QString(kNotificationsService);
  QDBusConnection bus = _bus;
  whenNotificationsAnswered(_bus, hasOwner, [out, bus](const QDBusMessage &owner) {
    if (owner.type() == QDBusMessage::ReplyMessage && owner.arguments().value(0).toBool()) {
      out.resolve(std::nullopt);
      return;
    }
    QDBusMessage activatable = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                              "org.freedesktop.DBus", "ListActivatableNames");
    whenNotificationsAnswered(bus, activatable, [out](const QDBusMessage &names) {
      const bool canStart = names.type() == QDBusMessage::ReplyMessage &&
                            names.arguments().value(0).toStringList().contains(kNotificationsService);
      if (canStart) {
        out.resolve(std::nullopt);
      } else {
        out.resolve(false);
      }
    });
  });
  return out.future();
}

state::Future<void> DesktopNotifications::schedule(NotificationContent content, std::int64_t atMs) {
  try {
    checkId(content.id);
  } catch (const NotificationRefused &) {
    return state::Future<void>::failed(std::current_exception());
  }
  if (atMs <= _clock.nowMs()) return refusedNotification<void>("a one-off notification's instant is not in the future");
  const std::int64_t id = content.id;
  _pending[id] = Waiting{std::move(content), atMs, std::nullopt, QTimeZone()};
  rearm();
  return state::Future<void>::ready();
}

state::Future<void> DesktopNotifications::scheduleDaily(NotificationContent content, std::int64_t firstAtMs,
                                                        int minuteOfDay, QTimeZone zone) {
  try {
    checkId(content.id);
  } catch (const NotificationRefused &) {
    return state::Future<void>::failed(std::current_exception());
  }
  const std::int64_t id = content.id;
  _pending[id] = Waiting{std::move(content), firstAtMs, minuteOfDay, std::move(zone)};
  rearm();
  return state::Future<void>::ready();
}

state::Future<void> DesktopNotifications::show(NotificationContent content) {
  try {
    checkId(content.id);
  } catch (const NotificationRefused &) {
    return state::Future<void>::failed(std::current_exception());
  }
  present(content);
  return state::Future<void>::ready();
}

state::Future<std::vector<PendingNotification>> DesktopNotifications::pending() {
  std::vector<PendingNotification> out;
  out.reserve(_pending.size());
  for (const auto &[id, waiting] : _pending) {
    out.push_back(
        {id, waiting.content.title, waiting.content.body, notificationPayloadOrNone(waiting.content.payload)});
  }
  return state::Future<std::vector<PendingNotification>>::ready(std::move(out));
}

state::Future<std::vector<DeliveredNotification>> DesktopNotifications::delivered() {
  std::vector<DeliveredNotification> out;
  out.reserve(_delivered.size());
  for (const auto &[serverId, shown] : _delivered) out.push_back({shown.id, notificationPayloadOrNone(shown.payload)});
  return state::Future<std::vector<DeliveredNotification>>::ready(std::move(out));
}

state::Future<void> DesktopNotifications::cancel(std::int64_t id) {
  if (_pending.erase(id) > 0) rearm();
  ++_cancels[id];
  for (auto it = _delivered.begin(); it != _delivered.end();) {
    if (it->second.id == id) {
      closeOnServer(it->first);
      it = _delivered.erase(it);
    } else {
      ++it;
    }
  }
  return state::Future<void>::ready();
}

state::Future<void> DesktopNotifications::cancelAllPending() {
  _pending.clear();
  rearm();
  return state::Future<void>::ready();
}

state::Future<std::optional<NotificationResponse>> DesktopNotifications::launchResponse() {
  // Nothing launches this program from a notification.
  return state::Future<std::optional<NotificationResponse>>::ready(std::nullopt);
}

void DesktopNotifications::rearm() {
  _timer.cancel();
  if (_pending.empty()) return;
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  for (const auto &[id, waiting] : _pending) earliest = std::min(earliest, waiting.atMs);
  const std::int64_t wait = std::clamp<std::int64_t>(earliest - _clock.nowMs(), 0, kLongestWaitMs);
  _timer = _clock.after(std::chrono::milliseconds(wait), [this] { fireDue(); });
}

void DesktopNotifications::fireDue() {
  const std::int64_t now = _clock.nowMs();
  std::vector<NotificationContent> due;
  for (auto it = _pending.begin(); it != _pending.end();) {
    Waiting &waiting = it->second;
    if (waiting.atMs > now) {
      ++it;
      continue;
    }
    due.push_back(waiting.content);
    if (waiting.minuteOfDay) {
      waiting.atMs = notifications::nextDaily(now, waiting.zone, *waiting.minuteOfDay);
      ++it;
    } else {
      it = _pending.erase(it);
    }
  }
  rearm();
  for (const NotificationContent &content : due) present(content);
}

void DesktopNotifications::present(const NotificationContent &content) {
  // The server's capabilities are asked before each notification: a server started, stopped or
  // replaced meanwhile answers for itself. A cancel while the calls are on their way wins.
  QPointer<DesktopNotifications> self(this);
  const int cancels = _cancels[content.id];
  whenNotificationsAnswered(
      _bus, notificationsCall("GetCapabilities"), [self, content, cancels](const QDBusMessage &answer) {
        if (!self || self->_cancels[content.id] != cancels) return;
        if (answer.type() != QDBusMessage::ReplyMessage) {
          qWarning("notifications: a notification was not shown: no notification server (%s)",
                   qUtf8Printable(answer.errorName()));
          return;
        }
        self->notify(content, answer.arguments().value(0).toStringList().contains("body-markup"), cancels);
      });
}

void DesktopNotifications::notify(const NotificationContent &content, bool markup, int cancels) {
  QStringList actions;
  if (content.category) {
    auto found = _categories.find(*content.category);
    if (found != _categories.end()) {
      for (const NotificationAction &action : found->second) actions << action.id << action.label;
    }
  }
  // A click on the notification itself; servers show no button for it.
  actions << kDefaultNotificationAction << QString();
  QString body = content.body.value_or(QString());
  if (markup) body = escapedForBodyMarkup(body);
  QDBusMessage call = notificationsCall("Notify");
  call << QString(kNotifyingAppName) << uint{0} << QString() << content.title << body << actions << QVariantMap()
       << int{-1};
  QPointer<DesktopNotifications> self(this);
  whenNotificationsAnswered(
      _bus, call, [self, id = content.id, payload = content.payload, cancels](const QDBusMessage &reply) {
        if (!self) return;
        if (reply.type() != QDBusMessage::ReplyMessage) {
          qWarning("notifications: a notification was not shown: %s", qUtf8Printable(reply.errorName()));
          return;
        }
        const uint serverId = reply.arguments().value(0).toUInt();
        if (self->_cancels[id] != cancels) {
          self->closeOnServer(serverId);
          return;
        }
        self->_delivered[serverId] = OnScreen{id, payload};
      });
}

void DesktopNotifications::closeOnServer(uint serverId) {
  QDBusMessage close = notificationsCall("CloseNotification");
  close << serverId;
  whenNotificationsAnswered(_bus, close, [](const QDBusMessage &) {});
}

void DesktopNotifications::onActionInvoked(uint serverId, const QString &actionKey) {
  auto found = _delivered.find(serverId);
  if (found == _delivered.end() || !_onResponse) return;
  _onResponse(NotificationResponse{actionKey, notificationPayloadOrNone(found->second.payload)});
}

void DesktopNotifications::onNotificationClosed(uint serverId, uint) { _delivered.erase(serverId); }

std::unique_ptr<NotificationScheduler> makeDesktopNotifications(Clock &clock) {
  return std::make_unique<DesktopNotifications>(clock);
}

}  // namespace brimgorn
