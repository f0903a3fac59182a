/*
 * Shows notifications through the desktop's D-Bus notification server and does the waiting for
 * scheduled ones itself. Entries wait in _pending until the timer set by rearm runs fireDue, which
 * hands what is due to present; show goes there directly. present asks for the server's
 * capabilities, notify sends the texts, and the reply files the notification in _delivered under
 * the server's id, where the signal slots look it up. A cancel can come at each of these stages,
 * so _onTheWay keeps count between present and that reply.
 */
#include "app/src/services/desktop_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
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
  // The connection has no context object, so `done` runs even if the caller is gone by then. A
  // callback must therefore hold a QPointer to its object or capture nothing of it.
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [watcher, done = std::move(done)] {
    // Deleted later and not at once, because this runs inside the watcher's own signal and the
    // reply is still read from it.
    watcher->deleteLater();
    done(watcher->reply());
  });
}

// The body as the server reads it: a server that takes markup would otherwise turn another
// person's "<a href=…>" or "&amp;" in a group notice into a link or a character.
QString escapedForBodyMarkup(const QString &body) {
  // One pass over the input: an ampersand written by a replacement is not looked at again, while
  // one that was already in the text is escaped like the rest.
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

bool fitsNotificationId(std::int64_t id) {
  return id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max();
}

constexpr char kIdOutOfRange[] = "notification id outside the signed 32-bit range";

// A refusal comes back as a future that has already failed, so callers find it where they look for
// other errors and not as an exception from the call itself.
template <class T>
state::Future<T> refusedNotification(const char *why) {
  return state::Future<T>::failed(std::make_exception_ptr(NotificationRefused(why)));
}

}  // namespace

DesktopNotifications::DesktopNotifications(Clock &clock, QDBusConnection bus) : _clock(clock), _bus(std::move(bus)) {
  // Only the name's owner reaches these slots (QtDBus follows it as it changes); the slots then
  // check that the owner is the server that showed the notification.
  _bus.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, "ActionInvoked", this,
               SLOT(onActionInvoked(uint, QString, QDBusMessage)));
  _bus.connect(kNotificationsService, kNotificationsPath, kNotificationsInterface, "NotificationClosed", this,
               SLOT(onNotificationClosed(uint, uint, QDBusMessage)));
  // Reports the name gaining, losing or changing its owner. The watcher is a child of this object
  // and ends with it.
  auto *watcher = new QDBusServiceWatcher(kNotificationsService, _bus, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &DesktopNotifications::onServerChanged);
}

DesktopNotifications::~DesktopNotifications() = default;

// Replaces the categories and the handler of an earlier call. notify looks the actions up when a
// notification is sent, so one scheduled before a second initialize gets the new labels. Of two
// categories with the same id the later wins.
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

