// The search page's texts (app/src/ui/search): the field, the bar's buttons and the states in
// place of results.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_SEARCH_TEXTS(T, S, C) \
  T(placeholder, "Search tasks, notes…", "Tìm việc, ghi chú…") \
  T(clear, "Clear search", "Xóa ô tìm") \
  T(back, "Back", "Quay lại") \
  T(findATask, "Find a task", "Tìm một việc") \
  T(typeToSearch, "Type to search. Accents are optional.", "Gõ để tìm. Không cần gõ dấu.") \
  T(nothingFound, "Nothing found", "Không tìm thấy") \
  T(tryAnother, "Try a different keyword.", "Thử tìm bằng từ khóa khác.")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(SearchTexts, BRIMGORN_SEARCH_TEXTS)
}  // namespace brimgorn::l10n
