/*
 * Exercises the recovery key's round trip from bytes to displayed text and back, the typing
 * variations that parse forgives, the texts it must refuse, and the keys derived from it. Most
 * tests start from fixed_key, so their texts are the same on every run, and work on the text with
 * or without its hyphens. The last test watches freed memory, with its recorder created before the
 * first key.
 */
#include "core/sync/keys/recovery.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/random_source.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::sync {
namespace recovery_test {

// Written out again instead of shared with recovery.cpp, so a wrong symbol there does not go
// unnoticed. I, L, O and U are absent.
constexpr std::string_view crockford = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// A vector, because std::span has no == for the assertions to use.
std::vector<std::uint8_t> key_bytes(const RecoveryKey &key) { return {key.bytes().begin(), key.bytes().end()}; }

std::string text_of(const RecoveryKey &key) {
  auto text = key.display();
  return std::string(reinterpret_cast<const char *>(text.data()), text.size());
}

// Byte i is fill * (i + 1) + i, cut to eight bits. A fill of 0x00 gives 0, 1, … 15; 0x35 gives
// 0x35, 0x6B, 0xA1, 0xD7 and then 0x0D, where the sum 269 wraps.
RecoveryKey fixed_key(std::uint8_t fill) {
  std::array<std::uint8_t, RecoveryKey::size> bytes;
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(fill * (i + 1) + i);
  return RecoveryKey::from_bytes(bytes);
}

// `text` with every character for which `pick` holds replaced by `to`.
template <class Pick>
std::string replaced(std::string text, Pick pick, char to) {
  for (char &c : text) {
    if (pick(c)) c = to;
  }
  return text;
}

std::string without_separators(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c != '-') out.push_back(c);
  }
  return out;
}

TEST(RecoveryKey, DisplaysTwelveGroupsOfThreeAlphabetSymbols) {
  // All zeros and all ones reach both ends of the alphabet: 25 symbols of "0" for the first key
  // and 25 of "Z" for the second, before checksum bits come in.
  std::array<std::uint8_t, RecoveryKey::size> zeros{}, ones;
  ones.fill(0xFF);
  std::vector<RecoveryKey> keys;
  keys.push_back(RecoveryKey::from_bytes(zeros));
  keys.push_back(RecoveryKey::from_bytes(ones));
  keys.push_back(fixed_key(0x35));
  for (const RecoveryKey &key : keys) {
    const std::string text = text_of(key);
    SCOPED_TRACE(text);
    ASSERT_EQ(text.size(), RecoveryKey::text_size);
    for (std::size_t i = 0; i < text.size(); ++i) {
      // Groups of three plus a hyphen repeat every four characters, so hyphens fall at 3, 7, … 43
      // and the text ends on a symbol at 46.
      if (i % 4 == 3) {
        EXPECT_EQ(text[i], '-') << i;
      } else {
        EXPECT_NE(crockford.find(text[i]), std::string_view::npos) << i;
      }
    }
  }
  // All-zero key bytes: the first 25 symbols carry only key bits (125 of 128) and are all "0".
  EXPECT_TRUE(text_of(keys[0]).starts_with("000-000-000-000-000-000-000-000-0"));
}

TEST(RecoveryKey, ParsesEveryTypedFormOfItsTextToTheSameKey) {
  // Bytes 0 … 15, whose text begins 000-G40-R40.
  const RecoveryKey key = fixed_key(0x00);
  const std::string text = text_of(key);
  // The fixed key's text has a 1 and a 0 to mistype.
  ASSERT_NE(text.find('1'), std::string::npos) << text;
  ASSERT_NE(text.find('0'), std::string::npos) << text;
  std::string lower = text;
  for (char &c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string bare = without_separators(text);
  std::string elsewhere;
  for (std::size_t i = 0; i < bare.size(); ++i) {
    // Separators after every fifth symbol, " - " and "--" in turn, fall out of step with the
    // groups of three.
    if (i > 0 && i % 5 == 0) elsewhere += i % 2 ? " - " : "--";
    elsewhere.push_back(bare[i]);
  }

  // The lower-case l and o rows also hold symbol_value to its order: it turns letters to upper
  // case before reading L as 1 and O as 0. The other way round, both would be refused.
  for (const std::string &typed : {text, lower,
                                   replaced(
                                       text, [](char c) { return c == '-'; }, ' '),
                                   bare, elsewhere, text + "-", " " + text + "  ", "-" + bare + "---",
                                   replaced(
                                       text, [](char c) { return c == '1'; }, 'I'),
                                   replaced(
                                       text, [](char c) { return c == '1'; }, 'l'),
                                   replaced(
                                       text, [](char c) { return c == '1'; }, 'L'),
                                   replaced(
                                       text, [](char c) { return c == '0'; }, 'O'),
                                   replaced(
                                       text, [](char c) { return c == '0'; }, 'o')}) {
    SCOPED_TRACE(typed);
    auto parsed = RecoveryKey::parse(typed);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(key_bytes(*parsed), key_bytes(key));
  }
}

TEST(RecoveryKey, RefusesMalformedTextsWithOneMessage) {
  const std::string text = text_of(fixed_key(0x35));
  const std::string bare = without_separators(text);
  // Apart from the two without symbols, the rows are near misses. The tab, newline, underscore and
  // NUL rows contain all 36 correct symbols, so only the extra character can be the reason for
  // refusal. The NUL is built by count because a "\0" literal would be appended as an empty
  // string.
  const std::string cases[] = {
      "",
      "---   -",
      bare.substr(0, 35),
      bare + bare[0],
      text + "-0",
      "U" + bare.substr(1),
      bare.substr(0, 35) + "u",
      replaced(
          text, [](char c) { return c == '-'; }, '\t'),
      bare.substr(0, 18) + "\t" + bare.substr(18),
      bare.substr(0, 18) + "\n" + bare.substr(18),
      bare.substr(0, 18) + "_" + bare.substr(18),
      bare.substr(0, 35) + "\xC3\x98",  // Ø: no letter outside ASCII counts as a symbol
      std::string(bare.data(), 18) + std::string(1, '\0') + bare.substr(18),
  };
  for (const std::string &typed : cases) {
    SCOPED_TRACE(typed);
    auto parsed = RecoveryKey::parse(typed);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), CryptoError::BadRecoveryKey);
    EXPECT_EQ(message(parsed.error()), "recovery key is malformed or mistyped");
  }
}

