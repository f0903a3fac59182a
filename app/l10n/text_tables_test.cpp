/*
 * Checks the text tables in two ways. The typed tests run once for each struct in the Tables list,
 * first over its rows() as written and then over the two instances that of() returns. The plain
 * tests use a few known rows to follow a lookup from a widget's locale to the text, and to show
 * how a count picks its form.
 */
#include <QLabel>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <set>

#include "app/l10n/texts/account.h"
#include "app/l10n/texts/actions.h"
#include "app/l10n/texts/calendar.h"
#include "app/l10n/texts/core.h"
#include "app/l10n/texts/desktop.h"
#include "app/l10n/texts/focus.h"
#include "app/l10n/texts/lists.h"
#include "app/l10n/texts/memories.h"
#include "app/l10n/texts/onboarding.h"
#include "app/l10n/texts/pairing.h"
#include "app/l10n/texts/pickers.h"
#include "app/l10n/texts/places.h"
#include "app/l10n/texts/plan.h"
#include "app/l10n/texts/search.h"
#include "app/l10n/texts/services.h"
#include "app/l10n/texts/settings.h"
#include "app/l10n/texts/shell.h"
#include "app/l10n/texts/splits.h"
#include "app/l10n/texts/states.h"
#include "app/l10n/texts/sync.h"
#include "app/l10n/texts/task_detail.h"
#include "app/l10n/texts/tasks.h"
#include "app/l10n/texts/tasks_page.h"
#include "app/l10n/texts/world.h"

namespace brimgorn::l10n {
namespace {

// Every area's table. A new table joins this list.
template <class Table>
class TextTables : public ::testing::Test {};
using Tables = ::testing::Types<PlaceTexts, DesktopTexts, ShellTexts, ListsTexts, SearchTexts, PickersTexts,
                                ActionsTexts, StatesTexts, FocusTexts, CoreTexts, ServicesTexts, SyncTexts,
                                TaskDetailTexts, TasksPageTexts, TasksTexts, CalendarTexts, WorldTexts, PlanTexts,
                                MemoriesTexts, SettingsTexts, OnboardingTexts, SplitsTexts, AccountTexts, PairingTexts>;
TYPED_TEST_SUITE(TextTables, Tables);

// The Qt placeholders ("%1") and the count ("{n}") a text holds, in order of number.
std::multiset<QString> holes(const char *text) {
  // A multiset counts repeats, so "%1" used twice in one language and once in the other is a
  // mismatch. It is sorted, so a translation may put "%2" before "%1" and still compare equal.
  std::multiset<QString> found;
  static const QRegularExpression hole(QStringLiteral(R"(%\d|\{n\})"));
  for (const auto &match : hole.globalMatch(QString::fromUtf8(text))) found.insert(match.captured());
  return found;
}

TYPED_TEST(TextTables, EveryTextHasBothLanguagesWithTheSamePlaceholders) {
  // Without this an empty table would pass, as the loop below would have nothing to check.
  ASSERT_FALSE(TypeParam::rows().empty());
  std::set<std::string> names;
  for (const TextRow &row : TypeParam::rows()) {
    // Adds the row's name to a failure message, since the checks below don't otherwise say which
    // row they are on.
    SCOPED_TRACE(row.name);
    EXPECT_TRUE(names.insert(row.name).second);
    // Trimmed, so a text of nothing but spaces counts as missing.
    EXPECT_GT(QString::fromUtf8(row.en).trimmed().size(), 0);
    EXPECT_GT(QString::fromUtf8(row.vi).trimmed().size(), 0);
    // A row that reads alike in both languages says so (S); every other has its own Vietnamese.
    if (!row.same) {
      EXPECT_NE(QString::fromUtf8(row.en), QString::fromUtf8(row.vi));
    }
    // A hole on one side alone would lose a value or show a bare "%1" in that language. For a
    // counted row these are the "other" forms: daysBefore compares "{n} days before" with "Trước
    // {n} ngày", one "{n}" each. Its "1 day before" is not part of rows().
    EXPECT_EQ(holes(row.en), holes(row.vi));
  }
}

// of() returns references to one static instance per language, so comparing addresses tells which
// instance a lookup reached, whatever the texts say.
TYPED_TEST(TextTables, EachLanguageReadsItsOwnColumn) {
  const TypeParam &en = TypeParam::of(Language::en);
  const TypeParam &vi = TypeParam::of(Language::vi);
  EXPECT_NE(&en, &vi);
  // The region must not matter: vi_VN leads to the same instance as Language::vi, and en_GB to the
  // English one.
  EXPECT_EQ(&TypeParam::of(lookupAppLocalizations(QLocale(QStringLiteral("vi_VN")))), &vi);
  EXPECT_EQ(&TypeParam::of(lookupAppLocalizations(QLocale(QStringLiteral("en_GB")))), &en);
}

TEST(TextTables, AViewReadsTheTableOfItsLocaleAndARowReadsAnyLanguage) {
  QLabel view;
  view.setLocale(QLocale(QStringLiteral("vi")));
  EXPECT_EQ(PlaceTexts::of(&view).settings, QStringLiteral("Cài đặt"));
  // Holds the row, not a language or a text, so the same object gives the Vietnamese text now and
  // the English one after the locale changes below.
  const TextRef settings(&PlaceTexts::settings);
  EXPECT_EQ(settings(&view), QStringLiteral("Cài đặt"));
  view.setLocale(QLocale(QStringLiteral("en")));
  EXPECT_EQ(settings(&view), QStringLiteral("Settings"));
  // An S row fills the member with its single text whichever language the instance is built for.
  EXPECT_EQ(DesktopTexts::of(Language::vi).appMenu, QStringLiteral("Brimgorn"));
}

// English changes its wording between 1 and 3 ("request is", "requests are"), while Vietnamese
// keeps one sentence for 1 and 21 and changes just the number.
TEST(TextTables, ACountedTextTakesTheFormOfItsLanguagesPluralRule) {
  const Counted &en = ShellTexts::of(Language::en).requestsWaiting;
  const Counted &vi = ShellTexts::of(Language::vi).requestsWaiting;
  EXPECT_EQ(en(1), QStringLiteral("1 request is waiting for you"));
  EXPECT_EQ(en(3), QStringLiteral("3 requests are waiting for you"));
  EXPECT_EQ(vi(1), QStringLiteral("1 yêu cầu đang chờ bạn trả lời"));
  EXPECT_EQ(vi(21), QStringLiteral("21 yêu cầu đang chờ bạn trả lời"));
}

}  // namespace
}  // namespace brimgorn::l10n
