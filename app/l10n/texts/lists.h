// The lists page's texts (app/src/ui/lists): its title, the rows' buttons and counts, the prompts.
// "New list" is a place's name (places.h).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_LISTS_TEXTS(T, S, C) \
  T(title, "Lists", "Danh sách") \
  T(back, "Back", "Quay lại") \
  T(deleteList, "Delete list", "Xóa danh sách") \
  T(colour, "Colour", "Màu") \
  C(openTasks, ("No open tasks", "1 open task", "{n} open tasks"), ("Không còn việc nào", nullptr, "Còn {n} việc")) \
  T(create, "Create", "Tạo") \
  T(renameList, "Rename list", "Đổi tên danh sách")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(ListsTexts, BRIMGORN_LISTS_TEXTS)
}  // namespace brimgorn::l10n
