// Sealing records for the server and opening what it stores, with the checks that tie a sealed
// record to its record id, list, key and kind. The keyring travels as one fixed record sealed
// under the master key; opening it belongs to the sync run, never to seal::open. Every buffer
// that held a plaintext is wiped before release, whatever the outcome. Pure functions over
// borrowed secrets, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <variant>

#include "core/domain/ids.h"
#include "core/domain/record.h"
#include "core/storage/sync_support.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/sync_error.h"
#include "core/sync/run/vault_secrets.h"

namespace gornbrim::sync {

// The record id of the sealed keyring, 6b657972-696e-4000-8000-6b657972696e; no other record uses it.
inline constexpr RecordId KEYRING_RECORD_ID{
    RecordId::Bytes{0x6b, 0x65, 0x79, 0x72, 0x69, 0x6e, 0x40, 0x00, 0x80, 0x00, 0x6b, 0x65, 0x79, 0x72, 0x69, 0x6e}};

namespace seal {

// A known record, or one of a kind this build cannot decode, kept with its decrypted bytes and
// the stored version.
using Opened = std::variant<Record, UnknownRecord>;

// Why a stored record was refused.
enum class OpenError : std::uint8_t { UnknownKey, AuthenticationFailed, IdentityMismatch };
// "unknown key", "authentication failed", "identity mismatch": the reason recorded for it.
std::string_view reason(OpenError e);
inline void PrintTo(OpenError e, std::ostream *out) { *out << reason(e); }

// Opens a record as the server stores it. The AAD binds the vault, record id, list, key id and
// version, so a blob moved to any other of them fails. Lists and tasks must open under a list
// key of their own list, every other kind under the settings key; an unknown kind only under
// the settings key, without a list. UnknownKey is the one refusal worth retrying once more
// keys have arrived. Never fails any other way.
std::expected<Opened, OpenError> open(const VaultSecrets &secrets, const api::StoredRecord &stored);

// The keyring as the record that carries it, for a vault whose keyring the server holds at
// `keyring_version` (0: never pushed): base version v, sealed for version v + 1 under the master
// key, no list. Crypto when sealing fails.
std::expected<api::PushRecord, SyncError> seal_keyring(const VaultSecrets &secrets, std::uint64_t keyring_version);

// One queued record sealed for a push: `encoded` is its codec encoding (the caller encodes and
// wipes it), `version` the version the store holds (sealed for version + 1). Lists and tasks
// under their list's current key (Inconsistent without a list, Crypto (Encrypt) without a key),
// every other kind under the settings key. Crypto when the random source, padding or
// encryption fails.
std::expected<api::PushRecord, SyncError> seal_record(const VaultSecrets &secrets, const Record &record,
                                                      std::span<const std::uint8_t> encoded, std::uint64_t version);

}  // namespace seal
}  // namespace gornbrim::sync
