// Named texts in both languages, one table per area of the interface (app/l10n/texts/<area>.h).
// A table is a list of rows, each a name with its English and Vietnamese forms side by side, so
// that a wording fix or a translator works in one place. The list makes a struct with one member
// per name and the two instances of it, built once on first use and constant after; a view reads
// the instance of its language:
//
//   const l10n::DesktopTexts &t = l10n::DesktopTexts::of(this);
//   search->setText(t.search);
//
// Row kinds, the three arguments of an area's list macro:
//   T(name, "English", "Vietnamese")  a text that differs between the languages (a QString);
//   S(name, "Text")                   one that reads the same in both (a name, a symbol);
//   C(name, (zero, one, other), (zero, one, other))
//                                     a counted text (an l10n::Counted): its English and
//                                     Vietnamese forms, nullptr for a form the language lacks,
//                                     "{n}" for the number, chosen by the plural rules (plural.h).
// Placeholders in a text are Qt's ("%1"), filled at the place of use with arg().
//
// A new area: copy texts/desktop.h, rename its list macro and struct, and add the struct to the
// typed list of text_tables_test.cpp, which proves that every row has both languages, none
// empty, and that the two differ on every T row.
#pragma once

#include <QString>

#include <functional>
#include <span>

#include "app/l10n/app_localizations.h"
#include "app/l10n/plural.h"

namespace brimgorn::l10n {

enum class Language { en, vi };

// The language of a table: Vietnamese exactly for the Vietnamese table, English otherwise.
inline Language languageOf(const AppLocalizations &l) { return isVietnamese(l) ? Language::vi : Language::en; }

// A counted text in one language: t.openTasks(3) reads "3 open tasks".
class Counted {
 public:
  Counted() = default;
  Counted(Language language, const char *zero, const char *one, const char *other);
  QString operator()(long long n) const { return plural(_localeName, n, _forms); }
  const PluralForms &forms() const { return _forms; }

 private:
  QString _localeName;
  PluralForms _forms;
};

// One row as written, for the tables' test: the name, the two texts (for a counted row its
// "other" forms), and whether the row reads the same in both languages on purpose.
struct TextRow {
  const char *name;
  const char *en;
  const char *vi;
  bool same;
};

// A named text of some table, for a widget made before its language is known (a stand-in page
// given its title): `l10n::TextRef(&l10n::PlaceTexts::focus)` reads that row in any language.
class TextRef {
 public:
  template <class Table>
  TextRef(const QString Table::*member)  // NOLINT(google-explicit-constructor): a row names itself
      : _read([member](Language language) -> const QString & { return Table::of(language).*member; }) {}
  const QString &operator()(Language language) const { return _read(language); }
  const QString &operator()(const AppLocalizations &l) const { return _read(languageOf(l)); }
  const QString &operator()(const QWidget *view) const { return (*this)(AppLocalizations::of(view)); }

 private:
  std::function<const QString &(Language)> _read;
};

namespace detail {

inline QString text(Language language, const char *en, const char *vi) {
  return QString::fromUtf8(language == Language::vi ? vi : en);
}

// The instance of `Table` for a language, built on first use.
template <class Table>
const Table &table(Language language) {
  if (language == Language::vi) {
    static const Table vi(Language::vi);
    return vi;
  }
  static const Table en(Language::en);
  return en;
}

}  // namespace detail
}  // namespace brimgorn::l10n

// The pieces a table's struct is made of (see BRIMGORN_TEXT_TABLE).
// clang-format off
#define BRIMGORN_TEXT_MEMBER_T(name, en, vi) QString name;
#define BRIMGORN_TEXT_MEMBER_S(name, text) QString name;
#define BRIMGORN_TEXT_MEMBER_C(name, en, vi) ::brimgorn::l10n::Counted name;
#define BRIMGORN_TEXT_INIT_T(name, en, vi) name = ::brimgorn::l10n::detail::text(language, en, vi);
#define BRIMGORN_TEXT_INIT_S(name, text) name = QString::fromUtf8(text);
#define BRIMGORN_TEXT_FORMS(zero, one, other) zero, one, other
#define BRIMGORN_TEXT_OTHER(zero, one, other) other
#define BRIMGORN_TEXT_INIT_C(name, english, vietnamese)                            \
  name = language == ::brimgorn::l10n::Language::vi                                \
             ? ::brimgorn::l10n::Counted(language, BRIMGORN_TEXT_FORMS vietnamese) \
             : ::brimgorn::l10n::Counted(language, BRIMGORN_TEXT_FORMS english);
#define BRIMGORN_TEXT_ROW_T(name, en, vi) {#name, en, vi, false},
#define BRIMGORN_TEXT_ROW_S(name, text) {#name, text, text, true},
#define BRIMGORN_TEXT_ROW_C(name, english, vietnamese) \
  {#name, BRIMGORN_TEXT_OTHER english, BRIMGORN_TEXT_OTHER vietnamese, false},

// The struct `Name` of the table `LIST` (a macro of the three row kinds): a member per row, a
// constructor per language, of() for a language, a table or a view (its locale's language), and
// rows() as written. The instances are constants, built on first use.
#define BRIMGORN_TEXT_TABLE(Name, LIST)                                                              \
  struct Name {                                                                                      \
    LIST(BRIMGORN_TEXT_MEMBER_T, BRIMGORN_TEXT_MEMBER_S, BRIMGORN_TEXT_MEMBER_C)                     \
    explicit Name(::brimgorn::l10n::Language language) {                                            \
      LIST(BRIMGORN_TEXT_INIT_T, BRIMGORN_TEXT_INIT_S, BRIMGORN_TEXT_INIT_C)                         \
    }                                                                                                \
    Name(const Name &) = delete;                                                                     \
    Name &operator=(const Name &) = delete;                                                          \
    static const Name &of(::brimgorn::l10n::Language language) {                                    \
      return ::brimgorn::l10n::detail::table<Name>(language);                                        \
    }                                                                                                \
    static const Name &of(const ::brimgorn::l10n::AppLocalizations &l) {                            \
      return of(::brimgorn::l10n::languageOf(l));                                                    \
    }                                                                                                \
    static const Name &of(const QWidget *view) {                                                     \
      return of(::brimgorn::l10n::AppLocalizations::of(view));                                       \
    }                                                                                                \
    static std::span<const ::brimgorn::l10n::TextRow> rows() {                                       \
      static const ::brimgorn::l10n::TextRow kRows[] = {                                             \
          LIST(BRIMGORN_TEXT_ROW_T, BRIMGORN_TEXT_ROW_S, BRIMGORN_TEXT_ROW_C)};                      \
      return kRows;                                                                                  \
    }                                                                                                \
  };
// clang-format on
