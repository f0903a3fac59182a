#include "app/src/core/keychain.h"

#include <qt6keychain/keychain.h>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QMap>

#include <cstring>
#include <functional>

namespace brimgorn {
namespace {

using bridge::SecretText;
using Text = std::optional<SecretText>;

constexpr char kSecretsName[] = "org.freedesktop.secrets";
constexpr char kSecretsPath[] = "/org/freedesktop/secrets";
constexpr char kServiceInterface[] = "org.freedesktop.Secret.Service";
// The names QtKeychain's backends speak to.
const QStringList kKeyringNames{QString::fromLatin1(kSecretsName), QStringLiteral("org.kde.kwalletd6"),
                                QStringLiteral("org.kde.kwalletd5"), QStringLiteral("org.kde.kwalletd")};

// Whether one of `names` has an owner on the bus or can be started through it.
bool reachable(const QDBusConnection &bus, const QStringList &names) {
  QDBusConnectionInterface *daemon = bus.interface();
  if (daemon == nullptr) return false;
  for (const QString &name : names) {
    if (daemon->isServiceRegistered(name).value()) return true;
  }
  const QDBusReply<QStringList> activatable = daemon->activatableServiceNames();
  if (!activatable.isValid()) return false;
  for (const QString &name : names) {
    if (activatable.value().contains(name)) return true;
  }
  return false;
}

// Overwrites the characters of a text that no other copy shares, then empties it.
void wipe(QString &text) {
  if (text.isDetached() && !text.isEmpty()) {
    explicit_bzero(text.data(), static_cast<size_t>(text.size()) * sizeof(QChar));
  }
  text.clear();
}

QString textOf(const SecretText &value) {
  return QString::fromUtf8(reinterpret_cast<const char *>(value.bytes().data()),
                           static_cast<qsizetype>(value.bytes().size()));
}

std::exception_ptr failureOf(const QKeychain::Job &job) {
  if (job.error() == QKeychain::NoBackendAvailable) return std::make_exception_ptr(SecretStoreUnavailable());
  return std::make_exception_ptr(SecretStoreError(
      QStringLiteral("the keyring refused (%1): %2").arg(job.error()).arg(job.errorString()).toStdString()));
}

// Starts `job` and calls `done` with it once it has finished; the job goes afterwards.
void run(QKeychain::Job *job, std::function<void(QKeychain::Job &)> done) {
  job->setAutoDelete(false);
  job->setInsecureFallback(false);
  QObject::connect(job, &QKeychain::Job::finished, job, [done = std::move(done)](QKeychain::Job *finished) {
    done(*finished);
    finished->deleteLater();
  });
  job->start();
}

state::Future<QDBusMessage> callAsync(const QDBusConnection &bus, const QDBusMessage &message) {
  state::Promise<QDBusMessage> reply;
  auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(message));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [reply](QDBusPendingCallWatcher *call) {
    reply.resolve(call->reply());
    call->deleteLater();
  });
  return reply.future();
}

QDBusMessage serviceCall(const QString &path, const QString &interface, const QString &method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kSecretsName), path, interface, method);
}

void throwIfError(const QDBusMessage &reply) {
  if (reply.type() != QDBusMessage::ReplyMessage) {
    throw SecretStoreError(
        QStringLiteral("the keyring could not be asked about locks: %1").arg(reply.errorMessage()).toStdString());
  }
}

// The attribute map of a search, as D-Bus carries it.
void registerAttributes() {
  static const bool registered = [] {
    qDBusRegisterMetaType<QMap<QString, QString>>();
    return true;
  }();
  (void)registered;
}

// The search for the items of `name`, by the attributes QtKeychain gives its items: the key as
// "user", the service as "server".
QDBusMessage searchFor(const QString &service, const QString &name) {
  registerAttributes();
  QDBusMessage search = serviceCall(QString::fromLatin1(kSecretsPath), QString::fromLatin1(kServiceInterface),
                                    QStringLiteral("SearchItems"));
  search << QVariant::fromValue(
      QMap<QString, QString>{{QStringLiteral("user"), name}, {QStringLiteral("server"), service}});
  return search;
}

