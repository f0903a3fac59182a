// The shell's texts (app/src/ui/shell): the home page's bar, the More page, the account banners,
// the notification pre-prompt, the open-failure and start-failure screens. Places are named in
// places.h.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_SHELL_TEXTS(T, S, C) \
  T(lightReady, "Light ready to use", "Đã có ánh sáng để vén sương") \
  T(toolsHeader, "Tools", "Tiện ích") \
  T(appHeader, "App", "Ứng dụng") \
  T(dayPlanAbout, "Plan time for each task in your day.", "Sắp xếp thời gian cho từng việc trong ngày.") \
  T(focusAbout, "Set a timer, pick some music, and get one task done.", \
    "Hẹn giờ, chọn nhạc và tập trung làm xong từng việc.") \
  T(habitsAbout, "Set weekly goals, and Brimgorn reminds you when you're short.", \
    "Đặt mục tiêu theo tuần, Brimgorn nhắc khi bạn làm chưa đủ.") \
  T(memoriesAbout, "Look back on your journey and pick this week's challenge.", \
    "Nhìn lại hành trình đã qua và chọn thử thách cho tuần này.") \
  T(wildsAbout, "Each day you get things done, you earn a patch of land to build a wild of your own.", \
    "Mỗi ngày làm việc, bạn nhận một mảnh đất để ghép thành vùng đất của riêng mình.") \
  T(statsAbout, "Light, fog, finds and days played, all kept on this device.", \
    "Ánh sáng, sương đã vén, đồ tìm được và số ngày chơi, chỉ lưu trên máy này.") \
  C(requestsWaiting, (nullptr, "1 request is waiting for you", "{n} requests are waiting for you"), \
    (nullptr, nullptr, "{n} yêu cầu đang chờ bạn trả lời")) \
  T(toCollect, "To collect", "Còn phải thu") \
  T(toPay, "To pay", "Còn phải trả") \
  T(splitsAbout, "Brimgorn remembers your bills and reminds you when it's time to settle up.", \
    "Brimgorn giúp bạn ghi nhớ hóa đơn và nhắc khi tới hẹn chia tiền.") \
  T(passphraseReset, "The passphrase was reset on another device.", \
    "Cụm mật khẩu vừa được đặt lại trên một thiết bị khác.") \
  T(enterPassphrase, "Enter", "Nhập") \
  T(remindTitle, "Get reminded on time?", "Nhắc bạn đúng giờ nhé?") \
  T(remindText, "Brimgorn reminds you when it's time for a task. Reminders are handled on your device to protect " \
    "your privacy.", \
    "Brimgorn sẽ nhắc khi đến giờ làm một việc. Lời nhắc được xử lý ngay trên thiết bị để bảo vệ quyền riêng tư.") \
  T(notNow, "Not now", "Để sau") \
  T(allowNotifications, "Allow notifications", "Cho phép thông báo") \
  T(cannotStart, "Brimgorn can't start", "Brimgorn chưa khởi động được") \
  T(openingTitle, "Opening your data…", "Đang mở dữ liệu…") \
  T(openingText, "If your desktop's keyring asks for a password, answer it to go on.", \
    "Nếu kho khóa (keyring) của máy tính hỏi mật khẩu, hãy trả lời để tiếp tục.") \
  T(unreadableTitle, "Can't open the old data on this device", "Chưa mở được dữ liệu cũ trên máy này") \
  T(unreadableText, "When you reinstall the app or move to a new device, your old data can't be opened. If sync " \
    "was on, sign in to get it back. If not, you can only restore it from a backup you saved earlier.", \
    "Khi cài lại ứng dụng hoặc chuyển sang máy mới, dữ liệu cũ sẽ không mở được. Nếu đã bật đồng bộ, bạn có thể " \
    "đăng nhập để khôi phục dữ liệu. Nếu chưa, bạn chỉ lấy lại được từ bản sao lưu đã lưu trước đó.") \
  T(otherTitle, "Can't open your data", "Chưa mở được dữ liệu") \
  T(otherText, "Your data on this device couldn't be opened. Try again. If it still fails, you can start fresh: " \
    "only this device's data is erased, and anything you synced comes back when you sign in.", \
    "Chưa mở được dữ liệu trên máy này. Bạn thử lại nhé. Nếu vẫn không được, có thể bắt đầu lại: chỉ dữ liệu " \
    "trên máy bị xóa, phần đã đồng bộ sẽ về lại khi bạn đăng nhập.") \
  T(noKeyringText, "Brimgorn keeps the key to your data in your desktop's keyring, and none is running. Start it " \
    "(for example GNOME Keyring or KWallet) and try again. Nothing on this device was changed.", \
    "Brimgorn giữ khóa mở dữ liệu của bạn trong kho khóa (keyring) của máy tính, nhưng hiện không có kho khóa " \
    "nào đang chạy. Hãy mở kho khóa (ví dụ GNOME Keyring hoặc KWallet) rồi thử lại. Dữ liệu trên máy này vẫn " \
    "còn nguyên, chưa có gì bị thay đổi.") \
  T(setUpTitle, "Can't set up your data", "Chưa tạo được dữ liệu") \
  T(setUpText, "Brimgorn couldn't make its data on this device. Try again.", \
    "Brimgorn chưa tạo được dữ liệu trên máy này. Bạn thử lại nhé.") \
  T(keyringMissingTitle, "No keyring is running", "Không có kho khóa nào đang chạy") \
  T(keyringRefusedTitle, "Your keyring didn't open", "Kho khóa chưa mở") \
  T(keyringRefusedText, "Brimgorn keeps the key to your data in your desktop's keyring, and the keyring stayed " \
    "locked or its password prompt was cancelled. Try again and answer the keyring's prompt: on a first start it " \
    "asks for a password for a new keyring. Nothing on this device was changed.", \
    "Brimgorn giữ khóa mở dữ liệu của bạn trong kho khóa (keyring) của máy tính, nhưng kho khóa vẫn đang khóa " \
    "hoặc hộp hỏi mật khẩu của nó đã bị hủy. Hãy thử lại và trả lời hộp hỏi của kho khóa: lần đầu dùng, nó sẽ " \
    "hỏi mật khẩu cho một kho khóa mới. Dữ liệu trên máy này vẫn còn nguyên, chưa có gì bị thay đổi.") \
  T(keyringBadItemTitle, "The key in your keyring can't be read", "Không đọc được khóa trong kho khóa") \
  T(keyringBadItemText, "Your keyring has an item for Brimgorn's key (\"gornbrim.db_key.v1\"), but what it holds " \
    "is not a key. If you changed it in your keyring manager, put the key back and try again. If not, you can " \
    "start fresh: only this device's data is erased, and anything you synced comes back when you sign in.", \
    "Kho khóa có một mục cho khóa của Brimgorn (\"gornbrim.db_key.v1\"), nhưng nội dung của nó không phải là " \
    "khóa. Nếu bạn đã sửa mục này trong trình quản lý kho khóa, hãy đặt lại khóa cũ rồi thử lại. Nếu không, có " \
    "thể bắt đầu lại: chỉ dữ liệu trên máy bị xóa, phần đã đồng bộ sẽ về lại khi bạn đăng nhập.") \
  T(keyringBadItemNoDataText, "Your keyring has an item for Brimgorn's key (\"gornbrim.db_key.v1\"), but what it " \
    "holds is not a key, and there is no data on this device that it opens. Delete that item in your keyring " \
    "manager and try again.", \
    "Kho khóa có một mục cho khóa của Brimgorn (\"gornbrim.db_key.v1\"), nhưng nội dung của nó không phải là " \
    "khóa, và trên máy này không có dữ liệu nào cần đến nó. Hãy xóa mục đó trong trình quản lý kho khóa rồi thử " \
    "lại.") \
  T(eraseAndStartOver, "Erase old data and start over", "Xóa dữ liệu cũ và bắt đầu lại") \
  T(tryAgain, "Try again", "Thử lại") \
  T(confirmEraseTitle, "Erase the data on this device?", "Xóa dữ liệu trên máy này?") \
  T(confirmEraseText, "This deletes everything Brimgorn keeps on this device (lists, tasks, habits, focus " \
    "sessions, your world and settings) and the key that opens it. It can't be undone. Only what you synced " \
    "comes back, when you sign in.", \
    "Thao tác này xóa mọi thứ Brimgorn lưu trên máy này (danh sách, việc, thói quen, phiên tập trung, thế giới " \
    "của bạn và cài đặt) cùng khóa dùng để mở chúng. Không thể hoàn tác. Chỉ phần đã đồng bộ mới về lại khi bạn " \
    "đăng nhập.") \
  T(erase, "Erase", "Xóa") \
  T(cancel, "Cancel", "Hủy")
// clang-format on

namespace brimgorn::l10n {
// Builds ShellTexts from the list above. Long texts are split into adjacent literals that the
// compiler joins with nothing between, so a piece needs its own space at the break; the comma
// after a text's last piece starts the Vietnamese. Every row but the last ends in a backslash,
// since a line without one ends the macro. The failure texts differ in what they tell the user to
// do: keyringBadItemText offers to start fresh, which erases this device's data, while
// keyringBadItemNoDataText, for a device with no data the item opens, asks only to delete the
// item. Both quote the item's name, which must stay the same in both languages.
BRIMGORN_TEXT_TABLE(ShellTexts, BRIMGORN_SHELL_TEXTS)
}  // namespace brimgorn::l10n
