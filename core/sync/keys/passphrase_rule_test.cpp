/*
 * Checks the passphrase rule in two steps: first the measured length and special-character flag
 * for texts in many scripts, then the verdict drawn from them. The table is where the edges of
 * "character" and "special" are pinned down.
 */
#include "core/sync/keys/passphrase_rule.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace gornbrim::passphrase_rule {
namespace {

TEST(PassphraseRule, CountsCharactersWithoutMarksAndLooksForASpecialOne) {
  struct Case {
    std::string_view what;
    std::string text;
    Report expected;
  };
  // Appended after a letter, it adds a scalar value but no length: seven accented letters and "#"
  // are 15 scalar values and count as 8.
  const std::string acute = "\u0301";
  for (const Case &c : std::initializer_list<Case>{
           {"empty", "", {0, false}},
           {"six letters and a mark of punctuation", "abcdef!", {7, true}},
           {"five letters and a mark of punctuation", "abcde!", {6, true}},
           {"seven letters and a digit", "abcdefg1", {8, false}},
           {"letters, digits and spaces", "correct horse battery staple 42", {31, false}},
           {"a no-break space is white space", "abcdef\u00A0gh", {9, false}},
           {"a zero-width space is not", "abcdef\u200Bg", {8, true}},
           {"seven accented letters and a number sign",
            "a" + acute + "b" + acute + "c" + acute + "d" + acute + "e" + acute + "f" + acute + "g" + acute + "#",
            {8, true}},
           {"six accented letters and a number sign",
            "a" + acute + "b" + acute + "c" + acute + "d" + acute + "e" + acute + "f" + acute + "#",
            {7, true}},
           {"a number sign and six marks", "#" + acute + acute + acute + acute + acute + acute, {1, true}},
           {"precomposed and combining e count alike", "\u00E9e\u0301", {2, false}},
           {"Vietnamese words", "Tiếng Việt", {10, false}},
           {"Vietnamese words joined by a hyphen", "Tiếng-Việt", {10, true}},
           {"seven emoji", "🌱🌱🌱🌱🌱🌱🌱", {7, true}},
           {"seven full-width digits", "１２３４５６７", {7, false}},
           {"superscript two and Arabic-Indic digits are numeric", "abcd²٣٤", {7, false}},
           {"CJK ideographs are alphabetic", "漢字漢字漢字漢", {7, false}},
           {"a currency sign", "price€", {6, true}},
           {"a control character", "abcdefg\x01", {8, true}},
           {"a byte-order mark", "\uFEFFabcdefg", {8, true}},
       }) {
    SCOPED_TRACE(c.what);
    // Compares length and flag together, so a row fails if either is wrong.
    EXPECT_EQ(report(c.text), c.expected);
  }
}

// The first two texts lie on either side of the limit, at 7 and 6 characters. The third has 8 but
// nothing special, and the empty text fails both conditions.
TEST(PassphraseRule, AcceptsSevenCharactersWithASpecialOne) {
  EXPECT_TRUE(report("abcdef!").acceptable());
  EXPECT_FALSE(report("abcde!").acceptable());
  EXPECT_FALSE(report("abcdefgh").acceptable());
  EXPECT_FALSE(report("").acceptable());
}

}  // namespace
}  // namespace gornbrim::passphrase_rule
