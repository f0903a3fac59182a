// The texts of the interface layer's core (app/src/core): a task's day, time, repeat, reminder,
// deadline and section as the rows and pickers show them, and the passphrase hint. Days other
// than the three named ones are CLDR's formats (ICU), not texts of this table.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_CORE_TEXTS(T, S, C) \
  T(today, "Today", "Hôm nay") \
  T(tomorrow, "Tomorrow", "Ngày mai") \
  T(yesterday, "Yesterday", "Hôm qua") \
  /* "2 h 30 min": hours, then minutes */ \
  T(hoursMinutes, "%1 h %2 min", "%1 giờ %2 phút") \
  T(hours, "%1 h", "%1 giờ") \
  T(minutes, "%1 min", "%1 phút") \
  T(atTimeOfEvent, "At time of event", "Đúng giờ") \
  C(daysBefore, (nullptr, "1 day before", "{n} days before"), (nullptr, nullptr, "Trước {n} ngày")) \
  C(hoursBefore, (nullptr, "1 hour before", "{n} hours before"), (nullptr, nullptr, "Trước {n} giờ")) \
  C(minutesBefore, (nullptr, "1 minute before", "{n} minutes before"), (nullptr, nullptr, "Trước {n} phút")) \
  T(weekdays, "Weekdays", "Ngày thường") \
  /* A repeat every n days, weeks, months or years; "every day" without the number. */ \
  C(everyDay, (nullptr, "Every day", "Every {n} days"), (nullptr, "Mỗi ngày", "Mỗi {n} ngày")) \
  C(everyWeek, (nullptr, "Every week", "Every {n} weeks"), (nullptr, "Mỗi tuần", "Mỗi {n} tuần")) \
  C(everyMonth, (nullptr, "Every month", "Every {n} months"), (nullptr, "Mỗi tháng", "Mỗi {n} tháng")) \
  C(everyYear, (nullptr, "Every year", "Every {n} years"), (nullptr, "Mỗi năm", "Mỗi {n} năm")) \
  T(repeats, "Repeats", "Lặp lại") \
  T(doesNotRepeat, "Doesn't repeat", "Không lặp") \
  T(deadlinePassed, "Deadline passed", "Đã qua hạn chót") \
  T(deadlineToday, "Deadline today", "Hạn chót hôm nay") \
  C(daysToDeadline, (nullptr, "1 day to the deadline", "{n} days to the deadline"), \
    (nullptr, nullptr, "Còn {n} ngày tới hạn chót")) \
  /* "Deadline Mon, Mar 4": the day as describeDate writes it */ \
  T(deadlineOn, "Deadline %1", "Hạn chót %1") \
  T(overdue, "Overdue", "Quá hạn") \
  T(upcoming, "Upcoming", "Sắp tới") \
  T(noDate, "No date", "Chưa có ngày") \
  T(done, "Done", "Đã xong") \
  T(passphraseTooShort, "Too short (at least 7 characters)", "Còn ngắn quá (cần ít nhất 7 ký tự)") \
  T(passphraseNoSymbol, "Add a special character, like ! or #", "Thêm một ký tự đặc biệt, như ! hoặc #") \
  T(passphraseGood, "OK", "Tạm ổn") \
  T(passphraseStrong, "Strong", "Mạnh")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(CoreTexts, BRIMGORN_CORE_TEXTS)
}  // namespace brimgorn::l10n
