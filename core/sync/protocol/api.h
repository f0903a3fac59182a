// The bodies the core exchanges with the sync server: the account and session messages, the
// push and pull of records, the device list, revocation and the pairing mailbox; the bodies of
// the group relay; and the byte messages a device signs for the server. Plain values; every type can be written
// (compact, keys in a fixed order, every key present) and read (strictly, as internal/wire.h describes), though the
// core mostly writes requests and reads answers. A request's text members must be valid UTF-8, or its encoding fails
// ("could not encode request"). Members that carry an auth key are key types, so their bytes are wiped when the message
// goes. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/crypto/ed25519.h"
#include "core/crypto/secret.h"
#include "core/crypto/x25519.h"
#include "core/domain/ids.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/keys/keys.h"
#include "core/sync/keys/wrap.h"
#include "core/sync/protocol/bytes.h"
#include "core/sync/protocol/wire_error.h"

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

// Devices, revocation and pairing.

// One device of the account as the server lists it. `public_key` is 32 bytes when this system
// made it; `name` is the sealed display name. No "last_sync_ms" and null both mean never.
struct DeviceInfo {
  RecordId device_id{};
  std::uint16_t device_index = 0;
  Blob public_key{};
  Blob name{};
  Platform platform = Platform::Other;
  std::optional<std::int64_t> last_sync_ms{};
};
// The answer to the device list: the server's order is kept.
using DeviceList = std::vector<DeviceInfo>;

// The push registration the interface layer sends ("apns" and the token in lowercase hex).
struct PushTokenRequest {
  std::string provider{};
  std::string token{};
};

// An existing device's approval of a new one during pairing.
struct ApproveDeviceRequest {
  AuthKey auth_key{crypto::KeyBox<key_size>{}};
  NewDevice device{};
};

// The removal of a device with a key rotation. `keyring` is the new keyring record (no list);
// "retired_key_ids" is written as [] when there are none.
struct RevokeRequest {
  AuthKey auth_key{crypto::KeyBox<key_size>{}};
  WrappedKeys wrapped_keys{};
  PushRecord keyring{};
  std::vector<KeyId> retired_key_ids{};
};

// Never read: a revocation is known by its status alone. Any object reads as one.
struct RevokeResponse {};

// The text of the QR code a new device shows. All six keys are required; both keys must be 32
// bytes. The reader takes any "v"; pairing refuses all but `pair_qr_version`.
inline constexpr std::uint8_t pair_qr_version = 1;
struct PairQr {
  std::uint8_t v = pair_qr_version;
  std::string session{};  // 64 lowercase hex digits
  crypto::x25519::PublicKey pairing_key{};
  crypto::ed25519::PublicKey device_key{};
  std::string name{};  // in clear
  Platform platform = Platform::Other;
};

// One message posted to a pairing mailbox.
struct PairMessage {
  Blob payload{};
};

// One message of a mailbox page, read from the pair [seq, payload]; an inner array of any other
// length fails the page.
struct MailboxMessage {
  std::int64_t seq = 0;
  Blob payload{};
};
using MailboxPage = std::vector<MailboxMessage>;

// PairPayload, tagged by "t": "hello" (the existing device's X25519 pairing key) or "key" (the
// master key wrapped under the pairing key, and the account's e-mail address). The wrapped key is
// read at any length: the pairing refuses one that does not unwrap, whatever its length, as a
// vault key mismatch.
struct PairHello {
  crypto::x25519::PublicKey pairing_key{};
};
struct PairKey {
  Blob wrapped_mk{};  // 73 bytes when made by this system
  std::string email{};
};
using PairPayload = std::variant<PairHello, PairKey>;

// The group relay. The interface layer's groups service writes and reads these bodies (the core
// sends none); here they are the strict reference its bodies and the test relay keep to. Every
// key is required when read, "welcome" too, which is null when there is none.

// How many of this device's key packages the relay still holds.
struct GroupKeyPackageCount {
  std::uint64_t count = 0;
};

