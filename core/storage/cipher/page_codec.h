// One page of SQLCipher 4's default file format: 4096-byte pages whose last 80 bytes hold a
// random IV and an HMAC. AES-256-CBC under the raw key encrypts bytes 0..4016 (16..4016 on
// page 1, whose first 16 bytes are the file's salt in the clear); HMAC-SHA512 under a key
// derived from the raw key and the salt covers the ciphertext, the IV and the page number.
// Not thread-safe: one codec per connection. It holds the key and wipes it when destroyed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace gornbrim::cipher {

inline constexpr std::size_t page_size = 4096;
inline constexpr std::size_t reserve_size = 80;  // IV then HMAC, at the end of every page
inline constexpr std::size_t key_size = 32;
inline constexpr std::size_t salt_size = 16;
inline constexpr std::size_t iv_size = 16;
inline constexpr std::size_t hmac_size = 64;

using KeyView = std::span<const std::uint8_t, key_size>;
using SaltView = std::span<const std::uint8_t, salt_size>;
using IvView = std::span<const std::uint8_t, iv_size>;
// Whole pages only: the type carries the size, so no caller can hand over a short buffer.
using PageIn = std::span<const std::uint8_t, page_size>;
using PageOut = std::span<std::uint8_t, page_size>;

// Reads the raw-key text "x'<64 hex digits>'" (either letter case) into `key`. No other form
// is a key here: a passphrase would need SQLCipher's slow derivation, which nothing uses.
bool parse_raw_key(std::string_view text, std::span<std::uint8_t, key_size> key);

enum class PageState {
  Ok,
  Blank,   // every byte zero: a page the file never had written (SQLite leaves such holes)
  Forged,  // fails authentication: wrong key, damage or tampering
};

class PageCodec {
 public:
  PageCodec();
  ~PageCodec();
  PageCodec(const PageCodec &) = delete;
  PageCodec &operator=(const PageCodec &) = delete;

  // False when OpenSSL could not provide the algorithms; nothing else works then.
  bool usable() const { return _usable; }

  // Takes a new key and forgets the salt (the HMAC key depends on both).
  bool set_key(KeyView key);
  bool has_key() const { return _has_key; }
  bool same_key(KeyView key) const;

  // Adopts the file's salt and derives the HMAC key from it; no work for the current salt.
  bool set_salt(SaltView salt);
  bool has_salt() const { return _has_salt; }

  // Encrypts plaintext page `pgno` from `in` into `out` (they must not overlap) under a fresh
  // random IV, or under `iv` (for checks against known pages). Needs the key and the salt.
  bool encrypt(std::uint32_t pgno, PageIn in, PageOut out);
  bool encrypt(std::uint32_t pgno, PageIn in, PageOut out, IvView iv);

  // Authenticates page `pgno` in `in` and decrypts it into `out` (which may be `in`). Page 1
  // is checked under the salt it carries, which is adopted only when the page is genuine.
  // On Ok the image is what SQLite wrote: page 1 starts with "SQLite format 3" and the
  // reserved bytes are zero. Otherwise `out` is all zeros.
  PageState decrypt(std::uint32_t pgno, PageIn in, PageOut out);

 private:
  bool _usable = false;
  bool _has_key = false;
  bool _has_salt = false;
  std::array<std::uint8_t, key_size> _key{};
  std::array<std::uint8_t, salt_size> _salt{};
  struct Evp;  // OpenSSL contexts, made once and reused for every page
  Evp *_evp = nullptr;
};

}  // namespace gornbrim::cipher
