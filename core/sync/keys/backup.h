// The sealed backup file: one plaintext under a password, as a self-contained container (magic,
// Argon2id numbers, salt, nonce, XChaCha20-Poly1305 ciphertext and tag, a SHA-256 checksum; the
// layout is in core/sync/FORMAT.md), and the classing of a chosen file. No state, no files; the
// only contact outside is the entropy source. The key and every copy of it are wiped on every
// path. Pure functions, any thread; seal and open each run Argon2id (64 MiB and up), so never on
// the interface thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <ostream>
#include <span>
#include <string_view>
#include <vector>

#include "core/sync/keys/crypto_error.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/keys/keys.h"

namespace gornbrim::sync {

// The error of sealing and opening, six cases with fixed texts. Crypto carries the CryptoError
// (a random-source, derivation or encryption failure) and shows it only as its text. Plain value.
class BackupError {
 public:
  enum class Kind : std::uint8_t { Crypto, WrongPassword, Damaged, NeedsNewerApp, NotABackup, TooLarge };

  // A case without payload; not for Crypto.
  static constexpr BackupError of(Kind kind) { return BackupError(kind, CryptoError::Rng); }
  static constexpr BackupError crypto(CryptoError e) { return BackupError(Kind::Crypto, e); }

  Kind kind() const { return _kind; }
  bool operator==(const BackupError &) const = default;

 private:
  friend std::string_view message(const BackupError &e);
  constexpr BackupError(Kind kind, CryptoError crypto) : _kind(kind), _crypto(crypto) {}
  Kind _kind;
  CryptoError _crypto;  // meaningful for Crypto only
};

// "wrong backup password", "backup file is damaged", "backup file needs a newer app", "not a
// backup file", "backup is too large"; for Crypto the CryptoError's text.
std::string_view message(const BackupError &e);

inline void PrintTo(const BackupError &e, std::ostream *out) { *out << "BackupError(" << message(e) << ")"; }

// What a chosen file looks like: a sealed container, a JSON object, or neither.
enum class BackupFileKind : std::uint8_t { Encrypted, PlainJson, Unknown };

namespace backup {

inline constexpr std::string_view magic = "GBBACKUP";
inline constexpr std::uint8_t version = 1;
inline constexpr std::uint8_t kdf_argon2id = 1;
inline constexpr std::size_t header_size = 62;
inline constexpr std::size_t checksum_size = 32;
// Header, tag and checksum around the ciphertext: the file of an empty plaintext.
inline constexpr std::size_t overhead = 110;
inline constexpr std::size_t max_file_size = 64 * 1024 * 1024;
inline constexpr std::size_t max_plaintext_size = max_file_size - overhead;
// What every file is sealed with; a reader takes the numbers from the file's header.
inline constexpr KdfParams seal_params{65536, 3, 1};

// The file of `plaintext` under the password (a Passphrase made by create_nfkc), with a fresh
// salt and nonce: Crypto(Rng) when the entropy source fails (before anything else), TooLarge
// past max_plaintext_size, Crypto(Kdf) or Crypto(Encrypt). The file is not secret.
std::expected<std::vector<std::uint8_t>, BackupError> seal(const Passphrase &password,
                                                           std::span<const std::uint8_t> plaintext);

// The plaintext of a sealed file. The first failing check decides: TooLarge past
// max_file_size; NotABackup without the magic; Damaged for the magic alone; NeedsNewerApp for
// another version; Damaged when shorter than a header, tag and checksum, or when the checksum
// does not match (found before any key is derived); NeedsNewerApp for another key derivation or
// Argon2 numbers beyond KdfParams's bounds; Crypto(Kdf); WrongPassword when the tag does not
// verify, which also covers a file changed and checksummed again. No failure returns any
// plaintext. The plaintext is an ordinary buffer: the caller wipes it if it must.
std::expected<std::vector<std::uint8_t>, BackupError> open(const Passphrase &password,
                                                           std::span<const std::uint8_t> file);

// Encrypted for the magic and anything after it (a cut-off file too); PlainJson when the first
// byte after one optional UTF-8 byte-order mark and any ASCII white space (space, tab, line
// feed, form feed, carriage return) is "{"; Unknown otherwise. Never fails.
BackupFileKind kind(std::span<const std::uint8_t> bytes);

}  // namespace backup
}  // namespace gornbrim::sync

template <>
struct fmt::formatter<gornbrim::sync::BackupError> : fmt::formatter<std::string_view> {
  auto format(const gornbrim::sync::BackupError &e, fmt::format_context &ctx) const {
    return fmt::formatter<std::string_view>::format(gornbrim::sync::message(e), ctx);
  }
};
