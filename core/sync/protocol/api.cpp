/*
 * Builds the byte strings that devices sign, and turns the sync API's messages into JSON text and
 * back. The signing functions chain SignedMessage calls, which put a label first and then the
 * fields in a fixed order. For JSON, a Schema specialization pairs a message's keys with its
 * members, and encode and decode pass the work to the wire functions. The Platform codec and the
 * schemas have to stand before the explicit instantiations at the end, which make the two
 * templates usable from other source files. Pairing payloads are encoded twice, first on their own
 * and then as the blob inside a PairMessage.
 */
#include "core/sync/protocol/api.h"

#include <array>
#include <tuple>
#include <type_traits>

#include "core/sync/keys/labels.h"
#include "core/sync/protocol/internal/wire.h"

namespace gornbrim::sync {

namespace api {
namespace {
// Indexed by the enum's numeric value in both directions: name looks an entry up, and the codec's
// read casts an index back to Platform. The order must therefore match the enum's, and a new
// platform needs its entry at the position of its value.
constexpr std::array<std::string_view, 5> platform_names{"ios", "android", "wear_os", "macos", "other"};

// The fields of a signed message, appended in order.
class SignedMessage {
 public:
  // The label goes in first, so messages of different kinds start differently even when their
  // fields agree. rest is the byte count of all that follows the label, reserved up front so that
  // the buffer need not grow while fields are added. A function that gains a field must add its
  // size to the sum it passes.
  SignedMessage(std::string_view label, std::size_t rest) {
    _bytes.reserve(label.size() + rest);
    append(labels::bytes(label));
  }
  SignedMessage &append(std::span<const std::uint8_t> bytes) {
    _bytes.append(bytes);
    return *this;
  }
  template <class I>
  SignedMessage &big_endian(I value) {
    // Made unsigned first, so the shifts work on the plain bit pattern, for a negative number too.
    const auto bits = static_cast<std::make_unsigned_t<I>>(value);
    // Highest byte first, whatever the machine's own byte order. For the 4-byte value 65536 the
    // shifts are 24, 16, 8 and 0, which gives 00 01 00 00. The width comes from the type I, so
    // changing the type of a signed member changes the message and breaks agreement with the other
    // side.
    for (std::size_t shift = sizeof(I) * 8; shift > 0; shift -= 8) {
      _bytes.push_back(static_cast<std::uint8_t>(bits >> (shift - 8)));
    }
    return *this;
  }
  SignedMessage &timestamp(std::int64_t ms) { return big_endian(ms); }
  // A byte string preceded by its length.
  SignedMessage &sized(std::span<const std::uint8_t> bytes) {
    // The length takes eight bytes on every platform, so a 16-byte field adds 24. Without it the
    // border between two neighbouring fields of free length would be lost: "ab" then "c" would
    // give the same bytes as "a" then "bc".
    return big_endian(static_cast<std::uint64_t>(bytes.size())).append(bytes);
  }
  // Moves the buffer out, so this has to be the last call on the object.
  crypto::SecretBuffer done() { return std::move(_bytes); }

