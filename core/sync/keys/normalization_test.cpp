// Passphrase::create and create_nfkc against Unicode's own NormalizationTest.txt (Debian's
// unicode-data, which scripts/setup installs): every line's NFC and NFKC columns. Lines with a character that the
// linked ICU does not know yet are skipped, so a newer data file than ICU's Unicode cannot fail the test; Unicode's
// stability policy keeps the rest fixed.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "core/sync/keys/keys.h"

namespace gornbrim::sync {
namespace {

constexpr const char *test_file = "/usr/share/unicode/NormalizationTest.txt.bz2";

std::string decompressed(const char *path) {
  std::string out;
  FILE *file = std::fopen(path, "rb");
  if (file == nullptr) return out;
  int status = BZ_OK;
  BZFILE *bz = BZ2_bzReadOpen(&status, file, 0, 0, nullptr, 0);
  char chunk[1 << 16];
  while (status == BZ_OK) {
    int n = BZ2_bzRead(&status, bz, chunk, sizeof chunk);
    if (n > 0) out.append(chunk, static_cast<std::size_t>(n));
  }
  BZ2_bzReadClose(&status, bz);
  std::fclose(file);
  return out;
}

// "1E0A 0323" → its UTF-8; false when a code point is unassigned in ICU's Unicode.
bool utf8_of(const std::string &column, std::string &out) {
  out.clear();
  std::istringstream in(column);
  for (std::string hex; in >> hex;) {
    UChar32 c = static_cast<UChar32>(std::stoul(hex, nullptr, 16));
    if (u_charType(c) == U_UNASSIGNED) return false;
    char bytes[4];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, c);
    out.append(bytes, static_cast<std::size_t>(n));
  }
  return true;
}

std::string held(const std::string &typed) {
  Passphrase p = Passphrase::create(std::string(typed));
  return std::string(p.bytes().begin(), p.bytes().end());
}

std::string held_nfkc(const std::string &typed) {
  Passphrase p = Passphrase::create_nfkc(std::string(typed));
  return std::string(p.bytes().begin(), p.bytes().end());
}

TEST(PassphraseNormalisation, HoldsForEveryLineOfUnicodesNormalizationTest) {
  ASSERT_TRUE(std::filesystem::exists(test_file)) << test_file << " is missing: scripts/setup installs unicode-data";
  std::istringstream lines(decompressed(test_file));
  std::size_t checked = 0, skipped = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == '#' || line[0] == '@') continue;
    std::vector<std::string> columns;
    std::istringstream fields(line);
    for (std::string field; std::getline(fields, field, ';') && columns.size() < 5;) columns.push_back(field);
    ASSERT_EQ(columns.size(), 5u) << line;
    std::vector<std::string> text(5);
    bool known = true;
    for (std::size_t i = 0; i < 5 && known; ++i) known = utf8_of(columns[i], text[i]);
    if (!known) {
      ++skipped;
      continue;
    }
    // NFC(c1) = NFC(c2) = NFC(c3) = c2, and NFC(c4) = NFC(c5) = c4.
    for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(held(text[i]), text[1]) << line;
    for (std::size_t i = 3; i < 5; ++i) ASSERT_EQ(held(text[i]), text[3]) << line;
    // NFKC(c1) = … = NFKC(c5) = c4.
    for (std::size_t i = 0; i < 5; ++i) ASSERT_EQ(held_nfkc(text[i]), text[3]) << line;
    ++checked;
  }
  EXPECT_GT(checked, 18000u) << skipped << " lines skipped";
}

}  // namespace
}  // namespace gornbrim::sync
