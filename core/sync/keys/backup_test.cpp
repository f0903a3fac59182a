// The sealed backup file. Each Argon2id run at the file's cost takes about a fifth of a second, so
// one sample file is sealed per program and the tables over its sealed part go through the
// key-given open; only the cases that are about the derivation run it.
#include "core/sync/keys/backup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/sync/keys/internal/backup.h"
#include "tests/support/hex.h"
#include "tests/support/python.h"
#include "tests/support/random_source.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Outcome = std::expected<Bytes, BackupError>;

Bytes text_bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Each call normalizes anew and gives a Passphrase of its own, so a test can hold one before a
// wipe recorder starts or have it freed inside a measured scope.
Passphrase password(std::string_view typed) { return Passphrase::create_nfkc(std::string(typed)); }

// "plaintext " and its hex, or the error's text: what a table compares.
std::string outcome(const Outcome &opened) {
  // The error side compares only texts, so a failing row prints what was answered in place of a
  // bare mismatch. The hex side follows to_hex, which writes spaced upper case such as "00 FF 7B
  // 7D".
  return opened ? "plaintext " + testing::to_hex(*opened) : std::string(message(opened.error()));
}

// Its 17 bytes matter to the wipe test, which tells blocks apart by size: a password of 32 bytes
// would be counted together with the keys.
constexpr std::string_view sample_password = "lantern backup #1";
constexpr std::string_view wrong_text = "wrong backup password";
constexpr std::string_view damaged_text = "backup file is damaged";
constexpr std::string_view newer_text = "backup file needs a newer app";
constexpr std::string_view not_backup_text = "not a backup file";
constexpr std::string_view too_large_text = "backup is too large";

// 51 bytes long, so the sample file has 51 + 110 = 161: header at 0 to 61, ciphertext at 62 to
// 112, tag at 113 to 128, checksum at 129 to 160.
const Bytes &sample_plaintext() {
  static const Bytes plaintext = text_bytes(R"({"format":"gornbrim-backup","version":1,"lists":[]})");
  return plaintext;
}

struct Sample {
  Bytes file;
  BackupKey key;  // derived apart from seal, from the file's own salt
};

// Sealed once per program, before any wipe recorder starts.
const Sample &sample() {
  // The first call pays for two derivations, one inside seal and one for the key. Both free secret
  // blocks, so a test that counts freed blocks has to call sample() before it makes its recorder.
  static const Sample s = [] {
    Bytes file = backup::seal(password(sample_password), sample_plaintext()).value();
    // The salt is bytes 22 to 37 of the header. Using seal_params here is right only while seal
    // writes those same numbers into the file.
    BackupKey key =
        backup::derive_key(password(sample_password).bytes(),
                           std::span<const std::uint8_t>(file).subspan<22, kdf::salt_size>(), backup::seal_params)
            .value();
    return Sample{std::move(file), std::move(key)};
  }();
  return s;
}

std::string opened_sample_text() { return "plaintext " + testing::to_hex(sample_plaintext()); }

// The file with its last 32 bytes made the checksum of the rest again.
Bytes checksummed(Bytes file) {
  // The file must hold at least 32 bytes, or the subtraction wraps. The span points into the
  // by-value copy, which is overwritten in place and not resized, so it stays valid. For the
  // 161-byte sample it covers bytes 0 to 128.
  auto body = std::span<const std::uint8_t>(file).first(file.size() - backup::checksum_size);
  crypto::Sha256Digest sum = backup::checksum(body);
  std::ranges::copy(sum, file.end() - backup::checksum_size);
  return file;
}

// Writes one Argon2 number, high byte first, and renews the checksum so that the number itself is
// judged and not the damage. The memory is at 10, the passes at 14, the lanes at 18; 32768 becomes
// 00 00 80 00.
Bytes with_u32(Bytes file, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  return checksummed(std::move(file));
}

// No checksum is added, so these files only suit cases that are decided by the version or the
// length.
Bytes magic_then(std::initializer_list<std::uint8_t> rest) {
  Bytes file = text_bytes(backup::magic);
  file.insert(file.end(), rest);
  return file;
}

// Bytes 8 to 21 as seal writes them: version 1, key derivation 1, then 65536 KiB (00 01 00 00), 3
// passes and 1 lane as four bytes each.
constexpr std::string_view sealed_numbers = "01 01 00 01 00 00 00 00 00 03 00 00 00 01";

