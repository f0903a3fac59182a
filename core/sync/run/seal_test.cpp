/*
 * Exercises sealing and opening against a vault with two lists, with no server involved. Records
 * go through seal_record, are reshaped into what the server would store, and come back through
 * seal::open. For refusals, a stored record is either altered after sealing, which breaks its
 * binding, or forged with a matching AAD, so that only the checks beyond the tag can reject it.
 * The last tests cover the choice between two keys of one list, records that cannot be sealed, and
 * the keyring's own record, which is opened with Keyring::open instead.
 */
#include "core/sync/run/seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

#include "core/domain/codec.h"
#include "core/storage/sync_store_fixture.h"
#include "core/sync/keys/kdf.h"

namespace gornbrim::sync {
namespace sealing_test {

using gornbrim::testing::list_record;
using gornbrim::testing::task_record;
using gornbrim::testing::test_id;

const RecordId home = test_id(1);
const RecordId work = test_id(2);

// Fixed, because forged builds its AAD from this id and it must equal the one inside the secrets.
VaultId vault() {
  VaultId id{};
  id.fill(0x5a);
  return id;
}

MasterKey master(std::uint8_t fill) {
  std::array<std::uint8_t, key_size> bytes;
  bytes.fill(fill);
  return MasterKey::from_bytes(bytes);
}

// A vault whose keyring holds one key for `home` and one for `work`.
VaultSecrets secrets() {
  Keyring keyring;
  // Home goes in first; the keyring test relies on this order when it expects entry 1 to belong to
  // work.
  keyring.create_key(home).value();
  keyring.create_key(work).value();
  return VaultSecrets::create(vault(), master(7), std::move(keyring)).value();
}

// Has no list_id field, so it is sealed under the settings key and stored without a list.
Record settings_record(const RecordId &id) {
  Record record{id, RecordKind::Settings, {}};
  record.set("theme", std::string("lantern"), Hlc{.ms = 1000, .counter = 0, .node = 9});
  return record;
}

// What the server would store after accepting the push at base + 1.
api::StoredRecord stored_as_accepted(const api::PushRecord &pushed) {
  // The 77 can be any number here, since seal::open does not read that field.
  return {pushed.record_id, pushed.list_id, pushed.key_id, pushed.base_version + 1, 77, pushed.blob};
}

// The default base 0 gives a record stored at version 1. A failure to encode or seal throws from
// value() and fails the calling test.
api::StoredRecord sealed(const VaultSecrets &s, const Record &record, std::uint64_t base = 0) {
  auto encoded = codec::encode_record(record).value();
  return stored_as_accepted(seal::seal_record(s, record, encoded, base).value());
}

// Seals any plaintext as stored at `stored`'s place, under the key given, bypassing the checks
// seal_record makes: what another (faulty or hostile) device could upload.
api::StoredRecord forged(std::span<const std::uint8_t, key_size> key, const KeyId &key_id,
                         const api::StoredRecord &place, std::span<const std::uint8_t> plaintext) {
  // Record id, list and version stay those of the place; only the key id and the blob are
  // replaced.
  api::StoredRecord out = place;
  out.key_id = key_id;
  // The AAD names the same place and key id as the returned record, so the tag verifies if open
  // picks the same key, and a refusal must come from another check.
  const RecordAad aad{vault(), place.record_id, place.list_id, key_id, place.version};
  out.blob = Blob(envelope::seal(key, aad, plaintext).value());
  return out;
}

// A settings document renamed to a kind this build does not know ("Settings" and "Notebook"
// have the same length, so the CBOR stays well-formed).
std::vector<std::uint8_t> unknown_kind_document(const RecordId &id) {
  auto bytes = codec::encode_record(settings_record(id)).value();
  const std::string_view from = "Settings";
  // Only the first match is replaced, which is the kind, as the id is binary and the one field
  // holds "theme" and "lantern".
  auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
  EXPECT_NE(at, bytes.end());
  std::ranges::copy(std::string_view("Notebook"), at);
  return bytes;
}

TEST(SealOpen, EveryKindComesBackAsSealedUnderItsOwnKey) {
  const VaultSecrets s = secrets();
  const Record list = list_record(home, "Home", 1000);
  const Record task = task_record(test_id(3), home, "Milk", 1000);
  const Record settings = settings_record(test_id(4));
  for (const Record *record : {&list, &task, &settings}) {
    SCOPED_TRACE(name(record->kind));
    // Base 5 is sealed for version 6, and the stored record carries 6, so the AADs of both
    // directions agree.
    const api::StoredRecord stored = sealed(s, *record, 5);
    EXPECT_EQ(stored.version, 6u);
    EXPECT_EQ(stored.list_id, record->list_id());
    // The rule is spelled out again here instead of being taken from the code under test, so a
    // change on either side shows up.
    const bool list_key = record->kind != RecordKind::Settings;
    EXPECT_EQ(stored.key_id == s.settings_key_id(), !list_key);
    if (list_key) {
      EXPECT_EQ(stored.key_id, s.keyring().current(home)->key_id);
    }
    auto opened = seal::open(s, stored);
    ASSERT_TRUE(opened) << seal::reason(opened.error());
    EXPECT_EQ(std::get<Record>(*opened), *record);
  }
}

TEST(SealOpen, RefusesEveryRecordNotBoundToWhereItIsStored) {
  const VaultSecrets s = secrets();
  // Refers into the keyring of `s`, which is const and outlives the cases that use the key.
  const ListKey &home_key = *s.keyring().current(home)->key;
  const KeyId home_key_id = s.keyring().current(home)->key_id;
  const api::StoredRecord task = sealed(s, task_record(test_id(3), home, "Milk", 1000));
  const api::StoredRecord settings = sealed(s, settings_record(test_id(4)));
  // Has the same record id as `task`, so stored in its place it differs in the list field alone.
  const auto task_of_work = codec::encode_record(task_record(test_id(3), work, "Milk", 1000)).value();
  const auto garbage = std::vector<std::uint8_t>{0xff, 0x00, 0x12};
  const auto notebook = unknown_kind_document(test_id(4));
  const auto other_id_settings = codec::encode_record(settings_record(test_id(9))).value();
  const auto list_home = codec::encode_record(list_record(home, "Home", 1000)).value();
  // The blob was sealed with no list in its AAD. Settings records skip the keyring's list check,
  // so the tag is what refuses this one.
  api::StoredRecord settings_in_home = settings;
  settings_in_home.list_id = home;

  using OE = seal::OpenError;
  struct Case {
    std::string name;
    // Each record is built when its case runs; the lambdas borrow the locals above and must not
    // outlive this test.
    std::function<api::StoredRecord()> make;
    OE error;
  };
  const Case cases[] = {
      {"a settings record moved into a list", [&] { return settings_in_home; }, OE::AuthenticationFailed},
      {"a task moved to another list, whose key belongs to its first list",
       [&] {
         // The altered list would break the tag too, so expecting IdentityMismatch also pins that
         // the key's list is compared before decrypting.
         auto moved = task;
         moved.list_id = work;
         return moved;
       },
       OE::IdentityMismatch},
      {"a task moved out of every list",
       [&] {
         // An absent list is unequal to the key entry's list, so this stops at the same check as
         // the move to work.
         auto moved = task;
         moved.list_id.reset();
         return moved;
       },
       OE::IdentityMismatch},
      {"a stored key id unlike the blob's",
       [&] {
         // Both key ids are in the keyring, so this is the disagreement with the blob and not a
         // failed lookup.
         auto changed = task;
         changed.key_id = s.keyring().current(work)->key_id;
         return changed;
       },
       OE::AuthenticationFailed},
      {"a key id the keyring lacks",
       [&] { return forged(home_key.bytes(), KeyId(KeyId::Bytes{0xee}), task, list_home); }, OE::UnknownKey},
      {"the master key's id",
       [&] { return forged(s.master_key().bytes(), s.master_key_id(), settings, other_id_settings); }, OE::UnknownKey},
      {"another version",
       [&] {
         // Sealed for version 1 and presented as 2: the AAD no longer matches.
         auto changed = task;
         changed.version += 1;
         return changed;
       },
       OE::AuthenticationFailed},
      {"another record id",
       [&] {
         auto changed = settings;
         changed.record_id = test_id(8);
         return changed;
       },
       OE::AuthenticationFailed},
      {"a flipped tag bit",
       [&] {
         auto changed = task;
         changed.blob.bytes.back() ^= 1;
         return changed;
       },
       OE::AuthenticationFailed},
      {"a blob too short for an envelope",
       [&] {
         auto changed = task;
         changed.blob.bytes.resize(40);
         return changed;
       },
       OE::AuthenticationFailed},
      {"an empty blob",
       [&] {
         // There is no key id to read from an empty blob, so open stops before it chooses a key.
         auto changed = settings;
         changed.blob.bytes.clear();
         return changed;
       },
       OE::AuthenticationFailed},
      {"a plaintext that is no record", [&] { return forged(home_key.bytes(), home_key_id, task, garbage); },
       OE::AuthenticationFailed},
      {"a task sealed under its stored list whose fields name another",
       [&] { return forged(home_key.bytes(), home_key_id, task, task_of_work); }, OE::IdentityMismatch},
      {"a record whose own id is another",
       [&] { return forged(s.settings_key().bytes(), s.settings_key_id(), settings, other_id_settings); },
       OE::IdentityMismatch},
      {"a list sealed with the settings key",
       [&] {
         // Id and list both match the decoded list, whose list is itself. Only the kind check is
         // left to refuse it, as a list must not come from the settings key.
         api::StoredRecord place = settings;
         place.record_id = home;
         place.list_id = home;
         return forged(s.settings_key().bytes(), s.settings_key_id(), place, list_home);
       },
       OE::IdentityMismatch},
      {"a settings record sealed with a list key",
       [&] {
         // The key belongs to home and the place names home, so decryption succeeds; the decoded
         // record then has no list and a kind that needs the settings key.
         api::StoredRecord place = settings;
         place.list_id = home;
         auto bytes = codec::encode_record(settings_record(test_id(4))).value();
         return forged(home_key.bytes(), home_key_id, place, bytes);
       },
       OE::IdentityMismatch},
      {"an unknown kind sealed with a list key",
       [&] {
         // An unknown kind reveals no list to compare, so a list key is refused even when the key
         // and the place agree.
         api::StoredRecord place = settings;
         place.list_id = home;
         return forged(home_key.bytes(), home_key_id, place, notebook);
       },
       OE::IdentityMismatch},
      {"an unknown kind in a list, under the settings key",
       [&] { return forged(s.settings_key().bytes(), s.settings_key_id(), settings_in_home, notebook); },
       OE::IdentityMismatch},
      {"an unknown kind whose own id is another",
       [&] {
         // The document carries id 4 and is stored under id 8, with a tag made for 8, so only the
         // id comparison can notice.
         api::StoredRecord place = settings;
         place.record_id = test_id(8);
         return forged(s.settings_key().bytes(), s.settings_key_id(), place, notebook);
       },
       OE::IdentityMismatch},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto opened = seal::open(s, c.make());
    // Ends the whole test at the first record that opens, since reading the error of a success
    // would be invalid; the trace names the case.
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error(), c.error);
  }
}

TEST(SealOpen, AnUnknownKindUnderTheSettingsKeyIsKeptWithItsBytes) {
  const VaultSecrets s = secrets();
  const auto notebook = unknown_kind_document(test_id(4));
  // Sealed only to obtain a place at version 12 (base 11); forged then swaps in the renamed
  // document.
  api::StoredRecord place = sealed(s, settings_record(test_id(4)), 11);
  auto opened = seal::open(s, forged(s.settings_key().bytes(), s.settings_key_id(), place, notebook));
  ASSERT_TRUE(opened) << seal::reason(opened.error());
  const auto &unknown = std::get<UnknownRecord>(*opened);
  EXPECT_EQ(unknown.id, test_id(4));
  EXPECT_EQ(unknown.kind, "Notebook");
  // The full document must survive unchanged, not a re-encoding of the parts that were understood.
  EXPECT_EQ(unknown.data, notebook);
  EXPECT_EQ(unknown.version, 12u);
}

TEST(SealOpen, ReasonTextsAreTheOnesRejectionsCarry) {
  // Literals, not the shared constants, so that rewording a constant fails here.
  EXPECT_EQ(seal::reason(seal::OpenError::UnknownKey), "unknown key");
  EXPECT_EQ(seal::reason(seal::OpenError::AuthenticationFailed), "authentication failed");
  EXPECT_EQ(seal::reason(seal::OpenError::IdentityMismatch), "identity mismatch");
}

TEST(SealRecord, AListWithTwoKeysSealsWithTheNewerAndStillOpensTheOlder) {
  VaultSecrets s = secrets();
  const Record task = task_record(test_id(3), home, "Milk", 1000);
  // Must be sealed before the second key is created, while home's first key is still the current
  // one.
  const api::StoredRecord old_sealed = sealed(s, task);
  // Changes the keyring inside `s`, which is why `s` is not const here.
  const KeyId newer = s.keyring().create_key(home).value();
  const api::StoredRecord new_sealed = sealed(s, task);
  EXPECT_NE(old_sealed.key_id, newer);
  EXPECT_EQ(new_sealed.key_id, newer);
  for (const auto &stored : {old_sealed, new_sealed}) {
    // Opening goes by the key id in the blob, not by the list's current key, so the older record
    // stays readable as long as its key is in the keyring.
    auto opened = seal::open(s, stored);
    ASSERT_TRUE(opened) << seal::reason(opened.error());
    EXPECT_EQ(std::get<Record>(*opened), task);
  }
}

TEST(SealRecord, AListOrTaskWithoutAListOrWithoutAKeyIsRefused) {
  const VaultSecrets s = secrets();
  Record orphan = task_record(test_id(3), home, "Milk", 1000);
  // Without this field the task has no list, and seal_record gives up before it looks for a key.
  orphan.fields.erase("list_id");
  const auto orphan_bytes = codec::encode_record(orphan).value();
  EXPECT_EQ(seal::seal_record(s, orphan, orphan_bytes, 0).error(), SyncError::of(SyncError::Kind::Inconsistent));

  // List 6 has no key in the keyring, so the lookup of its current key comes back empty and is
  // reported as an encryption failure.
  const Record keyless = task_record(test_id(3), test_id(6), "Milk", 1000);
  const auto keyless_bytes = codec::encode_record(keyless).value();
  auto refused = seal::seal_record(s, keyless, keyless_bytes, 0);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "crypto: encryption failed");
}

