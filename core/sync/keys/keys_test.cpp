/*
 * Checks keys, passphrases and error texts by their visible effects: what a call leaves in the
 * caller's buffer, which bytes the new object holds, how it prints and what its memory contains
 * when released. The tests about released memory create a WipeRecorder first, let the keys or
 * passphrases die in an inner block and only then read the records, so that order has to stay.
 * Replacement random sources give the generators either predictable bytes or a failure.
 */
#include "core/sync/keys/keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "tests/support/random_source.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::ranges::all_of(bytes, [](std::uint8_t b) { return b == 0; });
}

// One check shared by seven key types: the array handed over must end as zeros, and the key must
// hold what the array contained. The trace carries the type's name, since a failure would
// otherwise point to the same line for each of them.
template <class Key>
void expect_from_storage_takes_and_wipes() {
  SCOPED_TRACE(Key::type_name);
  std::array<std::uint8_t, key_size> stored;
  // The values run 1, 2, … 32, so no byte starts as zero and an unwiped one cannot pass for a
  // wiped one. Being distinct, they also reveal bytes stored in the wrong order.
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<std::uint8_t>(i + 1);
  // Copied before from_storage runs, because afterwards the original holds only zeros.
  std::array<std::uint8_t, key_size> expected = stored;
  Key key = Key::from_storage(stored);
  EXPECT_TRUE(all_zero(stored));
  EXPECT_TRUE(std::ranges::equal(key.bytes(), expected));
}

TEST(Keys, FromStorageAndFromBytesLeaveTheCallersArrayAllZeros) {
  expect_from_storage_takes_and_wipes<MasterKey>();
  expect_from_storage_takes_and_wipes<SettingsKey>();
  expect_from_storage_takes_and_wipes<ListKey>();
  expect_from_storage_takes_and_wipes<Kek>();
  expect_from_storage_takes_and_wipes<AuthKey>();
  expect_from_storage_takes_and_wipes<RecoveryAuthKey>();
  expect_from_storage_takes_and_wipes<BackupKey>();

  std::array<std::uint8_t, key_size> given;
  given.fill(0x77);
  MasterKey master = MasterKey::from_bytes(given);
  EXPECT_TRUE(all_zero(given));
  EXPECT_EQ(master.bytes()[31], 0x77);
}

// The inner block ends before the records are read, so both keys have been destroyed by then.
TEST(Keys, EveryKeyIsWipedWhenDroppedAndMovesWithoutACopy) {
  testing::WipeRecorder recorder;
  {
    auto master = MasterKey::generate();
    ASSERT_TRUE(master.has_value());
    MasterKey moved = std::move(*master);
    auto list = ListKey::generate();
    ASSERT_TRUE(list.has_value());
  }
  // One block for the master key and one for the list key. Moving the master key must hand its
  // block over: a copy would be freed as well and make the count 3. The next line rules out
  // recorded blocks of other sizes.
  EXPECT_EQ(recorder.count(key_size), 2u);
  EXPECT_EQ(recorder.freed().size(), 2u);
  EXPECT_TRUE(recorder.all_zeroed());
}

// The order of the two calls matters. The master key draws 32 bytes starting at 0x10, that is 0x10
// … 0x2F, so the id drawn after it starts at 0x30. The block ends the counting source before the
// failing one takes its place.
TEST(Keys, GeneratorsDrawFromTheEntropySourceAndReportItsFailure) {
  {
    testing::CountingRandom counting(0x10);
    auto master = MasterKey::generate();
    auto id = KeyId::generate();
    ASSERT_TRUE(master && id);
    EXPECT_EQ(master->bytes()[0], 0x10);
    EXPECT_EQ(id->bytes()[0], 0x30);
  }
  testing::FailingRandom failing;
  EXPECT_EQ(MasterKey::generate().error(), CryptoError::Rng);
  EXPECT_EQ(ListKey::generate().error(), CryptoError::Rng);
  EXPECT_EQ(KeyId::generate().error(), CryptoError::Rng);
}

// Covers both ways a key can reach a log: fmt, and GoogleTest's printer, which runs when an
// assertion fails. Comparing the whole text means that no byte value can appear beside the type
// and length.
TEST(Keys, PrintingShowsTypeAndLengthOnly) {
  std::array<std::uint8_t, key_size> bytes;
  bytes.fill(0xAB);
  MasterKey master = MasterKey::from_bytes(bytes);
  EXPECT_EQ(fmt::format("{}", master), "MasterKey(32 bytes)");
  EXPECT_EQ(::testing::PrintToString(master), "MasterKey(32 bytes)");
  // from_bytes has just zeroed the array, so it is filled again to give the list key non-zero
  // bytes.
  bytes.fill(0xAB);
  EXPECT_EQ(::testing::PrintToString(ListKey::from_storage(bytes)), "ListKey(32 bytes)");

  Passphrase passphrase = Passphrase::create(std::string("hunter2!"));
  EXPECT_EQ(fmt::format("{}", passphrase), "Passphrase(8 bytes)");
  EXPECT_EQ(::testing::PrintToString(passphrase), "Passphrase(8 bytes)");

  // A key id, unlike a key, prints in full. The 14 bytes not given here are zero, so its 16 bytes
  // become "01ab" and 28 zeros.
  KeyId id(KeyId::Bytes{0x01, 0xAB});
  EXPECT_EQ(fmt::format("{}", id), "KeyId(01ab0000000000000000000000000000)");
}

