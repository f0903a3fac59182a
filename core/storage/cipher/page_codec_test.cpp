/*
 * Checks the page codec against a SQLCipher database file and against pages it encrypts itself.
 * Fixture pages are decrypted, encrypted again under their own IV, altered, or presented under
 * another number or key; generated pages cover holes, fresh IVs and in-place use. Each codec test
 * makes its own codec, or one per case, because the key and the adopted salt persist between
 * calls. A separate table covers the key parser.
 */
#include "core/storage/cipher/page_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace gornbrim::cipher {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The key the fixture was written under (testdata/make_fixture.sh): bytes 00 01 … 1f.
std::array<std::uint8_t, key_size> fixture_key() {
  std::array<std::uint8_t, key_size> key;
  for (std::size_t i = 0; i < key_size; ++i) key[i] = static_cast<std::uint8_t>(i);
  return key;
}

// A database file written by a real SQLCipher 4.
Bytes fixture_file() {
  std::ifstream in(testing::source_path("core/storage/cipher/testdata/sqlcipher4.db"), std::ios::binary);
  // A file that cannot be opened yields an empty vector, which the size check in the first test
  // reports.
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes page_of(const Bytes &file, std::uint32_t pgno) {
  // Page numbers start at 1, so page 2 begins at byte 4096. The page must lie within the file.
  auto begin = file.begin() + static_cast<std::ptrdiff_t>((pgno - 1) * page_size);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(page_size));
}

bool all_zero(const Bytes &b) {
  return std::all_of(b.begin(), b.end(), [](std::uint8_t v) { return v == 0; });
}

TEST(PageCodec, ReencryptsEverySqlCipherPageByteForByte) {
  Bytes file = fixture_file();
  ASSERT_GE(file.size(), 3 * page_size);
  ASSERT_EQ(file.size() % page_size, 0u);
  PageCodec codec;
  ASSERT_TRUE(codec.set_key(fixture_key()));
  // Must start at page 1: set_salt is not called, so decrypting page 1 is what supplies the salt
  // for the later pages.
  for (std::uint32_t pgno = 1; pgno <= file.size() / page_size; ++pgno) {
    SCOPED_TRACE(pgno);
    Bytes original = page_of(file, pgno);
    Bytes plain(page_size);
    ASSERT_EQ(codec.decrypt(pgno, PageIn(original.data(), page_size), PageOut(plain.data(), page_size)), PageState::Ok);
    EXPECT_TRUE(std::all_of(plain.end() - reserve_size, plain.end(), [](std::uint8_t v) { return v == 0; }));
    if (pgno == 1) {
      // Sixteen bytes, so the terminating zero of the magic is compared too.
      EXPECT_EQ(std::memcmp(plain.data(), "SQLite format 3", 16), 0);
      EXPECT_EQ(plain[16], 0x10);  // page size 4096, big-endian
      EXPECT_EQ(plain[17], 0x00);
      // Byte 20 of the SQLite header is the reserved space per page, which keeps SQLite's own data
      // out of the last 80 bytes.
      EXPECT_EQ(plain[20], reserve_size);
    }
    // Same plaintext, same IV: the same bytes, HMAC included.
    Bytes again(page_size);
    std::array<std::uint8_t, iv_size> iv;
    // The IV is the first 16 of the 80 reserved bytes, 4016 to 4031.
    std::copy_n(original.end() - reserve_size, iv_size, iv.begin());
    ASSERT_TRUE(codec.encrypt(pgno, PageIn(plain.data(), page_size), PageOut(again.data(), page_size), iv));
    // Equality here also pins down the MAC key derivation and the byte order of the page number,
    // which a plain round trip would not.
    EXPECT_EQ(again, original);
  }
}

