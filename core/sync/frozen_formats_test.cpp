// Stored and sent formats that must never change: from fixed inputs, every derived key and id,
// a wrapped master key, an envelope, a sealed keyring, a recovery key's text and keys, a device
// key and the five signed messages with their signatures, and a pairing's public keys, pair key,
// code and wrapped master key, byte for byte as computed apart from this code
// (testdata/frozen_formats.py). A changed label or layout fails here; so does a label table in
// FORMAT.md that is not the code's.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "core/sync/account/pairing.h"
#include "core/sync/keys/device.h"
#include "core/sync/keys/envelope.h"
#include "core/sync/keys/kdf.h"
#include "core/sync/keys/keyring.h"
#include "core/sync/keys/labels.h"
#include "core/sync/keys/recovery.h"
#include "core/sync/keys/wrap.h"
#include "core/sync/protocol/api.h"
#include "tests/support/hex.h"
#include "tests/support/random_source.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Maps each name to its bytes from lines of the form name:hex, split at the first colon; a line
// without a colon is skipped and a repeated name keeps its last value. A file that cannot be
// opened gives an empty map rather than an error.
std::map<std::string, Bytes> frozen() {
  std::map<std::string, Bytes> values;
  std::ifstream in(testing::source_path("core/sync/testdata/frozen_formats.txt"));
  for (std::string line; std::getline(in, line);) {
    auto colon = line.find(':');
    if (colon != std::string::npos) values[line.substr(0, colon)] = testing::from_hex(line.substr(colon + 1));
  }
  return values;
}

// Gives N bytes that rise by one from start, so each position holds its own value and moved or
// reversed bytes show in the results. For example, counting_from<16>(0xA0) is A0, A1 and so on to
// AF.
template <std::size_t N>
std::array<std::uint8_t, N> counting_from(std::uint8_t start) {
  std::array<std::uint8_t, N> bytes;
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(start + i);
  return bytes;
}

Bytes bytes_of(std::span<const std::uint8_t> s) { return Bytes(s.begin(), s.end()); }

TEST(FrozenFormats, FixedInputsGiveTheCommittedBytes) {
  auto expected = frozen();
  // Eight names are compared in this test, fourteen in the next and five by the pairing tests, 27
  // in all. Change this number whenever an entry is added or removed; it also stops the test when
  // the file could not be read.
  ASSERT_EQ(expected.size(), 27u);

  auto master_bytes = counting_from<32>(0x00);
  MasterKey master = MasterKey::from_bytes(master_bytes);
  auto [master_key_id, settings_key_id] = kdf::derived_key_ids(master);
  SettingsKey settings_key = kdf::derive_settings_key(master);
  EXPECT_EQ(bytes_of(master_key_id.bytes()), expected["master_key_id"]);
  EXPECT_EQ(bytes_of(settings_key_id.bytes()), expected["settings_key_id"]);
  EXPECT_EQ(bytes_of(settings_key.bytes()), expected["settings_key"]);

  auto salt = counting_from<16>(0x10);
  // The passphrase spells its accented letter as a plain e followed by a combining accent, so the
  // committed keys also pin how such text is turned into bytes.
  auto keys = kdf::derive_passphrase_keys(Passphrase::create("Cafe\u0301 lantern 42!"), salt, kdf::new_account_params);
  ASSERT_TRUE(keys.has_value());
  EXPECT_EQ(bytes_of(keys->auth_key.bytes()), expected["auth_key"]);
  EXPECT_EQ(bytes_of(keys->kek_pw.bytes()), expected["kek_pw"]);

  // Wrapping and sealing draw random bytes, so their output can be compared only while the draws
  // are fixed. The counter is put back to 0x40 before each later seal, which keeps every expected
  // value independent of how many bytes the step before it drew.
  testing::CountingRandom nonces(0x40);
  auto wrapped = wrap::wrap_master_key(keys->kek_pw.bytes(), master, WrapPurpose::MkPw);
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_EQ(bytes_of(*wrapped), expected["wrapped_master_key"]);

  // The ids start at different values and the version has eight different bytes, so two swapped
  // fields, a shortened version or another byte order would alter the envelope.
  RecordAad aad{.vault_id = counting_from<16>(0xA0),
                .record_id = RecordId(counting_from<16>(0xB0)),
                .list_id = RecordId(counting_from<16>(0xC0)),
                .key_id = settings_key_id,
                .version = 0x0102030405060708};
  std::string_view plaintext = "frozen format";
  nonces.restart(0x40);
  auto env = envelope::seal(settings_key.bytes(), aad,
                            {reinterpret_cast<const std::uint8_t *>(plaintext.data()), plaintext.size()});
  ASSERT_TRUE(env.has_value());
  EXPECT_EQ(*env, expected["envelope"]);

  Keyring keyring;
  // The counting bytes here only give the arrays their size; fill overwrites them, leaving two
  // keys that are easy to tell apart.
  auto key_a = counting_from<32>(0), key_b = counting_from<32>(0);
  key_a.fill(0x5A);
  key_b.fill(0xA5);
  // The list with the higher id goes in first, so the committed bytes also pin the order in which
  // the keyring writes its entries.
  keyring.insert(RecordId(counting_from<16>(0xC0)), KeyId(counting_from<16>(0xE0)), ListKey::from_storage(key_a));
  keyring.insert(RecordId(counting_from<16>(0xB0)), KeyId(counting_from<16>(0xF0)), ListKey::from_storage(key_b));
  // Unlike the envelope above, this has no list id, so both the present and the absent form are
  // covered.
  RecordAad keyring_aad{.vault_id = aad.vault_id,
                        .record_id = aad.record_id,
                        .list_id = std::nullopt,
                        .key_id = master_key_id,
                        .version = 1};
  nonces.restart(0x40);
  auto sealed_keyring = keyring.seal(master, keyring_aad);
  ASSERT_TRUE(sealed_keyring.has_value());
  EXPECT_EQ(*sealed_keyring, expected["keyring"]);
}

