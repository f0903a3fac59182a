#include "core/storage/search.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python.h"

namespace gornbrim {
namespace {

std::string utf8(const std::vector<char32_t> &scalars) {
  std::string out;
  for (char32_t c : scalars) icu::UnicodeString(static_cast<UChar32>(c)).toUTF8String(out);
  return out;
}

TEST(SearchFold, FoldsTheDocumentedTexts) {
  struct Case {
    std::string_view text;
    std::string_view folded;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"Đà Nẵng", "da nang"},
           {"ĐI HỌC", "di hoc"},
           {"\u0130", "i"},  // İ: its dot is a combining mark once decomposed
           {"Straße 12", "straße 12"},
           {"\uFF21", "\uFF41"},  // full-width A stays full-width
           {"\uFB01", "\uFB01"},  // the ligature fi is not decomposed
           {"ẞ", "ß"},
           // One character at a time: a final capital sigma is σ, never ς.
           {"ΟΔΥΣΣΕΥΣ", "οδυσσευσ"},
           // Spacing marks (Mc) and enclosing marks (Me) go as well as non-spacing ones.
           {"हिंदी", "हद"},
           {"a\u20DDb", "ab"},
           // Canonical singletons decompose: Ohm, Kelvin and Angstrom signs.
           {"\u2126\u212A\u212B", "ωka"},
           // Nothing is trimmed; punctuation, tabs and line feeds stay.
           {"  Mua sữa, 2 hộp!\nGhi chú\tTAB ", "  mua sua, 2 hop!\nghi chu\ttab "},
           {"", ""},
       }) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(search::fold(c.text), c.folded);
  }
}

TEST(SearchFold, DecomposesHangulSyllablesIntoJamo) {
  EXPECT_EQ(search::fold("한국"), utf8({0x1112, 0x1161, 0x11AB, 0x1100, 0x116E, 0x11A8}));
}

// The oracle is the machine's own Unicode data as Python reads it (testdata/make_fold_oracle.py,
// run now, so that it follows the machine's data as ICU does): every assigned code point the
// fold changes is listed; every other one of that Unicode version must fold to itself.
TEST(SearchFold, AgreesWithAnIndependentFoldOnEveryCodePoint) {
  std::optional<std::string> oracle = testing::python_output("core/storage/testdata/make_fold_oracle.py");
  ASSERT_TRUE(oracle) << "the oracle script failed";
  std::istringstream in(*oracle);
  std::string line;
  std::getline(in, line);
  ASSERT_TRUE(line.starts_with("# Unicode ")) << line;
  std::istringstream version_text(line.substr(10));
  UVersionInfo oracle_version{};
  for (int part = 0; part < U_MAX_VERSION_LENGTH && version_text; ++part) {
    unsigned value = 0;
    version_text >> value;
    version_text.ignore(1);
    oracle_version[part] = static_cast<std::uint8_t>(value);
  }
  std::map<char32_t, std::string> changed;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string code, out;
    fields >> code;
    std::vector<char32_t> scalars;
    while (fields >> out) {
      if (out != "-") scalars.push_back(static_cast<char32_t>(std::stoul(out, nullptr, 16)));
    }
    changed[static_cast<char32_t>(std::stoul(code, nullptr, 16))] = utf8(scalars);
  }
  ASSERT_GT(changed.size(), 5000u);

  int mismatches = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xAC00 && c <= 0xD7A3)) continue;
    UVersionInfo age;
    u_charAge(static_cast<UChar32>(c), age);
    if (u_charType(static_cast<UChar32>(c)) == U_UNASSIGNED || std::memcmp(age, oracle_version, sizeof age) > 0) {
      continue;  // unknown to the oracle's Unicode version
    }
    std::string text = utf8({c});
    if (c < 0x80) text = std::string(1, static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c));
    auto found = changed.find(c);
    std::string expected = found != changed.end() ? found->second : text;
    std::string got = search::fold(utf8({c}));
    if (got != expected && ++mismatches <= 10) ADD_FAILURE() << "U+" << std::hex << std::uppercase << unsigned(c);
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(SearchFtsQuery, BuildsQuotedPrefixTermsOfTheFoldedWords) {
  struct Case {
    std::string_view text;
    std::optional<std::string_view> query;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"Mua sữa, 2 hộp!", R"("mua"* "sua"* "2"* "hop"*)"},
           {"Đà Nẵng", R"("da"* "nang"*)"},
           {"Straße", R"("straße"*)"},
           // Quotes, stars, operators and brackets only cut words: no text can change the query.
           {R"(a"b OR c* NEAR(d) -e)", R"("a"* "b"* "or"* "c"* "near"* "d"* "e"*)"},
           {"日本語", R"("日本語"*)"},
           // Letter numbers (Nl), other numbers (No) and Alphabetic symbols are word characters.
           {"Ⅻ ½ Ⓐ", "\"\u217B\"* \"\u00BD\"* \"\u24D0\"*"},
           {"x_y", R"("x"* "y"*)"},
           {"", std::nullopt},
           {" ,.!?\n\t", std::nullopt},
           {"\U0001F600", std::nullopt},
       }) {
    SCOPED_TRACE(c.text);
    auto query = search::fts_query(c.text);
    ASSERT_EQ(query.has_value(), c.query.has_value());
    if (c.query) {
      EXPECT_EQ(*query, *c.query);
    }
  }
}

}  // namespace
}  // namespace gornbrim