// Asks the bus in two steps: does the name have an owner, and if not, could the bus start one.
// Either yes gives nullopt, meaning not known; false means there is no bus connection or no server
// to be had. It does not answer true.
state::Future<std::optional<bool>> DesktopNotifications::allowed() {
  state::Promise<std::optional<bool>> out;
  if (!_bus.isConnected()) {
    out.resolve(false);
    return out.future();
  }
  QDBusMessage hasOwner = QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                         "org.freedesktop.DBus", "NameHasOwner");
  hasOwner << QString(kNotificationsService);
  // The second question is sent from inside a reply, so the connection is copied into the callback
  // and this object need not be alive by then.
  QDBusConnection bus = _bus;
  whenNotificationsAnswered(_bus, hasOwner, [out, bus](const QDBusMessage &owner) {
    // An error reply counts as no owner and leads on to the second question.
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
  if (!fitsNotificationId(content.id)) return refusedNotification<void>(kIdOutOfRange);
  // The present instant is refused too: with the clock at 1000, 1000 fails and 1001 is accepted.
  if (atMs <= _clock.nowMs()) return refusedNotification<void>("a one-off notification's instant is not in the future");
  // Read before the content is moved into the entry, as the two could otherwise be evaluated in
  // the wrong order.
  const std::int64_t id = content.id;
  // An entry already waiting under this id is replaced.
  _pending[id] = Waiting{std::move(content), atMs, std::nullopt, QTimeZone()};
  rearm();
  return state::Future<void>::ready();
}

// The first instant is not checked against the clock. One in the past makes rearm wait 0 ms, so it
// is shown on the timer's next run and then moves to its next daily instant.
state::Future<void> DesktopNotifications::scheduleDaily(NotificationContent content, std::int64_t firstAtMs,
                                                        int minuteOfDay, QTimeZone zone) {
  if (!fitsNotificationId(content.id)) return refusedNotification<void>(kIdOutOfRange);
  const std::int64_t id = content.id;
  _pending[id] = Waiting{std::move(content), firstAtMs, minuteOfDay, std::move(zone)};
  rearm();
  return state::Future<void>::ready();
}

// The future is ready as soon as the id is accepted. It says nothing about whether the server
// showed the notification; a failure there is only logged.
state::Future<void> DesktopNotifications::show(NotificationContent content) {
  if (!fitsNotificationId(content.id)) return refusedNotification<void>(kIdOutOfRange);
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

// Sorted by the server's id, not ours. The same id of ours appears more than once if it was shown
// again while the first was still on screen.
state::Future<std::vector<DeliveredNotification>> DesktopNotifications::delivered() {
  std::vector<DeliveredNotification> out;
  out.reserve(_delivered.size());
  for (const auto &[serverId, shown] : _delivered) out.push_back({shown.id, notificationPayloadOrNone(shown.payload)});
  return state::Future<std::vector<DeliveredNotification>>::ready(std::move(out));
}

// Reaches the notification in each place it can be: waiting, between present and the server's
// reply, and on screen.
state::Future<void> DesktopNotifications::cancel(std::int64_t id) {
  if (_pending.erase(id) > 0) rearm();
  // Nothing can be closed yet, since the server's id is not known. The raised count makes the
  // reply handlers drop the notification or close it once it has an id.
  if (auto onTheWay = _onTheWay.find(id); onTheWay != _onTheWay.end()) ++onTheWay->second.cancels;
  // Every match is closed, because each Notify opens a new notification and several may carry this
  // id.
  for (auto it = _delivered.begin(); it != _delivered.end();) {
    if (it->second.id == id) {
      closeOnServer(it->second.server, it->first);
      // Forgotten at once; the server's NotificationClosed signal for it then finds no entry and
      // is ignored.
      it = _delivered.erase(it);
    } else {
      ++it;
    }
  }
  return state::Future<void>::ready();
}

// Leaves alone what is on screen or on its way to the server.
state::Future<void> DesktopNotifications::cancelAllPending() {
  _pending.clear();
  rearm();
  return state::Future<void>::ready();
}

state::Future<std::optional<NotificationResponse>> DesktopNotifications::launchResponse() {
  // Nothing launches this program from a notification.
  return state::Future<std::optional<NotificationResponse>>::ready(std::nullopt);
}

// Must run after each change to _pending, since the timer is set for the earliest entry of that
// moment. An empty map leaves no timer running.
void DesktopNotifications::rearm() {
  _timer.cancel();
  if (_pending.empty()) return;
  std::int64_t earliest = std::numeric_limits<std::int64_t>::max();
  for (const auto &[id, waiting] : _pending) earliest = std::min(earliest, waiting.atMs);
  // An entry due in 600,000 ms gives a wait of 60,000, after which fireDue finds nothing due and
  // arms again. One overdue by 5,000 ms gives 0 and not a negative wait.
  const std::int64_t wait = std::clamp<std::int64_t>(earliest - _clock.nowMs(), 0, kLongestWaitMs);
  _timer = _clock.after(std::chrono::milliseconds(wait), [this] { fireDue(); });
}

// Collects what is due, moves or removes those entries, and presents only after the timer is armed
// again. The contents are copied because a one-off entry is erased within the loop.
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
      // Counted from now and not from the missed instant, so a daily one that slept through three
      // days is shown once and not three times.
      waiting.atMs = notifications::nextDaily(now, waiting.zone, *waiting.minuteOfDay);
      ++it;
    } else {
      it = _pending.erase(it);
    }
  }
  rearm();
  for (const NotificationContent &content : due) present(content);
}

