// Passphrase strength: the worked cases, the white-space and mark cases of the pinned pattern
// flavour, and the characters on which Qt's PCRE2 and the core's ICU disagree.
#include "app/src/core/passphrase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace brimgorn::passphrase {
namespace {

const l10n::AppLocalizations &en() { return l10n::lookupAppLocalizations(QLocale("en")); }
const l10n::AppLocalizations &vi() { return l10n::lookupAppLocalizations(QLocale("vi")); }

// Not QString::fromUtf16, which takes a leading U+FEFF for a byte-order mark and drops it.
QString u(const char16_t *text) { return QStringView(text).toString(); }

TEST(Passphrase, TheWorkedCases) {
  // "password!": 9 code points, the second s repeats the first, pool 26 + 33, less 20 for the
  // common word.
  EXPECT_EQ(characterCount("password!"), 9);
  EXPECT_NEAR(estimateBits("password!"), 8 * std::log2(59.0) - 20, 1e-9);
  EXPECT_NEAR(estimateBits("password!"), 27.06, 0.01);
  EXPECT_EQ(strengthOf("password!"), Strength::good);

  EXPECT_EQ(strengthOf("abc!de"), Strength::tooWeak);        // six characters with a symbol
  EXPECT_EQ(strengthOf("abcdefg"), Strength::noSymbol);      // seven letters
  EXPECT_EQ(strengthOf("8642097"), Strength::noSymbol);      // digits only
  EXPECT_EQ(strengthOf(u(u"e\u0301xyzw!")), Strength::tooWeak);  // seven code points, six characters
  EXPECT_EQ(characterCount(u(u"e\u0301xyzw!")), 6);
  EXPECT_EQ(characterCount(u(u"\u00E9xyzw!")), 6);  // the precomposed form counts the same

  // One ascending run has effective length 1, however long; with its symbol, 2.
  const QString run = "abcdefghijklmnopqrstuvwxyz!";
  EXPECT_NEAR(estimateBits(run), 2 * std::log2(59.0), 1e-9);
  EXPECT_EQ(strengthOf(run), Strength::good);
  EXPECT_NEAR(estimateBits("aaaa"), std::log2(26.0), 1e-9);
  EXPECT_NEAR(estimateBits("4321"), std::log2(10.0), 1e-9);

  EXPECT_EQ(strengthOf("Tr0ub4dor&3 horse Battery staple"), Strength::strong);
  EXPECT_FALSE(acceptable("abcdefg"));
  EXPECT_TRUE(acceptable("password!"));
  EXPECT_TRUE(acceptable("Tr0ub4dor&3 horse Battery staple"));
}

// No text reaches exactly 75 bits (no pool size is a power of two), so the grade is tested on
// the figures themselves.
TEST(Passphrase, GradesTheFiguresInOrder) {
  EXPECT_EQ(strengthFor(7, true, 75.0), Strength::strong);
  EXPECT_EQ(strengthFor(7, true, std::nextafter(75.0, 0.0)), Strength::good);
  EXPECT_EQ(strengthFor(7, true, 0.0), Strength::good);
  EXPECT_EQ(strengthFor(6, true, 500.0), Strength::tooWeak);
  EXPECT_EQ(strengthFor(100, false, 500.0), Strength::noSymbol);
}

TEST(Passphrase, VietnameseLettersWidenThePoolTwiceAndAreNotSpecial) {
  // ệ is past ASCII (40) and no ASCII letter, digit or space (33).
  EXPECT_NEAR(estimateBits(u(u"\u1EC7")), std::log2(73.0), 1e-9);
  // e and two marks: the marks are past ASCII, and no ASCII letter, digit or space either.
  EXPECT_NEAR(estimateBits(u(u"e\u0323\u0302")), 3 * std::log2(26.0 + 33 + 40), 1e-9);
  for (const char16_t *text : {u"Mật khẩu của tôi", u"Ma\u0323\u0302t khâ\u0309u cu\u0309a to\u0302i", u"đườngphố"}) {
    EXPECT_FALSE(hasSpecial(u(text))) << u(text).toStdString();
    EXPECT_EQ(strengthOf(u(text)), Strength::noSymbol);
  }
  EXPECT_EQ(characterCount(u(u"Ma\u0323\u0302t khâ\u0309u cu\u0309a to\u0302i")), 16);
  // The common words are found after ICU's lower-casing, Vietnamese included.
  EXPECT_NEAR(estimateBits(u(u"M\u1EACT KH\u1EA8U")), estimateBits(u(u"M\u1EACT KH\u1EA8V")) - 20, 1e-9);
  EXPECT_NEAR(estimateBits("PASSWORD!"), estimateBits("PASSWORE!") - 20, 1e-9);
}

TEST(Passphrase, ThePinnedPatternsOnWhiteSpaceAndInvisibleCharacters) {
  struct Case {
    const char16_t *text;
    bool special;
    double pool;  // of the character alone
  };
  for (const Case &c : std::initializer_list<Case>{
           {u"\u00A0", false, 73},  // no-break space: white space to \s, a wide symbol to the pool
           {u"\u2028", false, 73},  // line separator
           {u"\uFEFF", true, 73},   // zero-width no-break space is a format character, not space
           {u"\t", false, 0},       // white space other than the space character: pool 0
           {u" ", false, 1},
           {u"!", true, 33},
       }) {
    const QString text = u(c.text);
    SCOPED_TRACE(QString::number(text[0].unicode(), 16).toStdString());
    EXPECT_EQ(hasSpecial(text), c.special);
    EXPECT_EQ(characterCount(text), 1);
    EXPECT_NEAR(estimateBits(text), c.pool == 0 ? 0.0 : std::log2(c.pool), 1e-9);
  }
  EXPECT_EQ(estimateBits(""), 0.0);
  EXPECT_EQ(estimateBits("\t\n\r"), 0.0);
  EXPECT_EQ(strengthOf(u(u"abcdef\uFEFF")), Strength::good);
  EXPECT_EQ(strengthOf(u(u"abcdef\u00A0")), Strength::noSymbol);
}

// Where PCRE2's Unicode tables and ICU's (the core's) part, this side takes the stricter answer.
TEST(Passphrase, FollowsTheCoreWherePcre2AndIcuDisagree) {
  // Circled letters are symbols to PCRE2 but alphabetic to ICU: no special character.
  EXPECT_FALSE(hasSpecial(u(u"\u24D0")));
  EXPECT_EQ(strengthOf(u(u"abcdef\u24D0")), Strength::noSymbol);
  // U+0CF3 is a spacing mark since Unicode 15 (ICU 72), unassigned to an older PCRE2: a mark, so
  // not counted and not special.
  EXPECT_EQ(characterCount(u(u"abcdef\u0CF3")), 6);
  EXPECT_FALSE(hasSpecial(u(u"\u0CF3")));
  // U+180E is white space to PCRE2 only: not special here, though the core takes it.
  EXPECT_FALSE(hasSpecial(u(u"\u180E")));
  // A symbol outside the basic plane, and marks alone.
  EXPECT_TRUE(hasSpecial(u(u"\U0001F642")));
  EXPECT_EQ(characterCount(u(u"\U0001F642")), 1);
  EXPECT_EQ(characterCount(u(u"\u0301\u0301\u0301")), 0);
  EXPECT_FALSE(hasSpecial(u(u"\u0301\u0301\u0301")));
}

TEST(Passphrase, HintsInBothLanguages) {
  struct Case {
    Strength strength;
    const char *en, *vi;
  };
  for (const Case &c : std::initializer_list<Case>{
           {Strength::tooWeak, "Too short (at least 7 characters)", "Còn ngắn quá (cần ít nhất 7 ký tự)"},
           {Strength::noSymbol, "Add a special character, like ! or #", "Thêm một ký tự đặc biệt, như ! hoặc #"},
           {Strength::good, "OK", "Tạm ổn"},
           {Strength::strong, "Strong", "Mạnh"}}) {
    EXPECT_EQ(strengthLabel(en(), c.strength), QString::fromUtf8(c.en));
    EXPECT_EQ(strengthLabel(vi(), c.strength), QString::fromUtf8(c.vi));
  }
}

}  // namespace
}  // namespace brimgorn::passphrase