 private:
  crypto::SecretBuffer _bytes;
};

}  // namespace

crypto::SecretBuffer device_login_message(std::span<const std::uint8_t> data, std::int64_t timestamp_ms) {
  // data needs no length in front of it: the label is fixed and the timestamp is the last eight
  // bytes, so what lies between them is data.
  return SignedMessage(labels::device_login, data.size() + 8).append(data).timestamp(timestamp_ms).done();
}

crypto::SecretBuffer refresh_message(std::span<const std::uint8_t, 16> device_id,
                                     std::span<const std::uint8_t> refresh_token, std::int64_t timestamp_ms) {
  // Device id and timestamp have fixed widths, 16 and 8 bytes, so the token can run to the end of
  // the message without a length.
  return SignedMessage(labels::refresh, 16 + 8 + refresh_token.size())
      .append(device_id)
      .timestamp(timestamp_ms)
      .append(refresh_token)
      .done();
}

crypto::SecretBuffer reset_message(std::span<const std::uint8_t, 16> vault_id,
                                   std::span<const std::uint8_t, 16> device_id, std::int64_t timestamp_ms,
                                   std::span<const std::uint8_t> new_salt, const KdfParams &new_kdf,
                                   std::span<const std::uint8_t> new_auth_key,
                                   std::span<const std::uint8_t> new_wrapped_master_key,
                                   std::span<const std::uint8_t> master_key_id) {
  // The ids take 16 + 16, the timestamp 8, the three KDF numbers 12, and the lengths of the four
  // sized fields 4 * 8: 84 bytes besides the label and the contents.
  const std::size_t rest = 16 + 16 + 8 + 12 + 4 * 8 + new_salt.size() + new_auth_key.size() +
                           new_wrapped_master_key.size() + master_key_id.size();
  // Four byte strings follow one another and their lengths are not fixed by the parameters, so
  // each carries its own. The KDF numbers are signed along with the salt and keys, so a change to
  // any of them no longer matches the signature. The order is part of the format: both sides must
  // build the same bytes.
  return SignedMessage(labels::passphrase_reset, rest)
      .append(vault_id)
      .append(device_id)
      .timestamp(timestamp_ms)
      .big_endian(new_kdf.m_kib)
      .big_endian(new_kdf.t)
      .big_endian(new_kdf.p)
      .sized(new_salt)
      .sized(new_auth_key)
      .sized(new_wrapped_master_key)
      .sized(master_key_id)
      .done();
}

crypto::SecretBuffer reset_start_message(std::span<const std::uint8_t, 16> device_id, std::int64_t timestamp_ms) {
  // The fields are the same as in cancel_vault_reset_message, so the label alone tells the two
  // messages apart.
  return SignedMessage(labels::reset_start, 16 + 8).append(device_id).timestamp(timestamp_ms).done();
}

crypto::SecretBuffer cancel_vault_reset_message(std::span<const std::uint8_t, 16> device_id,
                                                std::int64_t timestamp_ms) {
  return SignedMessage(labels::vault_reset_cancel, 16 + 8).append(device_id).timestamp(timestamp_ms).done();
}

// The value is used directly as the index, so it must be one of 0 to 4. The view refers to a
// string literal and stays valid for the whole run.
std::string_view name(Platform platform) { return platform_names[static_cast<std::size_t>(platform)]; }
}  // namespace api

}  // namespace gornbrim::sync

namespace gornbrim::json {

// Carries a Platform as its name in JSON. The specialization has to be declared before anything
// encodes or decodes a message with a Platform member, hence its place ahead of the schemas.
template <>
struct Codec<sync::api::Platform> {
  using Platform = sync::api::Platform;
  static bool read(void *target, Event &value, DecodeError &error) {
    if (value.kind != Event::Kind::String) {
      error = detail::invalid_type(value, "a platform name");
      return false;
    }
    // target arrives untyped; the caller must pass the address of a Platform.
    auto &platform = *static_cast<Platform *>(target);
    // Set before the search, so a name that is not in the table, such as "windows", reads as Other
    // and does not fail the whole message. The original name is then lost: writing the value back
    // gives "other". The comparison is exact, so "iOS" also ends up as Other.
    platform = Platform::Other;
    for (std::size_t i = 0; i < sync::api::platform_names.size(); ++i) {
      if (sync::api::platform_names[i] == *value.text) platform = static_cast<Platform>(i);
    }
    return true;
  }
  static constexpr detail::TypeInfo info{.shape = detail::Shape::Scalar, .expected = "a platform name", .read = read};
  // name is found through its argument's namespace, sync::api.
  static bool write(Writer &w, Platform platform) { return w.text(name(platform)); }
  // The longest names, "android" and "wear_os", have 7 characters; with the two quotes that is 9,
  // enough for every platform.
  static std::size_t estimate(Platform) { return 9; }
};

}  // namespace gornbrim::json

