// Where the database key's item lives. A SecretStore reads, writes and deletes one item by name;
// the platform's is PlatformSecretStore: the desktop's Secret Service (Keychain, keychain.h)
// behind a MovingSecretStore, which moves a copy that earlier versions kept elsewhere (the
// legacy copy) into it on the way. No earlier version ran on Linux, so the legacy read answers
// nothing here; its delete still goes to the host, which touches no item.
//
// Every operation is asynchronous and settles on the event loop. Values are secret texts (the
// key's base64 form): each copy is wiped when it goes. Operations keep what they need alive
// themselves, so a store may be dropped while one of its calls is pending.
// Event-loop thread only.
#pragma once

#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

#include "app/src/bridge/codec.h"
#include "app/src/state/future.h"

namespace brimgorn {

class ChannelMessenger;

// The service of every item of the interface layer, and of the legacy delete.
inline constexpr char kSecretService[] = "brimgorn";
// The item of the database key.
inline constexpr char kDbKeyItem[] = "gornbrim.db_key.v1";

// No keyring is there to ask: no session bus, or neither the Secret Service nor KWallet is on it
// or can be started through it. Nothing was read or written.
class SecretStoreUnavailable : public std::runtime_error {
 public:
  SecretStoreUnavailable();
};

// The keyring answered with a failure: locked (an unlock prompt dismissed), access denied, a
// broken service. Never means that an item is missing.
class SecretStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The item's text, or nothing when there is no such item.
  virtual state::Future<std::optional<bridge::SecretText>> read(const QString &name) = 0;
  virtual state::Future<void> write(const QString &name, const bridge::SecretText &value) = 0;
  // Deleting an item that is not there succeeds. (`delete` is a keyword.)
  virtual state::Future<void> remove(const QString &name) = 0;
};

// Where earlier versions kept the key; only read and deleted.
class LegacyKeychain {
 public:
  virtual ~LegacyKeychain() = default;
  virtual state::Future<std::optional<bridge::SecretText>> read(const QString &name) = 0;
  virtual state::Future<void> remove(const QString &name) = 0;
};

// The host's clean-up of the legacy copy, channel "brimgorn/login_keychain". The read answers
// nothing (no legacy copy exists on Linux). The delete sends "delete" with {"account", "service"};
// a host without that method counts as having nothing to delete; its error ("keychain") passes on.
class LoginKeychainClient final : public LegacyKeychain {
 public:
  static constexpr char kChannel[] = "brimgorn/login_keychain";

  // Over the host's hub `host` (none: nothing to delete), which must outlive it.
  explicit LoginKeychainClient(ChannelMessenger *host) : _host(host) {}

  state::Future<std::optional<bridge::SecretText>> read(const QString &name) override;
  state::Future<void> remove(const QString &name) override;

 private:
  ChannelMessenger *_host;
};

class MovingSecretStore {
 public:
  MovingSecretStore(std::shared_ptr<SecretStore> keychain, std::shared_ptr<LegacyKeychain> legacy);

  // The new item; when it is missing or unreadable, the legacy copy, moved into the new store on
  // the way (failures of the move are ignored; the legacy value is used all the same). Every
  // read that finds the new item asks for the legacy copy to be dropped.
  state::Future<std::optional<bridge::SecretText>> read(const QString &name) const;
  // The new item, then the legacy copy; the first failure ends it.
  state::Future<void> remove(const QString &name) const;
  // Deletes the legacy copy of the key item, every failure ignored.
  state::Future<void> dropOld() const;

  const std::shared_ptr<SecretStore> &keychain() const { return _keychain; }

 private:
  std::shared_ptr<SecretStore> _keychain;
  std::shared_ptr<LegacyKeychain> _legacy;
};

class PlatformSecretStore final : public SecretStore {
 public:
  // Over the Secret Service and the host's legacy clean-up on the hub `host` (none: no clean-up).
  explicit PlatformSecretStore(ChannelMessenger *host);
  explicit PlatformSecretStore(MovingSecretStore moving) : _moving(std::move(moving)) {}

  state::Future<std::optional<bridge::SecretText>> read(const QString &name) override { return _moving.read(name); }
  // Straight into the new store.
  state::Future<void> write(const QString &name, const bridge::SecretText &value) override {
    return _moving.keychain()->write(name, value);
  }
  state::Future<void> remove(const QString &name) override { return _moving.remove(name); }

 private:
  MovingSecretStore _moving;
};

}  // namespace brimgorn
