// The tasks page's texts (app/src/ui/tasks/page) and its filters page's (app/src/ui/tasks/filters):
// the titles of the smart lists, the headers' actions, the chips, the sort menu, the first run,
// the new-list prompt, the filter criteria, pinning and the match count. Places (Search, New
// list) are named in places.h.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_TASKS_PAGE_TEXTS(T, S, C) \
  T(today, "Today", "Hôm nay") \
  T(all, "All", "Tất cả") \
  T(starred, "Starred", "Gắn sao") \
  T(upcoming, "Upcoming", "Sắp tới") \
  T(listChip, "List", "Danh sách") \
  T(addTask, "Add task", "Thêm việc") \
  T(sort, "Sort", "Sắp xếp") \
  /* "New task Ctrl+N": the shortcut as the keyboard layer writes it */ \
  T(newTask, "New task %1", "Việc mới %1") \
  T(filters, "Filters", "Bộ lọc") \
  T(sortByDate, "Sort by date", "Xếp theo ngày") \
  T(sortManually, "Sort manually", "Xếp theo ý bạn") \
  T(onlyYou, "Only you can read your tasks.", "Việc của bạn, chỉ bạn đọc được.") \
  T(noAccount, "No account needed to start. You can turn on sync in Settings any time.", \
    "Không cần tài khoản để bắt đầu. Bạn có thể bật đồng bộ trong Cài đặt bất cứ lúc nào.") \
  T(createFirstLists, "Create your first lists", "Tạo danh sách đầu tiên") \
  T(personal, "Personal", "Cá nhân") \
  T(work, "Work", "Công việc") \
  T(create, "Create", "Tạo") \
  T(listNameHint, "E.g. Work", "Ví dụ: Công việc") \
  T(back, "Back", "Quay lại") \
  T(overdue, "Overdue", "Quá hạn") \
  T(highPriority, "High priority", "Ưu tiên cao") \
  T(anyList, "Any list", "Mọi danh sách") \
  T(pin, "Pin", "Ghim") \
  T(unpin, "Unpin", "Bỏ ghim") \
  T(pinLimit, "You can pin up to 20 filters.", "Chỉ ghim được tối đa 20 bộ lọc.") \
  T(nameFilter, "Name this filter", "Đặt tên bộ lọc") \
  T(cancel, "Cancel", "Hủy") \
  C(matchCount, ("No tasks match", "1 task matches", "{n} tasks match"), ("Không có việc nào", nullptr, "Có {n} việc"))
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(TasksPageTexts, BRIMGORN_TASKS_PAGE_TEXTS)
}  // namespace brimgorn::l10n
