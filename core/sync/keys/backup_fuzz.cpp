// The backup file's reader over arbitrary bytes, under the password and salt of
// core/sync/testdata/frozen_backup.bin (so its seed opens): kind and open on the whole input,
// and the sealed stage under the key that password and salt give, without an Argon2id run per
// input. Whatever opens has exactly 110 bytes less than its file; whatever kind does not call
// sealed, open refuses as no backup.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "core/sync/keys/backup.h"
#include "core/sync/keys/internal/backup.h"

using namespace gornbrim::sync;

namespace {

const Passphrase &fixed_password() {
  static const Passphrase password = Passphrase::create_nfkc(std::string("Lantern fire 42!"));
  return password;
}

// Bytes 10 to 37 of a file sealed with the fixed salt: m, t, p as seal writes them, the salt.
std::array<std::uint8_t, 28> fixed_numbers_and_salt() {
  std::array<std::uint8_t, 28> bytes{0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1};
  for (std::size_t i = 0; i < kdf::salt_size; ++i) bytes[12 + i] = static_cast<std::uint8_t>(0x10 + i);
  return bytes;
}

// One derivation, at the first input.
const BackupKey &fixed_key() {
  static const BackupKey key = [] {
    const auto fixed = fixed_numbers_and_salt();
    auto derived = backup::derive_key(fixed_password().bytes(), std::span(fixed).subspan<12, kdf::salt_size>(),
                                      backup::seal_params);
    if (!derived) std::abort();
    return std::move(*derived);
  }();
  return key;
}

void check_size(const std::expected<std::vector<std::uint8_t>, BackupError> &opened, std::size_t file_size) {
  if (opened && opened->size() + backup::overhead != file_size) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::span<const std::uint8_t> file(data, size);
  const bool sealed = backup::kind(file) == BackupFileKind::Encrypted;
  auto opened = backup::open(fixed_password(), file);
  if (!sealed && size <= backup::max_file_size &&
      (opened || opened.error() != BackupError::of(BackupError::Kind::NotABackup))) {
    std::abort();
  }
  check_size(opened, size);
  auto under_key = backup::open_with_key(fixed_key(), file);
  check_size(under_key, size);
  // What opens with the password under the fixed salt and numbers opens alike under their key.
  const auto fixed = fixed_numbers_and_salt();
  if (opened && std::ranges::equal(file.subspan(10, fixed.size()), fixed) && (!under_key || *under_key != *opened)) {
    std::abort();
  }
  return 0;
}
