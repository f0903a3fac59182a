/*
 * Checks the UTF-8 decoder and the functions built on it against outside references: expected
 * scalars and fault positions from Python's decoder, and ICU's white space property. Small tables
 * cover decoding and trimming, a loop covers the whole code point range, and a data file supplies
 * the fault cases. Scalars, length, is_valid and first_fault all step through decode, so a wrong
 * length there shows in several tests.
 */
#include "core/common/utf8.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <fstream>
#include <initializer_list>
#include <sstream>
#include <vector>

#include "tests/support/hex.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::utf8 {
namespace {

// Iteration ends only when the position equals the text size exactly, so the decoded lengths must
// add up to it.
std::vector<char32_t> scalars(std::string_view text) {
  std::vector<char32_t> out;
  for (char32_t c : Scalars(text)) out.push_back(c);
  return out;
}

// Expected scalars from Python's bytes.decode("utf-8", "replace"), which also replaces each
// maximal invalid subsequence by one U+FFFD.
TEST(Utf8, DecodesLikeAStandardDecoderWithReplacement) {
  struct Case {
    std::string_view bytes;
    std::vector<char32_t> want;
    bool valid;
  };
  // ED allows only 80 to 9F as its second byte, so ED A0 80 fails after one byte, and A0 and 80
  // then fail alone: three replacements. F0 9F 98 before "a" is a good start cut short and gives
  // just one. The literals are split because a hex escape would take the following letter as
  // another digit.
  const Case cases[] = {
      {"abc", {'a', 'b', 'c'}, true},
      {"\xc3\xa9", {0xE9}, true},
      {"\xe2\x82\xac", {0x20AC}, true},
      {"\xf0\x9f\x98\x80", {0x1F600}, true},
      {"\xef\xbf\xbd", {0xFFFD}, true},
      {"\xe2\x82", {0xFFFD}, false},
      {"\xf0\x9f\x98", {0xFFFD}, false},
      {"\xed\xa0\x80", {0xFFFD, 0xFFFD, 0xFFFD}, false},  // surrogate
      {"\xc0\xaf", {0xFFFD, 0xFFFD}, false},              // overlong
      {"\xe0\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD}, false},  // overlong
      {"\xff\xfe", {0xFFFD, 0xFFFD}, false},
      {"\xf4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}, false},  // above U+10FFFF
      {"a\x80"
       "b",
       {'a', 0xFFFD, 'b'},
       false},
      {"\xf0\x9f\x98"
       "a",
       {0xFFFD, 'a'},
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(scalars(c.bytes), c.want);
    EXPECT_EQ(length(c.bytes), c.want.size());
    // Scalars alone cannot decide this: a literal U+FFFD is valid, yet decodes to the same scalar
    // as a malformed byte.
    EXPECT_EQ(is_valid(c.bytes), c.valid);
  }
}

TEST(Utf8, WhiteSpaceMatchesIcu) {
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // ASSERT stops at the first mismatch, which keeps a broken table from printing up to 1,114,112
    // failures.
    ASSERT_EQ(is_white_space(c), static_cast<bool>(u_isUWhiteSpace(static_cast<UChar32>(c))))
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Utf8, TrimDropsWhiteSpaceScalarsAtBothEndsOnly) {
  struct Case {
    std::string_view text;
    std::string_view want;
  };
  // In a text of white space only, trim never moves its start down from the text size or its end
  // up from 0, so the result is empty. The double space inside "Read  a book" must survive.
  for (const Case &c : std::initializer_list<Case>{{"", ""},
                                                   {" \t\n", ""},
                                                   {"\u3000\u00a0", ""},
                                                   {"  Read  a book \n", "Read  a book"},
                                                   {"\u2003Đọc sách\u3000", "Đọc sách"},
                                                   {"x", "x"}}) {
    SCOPED_TRACE(::testing::PrintToString(std::string(c.text)));
    EXPECT_EQ(trim(c.text), c.want);
  }
}

// Python's strict UTF-8 decoder, run over edge cases and random bytes
// (testdata/make_utf8_cases.py), decides where each text goes wrong.
TEST(Utf8, FirstFaultAgreesWithAnIndependentDecoder) {
  std::ifstream in(testing::source_path("core/common/testdata/utf8_cases.txt"));
  ASSERT_TRUE(in) << "missing test data";
  std::string line;
  int cases = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string hex, verdict;
    std::size_t valid_up_to = 0, length = 0;
    fields >> hex >> verdict;
    // A field read with >> cannot be empty, so the file writes the empty text as "-".
    if (hex == "-") hex.clear();
    const std::vector<std::uint8_t> bytes = testing::from_hex(hex);
    const std::string_view text(reinterpret_cast<const char *>(bytes.data()), bytes.size());
    SCOPED_TRACE(line);
    auto fault = first_fault(text);
    if (verdict == "ok") {
      EXPECT_EQ(fault, std::nullopt);
      EXPECT_TRUE(is_valid(text));
    } else {
      fields >> valid_up_to >> length;
      // A text cut inside a sequence reports length 0, whatever the file gives: 61 E2 82 is a
      // fault at 1 with length 0.
      EXPECT_EQ(fault, (Fault{valid_up_to, verdict == "cut" ? 0 : length}));
      EXPECT_FALSE(is_valid(text));
    }
    ++cases;
  }
  // Keeps an empty or shortened data file from passing with hardly a case run.
  EXPECT_GT(cases, 500);
}

}  // namespace
}  // namespace gornbrim::utf8
