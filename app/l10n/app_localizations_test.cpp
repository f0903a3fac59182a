/*
 * Checks the two language tables from three sides: which locales reach a table, what the texts
 * say, and how a widget finds its table. The macro list that builds the tables is expanded again
 * into rows, so checks that walk those rows cover a new find without being edited. Exact wording
 * is pinned for a chosen set of names and for the counted messages, while the remaining names are
 * held to general rules. Both tables are fetched through the public lookup.
 */
#include "app/l10n/app_localizations.h"

#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QWidget>

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace brimgorn::l10n {
namespace {

// Every row of the tables with its getter's name, as the code sees it.
struct Row {
  Item item;
  QString getter;
  QString id;
};

// Expands in list order, so a row's index should equal the value of its enumerator;
// EveryGetterIsNamedAfterItsFindId checks this. Stringizing the name gives the getter's name as
// text, for example "itemMoonMushroom".
std::vector<Row> rows() {
  return {
#define BRIMGORN_ITEM_TEST_ROW(name, id, en, vi) {Item::name, QStringLiteral("item" #name), QStringLiteral(id)},
      BRIMGORN_ITEM_NAMES(BRIMGORN_ITEM_TEST_ROW)
#undef BRIMGORN_ITEM_TEST_ROW
  };
}

// Raises the first letter of each part between underscores and leaves the rest alone:
// "clover_four" becomes "CloverFour".
QString upperCamel(const QString &id) {
  QString out;
  for (const QString &part : id.split('_')) out += part.left(1).toUpper() + part.mid(1);
  return out;
}

const AppLocalizations &en() { return lookupAppLocalizations(QLocale(QLocale::English)); }
const AppLocalizations &vi() { return lookupAppLocalizations(QLocale(QLocale::Vietnamese)); }

TEST(TextTables, LookupGoesByTheLanguageAlone) {
  struct Case {
    const char *locale;
    const char *table;  // null: unsupported
  };
  // Covers a bare language, a territory after an underscore or a hyphen, a language without a
  // table, and the C locale, which has no language code of its own.
  for (const Case &c : std::initializer_list<Case>{{"vi", "vi"},
                                                   {"vi_VN", "vi"},
                                                   {"vi-VN", "vi"},
                                                   {"en", "en"},
                                                   {"en_US", "en"},
                                                   {"en_GB", "en"},
                                                   {"fr_FR", nullptr},
                                                   {"he", nullptr},
                                                   {"C", nullptr}}) {
    SCOPED_TRACE(c.locale);
    const QLocale locale(QString::fromLatin1(c.locale));
    EXPECT_EQ(AppLocalizationsDelegate::isSupported(locale), c.table != nullptr);
    if (c.table) {
      EXPECT_EQ(lookupAppLocalizations(locale).localeName(), c.table);
      // Compares addresses, not contents: the loader must hand out the very table that the lookup
      // returns.
      EXPECT_EQ(&AppLocalizationsDelegate::load(locale), &lookupAppLocalizations(locale));
      EXPECT_EQ(isVietnamese(lookupAppLocalizations(locale)), QString(c.table) == "vi");
    } else {
      EXPECT_THROW(lookupAppLocalizations(locale), UnsupportedLocale);
    }
  }
  // EXPECT_THROW does not expose the exception, so a second call catches it to read the message.
  // The locale name has to appear in full, with its territory.
  try {
    lookupAppLocalizations(QLocale("fr_FR"));
    FAIL() << "French has no table";
  } catch (const UnsupportedLocale &e) {
    EXPECT_TRUE(QString(e.what()).startsWith("AppLocalizations.delegate failed to load unsupported locale \"fr_FR\""))
        << e.what();
  }
}

TEST(TextTables, CountedMessagesReadAsDocumented) {
  struct Case {
    const AppLocalizations &table;
    // Each pair feeds both messages: a is the enduring level and the list count, b the stillness
    // level and the task count.
    int a, b;
    const char *crafts;
    const char *imported;
  };
  // 0, 1 and 2 exercise the not-started text and both sides of the English plural, where 0 reads
  // as "0 lists". 1000 shows that numbers are written without a thousands separator.
  for (const Case &c : std::initializer_list<Case>{
           {en(), 0, 3, "Enduring not started · Stillness level 3", "Imported 0 lists and 3 tasks."},
           {en(), 1, 0, "Enduring level 1 · Stillness not started", "Imported 1 list and 0 tasks."},
           {en(), 2, 1, "Enduring level 2 · Stillness level 1", "Imported 2 lists and 1 task."},
           {en(), 12, 1000, "Enduring level 12 · Stillness level 1000", "Imported 12 lists and 1000 tasks."},
           {vi(), 0, 3, "Bền bỉ chưa lên cấp · Tĩnh tâm cấp 3", "Đã nhập 0 danh sách, 3 việc."},
           {vi(), 1, 0, "Bền bỉ cấp 1 · Tĩnh tâm chưa lên cấp", "Đã nhập 1 danh sách, 0 việc."},
           {vi(), 2, 1, "Bền bỉ cấp 2 · Tĩnh tâm cấp 1", "Đã nhập 2 danh sách, 1 việc."},
       }) {
    SCOPED_TRACE(c.table.localeName().toStdString() + " " + std::to_string(c.a) + " " + std::to_string(c.b));
    EXPECT_EQ(c.table.focusCrafts(c.a, c.b), QString::fromUtf8(c.crafts));
    EXPECT_EQ(c.table.imported(c.a, c.b), QString::fromUtf8(c.imported));
  }
}

TEST(TextTables, EveryGetterIsNamedAfterItsFindId) {
  const std::vector<Row> all = rows();
  // 264 finds with their own names and "clover_four", which borrows the clover's.
  ASSERT_EQ(all.size(), 265u);
  // A new find changes this count and the one above. ASSERT stops the test here, before the loop
  // walks a list of unexpected length.
  ASSERT_EQ(kItemCount, 265);
  std::set<QString> ids;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const Row &row = all[i];
    SCOPED_TRACE(row.getter.toStdString());
    // The text array is indexed by the enumerator's value, so a gap or a different order here
    // would pair finds with the wrong names.
    EXPECT_EQ(static_cast<std::size_t>(row.item), i);
    EXPECT_EQ(row.getter, "item" + upperCamel(row.id));
    EXPECT_EQ(itemId(row.item), row.id);
    // The round trip also depends on unique ids: with a repeated one, the lookup would return the
    // first item for both rows.
    EXPECT_EQ(itemForId(row.id), row.item);
    EXPECT_TRUE(ids.insert(row.id).second) << "repeated id";
  }
  EXPECT_EQ(itemForId(u"moon_mushroom"), Item::MoonMushroom);
  EXPECT_EQ(itemForId(u"no_such_find"), std::nullopt);
  // Ids are case-sensitive, so "First_Lamp" does not find "first_lamp".
  EXPECT_EQ(itemForId(u"First_Lamp"), std::nullopt);
  EXPECT_EQ(en().itemCloverFour(), en().itemClover());
  EXPECT_EQ(vi().itemCloverFour(), vi().itemClover());
}

TEST(TextTables, GivenNamesReadExactly) {
  struct Case {
    // The getters are non-virtual members of the base class that call the virtual item(), so one
    // member pointer reads either table.
    QString (AppLocalizations::*getter)() const;
    const char *en;
    const char *vi;
  };
  using L = AppLocalizations;
  for (const Case &c : std::initializer_list<Case>{
           {&L::itemFirstLamp, "The first lamp", "Ngọn đèn đầu tiên"},
           {&L::itemFragmentBrim, "Fragment I: The night the mist came", "Mảnh truyện I: Đêm sương xuống"},
           {&L::itemFragmentBrimSource, "Fragment VII: Where the mist began", "Mảnh truyện VII: Nơi sương bắt đầu"},
           {&L::itemFragmentCitadel, "Fragment I: The great lamp", "Mảnh truyện I: Ngọn đèn lớn"},
           {&L::itemFragmentLamp, "Fragment II: Lamp-Lighting time", "Mảnh truyện II: Giờ lên đèn"},
           {&L::itemFragmentTower, "Fragment IV: \"Missing one night won't hurt\"",
            "Mảnh truyện IV: \"Thiếu một tối có sao đâu\""},
           {&L::itemCitadelHallPlan, "Citadel hall plan", "Bản vẽ đại sảnh"},
           {&L::itemMistShrinePlan, "Mist shrine blueprint", "Bản vẽ miếu sương"},
           {&L::itemLighthousePlan, "Lighthouse blueprint", "Bản vẽ hải đăng"},
           {&L::itemFoxTuft, "Tuft of fox fur, still warm", "Túm lông cáo, vẫn còn ấm"},
           {&L::itemClover, "Four-leaf clover", "Cỏ bốn lá"},
           {&L::itemIvoryToken, "Bone token", "Thẻ xương"},
           {&L::itemMossPad, "Wall moss", "Rêu tường"},
           {&L::itemMoonMushroom, "Moon mushroom", "Nấm trăng"},
           {&L::itemGlowcap, "Glowcap", "Nấm đèn"},
           {&L::itemMoonpetal, "Moonpetal", "Hoa trăng"},
           {&L::itemTravellerChest, "Traveller's chest", "Rương lữ khách"},
           {&L::itemOldCoins, "Chest of old coins", "Rương đồng xu cổ"},
       }) {
    SCOPED_TRACE(c.en);
    EXPECT_EQ((en().*c.getter)(), QString::fromUtf8(c.en));
    EXPECT_EQ((vi().*c.getter)(), QString::fromUtf8(c.vi));
  }
}

// Nothing stays untranslated, no two finds share a name, and the fragment and plan names follow
// their patterns in both languages.
TEST(TextTables, EveryNameIsTranslatedAndFollowsItsPattern) {
  // The group captures the Roman numeral, and \S demands some text after the colon and space.
  static const QRegularExpression fragmentEn(R"(^Fragment ([IVX]+): \S)");
  static const QRegularExpression fragmentVi(R"(^Mảnh truyện ([IVX]+): \S)");
  std::set<QString> english, vietnamese;
  for (const Row &row : rows()) {
    SCOPED_TRACE(row.getter.toStdString());
    const QString e = en().item(row.item);
    const QString v = vi().item(row.item);
    EXPECT_NE(e, v) << "untranslated";
    for (const QString &text : {e, v}) {
      EXPECT_EQ(text, text.trimmed());
      // QString compares code units, so a decomposed accent would look the same on screen yet
      // differ from the composed spelling.
      EXPECT_EQ(text, text.normalized(QString::NormalizationForm_C)) << "Vietnamese marks must be composed";
      EXPECT_TRUE(text.at(0).isUpper() || text.at(0).isDigit()) << text.toStdString();
    }
    // CloverFour shares the clover's name in both languages, so adding it to the sets would report
    // a repeat.
    if (row.item != Item::CloverFour) {
      EXPECT_TRUE(english.insert(e).second) << "repeated English name " << e.toStdString();
      EXPECT_TRUE(vietnamese.insert(v).second) << "repeated Vietnamese name " << v.toStdString();
    }
    if (row.id.startsWith("fragment_")) {
      const auto m = fragmentEn.match(e);
      const auto n = fragmentVi.match(v);
      // Has to stop the test on a mismatch: two failed matches would both capture an empty string,
      // and the numeral comparison below would pass.
      ASSERT_TRUE(m.hasMatch() && n.hasMatch()) << e.toStdString() << " / " << v.toStdString();
      // Both languages must give a fragment the same number, as in "Fragment VII" and "Mảnh truyện
      // VII".
      EXPECT_EQ(m.captured(1), n.captured(1));
    }
    const bool plan = row.id.endsWith("_plan");
    // Works in both directions: a plan's name must carry the pattern, and a find that is not a
    // plan must not. "Citadel hall plan" pairs with "Bản vẽ đại sảnh".
    EXPECT_EQ(plan, e.endsWith(" plan") || e.endsWith(" blueprint"));
    EXPECT_EQ(plan, v.startsWith("Bản vẽ "));
  }
}

TEST(LocaleTables, ViewsTakeTheTableOfTheirLocale) {
  QWidget root;
  // The label never gets a locale of its own, so it keeps inheriting from its parent. It is
  // created before the root's locale is set, which makes the next check depend on the change
  // reaching existing children.
  auto *child = new QLabel(&root);
  root.setLocale(QLocale(QLocale::Vietnamese, QLocale::Vietnam));
  EXPECT_TRUE(isVietnamese(AppLocalizations::of(child)));

  root.setLocale(QLocale(QLocale::English, QLocale::UnitedKingdom));
  EXPECT_FALSE(isVietnamese(AppLocalizations::of(child)));

  // A view moved under another scope takes that scope's table.
  QWidget other;
  other.setLocale(QLocale("vi"));
  // Reparenting also passes ownership, so the label is deleted with its new parent.
  child->setParent(&other);
  EXPECT_EQ(AppLocalizations::of(child).localeName(), "vi");
}

}  // namespace
}  // namespace brimgorn::l10n
