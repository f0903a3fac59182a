// The texts of the states a list or page shows in place of its content (app/src/ui/states.h):
// loading, and the read that failed.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_STATES_TEXTS(T, S, C) \
  T(loading, "Loading…", "Đang tải…") \
  T(lampOut, "The lamp went out", "Đèn tắt mất rồi") \
  T(notLoaded, "Your tasks couldn't be loaded. They are still safe on this device.", \
    "Chưa tải được danh sách việc. Đừng lo, dữ liệu vẫn nằm yên trên máy này.") \
  T(tryAgain, "Try again", "Thử lại")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(StatesTexts, BRIMGORN_STATES_TEXTS)
}  // namespace brimgorn::l10n
