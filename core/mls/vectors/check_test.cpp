/*
 * Runs the checker on three kinds of input: bare path names, small files written to a temporary
 * directory, and committed vector files read into memory. The tests on committed vectors edit the
 * text in memory and pass it to check_text, so the files on disk stay as they are. Each edit keeps
 * the text's length and layout, so it reaches the suite filter or a value comparison and not a
 * parse error.
 */
#include "core/mls/vectors/check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/temp_dir.h"

namespace gornbrim::mls::vectors {
namespace {

// A file that cannot be opened gives an empty string, which shows up later as a failed count or as
// std::out_of_range from replace.
std::string committed(std::string_view name) {
  std::ifstream in(gornbrim::testing::source_path("core/mls/testdata/vectors/" + std::string(name)));
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(MlsVectors, PicksTheKindByTheBaseName) {
  EXPECT_EQ(kind_of("a/b/tree-math.json"), "tree-math");
  EXPECT_EQ(kind_of("psk_secret.json"), "psk_secret");
  EXPECT_EQ(kind_of("hpke-x25519-sha256-aes128gcm.txt"), "hpke");
  EXPECT_EQ(kind_of("treekem.json"), "treekem");
  // The extension counts too: the same base name is known with .json.
  EXPECT_EQ(kind_of("tree-math.txt"), "");
  EXPECT_EQ(kind_of("other.json"), "");
}

TEST(MlsVectors, ReportsFilesItCannotCheck) {
  gornbrim::testing::TempDir dir;
  // Each stream is a temporary, closed and flushed at the end of its statement, before check_file
  // reads the file.
  std::ofstream(dir / "unknown.json") << "[]";
  std::ofstream(dir / "welcome.json") << "[]";
  std::ofstream(dir / "messages.json") << "{not json";
  EXPECT_EQ(check_file(dir / "unknown.json").error, "unknown kind of test vector");
  // A known kind with no entries checks nothing and fails nothing.
  EXPECT_TRUE(check_file(dir / "welcome.json").ok());
  EXPECT_EQ(check_file(dir / "welcome.json").passed, 0);
  EXPECT_EQ(check_file(dir / "absent.json").error, "cannot read the file");
  EXPECT_FALSE(check_file(dir / "messages.json").error.empty());
  EXPECT_FALSE(check_file(dir / "messages.json").ok());
}

TEST(MlsVectors, SkipsOtherSuitesAndNamesTheFirstDifference) {
  std::string text = committed("psk_secret.json");
  // Entry 0 moves to suite 2; entry 1's secret loses its first digit's value.
  text.replace(text.find("\"cipher_suite\": 1"), 17, "\"cipher_suite\": 2");
  const std::string key = "\"psk_secret\": \"";
  // The search resumes one past the first match to reach entry 1, then skips the key to land on
  // the value's first hex digit.
  std::size_t second = text.find(key, text.find(key) + 1) + key.size();
  text[second] = text[second] == '0' ? '1' : '0';
  FileReport report = check_text("psk_secret", text);
  EXPECT_EQ(report.skipped, 1);
  EXPECT_EQ(report.failed, 1);
  // 1 skipped, 1 failed and 9 passed make up the file's 11 entries.
  EXPECT_EQ(report.passed, 9);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_NE(report.failures[0].find("psk_secret: first difference at byte 0 of 32"), std::string::npos)
      << report.failures[0];
}

TEST(MlsVectors, ReadsTheRfcTextLayoutWithContinuedAndEmptyValues) {
  std::string text = committed("hpke-x25519-sha256-aes128gcm.txt");
  FileReport report = check_text("hpke", text);
  EXPECT_EQ(report.passed, 4);
  EXPECT_TRUE(report.ok());
  // Another suite's case is skipped; a continued hex line that changes breaks only its case.
  std::string other = text;
  other.replace(other.find("aead_id: 1"), 10, "aead_id: 2");
  EXPECT_EQ(check_text("hpke", other).skipped, 1);
  std::size_t continued = text.find("97bbad50fc56da742d07cb6cffde367bb0565ba28bb02c90744a20f5ef37f3052352");
  ASSERT_NE(continued, std::string::npos);
  // 0x97 becomes 0x87, still valid hex.
  text[continued] = '8';
  report = check_text("hpke", text);
  EXPECT_EQ(report.failed, 1);
  ASSERT_EQ(report.failures.size(), 1u);
  EXPECT_NE(report.failures[0].find("key_schedule_context"), std::string::npos) << report.failures[0];
}

}  // namespace
}  // namespace gornbrim::mls::vectors
