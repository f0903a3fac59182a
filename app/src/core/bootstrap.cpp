/*
 * Opens the encrypted store at start-up, closes it at quit and erases it on request. Opening runs
 * as a chain of futures: folder, key, time zone, file mode, then the core's open call; a failure
 * along the chain is turned into an OpenResult at its end. A flag local to the process records
 * whether a store was opened here, and closing at quit does nothing without it. Erasing closes
 * first, deletes the files, then the key, and ends by running the same opening again.
 */
#include "app/src/core/bootstrap.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>
#include <QtGlobal>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/errors.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/key_manager.h"
#include "app/src/core/store_state.h"

namespace brimgorn::bootstrap {
namespace {

namespace fs = std::filesystem;

constexpr char kDatabaseName[] = "gornbrim.db";

std::shared_ptr<SecretStore> newSecretStore(const OpenParts &parts) {
  return parts.secretStore ? parts.secretStore() : std::make_shared<PlatformSecretStore>(parts.host);
}

std::shared_ptr<InstallMarker> newInstallMarker(const OpenParts &parts) {
  return parts.installMarker ? parts.installMarker() : std::make_shared<PrefsInstallMarker>();
}

state::Future<bool> clearWidgets(const OpenParts &parts) {
  return parts.clearWidgets ? parts.clearWidgets() : state::Future<bool>::ready(true);
}

fs::path pathOf(const QString &path) { return fs::path(path.toStdString()); }

// Whether the core holds a store this process opened and has not closed; event-loop thread only.
bool &storeOpened() {
  static bool opened = false;
  return opened;
}

// Closes the core's store, marking `storeState` (when there is one) first.
state::Future<void> closeMarking(StoreState *storeState) {
  // Marked before the call, so that the end of the change stream, which the close brings about,
  // already finds the store marked closed.
  if (storeState) storeState->markClosed();
  storeOpened() = false;
  return bridge::app::closeStore();
}

// One line per outcome; the reasons hold no secret (the key never reaches an error text).
OpenResult outcome(std::exception_ptr error, bool dataExists) {
  // Logs the one line and adds dataExists, which the results built in the catch clauses leave at
  // false.
  auto report = [dataExists](const char *failure, const QString &why, OpenResult result) {
    qWarning("brimgorn: the store did not open (%s): %s", failure, qUtf8Printable(why));
    result.dataExists = dataExists;
    return result;
  };
  try {
    std::rethrow_exception(error);
  } catch (const DatabaseKeyLost &e) {
    return report("unreadable", QString::fromUtf8(e.what()), {OpenFailure::unreadable});
  } catch (const bridge::FfiError &e) {
    // Of the core's errors only wrongKey means data this device cannot read; another code gives
    // other, which says nothing about the key.
    const OpenFailure failure = e.code() == bridge::ErrorCode::wrongKey ? OpenFailure::unreadable : OpenFailure::other;
    return report(failure == OpenFailure::unreadable ? "unreadable" : "other", e.message(), {failure});
  } catch (const SecretStoreUnavailable &e) {
    return report("no keyring", QString::fromUtf8(e.what()), {OpenFailure::other, KeyringTrouble::missing});
  } catch (const SecretStoreError &e) {
    return report("keyring refused", QString::fromUtf8(e.what()), {OpenFailure::other, KeyringTrouble::refused});
  } catch (const BadKeyText &e) {
    return report("keyring item unreadable", QString::fromUtf8(e.what()),
                  {OpenFailure::other, KeyringTrouble::badItem});
  } catch (const std::exception &e) {
    return report("other", QString::fromUtf8(e.what()), {OpenFailure::other});
  } catch (...) {
    return report("other", QStringLiteral("an unknown failure"), {OpenFailure::other});
  }
}

// The database file for the user alone: SQLite makes a new file with the umask's mode (0644 as a
// rule) and its log and shared index with the database's, so the file is made (or narrowed) to
// 0600 before the core opens it. An empty file is an empty database to SQLite.
void keepPrivate(const QString &path) {
  const QByteArray name = QFile::encodeName(path);
  // The mode given to open applies only when the file is created; a file that already exists keeps
  // its own until the fchmod below. Without O_TRUNC its content stays.
  const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0)
    throw fs::filesystem_error("cannot create the database", pathOf(path),
                               std::error_code(errno, std::generic_category()));
  const int narrowed = ::fchmod(fd, S_IRUSR | S_IWUSR);
  // Saved now, because close may overwrite errno.
  const int error = errno;
  ::close(fd);
  if (narrowed != 0)
    throw fs::filesystem_error("cannot make the database private", pathOf(path),
                               std::error_code(error, std::generic_category()));
}

// Hands the key to the core and wipes it at once: the call has copied it into its arguments.
state::Future<void> openStoreWith(const QString &path, const DbKey &key, const QString &zone) {
  struct Wipe {
    const DbKey &key;
    // Runs once the return expression has been evaluated, so openStore has the key first, and also
    // when keepPrivate throws.
    ~Wipe() { *key = bridge::SecretBytes(); }
  } wipe{key};
  keepPrivate(path);
  return bridge::app::openStore(path, *key, zone);
}

}  // namespace

const state::Provider<OpenParts> openPartsProvider([](state::Ref ref) {
  OpenParts parts;
  parts.zone = ref.watch(deviceZoneProvider);
  parts.storeState = ref.watch(storeStateProvider);
  parts.host = ref.watch(hostMessengerProvider);
  return parts;
});

