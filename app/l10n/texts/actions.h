// The texts of user actions (app/src/ui/actions): the notices of failed changes, the names of the
// priorities, the snooze sheet and the notices that offer Undo.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_ACTIONS_TEXTS(T, S, C) \
  T(somethingWrong, "Something went wrong, please try again.", "Có trục trặc rồi. Bạn thử lại nhé.") \
  T(titleInvalid, "The title isn't valid.", "Tiêu đề chưa đúng, bạn xem lại nhé.") \
  T(listNameInvalid, "The list name isn't valid.", "Tên danh sách chưa đúng, bạn xem lại nhé.") \
  T(repeatInvalid, "The repeat rule isn't valid.", "Kiểu lặp này chưa đúng, bạn chọn lại nhé.") \
  T(remindersNeedDue, "Reminders need a due date.", "Đặt hạn trước rồi mới thêm lời nhắc.") \
  T(notValid, "That isn't valid.", "Có chỗ chưa đúng, bạn xem lại giúp nhé.") \
  T(noLongerExists, "This item no longer exists.", "Mục này không còn nữa.") \
  T(notReady, "Your data isn't ready yet. Try again in a moment.", "Dữ liệu chưa sẵn sàng. Thử lại sau giây lát.") \
  T(notInBuild, "This isn't available in this build yet.", "Bản này chưa có tính năng này.") \
  T(priorityLow, "Low", "Thấp") \
  T(priorityMedium, "Medium", "Vừa") \
  T(priorityHigh, "High", "Cao") \
  T(priorityNone, "None", "Không") \
  T(snoozeUntil, "Snooze until", "Hoãn tới") \
  T(snoozeHour, "1 hour", "1 giờ") \
  T(snoozeTonight, "Tonight", "Tối nay") \
  T(snoozeTomorrow, "Tomorrow", "Ngày mai") \
  T(snoozeNextWeek, "Next week", "Tuần sau") \
  T(undo, "Undo", "Hoàn tác") \
  T(taskDeleted, "Task deleted", "Đã xóa việc") \
  T(markedDone, "Marked done", "Đã đánh dấu xong") \
  T(markedNotDone, "Marked not done", "Đã đánh dấu chưa xong") \
  T(snoozed, "Snoozed", "Đã hoãn") \
  /* "Deleted “Groceries”" */ \
  T(listDeleted, "Deleted “%1”", "Đã xóa “%1”")
// clang-format on

namespace brimgorn::l10n {
// All rows here are of kind T, yet the list macro must still take S and C, because the table macro
// passes three row kinds to it. In listDeleted the curly quotes belong to the text and the caller
// supplies just the name: "Groceries" gives "Deleted “Groceries”", or "Đã xóa “Groceries”" in
// Vietnamese. Both columns must keep that one "%1". A reference from of() stays valid until the
// program's statics are destroyed, but it keeps its language, so a view must call of() again after
// a language change.
BRIMGORN_TEXT_TABLE(ActionsTexts, BRIMGORN_ACTIONS_TEXTS)
}  // namespace brimgorn::l10n
