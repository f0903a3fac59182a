/*
 * Starts real dbus-daemon and gnome-keyring-daemon processes for a test and talks to the keyring
 * over D-Bus. SessionBus waits for the daemon to print its address; a Keyring then connects to
 * that address, starts its own daemon with the address in its environment, and waits until the
 * Secret Service's name is taken. The bus must therefore be up before the keyring and outlive it.
 * Start failures do not throw: they leave an empty address or a filled error text. The keyring's
 * methods are blocking calls on its one connection, and those that carry a secret share one lazily
 * opened session.
 */
#include "tests/support/session_bus.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcessEnvironment>

#include <sys/prctl.h>
#include <csignal>
#include <filesystem>

namespace brimgorn::testing {
namespace {

// Generous: on a busy two-core machine a daemon can take seconds to come up.
constexpr int kBusStartTimeoutMs = 60000;

constexpr char kSecrets[] = "org.freedesktop.secrets";
constexpr char kServicePath[] = "/org/freedesktop/secrets";
constexpr char kLogin[] = "/org/freedesktop/secrets/collection/login";
constexpr char kPassword[] = "test-keyring-password";

// The Secret Service's secret: (session, parameters, value, content type).
struct Secret {
  // The four fields travel in this order, so the stream operators below must both keep it. In a
  // "plain" session, the kind opened here, the value is the secret's own bytes, not encrypted.
  QDBusObjectPath session;
  QByteArray parameters;
  QByteArray value;
  QString contentType;
};

// Writes the fields between beginStructure and endStructure so that they go out as one argument
// with the signature (oayays); without the pair they would be four separate arguments.
QDBusArgument &operator<<(QDBusArgument &out, const Secret &secret) {
  out.beginStructure();
  out << secret.session << secret.parameters << secret.value << secret.contentType;
  out.endStructure();
  return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, Secret &secret) {
  in.beginStructure();
  in >> secret.session >> secret.parameters >> secret.value >> secret.contentType;
  in.endStructure();
  return in;
}

}  // namespace
}  // namespace brimgorn::testing

// The macro specializes a template of Qt's, so it has to stand outside the namespaces, and before
// the first QVariant::fromValue or qDBusRegisterMetaType that uses Secret.
Q_DECLARE_METATYPE(brimgorn::testing::Secret)

namespace brimgorn::testing {
namespace {

// QtDBus can only send and read these types once they are registered. The static's initializer
// runs once per process, so each Keyring may call this freely.
void registerTypes() {
  static const bool done = [] {
    qDBusRegisterMetaType<Secret>();
    qDBusRegisterMetaType<QMap<QString, QString>>();
    return true;
  }();
  (void)done;
}

QDBusMessage secretsCall(const QString &path, const QString &interface, const QString &method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kSecrets), path, interface, method);
}

QDBusMessage serviceCall(const QString &method) {
  return secretsCall(QString::fromLatin1(kServicePath), QStringLiteral("org.freedesktop.Secret.Service"), method);
}

QString pathText(const std::filesystem::path &path) { return QString::fromStdString(path.string()); }

// Waits until `name` has an owner on `bus`, or `process` ends, or the time is up.
bool waitForName(const QDBusConnection &bus, const QString &name, QProcess &process) {
  QElapsedTimer timer;
  timer.start();
  // Each round asks the bus for the name and then waits up to 20 ms for the process to end. That
  // wait also paces the polling, and a daemon that dies early ends the loop at once instead of
  // after the full minute.
  while (timer.elapsed() < kBusStartTimeoutMs) {
    if (bus.interface() && bus.interface()->isServiceRegistered(name).value()) return true;
    if (process.waitForFinished(20)) return false;
  }
  return false;
}

}  // namespace

// The modifier runs in the child between fork and exec, so this must be called before start(). The
// kernel ties the signal to the thread that started the child: a process started from a
// short-lived thread is killed when that thread ends.
void endWithParent(QProcess &process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// Does nothing for a process that is not running, so a second call, as from a destructor after a
// failed start, is harmless. A process that ignores SIGTERM can hold the caller for up to twice
// timeoutMs.
void stop(QProcess &process, int timeoutMs) {
  if (process.state() == QProcess::NotRunning) return;
  process.terminate();
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished(timeoutMs);
  }
}

