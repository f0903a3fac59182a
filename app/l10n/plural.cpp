#include "app/l10n/plural.h"

#include <unicode/locid.h>
#include <unicode/plurrule.h>
#include <unicode/unistr.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace brimgorn::l10n {
namespace {

// ICU builds a rule set from CLDR data on each forLocale(): keep one per locale name.
const icu::PluralRules *rulesFor(const QString &localeName) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<icu::PluralRules>> cache;
  const std::string name = localeName.toStdString();
  std::lock_guard lock(mutex);
  auto found = cache.find(name);
  if (found != cache.end()) return found->second.get();
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::PluralRules> rules(icu::PluralRules::forLocale(icu::Locale(name.c_str()), status));
  if (U_FAILURE(status)) rules.reset();
  return cache.emplace(name, std::move(rules)).first->second.get();
}

PluralCategory categoryNamed(const icu::UnicodeString &keyword) {
  std::string name;
  keyword.toUTF8String(name);
  if (name == "zero") return PluralCategory::zero;
  if (name == "one") return PluralCategory::one;
  if (name == "two") return PluralCategory::two;
  if (name == "few") return PluralCategory::few;
  if (name == "many") return PluralCategory::many;
  return PluralCategory::other;
}

}  // namespace

PluralCategory pluralCategory(const QString &localeName, long long n) {
  const icu::PluralRules *rules = rulesFor(localeName);
  // A locale ICU cannot place falls to the root rule, which knows only "other".
  if (!rules) return PluralCategory::other;
  // Counts here are far below 2^53, where a double still holds every integer.
  return categoryNamed(rules->select(static_cast<double>(n)));
}

QString plural(const QString &localeName, long long n, const PluralForms &forms) {
  const std::optional<QString> *chosen = nullptr;
  if (n == 0 && forms.zero) {
    chosen = &forms.zero;
  } else if (n == 1 && forms.one) {
    chosen = &forms.one;
  } else {
    const PluralCategory category = pluralCategory(localeName, n);
    if (category == PluralCategory::zero) chosen = &forms.zero;
    if (category == PluralCategory::one) chosen = &forms.one;
  }
  QString text = chosen && *chosen ? **chosen : forms.other;
  return text.replace(QStringLiteral("{n}"), QString::number(n));
}

}  // namespace brimgorn::l10n
