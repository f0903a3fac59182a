// DesktopNotifications on a private session bus against a small notification server of the
// test's own, which records every call: what reaches the server and when, on a manual clock.
#include "app/src/services/desktop_notifications.h"

#include <gtest/gtest.h>

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCall>
#include <QTest>
#include <QVariantMap>

#include "app/src/bridge/operations.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/language.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/notifications.h"
#include "tests/support/await.h"
#include "tests/support/session_bus.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {

// One recorded call to the fake server.
struct ServerCall {
  QString method;
  // In the order of the method's parameters: for Notify, 3 is the summary, 4 the body, 5 the
  // actions and 7 the timeout.
  QVariantList arguments;
};

// org.freedesktop.Notifications as a test needs it: answers Notify with increasing ids, records
// every call, announces the capabilities the test gives, and sends the server's signals.
class FakeNotificationServer : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

 public:
  // The object is registered before the name, so whoever sees the name owned can already call its
  // methods. The result is kept for startServer to assert on, as a constructor cannot return it.
  explicit FakeNotificationServer(QDBusConnection bus) : _bus(std::move(bus)) {
    _bus.registerObject("/org/freedesktop/Notifications", this, QDBusConnection::ExportAllSlots);
    _registered = _bus.registerService("org.freedesktop.Notifications");
  }
  // Giving up the name is what the scheduler under test sees as the server going away.
  ~FakeNotificationServer() override {
    _bus.unregisterService("org.freedesktop.Notifications");
    _bus.unregisterObject("/org/freedesktop/Notifications");
  }

  bool registered() const { return _registered; }
  // Without "body-markup", so bodies arrive unescaped unless a test adds it. Read at each
  // GetCapabilities call, so a change takes effect from the next notification.
  QStringList capabilities{"actions", "body"};
  std::vector<ServerCall> calls;

  std::vector<ServerCall> callsOf(const QString &method) const {
    std::vector<ServerCall> out;
    for (const ServerCall &call : calls) {
      if (call.method == method) out.push_back(call);
    }
    return out;
  }

  // Goes out on the server's own connection, so its sender is the unique name that answered
  // Notify. The scheduler ignores signals from another sender.
  void emitSignal(const QString &name, const QVariantList &arguments) {
    QDBusMessage message =
        QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name);
    message.setArguments(arguments);
    _bus.send(message);
  }

 public slots:
  uint Notify(const QString &appName, uint replacesId, const QString &icon, const QString &summary, const QString &body,
              const QStringList &actions, const QVariantMap &hints, int timeout) {
    calls.push_back({"Notify", {appName, replacesId, icon, summary, body, actions, hints, timeout}});
    // Raised before it is returned: the first notification of each server object gets 101, the
    // second 102. Several tests name these ids directly.
    return ++_lastId;
  }
  void CloseNotification(uint id) { calls.push_back({"CloseNotification", {id}}); }
  QStringList GetCapabilities() {
    calls.push_back({"GetCapabilities", {}});
    return capabilities;
  }
  QString GetServerInformation(QString &vendor, QString &version, QString &specVersion) {
    vendor = "test";
    version = "1";
    specVersion = "1.2";
    return "fake";
  }

 private:
  QDBusConnection _bus;
  bool _registered = false;
  uint _lastId = 100;
};