// Fails with SecretStoreError when the item may be hidden behind a lock: a locked item matches
// its attributes, or the default collection is locked. Settles quietly when the unlocked
// service truly has no such item.
state::Future<void> refuseWhenLocked(const QDBusConnection &bus, const QString &service, const QString &name) {
  const QDBusMessage search = searchFor(service, name);
  QDBusMessage alias = serviceCall(QString::fromLatin1(kSecretsPath), QString::fromLatin1(kServiceInterface),
                                   QStringLiteral("ReadAlias"));
  alias << QStringLiteral("default");
  return callAsync(bus, search)
      .then([bus, alias](const QDBusMessage &found) {
        throwIfError(found);
        const QList<QVariant> lists = found.arguments();
        if (lists.size() != 2) throw SecretStoreError("the keyring answered a search in an unknown form");
        if (!qdbus_cast<QList<QDBusObjectPath>>(lists.at(1)).isEmpty()) {
          throw SecretStoreError("the keyring is locked: its unlock prompt was dismissed or failed");
        }
        return callAsync(bus, alias);
      })
      .then([bus](const QDBusMessage &collection) {
        throwIfError(collection);
        const QString path = qdbus_cast<QDBusObjectPath>(collection.arguments().value(0)).path();
        // No default collection: nothing can hide there.
        if (path.isEmpty() || path == QLatin1String("/")) return state::Future<QDBusMessage>::ready(QDBusMessage());
        QDBusMessage locked =
            serviceCall(path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        locked << QStringLiteral("org.freedesktop.Secret.Collection") << QStringLiteral("Locked");
        return callAsync(bus, locked);
      })
      .then([](const QDBusMessage &locked) {
        if (locked.type() == QDBusMessage::InvalidMessage) return;
        throwIfError(locked);
        if (qdbus_cast<QDBusVariant>(locked.arguments().value(0)).variant().toBool()) {
          throw SecretStoreError("the keyring is locked: its unlock prompt was dismissed or failed");
        }
      });
}

// What the keyring manager shows for an item: QtKeychain labels every item with the service
// alone ("brimgorn"), which says neither whose nor what it is.
QString labelOf(const QString &service, const QString &name) {
  if (service == QLatin1String(kSecretService) && name == QLatin1String(kDbKeyItem)) {
    return QStringLiteral("Brimgorn: the key to your data (%1)").arg(name);
  }
  return QStringLiteral("Brimgorn: %1").arg(name);
}

// Gives the Secret Service's items of `name` their label; settles once asked, whatever the
// answers (KWallet has no such items, and a label is no reason to fail a write).
state::Future<void> relabel(const QDBusConnection &bus, const QString &service, const QString &name) {
  const QDBusMessage search = searchFor(service, name);
  const QString label = labelOf(service, name);
  return callAsync(bus, search)
      .then([bus, label](const QDBusMessage &found) {
        state::Future<void> done = state::Future<void>::ready();
        if (found.type() != QDBusMessage::ReplyMessage || found.arguments().isEmpty()) return done;
        // The unlocked items: the one just written is among them.
        for (const QDBusObjectPath &item : qdbus_cast<QList<QDBusObjectPath>>(found.arguments().at(0))) {
          QDBusMessage call =
              serviceCall(item.path(), QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"));
          call << QStringLiteral("org.freedesktop.Secret.Item") << QStringLiteral("Label")
               << QVariant::fromValue(QDBusVariant(label));
          done = done.then([bus, call] { return callAsync(bus, call).then([](const QDBusMessage &) {}); });
        }
        return done;
      })
      .recover([](std::exception_ptr) {});
}

}  // namespace

bool keyringOnBus(const QDBusConnection &bus) { return bus.isConnected() && reachable(bus, kKeyringNames); }

Keychain::Keychain(QString service, QDBusConnection bus) : _service(std::move(service)), _bus(std::move(bus)) {}

state::Future<std::optional<SecretText>> Keychain::read(const QString &name) {
  if (!keyringOnBus(_bus)) return state::Future<Text>::failed(std::make_exception_ptr(SecretStoreUnavailable()));
  state::Promise<Text> result;
  auto *job = new QKeychain::ReadPasswordJob(_service);
  job->setKey(name);
  run(job, [result, bus = _bus, service = _service, name](QKeychain::Job &done) {
    if (done.error() == QKeychain::NoError) {
      QString text = static_cast<QKeychain::ReadPasswordJob &>(done).textData();
      result.resolve(SecretText(text));
      wipe(text);
      return;
    }
    if (done.error() != QKeychain::EntryNotFound) {
      result.reject(failureOf(done));
      return;
    }
    if (!reachable(bus, {QString::fromLatin1(kSecretsName)})) {
      result.resolve(std::nullopt);  // KWallet reports a closed wallet as a failure itself
      return;
    }
    refuseWhenLocked(bus, service, name).onSettled([result](const state::Future<void> &checked) {
      if (checked.hasError()) {
        result.reject(checked.error());
      } else {
        result.resolve(std::nullopt);
      }
    });
  });
  return result.future();
}

state::Future<void> Keychain::write(const QString &name, const SecretText &value) {
  if (!keyringOnBus(_bus)) return state::Future<void>::failed(std::make_exception_ptr(SecretStoreUnavailable()));
  state::Promise<void> result;
  auto *job = new QKeychain::WritePasswordJob(_service);
  job->setKey(name);
  QString text = textOf(value);
  job->setTextData(text);
  wipe(text);
  run(job, [result, bus = _bus, service = _service, name](QKeychain::Job &done) {
    if (done.error() == QKeychain::NoError) {
      relabel(bus, service, name).then([result] { result.resolve(); });
    } else {
      result.reject(failureOf(done));
    }
  });
  return result.future();
}

state::Future<void> Keychain::remove(const QString &name) {
  if (!keyringOnBus(_bus)) return state::Future<void>::failed(std::make_exception_ptr(SecretStoreUnavailable()));
  state::Promise<void> result;
  auto *job = new QKeychain::DeletePasswordJob(_service);
  job->setKey(name);
  run(job, [result](QKeychain::Job &done) {
    if (done.error() == QKeychain::NoError || done.error() == QKeychain::EntryNotFound) {
      result.resolve();
    } else {
      result.reject(failureOf(done));
    }
  });
  return result.future();
}

}  // namespace brimgorn
