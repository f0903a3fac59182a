/*
 * Turns a find, a pair of focus levels or a pair of import counts into English or Vietnamese text,
 * and picks the table that does so for a locale. Ids and names come from one constant array
 * indexed by Item. A locale is first reduced to its language code; that code selects one of two
 * static tables, and any other code throws. The path from a view tests support before the lookup,
 * so in release builds it yields English instead of throwing.
 */
#include "app/l10n/app_localizations.h"

#include <QWidget>

#include <array>
#include <unordered_map>

#include "app/l10n/plural.h"

namespace brimgorn::l10n {
namespace {

struct ItemTexts {
  const char *id;
  const char *en;
  const char *vi;
};

// The macro list that fills these rows also declares the enumerators of Item, so row i belongs to
// Item(i). Both directions of the id lookup depend on that order.
constexpr std::array<ItemTexts, kItemCount> kItems{{
#define BRIMGORN_ITEM_ROW(name, id, en, vi) {id, en, vi},
    BRIMGORN_ITEM_NAMES(BRIMGORN_ITEM_ROW)
#undef BRIMGORN_ITEM_ROW
}};

const ItemTexts &row(Item item) { return kItems[static_cast<std::size_t>(item)]; }

// The language subtag, lower case, with Qt's mapping of retired codes ("iw" reads as "he").
QString languageOf(const QLocale &locale) {
  // "und" equals neither "en" nor "vi", so the C locale and an unset language count as
  // unsupported.
  if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage) return QStringLiteral("und");
  return QLocale::languageToCode(locale.language());
}

// One focus skill: its own words before the first level, else its level.
QString skill(int level, QStringView notStarted, QStringView atLevel) {
  // Only 0 takes the first text; level 3 with "Stillness level %1" gives "Stillness level 3".
  return level == 0 ? notStarted.toString() : atLevel.toString().arg(level);
}

QString crafts(const QString &enduring, const QString &stillness) {
  return enduring + QStringLiteral(" · ") + stillness;
}

const AppLocalizations &english() {
  // Built on the first call and never replaced, so callers may keep the reference and compare
  // addresses.
  static const AppLocalizationsEn table;
  return table;
}

const AppLocalizations &vietnamese() {
  static const AppLocalizationsVi table;
  return table;
}

}  // namespace

QString itemId(Item item) { return QString::fromUtf8(row(item).id); }

std::optional<Item> itemForId(QStringView id) {
  // Filled once, on the first call. Keys are matched exactly, case included, and emplace would
  // keep the first of two equal ids.
  static const std::unordered_map<QString, Item> byId = [] {
    std::unordered_map<QString, Item> map;
    for (std::size_t i = 0; i < kItems.size(); ++i) map.emplace(QString::fromUtf8(kItems[i].id), Item(i));
    return map;
  }();
  auto found = byId.find(id.toString());
  if (found == byId.end()) return std::nullopt;
  return found->second;
}

QString AppLocalizationsEn::item(Item item) const { return QString::fromUtf8(row(item).en); }

QString AppLocalizationsEn::focusCrafts(int enduring, int stillness) const {
  return crafts(skill(enduring, u"Enduring not started", u"Enduring level %1"),
                skill(stillness, u"Stillness not started", u"Stillness level %1"));
}

QString AppLocalizationsEn::imported(int lists, int tasks) const {
  const QString listPart =
      plural(localeName(), lists, {.zero = {}, .one = QStringLiteral("1 list"), .other = QStringLiteral("{n} lists")});
  const QString taskPart =
      plural(localeName(), tasks, {.zero = {}, .one = QStringLiteral("1 task"), .other = QStringLiteral("{n} tasks")});
  // Passing both parts in one arg call fills the markers in a single pass, so text inside a part
  // is never taken for a marker.
  return QStringLiteral("Imported %1 and %2.").arg(listPart, taskPart);
}

QString AppLocalizationsVi::item(Item item) const { return QString::fromUtf8(row(item).vi); }

QString AppLocalizationsVi::focusCrafts(int enduring, int stillness) const {
  return crafts(skill(enduring, u"Bền bỉ chưa lên cấp", u"Bền bỉ cấp %1"),
                skill(stillness, u"Tĩnh tâm chưa lên cấp", u"Tĩnh tâm cấp %1"));
}

QString AppLocalizationsVi::imported(int lists, int tasks) const {
  // The Vietnamese nouns keep one form for every count, so no plural selection is needed.
  return QStringLiteral("Đã nhập %1 danh sách, %2 việc.").arg(lists).arg(tasks);
}

UnsupportedLocale::UnsupportedLocale(const QString &locale)
    : std::invalid_argument(
          QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". The text tables are "
                         "made for \"en\" and \"vi\" only; a locale outside them must never reach a lookup.")
              .arg(locale)
              .toStdString()) {}

const AppLocalizations &lookupAppLocalizations(const QLocale &locale) {
  const QString language = languageOf(locale);
  if (language == QLatin1String("en")) return english();
  if (language == QLatin1String("vi")) return vietnamese();
  // Reports the full name, such as "fr_FR", though the choice used the language alone.
  throw UnsupportedLocale(locale.name());
}

// Must accept exactly the languages that lookupAppLocalizations handles, since
// AppLocalizations::of relies on it to keep the lookup from throwing.
bool AppLocalizationsDelegate::isSupported(const QLocale &locale) {
  const QString language = languageOf(locale);
  return language == QLatin1String("en") || language == QLatin1String("vi");
}

const AppLocalizations &AppLocalizations::of(const QWidget *view) {
  const QLocale locale = view->locale();
  Q_ASSERT_X(AppLocalizationsDelegate::isSupported(locale), "AppLocalizations::of",
             "the view's locale has no text table: it sits outside the shell's scope");
  // Repeats the test because Q_ASSERT_X compiles to nothing in release builds.
  if (AppLocalizationsDelegate::isSupported(locale)) return lookupAppLocalizations(locale);
  return english();
}

}  // namespace brimgorn::l10n
