/*
 * Exercises the keyring both as a container and as a sealed format. Ids and keys are built from
 * small numbers, so a failing comparison can be traced to its entry, and the fixture supplies one
 * master key and one set of associated data for sealing and opening. Malformed plaintexts are
 * sealed in valid envelopes to reach the keyring's own parser behind decryption. Wipe recorders
 * are placed so that they cover only the step under test.
 */
#include "core/sync/keys/keyring.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/support/random_source.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The number goes big-endian into the first two bytes: 0x0107 gives 01 07 and then zeros.
RecordId list(std::uint16_t n) {
  RecordId::Bytes bytes{};
  bytes[0] = static_cast<std::uint8_t>(n >> 8);
  bytes[1] = static_cast<std::uint8_t>(n);
  return RecordId(bytes);
}

// Uses the last two bytes, where list() uses the first two, so ids made from the same non-zero
// number differ and swapped fields would show up.
KeyId key_id(std::uint16_t n) {
  KeyId::Bytes bytes{};
  bytes[14] = static_cast<std::uint8_t>(n >> 8);
  bytes[15] = static_cast<std::uint8_t>(n);
  return KeyId(bytes);
}

ListKey list_key(std::uint8_t fill) {
  std::array<std::uint8_t, key_size> bytes;
  bytes.fill(fill);
  return ListKey::from_storage(bytes);
}

struct KeyringFixture : ::testing::Test {
  // Built by a lambda because a MasterKey has no default constructor and from_bytes needs a
  // writable array, which it zeroes.
  MasterKey master = [] {
    std::array<std::uint8_t, key_size> bytes;
    bytes.fill(0x4D);
    return MasterKey::from_bytes(bytes);
  }();
  RecordAad aad;

  KeyringFixture() {
    // The values are arbitrary, but sealing and opening must use the same ones; a changed version
    // alone makes opening fail.
    aad.vault_id.fill(0x56);
    aad.record_id = list(0xFFFF);
    aad.key_id = key_id(0x1D);
    aad.version = 3;
  }

  // Key ids are distinct, so each insert succeeds, while lists repeat every 50 entries. Key bytes
  // wrap at 256: entries 0 and 256 hold equal keys under different ids.
  Keyring filled(std::size_t n) {
    Keyring keyring;
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_TRUE(keyring.insert(list(static_cast<std::uint16_t>(i % 50)), key_id(static_cast<std::uint16_t>(i)),
                                 list_key(static_cast<std::uint8_t>(i))));
    }
    return keyring;
  }
  // A plaintext sealed as a proper envelope: only what lies behind the padding is wrong.
  std::expected<Keyring, CryptoError> open_plaintext(const Bytes &plaintext) {
    auto env = envelope::seal(master.bytes(), aad, plaintext);
    EXPECT_TRUE(env.has_value());
    return Keyring::open(master, aad, *env);
  }
};

TEST_F(KeyringFixture, AnEmptyKeyringSealsTo313BytesAndOpensEmpty) {
  auto env = Keyring().seal(master, aad);
  ASSERT_TRUE(env.has_value());
  // The 7-byte plaintext is padded to 256, and the envelope adds 57 bytes around it.
  EXPECT_EQ(env->size(), 313u);
  auto plaintext = envelope::open(master.bytes(), aad, *env);
  ASSERT_TRUE(plaintext.has_value());
  EXPECT_TRUE(std::ranges::equal(plaintext->span(), Bytes{'G', 'B', 'K', 'R', 0x01, 0x00, 0x00}));
  auto opened = Keyring::open(master, aad, *env);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ(opened->size(), 0u);
}

