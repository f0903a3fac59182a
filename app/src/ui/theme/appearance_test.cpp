#include "app/src/ui/theme/appearance.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QThread>

#include <gtest/gtest.h>

#include "tests/support/x_session.h"
#include "tests/support/screen_test.h"

namespace brimgorn::theme {
namespace {

const QString kService = "org.freedesktop.portal.Desktop";
const QString kPath = "/org/freedesktop/portal/desktop";
const QString kInterface = "org.freedesktop.portal.Settings";

// The desktop's settings portal, answering from a thread of its own (the application blocks
// while it reads).
class FakePortal : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

 public:
  // Atomic because the test's thread writes it while Read loads it on the portal's thread.
  std::atomic<uint> scheme = 0;

 public slots:
  QDBusVariant Read(const QString &group, const QString &key) {
    if (group != "org.freedesktop.appearance" || key != "color-scheme") return QDBusVariant(QVariant(QString()));
    // Wrapped twice, as the portal's first version answers.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(scheme)))));
  }
};

class AppearanceTest : public testing::ScreenTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "no dbus-daemon";
    client = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(bus.address(), "appearance-client"));
    ASSERT_TRUE(client->isConnected());
  }
  void TearDown() override {
    // This drops the connection's name; the client's own copy keeps that connection open until it
    // is destroyed. Where no portal was started, quit() and wait() return at once.
    QDBusConnection::disconnectFromBus("appearance-client");
    QDBusConnection::disconnectFromBus("appearance-portal");
    portalThread.quit();
    portalThread.wait();
  }
  void startPortal() {
    // The object moves before it is registered, so QtDBus delivers Read to portalThread. On the
    // test's thread the call would wait for a thread that is itself blocked in Appearance's
    // constructor.
    portal.moveToThread(&portalThread);
    portalThread.start();
    QDBusConnection service = QDBusConnection::connectToBus(bus.address(), "appearance-portal");
    ASSERT_TRUE(service.registerObject(kPath, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(service.registerService(kService));
  }
  void announce(const QString &group, const QString &key, uint value) {
    QDBusMessage signal = QDBusMessage::createSignal(kPath, kInterface, "SettingChanged");
    // The inner QDBusVariant makes the third argument a D-Bus variant, as the settingChanged slot
    // expects; a bare uint would give another signature and not reach it.
    signal << group << key << QVariant::fromValue(QDBusVariant(QVariant::fromValue(value)));
    // Connecting again under the same name returns the existing connection, so the signal comes
    // from the owner of kService, the sender Appearance subscribed to.
    QDBusConnection(QDBusConnection::connectToBus(bus.address(), "appearance-portal")).send(signal);
  }

  brimgorn::testing::SessionBus bus;
  std::unique_ptr<QDBusConnection> client;
  FakePortal portal;
  QThread portalThread;
};

TEST_F(AppearanceTest, WithoutAPortalTheAppearanceIsLight) {
  Appearance appearance(*client, nullptr, std::chrono::milliseconds(300));
  EXPECT_EQ(appearance.brightness(), Brightness::light);
  // An unknown connection name gives a disconnected bus, so the constructor returns before it
  // subscribes or reads.
  Appearance offline(QDBusConnection(QStringLiteral("not-connected")));
  EXPECT_EQ(offline.brightness(), Brightness::light);
}

TEST_F(AppearanceTest, FollowsTheDesktopsColourScheme) {
  startPortal();
  struct Case {
    uint scheme;
    Brightness brightness;
  };
  for (const Case &c : std::initializer_list<Case>{
           {0, Brightness::light}, {1, Brightness::dark}, {2, Brightness::light}, {7, Brightness::light}}) {
    // This change is not announced, so a new Appearance is built per case to read it; 7 shows that
    // a value other than 1 falls to light.
    portal.scheme = c.scheme;
    Appearance appearance(*client);
    EXPECT_EQ(appearance.brightness(), c.brightness) << c.scheme;
  }

  portal.scheme = 2;
  Appearance appearance(*client);
  QSignalSpy changes(&appearance, &Appearance::changed);
  // Carries the value 1 under another key, so settingChanged returns before it looks at the value.
  announce("org.freedesktop.appearance", "accent-color", 1);
  announce("org.freedesktop.appearance", "color-scheme", 1);
  ASSERT_TRUE(waitUntil([&] { return appearance.brightness() == Brightness::dark; }));
  announce("org.freedesktop.appearance", "color-scheme", 0);
  ASSERT_TRUE(waitUntil([&] { return appearance.brightness() == Brightness::light; }));
  // From light (2), the scheme 1 emits dark and 0 emits light, which makes two.
  ASSERT_EQ(changes.size(), 2) << "other settings and repeats change nothing";
  EXPECT_EQ(changes[0][0].value<Brightness>(), Brightness::dark);
}

}  // namespace
}  // namespace brimgorn::theme

#include "appearance_test.moc"
