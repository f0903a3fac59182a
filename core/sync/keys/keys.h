// The key types of accounts and sync. Each 32-byte key lives in a heap block of its own that is
// overwritten with zeros when the key is dropped; keys are moved, never copied. A byte array
// handed over to build a key is wiped by the key. Keys and passphrases have no text form:
// printing one shows its type and length only. Plain values, one thread at a time.
#pragma once

#include <fmt/format.h>

#include <array>
#include <compare>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <string>
#include <string_view>

#include "core/crypto/secret.h"
#include "core/sync/keys/crypto_error.h"

namespace gornbrim::sync {

inline constexpr std::size_t key_size = 32;

// What every key type shares. `Self` names the type for printing.
template <class Self>
class SecretKey {
 public:
  static constexpr std::size_t size = key_size;

  // Takes the bytes over from their box; nothing is copied.
  explicit SecretKey(crypto::KeyBox<key_size> bytes) : _bytes(std::move(bytes)) {}

  // Moves the bytes of a stored key into a new key and overwrites the array with zeros.
  static Self from_storage(std::span<std::uint8_t, key_size> bytes) {
    return Self(crypto::KeyBox<key_size>::take(bytes));
  }

  // Not for a key that was moved from.
  std::span<const std::uint8_t, key_size> bytes() const { return _bytes.bytes(); }

  // GoogleTest's printer: the type and length, never the bytes.
  friend void PrintTo(const Self &, std::ostream *out) { *out << Self::type_name << "(" << key_size << " bytes)"; }

 protected:
  // 32 bytes from the entropy source.
  static std::expected<Self, CryptoError> generate_random();

 private:
  crypto::KeyBox<key_size> _bytes;
};

// The vault's root key.
class MasterKey : public SecretKey<MasterKey> {
 public:
  static constexpr std::string_view type_name = "MasterKey";
  using SecretKey::SecretKey;
  static std::expected<MasterKey, CryptoError> generate() { return generate_random(); }
  // The same as from_storage: the array ends all zeros.
  static MasterKey from_bytes(std::span<std::uint8_t, key_size> bytes) { return from_storage(bytes); }
};

// Seals every record that is not a list or a task.
class SettingsKey : public SecretKey<SettingsKey> {
 public:
  static constexpr std::string_view type_name = "SettingsKey";
  using SecretKey::SecretKey;
};

// Seals the lists and tasks of one list.
class ListKey : public SecretKey<ListKey> {
 public:
  static constexpr std::string_view type_name = "ListKey";
  using SecretKey::SecretKey;
  static std::expected<ListKey, CryptoError> generate() { return generate_random(); }
};

// Key-encryption key: kek_pw from the passphrase, kek_rk from the recovery key.
class Kek : public SecretKey<Kek> {
 public:
  static constexpr std::string_view type_name = "Kek";
  using SecretKey::SecretKey;
};

// The passphrase proof sent to the server.
class AuthKey : public SecretKey<AuthKey> {
 public:
  static constexpr std::string_view type_name = "AuthKey";
  using SecretKey::SecretKey;
};

// The recovery-key proof sent to the server.
class RecoveryAuthKey : public SecretKey<RecoveryAuthKey> {
 public:
  static constexpr std::string_view type_name = "RecoveryAuthKey";
  using SecretKey::SecretKey;
};

// The key of an encrypted backup file.
class BackupKey : public SecretKey<BackupKey> {
 public:
  static constexpr std::string_view type_name = "BackupKey";
  using SecretKey::SecretKey;
};

template <class Self>
std::expected<Self, CryptoError> SecretKey<Self>::generate_random() {
  crypto::KeyBox<key_size> bytes;
  if (auto filled = crypto::random::fill(bytes.bytes()); !filled) return std::unexpected(crypto_error(filled.error()));
  return Self(std::move(bytes));
}

// Names a key inside envelopes and the keyring. Not secret.
class KeyId {
 public:
  static constexpr std::size_t size = 16;
  using Bytes = std::array<std::uint8_t, size>;

  constexpr KeyId() = default;
  constexpr explicit KeyId(const Bytes &bytes) : _bytes(bytes) {}
  // 16 bytes from the entropy source.
  static std::expected<KeyId, CryptoError> generate();

  const Bytes &bytes() const { return _bytes; }
  auto operator<=>(const KeyId &) const = default;

 private:
  Bytes _bytes{};
};

// 32 lowercase hex digits.
std::string to_hex(const KeyId &id);
inline void PrintTo(const KeyId &id, std::ostream *out) { *out << "KeyId(" << to_hex(id) << ")"; }

// A password as typed, normalised, held as UTF-8 in a zeroizing buffer. The account passphrase is
// in Unicode Normalization Form C (canonical composition; full-width letters, ligatures and other
// compatibility characters stay as they are); a backup password is in Form KC (compatibility
// decomposition first, so "\uff21" is "A" and "\ufb01" is "fi"). Each form is part of what was
// sealed under it and never changes. Nothing else is changed: no trimming, no case folding, no
// rule. Never stored, never sent.
class Passphrase {
 public:
  // The NFC form of the UTF-8 text `typed` (ill-formed bytes read as U+FFFD); `typed` is then
  // overwritten with zeros, spare capacity included, and keeps its length. Cannot fail.
  static Passphrase create(std::string &&typed);
  // The same with the NFKC form: the backup password.
  static Passphrase create_nfkc(std::string &&typed);

  // The Argon2id password: the normalised text's UTF-8 bytes.
  std::span<const std::uint8_t> bytes() const { return _utf8.span(); }

 private:
  explicit Passphrase(crypto::SecretBuffer utf8) : _utf8(std::move(utf8)) {}
  crypto::SecretBuffer _utf8;
};

inline void PrintTo(const Passphrase &p, std::ostream *out) { *out << "Passphrase(" << p.bytes().size() << " bytes)"; }

}  // namespace gornbrim::sync

namespace gornbrim::crypto {
inline void PrintTo(const SecretBuffer &b, std::ostream *out) { *out << "SecretBuffer(" << b.size() << " bytes)"; }
template <std::size_t N>
void PrintTo(const KeyBox<N> &, std::ostream *out) {
  *out << "KeyBox(" << N << " bytes)";
}
}  // namespace gornbrim::crypto

template <class T>
struct fmt::formatter<T, char, std::enable_if_t<std::derived_from<T, gornbrim::sync::SecretKey<T>>>>
    : fmt::formatter<std::string_view> {
  auto format(const T &, fmt::format_context &ctx) const {
    return fmt::format_to(ctx.out(), "{}({} bytes)", T::type_name, gornbrim::sync::key_size);
  }
};

template <>
struct fmt::formatter<gornbrim::sync::Passphrase> : fmt::formatter<std::string_view> {
  auto format(const gornbrim::sync::Passphrase &p, fmt::format_context &ctx) const {
    return fmt::format_to(ctx.out(), "Passphrase({} bytes)", p.bytes().size());
  }
};

template <>
struct fmt::formatter<gornbrim::sync::KeyId> : fmt::formatter<std::string_view> {
  auto format(const gornbrim::sync::KeyId &id, fmt::format_context &ctx) const {
    return fmt::format_to(ctx.out(), "KeyId({})", gornbrim::sync::to_hex(id));
  }
};