// First half of showing: counts the call in _onTheWay and asks for the capabilities. Each way out
// of the callbacks here and in notify must call arrived exactly once, or the entry would stay
// behind or go too early.
void DesktopNotifications::present(const NotificationContent &content) {
  // The server's capabilities are asked before each notification: a server started, stopped or
  // replaced meanwhile answers for itself. A cancel while the calls are on their way wins.
  QPointer<DesktopNotifications> self(this);
  OnTheWay &onTheWay = _onTheWay[content.id];
  ++onTheWay.calls;
  // The count at the start tells this call's cancels from earlier ones. With show, cancel, show
  // for one id, the first call holds 0 and the second 1; the count is now 1, so the first is
  // dropped and the second is shown.
  const int cancels = onTheWay.cancels;
  whenNotificationsAnswered(
      _bus, notificationsCall("GetCapabilities"), [self, content, cancels](const QDBusMessage &answer) {
        if (!self) return;
        if (answer.type() != QDBusMessage::ReplyMessage) {
          self->arrived(content.id, cancels);
          qWarning("notifications: a notification was not shown: no notification server (%s)",
                   qUtf8Printable(answer.errorName()));
          return;
        }
        // The entry still exists here, because this call is counted in it until arrived runs.
        if (self->_onTheWay[content.id].cancels != cancels) {
          self->arrived(content.id, cancels);
          return;
        }
        self->notify(content, answer.arguments().value(0).toStringList().contains("body-markup"), cancels);
      });
}

// Second half of showing. An unknown category adds no buttons, and the action list is flat: id,
// label, id, label.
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
  // The types must match the protocol's signature, hence uint and int spelled out. Replaces-id 0
  // asks for a new notification, and timeout -1 leaves the duration to the server.
  call << QString(kNotifyingAppName) << uint{0} << QString() << content.title << body << actions << QVariantMap()
       << int{-1};
  QPointer<DesktopNotifications> self(this);
  whenNotificationsAnswered(
      _bus, call, [self, id = content.id, payload = content.payload, cancels](const QDBusMessage &reply) {
        if (!self) return;
        // Runs before the reply type is checked, so a failed call is counted off as well.
        const bool cancelled = self->arrived(id, cancels);
        if (reply.type() != QDBusMessage::ReplyMessage) {
          qWarning("notifications: a notification was not shown: %s", qUtf8Printable(reply.errorName()));
          return;
        }
        // The reply comes from the server's unique name, which alone may answer for this id.
        const uint serverId = reply.arguments().value(0).toUInt();
        // The cancel came after Notify had been sent, so the notification is up by now. It is
        // closed with the id just learned and does not enter _delivered.
        if (cancelled) {
          self->closeOnServer(reply.service(), serverId);
          return;
        }
        self->_delivered[serverId] = OnScreen{id, payload, reply.service()};
      });
}

// The entry goes with the last call under way for this id, and its cancel count with it. The
// comparison is made first, since erasing invalidates `found`.
bool DesktopNotifications::arrived(std::int64_t id, int cancels) {
  auto found = _onTheWay.find(id);
  if (found == _onTheWay.end()) return false;
  const bool cancelled = found->second.cancels != cancels;
  if (--found->second.calls <= 0) _onTheWay.erase(found);
  return cancelled;
}

void DesktopNotifications::closeOnServer(const QString &server, uint serverId) {
  // Addressed to the server that showed it: after a restart the id is another notification's.
  QDBusMessage close =
      QDBusMessage::createMethodCall(server, kNotificationsPath, kNotificationsInterface, "CloseNotification");
  close << serverId;
  // The answer is of no interest, but the helper still frees the watcher when it comes.
  whenNotificationsAnswered(_bus, close, [](const QDBusMessage &) {});
}

// Server ids are small numbers that another sender can also name, so an id alone is not enough:
// the signal's sender must be the unique name stored with the entry.
std::map<uint, DesktopNotifications::OnScreen>::iterator DesktopNotifications::deliveredBy(const QDBusMessage &signal,
                                                                                           uint serverId) {
  auto found = _delivered.find(serverId);
  if (found == _delivered.end() || found->second.server != signal.service()) return _delivered.end();
  return found;
}

void DesktopNotifications::onActionInvoked(uint serverId, const QString &actionKey, const QDBusMessage &signal) {
  auto found = deliveredBy(signal, serverId);
  if (found == _delivered.end() || !_onResponse) return;
  // The response holds its own copy of the payload before the handler runs, so the handler may
  // cancel this notification. The entry itself stays until the server reports it closed.
  _onResponse(NotificationResponse{actionKey, notificationPayloadOrNone(found->second.payload)});
}

void DesktopNotifications::onNotificationClosed(uint serverId, uint, const QDBusMessage &signal) {
  auto found = deliveredBy(signal, serverId);
  if (found != _delivered.end()) _delivered.erase(found);
}

void DesktopNotifications::onServerChanged() {
  // Gone, or another server: its ids name other notifications, and ours are no longer shown.
  _delivered.clear();
}

std::unique_ptr<NotificationScheduler> makeDesktopNotifications(Clock &clock) {
  return std::make_unique<DesktopNotifications>(clock);
}

}  // namespace brimgorn