TEST_F(KeyringFixture, SealsAndOpensEveryEntryInOrderUpTo767) {
  Keyring keyring = filled(767);
  auto env = keyring.seal(master, aad);
  ASSERT_TRUE(env.has_value());
  // 7 + 64 × 767 = 49095 bytes pad to 49152, plus the same 57 bytes of envelope.
  EXPECT_EQ(env->size(), 49209u);
  auto opened = Keyring::open(master, aad, *env);
  ASSERT_TRUE(opened.has_value());
  ASSERT_EQ(opened->size(), 767u);
  // Compared index by index, because a changed order could change which key is current for a list.
  for (std::size_t i = 0; i < 767; ++i) {
    const KeyringEntry &a = keyring.entries()[i], &b = opened->entries()[i];
    ASSERT_EQ(a.list_id, b.list_id);
    ASSERT_EQ(a.key_id, b.key_id);
    ASSERT_TRUE(std::ranges::equal(a.key.bytes(), b.key.bytes()));
  }
  RecordAad next = aad;
  ++next.version;
  EXPECT_EQ(message(Keyring::open(master, next, *env).error()), "decryption failed");
}

TEST_F(KeyringFixture, CreateKeyStopsAt767AndSealStopsBeyondIt) {
  // Leaves room for exactly one more. list(7) already has entries here, so the new key must also
  // win over older ones.
  Keyring keyring = filled(766);
  auto id = keyring.create_key(list(7));
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(keyring.current(list(7))->key_id, *id);
  EXPECT_EQ(message(keyring.create_key(list(7)).error()), "encryption failed");
  EXPECT_EQ(keyring.size(), 767u);

  ASSERT_TRUE(keyring.insert(list(8), key_id(9999), list_key(1)));  // insert has no limit
  testing::WipeRecorder recorder;
  // 768 entries need 49159 bytes, more than the largest padded size of 49152.
  EXPECT_EQ(message(keyring.seal(master, aad).error()), "encryption failed");
  EXPECT_TRUE(recorder.freed().empty());  // refused before any plaintext was written
  EXPECT_EQ(keyring.size(), 768u);
}

TEST_F(KeyringFixture, CurrentIsTheNewestKeyOfAListAndGetFindsOlderOnes) {
  Keyring keyring;
  auto first = keyring.create_key(list(1));
  auto other = keyring.create_key(list(2));
  auto second = keyring.create_key(list(1));
  ASSERT_TRUE(first && other && second);
  // Looked up after the last create_key, since a further addition could move the entries that
  // these pointers lead to.
  auto current = keyring.current(list(1));
  ASSERT_TRUE(current.has_value());
  EXPECT_EQ(current->key_id, *second);
  // Compares addresses: both lookups must lead to the same stored entry, not to equal copies.
  EXPECT_EQ(current->key, keyring.get(*second));
  ASSERT_NE(keyring.get(*first), nullptr);
  EXPECT_FALSE(std::ranges::equal(keyring.get(*first)->bytes(), current->key->bytes()));
  EXPECT_FALSE(keyring.current(list(3)).has_value());
  EXPECT_EQ(keyring.get(key_id(1)), nullptr);
}

TEST_F(KeyringFixture, InsertKeepsTheKnownEntryAndAbsorbCountsWhatIsNew) {
  Keyring keyring;
  ASSERT_TRUE(keyring.insert(list(1), key_id(1), list_key(0x11)));
  ASSERT_TRUE(keyring.insert(list(2), key_id(2), list_key(0x22)));
  {
    testing::WipeRecorder recorder;
    EXPECT_FALSE(keyring.insert(list(9), key_id(1), list_key(0x99)));  // another list, same id
    // The recorder's scope holds just the refused insert, so the one 32-byte block is the offered
    // key.
    EXPECT_EQ(recorder.count(key_size), 1u);
    EXPECT_TRUE(recorder.all_zeroed());
  }
  EXPECT_EQ(keyring.get(key_id(1))->bytes()[0], 0x11);
  EXPECT_FALSE(keyring.current(list(9)).has_value());

  // Only the middle entry is new. Ids 1 and 2 are known, so absorb must carry on past a refusal at
  // either end.
  Keyring pulled;
  pulled.insert(list(1), key_id(1), list_key(0x11));
  pulled.insert(list(3), key_id(3), list_key(0x33));
  pulled.insert(list(2), key_id(2), list_key(0x22));
  EXPECT_EQ(keyring.absorb(std::move(pulled)), 1u);
  EXPECT_EQ(keyring.size(), 3u);
  EXPECT_EQ(keyring.entries().back().key_id, key_id(3));
}

