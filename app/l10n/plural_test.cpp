/*
 * Checks counted texts in two steps: first the category ICU gives a number, against a table
 * printed by a Python script, then the finished text plural() builds from a message's forms. The
 * second test uses fixed expected strings and needs no script. Both name the locale and number on
 * a mismatch and go on to the next case.
 */
#include "app/l10n/plural.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/python.h"

namespace brimgorn::l10n {
namespace {

// at() throws on a word missing here, so an unknown category fails the test rather than passing as
// "other".
const std::map<std::string, PluralCategory> kCategories{
    {"zero", PluralCategory::zero}, {"one", PluralCategory::one},   {"two", PluralCategory::two},
    {"few", PluralCategory::few},   {"many", PluralCategory::many}, {"other", PluralCategory::other}};

// Babel's copy of CLDR (testdata/make_plural_categories.py, run now on this machine's Babel)
// against ICU's.
TEST(Plural, CategoriesAgreeWithAnIndependentCldr) {
  std::optional<std::string> oracle = gornbrim::testing::python_output("app/l10n/testdata/make_plural_categories.py");
  ASSERT_TRUE(oracle) << "the oracle script failed (is python3-babel installed?)";
  std::istringstream lines(*oracle);
  std::string babel;
  // The header must be consumed first: the loop would otherwise take "#" as the locale and stop at
  // "Babel", which is no number.
  ASSERT_TRUE(std::getline(lines, babel) && babel.starts_with("# Babel ")) << babel;
  int checked = 0;
  std::string locale, category;
  long long n = 0;
  while (lines >> locale >> n >> category) {
    SCOPED_TRACE(locale + " " + std::to_string(n));
    EXPECT_EQ(pluralCategory(QString::fromStdString(locale), n), kCategories.at(category));
    ++checked;
  }
  // The loop also ends at the first line that does not parse, so this count keeps empty or cut-off
  // output from passing.
  EXPECT_GT(checked, 500);
}

// With withZero, "en" and 1 find no one form; the rule then picks category one, equally empty, so
// other gives "1 so far".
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
