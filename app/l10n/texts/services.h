// The services' texts (app/src/services): the reminders and their
// buttons, the lock screen and the app lock's reasons, the quick-add panel's labels, the secure
// page's note. A service reads the table of the language it keeps (CurrentLocale, or the texts
// it is given).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_SERVICES_TEXTS(T, S, C) \
  T(taskDue, "A task is due", "Có một việc tới giờ") \
  T(timeForTask, "Time for this task", "Tới giờ cho việc này rồi") \
  T(habitWaiting, "A habit is waiting for today", "Có một thói quen hôm nay chưa làm") \
  T(notDoneToday, "Not done yet today", "Hôm nay chưa làm") \
  T(doneButton, "Done", "Xong") \
  T(snoozeHour, "1 hour", "1 giờ") \
  T(snoozeTonight, "Tonight", "Tối nay") \
  T(snoozeTomorrow, "Tomorrow", "Ngày mai") \
  T(lanternWaiting, "Your Lantern is waiting", "Ngọn đèn đang chờ") \
  T(campfireLit, "The campfire is lit", "Lửa trại đã nhóm") \
  T(locked, "Brimgorn is locked", "Brimgorn đang khóa") \
  T(unlock, "Unlock", "Mở khóa") \
  T(unlockReason, "Unlock Brimgorn", "Mở khóa Brimgorn") \
  T(lockWithFaceId, "Use Face ID or your passcode to open the app", "Mở ứng dụng bằng Face ID hoặc mật mã") \
  T(lockWithFace, "Use face unlock or your screen lock to open the app", \
    "Mở ứng dụng bằng khuôn mặt hoặc khóa màn hình") \
  T(lockWithTouchId, "Use Touch ID or your passcode to open the app", "Mở ứng dụng bằng Touch ID hoặc mật mã") \
  T(lockWithFingerprint, "Use your fingerprint or screen lock to open the app", \
    "Mở ứng dụng bằng vân tay hoặc khóa màn hình") \
  T(lockWithBiometrics, "Use fingerprint, face or device passcode to open the app", \
    "Mở ứng dụng bằng vân tay, khuôn mặt hoặc mật mã của máy") \
  T(lockWithPasscode, "Use your device passcode to open the app", "Mở ứng dụng bằng mật mã của máy") \
  /* The panel's menu entry, with the shortcut: "Quick Add (Ctrl+Alt+Space)" */ \
  T(quickAddWith, "Quick Add (%1)", "Thêm việc nhanh (%1)") \
  T(openApp, "Open Brimgorn", "Mở Brimgorn") \
  T(quitApp, "Quit Brimgorn", "Thoát Brimgorn") \
  T(quickAddPlaceholder, "What do you need to do?", "Bạn cần làm gì?") \
  T(secureNote, \
    "While this page is open, Brimgorn's window is hidden from screenshots and screen sharing to protect " \
    "your privacy.", \
    "Khi trang này đang mở, cửa sổ Brimgorn được ẩn khỏi ảnh chụp màn hình và chia sẻ màn hình để bảo vệ " \
    "quyền riêng tư của bạn.")
// clang-format on

namespace brimgorn::l10n {
BRIMGORN_TEXT_TABLE(ServicesTexts, BRIMGORN_SERVICES_TEXTS)
}  // namespace brimgorn::l10n
