// The steps of the backup container that core/sync/keys/backup.cpp builds on, for its tests and
// fuzz target: the key derivation, the checksum, and the sealed stage of an open under a given
// key, which lets a test reach the authenticated part without an Argon2id run.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <vector>

#include "core/crypto/sha256.h"
#include "core/sync/keys/backup.h"

namespace gornbrim::sync::backup {

// Argon2id of the password with the salt and numbers, then HKDF-Expand under the backup key
// label; the Argon2id output is wiped before this returns. Crypto's Kdf when Argon2 refuses or
// fails.
std::expected<BackupKey, CryptoError> derive_key(std::span<const std::uint8_t> password,
                                                 std::span<const std::uint8_t, kdf::salt_size> salt, KdfParams params);

// SHA-256 of the checksum label followed by `bytes`.
crypto::Sha256Digest checksum(std::span<const std::uint8_t> bytes);

// The last two steps of open: the tag checked under `key` with the header as associated data,
// then the plaintext; WrongPassword when the tag does not verify. The file's other checks are
// not made; a file shorter than a header, tag and checksum is Damaged.
std::expected<std::vector<std::uint8_t>, BackupError> open_with_key(const BackupKey &key,
                                                                    std::span<const std::uint8_t> file);

}  // namespace gornbrim::sync::backup