TEST(PageCodec, RefusesAnyChangedByteWrongPageNumberOrWrongKey) {
  Bytes file = fixture_file();
  struct Case {
    const char *what;
    std::uint32_t pgno;         // page taken from the fixture
    std::optional<std::size_t> flip;  // byte changed in it
    std::uint32_t claimed;      // page number it is decrypted as
    bool wrong_key;
  };
  // The offsets sit at region edges: on page 1 ciphertext runs from 16 to 4015, and on every page
  // the IV covers 4016 to 4031 and the HMAC 4032 to 4095. Changing the salt is caught because it
  // changes the derived MAC key. Page 3 read as page 1 has its first 16 ciphertext bytes taken for
  // a salt.
  const Case cases[] = {
      {"page 1 salt", 1, 3, 1, false},          {"page 1 ciphertext", 1, 16, 1, false},
      {"page 1 ciphertext end", 1, 4015, 1, false}, {"page 1 IV", 1, 4016, 1, false},
      {"page 1 HMAC", 1, 4095, 1, false},        {"page 2 ciphertext", 2, 0, 2, false},
      {"page 2 IV", 2, 4031, 2, false},          {"page 2 HMAC", 2, 4032, 2, false},
      {"page 2 read as page 3", 2, {}, 3, false}, {"page 3 read as page 1", 3, {}, 1, false},
      {"wrong key, page 1", 1, {}, 1, true},     {"wrong key, page 2", 2, {}, 2, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PageCodec codec;
    auto key = fixture_key();
    // Flips one bit of the last key byte, 0x1f to 0x1e.
    if (c.wrong_key) key[31] ^= 1;
    ASSERT_TRUE(codec.set_key(key));
    // Without a salt, the page 2 cases would be refused before any HMAC was computed and would
    // show nothing about it.
    Bytes page1 = page_of(file, 1);
    // The salt comes from page 1, as the VFS takes it from the file.
    ASSERT_TRUE(codec.set_salt(SaltView(page1.data(), salt_size)));
    Bytes page = page_of(file, c.pgno);
    if (c.flip) page[*c.flip] ^= 0x01;
    // Filled with a non-zero value so that the check below shows decrypt really cleared the
    // buffer.
    Bytes out(page_size, 0xee);
    EXPECT_EQ(codec.decrypt(c.claimed, PageIn(page.data(), page_size), PageOut(out.data(), page_size)),
              PageState::Forged);
    EXPECT_TRUE(all_zero(out));
  }
}

TEST(PageCodec, AllZeroPageIsBlankButOneSetByteIsForged) {
  PageCodec codec;
  ASSERT_TRUE(codec.set_key(fixture_key()));
  std::array<std::uint8_t, salt_size> salt{};
  ASSERT_TRUE(codec.set_salt(salt));
  Bytes page(page_size, 0), out(page_size, 0xee);
  // A key and a salt are set, so the HMAC is computed and fails first; only then does the all-zero
  // test tell a hole from a forgery.
  EXPECT_EQ(codec.decrypt(7, PageIn(page.data(), page_size), PageOut(out.data(), page_size)), PageState::Blank);
  EXPECT_TRUE(all_zero(out));
  page[2000] = 1;
  EXPECT_EQ(codec.decrypt(7, PageIn(page.data(), page_size), PageOut(out.data(), page_size)), PageState::Forged);
}

TEST(PageCodec, FreshIvPerWriteAndPlaintextComesBack) {
  PageCodec codec;
  ASSERT_TRUE(codec.set_key(fixture_key()));
  std::array<std::uint8_t, salt_size> salt;
  for (std::size_t i = 0; i < salt_size; ++i) salt[i] = static_cast<std::uint8_t>(0xa0 + i);
  ASSERT_TRUE(codec.set_salt(salt));
  // 70000 needs a third byte in the page number under the HMAC; 1 and 2 cover the pages with and
  // without the salt.
  for (std::uint32_t pgno : {1u, 2u, 70000u}) {
    SCOPED_TRACE(pgno);
    Bytes plain(page_size);
    // The reserved 80 bytes stay zero because decrypt returns them as zeros, and the comparisons
    // below cover the whole page.
    for (std::size_t i = 0; i < page_size - reserve_size; ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + pgno);
    // encrypt does not store these 16 bytes and decrypt always writes the magic, so other content
    // would not come back.
    if (pgno == 1) std::memcpy(plain.data(), "SQLite format 3", 16);
    Bytes a(page_size), b(page_size), back(page_size);
    ASSERT_TRUE(codec.encrypt(pgno, PageIn(plain.data(), page_size), PageOut(a.data(), page_size)));
    // Key, salt, number and plaintext are the same as in the call above, so only the IV can make
    // the two results differ.
    ASSERT_TRUE(codec.encrypt(pgno, PageIn(plain.data(), page_size), PageOut(b.data(), page_size)));
    EXPECT_NE(a, b);
    if (pgno == 1) {
      EXPECT_EQ(std::memcmp(a.data(), salt.data(), salt_size), 0);
    }
    ASSERT_EQ(codec.decrypt(pgno, PageIn(a.data(), page_size), PageOut(back.data(), page_size)), PageState::Ok);
    EXPECT_EQ(back, plain);
    ASSERT_EQ(codec.decrypt(pgno, PageIn(b.data(), page_size), PageOut(b.data(), page_size)),
              PageState::Ok);  // in place
    EXPECT_EQ(b, plain);
  }
}

TEST(PageCodec, KeepsItsSaltWhenAForgedPageOneCarriesAnother) {
  Bytes file = fixture_file();
  PageCodec codec;
  ASSERT_TRUE(codec.set_key(fixture_key()));
  Bytes page1 = page_of(file, 1);
  Bytes out(page_size);
  // Adopts the fixture's salt through page 1 itself, with no set_salt call.
  ASSERT_EQ(codec.decrypt(1, PageIn(page1.data(), page_size), PageOut(out.data(), page_size)), PageState::Ok);
  Bytes other = page1;
  other[0] ^= 0xff;  // another salt, which this page does not prove
  EXPECT_EQ(codec.decrypt(1, PageIn(other.data(), page_size), PageOut(out.data(), page_size)), PageState::Forged);
  Bytes page2 = page_of(file, 2);
  // Passes only if the refused page replaced neither the salt nor the MAC context keyed for it.
  EXPECT_EQ(codec.decrypt(2, PageIn(page2.data(), page_size), PageOut(out.data(), page_size)), PageState::Ok);
}

TEST(PageCodec, NeedsKeyAndSalt) {
  PageCodec codec;
  Bytes plain(page_size), out(page_size);
  EXPECT_FALSE(codec.encrypt(2, PageIn(plain.data(), page_size), PageOut(out.data(), page_size)));
  Bytes page = page_of(fixture_file(), 2);
  // The page has non-zero bytes, so the answer without a key is Forged and not Blank.
  EXPECT_EQ(codec.decrypt(2, PageIn(page.data(), page_size), PageOut(out.data(), page_size)), PageState::Forged);
  ASSERT_TRUE(codec.set_key(fixture_key()));
  EXPECT_FALSE(codec.encrypt(2, PageIn(plain.data(), page_size), PageOut(out.data(), page_size)));
  // The key alone is not enough: page 2 cannot supply the missing salt.
  EXPECT_EQ(codec.decrypt(2, PageIn(page.data(), page_size), PageOut(out.data(), page_size)), PageState::Forged);
  EXPECT_TRUE(codec.same_key(fixture_key()));
}

TEST(ParseRawKey, AcceptsOnlyTheRawKeyText) {
  // The last six bytes use capital letters, so the accepted cases cover both digit cases.
  const std::string hex = "000102030405060708090a0b0c0d0e0f101112131415161718191A1B1C1D1E1F";
  struct Case {
    std::string text;
    bool ok;
  };
  // The \"zz\" text and the one in double quotes both have the right 67 characters, so they get
  // past the length test and exercise the digit and quote checks.
  const Case cases[] = {
      {"x'" + hex + "'", true},
      {"X'" + hex + "'", true},
      {"x'" + hex.substr(2) + "'", false},                     // 31 bytes
      {"x'" + hex + "00'", false},                             // 33 bytes
      {"x'" + hex + hex.substr(0, 32) + "'", false},           // key and salt form
      {"x'" + hex.substr(0, 62) + "zz'", false},               // not hex
      {"'" + hex + "'", false},
      {"x\"" + hex + "\"", false},
      {hex, false},                                            // a passphrase
      {"", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    std::array<std::uint8_t, key_size> key{};
    EXPECT_EQ(parse_raw_key(c.text, key), c.ok);
    if (c.ok) {
      EXPECT_EQ(key, fixture_key());
    }
  }
}

}  // namespace
}  // namespace gornbrim::cipher
