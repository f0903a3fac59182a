// Private D-Bus pieces for tests: a session bus of the test's own (with the system's service
// folders, or with none, so that nothing can be started through it), and a GNOME Keyring serving
// the Secret Service on such a bus, its login keyring created and unlocked with a password of the
// test's, its files and sockets in private folders. Each ends its processes when it goes, and
// they end with the test process if it dies first.
#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "tests/support/temp_dir.h"

namespace brimgorn::testing {

class SessionBus {
 public:
  enum class Services {
    standard,  // the session configuration's service folders: what a desktop can start
    none,      // no service folders: only what a test starts itself is there
  };

  explicit SessionBus(Services services = Services::standard);
  ~SessionBus();
  SessionBus(const SessionBus &) = delete;
  SessionBus &operator=(const SessionBus &) = delete;

  // Empty when the bus did not start.
  const QString &address() const { return _address; }
  // A connection of its own to this bus, under `name`.
  QDBusConnection connect(const QString &name) const;

 private:
  gornbrim::testing::TempDir _dir;
  QProcess _daemon;
  QString _address;
};

class Keyring {
 public:
  enum class Login {
    unlocked,  // a login keyring, made and unlocked at the start: the default collection
    none,      // no keyring at all, as before a user's first one: making one asks for its password
  };

  explicit Keyring(const SessionBus &bus, Login login = Login::unlocked);
  ~Keyring();
  Keyring(const Keyring &) = delete;
  Keyring &operator=(const Keyring &) = delete;

  // Empty when the keyring runs and owns "org.freedesktop.secrets".
  const QString &error() const { return _error; }

  // Locks and unlocks the login keyring, as the desktop does on screen lock and login; true when
  // it took. Unlocking needs no prompt: the keyring's own unlock with its password.
  bool lock();
  bool unlock();
  bool locked();
  // The items whose attributes include all of `attributes`, unlocked and locked.
  QStringList items(const QMap<QString, QString> &attributes);
  // The secret of an unlocked item as UTF-8 text; empty when it cannot be read.
  QByteArray secret(const QString &item);
  // The label the keyring manager shows for an item; empty when it cannot be read.
  QString label(const QString &item);
  // Deletes an item, as the user may in the desktop's keyring manager.
  bool remove(const QString &item);

 private:
  bool start(const QString &address, Login login);
  QString session();

  gornbrim::testing::TempDir _dir;
  QDBusConnection _bus;
  QProcess _daemon;
  QString _error;
  QString _session;
};

// Makes a child end when the test process ends, however it ends.
void endWithParent(QProcess &process);

// Asks a process to end (SIGTERM), then kills it when it has not within `timeoutMs`.
void stop(QProcess &process, int timeoutMs = 5000);

}  // namespace brimgorn::testing
