// Counted texts: which form of a message a number takes. Exactly 0 and exactly 1 use the
// message's own zero and one forms when it has them; every other number goes by the language's
// CLDR plural rule (from ICU), and a form the message lacks falls back to its other form.
// Numbers are written as plain decimal integers, without grouping. Thread-safe.
#pragma once

#include <QString>

#include <optional>

namespace brimgorn::l10n {

// CLDR's plural categories, in CLDR's order.
enum class PluralCategory { zero, one, two, few, many, other };

// The category that the language of `localeName` ("en", "vi", "en_GB", …) gives to n.
PluralCategory pluralCategory(const QString &localeName, long long n);

// The forms of one counted message; "{n}" in a form stands for the number.
struct PluralForms {
  std::optional<QString> zero;
  std::optional<QString> one;
  QString other;
};

QString plural(const QString &localeName, long long n, const PluralForms &forms);

}  // namespace brimgorn::l10n