namespace {

using std::chrono::milliseconds;
using testing::await;
using testing::ManualClock;

// The defaults give a notification with all its parts. A test passes nullopt or an empty payload
// where their absence is the point.
NotificationContent notificationOf(std::int64_t id, QString title = "Water the plants",
                                   std::optional<QString> body = QString("Today 18:00"), QString payload = "task:1",
                                   std::optional<QString> category = QString("reminder")) {
  return {id, std::move(title), std::move(body), std::move(payload), std::move(category)};
}

const std::vector<NotificationCategory> kEnglishCategories{
    {"reminder", {{"done", "Done"}, {"snooze.hour", "1 hour"}}},
};

class DesktopNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "no private session bus";
    ASSERT_TRUE(client.isConnected());
  }
  // The scheduler and the server go first, while their connections are still open: the server's
  // destructor gives up its name through one of them.
  void TearDown() override {
    notifications.reset();
    server.reset();
    QDBusConnection::disconnectFromBus(client.name());
    QDBusConnection::disconnectFromBus("fake-server");
  }

  void startServer() {
    server = std::make_unique<FakeNotificationServer>(bus.connect("fake-server"));
    ASSERT_TRUE(server->registered());
  }

  // Waits until the server has received `count` Notify calls in all.
  void awaitNotifies(std::size_t count) {
    // The fake server lives in this same thread, so the wait has to run the event loop; a blocking
    // one would keep the calls from being answered.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server->callsOf("Notify").size() >= count; }, 30000))
        << "Notify calls: " << server->callsOf("Notify").size();
  }

  // Shows a marker and waits for it: the calls of one connection arrive in order, so whatever the
  // scheduler sent before has reached the server by then.
  void settleCalls() {
    // Counted from here, as earlier notifications may still be in the record.
    const std::size_t before = server->callsOf("Notify").size();
    // Markers stay on screen and pile up over a test, each under its own server id. So the wait
    // below is for one more than before and not for the first.
    const auto markers = [this] {
      return std::ranges::count(await(notifications->delivered()), DeliveredNotification{999, std::nullopt});
    };
    const auto markersBefore = markers();
    await(notifications->show(notificationOf(999, "marker", std::nullopt, QString(), std::nullopt)));
    awaitNotifies(before + 1);
    // Notify is recorded before its reply gets back. Waiting for the marker in delivered() makes
    // sure that nothing of it is still on its way when the test goes on.
    ASSERT_TRUE(QTest::qWaitFor([&] { return markers() > markersBefore; }, 30000));
    // Takes the marker's own two calls off the end, so tests see only what the scheduler sent
    // otherwise. This holds when no other notification that is still to be shown is under way; its
    // calls would mix with the marker's.
    server->calls.pop_back();
    server->calls.pop_back();  // its GetCapabilities
  }

  // Every response is kept in `responses`.
  void recordResponses() {
    await(notifications->initialize(kEnglishCategories,
                                    [this](const NotificationResponse &r) { responses.push_back(r); }));
  }

  // Shows `content` and waits until it is on screen.
  void showOnScreen(const NotificationContent &content) {
    // The payload is compared as given, while delivered() reports an empty one as nullopt. The
    // content therefore needs a payload, or the wait would run out.
    const DeliveredNotification shown{content.id, content.payload};
    await(notifications->show(content));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return std::ranges::count(await(notifications->delivered()), shown) > 0; }, 30000));
  }

  std::vector<QString> notifiedTitles() const {
    std::vector<QString> out;
    // Argument 3 is the summary.
    for (const ServerCall &call : server->callsOf("Notify")) out.push_back(call.arguments.at(3).toString());
    return out;
  }

  // The order matters: the client connection is made from the bus, and the scheduler from the
  // clock and the client, so each must be declared before what uses it.
  testing::SessionBus bus{testing::SessionBus::Services::none};
  QDBusConnection client = bus.connect("notifications-client");
  ManualClock clock;
  std::unique_ptr<FakeNotificationServer> server;
  // On the private connection and the manual clock, so scheduled notifications come up when a test
  // moves the clock.
  std::unique_ptr<DesktopNotifications> notifications = std::make_unique<DesktopNotifications>(clock, client);
  std::vector<NotificationResponse> responses;
};

