// The interface's language tables. The interface speaks English or Vietnamese, one at a time.
// These tables hold the names of the world's finds and the two counted messages; the texts of
// each area of screens are in that area's table in texts/ (text_table.h), which reads its
// language from here.
//
// A view's table follows its locale (QWidget::locale(), inherited from the parent): the shell
// sets the locale it resolved on the root of the window and as Qt's default, and a view that
// shows texts follows its changes through state::follow. The tables hold no state; the two of
// them are constants that live as long as the program.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "app/l10n/item_names.h"

class QWidget;

namespace brimgorn::l10n {

// A find's name, one per getter of the tables.
enum class Item : std::uint16_t {
#define BRIMGORN_ITEM_ENUM(name, id, en, vi) name,
  BRIMGORN_ITEM_NAMES(BRIMGORN_ITEM_ENUM)
#undef BRIMGORN_ITEM_ENUM
};

inline constexpr int kItemCount = 0
#define BRIMGORN_ITEM_COUNT(name, id, en, vi) +1
    BRIMGORN_ITEM_NAMES(BRIMGORN_ITEM_COUNT)
#undef BRIMGORN_ITEM_COUNT
    ;

// The find id of an item ("first_lamp"), and the item of an id; nothing for an unknown id.
QString itemId(Item item);
std::optional<Item> itemForId(QStringView id);

class AppLocalizations {
 public:
  virtual ~AppLocalizations() = default;
  AppLocalizations(const AppLocalizations &) = delete;
  AppLocalizations &operator=(const AppLocalizations &) = delete;

  // "en" or "vi": the locale that dates are formatted in and plurals selected by.
  const QString &localeName() const { return _localeName; }

  virtual QString item(Item item) const = 0;
#define BRIMGORN_ITEM_GETTER(name, id, en, vi) \
  QString item##name() const { return item(Item::name); }
  BRIMGORN_ITEM_NAMES(BRIMGORN_ITEM_GETTER)
#undef BRIMGORN_ITEM_GETTER

  // The two focus skill levels as one line; level 0 reads as not started.
  virtual QString focusCrafts(int enduring, int stillness) const = 0;
  // The result line after importing a backup.
  virtual QString imported(int lists, int tasks) const = 0;

  // The table of a view: the one of its locale. A view whose locale is neither English nor
  // Vietnamese sits outside the shell's scope, a programming error: it asserts in debug builds
  // and gets English otherwise.
  static const AppLocalizations &of(const QWidget *view);

 protected:
  explicit AppLocalizations(QString localeName) : _localeName(std::move(localeName)) {}

 private:
  QString _localeName;
};

class AppLocalizationsEn final : public AppLocalizations {
 public:
  AppLocalizationsEn() : AppLocalizations(QStringLiteral("en")) {}
  QString item(Item item) const override;
  QString focusCrafts(int enduring, int stillness) const override;
  QString imported(int lists, int tasks) const override;
};

class AppLocalizationsVi final : public AppLocalizations {
 public:
  AppLocalizationsVi() : AppLocalizations(QStringLiteral("vi")) {}
  QString item(Item item) const override;
  QString focusCrafts(int enduring, int stillness) const override;
  QString imported(int lists, int tasks) const override;
};

// What lookupAppLocalizations raises for a language without a table.
class UnsupportedLocale : public std::invalid_argument {
 public:
  explicit UnsupportedLocale(const QString &locale);
};

// The table for a locale, by its language alone ("vi_VN" and "vi" give the Vietnamese table).
// Any language but English and Vietnamese raises UnsupportedLocale.
const AppLocalizations &lookupAppLocalizations(const QLocale &locale);

// The loader the application registers ahead of Qt's own translations of its standard controls.
struct AppLocalizationsDelegate {
  static bool isSupported(const QLocale &locale);
  // Never waits: the tables are compiled in.
  static const AppLocalizations &load(const QLocale &locale) { return lookupAppLocalizations(locale); }
};

// Whether `l` is exactly the Vietnamese table: the one test behind every area's choice of texts.
inline bool isVietnamese(const AppLocalizations &l) { return dynamic_cast<const AppLocalizationsVi *>(&l) != nullptr; }

}  // namespace brimgorn::l10n
