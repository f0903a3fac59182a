// The texts of what the task screens use of the focus screens (app/src/ui/focus): the focus
// length chips. The focus page is a place (places.h).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_FOCUS_TEXTS(T, S, C) \
  /* A focus length: "25 min". */ \
  T(minutes, "%1 min", "%1 phút")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(FocusTexts, BRIMGORN_FOCUS_TEXTS)
}  // namespace brimgorn::l10n
