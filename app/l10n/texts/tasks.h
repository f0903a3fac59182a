// The task row's and the task views' texts (app/src/ui/tasks/row, app/src/ui/tasks/views): the
// row's parts and star actions, its swipe actions, the task's focus bar, the by-date and manual
// views, the quick-add sheet. Places are named in places.h.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_TASKS_TEXTS(T, S, C) \
  T(markDone, "Mark as done", "Đánh dấu xong") \
  T(markNotDone, "Mark as not done", "Đánh dấu chưa xong") \
  /* Parts of a row's spoken label */ \
  T(starredPart, "Starred", "Gắn sao") \
  T(lanternPart, "Today's Lantern", "Ngọn đèn hôm nay") \
  T(milestonePart, "Milestone", "Cột mốc") \
  /* The lantern row's chip and the Ctrl+L hint: start focus on the task */ \
  T(focusAction, "Focus", "Tập trung") \
  T(star, "Star", "Gắn sao") \
  T(unstar, "Unstar", "Bỏ sao") \
  T(snooze, "Snooze", "Hoãn") \
  T(deleteAction, "Delete", "Xóa") \
  /* The focus bar (its length reads as the focus chips': FocusTexts::minutes) */ \
  T(focusFor, "Focus · %1 min", "Tập trung · %1 phút") \
  T(noFocusYet, "No focus on this task yet", "Chưa tập trung cho việc này") \
  T(focusSpent, "%1 min of focus on this task", "Đã tập trung %1 phút cho việc này") \
  T(focusTipWorld, "Ready to start on this task? Tap Focus to earn extra light.", \
    "Bắt tay vào việc này nhé? Bấm Tập trung để có thêm ánh sáng.") \
  T(focusTip, "Ready to start on this task? Tap Focus.", "Bắt tay vào việc này nhé? Bấm Tập trung.") \
  T(focusLight, "Focus for at least 15 minutes and finish this task to earn extra light.", \
    "Tập trung ít nhất 15 phút và làm xong việc này để nhận thêm ánh sáng.") \
  /* The views */ \
  T(allClear, "All clear", "Xong hết rồi") \
  T(allClearMessage, "Rest by the fire, or add something for later.", \
    "Ngồi nghỉ bên lửa một lát, hoặc ghi lại việc cho mai sau.") \
  T(noStarred, "No starred tasks", "Chưa có việc gắn sao") \
  T(noStarredMessage, "Star a task to keep it close at hand.", "Gắn sao cho việc nào cần để mắt tới.") \
  /* The summary line: "3 left", "3 left · about 1 h 30 min" */ \
  T(left, "%1 left", "Còn %1 việc") \
  T(leftAbout, "%1 · about %2", "%1 · khoảng %2") \
  C(movedToToday, (nullptr, "Moved 1 task to today", "Moved {n} tasks to today"), \
    (nullptr, nullptr, "Đã chuyển {n} việc sang hôm nay")) \
  T(showMore, "Show more", "Hiện thêm") \
  T(moveAllToToday, "Move all to today", "Chuyển hết sang hôm nay") \
  T(freeDay, "A free day", "Một ngày thảnh thơi") \
  T(freeDayMessage, "Nothing waiting. A quiet day.", "Không có việc nào đang chờ. Một ngày thảnh thơi.") \
  T(tonight, "Tonight", "Tối nay") \
  /* The quick-add sheet */ \
  T(whatToDo, "What do you need to do?", "Bạn cần làm gì?") \
  T(date, "Date", "Ngày") \
  T(list, "List", "Danh sách") \
  T(repeat, "Repeat", "Lặp lại") \
  T(add, "Add", "Thêm") \
  T(keepInName, "Keep this as part of the task name", "Giữ nội dung này trong tên việc")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(TasksTexts, BRIMGORN_TASKS_TEXTS)
}  // namespace brimgorn::l10n