namespace gornbrim::sync {
namespace wire {

using namespace api;

// Each message once: its keys in the order they are written, and the members they hold.

template <>
struct Schema<KdfParams> {
  // The same three numbers go into reset_message in this order, but there as big-endian bytes, so
  // a change to a member's type affects the signed form as well.
  static constexpr std::tuple fields{field("m_kib", &KdfParams::m_kib), field("t", &KdfParams::t),
                                     field("p", &KdfParams::p)};
};

template <>
struct Schema<WrappedKeys> {
  static constexpr std::tuple fields{field("mk_pw", &WrappedKeys::mk_pw), field("mk_rk", &WrappedKeys::mk_rk)};
};

template <>
struct Schema<NewDevice> {
  // platform passes through the codec above and so appears as a name, not as a number.
  static constexpr std::tuple fields{field("public_key", &NewDevice::public_key), field("name", &NewDevice::name),
                                     field("platform", &NewDevice::platform)};
};

template <>
struct Schema<PreloginResponse> {
  static constexpr std::tuple fields{field("salt", &PreloginResponse::salt), field("kdf", &PreloginResponse::kdf)};
};

template <>
struct Schema<Session> {
  static constexpr std::tuple fields{
      field("vault_id", &Session::vault_id),           field("device_id", &Session::device_id),
      field("device_index", &Session::device_index),   field("access_token", &Session::access_token),
      field("refresh_token", &Session::refresh_token), field("wrapped_keys", &Session::wrapped_keys)};
};

template <>
struct Schema<Tokens> {
  static constexpr std::tuple fields{field("access_token", &Tokens::access_token),
                                     field("refresh_token", &Tokens::refresh_token)};
};

template <>
struct Schema<ApiError> {
  static constexpr std::tuple fields{field("code", &ApiError::code)};
};

template <>
struct Schema<RegisterRequest> {
  static constexpr std::tuple fields{field("email", &RegisterRequest::email),
                                     field("otp", &RegisterRequest::otp),
                                     field("salt", &RegisterRequest::salt),
                                     field("kdf", &RegisterRequest::kdf),
                                     field("auth_key", &RegisterRequest::auth_key),
                                     field("recovery_auth_key", &RegisterRequest::recovery_auth_key),
                                     field("wrapped_keys", &RegisterRequest::wrapped_keys),
                                     field("device", &RegisterRequest::device)};
};

template <>
struct Schema<LoginRequest> {
  static constexpr std::tuple fields{field("email", &LoginRequest::email), field("auth_key", &LoginRequest::auth_key),
                                     field("device", &LoginRequest::device)};
};

template <>
struct Schema<DeviceLoginRequest> {
  // timestamp_ms must be the very number given to device_login_message; with another one the
  // signed bytes cannot be rebuilt.
  static constexpr std::tuple fields{field("public_key", &DeviceLoginRequest::public_key),
                                     field("timestamp_ms", &DeviceLoginRequest::timestamp_ms),
                                     field("signature", &DeviceLoginRequest::signature)};
};

template <>
struct Schema<RefreshRequest> {
  // refresh_message signs the device id, the timestamp and the token. All three are sent here
  // beside the signature, so the signed bytes can be rebuilt from this body alone.
  static constexpr std::tuple fields{
      field("device_id", &RefreshRequest::device_id), field("refresh_token", &RefreshRequest::refresh_token),
      field("timestamp_ms", &RefreshRequest::timestamp_ms), field("signature", &RefreshRequest::signature)};
};

template <>
struct Schema<RecoverStartRequest> {
  static constexpr std::tuple fields{field("email", &RecoverStartRequest::email),
                                     field("recovery_auth_key", &RecoverStartRequest::recovery_auth_key)};
};

template <>
struct Schema<RecoverRequest> {
  // Of the two keys in WrappedKeys only mk_pw has a replacement here; there is no field for a new
  // mk_rk. The same holds for ChangePassphraseRequest and ResetPassphraseRequest.
  static constexpr std::tuple fields{field("email", &RecoverRequest::email),
                                     field("recovery_auth_key", &RecoverRequest::recovery_auth_key),
                                     field("new_salt", &RecoverRequest::new_salt),
                                     field("new_kdf", &RecoverRequest::new_kdf),
                                     field("new_auth_key", &RecoverRequest::new_auth_key),
                                     field("new_wrapped_mk_pw", &RecoverRequest::new_wrapped_mk_pw),
                                     field("device", &RecoverRequest::device)};
};

template <>
struct Schema<ChangePassphraseRequest> {
  static constexpr std::tuple fields{field("current_auth_key", &ChangePassphraseRequest::current_auth_key),
                                     field("new_salt", &ChangePassphraseRequest::new_salt),
                                     field("new_kdf", &ChangePassphraseRequest::new_kdf),
                                     field("new_auth_key", &ChangePassphraseRequest::new_auth_key),
                                     field("new_wrapped_mk_pw", &ChangePassphraseRequest::new_wrapped_mk_pw)};
};

template <>
struct Schema<ConfirmPassphraseRequest> {
  static constexpr std::tuple fields{field("auth_key", &ConfirmPassphraseRequest::auth_key)};
};

template <>
struct Schema<ResetStartRequest> {
  // reset_start_message signs a device id that this body does not carry, so whoever checks the
  // signature must know the id from elsewhere. CancelVaultResetRequest works the same way.
  static constexpr std::tuple fields{field("timestamp_ms", &ResetStartRequest::timestamp_ms),
                                     field("signature", &ResetStartRequest::signature)};
};

template <>
struct Schema<ResetPassphraseRequest> {
  // The signature is over the bytes of reset_message, not over this JSON, so the two orders may
  // differ: the timestamp comes before the salt there and after the key id here. The vault and
  // device ids are signed too but have no field in this body.
  static constexpr std::tuple fields{field("otp", &ResetPassphraseRequest::otp),
                                     field("new_salt", &ResetPassphraseRequest::new_salt),
                                     field("new_kdf", &ResetPassphraseRequest::new_kdf),
                                     field("new_auth_key", &ResetPassphraseRequest::new_auth_key),
                                     field("new_wrapped_mk_pw", &ResetPassphraseRequest::new_wrapped_mk_pw),
                                     field("mk_key_id", &ResetPassphraseRequest::mk_key_id),
                                     field("timestamp_ms", &ResetPassphraseRequest::timestamp_ms),
                                     field("signature", &ResetPassphraseRequest::signature)};
};

template <>
struct Schema<CancelVaultResetRequest> {
  static constexpr std::tuple fields{field("timestamp_ms", &CancelVaultResetRequest::timestamp_ms),
                                     field("signature", &CancelVaultResetRequest::signature)};
};

template <>
struct Schema<DeleteAccountRequest> {
  static constexpr std::tuple fields{field("auth_key", &DeleteAccountRequest::auth_key)};
};

template <>
struct Schema<PushRecord> {
  // Has base_version where StoredRecord has version and seq; the other four keys are the same in
  // both.
  static constexpr std::tuple fields{field("record_id", &PushRecord::record_id), field("list_id", &PushRecord::list_id),
                                     field("key_id", &PushRecord::key_id),
                                     field("base_version", &PushRecord::base_version),
                                     field("blob", &PushRecord::blob)};
};

template <>
struct Schema<PushRequest> {
  static constexpr std::tuple fields{field("records", &PushRequest::records)};
};

template <>
struct Schema<StoredRecord> {
  static constexpr std::tuple fields{field("record_id", &StoredRecord::record_id),
                                     field("list_id", &StoredRecord::list_id),
                                     field("key_id", &StoredRecord::key_id),
                                     field("version", &StoredRecord::version),
                                     field("seq", &StoredRecord::seq),
                                     field("blob", &StoredRecord::blob)};
};

template <>
struct Schema<Accepted> {
  // Accepted and Conflict have no line in the list at the end, so other source files can encode or
  // decode them only as part of a larger message.
  static constexpr std::tuple fields{field("record_id", &Accepted::record_id), field("version", &Accepted::version),
                                     field("seq", &Accepted::seq)};
};

template <>
struct Schema<Conflict> {
  static constexpr std::tuple fields{field("current", &Conflict::current)};
};

template <>
struct Schema<PushOutcome> {
  // A tag and names take the place of fields: the key "outcome" says which of two forms the object
  // has. The names carry no type, so only their position ties them to a form; swapping them would
  // make an accepted record read as a conflict.
  static constexpr std::string_view tag = "outcome";
  static constexpr std::array<std::string_view, 2> names{"accepted", "conflict"};
};

template <>
struct Schema<PushResponse> {
  static constexpr std::tuple fields{field("results", &PushResponse::results)};
};

template <>
struct Schema<PullPage> {
  static constexpr std::tuple fields{field("records", &PullPage::records), field("cursor", &PullPage::cursor),
                                     field("has_more", &PullPage::has_more)};
};

template <>
struct Schema<ResyncRequired> {
  // An empty tuple means no keys of its own. All this form has to say is in the tag of
  // PullResponse.
  static constexpr std::tuple<> fields{};
};

template <>
struct Schema<PullResponse> {
  // Built like PushOutcome, with "status" as the tag. A reader has to look at the tag before it
  // expects a cursor, since only the "records" form has one.
  static constexpr std::string_view tag = "status";
  static constexpr std::array<std::string_view, 2> names{"records", "resync_required"};
};

template <>
struct Schema<DeviceInfo> {
  static constexpr std::tuple fields{
      field("device_id", &DeviceInfo::device_id),   field("device_index", &DeviceInfo::device_index),
      field("public_key", &DeviceInfo::public_key), field("name", &DeviceInfo::name),
      field("platform", &DeviceInfo::platform),     field("last_sync_ms", &DeviceInfo::last_sync_ms)};
};

template <>
struct Schema<PushTokenRequest> {
  static constexpr std::tuple fields{field("provider", &PushTokenRequest::provider),
                                     field("token", &PushTokenRequest::token)};
};

template <>
struct Schema<ApproveDeviceRequest> {
  static constexpr std::tuple fields{field("auth_key", &ApproveDeviceRequest::auth_key),
                                     field("device", &ApproveDeviceRequest::device)};
};

template <>
struct Schema<RevokeRequest> {
  static constexpr std::tuple fields{
      field("auth_key", &RevokeRequest::auth_key), field("wrapped_keys", &RevokeRequest::wrapped_keys),
      field("keyring", &RevokeRequest::keyring), field("retired_key_ids", &RevokeRequest::retired_key_ids)};
};

template <>
struct Schema<RevokeResponse> {
  // No keys, yet the type is in the list at the end, so it is encoded and decoded like any other
  // message.
  static constexpr std::tuple<> fields{};
};

template <>
struct Schema<PairQr> {
  static constexpr std::tuple fields{field("v", &PairQr::v),
                                     field("session", &PairQr::session),
                                     field("pairing_key", &PairQr::pairing_key),
                                     field("device_key", &PairQr::device_key),
                                     field("name", &PairQr::name),
                                     field("platform", &PairQr::platform)};
};

template <>
struct Schema<PairMessage> {
  // payload holds the bytes that pair_message makes, which are a complete encoded PairPayload.
  static constexpr std::tuple fields{field("payload", &PairMessage::payload)};
};

template <>
struct Schema<MailboxMessage> {
  // Elements in place of fields: member pointers without keys. Position alone tells seq from
  // payload, so reordering them, or inserting one before them, changes the format.
  static constexpr std::tuple elements{&MailboxMessage::seq, &MailboxMessage::payload};
};

template <>
struct Schema<PairHello> {
  static constexpr std::tuple fields{field("pairing_key", &PairHello::pairing_key)};
};

template <>
struct Schema<PairKey> {
  static constexpr std::tuple fields{field("wrapped_mk", &PairKey::wrapped_mk), field("email", &PairKey::email)};
};

template <>
struct Schema<PairPayload> {
  // Tagged by "t", with position again tying each name to its form. PairHello and PairKey are not
  // in the list at the end and travel only inside this type.
  static constexpr std::string_view tag = "t";
  static constexpr std::array<std::string_view, 2> names{"hello", "key"};
};

// Every key of the group bodies is required, "welcome" also when it holds null.
template <class M, class T>
constexpr Field<M, T> present(std::string_view key, T M::*member) {
  // The values are given by position as key, member and mark; the true is what marks the key as
  // required.
  return {key, member, true};
}

template <>
struct Schema<GroupKeyPackageCount> {
  static constexpr std::tuple fields{field("count", &GroupKeyPackageCount::count)};
};

template <>
struct Schema<GroupKeyPackagesPublish> {
  static constexpr std::tuple fields{field("packages", &GroupKeyPackagesPublish::packages)};
};

template <>
struct Schema<GroupKeyPackagesClaim> {
  static constexpr std::tuple fields{field("devices", &GroupKeyPackagesClaim::devices)};
};

template <>
struct Schema<GroupKeyPackagesClaimed> {
  static constexpr std::tuple fields{field("packages", &GroupKeyPackagesClaimed::packages)};
};

template <>
struct Schema<GroupCreateRequest> {
  static constexpr std::tuple fields{field("id", &GroupCreateRequest::id)};
};

template <>
struct Schema<GroupCommitRequest> {
  // welcome goes through present, so a commit with no welcome still has to spell the key out with
  // null; a body that leaves it out is refused.
  static constexpr std::tuple fields{
      field("epoch", &GroupCommitRequest::epoch), field("commit", &GroupCommitRequest::commit),
      field("add", &GroupCommitRequest::add), present("welcome", &GroupCommitRequest::welcome)};
};

template <>
struct Schema<GroupMessageRequest> {
  // Nothing in the text names the message type: PairMessage has the same single key. The caller
  // must know which type to expect and choose M for decode accordingly.
  static constexpr std::tuple fields{field("payload", &GroupMessageRequest::payload)};
};

template <>
struct Schema<GroupMessageSent> {
  static constexpr std::tuple fields{field("seq", &GroupMessageSent::seq)};
};

template <>
struct Schema<GroupLeaveRequest> {
  static constexpr std::tuple fields{field("proposal", &GroupLeaveRequest::proposal)};
};

template <>
struct Schema<GroupSyncMessage> {
  static constexpr std::tuple fields{field("seq", &GroupSyncMessage::seq), field("group", &GroupSyncMessage::group),
                                     field("sender", &GroupSyncMessage::sender),
                                     field("welcome", &GroupSyncMessage::welcome),
                                     field("payload", &GroupSyncMessage::payload)};
};

template <>
struct Schema<GroupSyncResponse> {
  static constexpr std::tuple fields{field("messages", &GroupSyncResponse::messages)};
};

}  // namespace wire

namespace api {

// The first of two encodings: the payload becomes JSON text, and the bytes of that text become the
// blob. The result still has to go through encode to be sent. If the payload cannot be encoded,
// the error is returned and no message is built.
std::expected<PairMessage, EncodeError> pair_message(const PairPayload &payload) {
  auto text = wire::encode(payload);
  if (!text) return std::unexpected(text.error());
  // Points into text, which must stay alive until the Blob below has been built.
  const auto *bytes = reinterpret_cast<const std::uint8_t *>(text->data());
  return PairMessage{.payload = Blob(std::span<const std::uint8_t>(bytes, text->size()))};
}

// The reverse of pair_message. It takes the bytes of the blob, not the text of the PairMessage
// around it, so that message has to be decoded first. The bytes are viewed as characters without a
// copy, and input that does not parse comes back as a DecodeError.
std::expected<PairPayload, DecodeError> read_pair_payload(std::span<const std::uint8_t> payload) {
  return wire::decode<PairPayload>({reinterpret_cast<const char *>(payload.data()), payload.size()});
}

// The bodies of encode and decode are visible only in this source file, so others can link only to
// the types instantiated below.
template <class M>
std::expected<std::string, EncodeError> encode(const M &value) {
  return wire::encode(value);
}

template <class M>
std::expected<M, DecodeError> decode(std::string_view text) {
  return wire::decode<M>(text);
}

// Instantiates both directions for one type. A new message needs its Schema above and a line in
// this list; without the line, calls from other source files compile but do not link.
#define GB_API_MESSAGE(M)                                                \
  template std::expected<std::string, EncodeError> encode<M>(const M &); \
  template std::expected<M, DecodeError> decode<M>(std::string_view);

// The list has to stay below the schemas, because an instantiation also uses those of the types
// nested in the message. Accepted, Conflict, PullPage, ResyncRequired, PairHello and PairKey have
// a schema but no line here, being forms of the tagged types.
GB_API_MESSAGE(KdfParams)
GB_API_MESSAGE(WrappedKeys)
GB_API_MESSAGE(NewDevice)
GB_API_MESSAGE(PreloginResponse)
GB_API_MESSAGE(Session)
GB_API_MESSAGE(Tokens)
GB_API_MESSAGE(ApiError)
GB_API_MESSAGE(RegisterRequest)
GB_API_MESSAGE(LoginRequest)
GB_API_MESSAGE(DeviceLoginRequest)
GB_API_MESSAGE(RefreshRequest)
GB_API_MESSAGE(RecoverStartRequest)
GB_API_MESSAGE(RecoverRequest)
GB_API_MESSAGE(ChangePassphraseRequest)
GB_API_MESSAGE(ConfirmPassphraseRequest)
GB_API_MESSAGE(ResetStartRequest)
GB_API_MESSAGE(ResetPassphraseRequest)
GB_API_MESSAGE(CancelVaultResetRequest)
GB_API_MESSAGE(DeleteAccountRequest)
GB_API_MESSAGE(PushRecord)
GB_API_MESSAGE(PushRequest)
GB_API_MESSAGE(StoredRecord)
GB_API_MESSAGE(PushOutcome)
GB_API_MESSAGE(PushResponse)
GB_API_MESSAGE(PullResponse)
GB_API_MESSAGE(DeviceInfo)
GB_API_MESSAGE(DeviceList)
GB_API_MESSAGE(PushTokenRequest)
GB_API_MESSAGE(ApproveDeviceRequest)
GB_API_MESSAGE(RevokeRequest)
GB_API_MESSAGE(RevokeResponse)
GB_API_MESSAGE(PairQr)
GB_API_MESSAGE(PairMessage)
GB_API_MESSAGE(MailboxMessage)
GB_API_MESSAGE(MailboxPage)
GB_API_MESSAGE(PairPayload)
GB_API_MESSAGE(GroupKeyPackageCount)
GB_API_MESSAGE(GroupKeyPackagesPublish)
GB_API_MESSAGE(GroupKeyPackagesClaim)
GB_API_MESSAGE(GroupKeyPackagesClaimed)
GB_API_MESSAGE(GroupCreateRequest)
GB_API_MESSAGE(GroupCommitRequest)
GB_API_MESSAGE(GroupMessageRequest)
GB_API_MESSAGE(GroupMessageSent)
GB_API_MESSAGE(GroupLeaveRequest)
GB_API_MESSAGE(GroupSyncMessage)
GB_API_MESSAGE(GroupSyncResponse)

#undef GB_API_MESSAGE

}  // namespace api
}  // namespace gornbrim::sync
