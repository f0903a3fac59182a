// The task detail page's texts (app/src/ui/tasks/detail): its bar and menu, subtasks, the bill
// link, the time block and its sheets, priority, the world block with its help sheet, notes, and
// the notices of lighting a lantern.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_TASK_DETAIL_TEXTS(T, S, C) \
  T(back, "Back", "Quay lại") \
  T(details, "Details", "Chi tiết") \
  T(gone, "This task no longer exists.", "Việc này không còn nữa.") \
  T(star, "Star", "Gắn sao") \
  T(unstar, "Unstar", "Bỏ sao") \
  T(more, "More", "Thêm tùy chọn") \
  T(deleteTask, "Delete", "Xóa") \
  T(markDone, "Mark as done", "Đánh dấu xong") \
  T(markNotDone, "Mark as not done", "Đánh dấu chưa xong") \
  T(deleteSubtask, "Delete subtask", "Xóa bước") \
  T(addSubtask, "Add a subtask", "Thêm bước") \
  T(viewInSplits, "View in Bill splitting", "Xem trong Chia tiền") \
  T(time, "Time", "Thời gian") \
  T(priority, "Priority", "Ưu tiên") \
  T(notes, "Notes", "Ghi chú") \
  T(dueDate, "Due date", "Hạn") \
  T(reminders, "Reminders", "Lời nhắc") \
  T(repeat, "Repeat", "Lặp lại") \
  T(howLong, "How long", "Mất bao lâu") \
  T(deadline, "Deadline", "Hạn chót") \
  T(removeDate, "Remove date", "Bỏ ngày") \
  T(removeDeadline, "Remove deadline", "Bỏ hạn chót") \
  T(tonight, "Tonight", "Tối nay") \
  T(add, "Add…", "Thêm…") \
  T(addToTask, "Add to this task", "Thêm cho việc này") \
  T(setDateFirst, "Set a date first", "Đặt hạn trước đã") \
  T(removeEstimate, "Remove time estimate", "Bỏ thời gian dự kiến") \
  T(lanternAndMilestone, "Lantern and Milestone", "Ngọn đèn và Cột mốc") \
  T(whatAreThese, "What are these?", "Đây là gì?") \
  T(todaysLantern, "Today's Lantern", "Ngọn đèn hôm nay") \
  T(milestone, "Milestone", "Cột mốc") \
  T(lanternHelp, "Pick the most important task for today. Finish it to earn the most light.", \
    "Chọn việc quan trọng nhất hôm nay. Làm xong để nhận nhiều ánh sáng nhất.") \
  T(milestoneHelp, "Mark big tasks, like “Hand in my thesis”. Once they're done, you can use them to open the gate " \
    "to new lands.", \
    "Đánh dấu những việc lớn, như “Nộp đồ án”. Làm xong, bạn có thể dùng chúng để mở cổng sang vùng đất mới.") \
  T(movedToToday, "Moved to today", "Đã dời sang hôm nay") \
  T(movedToTodayPastTime, "Moved to today, past time removed", "Đã dời sang hôm nay, bỏ giờ đã qua")
// clang-format on

namespace brimgorn::l10n {
// Builds TaskDetailTexts from T entries alone, none of which has a placeholder, so each text is
// shown as it stands. Several entries, such as markDone, star and tonight, repeat the wording of
// TasksTexts, and a change of wording has to be made in both lists to keep the row and the page
// alike. The name movedToToday is in both too, but here it is a plain text for one task, while in
// TasksTexts it is counted and carries {n}. The entry deleteTask could not be called just delete,
// which is a C++ keyword. The curly quotes in milestoneHelp are ordinary characters and don't end
// the literal.
BRIMGORN_TEXT_TABLE(TaskDetailTexts, BRIMGORN_TASK_DETAIL_TEXTS)
}  // namespace brimgorn::l10n