// Blocks until the daemon has printed its address. Each early return leaves the address empty,
// which is how a caller learns of the failure.
SessionBus::SessionBus(Services services) {
  endWithParent(_daemon);
  // Its socket in a folder of its own, whatever the system's session configuration listens on.
  const QString listen = QStringLiteral("unix:dir=") + pathText(_dir.path());
  if (services == Services::standard) {
    _daemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1"),
                   QStringLiteral("--address=") + listen});
  } else {
    const QString config = pathText(_dir / "bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    // The text names no service folder, so this bus can start nothing on request. The policy lets
    // any client own any name and send to any destination, so a test may put its own services
    // there.
    file.write(QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
                   .arg(listen)
                   .toUtf8());
    // Closing flushes the text to disk before the daemon, started next, reads it.
    file.close();
    _daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                                                  QStringLiteral("--print-address=1")});
  }
  // A read may bring only part of the line, so this goes on until a whole one is there. The wait
  // also fails when the daemon exits, which ends the constructor.
  while (!_daemon.canReadLine()) {
    if (!_daemon.waitForReadyRead(kBusStartTimeoutMs)) return;
  }
  _address = QString::fromLatin1(_daemon.readLine().trimmed());
}

SessionBus::~SessionBus() { stop(_daemon); }

// QtDBus keeps connections by name for the whole process: a name already in use gives back the
// existing connection, so callers need distinct ones.
QDBusConnection SessionBus::connect(const QString &name) const { return QDBusConnection::connectToBus(_address, name); }

// The object's address in the connection name keeps keyrings that live at the same time apart. A
// failed start stops the daemon at once but keeps the error text for the test to read.
Keyring::Keyring(const SessionBus &bus, Login login)
    : _bus(bus.connect(QStringLiteral("keyring-%1").arg(reinterpret_cast<quintptr>(this)))) {
  registerTypes();
  if (!start(bus.address(), login)) stop(_daemon);
}

Keyring::~Keyring() {
  stop(_daemon);
  QDBusConnection::disconnectFromBus(_bus.name());
}

bool Keyring::start(const QString &address, Login login) {
  if (!_bus.isConnected()) {
    _error = QStringLiteral("no connection to the bus: %1").arg(_bus.lastError().message());
    return false;
  }
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // Its keyrings, settings and control socket in folders of its own.
  for (const char *folder : {"data", "config", "cache", "runtime"}) {
    std::filesystem::create_directories(_dir / folder);
    // create_directories follows the umask, so the rights are set outright: the XDG rules ask that
    // the runtime folder be open to its owner alone.
    std::filesystem::permissions(_dir / folder, std::filesystem::perms::owner_all);
  }
  // Points the daemon at the test's bus; with the inherited value it would go to the desktop's
  // own.
  environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
  environment.insert(QStringLiteral("XDG_DATA_HOME"), pathText(_dir / "data"));
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), pathText(_dir / "config"));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), pathText(_dir / "cache"));
  environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), pathText(_dir / "runtime"));
  environment.remove(QStringLiteral("DISPLAY"));
  _daemon.setProcessEnvironment(environment);
  _daemon.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _daemon.setStandardOutputFile(QProcess::nullDevice());
  endWithParent(_daemon);
  // --unlock reads the login keyring's password from standard input and creates that keyring.
  QStringList arguments{QStringLiteral("--foreground"), QStringLiteral("--components=secrets")};
  if (login == Login::unlocked) arguments << QStringLiteral("--unlock");
  _daemon.start(QStringLiteral("gnome-keyring-daemon"), arguments);
  if (!_daemon.waitForStarted(kBusStartTimeoutMs)) {
    _error = QStringLiteral("gnome-keyring-daemon did not start: %1").arg(_daemon.errorString());
    return false;
  }
  // The password goes without a newline, and closing the channel marks its end. unlock() later
  // sends the same constant, so the two must agree.
  if (login == Login::unlocked) _daemon.write(kPassword);
  _daemon.closeWriteChannel();
  // A started process does not yet serve calls; owning the name is the sign that it can be
  // reached.
  if (!waitForName(_bus, QString::fromLatin1(kSecrets), _daemon)) {
    _error = QStringLiteral("gnome-keyring-daemon did not take the Secret Service's name");
    return false;
  }
  return true;
}

