/*
 * Loads the database key from the secret store or makes a new one, and converts it between raw
 * bytes and base64 text. `loadOrCreate` picks one of three ways: replace a left-over key, read the
 * stored one, or create one when neither key nor database exists. Creating stores the text before
 * it hands out the key. Both conversions build their result in a buffer that is wiped afterwards.
 */
#include "app/src/core/key_manager.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "app/src/bridge/operations.h"

namespace brimgorn {
namespace {

using bridge::SecretBytes;
using bridge::SecretText;

constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Scratch bytes that are wiped when they go, for the steps between two secret holders.
class Scratch {
 public:
  explicit Scratch(std::size_t reserve) { _bytes.reserve(reserve); }
  ~Scratch() {
    // Writing through a volatile pointer keeps the compiler from dropping these stores to memory
    // that is about to be freed.
    volatile std::uint8_t *p = _bytes.data();
    for (std::size_t i = 0; i < _bytes.size(); ++i) p[i] = 0;
  }
  Scratch(const Scratch &) = delete;
  Scratch &operator=(const Scratch &) = delete;

  void push(std::uint8_t byte) { _bytes.push_back(byte); }
  std::span<const std::uint8_t> bytes() const { return _bytes; }

 private:
  std::vector<std::uint8_t> _bytes;  // never grows past its reserve, so nothing is left behind
};

int sextet(std::uint8_t c) {
  const std::size_t at = kAlphabet.find(static_cast<char>(c));
  return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

}  // namespace

SecretText keyText(const SecretBytes &key) {
  const std::span<const std::uint8_t> in = key.bytes();
  // Four characters for each started group of three bytes: 32 bytes give (32 + 2) / 3 * 4 = 44.
  Scratch out((in.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < in.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, in.size() - i);
    std::uint32_t group = std::uint32_t(in[i]) << 16;
    if (n > 1) group |= std::uint32_t(in[i + 1]) << 8;
    if (n > 2) group |= in[i + 2];
    for (std::size_t k = 0; k < 4; ++k) {
      // A group of n bytes fills n + 1 characters and the rest is padding. The single byte 0x66
      // gives the sextets 25 and 32, so "Zg==".
      out.push(k <= n ? static_cast<std::uint8_t>(kAlphabet[(group >> (18 - 6 * k)) & 0x3f]) : '=');
    }
  }
  return SecretText(out.bytes());
}

SecretBytes keyFromText(const SecretText &text) {
  const std::span<const std::uint8_t> in = text.bytes();
  if (in.size() % 4 != 0) throw BadKeyText();
  Scratch out(in.size() / 4 * 3);
  for (std::size_t i = 0; i < in.size(); i += 4) {
    const bool last = i + 4 == in.size();
    // Padding counts in the last group only; an '=' anywhere else goes to `sextet`, which has no
    // value for it, and is refused.
    const std::size_t padding = last ? (in[i + 3] == '=') + (in[i + 2] == '=' && in[i + 3] == '=') : 0;
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 4; ++k) {
      const int value = k < 4 - padding ? sextet(in[i + k]) : 0;
      if (value < 0) throw BadKeyText();
      group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    for (std::size_t k = 0; k < 3 - padding; ++k) out.push(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
  }
  return SecretBytes(out.bytes());
}

KeyManager::KeyManager(std::shared_ptr<SecretStore> store, std::shared_ptr<InstallMarker> marker,
                       bool freshInstallCheck, Generate generate)
    : _store(std::move(store)),
      _marker(std::move(marker)),
      _freshInstallCheck(freshInstallCheck),
      _generate(generate ? std::move(generate) : Generate([] { return bridge::app::generateDbKey(); })) {}

state::Future<DbKey> KeyManager::create() const {
  auto store = _store;
  return _generate().then([store](const SecretBytes &generated) {
    auto key = std::make_shared<SecretBytes>(generated);
    // The key is handed out only after the write succeeds, so no database is opened with a key
    // that was not kept.
    return store->write(QString::fromLatin1(kDbKeyItem), keyText(*key)).then([key] { return key; });
  });
}

state::Future<DbKey> KeyManager::loadOrCreate(bool databaseExists) const {
  // The callbacks below use this copy, since the manager may be dropped before they run.
  const KeyManager self = *this;
  // The fresh-install check replaces a key that outlived an uninstall; with the database file
  // present that key is the only way into it, so the check stands aside.
  if (_freshInstallCheck && !databaseExists && !_marker->isInstalled()) {
    // The marker is set last: if the removal, the generator or the write fails, it stays unset and
    // the next start tries again.
    return forget().then([self] { return self.create(); }).then([self](const DbKey &key) {
      self._marker->markInstalled();
      return key;
    });
  }
  return _store->read(QString::fromLatin1(kDbKeyItem))
      .then([self, databaseExists](const std::optional<SecretText> &stored) -> state::Future<DbKey> {
        if (stored) return state::Future<DbKey>::ready(std::make_shared<SecretBytes>(keyFromText(*stored)));
        if (databaseExists) throw DatabaseKeyLost();
        return self.create();
      });
}

state::Future<void> KeyManager::forget() const { return _store->remove(QString::fromLatin1(kDbKeyItem)); }

}  // namespace brimgorn
