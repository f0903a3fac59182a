// The texts of the shared choosers (app/src/ui/pickers): the dialogs' and sheets' buttons, the
// due sheet's rows and time chips, the 12-hour period markers.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_PICKERS_TEXTS(T, S, C) \
  T(cancel, "Cancel", "Hủy") \
  T(save, "Save", "Lưu") \
  T(done, "Done", "Xong") \
  T(time, "Time", "Giờ") \
  T(noTime, "No time", "Không đặt giờ") \
  T(pickTime, "Pick time…", "Chọn giờ…") \
  T(pickATime, "Pick a time", "Chọn giờ") \
  T(today, "Today", "Hôm nay") \
  T(tomorrow, "Tomorrow", "Ngày mai") \
  T(nextWeek, "Next week", "Tuần sau") \
  T(pickDate, "Pick a date…", "Chọn ngày…") \
  T(removeDate, "Remove date", "Bỏ ngày") \
  /* The 12-hour period markers: "7:45 AM", "7:45 SA". */ \
  T(am, "AM", "SA") \
  T(pm, "PM", "CH")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(PickersTexts, BRIMGORN_PICKERS_TEXTS)
}  // namespace brimgorn::l10n