// A name missing from the file reads as empty bytes through operator[], so its comparison fails
// instead of being passed over.
TEST(FrozenFormats, RecoveryAndDeviceKeysAndSignedMessagesGiveTheCommittedBytes) {
  auto expected = frozen();

  auto recovery_bytes = counting_from<16>(0x60);
  RecoveryKey recovery = RecoveryKey::from_bytes(recovery_bytes);
  EXPECT_EQ(bytes_of(recovery.display().span()), expected["recovery_text"]);
  RecoveryKeys recovery_keys = recovery.derive();
  EXPECT_EQ(bytes_of(recovery_keys.auth_key.bytes()), expected["recovery_auth_key"]);
  EXPECT_EQ(bytes_of(recovery_keys.kek_rk.bytes()), expected["kek_rk"]);

  auto seed = counting_from<32>(0x80);
  DeviceKey device = DeviceKey::from_seed(seed);
  EXPECT_EQ(bytes_of(device.public_key()), expected["device_public_key"]);

  const auto vault_id = counting_from<16>(0xA0);
  const auto device_id = counting_from<16>(0xD0);
  // The value needs more than 32 bits, so a timestamp narrowed on its way into a message would
  // show.
  const std::int64_t when = 1767225600123;
  // In UTF-8 the token has 13 characters but 14 bytes, and the message is given the byte count.
  const std::string_view token = "refresh-t\u00f6ken";
  const auto salt = counting_from<16>(0x10);
  const std::pair<std::string, crypto::SecretBuffer> messages[] = {
      {"device_login", api::device_login_message(device.public_key(), when)},
      {"refresh",
       api::refresh_message(device_id, {reinterpret_cast<const std::uint8_t *>(token.data()), token.size()}, when)},
      {"reset", api::reset_message(vault_id, device_id, when, salt, kdf::new_account_params, expected["auth_key"],
                                   expected["wrapped_master_key"], expected["master_key_id"])},
      {"reset_start", api::reset_start_message(device_id, when)},
      {"cancel_vault_reset", api::cancel_vault_reset_message(device_id, when)},
  };
  for (const auto &[name, message] : messages) {
    SCOPED_TRACE(name);
    EXPECT_EQ(bytes_of(message.span()), expected[name + "_message"]);
    // Ed25519 signatures are deterministic, so they can be frozen without fixing any random draws.
    // The message is compared first, which tells a changed layout from a changed signature.
    auto signature = device.sign(message.span());
    EXPECT_EQ(bytes_of(signature), expected[name + "_signature"]);
  }
}

TEST(FrozenFormats, BothSidesOfAPairingDeriveTheCommittedSession) {
  auto expected = frozen();
  testing::CountingRandom draws(0x20);
  auto new_device = PairingKey::generate();
  // The draws start at 0x20 for the new device's key and at 0x60 for the existing one's. The test
  // after this one uses the same starts, which is why both can compare against the same entries.
  draws.restart(0x60);
  auto existing = PairingKey::generate();
  ASSERT_TRUE(new_device && existing);
  EXPECT_EQ(bytes_of(new_device->public_key()), expected["new_pairing_public_key"]);
  EXPECT_EQ(bytes_of(existing->public_key()), expected["existing_pairing_public_key"]);

  const auto &new_public = new_device->public_key();
  const auto &existing_public = existing->public_key();
  // Each side passes its own key and the other's public key, then both public keys in one shared
  // order, new before existing.
  auto on_new = PairingSession::derive(*new_device, existing_public, new_public, existing_public);
  auto on_existing = PairingSession::derive(*existing, new_public, new_public, existing_public);
  ASSERT_TRUE(on_new && on_existing);
  for (const PairingSession *session : {&*on_new, &*on_existing}) {
    EXPECT_EQ(bytes_of(session->pair_key()), expected["pair_key"]);
    EXPECT_EQ(Bytes(session->code().begin(), session->code().end()), expected["pair_code"]);
  }

  auto master_bytes = counting_from<32>(0x00);
  const MasterKey master = MasterKey::from_bytes(master_bytes);
  draws.restart(0x40);
  auto wrapped = on_existing->wrap_master_key(master);
  ASSERT_TRUE(wrapped.has_value());
  EXPECT_EQ(bytes_of(*wrapped), expected["pair_wrapped_master_key"]);
}

