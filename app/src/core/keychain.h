// The desktop's keyring through QtKeychain: the Secret Service (GNOME Keyring, KeePassXC, …)
// through libsecret, or KWallet on Plasma. Items are generic passwords of the service "brimgorn";
// the plain-file fallback of QtKeychain stays off, so a secret is never kept in the clear.
//
// Before every operation the bus is asked whether a keyring is there at all (the session bus is
// connected and "org.freedesktop.secrets" or a KWallet name is owned or can be started);
// otherwise the operation fails at once with SecretStoreUnavailable and nothing is asked of
// libsecret, which would otherwise try to start a bus of its own.
//
// A read that finds nothing is trusted only from an unlocked keyring: the Secret Service answers
// "not found" also when the user dismisses the prompt to unlock a locked keyring. So before a
// read answers nothing, the service is asked whether a locked item matches or the default
// collection is locked; then the read fails with SecretStoreError instead.
// Event-loop thread only.
#pragma once

#include <QDBusConnection>
#include <QString>

#include "app/src/core/secret_store.h"

namespace brimgorn {

// Whether the bus has a keyring (see above); false for a bus that is not connected.
bool keyringOnBus(const QDBusConnection &bus);

class Keychain final : public SecretStore {
 public:
  // QtKeychain speaks to the process's session bus; `bus` is where availability and locks are
  // checked, the same bus unless a test says otherwise.
  explicit Keychain(QString service = QString::fromLatin1(kSecretService),
                    QDBusConnection bus = QDBusConnection::sessionBus());

  state::Future<std::optional<bridge::SecretText>> read(const QString &name) override;
  state::Future<void> write(const QString &name, const bridge::SecretText &value) override;
  state::Future<void> remove(const QString &name) override;

 private:
  QString _service;
  QDBusConnection _bus;
};

}  // namespace brimgorn