std::string hex_of_numbers(const Bytes &file) { return testing::to_hex(std::span(file).subspan(8, 14)); }

TEST(BackupError, HasTheTextOfEachCase) {
  using Kind = BackupError::Kind;
  struct Case {
    BackupError error;
    std::string_view text;
  };
  for (const Case &c :
       {Case{BackupError::crypto(CryptoError::Rng), "system random number generator failed"},
        Case{BackupError::crypto(CryptoError::Kdf), "key derivation failed"},
        Case{BackupError::crypto(CryptoError::Encrypt), "encryption failed"},
        Case{BackupError::of(Kind::WrongPassword), wrong_text}, Case{BackupError::of(Kind::Damaged), damaged_text},
        Case{BackupError::of(Kind::NeedsNewerApp), newer_text},
        Case{BackupError::of(Kind::NotABackup), not_backup_text},
        Case{BackupError::of(Kind::TooLarge), too_large_text}}) {
    EXPECT_EQ(message(c.error), c.text);
    // The formatter is a separate way to the text, so it is held to the same words as message().
    EXPECT_EQ(fmt::format("{}", c.error), c.text);
  }
  // Both have the kind Crypto, so this holds only because equality also compares the carried
  // CryptoError.
  EXPECT_NE(BackupError::crypto(CryptoError::Rng), BackupError::crypto(CryptoError::Kdf));
}

TEST(BackupFile, SealsToTheLayoutAndOpensAgain) {
  const Bytes &file = sample().file;
  // An assertion that stops the test, because the fixed offsets below would run past the end of a
  // shorter file.
  ASSERT_EQ(file.size(), sample_plaintext().size() + 110);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 8), text_bytes("GBBACKUP"));
  EXPECT_EQ(hex_of_numbers(file), sealed_numbers);
  // Renewing the checksum changes nothing, which proves that the last 32 bytes are the digest of
  // everything before them.
  EXPECT_EQ(checksummed(file), file);
  EXPECT_EQ(outcome(backup::open(password(sample_password), file)), opened_sample_text());
  // This key was derived outside seal from the salt in the file, so success also shows that the
  // salt and numbers written are the ones seal used.
  EXPECT_EQ(outcome(backup::open_with_key(sample().key, file)), opened_sample_text());

  // New salt and nonce each time; both open.
  Bytes again = backup::seal(password(sample_password), sample_plaintext()).value();
  // The size depends on the plaintext alone. The slices below compare the salt (22 to 37) and the
  // nonce (38 to 61) separately, so one of them staying fixed would not hide behind the other.
  ASSERT_EQ(again.size(), file.size());
  EXPECT_NE(Bytes(again.begin() + 22, again.begin() + 38), Bytes(file.begin() + 22, file.begin() + 38));
  EXPECT_NE(Bytes(again.begin() + 38, again.begin() + 62), Bytes(file.begin() + 38, file.begin() + 62));
  EXPECT_EQ(outcome(backup::open(password(sample_password), again)), opened_sample_text());

  // With no ciphertext the file is 62 header bytes, 16 tag bytes and 32 checksum bytes. It still
  // has to authenticate, and it opens to an empty plaintext, not to an error.
  Bytes empty = backup::seal(password(sample_password), {}).value();
  EXPECT_EQ(empty.size(), 110u);
  EXPECT_EQ(hex_of_numbers(empty), sealed_numbers);
  EXPECT_EQ(outcome(backup::open(password(sample_password), empty)), "plaintext ");
}