TEST_F(DesktopNotificationsTest, NotifySendsTheTextsAndTheCategorysActionsInOrderInEitherLanguage) {
  startServer();
  struct Case {
    const char *language;
    std::vector<NotificationCategory> categories;
    QStringList actions;
  };
  // Built from the program's own texts and category functions, so the expected lists below also
  // check the translations.
  const auto categoriesIn = [](const char *locale) {
    const l10n::AppLocalizations &l = l10n::lookupAppLocalizations(QLocale(locale));
    return std::vector<NotificationCategory>{notifications::reminderCategory(l),
                                             notifications::habitReminderCategory(l)};
  };
  for (const Case &c : std::initializer_list<Case>{
           {"English",
            categoriesIn("en"),
            {"done", "Done", "snooze.hour", "1 hour", "snooze.tonight", "Tonight", "snooze.tomorrow", "Tomorrow",
             "default", ""}},
           {"Vietnamese",
            categoriesIn("vi"),
            {"done", "Xong", "snooze.hour", "1 giờ", "snooze.tonight", "Tối nay", "snooze.tomorrow", "Ngày mai",
             "default", ""}},
       }) {
    SCOPED_TRACE(c.language);
    // Each round looks at the first Notify in the record, so the last round's calls have to go.
    server->calls.clear();
    // The second round calls initialize on the same scheduler, which shows that new labels replace
    // the old ones.
    await(notifications->initialize(c.categories, [](const NotificationResponse &) {}));
    await(notifications->show(notificationOf(7, "Nộp báo cáo", QString("Hôm nay 18:00"))));
    awaitNotifies(1);
    const QVariantList args = server->callsOf("Notify").at(0).arguments;
    EXPECT_EQ(args.at(0).toString(), "Brimgorn");
    EXPECT_EQ(args.at(1).toUInt(), 0u);
    EXPECT_EQ(args.at(3).toString(), "Nộp báo cáo");
    EXPECT_EQ(args.at(4).toString(), "Hôm nay 18:00");
    EXPECT_EQ(args.at(5).toStringList(), c.actions);
    EXPECT_EQ(args.at(7).toInt(), -1);
  }
  // Without a category (a group notice): only the click on the notification, and no body.
  server->calls.clear();
  await(notifications->show(notificationOf(8, "Lan", std::nullopt, "group", std::nullopt)));
  awaitNotifies(1);
  const QVariantList args = server->callsOf("Notify").at(0).arguments;
  // A missing body is sent as an empty string, because the call has no way to leave an argument
  // out.
  EXPECT_EQ(args.at(4).toString(), "");
  EXPECT_EQ(args.at(5).toStringList(), (QStringList{"default", ""}));
}

TEST_F(DesktopNotificationsTest, BodiesAreEscapedOnlyForAServerThatAnnouncesMarkup) {
  startServer();
  // Holds the three escaped characters, quotes, which stay as they are, and text that already
  // looks escaped. The last must gain another level, so that the user sees what was typed.
  const QString body = "Lan & Minh <a href=\"x\">Ann</a> &amp; 1 > 0";
  struct Case {
    QStringList capabilities;
    QString sent;
  };
  for (const Case &c : std::initializer_list<Case>{
           {{"actions", "body"}, body},
           {{"actions", "body", "body-markup"}, "Lan &amp; Minh &lt;a href=\"x\"&gt;Ann&lt;/a&gt; &amp;amp; 1 &gt; 0"},
       }) {
    SCOPED_TRACE(c.capabilities.join(',').toStdString());
    server->calls.clear();
    // The same scheduler serves both rounds. It asks for the capabilities before each
    // notification, so the change is picked up without a restart.
    server->capabilities = c.capabilities;
    await(notifications->show(notificationOf(8, "Lan <b>", body, "group", std::nullopt)));
    awaitNotifies(1);
    EXPECT_EQ(server->callsOf("Notify").at(0).arguments.at(4).toString(), c.sent);
    // The summary is plain text by the protocol, never markup.
    EXPECT_EQ(server->callsOf("Notify").at(0).arguments.at(3).toString(), "Lan <b>");
  }
}

TEST_F(DesktopNotificationsTest, ActionsBecomeResponsesAndClosedOnesAreForgotten) {
  startServer();
  await(
      notifications->initialize(kEnglishCategories, [this](const NotificationResponse &r) { responses.push_back(r); }));
  await(notifications->show(notificationOf(7, "a", QString("b"), "task:7")));
  // No payload: delivered() and the response must both report nullopt and not an empty string.
  await(notifications->show(notificationOf(8, "c", QString("d"), QString(), std::nullopt)));
  awaitNotifies(2);
  ASSERT_TRUE(QTest::qWaitFor([&] { return await(notifications->delivered()).size() == 2; }, 30000));
  // In the order of the server's ids, 101 and then 102.
  EXPECT_EQ(await(notifications->delivered()),
            (std::vector<DeliveredNotification>{{7, QString("task:7")}, {8, std::nullopt}}));

  // 101 is the server's id for notification 7; the response must carry that one's payload.
  server->emitSignal("ActionInvoked", {uint{101}, QString("snooze.hour")});
  server->emitSignal("ActionInvoked", {uint{102}, QString("default")});
  server->emitSignal("ActionInvoked", {uint{555}, QString("done")});  // not ours
  ASSERT_TRUE(QTest::qWaitFor([&] { return responses.size() >= 2; }, 30000));
  // Signals from one connection arrive in order. Once this close has taken effect, the signal for
  // id 555 has been handled too, so the comparison of the responses below would show a response to
  // it.
  server->emitSignal("NotificationClosed", {uint{101}, uint{2}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return await(notifications->delivered()).size() == 1; }, 30000));
  EXPECT_EQ(responses,
            (std::vector<NotificationResponse>{{"snooze.hour", QString("task:7")}, {"default", std::nullopt}}));
  // Notification 8 is still listed although its action was invoked: a response does not remove an
  // entry, a close does.
  EXPECT_EQ(await(notifications->delivered()), (std::vector<DeliveredNotification>{{8, std::nullopt}}));
}