// Opens the session on first use and keeps its path. The reply holds the algorithm's output first
// and the session path second, hence index 1. A failure leaves the path empty, so the next call
// tries again.
QString Keyring::session() {
  if (_session.isEmpty()) {
    QDBusMessage open = serviceCall(QStringLiteral("OpenSession"));
    open << QStringLiteral("plain") << QVariant::fromValue(QDBusVariant(QString()));
    const QDBusMessage reply = _bus.call(open);
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
      _session = qvariant_cast<QDBusObjectPath>(reply.arguments().at(1)).path();
    }
  }
  return _session;
}

// A reply alone does not prove that the collection was locked, since the service may answer with a
// prompt instead, so the state is read back.
bool Keyring::lock() {
  QDBusMessage call = serviceCall(QStringLiteral("Lock"));
  call << QVariant::fromValue(QList<QDBusObjectPath>{QDBusObjectPath(kLogin)});
  return _bus.call(call).type() == QDBusMessage::ReplyMessage && locked();
}

bool Keyring::unlock() {
  // gnome-keyring's own unlock with the password, which asks nobody.
  QDBusMessage call = secretsCall(QString::fromLatin1(kServicePath),
                                  QStringLiteral("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface"),
                                  QStringLiteral("UnlockWithMasterPassword"));
  const Secret password{QDBusObjectPath(session()), {}, QByteArray(kPassword), QStringLiteral("text/plain")};
  call << QVariant::fromValue(QDBusObjectPath(kLogin)) << QVariant::fromValue(password);
  return _bus.call(call).type() == QDBusMessage::ReplyMessage && !locked();
}

// False also stands for a call that failed, not only for an unlocked keyring.
bool Keyring::locked() {
  QDBusMessage call = secretsCall(QString::fromLatin1(kLogin), QStringLiteral("org.freedesktop.DBus.Properties"),
                                  QStringLiteral("Get"));
  call << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
  const QDBusMessage reply = _bus.call(call);
  return reply.type() == QDBusMessage::ReplyMessage &&
         qvariant_cast<QDBusVariant>(reply.arguments().value(0)).variant().toBool();
}

// SearchItems answers with two lists, unlocked items and then locked ones, joined here in that
// order. A failed call gives the same empty list as no match.
QStringList Keyring::items(const QMap<QString, QString> &attributes) {
  QDBusMessage call = serviceCall(QStringLiteral("SearchItems"));
  call << QVariant::fromValue(attributes);
  const QDBusMessage reply = _bus.call(call);
  QStringList found;
  if (reply.type() != QDBusMessage::ReplyMessage) return found;
  for (const QVariant &list : reply.arguments()) {
    for (const QDBusObjectPath &item : qdbus_cast<QList<QDBusObjectPath>>(list)) found.append(item.path());
  }
  return found;
}

// The item answers with a whole Secret made for the given session, of which only the value is
// passed on.
QByteArray Keyring::secret(const QString &item) {
  QDBusMessage call = secretsCall(item, QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("GetSecret"));
  call << QVariant::fromValue(QDBusObjectPath(session()));
  const QDBusMessage reply = _bus.call(call);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qdbus_cast<Secret>(reply.arguments().at(0)).value;
}

QString Keyring::label(const QString &item) {
  QDBusMessage call = secretsCall(item, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  call << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Label");
  const QDBusMessage reply = _bus.call(call);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  return qdbus_cast<QDBusVariant>(reply.arguments().at(0)).variant().toString();
}

// True means that the service answered without an error; the item is not looked up again.
bool Keyring::remove(const QString &item) {
  const QDBusMessage reply =
      _bus.call(secretsCall(item, QStringLiteral("org.freedesktop.Secret.Item"), QStringLiteral("Delete")));
  return reply.type() == QDBusMessage::ReplyMessage;
}

}  // namespace brimgorn::testing
