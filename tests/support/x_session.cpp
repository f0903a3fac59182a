/*
 * Brings up an X display and a window manager in sequence: the cookie file, then Xvfb, which
 * reports the display it took, then openbox, which needs that display and cookie in its
 * environment. A step that fails leaves its reason in _error and skips the rest, and the
 * constructor then stops both processes instead of throwing. Programs reach the display through
 * the two variables addTo sets, as xdotool does here.
 */
#include "tests/support/x_session.h"

#include <QFile>
#include <QRandomGenerator>
#include <QtEndian>

namespace brimgorn::testing {
namespace {

// Generous: on a busy two-core machine a server can take seconds to come up.
constexpr int kDisplayStartTimeoutMs = 60000;

// One Xauthority entry that matches any host and display number, so it can be written before
// Xvfb has picked its display.
QByteArray wildcardCookieEntry(const QByteArray &cookie) {
  QByteArray entry;
  auto field = [&entry](const QByteArray &bytes) {
    // Each field is a two-byte big-endian length and then its bytes: the 18-character protocol
    // name starts with 00 12, the 16-byte cookie with 00 10, and an empty field is just 00 00.
    const quint16 length = qToBigEndian<quint16>(static_cast<quint16>(bytes.size()));
    entry.append(reinterpret_cast<const char *>(&length), 2);
    entry.append(bytes);
  };
  const quint16 familyWild = qToBigEndian<quint16>(0xffff);
  entry.append(reinterpret_cast<const char *>(&familyWild), 2);
  field({});  // address
  field({});  // display number
  field("MIT-MAGIC-COOKIE-1");
  field(cookie);
  return entry;
}

}  // namespace

XSession::XSession(QSize screen) {
  if (!start(screen)) {
    // The window manager is a client of the display, so it goes first, here and in the destructor.
    stop(_manager);
    stop(_server);
  }
}

XSession::~XSession() {
  stop(_manager);
  stop(_server);
}

bool XSession::start(QSize screen) {
  QByteArray cookie(16, '\0');
  // Four 32-bit values fill the cookie's 16 bytes; the two sizes must change together.
  QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(cookie.data()), 4);
  _authority = QString::fromStdString((_dir / "Xauthority").string());
  QFile file(_authority);
  if (!file.open(QIODevice::WriteOnly) || file.write(wildcardCookieEntry(cookie)) < 0) {
    _error = QStringLiteral("cannot write %1").arg(_authority);
    return false;
  }
  // Closing flushes the entry to disk before Xvfb is given the file.
  file.close();

  endWithParent(_server);
  // Standard output must carry only the display number, since -displayfd 1 sends it there;
  // standard error is kept apart for the failure message.
  _server.setProcessChannelMode(QProcess::SeparateChannels);
  _server.start(QStringLiteral("Xvfb"),
                {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                 QStringLiteral("%1x%2x24").arg(screen.width()).arg(screen.height()), QStringLiteral("-nolisten"),
                 QStringLiteral("tcp"), QStringLiteral("-auth"), _authority});
  // Xvfb writes its display number once it takes connections.
  while (!_server.canReadLine()) {
    // False on a timeout or when Xvfb exits, so an early death does not use up the full wait.
    if (!_server.waitForReadyRead(kDisplayStartTimeoutMs)) {
      _error = QStringLiteral("Xvfb did not start: %1").arg(QString::fromLocal8Bit(_server.readAllStandardError()));
      return false;
    }
  }
  // A line "99" becomes ":99". addTo is of use only from here on.
  _display = QStringLiteral(":") + QString::fromLatin1(_server.readLine().trimmed());

  // openbox runs its start-up command once it manages the screen.
  const QString ready = QString::fromStdString((_dir / "wm-ready").string());
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  addTo(environment);
  // openbox keeps its log and sessions under the cache folder: private too, like its settings.
  environment.insert(QStringLiteral("XDG_CONFIG_HOME"), QString::fromStdString((_dir / "config").string()));
  environment.insert(QStringLiteral("XDG_CACHE_HOME"), QString::fromStdString((_dir / "cache").string()));
  environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString((_dir / "data").string()));
  endWithParent(_manager);
  _manager.setProcessEnvironment(environment);
  _manager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  _manager.setStandardOutputFile(QProcess::nullDevice());
  _manager.start(QStringLiteral("openbox"), {QStringLiteral("--startup"), QStringLiteral("touch ") + ready});
  for (int waited = 0; !QFile::exists(ready); waited += 20) {
    // The 20 ms wait paces the polling and also notices openbox exiting early.
    if (waited > kDisplayStartTimeoutMs || _manager.waitForFinished(20)) {
      _error = QStringLiteral("openbox did not start");
      return false;
    }
  }
  return true;
}

void XSession::addTo(QProcessEnvironment &environment) const {
  environment.insert(QStringLiteral("DISPLAY"), _display);
  environment.insert(QStringLiteral("XAUTHORITY"), _authority);
}

QString XSession::xdotool(const QStringList &arguments, int timeoutMs) const {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  addTo(environment);
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral("xdotool"), arguments);
  if (!process.waitForFinished(timeoutMs)) {
    process.kill();
    process.waitForFinished();
    return {};
  }
  // A failed command and one that prints nothing both give an empty string.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return {};
  return QString::fromLocal8Bit(process.readAllStandardOutput());
}

}  // namespace brimgorn::testing
