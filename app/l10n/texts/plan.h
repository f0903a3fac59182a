// The day plan's texts (app/src/ui/plan): the morning and evening plan, its meter, and the day's
// time axis. "Mark as done" is the task row's (tasks.h), "Marked done" the actions' (actions.h).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_PLAN_TEXTS(T, S, C) \
  T(back, "Back", "Quay lại") \
  T(evening, "What's left today", "Hôm nay còn những việc này") \
  T(morning, "What's for today?", "Hôm nay làm gì?") \
  T(scheduleDay, "Schedule your day", "Lên lịch trong ngày") \
  T(freeDay, "A free day", "Một ngày thảnh thơi") \
  T(freeDayMessage, "Nothing waiting. A quiet day.", "Không có việc nào đang chờ. Một ngày thảnh thơi.") \
  T(chosen, "Chosen", "Đã chọn") \
  T(suggestions, "Suggestions", "Gợi ý") \
  T(movesToTomorrow, "Moves to tomorrow", "Sẽ chuyển sang ngày mai") \
  T(overdue, "Overdue", "Quá hạn") \
  T(dueToday, "Due today", "Đến hạn hôm nay") \
  T(upcoming, "Upcoming", "Sắp tới") \
  T(later, "Later", "Để sau") \
  C(setTasks, (nullptr, "Set 1 task for today", "Set {n} tasks for today"), \
    (nullptr, nullptr, "Làm {n} việc này hôm nay")) \
  C(tasksForToday, (nullptr, "1 task for today", "{n} tasks for today"), (nullptr, nullptr, "{n} việc cho hôm nay")) \
  C(movedToTomorrow, (nullptr, "Moved 1 task to tomorrow", "Moved {n} tasks to tomorrow"), \
    (nullptr, nullptr, "Đã chuyển {n} việc sang ngày mai")) \
  S(joiner, " · ") \
  T(nothingLeft, "Nothing left today", "Xong hết việc hôm nay") \
  T(restWell, "Rest well.", "Nghỉ ngơi thôi.") \
  C(moveTasks, (nullptr, "Move 1 task to tomorrow", "Move {n} tasks to tomorrow"), \
    (nullptr, nullptr, "Chuyển {n} việc sang ngày mai")) \
  /* "Chosen: 1 h 30 min" */ \
  T(chosenMinutes, "Chosen: %1", "Đã chọn: cần %1") \
  /* "Free 5 h" */ \
  T(freeMinutes, "Free %1", "Còn trống %1") \
  T(overVerdict, "That's a bit more than your free time today.", \
    "Việc đã chọn hơi nhiều so với thời gian trống hôm nay.") \
  T(fitsVerdict, "You have time for everything you picked.", "Vẫn đủ thời gian cho các việc đã chọn.") \
  T(dragHint, "Hold a task and drag it to the time you want.", "Nhấn giữ và kéo việc vào khung giờ bạn muốn.") \
  T(allScheduled, "Every task today is scheduled.", "Tất cả việc hôm nay đã được lên lịch.") \
  /* "Overlaps Team meeting" */ \
  T(overlaps, "Overlaps %1", "Trùng với %1")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(PlanTexts, BRIMGORN_PLAN_TEXTS)
}  // namespace brimgorn::l10n
