// The world's texts (app/src/world): the exploration statistics page and its figures; the
// out-of-light sheet.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_WORLD_TEXTS(T, S, C) \
  T(statsTitle, "Exploration stats", "Thống kê khám phá") \
  T(statsBack, "Back", "Quay lại") \
  T(statsKeep, "Keep exploration stats on this device", "Lưu thống kê khám phá trên máy này") \
  T(statsNote, "Only exploration numbers, kept on this device. No task content, and nothing is sent automatically.", \
    "Chỉ lưu số liệu khám phá trên máy này, không lưu nội dung việc và không tự động gửi dữ liệu đi.") \
  T(statsCopy, "Copy stats", "Sao chép thống kê") \
  T(statsCopied, "Stats copied. Paste them wherever you like.", "Đã sao chép. Dán vào đâu tùy bạn.") \
  T(statLightEarned, "Light earned", "Ánh sáng đã nhận") \
  T(statLightSpent, "Light spent", "Ánh sáng đã dùng") \
  T(statTasks, "Tasks finished", "Việc đã làm xong") \
  T(statTiles, "Fog tiles cleared", "Ô sương đã vén") \
  T(statFinds, "Finds", "Món đồ đã tìm thấy") \
  T(statBuildings, "Buildings built", "Công trình đã xây") \
  T(statWorldOpens, "Times the World was opened", "Số lần mở Thế giới") \
  T(statDaysPlayed, "Days played", "Số ngày đã chơi") \
  T(outOfLightTitle, "The fire is warm", "Lửa vẫn ấm") \
  T(outOfLightBody, "Your light is spent for now. The fog will wait. When you finish a task, it draws back again.", \
    "Ánh sáng tạm thời đã hết. Sương sẽ chờ. Làm xong một việc là sương lại lùi.") \
  T(outOfLightAdd, "Add a task", "Thêm một việc") \
  T(outOfLightRest, "Rest by the fire", "Nghỉ bên lửa")
// clang-format on

namespace brimgorn::l10n {
// Builds WorldTexts from plain T entries, each with the English text before the Vietnamese. The
// stat labels hold no placeholder, so a figure has to be set beside its label and can't be filled
// into it. The text statsNote makes promises to the user: only exploration numbers, kept on this
// device, no task content, nothing sent automatically. Whoever changes what the statistics store
// or where they go must keep both languages of that text true.
BRIMGORN_TEXT_TABLE(WorldTexts, BRIMGORN_WORLD_TEXTS)
}  // namespace brimgorn::l10n
