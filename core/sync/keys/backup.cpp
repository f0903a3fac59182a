/*
 * Seals a plaintext under a password into one self-describing file, and opens such a file again.
 * Sealing writes a header with the key derivation's costs, salt and nonce, then the ciphertext
 * with its tag, then a checksum of all that precedes it. Opening goes the other way: it runs the
 * cheap checks first, derives the key from the costs and salt in the header, and only then
 * decrypts. Both directions authenticate the same labelled header bytes, so a layout change must
 * be made on both sides. No state is kept between calls.
 */
#include "core/sync/keys/backup.h"

#include <algorithm>
#include <array>

#include "core/crypto/aead.h"
#include "core/crypto/random.h"
#include "core/sync/keys/internal/backup.h"
#include "core/sync/keys/labels.h"

namespace gornbrim::sync {
namespace {

using Kind = BackupError::Kind;
using Bytes = std::vector<std::uint8_t>;
using Nonce = std::array<std::uint8_t, crypto::aead::nonce_size>;

// Opening reads by these offsets, while sealing appends the fields in order without them, so the
// two must be changed together. The three costs take four bytes each, at 10, 14 and 18, which puts
// the salt at 22.
constexpr std::size_t version_at = 8;
constexpr std::size_t kdf_at = 9;
constexpr std::size_t m_kib_at = 10;
constexpr std::size_t t_at = 14;
constexpr std::size_t p_at = 18;
constexpr std::size_t salt_at = 22;
constexpr std::size_t nonce_at = salt_at + kdf::salt_size;
static_assert(nonce_at + crypto::aead::nonce_size == backup::header_size);
static_assert(backup::header_size + crypto::aead::tag_size + backup::checksum_size == backup::overhead);
static_assert(backup::magic.size() == version_at);

// The label, then the whole header: every header byte is authenticated.
using AssociatedData = std::array<std::uint8_t, labels::backup.size() + backup::header_size>;

// The header must have at least header_size bytes; sealing calls this once the nonce is appended,
// opening after its length check. The inner copy returns the position after the label, where the
// header goes.
AssociatedData associated_data(std::span<const std::uint8_t> header) {
  AssociatedData aad;
  auto label = labels::bytes(labels::backup);
  std::ranges::copy(header.first(backup::header_size), std::ranges::copy(label, aad.begin()).out);
  return aad;
}

void append_u32(Bytes &out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Reads back what append_u32 writes, highest byte first: 00 01 00 00 gives 65536. The caller must
// have checked that four bytes are there.
std::uint32_t u32_at(std::span<const std::uint8_t> bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

bool starts_with_magic(std::span<const std::uint8_t> bytes) {
  return bytes.size() >= backup::magic.size() &&
         std::ranges::equal(bytes.first(backup::magic.size()), labels::bytes(backup::magic));
}

std::unexpected<BackupError> failure(Kind kind) { return std::unexpected(BackupError::of(kind)); }

}  // namespace

std::string_view message(const BackupError &e) {
  switch (e._kind) {
    case Kind::Crypto:
      return message(e._crypto);
    case Kind::WrongPassword:
      return "wrong backup password";
    case Kind::Damaged:
      return "backup file is damaged";
    case Kind::NeedsNewerApp:
      return "backup file needs a newer app";
    case Kind::NotABackup:
      return "not a backup file";
    case Kind::TooLarge:
      return "backup is too large";
  }
  return "unknown backup error";
}

namespace backup {

// The costs and salt must be those used for sealing; others give a different key, which shows only
// later as a failed tag.
std::expected<BackupKey, CryptoError> derive_key(std::span<const std::uint8_t> password,
                                                 std::span<const std::uint8_t, kdf::salt_size> salt, KdfParams params) {
  auto hkdf = kdf::argon2id_hkdf(password, salt, params);
  if (!hkdf) return std::unexpected(hkdf.error());
  return kdf::expand_key<BackupKey>(*hkdf, labels::backup_key);
}

// The checksum uses no key, so damage can be told from a wrong password before any key exists;
// authenticity rests on the tag.
crypto::Sha256Digest checksum(std::span<const std::uint8_t> bytes) {
  return crypto::Sha256().update(labels::bytes(labels::backup_checksum)).update(bytes).finish();
}

std::expected<Bytes, BackupError> seal(const Passphrase &password, std::span<const std::uint8_t> plaintext) {
  // Drawn before the size is looked at: a broken entropy source is reported whatever the input.
  kdf::Salt salt{};
  Nonce nonce{};
  if (!crypto::random::fill(salt) || !crypto::random::fill(nonce)) {
    return std::unexpected(BackupError::crypto(CryptoError::Rng));
  }
  // Refused before the key derivation, so an oversized input does not cost an Argon2id run.
  if (plaintext.size() > max_plaintext_size) return failure(Kind::TooLarge);
  auto key = derive_key(password.bytes(), salt, seal_params);
  if (!key) return std::unexpected(BackupError::crypto(key.error()));

  // One buffer of the file's final size: the header, the ciphertext and tag encrypted straight
  // into their place, then the checksum.
  Bytes file;
  file.reserve(plaintext.size() + overhead);
  auto magic_bytes = labels::bytes(magic);
  file.insert(file.end(), magic_bytes.begin(), magic_bytes.end());
  file.push_back(version);
  file.push_back(kdf_argon2id);
  append_u32(file, seal_params.m_kib);
  append_u32(file, seal_params.t);
  append_u32(file, seal_params.p);
  file.insert(file.end(), salt.begin(), salt.end());
  file.insert(file.end(), nonce.begin(), nonce.end());
  // Must be taken now, when the file holds exactly the finished header.
  const AssociatedData aad = associated_data(file);
  file.resize(header_size + plaintext.size() + crypto::aead::tag_size);
  // libsodium wipes the cipher's subkey and state itself; the key is wiped as it goes out of scope.
  if (!crypto::aead::seal(std::span(file).subspan(header_size), plaintext, aad, nonce, key->bytes())) {
    return std::unexpected(BackupError::crypto(CryptoError::Encrypt));
  }
  // Covers header, ciphertext and tag, the same range open hashes, so it has to come last.
  const crypto::Sha256Digest sum = checksum(file);
  file.insert(file.end(), sum.begin(), sum.end());
  return file;
}

// Checks only the length; the magic, version and checksum are for the caller to check. A changed
// header also fails the tag and is reported as WrongPassword.
std::expected<Bytes, BackupError> open_with_key(const BackupKey &key, std::span<const std::uint8_t> file) {
  if (file.size() < overhead) return failure(Kind::Damaged);
  const AssociatedData aad = associated_data(file);
  auto sealed = file.subspan(header_size, file.size() - header_size - checksum_size);
  // The length check keeps this from wrapping: a file of exactly overhead bytes leaves just the
  // tag and gives an empty plaintext.
  Bytes plaintext(sealed.size() - crypto::aead::tag_size);
  // On failure nothing was decrypted (the tag is checked first) and the buffer holds zeros.
  if (!crypto::aead::open(plaintext, sealed, aad, file.subspan<nonce_at, crypto::aead::nonce_size>(), key.bytes())) {
    return failure(Kind::WrongPassword);
  }
  return plaintext;
}

std::expected<Bytes, BackupError> open(const Passphrase &password, std::span<const std::uint8_t> file) {
  if (file.size() > max_file_size) return failure(Kind::TooLarge);
  if (!starts_with_magic(file)) return failure(Kind::NotABackup);
  // With the magic alone there is no version byte, and the next check would read past the end.
  if (file.size() == magic.size()) return failure(Kind::Damaged);
  // Before the length: a later version may lay its file out otherwise.
  if (file[version_at] != version) return failure(Kind::NeedsNewerApp);
  if (file.size() < overhead) return failure(Kind::Damaged);
  // Damage is found here, before a key derivation costs anything.
  if (!std::ranges::equal(checksum(file.first(file.size() - checksum_size)), file.last(checksum_size))) {
    return failure(Kind::Damaged);
  }
  // The checksum has already matched, so an unknown value here points to another writer rather
  // than to damage.
  if (file[kdf_at] != kdf_argon2id) return failure(Kind::NeedsNewerApp);
  // The bounds a later writer may raise its cost to and still be read here.
  auto params = KdfParams::create(u32_at(file, m_kib_at), u32_at(file, t_at), u32_at(file, p_at));
  if (!params) return failure(Kind::NeedsNewerApp);
  // Uses the file's own costs, not seal_params, so files sealed with other costs still open.
  auto key = derive_key(password.bytes(), file.subspan<salt_at, kdf::salt_size>(), *params);
  if (!key) return std::unexpected(BackupError::crypto(key.error()));
  return open_with_key(*key, file);
}

// Judges by the first bytes only, so a result of Encrypted or PlainJson does not mean the rest can
// be read.
BackupFileKind kind(std::span<const std::uint8_t> bytes) {
  if (starts_with_magic(bytes)) return BackupFileKind::Encrypted;
  constexpr std::array<std::uint8_t, 3> byte_order_mark = {0xEF, 0xBB, 0xBF};
  // Skips a UTF-8 byte order mark: for EF BB BF 20 7B the scan starts at 3, passes the space and
  // finds the brace at 4.
  std::size_t at = bytes.size() >= 3 && std::ranges::equal(bytes.first(3), byte_order_mark) ? 3 : 0;
  auto white = [](std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; };
  while (at < bytes.size() && white(bytes[at])) ++at;
  // The bound comes first because empty or all-blank input leaves at on the end; that gives
  // Unknown.
  return at < bytes.size() && bytes[at] == '{' ? BackupFileKind::PlainJson : BackupFileKind::Unknown;
}

}  // namespace backup
}  // namespace gornbrim::sync