// New key packages of this device.
struct GroupKeyPackagesPublish {
  std::vector<Blob> packages{};
};

struct GroupKeyPackagesClaim {
  std::vector<RecordId> devices{};
};

// One key package per device claimed, in the order asked.
struct GroupKeyPackagesClaimed {
  std::vector<Blob> packages{};
};

struct GroupCreateRequest {
  RecordId id{};
};

// "add" is written as [] when the commit adds nobody, and "welcome" as null.
struct GroupCommitRequest {
  std::int64_t epoch = 0;
  Blob commit{};
  std::vector<RecordId> add{};
  std::optional<Blob> welcome{};
};

// One MLS application message of the group.
struct GroupMessageRequest {
  Blob payload{};
};

// The position the relay gave a posted message in the stream a pull pages through.
struct GroupMessageSent {
  std::int64_t seq = 0;
};

// The MLS proposal by which this device leaves the group.
struct GroupLeaveRequest {
  Blob proposal{};
};

// One message of a pull: `welcome` marks a Welcome adding this device, else a message of the
// group; `sender` is the sender as the relay knows it, which the core does not trust.
struct GroupSyncMessage {
  std::int64_t seq = 0;
  RecordId group{};
  RecordId sender{};
  bool welcome = false;
  Blob payload{};
};

// The messages after the asked position, in stream order; none when the device is up to date.
struct GroupSyncResponse {
  std::vector<GroupSyncMessage> messages{};
};

// The mailbox message that carries a pairing payload: its compact JSON text as the bytes.
std::expected<PairMessage, EncodeError> pair_message(const PairPayload &payload);
// The pairing payload inside a mailbox message's bytes.
std::expected<PairPayload, DecodeError> read_pair_payload(std::span<const std::uint8_t> payload);

// The messages a device signs with its device key, each a label followed by fixed fields, with
// integers big-endian and timestamps as the 64-bit two's complement of the milliseconds. They
// hold what the server rebuilds from the request (the reset message an auth key), so they are
// built in wiping memory. None of them can fail.

// Device login, by the new device of a pairing: label (24), `data` (its public key), timestamp.
crypto::SecretBuffer device_login_message(std::span<const std::uint8_t> data, std::int64_t timestamp_ms);

// Token refresh: label (19), device id, timestamp, the refresh token's UTF-8 bytes to the end.
crypto::SecretBuffer refresh_message(std::span<const std::uint8_t, 16> device_id,
                                     std::span<const std::uint8_t> refresh_token, std::int64_t timestamp_ms);

// Passphrase reset: label (28), vault id, device id, timestamp, the new m_kib, t and p (u32
// each), then the new salt, auth key, wrapped master key and master key id, each preceded by its
// length as a u64. 249 bytes with the sizes this system uses.
crypto::SecretBuffer reset_message(std::span<const std::uint8_t, 16> vault_id,
                                   std::span<const std::uint8_t, 16> device_id, std::int64_t timestamp_ms,
                                   std::span<const std::uint8_t> new_salt, const KdfParams &new_kdf,
                                   std::span<const std::uint8_t> new_auth_key,
                                   std::span<const std::uint8_t> new_wrapped_master_key,
                                   std::span<const std::uint8_t> master_key_id);

// Start of a passphrase reset: label (34), device id, timestamp; 58 bytes.
crypto::SecretBuffer reset_start_message(std::span<const std::uint8_t, 16> device_id, std::int64_t timestamp_ms);

// Cancel of a pending vault reset: label (30), device id, timestamp; 54 bytes.
crypto::SecretBuffer cancel_vault_reset_message(std::span<const std::uint8_t, 16> device_id, std::int64_t timestamp_ms);

// The compact JSON text of a message.
template <class M>
std::expected<std::string, EncodeError> encode(const M &value);

// A message read from an answer's text; any failure fails the whole text.
template <class M>
std::expected<M, DecodeError> decode(std::string_view text);

}  // namespace gornbrim::sync::api