TEST_F(KeyringFixture, CreateKeyLeavesTheKeyringAsItWasWhenTheEntropySourceFails) {
  Keyring keyring = filled(2);
  // Installed after the keyring is filled. create_key then fails at the key id, its first random
  // value, and seal fails because it needs random bytes too.
  testing::FailingRandom failing;
  EXPECT_EQ(message(keyring.create_key(list(1)).error()), "system random number generator failed");
  EXPECT_EQ(keyring.size(), 2u);
  EXPECT_EQ(keyring.seal(master, aad).error(), CryptoError::Rng);
}

TEST_F(KeyringFixture, RefusesPlaintextsThatAreNotExactlyAKeyring) {
  // `count` is what the header claims and `entries` is how much body follows, so the two can be
  // made to disagree.
  auto plaintext = [](std::string_view magic, std::uint8_t version, std::uint16_t count, std::size_t entries) {
    Bytes p(magic.begin(), magic.end());
    p.push_back(version);
    p.push_back(static_cast<std::uint8_t>(count >> 8));
    p.push_back(static_cast<std::uint8_t>(count));
    p.resize(p.size() + 64 * entries, 0x3C);
    return p;
  };
  struct Case {
    const char *what;
    Bytes plaintext;
    bool accepted;
  };
  // 70 bytes where a count of 1 requires 71; the next plaintext has 72.
  Bytes short_by_one = plaintext("GBKR", 1, 1, 1);
  short_by_one.pop_back();
  Bytes one_extra = plaintext("GBKR", 1, 1, 1);
  one_extra.push_back(0);
  // Every body byte is 0x3C, so the two entries of the accepted case share one key id; this pins
  // that open keeps repeats. "six bytes" ends one byte short of a full header.
  for (const Case &c : std::initializer_list<Case>{
           {"count 2, three entries", plaintext("GBKR", 1, 2, 3), false},
           {"count 3, two entries", plaintext("GBKR", 1, 3, 2), false},
           {"magic", plaintext("GBKS", 1, 1, 1), false},
           {"version", plaintext("GBKR", 2, 1, 1), false},
           {"an entry one byte short", short_by_one, false},
           {"a byte after the entries", one_extra, false},
           {"six bytes", Bytes{'G', 'B', 'K', 'R', 1, 0}, false},
           {"nothing", Bytes{}, false},
           {"two entries with one key id", plaintext("GBKR", 1, 2, 2), true},
       }) {
    testing::WipeRecorder recorder;
    auto opened = open_plaintext(c.plaintext);
    EXPECT_EQ(opened.has_value(), c.accepted) << c.what;
    if (c.accepted) {
      EXPECT_EQ(opened->size(), 2u);
    } else {
      EXPECT_EQ(message(opened.error()), "malformed encrypted data") << c.what;
    }
    // Replacing the result drops an accepted keyring now, so its keys are wiped while the recorder
    // is still watching.
    opened = std::unexpected(CryptoError::Malformed);
    EXPECT_TRUE(recorder.all_zeroed()) << c.what;
  }
}

TEST_F(KeyringFixture, EveryKeyAndPlaintextIsWipedOnTheWay) {
  auto env = filled(3).seal(master, aad);
  ASSERT_TRUE(env.has_value());
  // Starts after sealing, so the blocks freed by filled(3) and seal are not counted.
  testing::WipeRecorder recorder;
  {
    auto opened = Keyring::open(master, aad, *env);
    ASSERT_TRUE(opened.has_value());
  }
  // Three entries make 7 + 192 = 199 bytes, padded to 256.
  EXPECT_EQ(recorder.count(256), 1u);       // the padded plaintext
  // One block for each entry; a higher count would point to an extra copy of a key made while
  // parsing.
  EXPECT_EQ(recorder.count(key_size), 3u);  // the three keys read from it
  EXPECT_TRUE(recorder.all_zeroed());
}

}  // namespace
}  // namespace gornbrim::sync
