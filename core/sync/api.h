// The bodies the core exchanges with the sync server: the account and session messages, and the
// push and pull of records. Plain values; every type can be written (compact, keys in a fixed
// order, every key present) and read (strictly, as wire.h describes), though the core only
// writes requests and reads answers. A request's text members must be valid UTF-8, or its
// encoding fails ("could not encode request"). Members that carry an auth key are key types, so
// their bytes are wiped when the message goes. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/crypto/ed25519.h"
#include "core/domain/ids.h"
#include "core/sync/bytes.h"
#include "core/sync/kdf.h"
#include "core/sync/keys.h"
#include "core/sync/wire.h"
#include "core/sync/wrap.h"

namespace gornbrim::sync::api {

using wire::DecodeError;
using wire::DecodeErrorKind;
using wire::EncodeError;

// The header every call to the server carries, and this build's value.
inline constexpr std::string_view client_header = "x-gornbrim-client";
inline constexpr std::string_view client_version = "2";

// The kind of a device. Any text other than these five reads as Other.
enum class Platform : std::uint8_t { Ios, Android, WearOs, Macos, Other };
std::string_view name(Platform platform);  // "ios", "android", "wear_os", "macos", "other"

// The account's two wrapped copies of the master key (73 bytes each when made by this system).
struct WrappedKeys {
  Blob mk_pw{};
  Blob mk_rk{};
};

// The device part of register, login, recover and approval requests.
struct NewDevice {
  crypto::ed25519::PublicKey public_key{};
  Blob name{};  // the sealed display name
  Platform platform = Platform::Other;
};

// Answers the core reads.

struct PreloginResponse {
  Blob salt{};  // 16 bytes when made by this system; the sign-in checks it
  KdfParams kdf{};
};

struct Session {
  RecordId vault_id{};
  RecordId device_id{};
  std::uint16_t device_index = 0;
  std::string access_token{};
  std::string refresh_token{};
  WrappedKeys wrapped_keys{};
};

struct Tokens {
  std::string access_token{};
  std::string refresh_token{};
};

// The body of a refused call; only "code" is read.
struct ApiError {
  std::string code{};
};

// Requests the core writes.

struct RegisterRequest {
  std::string email{};
  std::string otp{};
  kdf::Salt salt{};
  KdfParams kdf{};
  AuthKey auth_key{crypto::KeyBox<key_size>{}};
  RecoveryAuthKey recovery_auth_key{crypto::KeyBox<key_size>{}};
  WrappedKeys wrapped_keys{};
  NewDevice device{};
};

struct LoginRequest {
  std::string email{};
  AuthKey auth_key{crypto::KeyBox<key_size>{}};
  NewDevice device{};
};

struct DeviceLoginRequest {
  crypto::ed25519::PublicKey public_key{};
  std::int64_t timestamp_ms = 0;
  crypto::ed25519::Signature signature{};
};

struct RefreshRequest {
  RecordId device_id{};
  std::string refresh_token{};
  std::int64_t timestamp_ms = 0;
  crypto::ed25519::Signature signature{};
};

struct RecoverStartRequest {
  std::string email{};
  RecoveryAuthKey recovery_auth_key{crypto::KeyBox<key_size>{}};
};

struct RecoverRequest {
  std::string email{};
  RecoveryAuthKey recovery_auth_key{crypto::KeyBox<key_size>{}};
  kdf::Salt new_salt{};
  KdfParams new_kdf{};
  AuthKey new_auth_key{crypto::KeyBox<key_size>{}};
  wrap::WrappedKey new_wrapped_mk_pw{};
  NewDevice device{};
};

struct ChangePassphraseRequest {
  AuthKey current_auth_key{crypto::KeyBox<key_size>{}};
  kdf::Salt new_salt{};
  KdfParams new_kdf{};
  AuthKey new_auth_key{crypto::KeyBox<key_size>{}};
  wrap::WrappedKey new_wrapped_mk_pw{};
};

struct ConfirmPassphraseRequest {
  AuthKey auth_key{crypto::KeyBox<key_size>{}};
};

struct ResetStartRequest {
  std::int64_t timestamp_ms = 0;
  crypto::ed25519::Signature signature{};
};

struct ResetPassphraseRequest {
  std::string otp{};
  kdf::Salt new_salt{};
  KdfParams new_kdf{};
  AuthKey new_auth_key{crypto::KeyBox<key_size>{}};
  wrap::WrappedKey new_wrapped_mk_pw{};
  KeyId mk_key_id{};
  std::int64_t timestamp_ms = 0;
  crypto::ed25519::Signature signature{};
};

struct CancelVaultResetRequest {
  std::int64_t timestamp_ms = 0;
  crypto::ed25519::Signature signature{};
};

struct DeleteAccountRequest {
  AuthKey auth_key{crypto::KeyBox<key_size>{}};
};

// Sync push and pull.

// One changed record, sealed for the server. `list_id` is written as null when absent.
struct PushRecord {
  RecordId record_id{};
  std::optional<RecordId> list_id{};
  KeyId key_id{};
  std::uint64_t base_version = 0;
  Blob blob{};
};

struct PushRequest {
  std::vector<PushRecord> records{};
};

// A record as the server holds it.
struct StoredRecord {
  RecordId record_id{};
  std::optional<RecordId> list_id{};
  KeyId key_id{};
  std::uint64_t version = 0;
  std::uint64_t seq = 0;
  Blob blob{};
};

// PushOutcome, tagged by "outcome": "accepted" or "conflict".
struct Accepted {
  RecordId record_id{};
  std::uint64_t version = 0;
  std::uint64_t seq = 0;
};
struct Conflict {
  StoredRecord current{};
};
using PushOutcome = std::variant<Accepted, Conflict>;

struct PushResponse {
  std::vector<PushOutcome> results{};
};

// PullResponse, tagged by "status": "records" (one page) or "resync_required".
struct PullPage {
  std::vector<StoredRecord> records{};
  std::uint64_t cursor = 0;
  bool has_more = false;
};
struct ResyncRequired {};
using PullResponse = std::variant<PullPage, ResyncRequired>;

// The compact JSON text of a message.
template <class M>
std::expected<std::string, EncodeError> encode(const M &value);

// A message read from an answer's text; any failure fails the whole text.
template <class M>
std::expected<M, DecodeError> decode(std::string_view text);

}  // namespace gornbrim::sync::api
