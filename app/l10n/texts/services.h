// The services' texts (app/src/services): the sync service's failures, the reminders and their
// buttons, the lock screen and the app lock's reasons, the quick-add panel's labels, the secure
// page's note. A service reads the table of the language it keeps (CurrentLocale, or the texts
// it is given).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_SERVICES_TEXTS(T, S, C) \
  T(wrongCredentials, "Email, passphrase or recovery key is incorrect.", \
    "Email, cụm mật khẩu hoặc khóa khôi phục chưa đúng.") \
  T(wrongCode, \
    "Couldn't create the account. The code is wrong or expired, or the email is already registered. Get a " \
    "new code, or sign in if you already have an account.", \
    "Chưa tạo được tài khoản. Mã xác nhận không đúng, đã hết hạn hoặc email đã được đăng ký. Hãy lấy mã " \
    "mới, hoặc đăng nhập nếu bạn đã có tài khoản.") \
  T(wrongResetCode, "Wrong or expired code. Start again to get a new one.", \
    "Mã sai hoặc đã hết hạn. Làm lại để nhận mã mới.") \
  T(networkProblem, "Couldn't sync. Check your connection and try again.", \
    "Chưa đồng bộ được. Kiểm tra kết nối mạng rồi thử lại.") \
  T(serverProblem, "The server has a problem. Try again later.", \
    "Máy chủ đang trục trặc. Bạn thử lại sau ít phút.") \
  T(signedOut, "Your session has ended. Please sign in again.", \
    "Phiên đăng nhập đã hết. Bạn đăng nhập lại nhé.") \
  T(rateLimited, "Too many attempts. Wait a minute and try again.", \
    "Bạn đã thử nhiều lần quá. Đợi một phút rồi thử lại nhé.") \
  T(keyRotated, "Another device changed the keys to your data. Enter your passphrase to keep syncing.", \
    "Một thiết bị khác vừa đổi khóa dữ liệu. Nhập cụm mật khẩu để tiếp tục đồng bộ.") \
  T(passphraseChanged, "The passphrase was reset on another device. Enter the new one to keep syncing.", \
    "Cụm mật khẩu vừa được đặt lại trên một thiết bị khác. Nhập cụm mật khẩu mới để tiếp tục đồng bộ.") \
  T(wrongPassphrase, "This passphrase doesn't open your data.", "Cụm mật khẩu này không mở được dữ liệu của bạn.") \
  T(wrongRecoveryKey, "This recovery key doesn't open your data.", \
    "Khóa khôi phục này không mở được dữ liệu của bạn.") \
  T(vaultFull, \
    "Your sync storage is full, so new changes are kept on this device for now. Delete finished tasks you no " \
    "longer need, then sync again.", \
    "Dung lượng đồng bộ đã đầy, thay đổi mới được giữ tạm trên máy này. Xóa bớt những việc đã xong mà bạn " \
    "không cần nữa, rồi đồng bộ lại.") \
  T(notAPairingCode, "This is not a Brimgorn pairing code.", "Đây không phải mã ghép đôi của Brimgorn.") \
  T(pairingFailed, "Pairing did not work. Start again on both devices.", \
    "Ghép đôi chưa thành công. Bắt đầu lại trên cả hai thiết bị nhé.") \
  T(didNotWork, "That didn't work, please try again.", "Chưa làm được. Bạn thử lại nhé.") \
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
  /* The panel's menu entry, with the shortcut: "Quick Add (⌃⌥Space)" */ \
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
