// The calendar's texts (app/src/ui/calendar): the occurrence row and the upcoming view. A row's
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
    "Việc có ngày trong ba tháng tới sẽ hiện ở đây, kể cả từng lần lặp.")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(CalendarTexts, BRIMGORN_CALENDAR_TEXTS)
}  // namespace brimgorn::l10n
