/*
 * Turns a whole amount into display text through QLocale and appends the đ sign.
 */
#include "app/src/ui/splits/money.h"

#include <QLocale>

namespace brimgorn::money {

QString money(const l10n::AppLocalizations &l, std::int64_t amount) {
  QLocale locale(l.localeName());
  // Clears options such as OmitGroupSeparator, so thousands stay grouped.
  locale.setNumberOptions(QLocale::DefaultNumberOptions);
  return locale.toString(static_cast<qlonglong>(amount)) + QStringLiteral("đ");
}

}  // namespace brimgorn::money