TEST(SealKeyring, VersionZeroGivesBaseZeroAndSealsForVersionOne) {
  const VaultSecrets s = secrets();
  // Version 0 must open at 1 and version 41 at 42.
  for (std::uint64_t v : {std::uint64_t{0}, std::uint64_t{41}}) {
    SCOPED_TRACE(v);
    const api::PushRecord pushed = seal::seal_keyring(s, v).value();
    EXPECT_EQ(pushed.record_id, KEYRING_RECORD_ID);
    EXPECT_EQ(pushed.record_id.fmt(), "6b657972-696e-4000-8000-6b657972696e");
    EXPECT_FALSE(pushed.list_id);
    EXPECT_EQ(pushed.key_id, s.master_key_id());
    EXPECT_EQ(pushed.base_version, v);

    RecordAad aad{vault(), KEYRING_RECORD_ID, std::nullopt, s.master_key_id(), v + 1};
    // Goes through the keyring's own open, because seal::open would answer UnknownKey for the
    // master key's id.
    auto opened = Keyring::open(s.master_key(), aad, pushed.blob.bytes);
    ASSERT_TRUE(opened) << message(opened.error());
    ASSERT_EQ(opened->size(), 2u);
    EXPECT_EQ(opened->entries()[1].list_id, work);
    // The base version itself must not open the blob, which shows that the version is bound and
    // really raised by one.
    aad.version = v;
    EXPECT_FALSE(Keyring::open(s.master_key(), aad, pushed.blob.bytes));
  }
}

}  // namespace sealing_test
}  // namespace gornbrim::sync
