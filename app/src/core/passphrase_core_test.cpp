// The interface's passphrase strength against the rule the core enforces (its synchronous
// passphrase_rule_report, through the real core library copied beside this program): the two
// hard requirements agree on the table below, and acceptable() is never true where the core
// refuses, for any single character after six letters.
#include "app/src/core/passphrase.h"

#include <gtest/gtest.h>

#include "app/src/bridge/operations.h"
#include "tests/support/await.h"

namespace brimgorn::passphrase {
namespace {

using testing::await;

class AgainstTheCore : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }
  static bridge::PassphraseRuleDto core(const QString &text) {
    return bridge::app::passphraseRuleReport(bridge::SecretText(text));
  }
};

QString u(const char16_t *text) { return QStringView(text).toString(); }

TEST_F(AgainstTheCore, TheHardRequirementsAgreeOnTheTable) {
  struct Case {
    const char *name;
    QString text;
  };
  const Case cases[] = {
      {"precomposed Vietnamese with a symbol", u(u"Mật khẩu!")},
      {"decomposed Vietnamese with a symbol", u(u"Ma\u0323\u0302t khâ\u0309u!")},
      {"precomposed Vietnamese, no symbol", u(u"Đường phố")},
      {"decomposed Vietnamese, no symbol", u(u"D\u0335uo\u031B\u0300ng pho\u0302\u0301")},
      {"seven characters with two marks each", u(u"a\u0301\u0323b\u0301\u0323c\u0301\u0323d\u0301\u0323e\u0301\u0323f\u0301\u0323#")},
      {"six characters and marks", u(u"a\u0301b\u0301c\u0301d\u0301e\u0301!\u0301")},
      {"marks alone", u(u"\u0301\u0302\u0303\u0304\u0306\u0307\u0308\u0309")},
      {"no-break spaces", u(u"abcdef\u00A0\u00A0")},
      {"line separator", u(u"abcdefg\u2028")},
      {"zero-width no-break space", u(u"abcdef\uFEFF")},
      {"tab", u(u"abcdef\t")},
      {"spaces only", u(u"       ")},
      {"emoji", u(u"\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642\U0001F642")},
      {"emoji with letters", u(u"abcdef\U0001F642")},
      {"emoji with a skin tone modifier", u(u"abcde\U0001F44D\U0001F3FD")},
      {"digits only", u(u"12345678")},
      {"Thai digits", u(u"\u0E51\u0E52\u0E53\u0E54\u0E55\u0E56\u0E57")},
      {"password!", u(u"password!")},
      {"six and a symbol", u(u"abcde!")},
      {"empty", u(u"")},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const bridge::PassphraseRuleDto rule = core(c.text);
    EXPECT_EQ(characterCount(c.text) >= kMinCharacters, rule.length >= 7);
    EXPECT_EQ(static_cast<std::uint32_t>(characterCount(c.text)), rule.length);
    EXPECT_EQ(hasSpecial(c.text), rule.hasSpecial);
    EXPECT_EQ(acceptable(c.text), rule.acceptable);
  }
}

// Where the two sides' Unicode data part, this side is the stricter: one character after six
// letters is special to it only when the core takes it too, and counts only when the core counts
// it. The planes with assigned characters, every code point.
TEST_F(AgainstTheCore, NeverAcceptsWhatTheCoreRefuses) {
  int checked = 0, stricter = 0;
  const auto check = [&](char32_t c) {
    const QString text = "aaaaaa" + QString::fromUcs4(&c, 1);
    const bool ours = acceptable(text);
    const bool theirs = core(text).acceptable;
    if (ours && !theirs) ADD_FAILURE() << "U+" << std::hex << static_cast<unsigned>(c) << " is accepted here only";
    if (theirs && !ours) ++stricter;
    ++checked;
  };
  for (char32_t c = 0; c < 0x40000; ++c) {
    if (c < 0xD800 || c > 0xDFFF) check(c);
  }
  for (char32_t c = 0xE0000; c < 0xE0200; ++c) check(c);
  EXPECT_EQ(checked, 0x40000 - 0x800 + 0x200);
  // U+180E at least, which PCRE2 takes for white space.
  EXPECT_GE(stricter, 1);
  EXPECT_TRUE(core(u(u"aaaaaa\u180E")).acceptable);
  EXPECT_FALSE(acceptable(u(u"aaaaaa\u180E")));
}

}  // namespace
}  // namespace brimgorn::passphrase
