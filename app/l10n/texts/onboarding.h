// The first-run screen's and the coach marks' texts (app/src/ui/onboarding).
#pragma once

#include "app/l10n/text_table.h"

// clang-format off
#define BRIMGORN_ONBOARDING_TEXTS(T, S, C) \
  T(skip, "Skip", "Bỏ qua") \
  T(next, "Next", "Tiếp") \
  T(start, "Start", "Bắt đầu") \
  T(pageOf, "Page %1 of %2", "Trang %1/%2") \
  T(sceneEyebrow, "A WORLD UNDER THE FOG", "MỘT THẾ GIỚI PHỦ SƯƠNG") \
  T(sceneHeadline, "Finish tasks to light up the world.", "Làm xong việc sẽ thắp sáng thế giới.") \
  T(sceneBody, "Write down what you need to do. Every task you finish brings light, so you can slowly explore a " \
    "world covered in fog.", \
    "Ghi lại những việc cần làm. Mỗi việc làm xong mang đến ánh sáng để bạn dần khám phá thế giới phủ sương.") \
  T(keeperEyebrow, "ONLY YOURS", "CỦA RIÊNG BẠN") \
  T(keeperHeadline, "Only you can read your tasks.", "Việc của bạn, chỉ bạn đọc được.") \
  T(keeperBody, "Not even Brimgorn can read them. No account needed to start; turn on sync any time.", \
    "Ngay cả Brimgorn cũng không đọc được. Không cần tài khoản để bắt đầu, bạn có thể bật đồng bộ bất cứ lúc nào.") \
  T(campfireEyebrow, "LET'S BEGIN", "BẮT ĐẦU THÔI") \
  T(campfireHeadline, "Start with one small task.", "Bắt đầu từ một việc nhỏ.") \
  T(campfireBody, "We'll set up two lists for you, Personal and Work. Add one thing you want to do today.", \
    "Brimgorn sẽ tạo sẵn hai danh sách: Cá nhân và Công việc. Hãy thêm một việc bạn muốn làm hôm nay.") \
  T(languageCaption, "Language", "Ngôn ngữ") \
  T(languageSystem, "System", "Hệ thống") \
  S(languageEn, "English") \
  S(languageVi, "Tiếng Việt") \
  T(personal, "Personal", "Cá nhân") \
  T(work, "Work", "Công việc") \
  T(lamplighter, "The Lamplighter", "Người thắp đèn") \
  T(gotIt, "Got it", "Đã hiểu") \
  T(skipTips, "Click anywhere to skip", "Bấm bất kỳ đâu để bỏ qua") \
  T(tipAddTask, "Click here to add your first task. Set a date and time, or type “tomorrow 9am” and Brimgorn " \
    "fills it in.", \
    "Bấm vào đây để thêm việc đầu tiên. Bạn có thể đặt ngày giờ, hoặc gõ kèm “mai 9h” để Brimgorn tự điền.") \
  T(tipSwipe, "With a task row focused, press Space to mark it done or undone, or Ctrl+Backspace to delete it.", \
    "Khi một dòng việc đang được chọn, bấm Space để đánh dấu xong hoặc chưa xong, hoặc Ctrl+Backspace để xóa.") \
  T(tipCalendar, "This is where you see your scheduled tasks, by day, week or month.", \
    "Đây là nơi bạn xem những việc đã lên lịch, theo ngày, tuần hoặc tháng.") \
  T(tipFocusStart, "Ready to start on this task? Tap Focus.", "Bắt tay vào việc này nhé? Bấm Tập trung.") \
  T(tipFocusSound, "Choose music or a background sound here. You can pick both at once.", \
    "Chọn nhạc hoặc âm nền ở đây, chọn cả hai cùng lúc cũng được.") \
  T(tipFocusDone, "Finished early? Tap Done, no need to wait for the timer.", \
    "Làm xong sớm thì bấm Xong việc, không cần đợi hết giờ.")
// clang-format on

namespace brimgorn::l10n {
// Turns the list above into the OnboardingTexts table. A T row holds the English text, then the
// Vietnamese; an S row holds one text for both, so “English” and “Tiếng Việt” read the same
// whichever language is on. The arguments of pageOf go in as page, then total: 2 and 3 give "Page
// 2 of 3" and "Trang 2/3". Some rows quote others and must change with them: campfireBody names
// the two lists that personal and work label, in both languages. tipAddTask quotes a phrase to
// type, “tomorrow 9am” or “mai 9h”, so a translation needs a phrase that date entry understands,
// not a literal rendering.
BRIMGORN_TEXT_TABLE(OnboardingTexts, BRIMGORN_ONBOARDING_TEXTS)
}  // namespace brimgorn::l10n