TEST(CryptoErrors, HaveTheirFixedTexts) {
  struct Case {
    CryptoError error;
    std::string_view text;
  };
  // Each text is checked through message() and through fmt, so the two cannot drift apart.
  for (const Case &c :
       {Case{CryptoError::Rng, "system random number generator failed"},
        Case{CryptoError::WeakKdfParams, "key derivation parameters are weaker than the minimum or unreasonably large"},
        Case{CryptoError::Kdf, "key derivation failed"}, Case{CryptoError::Decrypt, "decryption failed"},
        Case{CryptoError::Encrypt, "encryption failed"}, Case{CryptoError::Malformed, "malformed encrypted data"},
        Case{CryptoError::BadRecoveryKey, "recovery key is malformed or mistyped"}}) {
    EXPECT_EQ(message(c.error), c.text);
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
}

TEST(Passphrase, IsTheNfcFormAndOnlyThat) {
  struct Case {
    std::string typed;
    std::string held;
  };
  // Each row pairs the typed text with the exact bytes to be held. For example, "e" followed by
  // U+0301 becomes the single U+00E9, while the fi ligature and the outer spaces stay as typed.
  for (const Case &c : std::initializer_list<Case>{
           {"", ""},
           {"caf\u00e9", "caf\u00e9"},
           {"cafe\u0301", "caf\u00e9"},                                   // canonical composition
           {"\uff21\ufb01", "\uff21\ufb01"},                              // full-width A and the fi ligature stay
           {"  Ti\u1ebfng Vi\u00ea\u0323t ", "  Ti\u1ebfng Vi\u1ec7t "},  // no trimming, no folding
           {"\u212b", "\u00c5"},                                          // a canonical singleton
           {std::string("a\xff") + "b", "a\ufffdb"},                      // an ill-formed byte
       }) {
    SCOPED_TRACE(c.held);
    // The row is const and create takes over and zeroes its argument, so it gets a copy of its
    // own.
    std::string typed = c.typed;
    Passphrase p = Passphrase::create(std::move(typed));
    EXPECT_EQ(std::string(p.bytes().begin(), p.bytes().end()), c.held);
  }
}

// The backup password's form beside the account passphrase's: only compatibility characters
// part them.
TEST(Passphrase, TheBackupFormIsNfkcWhereTheAccountFormIsNfc) {
  struct Case {
    std::string typed;
    std::string nfkc;
    std::string nfc;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"", "", ""},
           {"cafe\u0301", "caf\u00e9", "caf\u00e9"},
           {"\ufb01re", "fire", "\ufb01re"},
           {"\uff21\uff42", "Ab", "\uff21\uff42"},
           {"\u2460 x\u00b2", "1 x2", "\u2460 x\u00b2"},
           {"\u212b", "\u00c5", "\u00c5"},
           {"  Ti\u1ebfng Vi\u00ea\u0323t ", "  Ti\u1ebfng Vi\u1ec7t ", "  Ti\u1ebfng Vi\u1ec7t "},
           // The longest expansion there is: one character to 18 letters and spaces.
           {"\ufdfa", "\u0635\u0644\u0649 \u0627\u0644\u0644\u0647 \u0639\u0644\u064a\u0647 \u0648\u0633\u0644\u0645",
            "\ufdfa"},
           {std::string("a\xff") + "\ufb01", "a\ufffdfi", "a\ufffd\ufb01"},
       }) {
    SCOPED_TRACE(c.typed);
    // Each form gets a fresh copy, since the first call zeroes the string it is given and the
    // second would otherwise normalise zeros.
    Passphrase backup = Passphrase::create_nfkc(std::string(c.typed));
    Passphrase account = Passphrase::create(std::string(c.typed));
    EXPECT_EQ(std::string(backup.bytes().begin(), backup.bytes().end()), c.nfkc);
    EXPECT_EQ(std::string(account.bytes().begin(), account.bytes().end()), c.nfc);
  }
}

TEST(Passphrase, ZeroesTheGivenStringAndEveryBufferItUsed) {
  testing::WipeRecorder recorder;
  // Too long for the string's internal buffer, so the text lies on the heap. The decomposed é
  // makes the normalised form differ from the input.
  std::string typed = "a long passphrase with e\u0301 in it, past the short-string buffer";
  std::size_t length = typed.size();
  {
    Passphrase p = Passphrase::create(std::move(typed));
    // Reading the string after the move is intended: create keeps its length and overwrites every
    // character, and both halves of that are checked here.
    EXPECT_EQ(typed.size(), length);
    EXPECT_EQ(typed, std::string(length, '\0'));
  }
  EXPECT_GE(recorder.freed().size(), 3u);  // UTF-16 in, UTF-16 normalised, the UTF-8 held
  EXPECT_TRUE(recorder.all_zeroed());

  // Starts the records afresh, so buffers from the first half cannot help the second reach its
  // count of three.
  recorder.reset();
  typed = "a backup password with \ufb01 and \uff21 in it, past the short-string buffer";
  length = typed.size();
  {
    Passphrase p = Passphrase::create_nfkc(std::move(typed));
    EXPECT_EQ(typed, std::string(length, '\0'));
  }
  EXPECT_GE(recorder.freed().size(), 3u);
  EXPECT_TRUE(recorder.all_zeroed());
}

}  // namespace
}  // namespace gornbrim::sync
