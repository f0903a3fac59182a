// The calendar's texts (app/src/ui/calendar and its page): the occurrence row, the upcoming view
// and the calendar page. A row's
// "Mark as done" is the task row's (tasks.h); places are named in places.h.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_CALENDAR_TEXTS(T, S, C) \
  T(allDay, "All day", "Cả ngày") \
  T(done, "Done", "Đã xong") \
  T(tomorrow, "Tomorrow", "Ngày mai") \
  T(nothingYet, "Nothing coming up yet", "Chưa có việc nào sắp tới") \
  /* "Deadline: Pay the taxes" */ \
  T(deadline, "Deadline: %1", "Hạn chót: %1") \
  T(nothingAhead, "Nothing ahead", "Phía trước còn trống") \
  T(nothingAheadMessage, "Tasks with a date in the next three months show up here, repeats included.", \
    "Việc có ngày trong ba tháng tới sẽ hiện ở đây, kể cả từng lần lặp.") \
  /* The calendar page: its modes, moves and actions. */ \
  T(month, "Month", "Tháng") \
  T(week, "Week", "Tuần") \
  T(day, "Day", "Ngày") \
  T(previous, "Previous", "Trước") \
  T(next, "Next", "Sau") \
  T(today, "Today", "Hôm nay") \
  T(addTask, "Add task", "Thêm việc") \
  T(addOnDay, "Add a task on this day", "Thêm việc vào ngày này") \
  T(showMonth, "Show month", "Hiện cả tháng") \
  T(showWeek, "Show week", "Chỉ hiện tuần") \
  /* A day's agenda and the every-day strip. */ \
  T(freeDay, "A free day", "Một ngày thảnh thơi") \
  T(nothingOnDay, "Nothing on this day.", "Ngày này chưa có việc nào.") \
  T(backToDay, "Back to the day", "Về lịch ngày") \
  T(everyDay, "Every day", "Mỗi ngày") \
  /* A day cell's line of done tasks: "✓ 2 done" */ \
  T(doneCount, "✓ %1 done", "✓ Đã xong %1 việc") \
  /* "All day: Dentist" */ \
  T(allDayEvent, "All day: %1", "Cả ngày: %1") \
  T(join, "Join", "Tham gia") \
  /* A free span: "Free 13:00 – 14:30" */ \
  T(freeSpan, "Free %1 – %2", "Trống %1 – %2")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(CalendarTexts, BRIMGORN_CALENDAR_TEXTS)
}  // namespace brimgorn::l10n
