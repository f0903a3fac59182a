// The user's language choice and the locale it resolves to. The choice is a device-local
// preference ("gornbrim.language": "system", "en" or "vi"); the shell resolves it against the
// device's preferred locales into "en" or "vi", sets that locale on its views (see
// app/l10n/app_localizations.h) and records it in CurrentLocale for code that runs outside
// any view (notifications, background actions). Event-loop thread only.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/core/stored_preference.h"

namespace brimgorn {

enum class AppLanguage { system, en, vi };

// The stored name of a language, and the language of a stored name (nothing for any other
// text).
QString name(AppLanguage language);
std::optional<AppLanguage> appLanguageNamed(QStringView name);

class LanguageNotifier : public StoredPreference<AppLanguage> {
 public:
  static constexpr const char *kKey = "gornbrim.language";
  LanguageNotifier() : StoredPreference(QString::fromLatin1(kKey), AppLanguage::system) {}

 protected:
  std::optional<AppLanguage> decode(const QVariant &stored) const override;
  QVariant encode(const AppLanguage &value) const override { return name(value); }
};

// The locale the shell resolved last ("en" until it has resolved one), for code that runs outside
// any view. The root's services share one (AppServices::locale), which currentLocaleProvider gives
// the shell to write.
class CurrentLocale {
 public:
  const QString &value() const { return _value; }
  void setValue(const QString &locale) { _value = locale; }
  // The text table of value(), looked up on every call.
  const l10n::AppLocalizations &strings() const;

 private:
  QString _value = QStringLiteral("en");
};

// The locale the shell records: a fresh one of its own unless the root gives its services'.
extern const state::Provider<std::shared_ptr<CurrentLocale>> currentLocaleProvider;

// The text table of a view (its locale's).
struct L10nContext {
  static const l10n::AppLocalizations &l(const QWidget *view) { return l10n::AppLocalizations::of(view); }
};

namespace language {

extern const state::NotifierProvider<LanguageNotifier> languageProvider;

// "vi" or "en": the chosen language, or for `system` the first preferred locale (BCP 47 or
// POSIX names, most wanted first) whose language is one of the two; "en" when none is.
QString resolveLocale(AppLanguage language, const QStringList &preferredLocales);

// The system's UI languages, most wanted first: the preferred locales when no one gives others.
QStringList systemLocales();

// The device's own locale, whose regional formats the screens follow where the device decides
// (a 12- or 24-hour clock, the order of a written date): the system's; a test overrides it.
extern const state::Provider<QLocale> deviceLocaleProvider;
// The device locale of the container above `view`; the system's without one.
QLocale deviceLocale(const QObject *view);

// The locale from the stored choice and the device's current preferred locales, for code
// without a view. Reads the preferences now.
QString savedLocale();

}  // namespace language
}  // namespace brimgorn
