// Stand-ins for the keyring, the legacy copy and the install marker in tests: items in memory,
// each operation recorded, any operation made to fail on request. Every answer is ready at once.
#pragma once

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <stdexcept>
#include <string>

#include "app/src/core/install_marker.h"
#include "app/src/core/secret_store.h"

namespace brimgorn::testing {

inline std::string textOf(const bridge::SecretText &text) {
  return std::string(reinterpret_cast<const char *>(text.bytes().data()), text.bytes().size());
}

inline bridge::SecretText secretText(const std::string &text) {
  return bridge::SecretText(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

// What the fake raises when told to fail.
class FakeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class FakeSecretStore : public SecretStore {
 public:
  std::map<QString, std::string> items;
  // Log of "read name", "write name", "remove name".
  QStringList calls;
  // Set to make that operation fail (the exception to raise).
  std::exception_ptr readFails, writeFails, removeFails;
  // Once something was written, reads answer this instead (a keyring that gives back another
  // value than it took).
  std::optional<std::string> readBackGives;

  state::Future<std::optional<bridge::SecretText>> read(const QString &name) override {
    calls << QStringLiteral("read ") + name;
    if (readFails) return state::Future<std::optional<bridge::SecretText>>::failed(readFails);
    if (readBackGives && calls.filter(QStringLiteral("write ")).size() > 0) {
      return state::Future<std::optional<bridge::SecretText>>::ready(secretText(*readBackGives));
    }
    auto found = items.find(name);
    if (found == items.end()) return state::Future<std::optional<bridge::SecretText>>::ready(std::nullopt);
    return state::Future<std::optional<bridge::SecretText>>::ready(secretText(found->second));
  }
  state::Future<void> write(const QString &name, const bridge::SecretText &value) override {
    calls << QStringLiteral("write ") + name;
    if (writeFails) return state::Future<void>::failed(writeFails);
    items[name] = textOf(value);
    return state::Future<void>::ready();
  }
  state::Future<void> remove(const QString &name) override {
    calls << QStringLiteral("remove ") + name;
    if (removeFails) return state::Future<void>::failed(removeFails);
    items.erase(name);
    return state::Future<void>::ready();
  }
};

// The legacy copy, kept like the keyring's items (only read and deleted).
class FakeLegacy : public FakeSecretStore, public LegacyKeychain {
 public:
  state::Future<std::optional<bridge::SecretText>> read(const QString &name) override {
    return FakeSecretStore::read(name);
  }
  state::Future<void> remove(const QString &name) override { return FakeSecretStore::remove(name); }
};

class MemoryMarker : public InstallMarker {
 public:
  bool installed = false;
  bool isInstalled() override { return installed; }
  void markInstalled() override { installed = true; }
};

}  // namespace brimgorn::testing
