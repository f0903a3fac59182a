// The database key: 32 raw bytes held in storage of their own and overwritten with zeros
// whenever they are released, and the key text that SQLite's key pragma takes. Neither has
// any other text form. Plain values, not shared between threads.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string_view>

#include "core/storage/error.h"

namespace gornbrim {

class DbKey {
 public:
  static constexpr std::size_t size = 32;
  using Bytes = std::array<std::uint8_t, size>;

  // Copies `bytes` into a new key, then overwrites the caller's bytes with zeros.
  static DbKey from_bytes(std::span<std::uint8_t, size> bytes);
  // 32 bytes from the system's secure random source, or Random.
  static std::expected<DbKey, StorageError> generate();

  // A move hands over the one allocation, so the bytes are never copied.
  DbKey(DbKey &&) noexcept = default;
  DbKey &operator=(DbKey &&) noexcept = default;
  DbKey(const DbKey &) = delete;
  DbKey &operator=(const DbKey &) = delete;
  ~DbKey() = default;

  // Not for a key that was moved from.
  std::span<const std::uint8_t, size> bytes() const { return *_bytes; }

 private:
  struct Wipe {
    void operator()(Bytes *bytes) const;
  };
  explicit DbKey(std::unique_ptr<Bytes, Wipe> bytes) : _bytes(std::move(bytes)) {}
  std::unique_ptr<Bytes, Wipe> _bytes;
};

// "x'" + the 32 bytes as 64 lowercase hex digits + "'": SQLite's raw-key form, so the bytes are
// the encryption key itself with no derivation. Wiped when destroyed; never copied.
class KeyText {
 public:
  static constexpr std::size_t length = 67;

  explicit KeyText(const DbKey &key);
  ~KeyText();
  KeyText(const KeyText &) = delete;
  KeyText &operator=(const KeyText &) = delete;

  std::string_view view() const { return {_text.data(), _text.size()}; }

 private:
  std::array<char, length> _text{};
};

}  // namespace gornbrim
