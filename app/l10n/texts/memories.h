// The memories page's texts (app/src/ui/memories): this week's expedition, the named places and
// the shelf of books. Its title is a place's name (places.h).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_MEMORIES_TEXTS(T, S, C) \
  T(back, "Back", "Quay lại") \
  T(expeditionHeading, "This week's expedition", "Chuyến thám hiểm tuần này") \
  T(pickHint, "Pick one for this week. They all give the same reward.", \
    "Chọn một chuyến cho tuần này. Chuyến nào cũng cho phần thưởng như nhau.") \
  /* "Finish “Move house”" */ \
  T(milestone, "Finish “%1”", "Làm xong “%1”") \
  /* "Meet your goal for “Run”" */ \
  T(habit, "Meet your goal for “%1”", "Đạt mục tiêu của “%1”") \
  T(lantern, "Finish your Lantern task on any 3 days this week", "Làm xong việc Ngọn đèn vào 3 ngày bất kỳ trong tuần") \
  T(placesHeading, "Places you named", "Những nơi bạn đã đặt tên") \
  T(noPlaces, "Each gate is named after a Milestone task you finished. Those moments are kept here.", \
    "Mỗi cánh cổng mang tên một việc Cột mốc bạn đã làm xong. Những dấu ấn ấy sẽ được lưu giữ tại đây.") \
  /* "Opened on Tuesday, May 7, 2024" */ \
  T(openedOn, "Opened on %1", "Mở ngày %1") \
  C(shelf, ("The shelf is empty", "1 book on the shelf", "{n} books on the shelf"), \
    ("Kệ sách còn trống", nullptr, "{n} cuốn trên kệ")) \
  /* "Week 19, 2024" */ \
  T(week, "Week %1, %2", "Tuần %1, %2")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(MemoriesTexts, BRIMGORN_MEMORIES_TEXTS)
}  // namespace brimgorn::l10n