// Two Argon2id runs and some 200 MiB: the largest file there is, sealed and opened.
TEST(BackupFile, TheLargestPlaintextFillsSixtyFourMiBAndOneByteMoreIsTooLarge) {
  // One byte past the limit, so the same buffer serves the refusal first and, after pop_back, the
  // largest accepted size.
  Bytes plaintext(backup::max_plaintext_size + 1, 0x5A);
  {
    // The inner scope ends the failing source before the next seal, which has to get past the
    // random draw to reach the size check.
    testing::FailingRandom failing;  // drawn first, so it wins over the size
    EXPECT_EQ(backup::seal(password(sample_password), plaintext).error(), BackupError::crypto(CryptoError::Rng));
    EXPECT_EQ(backup::seal(password(sample_password), {}).error(), BackupError::crypto(CryptoError::Rng));
  }
  EXPECT_EQ(outcome(backup::seal(password(sample_password), plaintext)), too_large_text);

  plaintext.pop_back();
  // 67,108,864 - 110 = 67,108,754, so the finished file lands exactly on max_file_size.
  ASSERT_EQ(plaintext.size(), 67'108'754u);
  Bytes file = backup::seal(password(sample_password), plaintext).value();
  ASSERT_EQ(file.size(), 67'108'864u);
  auto opened = backup::open(password(sample_password), file);
  ASSERT_TRUE(opened.has_value()) << message(opened.error());
  EXPECT_TRUE(*opened == plaintext);

  // The added byte also breaks the checksum, yet the answer is the size, because the length is
  // looked at first.
  file.push_back(0);
  EXPECT_EQ(outcome(backup::open(password(sample_password), file)), too_large_text);
  Bytes zeros(67'108'865, 0);  // before the magic is looked at
  EXPECT_EQ(outcome(backup::open(password(sample_password), zeros)), too_large_text);
  // At exactly the limit the size check passes and the missing magic decides, which fixes the
  // boundary from the other side.
  zeros.pop_back();
  EXPECT_EQ(outcome(backup::open(password(sample_password), zeros)), not_backup_text);
}

