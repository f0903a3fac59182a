// Amounts of money: whole Vietnamese đồng in a signed 64-bit integer, never a fraction.
#pragma once

#include <QString>

#include <cstdint>

#include "app/l10n/app_localizations.h"

namespace brimgorn::money {

// The amount with the locale's thousands grouping ("#,##0") and "đ" after it: 1,234,567đ in
// English, 1.234.567đ in Vietnamese; a negative amount keeps its minus sign.
QString money(const l10n::AppLocalizations &l, std::int64_t amount);

}  // namespace brimgorn::money
