// Amounts of money: whole Vietnamese đồng in a signed 64-bit integer, never a fraction. The one
// way every screen and service writes an amount and reads one back from what a user typed, so
// that amounts look and parse the same everywhere. Pure functions, safe from any thread.
#pragma once

#include <QString>
#include <QStringView>

#include <cstdint>

#include "app/l10n/app_localizations.h"

namespace brimgorn::money {

// The amount with the pattern "#,##0" in the locale `localeName` ("en", "vi"): "1,234,567" in
// English, "1.234.567" in Vietnamese; a negative amount keeps its minus sign.
QString grouped(const QString &localeName, std::int64_t amount);
// `grouped` in the text set's locale with "đ" after it: 1,234,567đ in English, 1.234.567đ in
// Vietnamese, 0đ for nothing.
QString money(const l10n::AppLocalizations &l, std::int64_t amount);
// The text an amount field starts with: empty below 1 (the field shows no zero), else `grouped`
// without the sign, which the field shows as its suffix.
QString moneyField(const QString &localeName, std::int64_t amount);
// The amount in whatever a user typed: every character but the ASCII digits dropped (separators,
// "đ", spaces, a minus sign), the rest read as a decimal number; 0 when no digit is left or the
// digits exceed what an int64 holds. Never negative.
std::int64_t parseMoney(QStringView text);

}  // namespace brimgorn::money