QString dbPath() {
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (folder.isEmpty()) throw DataFolderError("the platform names no data folder for the application");
  std::error_code error;
  const fs::path path = pathOf(folder);
  if (!fs::is_directory(path, error)) {
    fs::create_directories(path, error);
    // replace drops whatever mode the umask left and sets exactly 0700. It applies to the folder
    // itself when it is made here; parents made on the way and a folder that was already there
    // keep their modes.
    if (!error) fs::permissions(path, fs::perms::owner_all, fs::perm_options::replace, error);
    if (error) {
      throw DataFolderError(QStringLiteral("cannot create the data folder %1: %2")
                                .arg(folder, QString::fromStdString(error.message()))
                                .toStdString());
    }
  }
  return QDir(folder).filePath(QString::fromLatin1(kDatabaseName));
}

state::Future<OpenResult> openDatabase(OpenParts parts) {
  QString path;
  try {
    path = dbPath();
  } catch (...) {
    // Without a folder there is no path to open, so this failure is handed on as an error instead
    // of an OpenResult.
    return state::Future<OpenResult>::failed(std::current_exception());
  }
  const KeyManager manager(newSecretStore(parts), newInstallMarker(parts), false);
  state::Future<OpenResult> attempt = state::Future<OpenResult>::ready(OpenResult{OpenFailure::other});
  bool exists = false;
  try {
    std::error_code error;
    // Asked before anything can create the file: keepPrivate makes an empty one later, and asking
    // after that would say yes even on a first start.
    exists = fs::exists(pathOf(path), error);
    if (error) throw fs::filesystem_error("cannot tell whether the database exists", pathOf(path), error);
    // With data present a missing key must not be replaced by a new one, so loadOrCreate is told
    // whether the file exists.
    attempt = manager.loadOrCreate(exists)
                  .then([path, zone = parts.zone ? parts.zone : std::make_shared<DeviceZone>()](const DbKey &key) {
                    return zone->read().then([path, key, zone](const QString &name) {
                      zone->setGivenToCore(name);
                      return openStoreWith(path, key, name);
                    });
                  })
                  .then([storeState = parts.storeState] {
                    storeOpened() = true;
                    qInfo("brimgorn: the store is open");
                    if (storeState) storeState->markOpened();
                    return kOpened;
                  });
  } catch (...) {
    attempt = state::Future<OpenResult>::failed(std::current_exception());
  }
  // exists is captured as it was at the start, so a first start that fails reports dataExists as
  // false even if the file has been made since.
  return attempt.recover([exists](std::exception_ptr error) { return outcome(std::move(error), exists); });
}

state::Future<void> closeStore(StoreState &storeState) { return closeMarking(&storeState); }

void closeStoreAtQuit(StoreState &storeState, std::chrono::milliseconds limit) {
  if (!storeOpened()) return;
  const state::Future<void> closed = closeStore(storeState);
  if (!closed.isSettled()) {
    QEventLoop loop;
    // The callback may come after the timeout, when loop is gone from the stack; the QPointer is
    // null by then and the quit is skipped.
    QPointer<QEventLoop> waiting(&loop);
    closed.onSettled([waiting](const state::Future<void> &) {
      if (waiting) waiting->quit();
    });
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (!closed.isSettled()) {
    qWarning("brimgorn: the store did not close in time; its log stays for the next start");
  } else if (closed.hasError()) {
    try {
      std::rethrow_exception(closed.error());
    } catch (const bridge::FfiError &e) {
      qWarning("brimgorn: the store did not close: %s", qUtf8Printable(e.message()));
    } catch (...) {
      qWarning("brimgorn: the store did not close");
    }
  } else {
    qInfo("brimgorn: the store is closed");
  }
}

state::Future<OpenResult> eraseAndReopen(OpenParts parts) {
  return clearWidgets(parts).then([parts](bool cleared) -> state::Future<OpenResult> {
    if (!cleared) {
      qWarning("brimgorn: nothing erased: the home-screen widgets were not cleared");
      return state::Future<OpenResult>::ready(OpenResult{.failure = OpenFailure::other, .dataExists = true});
    }
    const QString path = dbPath();
    const std::shared_ptr<SecretStore> store = newSecretStore(parts);
    const KeyManager manager(store, newInstallMarker(parts), true);
    // The value is of no interest here: a read that fails ends the chain before the store is
    // closed or a file is deleted.
    return store->read(QString::fromLatin1(kDbKeyItem))
        .then([storeState = parts.storeState](const std::optional<bridge::SecretText> &) {
          return closeMarking(storeState.get());
        })
        .then([path, manager] {
          for (const char *suffix : {"-wal", "-shm", ""}) {
            const fs::path file = pathOf(path + QString::fromLatin1(suffix));
            std::error_code error;
            // remove reports a missing file by returning false and leaves error clear, so a store
            // that left no log is no failure here.
            fs::remove(file, error);
            if (error) throw fs::filesystem_error("cannot delete", file, error);
          }
          // The key goes last: if a file could not be deleted, the key that may open it is still
          // there.
          return manager.forget();
        })
        .then([parts] {
          qInfo("brimgorn: this device's data and key were erased");
          // With the file gone, exists is false this time and a new key is made.
          return openDatabase(parts);
        });
  });
}

}  // namespace brimgorn::bootstrap
