// The names of the app's places (pages and tools) as every bar, sidebar, menu, More entry and
// stand-in page shows them, so that one place reads the same wherever it is named.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_PLACE_TEXTS(T, S, C) \
  T(tasks, "Tasks", "Việc") \
  T(calendar, "Calendar", "Lịch") \
  T(world, "World", "Thế giới") \
  T(more, "More", "Thêm") \
  T(settings, "Settings", "Cài đặt") \
  T(dayPlan, "Day plan", "Kế hoạch ngày") \
  T(focus, "Focus", "Tập trung") \
  T(habits, "Habits", "Thói quen") \
  T(splitBill, "Split bill", "Chia tiền") \
  T(memories, "Memories", "Ký ức") \
  T(wilds, "The wilds", "Vùng hoang") \
  T(stats, "Exploration stats", "Thống kê khám phá") \
  T(passphrase, "Passphrase", "Cụm mật khẩu") \
  T(search, "Search", "Tìm kiếm") \
  T(manageLists, "Manage lists", "Quản lý danh sách") \
  T(newList, "New list", "Danh sách mới") \
  T(taskDetails, "Task details", "Chi tiết việc") \
  T(notInThisBuild, "Not in this build yet.", "Chưa có trong bản này.")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(PlaceTexts, BRIMGORN_PLACE_TEXTS)
}  // namespace brimgorn::l10n
