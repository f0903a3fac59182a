/*
 * Builds one fixed example of each sync request and group body, encodes it to text, and reads
 * lists of the same shape from the testdata files, so that the two can be compared entry by entry.
 * All values are constants or counting bytes, which makes the encoded text the same on every run.
 * Different starting bytes keep the fields apart, so two fields swapped by mistake give another
 * text. rewritten_group_body goes the other way: it takes a body's name and text and picks the
 * function for that type.
 */
#include "tests/support/sync_samples.h"

#include <fstream>
#include <limits>
#include <map>
#include <stdexcept>

#include "tests/support/temp_dir.h"

namespace gornbrim::testing {
namespace {

using namespace sync;
using namespace sync::api;

// The key type is a parameter because the requests take distinct types for distinct keys. The
// start byte tells the samples apart: 0x20 for the current AuthKey, 0x21 for a new one, 0x30 for
// the RecoveryAuthKey.
template <class K>
K counting_key(std::uint8_t start) {
  auto bytes = counting_bytes<key_size>(start);
  return K::from_storage(bytes);
}

constexpr std::string_view email = "ana+test@example.com";
constexpr KdfParams standard_kdf{65536, 3, 1};

// The same device part goes into every request that carries one, so a change here alters the text
// of all of them.
NewDevice device_part() {
  return NewDevice{
      .public_key = counting_bytes<32>(0x40), .name = counting_blob(313, 0x50), .platform = Platform::Macos};
}

// Both blobs have 73 bytes and differ only in their start, so an exchange of the two shows in the
// text and not in its length.
WrappedKeys wrapped() { return WrappedKeys{.mk_pw = counting_blob(73, 0x60), .mk_rk = counting_blob(73, 0x70)}; }

// A request that encode refuses gives an entry with its name and an empty text instead of an
// exception, so the list keeps its length and order and the failure shows at that entry.
template <class M>
WrittenRequest written(std::string name, const M &request) {
  auto text = encode(request);
  return {std::move(name), text ? *text : std::string()};
}

}  // namespace

// The cast makes the count wrap after 0xFF. With n = 313 and start 0x50, byte 175 is 0xFF, byte
// 176 is 0x00 and the last one, byte 312, is 0x88. A length of 0 gives an empty blob.
sync::Blob counting_blob(std::size_t n, std::uint8_t start) {
  std::vector<std::uint8_t> bytes(n);
  for (std::size_t i = 0; i < n; ++i) bytes[i] = static_cast<std::uint8_t>(start + i);
  return sync::Blob(std::move(bytes));
}

sync::KeyId counting_key_id(std::uint8_t start) { return sync::KeyId(counting_bytes<16>(start)); }

// Meant for ids written out in the samples: a text that does not parse throws
// std::invalid_argument, so a typing slip stops the run instead of yielding some other id.
RecordId record_id(std::string_view text) {
  auto id = RecordId::from_str(text);
  if (!id) throw std::invalid_argument("not a record id");
  return *id;
}

// Order, names and values all count here, because expected_requests() gives its list from a file
// in a fixed order. A changed value, a new field or a moved entry makes the two lists differ until
// the file is changed along with it.
std::vector<WrittenRequest> written_requests() {
  const RecordId device = record_id("00112233-4455-4677-8899-aabbccddeeff");
  const RecordId record = record_id("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  const RecordId list = record_id("fedcba98-7654-4321-8fed-cba987654321");
  std::vector<WrittenRequest> out;
  // The spaces around the code belong to the sample: the text shows what encoding makes of them.
  out.push_back(written("RegisterRequest", RegisterRequest{.email = std::string(email),
                                                           .otp = " 123456 ",
                                                           .salt = counting_bytes<16>(0x10),
                                                           .kdf = standard_kdf,
                                                           .auth_key = counting_key<AuthKey>(0x20),
                                                           .recovery_auth_key = counting_key<RecoveryAuthKey>(0x30),
                                                           .wrapped_keys = wrapped(),
                                                           .device = device_part()}));
  out.push_back(written(
      "LoginRequest",
      LoginRequest{.email = std::string(email), .auth_key = counting_key<AuthKey>(0x20), .device = device_part()}));
  // The timestamp ends in 123 ms, so rounding to whole seconds anywhere on the way would show.
  out.push_back(written("DeviceLoginRequest", DeviceLoginRequest{.public_key = counting_bytes<32>(0x40),
                                                                 .timestamp_ms = 1767225600123,
                                                                 .signature = counting_bytes<64>(0x80)}));
  // The token gathers characters on which text encoders differ: a quote, a backslash, a newline,
  // the control characters 0x01 and 0x1F, 0x7F, a two-byte letter, a slash and a character of four
  // UTF-8 bytes. The timestamp of -1 adds a negative number.
  out.push_back(written("RefreshRequest", RefreshRequest{.device_id = device,
                                                         .refresh_token = "r\"t\\\n\x01\x1f\x7f\u00e9/\U0001f4a1",
                                                         .timestamp_ms = -1,
                                                         .signature = counting_bytes<64>(0x80)}));
  out.push_back(written(
      "RecoverStartRequest",
      RecoverStartRequest{.email = std::string(email), .recovery_auth_key = counting_key<RecoveryAuthKey>(0x30)}));
  // The new values start one above those of the registration, salt 0x11 against 0x10, key 0x21
  // against 0x20 and wrapped key 0x61 against 0x60, so an old value in a new field's place is
  // visible.
  out.push_back(written("RecoverRequest", RecoverRequest{.email = std::string(email),
                                                         .recovery_auth_key = counting_key<RecoveryAuthKey>(0x30),
                                                         .new_salt = counting_bytes<16>(0x11),
                                                         .new_kdf = standard_kdf,
                                                         .new_auth_key = counting_key<AuthKey>(0x21),
                                                         .new_wrapped_mk_pw = counting_bytes<73>(0x61),
                                                         .device = device_part()}));
  // The one sample with a current and a new AuthKey side by side, 0x20 and 0x21; its KDF settings
  // also differ from standard_kdf in all three numbers.
  out.push_back(
      written("ChangePassphraseRequest", ChangePassphraseRequest{.current_auth_key = counting_key<AuthKey>(0x20),
                                                                 .new_salt = counting_bytes<16>(0x11),
                                                                 .new_kdf = KdfParams{262144, 10, 4},
                                                                 .new_auth_key = counting_key<AuthKey>(0x21),
                                                                 .new_wrapped_mk_pw = counting_bytes<73>(0x61)}));
  out.push_back(written("ConfirmPassphraseRequest", ConfirmPassphraseRequest{.auth_key = counting_key<AuthKey>(0x21)}));
  // The largest signed 64-bit value. ResetPassphraseRequest below takes the smallest and
  // CancelVaultResetRequest takes 0, so together they cover the ends and the middle of the range.
  // A detour through a double would change the largest one.
  out.push_back(written("ResetStartRequest",
                        ResetStartRequest{.timestamp_ms = 9223372036854775807, .signature = counting_bytes<64>(0x80)}));
  out.push_back(
      written("ResetPassphraseRequest", ResetPassphraseRequest{.otp = "654321",
                                                               .new_salt = counting_bytes<16>(0x11),
                                                               .new_kdf = standard_kdf,
                                                               .new_auth_key = counting_key<AuthKey>(0x21),
                                                               .new_wrapped_mk_pw = counting_bytes<73>(0x61),
                                                               .mk_key_id = counting_key_id(0x90),
                                                               .timestamp_ms = std::numeric_limits<std::int64_t>::min(),
                                                               .signature = counting_bytes<64>(0x80)}));
  out.push_back(written("CancelVaultResetRequest",
                        CancelVaultResetRequest{.timestamp_ms = 0, .signature = counting_bytes<64>(0x81)}));
  out.push_back(written("DeleteAccountRequest", DeleteAccountRequest{.auth_key = counting_key<AuthKey>(0x20)}));
  // Two records cover both forms of the optional and sized fields: the first has a list, base
  // version 0 and a blob of 313 bytes.
  PushRequest push;
  push.records.push_back(PushRecord{.record_id = record,
                                    .list_id = list,
                                    .key_id = counting_key_id(0x90),
                                    .base_version = 0,
                                    .blob = counting_blob(313, 0xA0)});
  // The second has no list, an empty blob and the largest unsigned 64-bit base version, which does
  // not fit a signed number.
  push.records.push_back(PushRecord{.record_id = list,
                                    .list_id = std::nullopt,
                                    .key_id = counting_key_id(0x91),
                                    .base_version = std::numeric_limits<std::uint64_t>::max(),
                                    .blob = Blob()});
  out.push_back(written("PushRequest", push));
  out.push_back(written("PushTokenRequest", PushTokenRequest{.provider = "apns", .token = "00ff10ab"}));
  out.push_back(written("ApproveDeviceRequest",
                        ApproveDeviceRequest{.auth_key = counting_key<AuthKey>(0x20), .device = device_part()}));
  // Gives two entries of the same name. The first has base version 7, a blob of 300 bytes and
  // three retired key ids; the second has base version 0, a blob of 45 bytes and leaves the ids at
  // their default.
  for (bool retired : {true, false}) {
    RevokeRequest revoke{.auth_key = counting_key<AuthKey>(0x20),
                         .wrapped_keys = wrapped(),
                         .keyring = PushRecord{.record_id = record,
                                               .list_id = std::nullopt,
                                               .key_id = counting_key_id(0x90),
                                               .base_version = retired ? 7u : 0u,
                                               .blob = counting_blob(retired ? 300 : 45, 0xB0)}};
    if (retired) revoke.retired_key_ids = {counting_key_id(0x91), counting_key_id(0x92), counting_key_id(0x93)};
    out.push_back(written("RevokeRequest", revoke));
  }
  // The name holds a typographic apostrophe, U+2019, so text outside ASCII is covered in this body
  // too.
  out.push_back(written("PairQr", PairQr{.v = 1,
                                         .session = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef",
                                         .pairing_key = counting_bytes<32>(0xC0),
                                         .device_key = counting_bytes<32>(0x40),
                                         .name = "Ana\u2019s Mac",
                                         .platform = Platform::Macos}));
  // Both payload kinds travel in the same outer message, so each is first wrapped by pair_message
  // and both entries are named "PairMessage".
  for (const PairPayload &payload :
       {PairPayload(PairHello{.pairing_key = counting_bytes<32>(0xD0)}),
        PairPayload(PairKey{.wrapped_mk = Blob(counting_bytes<73>(0xE0)), .email = std::string(email)})}) {
    auto message = pair_message(payload);
    // When wrapping fails there is nothing to encode, so an entry with empty text holds the place,
    // as written() does for a refused request.
    out.push_back(message ? written("PairMessage", *message) : WrittenRequest{"PairMessage", ""});
  }
  return out;
}

namespace {

// The file alternates lines: a name, then its text. A text must therefore fit on one line, and a
// blank line between pairs would shift all that follow. A last name without a text is dropped, and
// a file that cannot be opened gives an empty list, not an error.
std::vector<WrittenRequest> read_pairs(const char *file) {
  std::vector<WrittenRequest> out;
  std::ifstream in(source_path(file));
  for (std::string name, text; std::getline(in, name) && std::getline(in, text);) out.push_back({name, text});
  return out;
}

}  // namespace

std::vector<WrittenRequest> expected_requests() { return read_pairs("core/sync/testdata/requests.txt"); }

// The group counterpart of written_requests(), under the same rule: its order and values go with
// the list that expected_group_bodies() reads.
std::vector<WrittenRequest> written_group_bodies() {
  const RecordId group = record_id("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
  const RecordId ana = record_id("00112233-4455-4677-8899-aabbccddeeff");
  const RecordId binh = record_id("fedcba98-7654-4321-8fed-cba987654321");
  std::vector<WrittenRequest> out;
  out.push_back(written("GroupKeyPackageCount", GroupKeyPackageCount{.count = 4}));
  out.push_back(written("GroupKeyPackagesPublish",
                        GroupKeyPackagesPublish{.packages = {counting_blob(306, 0x01), counting_blob(306, 0x02)}}));
  out.push_back(written("GroupKeyPackagesClaim", GroupKeyPackagesClaim{.devices = {ana, binh}}));
  // The second package is empty, so a zero-length entry has to keep its place beside one of 306
  // bytes.
  out.push_back(
      written("GroupKeyPackagesClaimed", GroupKeyPackagesClaimed{.packages = {counting_blob(306, 0x03), Blob()}}));
  out.push_back(written("GroupCreateRequest", GroupCreateRequest{.id = group}));
  // The full form of a commit, with two added devices and a welcome. The next entry is the bare
  // form: nobody added, no welcome, and the largest signed 64-bit epoch.
  out.push_back(written(
      "GroupCommitRequest",
      GroupCommitRequest{
          .epoch = 3, .commit = counting_blob(520, 0x10), .add = {ana, binh}, .welcome = counting_blob(1200, 0x20)}));
  out.push_back(written("GroupCommitRequest", GroupCommitRequest{.epoch = std::numeric_limits<std::int64_t>::max(),
                                                                 .commit = counting_blob(300, 0x11),
                                                                 .add = {},
                                                                 .welcome = std::nullopt}));
  out.push_back(written("GroupMessageRequest", GroupMessageRequest{.payload = counting_blob(181, 0x30)}));
  // This is 2 to the power of 53, plus 1, the first whole number a double cannot hold. Passing
  // through one would turn the final 3 into a 2.
  out.push_back(written("GroupMessageSent", GroupMessageSent{.seq = 9007199254740993}));
  out.push_back(written("GroupLeaveRequest", GroupLeaveRequest{.proposal = counting_blob(150, 0x40)}));
  out.push_back(written(
      "GroupSyncMessage",
      GroupSyncMessage{.seq = 1, .group = group, .sender = ana, .welcome = false, .payload = counting_blob(1, 0x50)}));
  // Two messages in one response, 41 before 42, with different senders and both values of the
  // welcome flag, so the order and each message's own fields show in the text.
  out.push_back(written(
      "GroupSyncResponse",
      GroupSyncResponse{
          .messages = {
              {.seq = 41, .group = group, .sender = binh, .welcome = true, .payload = counting_blob(1200, 0x20)},
              {.seq = 42, .group = group, .sender = ana, .welcome = false, .payload = counting_blob(2, 0x60)}}}));
  // The response with nothing in it, which fixes how an empty message list is written.
  out.push_back(written("GroupSyncResponse", GroupSyncResponse{}));
  return out;
}

std::vector<WrittenRequest> expected_group_bodies() { return read_pairs("core/sync/testdata/group_bodies.txt"); }

std::string rewritten_group_body(std::string_view name, std::string_view text) {
  using Rewrite = std::string (*)(std::string_view);
  // Built on the first call and kept. The keys are views of string literals, which live as long as
  // the program. They must equal the names used in written_group_bodies(), so a new body type
  // needs an entry in both places.
  static const std::map<std::string_view, Rewrite> by_name{
      {"GroupKeyPackageCount", rewritten<GroupKeyPackageCount>},
      {"GroupKeyPackagesPublish", rewritten<GroupKeyPackagesPublish>},
      {"GroupKeyPackagesClaim", rewritten<GroupKeyPackagesClaim>},
      {"GroupKeyPackagesClaimed", rewritten<GroupKeyPackagesClaimed>},
      {"GroupCreateRequest", rewritten<GroupCreateRequest>},
      {"GroupCommitRequest", rewritten<GroupCommitRequest>},
      {"GroupMessageRequest", rewritten<GroupMessageRequest>},
      {"GroupMessageSent", rewritten<GroupMessageSent>},
      {"GroupLeaveRequest", rewritten<GroupLeaveRequest>},
      {"GroupSyncMessage", rewritten<GroupSyncMessage>},
      {"GroupSyncResponse", rewritten<GroupSyncResponse>},
  };
  auto found = by_name.find(name);
  // The name must match exactly, including case. An unknown one gives a "refused: " text instead
  // of an exception, so the caller gets a string in either case.
  return found == by_name.end() ? "refused: unknown body" : found->second(text);
}

}  // namespace gornbrim::testing