// The same session reached through the two sides, so each side feeds the salt in the same order.
TEST(FrozenFormats, BothSidesOfAPairingReachTheCommittedSessionThroughTheirOwnSteps) {
  auto expected = frozen();
  testing::CountingRandom draws(0x20);  // pairing key 0x20…, device key 0x40…, session 0x60…
  auto new_device = NewDeviceSide::start("Mac", api::Platform::Macos);
  ASSERT_TRUE(new_device.has_value());
  EXPECT_EQ(bytes_of(new_device->pair_qr().pairing_key), expected["new_pairing_public_key"]);
  draws.restart(0x60);  // the existing side's own key
  // The payload passes through its encoded text, as it would between two devices, so encoding and
  // reading it are exercised too.
  auto scan = ExistingSide::scan(api::encode(new_device->pair_qr()).value());
  ASSERT_TRUE(scan.has_value());
  // The new side is moved in here, so its public key had to be compared before this call.
  auto step = NewDeviceSide::receive(std::move(*new_device), scan->hello, 0);
  ASSERT_TRUE(step.has_value());
  // std::get throws when the step is any other kind, which fails the test. The references taken
  // from here on point into step and scan, so both must outlive them.
  const auto &waiting = std::get<PairStep::Waiting>(step->step);
  const auto hello = api::read_pair_payload(scan->hello).value();
  EXPECT_EQ(bytes_of(std::get<api::PairHello>(hello).pairing_key), expected["existing_pairing_public_key"]);

  const PairingSession &on_new = *waiting.side.session();
  const PairingSession &on_existing = scan->side.session();
  for (const PairingSession *session : {&on_new, &on_existing}) {
    EXPECT_EQ(bytes_of(session->pair_key()), expected["pair_key"]);
    EXPECT_EQ(Bytes(session->code().begin(), session->code().end()), expected["pair_code"]);
  }
  EXPECT_EQ(Bytes(waiting.code.begin(), waiting.code.end()), expected["pair_code"]);
}

}  // namespace
}  // namespace gornbrim::sync

namespace gornbrim::sync {
namespace {

// FORMAT.md's label table, row by row: the label in backquotes and its length.
std::vector<std::pair<std::string, std::size_t>> documented_labels() {
  std::ifstream in(testing::source_path("core/sync/FORMAT.md"));
  std::vector<std::pair<std::string, std::size_t>> rows;
  bool in_table = false;
  for (std::string line; std::getline(in, line);) {
    // Any second-level heading opens or closes the table; a deeper one, starting with three
    // hashes, leaves the state as it is.
    if (line.starts_with("## ")) in_table = line == "## Labels";
    if (!in_table || !line.starts_with("| `")) continue;
    // Position 3 is just past the opening backquote. In a row such as | `abc` | 3 | the closing
    // backquote is at 6 and the bars at 8 and 12, giving the label abc and the length 3.
    const auto close = line.find('`', 3);
    const auto bar = line.find('|', close);
    const auto next = line.find('|', bar + 1);
    // All three are tested because a missing bar makes bar + 1 wrap to 0, and next then finds the
    // bar that opens the row.
    if (close == std::string::npos || bar == std::string::npos || next == std::string::npos) {
      ADD_FAILURE() << "unreadable row: " << line;
      continue;
    }
    // stoul skips the leading space and throws when the cell does not begin with a number, which
    // also fails the test.
    rows.emplace_back(line.substr(3, close - 3), std::stoul(line.substr(bar + 1, next - bar - 1)));
  }
  return rows;
}

// Comparing whole vectors makes a missing, extra or reordered row fail as well as a wrong length.
// Lengths are in bytes.
TEST(FormatDocument, ItsLabelTableIsTheCodesInOrderWithTheirLengths) {
  std::vector<std::pair<std::string, std::size_t>> code;
  for (std::string_view label : labels::all) code.emplace_back(std::string(label), label.size());
  EXPECT_EQ(documented_labels(), code);
}

}  // namespace
}  // namespace gornbrim::sync
