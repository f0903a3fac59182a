// Amounts as text in both languages and read back from what a user typed, with the grouping
// checked against Babel's copy of CLDR.
#include "app/src/core/money.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/python.h"

namespace brimgorn {
namespace {

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(Money, GroupsThousandsTheLocalesWayAndAppendsTheDongSign) {
  const l10n::AppLocalizationsEn en;
  const l10n::AppLocalizationsVi vi;
  // The separator is the locale's own, read at test time.
  const QString dot = QLocale(QStringLiteral("vi")).groupSeparator();
  struct Case {
    std::int64_t amount;
    QString en, vi;
  };
  const Case cases[] = {
      {0, "0đ", "0đ"},
      {999, "999đ", "999đ"},
      {1000000, "1,000,000đ", "1" + dot + "000" + dot + "000đ"},
      {1234567, "1,234,567đ", "1" + dot + "234" + dot + "567đ"},
      {-45000, "-45,000đ", "-45" + dot + "000đ"},
      {kMax, "9,223,372,036,854,775,807đ",
       "9" + dot + "223" + dot + "372" + dot + "036" + dot + "854" + dot + "775" + dot + "807đ"},
      {kMin, "-9,223,372,036,854,775,808đ",
       "-9" + dot + "223" + dot + "372" + dot + "036" + dot + "854" + dot + "775" + dot + "808đ"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.amount);
    EXPECT_EQ(money::money(en, c.amount), c.en);
    EXPECT_EQ(money::money(vi, c.amount), c.vi);
  }
}

TEST(Money, AFieldStartsEmptyBelowOneAndWithoutTheSign) {
  EXPECT_EQ(money::moneyField("en", 0), "");
  EXPECT_EQ(money::moneyField("vi", -5), "");
  EXPECT_EQ(money::moneyField("en", 1), "1");
  EXPECT_EQ(money::moneyField("en", 250000), "250,000");
  EXPECT_EQ(money::moneyField("vi", 250000), money::grouped("vi", 250000));
}

TEST(Money, ReadsTheAsciiDigitsOfAnyTextAndNothingElse) {
  struct Case {
    const char *text;
    std::int64_t amount;
  };
  const Case cases[] = {
      {"", 0},
      {"đ", 0},
      {"abc", 0},
      {"12a3", 123},
      {"1.234.567đ", 1234567},
      {"1,234,567", 1234567},
      {"-500", 500},  // a minus sign is dropped like any other mark
      {" 7 000 ", 7000},
      {"12345678901234567890", 0},  // 20 digits: more than an int64 holds
      {"9223372036854775807", kMax},
      {"9223372036854775808", 0},
      {"0000000000000000000000042", 42},  // leading zeros are no overflow
      {"１２３", 0},                      // full-width digits are not ASCII digits
      {"1２3", 13},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(money::parseMoney(QString::fromUtf8(c.text)), c.amount);
  }
}

TEST(Money, ReadsBackWhatItWrites) {
  const l10n::AppLocalizationsEn en;
  const l10n::AppLocalizationsVi vi;
  for (const std::int64_t amount : {std::int64_t{1}, std::int64_t{1000}, std::int64_t{9999999999999}, kMax}) {
    SCOPED_TRACE(amount);
    EXPECT_EQ(money::parseMoney(money::money(en, amount)), amount);
    EXPECT_EQ(money::parseMoney(money::money(vi, amount)), amount);
    EXPECT_EQ(money::parseMoney(money::moneyField("vi", amount)), amount);
  }
}

// Babel (testdata/make_money_texts.py, run now on this machine's Babel) formats the amounts
// chosen here, new ones on every run, with "#,##0" in both languages.
TEST(Money, GroupingAgreesWithAnIndependentCldr) {
  std::random_device seed;
  std::mt19937_64 random(seed());
  std::vector<std::int64_t> amounts{0, 1, -1, 999, 1000, -1000, 1000000, kMax, kMin};
  for (int digits = 1; digits <= 18; ++digits) {
    std::int64_t top = 1;
    for (int i = 0; i < digits; ++i) top *= 10;
    std::uniform_int_distribution<std::int64_t> pick(top / 10, top - 1);
    amounts.push_back(pick(random));
    amounts.push_back(-pick(random));
  }
  std::vector<std::string> args;
  for (const std::int64_t a : amounts) args.push_back(std::to_string(a));
  std::optional<std::string> oracle =
      gornbrim::testing::python_output("app/src/core/testdata/make_money_texts.py", args);
  ASSERT_TRUE(oracle) << "the oracle script failed (is python3-babel installed?)";
  std::istringstream lines(*oracle);
  std::string babel;
  ASSERT_TRUE(std::getline(lines, babel) && babel.starts_with("# Babel ")) << babel;
  std::size_t checked = 0;
  std::string locale, text;
  long long n = 0;
  while (lines >> locale >> n >> text) {
    SCOPED_TRACE(locale + " " + std::to_string(n));
    EXPECT_EQ(money::grouped(QString::fromStdString(locale), n), QString::fromStdString(text));
    ++checked;
  }
  EXPECT_EQ(checked, 2 * amounts.size());
}

}  // namespace
}  // namespace brimgorn