TEST(BackupOpen, AnswersEachCaseWithItsText) {
  const Bytes &file = sample().file;
  Bytes foreign = file;
  // The checksum no longer matches either; the expected answer shows that the magic is judged
  // before it.
  foreign[7] = 'Q';
  struct Case {
    std::string_view name;
    Bytes file;
    std::string expected;
    // Last and with a default, so that a row names a password only when it differs from the one
    // the sample was sealed with.
    std::string_view typed = sample_password;
  };
  // Short rows show the order of the checks: version 2 right after the magic asks for a newer app
  // although the file is far too short. The number rows sit close to what seal writes, such as m
  // 65535 against 65536 and t 2 against 3. They use the right password, so a newer-app answer
  // means that the header was refused, not the tag.
  const Case cases[] = {
      {"the sample", file, opened_sample_text()},
      {"nothing", {}, std::string(not_backup_text)},
      {"seven magic bytes", text_bytes("GBBACKU"), std::string(not_backup_text)},
      {"another magic", foreign, std::string(not_backup_text)},
      {"JSON", text_bytes("{\"format\":\"gornbrim-backup\"}"), std::string(not_backup_text)},
      {"the magic alone", magic_then({}), std::string(damaged_text)},
      {"the magic and version 1", magic_then({1}), std::string(damaged_text)},
      {"the magic and version 2", magic_then({2}), std::string(newer_text)},
      {"the magic and version 0 in a long file",
       [] {
         // 300 bytes are enough for a whole container, so length cannot decide. The zero checksum
         // does not match either, which puts the version check ahead of both.
         Bytes f = magic_then({0});
         f.resize(300, 0);
         return f;
       }(),
       std::string(newer_text)},
      {"109 bytes", Bytes(file.begin(), file.begin() + 109), std::string(damaged_text)},
      {"kdf 2, checksummed",
       [&] {
         // Without a new checksum this would be answered as damaged, since the checksum is
         // compared before the key derivation byte is judged.
         Bytes f = file;
         f[9] = 2;
         return checksummed(f);
       }(),
       std::string(newer_text)},
      {"kdf 0, checksummed",
       [&] {
         Bytes f = file;
         f[9] = 0;
         return checksummed(f);
       }(),
       std::string(newer_text)},
      {"m 32768", with_u32(file, 10, 32768), std::string(newer_text)},
      {"m 65535", with_u32(file, 10, 65535), std::string(newer_text)},
      {"m 262145", with_u32(file, 10, 262145), std::string(newer_text)},
      {"t 2", with_u32(file, 14, 2), std::string(newer_text)},
      {"t 11", with_u32(file, 14, 11), std::string(newer_text)},
      {"p 0", with_u32(file, 18, 0), std::string(newer_text)},
      {"p 5", with_u32(file, 18, 5), std::string(newer_text)},
      {"another password", file, std::string(wrong_text), "lantern backup #2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Only the first and last rows get as far as Argon2id; the others are settled by the header or
    // the checksum, which keeps the table fast.
    EXPECT_EQ(outcome(backup::open(password(c.typed), c.file)), c.expected);
  }
}

// Nothing but the key-less checks runs: a derivation would free its Argon2 output and its key,
// and no secret block is freed at all.
TEST(BackupOpen, EverySingleByteChangeIsFoundBeforeAnyKeyIsDerived) {
  // Taken before the recorder exists: the first use of the sample derives keys, and their freed
  // blocks would break the empty-list check at the end.
  const Bytes &file = sample().file;
  const Passphrase typed = password(sample_password);
  testing::WipeRecorder recorder;
  for (std::size_t at = 0; at < file.size(); ++at) {
    // A low bit, a high bit and all bits. No mask is zero, so every round really changes the byte.
    for (std::uint8_t change : {0x01, 0x80, 0xFF}) {
      SCOPED_TRACE(::testing::Message() << "byte " << at << " ^ " << int{change});
      Bytes changed = file;
      changed[at] ^= change;
      // The version byte 1 becomes 0, 0x81 or 0xFE, none of them version 1. From byte 9 on the
      // checksum fails first, so even the key derivation byte reads as damage here, and so do the
      // checksum's own bytes.
      const std::string_view expected = at < 8 ? not_backup_text : at == 8 ? newer_text : damaged_text;
      EXPECT_EQ(outcome(backup::open(typed, changed)), expected);
    }
  }
  EXPECT_TRUE(recorder.freed().empty()) << recorder.freed().size() << " secret blocks freed";
}

TEST(BackupOpen, EveryCutAndAnAppendedByteAreFoundBeforeAnyKeyIsDerived) {
  const Bytes &file = sample().file;
  const Passphrase typed = password(sample_password);
  testing::WipeRecorder recorder;
  // Three ranges are crossed: below 8 the magic is incomplete, from 8 to 109 the file is too short
  // for a container, and from 110 to 160 the last 32 bytes are no longer the digest of the rest.
  for (std::size_t length = 0; length < file.size(); ++length) {
    SCOPED_TRACE(length);
    Bytes cut(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_EQ(outcome(backup::open(typed, cut)), length < 8 ? not_backup_text : damaged_text);
  }
  // The checksum is taken from the end of the file, so one extra byte shifts it and the comparison
  // fails. Trailing data is not ignored.
  Bytes longer = file;
  longer.push_back(0);
  EXPECT_EQ(outcome(backup::open(typed, longer)), damaged_text);
  EXPECT_TRUE(recorder.freed().empty()) << recorder.freed().size() << " secret blocks freed";
}

// The associated data is the label and the whole header, so under the right key a changed
// Argon2 number, salt or nonce fails as a changed ciphertext or tag does.
TEST(BackupOpen, AnyChangeChecksummedAgainIsAWrongPasswordEvenUnderTheRightKey) {
  const Bytes &file = sample().file;
  // Starts at 10 because a changed version or key derivation byte gets its own answer before the
  // tag is tried. It stops before the checksum, which is renewed anyway. Changed Argon2 numbers
  // reach the tag too, however large they become, as open_with_key derives nothing from them.
  for (std::size_t at = 10; at < file.size() - backup::checksum_size; ++at) {
    for (std::uint8_t change : {0x01, 0x80}) {
      SCOPED_TRACE(::testing::Message() << "byte " << at << " ^ " << int{change});
      Bytes changed = file;
      changed[at] ^= change;
      EXPECT_EQ(outcome(backup::open_with_key(sample().key, checksummed(std::move(changed)))), wrong_text);
    }
  }
  // The key-given path keeps the minimum length as well: 109 bytes is one less than an empty
  // plaintext needs, so it is damage and not a wrong password.
  EXPECT_EQ(outcome(backup::open_with_key(sample().key, Bytes(file.begin(), file.begin() + 109))), damaged_text);

  // Through the real derivation: another salt, four passes, two lanes (libargon2).
  Bytes salted = file;
  // Byte 30 lies inside the salt. The two other files take 4 passes and 2 lanes, which are within
  // the accepted bounds, so all three run a full derivation and fail only at the tag.
  salted[30] ^= 0x01;
  for (const Bytes &changed : {checksummed(salted), with_u32(file, 14, 4), with_u32(file, 18, 2)}) {
    EXPECT_EQ(outcome(backup::open(password(sample_password), changed)), wrong_text);
  }
}

TEST(BackupFile, OpensWithAPasswordThatDiffersOnlyInItsCompatibilityForm) {
  // The account passphrase's NFC would keep the ligature and the full-width letter apart.
  EXPECT_FALSE(std::ranges::equal(Passphrase::create("\ufb01 \uff21").bytes(), Passphrase::create("fi A").bytes()));
  // Sealed with a composed é, the ligature and the full-width A; opened with e plus a combining
  // accent and plain letters. Both come down to the same bytes under NFKC, so they give the same
  // key.
  Bytes file = backup::seal(password("caf\u00e9 \ufb01re \uff21!"), sample_plaintext()).value();
  EXPECT_EQ(outcome(backup::open(password("cafe\u0301 fire A!"), file)), opened_sample_text());
}

TEST(BackupKind, ClassesEachCase) {
  struct Case {
    std::string_view name;
    Bytes bytes;
    BackupFileKind kind;
  };
  // The edges of the rule: the magic counts only from the first byte and wins over a later "{";
  // one mark is skipped, but a second or a partial one is ordinary content; a vertical tab is not
  // among the skipped white space, though isspace would accept it.
  const Case cases[] = {
      {"the magic alone", text_bytes("GBBACKUP"), BackupFileKind::Encrypted},
      {"the magic and anything", text_bytes("GBBACKUP{not json"), BackupFileKind::Encrypted},
      {"a sealed file", sample().file, BackupFileKind::Encrypted},
      {"{", text_bytes("{"), BackupFileKind::PlainJson},
      {"a document", text_bytes("{\"format\":\"gornbrim-backup\"}"), BackupFileKind::PlainJson},
      {"mark and {", text_bytes("\xEF\xBB\xBF{"), BackupFileKind::PlainJson},
      {"white space and {", text_bytes(" \t\n\f\r{"), BackupFileKind::PlainJson},
      {"mark, white space and {", text_bytes("\xEF\xBB\xBF \r\n{}"), BackupFileKind::PlainJson},
      {"empty", {}, BackupFileKind::Unknown},
      {"white space only", text_bytes(" \t\n\f\r"), BackupFileKind::Unknown},
      {"the mark only", text_bytes("\xEF\xBB\xBF"), BackupFileKind::Unknown},
      {"two marks", text_bytes("\xEF\xBB\xBF\xEF\xBB\xBF{"), BackupFileKind::Unknown},
      {"part of a mark", text_bytes("\xEF\xBB{"), BackupFileKind::Unknown},
      {"[", text_bytes("[{}]"), BackupFileKind::Unknown},
      {"a vertical tab", text_bytes("\v{"), BackupFileKind::Unknown},
      {"seven magic bytes", text_bytes("GBBACKU"), BackupFileKind::Unknown},
      {"the magic after a space", text_bytes(" GBBACKUP"), BackupFileKind::Unknown},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(backup::kind(c.bytes), c.kind);
  }
}

// The file frozen_backup.bin was sealed by backup_reader.py from fixed inputs: the salt and
// nonce are what the counting source draws from 0x10, the password has a full-width letter and
// a ligature. A changed label, layout or password form fails here.
TEST(BackupFile, SealsTheFrozenFileByteForByteAndOpensIt) {
  std::ifstream in(testing::source_path("core/sync/testdata/frozen_backup.bin"), std::ios::binary);
  const Bytes frozen{std::istreambuf_iterator<char>(in), {}};
  // A file that cannot be opened reads as empty, so this stops the test at once. The size is 93
  // plaintext bytes plus 110.
  ASSERT_EQ(frozen.size(), 203u);
  const Bytes plaintext =
      text_bytes(R"({"format":"gornbrim-backup","version":1,"exported_at_ms":1767225600123,"lists":[],"tasks":[]})");
  {
    // Sealing is repeatable only with this source in place: the salt becomes 10 to 1F, and a
    // change in the order or size of the draws would alter the bytes.
    testing::CountingRandom counting(0x10);
    EXPECT_EQ(testing::to_hex(backup::seal(password("\uff2cantern \ufb01re 42!"), plaintext).value()),
              testing::to_hex(frozen));
  }
  // Typed in plain letters, which is the NFKC form of the password used for sealing above.
  EXPECT_EQ(outcome(backup::open(password("Lantern fire 42!"), frozen)), "plaintext " + testing::to_hex(plaintext));
}

// backup_reader.py reads and writes the format from its description with other libraries.
TEST(BackupFile, AnOutsideReaderOpensOursAndSealsFilesWeOpen) {
  testing::TempDir dir;
  const auto ours = dir / "ours.bin";
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the Python process reads the file.
  std::ofstream(ours, std::ios::binary)
      .write(reinterpret_cast<const char *>(sample().file.data()), static_cast<std::streamsize>(sample().file.size()));
  auto read = testing::python_output("core/sync/testdata/backup_reader.py",
                                     {"open", std::string(sample_password), ours.string()});
  ASSERT_TRUE(read.has_value()) << "backup_reader.py failed: scripts/setup installs python3-argon2";
  EXPECT_EQ(
      *read, "plaintext " + [] {
        std::string hex;
        for (std::uint8_t b : sample_plaintext()) hex += fmt::format("{:02x}", b);
        return hex;
      }() + "\n");

  struct Case {
    std::uint32_t m_kib, t, p;
    std::string_view numbers;
  };
  // Between them the two files move every number the writer here keeps fixed: the passes, the
  // memory, and the lanes to two and four (libargon2 on this side).
  for (const Case &c : {Case{65536, 4, 2, "01 01 00 01 00 00 00 00 00 04 00 00 00 02"},
                        Case{131072, 3, 4, "01 01 00 02 00 00 00 00 00 03 00 00 00 04"}}) {
    SCOPED_TRACE(c.numbers);
    const auto theirs = dir / "theirs.bin";
    // The reader gets the compatibility letters and the open below the plain ones, so both sides
    // have to normalize alike. Salt and nonce are passed in, which makes the outside file
    // repeatable.
    ASSERT_TRUE(testing::python_output("core/sync/testdata/backup_reader.py",
                                       {"seal", "\uff21 ligature \ufb01 password", "00ff7b7d", std::to_string(c.m_kib),
                                        std::to_string(c.t), std::to_string(c.p), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf",
                                        "b0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2c3c4c5c6c7", theirs.string()}));
    std::ifstream in(theirs, std::ios::binary);
    const Bytes file{std::istreambuf_iterator<char>(in), {}};
    // Four plaintext bytes and 110 around them; it also stops the test before the header is sliced
    // if nothing was written.
    ASSERT_EQ(file.size(), 114u);
    EXPECT_EQ(hex_of_numbers(file), c.numbers);
    EXPECT_EQ(outcome(backup::open(password("A ligature fi password"), file)), "plaintext 00 FF 7B 7D");
  }
}

// The Argon2id output (the HKDF key), the backup key (HKDF's output is written straight into its
// block) and the password are freed as zeros on every path.
TEST(BackupKey, IsWipedWithEveryIntermediateOnEachPath) {
  const Bytes &file = sample().file;
  const Bytes plaintext = sample_plaintext();
  testing::WipeRecorder recorder;
  struct Case {
    std::string_view name;
    // Returns void because the ASSERT macros need it. A failed one leaves only this function, and
    // the wipe counts after the call are still checked.
    std::function<void(const Passphrase &)> run;
    // Two when the derivation completes, the Argon2id output and the backup key; one when Argon2id
    // fails, since the backup key is then never made.
    std::size_t blocks_of_32;
  };
  const Case cases[] = {
      {"a seal", [&](const Passphrase &p) { ASSERT_TRUE(backup::seal(p, plaintext)); }, 2},
      {"an open", [&](const Passphrase &p) { ASSERT_TRUE(backup::open(p, file)); }, 2},
      {"a wrong password", [&](const Passphrase &p) { ASSERT_FALSE(backup::open(p, file)); }, 2},
      {"a failed derivation",
       [&](const Passphrase &p) {
         auto salt = std::span<const std::uint8_t>(file).subspan<22, kdf::salt_size>();
         // Zero passes are invalid for Argon2, so the failure comes from the derivation itself,
         // after its output block exists.
         ASSERT_EQ(backup::derive_key(p.bytes(), salt, {8, 0, 1}).error(), CryptoError::Kdf);
       },
       1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // 16 or 17 bytes, so the password's block is told apart from the 32-byte ones by its size.
    const std::string typed = c.name == "a wrong password" ? "not the password" : std::string(sample_password);
    {
      const Passphrase p = password(typed);
      // Called after the password is made, so blocks freed during its normalization are not
      // counted.
      recorder.reset();
      c.run(p);
      EXPECT_EQ(recorder.count(32), c.blocks_of_32);
    }
    // Read after the scope ends, when p has been destroyed. Exactly one block of this size means
    // that no further copy of the password was made and freed during the run.
    EXPECT_EQ(recorder.count(typed.size()), 1u);  // the password's own block
    EXPECT_TRUE(recorder.all_zeroed());
  }
}

}  // namespace
}  // namespace gornbrim::sync
