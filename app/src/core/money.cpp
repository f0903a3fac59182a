#include "app/src/core/money.h"

#include <QLocale>

#include <limits>

namespace brimgorn::money {

QString grouped(const QString &localeName, std::int64_t amount) {
  QLocale locale(localeName);
  // Grouping is on by default; a locale that has been told to omit it must not leak in here.
  locale.setNumberOptions(QLocale::DefaultNumberOptions);
  return locale.toString(static_cast<qlonglong>(amount));
}

QString money(const l10n::AppLocalizations &l, std::int64_t amount) {
  return grouped(l.localeName(), amount) + QStringLiteral("đ");
}

QString moneyField(const QString &localeName, std::int64_t amount) {
  return amount < 1 ? QString() : grouped(localeName, amount);
}

std::int64_t parseMoney(QStringView text) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  bool any = false;
  for (const QChar c : text) {
    const char16_t u = c.unicode();
    // ASCII only: a full-width or other script's digit is no digit of an amount.
    if (u < u'0' || u > u'9') continue;
    const int digit = u - u'0';
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
    any = true;
  }
  return any ? value : 0;
}

}  // namespace brimgorn::money
