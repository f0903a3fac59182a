#include "app/l10n/plural.h"

#include <QFile>

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "tests/support/temp_dir.h"

namespace brimgorn::l10n {
namespace {

const std::map<std::string, PluralCategory> kCategories{
    {"zero", PluralCategory::zero}, {"one", PluralCategory::one},   {"two", PluralCategory::two},
    {"few", PluralCategory::few},   {"many", PluralCategory::many}, {"other", PluralCategory::other}};

// Babel's copy of CLDR (testdata/make_plural_categories.py) against ICU's.
TEST(Plural, CategoriesAgreeWithAnIndependentCldr) {
  QFile file(
      QString::fromStdString(gornbrim::testing::source_path("app/l10n/testdata/plural_categories.txt").string()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  std::istringstream lines(file.readAll().toStdString());
  int checked = 0;
  std::string locale, category;
  long long n = 0;
  while (lines >> locale >> n >> category) {
    SCOPED_TRACE(locale + " " + std::to_string(n));
    EXPECT_EQ(pluralCategory(QString::fromStdString(locale), n), kCategories.at(category));
    ++checked;
  }
  EXPECT_GT(checked, 500);
}

TEST(Plural, ExplicitZeroAndOneFormsWinThenTheLanguageRuleThenOther) {
  const PluralForms daysEn{.zero = {}, .one = "1 day before", .other = "{n} days before"};
  const PluralForms daysVi{.zero = {}, .one = "1 ngày trước", .other = "{n} ngày trước"};
  const PluralForms withZero{.zero = "none yet", .one = {}, .other = "{n} so far"};
  const PluralForms otherOnly{.zero = {}, .one = {}, .other = "{n} việc"};
  struct Case {
    const char *locale;
    long long n;
    const PluralForms &forms;
    const char *expected;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"en", 1, daysEn, "1 day before"},
           {"en", 0, daysEn, "0 days before"},
           {"en", 5, daysEn, "5 days before"},
           {"en", 21, daysEn, "21 days before"},
           // No grouping of digits, whatever the locale would do.
           {"en", 1234567, daysEn, "1234567 days before"},
           // Vietnamese has no "one" category, but a form named for exactly 1 is still used.
           {"vi", 1, daysVi, "1 ngày trước"},
           {"vi", 2, daysVi, "2 ngày trước"},
           {"en", 0, withZero, "none yet"},
           {"vi", 0, withZero, "none yet"},
           {"en", 1, withZero, "1 so far"},
           {"vi", 1, otherOnly, "1 việc"},
           // A language without tables still gets a form.
           {"xx", 3, daysEn, "3 days before"},
       }) {
    SCOPED_TRACE(std::string(c.locale) + " " + std::to_string(c.n));
    EXPECT_EQ(plural(c.locale, c.n, c.forms), QString::fromUtf8(c.expected));
  }
}

}  // namespace
}  // namespace brimgorn::l10n
