// The settings screens' texts (app/src/ui/settings, the seen tips of app/src/ui/onboarding): the
// page and its blocks, the world and feature rows, the scene backgrounds, the about block and the
// licence page. The scenes' names are here too, read by scene::label.
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_SETTINGS_TEXTS(T, S, C) \
  T(title, "Settings", "Cài đặt") \
  T(back, "Back", "Quay lại") \
  T(appearance, "Appearance", "Giao diện") \
  T(dateAndTime, "Date and time", "Ngày và giờ") \
  T(world, "World", "Thế giới") \
  T(features, "Features", "Tính năng") \
  T(data, "Data", "Dữ liệu") \
  T(accountAndSync, "Account and sync", "Tài khoản và đồng bộ") \
  T(privacy, "Privacy", "Quyền riêng tư") \
  T(about, "About", "Giới thiệu") \
  T(themeSystem, "System", "Hệ thống") \
  T(themeLight, "Light", "Sáng") \
  T(themeDark, "Dark", "Tối") \
  T(languageRow, "Language", "Ngôn ngữ") \
  T(languageSystem, "System", "Theo hệ thống") \
  S(english, "English") \
  S(vietnamese, "Tiếng Việt") \
  T(sceneBackgrounds, "Scene backgrounds", "Nền cảnh") \
  T(sceneBackgroundsAbout, "Pixel scenes behind your lists", "Cảnh pixel phía sau danh sách") \
  T(weekStarts, "Week starts on", "Tuần bắt đầu từ") \
  T(monday, "Monday", "Thứ Hai") \
  T(saturday, "Saturday", "Thứ Bảy") \
  T(sunday, "Sunday", "Chủ Nhật") \
  T(reminderTime, "Reminder time for tasks with no time", "Giờ nhắc cho những việc không đặt giờ") \
  T(showTips, "Show tips again", "Xem lại gợi ý") \
  T(tipsAgain, "Tips will show again as you use the app.", "Gợi ý sẽ hiện lại khi bạn dùng ứng dụng.") \
  T(manageLists, "Manage lists", "Quản lý danh sách") \
  T(encrypted, "End-to-end encrypted", "Mã hóa đầu cuối") \
  T(encryptedAbout, "No ads, no tracking. With sync on, your data is encrypted before it leaves your device, so only you can read it.", "Không quảng cáo, không theo dõi. Khi bật đồng bộ, dữ liệu được mã hóa trước khi rời máy, chỉ bạn đọc được.") \
  T(vevara, "Vevara world", "Thế giới Vevara") \
  T(vevaraAbout, "Turning it off keeps your progress.", "Tắt đi vẫn giữ tiến trình khám phá.") \
  T(sound, "Sound", "Âm thanh") \
  T(morning, "Morning reminder", "Nhắc buổi sáng") \
  T(morningTime, "Morning reminder time", "Giờ nhắc sáng") \
  T(evening, "Evening reminder", "Nhắc buổi tối") \
  T(eveningTime, "Evening reminder time", "Giờ nhắc tối") \
  T(nudge, "A short daily nudge with no task details.", "Một lời nhắc ngắn mỗi ngày, không kèm nội dung việc.") \
  T(notificationsOff, "Notifications are off", "Thông báo đang tắt") \
  T(noNotificationService, "No notification service is running on this desktop, so this reminder can't be shown.", "Máy tính này chưa chạy dịch vụ thông báo nên chưa hiện được lời nhắc này.") \
  T(splits, "Bill splitting", "Chia tiền") \
  T(splitsAbout, "Turning it off keeps your data.", "Khi tắt, dữ liệu không bị mất.") \
  T(reduceMotion, "Reduce motion", "Giảm chuyển động") \
  T(reduceMotionAbout, "Fewer animations in Brimgorn", "Giảm hiệu ứng động trong Brimgorn") \
  T(sceneNone, "None", "Không") \
  T(sceneCamp, "Campfire", "Lửa trại") \
  T(sceneLake, "Lake", "Hồ") \
  T(sceneForest, "Forest", "Rừng") \
  T(layout, "Layout", "Bố cục") \
  T(sceneTop, "Scene at the top", "Cảnh phía trên") \
  T(sceneBottom, "Scene at the bottom", "Cảnh phía dưới") \
  T(applyTo, "Apply to", "Áp dụng cho") \
  T(allLists, "All lists", "Mọi danh sách") \
  T(appScene, "Use the app's scene", "Dùng cảnh chung") \
  T(ownScene, "Its own scene", "Cảnh riêng") \
  T(sceneNote, "Night in the dark theme, dawn in the light theme.", "Ban đêm ở giao diện tối, bình minh ở giao diện sáng.") \
  T(motion, "Background motion", "Chuyển động nền") \
  T(motionAbout, "Fireflies drift. Stops when your device asks for reduced motion.", "Đom đóm bay lượn. Tự dừng khi máy bật giảm chuyển động.") \
  S(appName, "Brimgorn") \
  /* "Version 1.4.0 (27)" */ \
  T(version, "Version %1 (%2)", "Phiên bản %1 (%2)") \
  T(website, "Website", "Trang web") \
  T(privacyPolicy, "Privacy policy", "Chính sách quyền riêng tư") \
  T(feedback, "Send feedback", "Gửi góp ý") \
  T(feedbackAbout, "Opens your email app to write feedback. The email only includes the app version, none of your data.", "Mở ứng dụng email để viết góp ý, thư chỉ kèm phiên bản ứng dụng, không kèm dữ liệu nào của bạn.") \
  T(feedbackSubject, "Brimgorn feedback", "Góp ý Brimgorn") \
  T(licences, "Open-source licences", "Giấy phép mã nguồn mở") \
  T(aboutQt, "About Qt", "Về Qt") \
  T(linkFailed, "Could not open the link", "Chưa mở được liên kết") \
  /* Block 6, the sync tiles. */ \
  T(turnOnSync, "Turn on sync", "Bật đồng bộ") \
  T(turnOnSyncAbout, "You're using Brimgorn without an account. Your data is stored only on this device. Sign in to sync securely across devices.", "Bạn đang sử dụng Brimgorn mà không cần tài khoản. Dữ liệu chỉ được lưu trên thiết bị này. Đăng nhập để đồng bộ an toàn giữa các thiết bị.") \
  T(syncNow, "Sync now", "Đồng bộ ngay") \
  C(changesWaiting, (nullptr, "1 change waiting to sync", "{n} changes waiting to sync"), (nullptr, nullptr, "{n} thay đổi đang chờ đồng bộ")) \
  T(upToDate, "Up to date", "Đã đồng bộ") \
  /* "Synced: received 4, sent 2." */ \
  T(synced, "Synced: received %1, sent %2.", "Đã đồng bộ: nhận về %1, gửi đi %2 thay đổi.") \
  C(itemsHadErrors, (nullptr, "1 item had errors and couldn't sync.", "{n} items had errors and couldn't sync."), (nullptr, nullptr, "Có {n} mục bị lỗi nên không đồng bộ được."))
// clang-format on

namespace brimgorn::l10n {
// Makes SettingsTexts from the rows above. A C row has a bracketed triple for each language: the
// texts for none, one and many. The brackets keep its commas inside one macro argument. With
// changesWaiting, 1 gives "1 change waiting to sync" and 3 gives "3 changes waiting to sync";
// nullptr marks a form with no text, so a count of 0 has no sentence here. Vietnamese gives only
// the {n} form, as its nouns don't change with number. The row synced takes two counts through %1
// and %2 and avoids a plural noun in English. themeSystem and languageSystem match in English but
// differ in Vietnamese, so they can't be merged.
BRIMGORN_TEXT_TABLE(SettingsTexts, BRIMGORN_SETTINGS_TEXTS)
}  // namespace brimgorn::l10n