TEST_F(DesktopNotificationsTest, OnlyTheServerThatShowedANotificationAnswersForIt) {
  startServer();
  recordResponses();
  // The first of this server, so its id is 101, the one the forged signals name.
  showOnScreen(notificationOf(7, "a", QString("b"), "task:7"));

  // Another program on the bus sends the server's signals for the id on screen.
  QDBusConnection intruder = bus.connect("intruder");
  // One forged signal would add a response, the other would remove the entry. Both carry an id
  // that is on screen, so the sender is all that tells them from real ones.
  for (const auto &[name, arguments] : std::initializer_list<std::pair<QString, QVariantList>>{
           {"ActionInvoked", {uint{101}, QString("done")}}, {"NotificationClosed", {uint{101}, uint{2}}}}) {
    QDBusMessage forged =
        QDBusMessage::createSignal("/org/freedesktop/Notifications", "org.freedesktop.Notifications", name);
    forged.setArguments(arguments);
    ASSERT_TRUE(intruder.send(forged));
  }
  // What the intruder sent has been read here once this program has answered a call from it; the
  // server's signal after that is then handled after the forged ones.
  const QDBusMessage ping =
      intruder.call(QDBusMessage::createMethodCall(client.baseService(), "/", "org.freedesktop.DBus.Peer", "Ping"));
  ASSERT_EQ(ping.type(), QDBusMessage::ReplyMessage) << ping.errorMessage().toStdString();
  // Another action than the forged "done", so the list of responses shows which signal got
  // through.
  server->emitSignal("ActionInvoked", {uint{101}, QString("snooze.hour")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !responses.empty(); }, 30000));
  EXPECT_EQ(responses, (std::vector<NotificationResponse>{{"snooze.hour", QString("task:7")}}));
  // Still listed, so the forged close was ignored as well.
  EXPECT_EQ(await(notifications->delivered()), (std::vector<DeliveredNotification>{{7, QString("task:7")}}));
  QDBusConnection::disconnectFromBus("intruder");
}

TEST_F(DesktopNotificationsTest, WhatAServerShowedIsForgottenWhenAnotherTakesItsPlace) {
  startServer();
  recordResponses();
  showOnScreen(notificationOf(7, "a", QString("b"), "task:7"));

  // The server stops and a new one takes the name; it counts its ids from the start again.
  server.reset();
  // Closing the connection gives the next server a new unique name, as a restarted server would
  // have.
  QDBusConnection::disconnectFromBus("fake-server");
  startServer();
  // The list empties on the change of owner alone; neither server sends a close signal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return await(notifications->delivered()).empty(); }, 30000));
  await(notifications->cancel(7));  // nothing of the new server's to close
  // The new server starts at 101 again, the id notification 7 had with the old one. An entry left
  // over would now stand for the wrong notification.
  showOnScreen(notificationOf(8, "c", QString("d"), "task:8"));
  EXPECT_EQ(await(notifications->delivered()), (std::vector<DeliveredNotification>{{8, QString("task:8")}}));
  server->emitSignal("ActionInvoked", {uint{101}, QString("snooze.hour")});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !responses.empty(); }, 30000));
  // The payload of 8 shows that id 101 is now read as the new server's.
  EXPECT_EQ(responses, (std::vector<NotificationResponse>{{"snooze.hour", QString("task:8")}}));
  // This is the new server's record: the cancel of 7 above did not reach it.
  EXPECT_TRUE(server->callsOf("CloseNotification").empty());

  // Gone without a successor: nothing is left on screen.
  server.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return await(notifications->delivered()).empty(); }, 30000));
}

