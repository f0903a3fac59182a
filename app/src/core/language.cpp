/*
 * Turns the stored language choice into the locale the app shows. A stored value is decoded to an
 * AppLanguage through one name table, and resolveLocale then settles it, alone or against a list
 * of preferred locales. The notifier and savedLocale share the same decoding, so code with and
 * without a view reads a stored value alike.
 */
#include "app/src/core/language.h"

#include <QLocale>
#include <QSettings>

#include <array>
#include <utility>

namespace brimgorn {
namespace {

// Read in both directions, so a new language needs its row here as well as its case in
// resolveLocale.
constexpr std::array<std::pair<AppLanguage, const char *>, 3> kNames{
    {{AppLanguage::system, "system"}, {AppLanguage::en, "en"}, {AppLanguage::vi, "vi"}}};

// "vi-VN", "vi_VN", "vi" and "VI" all have the language subtag "vi".
QString languageSubtag(const QString &locale) {
  // Stops at the first separator or at the end: "vi_VN.UTF-8" is cut at 2 to "vi", "vec-IT" at 3
  // to "vec", and an empty name stays empty.
  qsizetype cut = 0;
  while (cut < locale.size() && !QStringView(u"-_.@").contains(locale[cut])) ++cut;
  return locale.left(cut).toLower();
}

std::optional<AppLanguage> storedLanguage(const QVariant &stored) {
  // Without this check the number 2 would be converted to the text "2" and looked up.
  if (stored.typeId() != QMetaType::QString) return std::nullopt;
  return appLanguageNamed(stored.toString());
}

}  // namespace

QString name(AppLanguage language) {
  for (const auto &[value, text] : kNames) {
    if (value == language) return QString::fromLatin1(text);
  }
  return QStringLiteral("system");
}

std::optional<AppLanguage> appLanguageNamed(QStringView text) {
  for (const auto &[value, known] : kNames) {
    // An exact match, case included: "VI" is nothing here, though resolveLocale accepts it as a
    // device locale.
    if (text == QLatin1String(known)) return value;
  }
  return std::nullopt;
}

std::optional<AppLanguage> LanguageNotifier::decode(const QVariant &stored) const { return storedLanguage(stored); }

const l10n::AppLocalizations &CurrentLocale::strings() const { return l10n::lookupAppLocalizations(QLocale(_value)); }

const state::Provider<std::shared_ptr<CurrentLocale>> currentLocaleProvider([](state::Ref) {
  return std::make_shared<CurrentLocale>();
});

namespace language {

const state::NotifierProvider<LanguageNotifier> languageProvider([] { return std::make_shared<LanguageNotifier>(); });

QString resolveLocale(AppLanguage language, const QStringList &preferredLocales) {
  switch (language) {
    case AppLanguage::vi:
      return QStringLiteral("vi");
    case AppLanguage::en:
      return QStringLiteral("en");
    case AppLanguage::system:
      break;
  }
  // Order decides: for "fr-FR", "vi-VN", "en-US" the first is passed over and "vi" is returned
  // before English is looked at.
  for (const QString &locale : preferredLocales) {
    const QString subtag = languageSubtag(locale);
    if (subtag == QLatin1String("en") || subtag == QLatin1String("vi")) return subtag;
  }
  return QStringLiteral("en");
}

QStringList systemLocales() { return QLocale::system().uiLanguages(); }

const state::Provider<QLocale> deviceLocaleProvider([](state::Ref) { return QLocale::system(); });

QLocale deviceLocale(const QObject *view) {
  state::Container *container = state::Container::of(view);
  return container != nullptr ? container->read(deviceLocaleProvider) : QLocale::system();
}

QString savedLocale() {
  const std::optional<AppLanguage> chosen =
      storedLanguage(QSettings().value(QString::fromLatin1(LanguageNotifier::kKey)));
  // Nothing stored and an unknown name both count as system.
  return resolveLocale(chosen.value_or(AppLanguage::system), systemLocales());
}

}  // namespace language
}  // namespace brimgorn