// Tries 36 positions with 31 other symbols for each of three keys, 3348 texts in all. Symbols 0 …
// 24 carry key bits alone, symbol 25 three key bits and two checksum bits, and the last ten
// checksum bits alone. A change to the key part could slip through only if its 52-bit checksum
// happened to agree; with fixed keys the outcome never varies between runs.
TEST(RecoveryKey, RefusesEveryTextWithOneSymbolChanged) {
  for (std::uint8_t fill : {0x00, 0x35, 0xC7}) {
    const std::string bare = without_separators(text_of(fixed_key(fill)));
    for (std::size_t at = 0; at < bare.size(); ++at) {
      for (char symbol : crockford) {
        if (symbol == bare[at]) continue;
        std::string typed = bare;
        typed[at] = symbol;
        EXPECT_FALSE(RecoveryKey::parse(typed).has_value()) << typed;
      }
    }
  }
}

TEST(RecoveryKey, TenThousandRandomKeysSurviveDisplayAndParse) {
  for (int i = 0; i < 10'000; ++i) {
    auto key = RecoveryKey::generate();
    ASSERT_TRUE(key.has_value());
    auto text = key->display();
    auto parsed = RecoveryKey::parse({reinterpret_cast<const char *>(text.data()), text.size()});
    ASSERT_TRUE(parsed.has_value()) << i;
    ASSERT_EQ(key_bytes(*parsed), key_bytes(*key)) << i;
  }
}

// The two derived keys share their salt and input and differ only by their HKDF info labels, so
// the check that they are unequal would catch one label used for both.
TEST(RecoveryKey, DerivesTheSameKeysFromTheSameBytesAndOthersFromOthers) {
  RecoveryKeys a = fixed_key(0x35).derive(), b = fixed_key(0x35).derive(), c = fixed_key(0x36).derive();
  // Reads as many bytes from y as x has, which holds here because each derived key is 32 bytes
  // long.
  auto same = [](auto x, auto y) { return std::equal(x.begin(), x.end(), y.begin()); };
  EXPECT_TRUE(same(a.auth_key.bytes(), b.auth_key.bytes()));
  EXPECT_TRUE(same(a.kek_rk.bytes(), b.kek_rk.bytes()));
  EXPECT_FALSE(same(a.auth_key.bytes(), a.kek_rk.bytes()));
  EXPECT_FALSE(same(a.auth_key.bytes(), c.auth_key.bytes()));
  EXPECT_FALSE(same(a.kek_rk.bytes(), c.kek_rk.bytes()));
}

TEST(RecoveryKey, GenerateReportsAFailedRandomSource) {
  testing::FailingRandom failing;
  auto key = RecoveryKey::generate();
  ASSERT_FALSE(key.has_value());
  EXPECT_EQ(key.error(), CryptoError::Rng);
}

TEST(RecoveryKey, LeavesNoCopyOfTheKeyOrTextBehind) {
  std::array<std::uint8_t, RecoveryKey::size> bytes;
  bytes.fill(0x5C);
  // Declared outside the block and filled through text_of, this is an ordinary string and no part
  // of what the recorder must find zeroed.
  std::string text;
  testing::WipeRecorder wipes;
  {
    RecoveryKey key = RecoveryKey::from_bytes(bytes);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, RecoveryKey::size>{}));
    text = text_of(key);
    auto parsed = RecoveryKey::parse(text);
    ASSERT_TRUE(parsed.has_value());
    RecoveryKeys keys = parsed->derive();
    // Without its first symbol the text has 35, so parse fills its working buffer and then returns
    // early. That path must wipe the buffer too.
    EXPECT_FALSE(RecoveryKey::parse(text.substr(1)).has_value());
  }
  // Two keys, the display text and the working buffers of display, parse and the refused parse;
  // the derived keys and HKDF's working key.
  EXPECT_EQ(wipes.count(RecoveryKey::size), 2u);
  // 23 is buffer_size in recovery.cpp, which cannot be named from here, so the two must change
  // together.
  EXPECT_GE(wipes.count(23), 3u);
  // A lower bound, as HKDF may use further blocks of this size.
  EXPECT_GE(wipes.count(32), 3u);
  EXPECT_GE(wipes.count(RecoveryKey::text_size), 1u);
  EXPECT_TRUE(wipes.all_zeroed());
}

}  // namespace recovery_test
}  // namespace gornbrim::sync