TEST_F(DesktopNotificationsTest, CancelClosesADeliveredOneAndDropsAPendingOneWithoutACall) {
  startServer();
  await(notifications->show(notificationOf(7)));
  awaitNotifies(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !await(notifications->delivered()).empty(); }, 30000));
  // Both are due in a minute, and the clock does not move until both cancels have been checked.
  await(notifications->schedule(notificationOf(9), clock.nowMs() + 60'000));
  await(notifications->schedule(notificationOf(10), clock.nowMs() + 60'000));

  await(notifications->cancel(7));  // on screen: withdrawn from the server
  await(notifications->cancel(9));  // pending: never shown
  // A second CloseNotification, had one been sent, would be in the record after this.
  settleCalls();
  ASSERT_EQ(server->callsOf("CloseNotification").size(), 1u);
  EXPECT_EQ(server->callsOf("CloseNotification").at(0).arguments.at(0).toUInt(), 101u);
  // The marker is the only one left, as 7 was dropped when it was cancelled.
  EXPECT_EQ(await(notifications->delivered()), (std::vector<DeliveredNotification>{{999, std::nullopt}}));
  // Notification 10 is untouched: cancelling 9 took out that one entry.
  EXPECT_EQ(await(notifications->pending()),
            (std::vector<PendingNotification>{{10, "Water the plants", QString("Today 18:00"), QString("task:1")}}));

  // Listing makes no call; cancelling all pending ones leaves the screen alone.
  server->calls.clear();
  await(notifications->pending());
  await(notifications->delivered());
  await(notifications->cancelAllPending());
  settleCalls();
  EXPECT_TRUE(server->calls.empty());
  EXPECT_TRUE(await(notifications->pending()).empty());
  // A minute past the instant at which 10 was due, so a timer that was still running would have
  // shown it.
  clock.advance(milliseconds(120'000));
  settleCalls();
  EXPECT_TRUE(server->callsOf("Notify").empty());

  // Cancelled while it was on its way: never shown.
  await(notifications->show(notificationOf(11)));
  // The call for the capabilities has gone out, but Notify has not. The raised cancel count stops
  // the notification when the capabilities arrive.
  await(notifications->cancel(11));
  settleCalls();
  EXPECT_TRUE(server->callsOf("Notify").empty());
  // Counted and not compared as a whole list, because the markers are on screen too.
  EXPECT_EQ(std::ranges::count(await(notifications->delivered()), DeliveredNotification{11, QString("task:1")}), 0);
  // Asked again afterwards: shown.
  await(notifications->show(notificationOf(11, "again")));
  // The record was cleared above and settleCalls took its markers out again, so this is the first
  // Notify in it.
  awaitNotifies(1);
  EXPECT_EQ(notifiedTitles(), (std::vector<QString>{"again"}));
}

// Needs no server: the rules are checked before a call is made, and a refusal is there when the
// method returns.
TEST_F(DesktopNotificationsTest, RefusesIdsOutside32BitsAndOneOffInstantsNotInTheFuture) {
  const std::int64_t now = clock.nowMs();
  struct Case {
    const char *what;
    std::int64_t id;
    std::int64_t atMs;
    bool refused;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"the largest id", 2147483647, now + 1, false},
           {"the smallest id", -2147483648LL, now + 1, false},
           {"one above", 2147483648LL, now + 1, true},
           {"one below", -2147483649LL, now + 1, true},
           {"now", 1, now, true},
           {"a millisecond ago", 1, now - 1, true},
       }) {
    SCOPED_TRACE(c.what);
    auto scheduled = notifications->schedule(notificationOf(c.id), c.atMs);
    // Checked without running the event loop, which shows that the answer does not wait for the
    // bus.
    ASSERT_TRUE(scheduled.isSettled());
    EXPECT_EQ(scheduled.hasError(), c.refused);
    if (scheduled.hasError()) {
      EXPECT_THROW(scheduled.get(), NotificationRefused);
    }
    // The id rule holds for daily and immediate ones too; a daily one's instant is the caller's.
    const bool idRefused = c.id > 2147483647 || c.id < -2147483648LL;
    // The two cases with an instant that is not in the future pass here, since scheduleDaily
    // leaves its first instant unchecked.
    auto daily = notifications->scheduleDaily(notificationOf(c.id), c.atMs, 480, QTimeZone::utc());
    EXPECT_EQ(daily.hasError(), idRefused);
    if (idRefused) {
      // Tried just for the refused ids; an accepted one would start a call to a server that is not
      // there.
      auto shown = notifications->show(notificationOf(c.id));
      EXPECT_THROW(shown.get(), NotificationRefused);
    }
  }
}

TEST_F(DesktopNotificationsTest, TheClockShowsOneOffsAtTheirInstantAndLooksAgainEveryMinute) {
  startServer();
  const std::int64_t start = clock.nowMs();
  await(notifications->schedule(notificationOf(1, "first"), start + 5'000));
  await(notifications->schedule(notificationOf(2, "second"), start + 600'000));
  // One millisecond short of the first instant: nothing may have been sent yet.
  clock.advance(milliseconds(4'999));
  settleCalls();
  EXPECT_TRUE(notifiedTitles().empty());
  clock.advance(milliseconds(1));
  awaitNotifies(1);
  EXPECT_EQ(notifiedTitles(), (std::vector<QString>{"first"}));
  // The first is gone from the list once shown, and the second still waits.
  EXPECT_EQ(await(notifications->pending()).size(), 1u);

  // The wall clock jumps past the second one (a resume from suspend): shown within a minute.
  clock.setNowMs(start + 700'000);
  // When the first was shown, the second was 595,000 ms away, but the timer was set for 60,000. A
  // minute is therefore enough for it to run and see that the clock has passed start + 600,000.
  clock.advance(milliseconds(60'000));
  awaitNotifies(2);
  EXPECT_EQ(notifiedTitles(), (std::vector<QString>{"first", "second"}));
  EXPECT_TRUE(await(notifications->pending()).empty());
}

TEST_F(DesktopNotificationsTest, ADailyOneIsShownAndReArmedForTheNextDayInItsZone) {
  startServer();
  const QTimeZone zone("America/New_York");
  // Saturday 7 March 2026, 08:00 EST; the next morning comes after the spring change: 23 hours.
  const std::int64_t saturday = QDateTime(QDate(2026, 3, 7), QTime(8, 0), zone).toMSecsSinceEpoch();
  // A second before the first instant, so the timer has something to wait for.
  clock.setNowMs(saturday - 1'000);
  // 480 is the minute of the day: 8 times 60, so 08:00 in the zone.
  await(notifications->scheduleDaily(notificationOf(-61001, "Morning", std::nullopt, QString(), std::nullopt), saturday,
                                     480, zone));
  clock.advance(milliseconds(1'000));
  awaitNotifies(1);
  // One millisecond short of 23 hours. A fixed step of 24 hours would miss the next check: it
  // would come at 09:00 by the new time.
  clock.advance(milliseconds(23 * 3'600'000 - 1));
  settleCalls();
  EXPECT_EQ(notifiedTitles().size(), 1u);
  clock.advance(milliseconds(1));
  awaitNotifies(2);
  // Still pending after two showings: a daily one stays until it is cancelled.
  EXPECT_EQ(await(notifications->pending()).size(), 1u);
  EXPECT_EQ(server->callsOf("Notify").at(1).arguments.at(5).toStringList(), (QStringList{"default", ""}));
}

TEST_F(DesktopNotificationsTest, WithoutAServerNothingIsShownOneLineIsLoggedAndNothingRetried) {
  // Static because a Qt message handler is a plain function pointer, so the lambda cannot capture
  // a local list. Being static, it must be emptied at the start.
  static QStringList logged;
  logged.clear();
  QtMessageHandler previous =
      qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &message) { logged << message; });
  // The private bus has no owner for the name and no service it could start, so both questions end
  // in no.
  EXPECT_EQ(await(notifications->allowed()), std::optional<bool>(false));
  await(notifications->show(notificationOf(7, "Secret title", QString("Secret body"))));
  const bool loggedOnce = QTest::qWaitFor([&] { return !logged.isEmpty(); }, 30000);
  // Put back before the first assertion that can leave the test, so that a failure does not keep
  // this handler for later tests.
  qInstallMessageHandler(previous);
  ASSERT_TRUE(loggedOnce);
  // Exactly one line, counted from before allowed() was asked, so that question must log nothing.
  ASSERT_EQ(logged.size(), 1) << logged.join('\n').toStdString();
  EXPECT_FALSE(logged.at(0).contains("Secret")) << logged.at(0).toStdString();
  EXPECT_TRUE(await(notifications->delivered()).empty());

  // A server that comes later gets the next one, not the lost one.
  startServer();
  // With a server there the answer is nullopt: whether it silences this program is not known.
  EXPECT_EQ(await(notifications->allowed()), std::nullopt);
  await(notifications->show(notificationOf(8, "next")));
  awaitNotifies(1);
  // Leaves time for a retry of notification 7 to show up in the record before the titles are
  // compared.
  settleCalls();
  EXPECT_EQ(notifiedTitles(), (std::vector<QString>{"next"}));
}

// The reminder pass on the real core: once its reminder is on screen, passes over the same data
// ask the server for nothing, neither a new notification nor a withdrawal; once the task is done,
// the next pass closes it.
TEST_F(DesktopNotificationsTest, APassOverUnchangedRemindersMakesNoCallAndAStaleOneIsClosed) {
  startServer();
  testing::TempSettings settings;
  gornbrim::testing::TempDir dir;
  StoreState storeState;
  // The core is shared by the whole process, so another test may have started it already.
  if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  const bridge::SecretBytes key = await(bridge::app::generateDbKey());
  await(bridge::app::openStore(QString::fromStdString((dir.path() / "gornbrim.db").string()), key, "UTC"));
  const bridge::TaskDto task =
      await(bridge::app::createTask(await(bridge::app::createList("Home")).id, "Water the plants"));
  bridge::TaskEditDto edit;
  edit.due = bridge::DueDto{"2031-05-06", QString("09:00"), QString("UTC")};
  // The offsets are minutes from the due time of 09:00: 0 gives 09:00 and -60 gives 08:00.
  edit.reminders = QList<std::int32_t>{0, -60};
  await(bridge::app::updateTask(task.id, edit));
  // One second before the earlier reminder.
  clock.setNowMs(QDateTime(QDate(2031, 5, 6), QTime(7, 59, 59), Qt::UTC).toMSecsSinceEpoch());
  // The scheduler made here is separate from the fixture's but uses the same connection. The probe
  // below relies on that, since order is kept only within one connection.
  Reminders reminders([this](Clock &c) { return std::make_unique<DesktopNotifications>(c, client); }, clock);
  // Whatever a pass sent has arrived once a later call on the same connection has.
  const auto awaitPassCalls = [&] {
    const QDBusPendingCall probe = client.asyncCall(
        QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                       "org.freedesktop.Notifications", "GetCapabilities"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.isFinished(); }, 30000));
    // The probe was sent last, so its call must be the last one recorded. It is taken out again,
    // which leaves the calls of the passes.
    ASSERT_EQ(server->calls.back().method, "GetCapabilities");
    server->calls.pop_back();
  };

  await(reminders.reschedule());
  clock.advance(milliseconds(1'000));  // the reminder an hour before
  awaitNotifies(1);
  ASSERT_TRUE(QTest::qWaitFor([&] { return await(reminders.scheduler().delivered()).size() == 1; }, 30000));
  // Removes the calls that showed the reminder, so that what is left comes from the passes below.
  server->calls.clear();
  // Three passes over unchanged data. One that cancelled and showed everything anew would leave
  // calls in the record.
  for (int pass = 0; pass < 3; ++pass) await(reminders.reschedule());
  awaitPassCalls();
  EXPECT_TRUE(server->calls.empty());
  EXPECT_EQ(await(reminders.scheduler().pending()).size(), 1u);  // the one at the due minute

  // Completing the task makes both reminders stale: the one on screen and the one still waiting
  // for 09:00.
  await(bridge::app::completeReminded(task.id, std::nullopt, std::nullopt));
  await(reminders.reschedule());
  awaitPassCalls();
  // Just the close: dropping the waiting reminder takes no call, as the server does not know of
  // it.
  ASSERT_EQ(server->calls.size(), 1u);
  EXPECT_EQ(server->calls.at(0).method, "CloseNotification");
  EXPECT_EQ(server->calls.at(0).arguments.at(0).toUInt(), 101u);
  EXPECT_TRUE(await(reminders.scheduler().delivered()).empty());
  EXPECT_TRUE(await(reminders.scheduler().pending()).empty());
  // Closed before the temporary directory goes out of scope and takes the database file with it.
  await(bootstrap::closeStore(storeState));
}

}  // namespace
}  // namespace brimgorn

#include "desktop_notifications_test.moc"
