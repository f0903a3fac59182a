/*
 * Keeps secrets in a keychain while retiring copies held in an older one. A read asks the new
 * store first and turns to the legacy store only when that gives no value; a legacy value found
 * there is moved across before the caller receives it. The work is asynchronous: each step starts
 * when the previous future settles, and cleanup or move failures never cost the caller a value
 * already read.
 */
#include "app/src/core/secret_store.h"

#include <QVariantMap>

#include "app/src/core/host_channel.h"
#include "app/src/core/keychain.h"

namespace brimgorn {
namespace {

using bridge::SecretText;
using Text = std::optional<SecretText>;

// Settles with nothing once `future` has settled, whatever its outcome.
state::Future<void> ignoringFailure(const state::Future<void> &future) {
  return future.recover([](std::exception_ptr) {});
}

// The legacy value moved into the new store: written, read back, and the legacy copy dropped
// only when the read-back matches; otherwise the new item goes again and the legacy copy stays
// for the next attempt. Failures are ignored.
state::Future<void> moveIntoKeychain(const std::shared_ptr<SecretStore> &keychain, const MovingSecretStore &moving,
                                     const QString &name, const SecretText &legacy) {
  // Captures a copy of the store, so its shared pointers outlive the caller's object until the
  // chain settles.
  auto dropOld = [moving] { return moving.dropOld(); };
  return ignoringFailure(keychain->write(name, legacy)
                             .then([keychain, name] { return keychain->read(name); })
                             .then([keychain, name, legacy, dropOld](const Text &readBack) {
                               if (readBack && *readBack == legacy) return dropOld();
                               return keychain->remove(name);
                             }));
}

}  // namespace

SecretStoreUnavailable::SecretStoreUnavailable()
    : std::runtime_error(
          "no keyring is running: the session bus has neither the Secret Service nor KWallet, nor can it start "
          "them") {}

// Ignores the name and reports no item at once, so with this client a read through
// MovingSecretStore never reaches the move step.
state::Future<std::optional<SecretText>> LoginKeychainClient::read(const QString &) {
  return state::Future<Text>::ready(std::nullopt);
}

state::Future<void> LoginKeychainClient::remove(const QString &name) {
  const QVariantMap arguments{{QStringLiteral("account"), name},
                              {QStringLiteral("service"), QString::fromLatin1(kSecretService)}};
  return HostChannel(_host, QString::fromLatin1(kChannel))
      .invoke(QStringLiteral("delete"), arguments)
      .then([](const QVariant &) {})
      .recover([](std::exception_ptr error) {
        // Rethrowing is how the stored exception gets its type back; anything other than
        // HostChannelMissing leaves the handler uncaught.
        try {
          std::rethrow_exception(error);
        } catch (const HostChannelMissing &) {
          // A host that cannot delete has nothing to delete.
        }
      });
}

MovingSecretStore::MovingSecretStore(std::shared_ptr<SecretStore> keychain, std::shared_ptr<LegacyKeychain> legacy)
    : _keychain(std::move(keychain)), _legacy(std::move(legacy)) {}

state::Future<std::optional<SecretText>> MovingSecretStore::read(const QString &name) const {
  state::Promise<Text> result;
  // The callbacks hold this copy instead of `this`, since the store may be destroyed before they
  // run.
  const MovingSecretStore self = *this;
  _keychain->read(name).onSettled([self, name, result](const state::Future<Text> &fresh) {
    if (fresh.hasValue() && fresh.get()) {
      const SecretText value = *fresh.get();
      // Resolves whether or not the cleanup worked, but only after it has settled.
      self.dropOld().onSettled([result, value](const state::Future<void> &) { result.resolve(value); });
      return;
    }
    // Null when the new store answered without an item, set when it failed; the two cases part
    // again once the legacy store also has nothing.
    const std::exception_ptr remembered = fresh.error();
    self._legacy->read(name).onSettled([self, name, result, remembered](const state::Future<Text> &legacy) {
      if (legacy.hasError()) {
        result.reject(legacy.error());
        return;
      }
      if (!legacy.get()) {
        // An empty legacy store must not hide a failed keychain: reporting "no secret" here could
        // lead a caller to treat an existing one as absent.
        if (remembered) {
          result.reject(remembered);
        } else {
          result.resolve(std::nullopt);
        }
        return;
      }
      const SecretText value = *legacy.get();
      moveIntoKeychain(self._keychain, self, name, value).onSettled([result, value](const state::Future<void> &) {
        // The legacy value is handed over even if the move failed, as the next read can try again.
        result.resolve(value);
      });
    });
  });
  return result.future();
}

state::Future<void> MovingSecretStore::remove(const QString &name) const {
  auto legacy = _legacy;
  // The legacy removal starts only after the keychain removal succeeds; in the opposite order, a
  // keychain failure would come after the legacy copy was gone.
  return _keychain->remove(name).then([legacy, name] { return legacy->remove(name); });
}

state::Future<void> MovingSecretStore::dropOld() const {
  return ignoringFailure(_legacy->remove(QString::fromLatin1(kDbKeyItem)));
}

PlatformSecretStore::PlatformSecretStore(ChannelMessenger *host)
    : _moving(std::make_shared<Keychain>(), std::make_shared<LoginKeychainClient>(host)) {}

}  // namespace brimgorn
