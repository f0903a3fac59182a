/*
 * Builds the opening page in a frame for each pairing of two locales with two brightnesses, takes
 * a screenshot of each, and checks the whole title but only one telling word of the message.
 */
#include "app/src/ui/shell/opening_page.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "app/src/ui/shell/app_frame.h"
#include "tests/support/screen_test.h"

namespace brimgorn::shell {
namespace {

class OpeningPageTest : public testing::ScreenTest {};

TEST_F(OpeningPageTest, SaysTheDataIsOpeningAndThatTheKeyringMayAsk) {
  AppFrame *frame = nullptr;
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
      // The last round's frame goes before the next is built; in the first round the pointer is
      // null and delete does nothing.
      delete frame;
      AppFrame::Options options;
      options.preferredLocales = [locale] { return QStringList{QString::fromLatin1(locale)}; };
      frame = new AppFrame(new OpeningPage, options);
      frame->setBrightness(brightness);
      show(frame);
      screenshot(QStringLiteral("%1-%2").arg(locale, brightness == theme::Brightness::dark ? "dark" : "light"));
      // The std::string makes this compare characters; two plain char pointers would compare
      // addresses.
      const bool vi = locale == std::string("vi");
      EXPECT_EQ(find<QLabel>("opening/state-title")->text(),
                QString::fromUtf8(vi ? "Đang mở dữ liệu…" : "Opening your data…"));
      EXPECT_TRUE(find<QLabel>("opening/state-message")->text().contains(vi ? "kho khóa" : "keyring"));
    }
  }
}

}  // namespace
}  // namespace brimgorn::shell
