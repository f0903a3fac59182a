#include "app/src/ui/shell/start_failure_page.h"

#include <QLabel>

#include <gtest/gtest.h>

#include "app/src/ui/shell/app_frame.h"
#include "tests/support/screen_test.h"

namespace brimgorn::shell {
namespace {

class StartFailurePageTest : public testing::ScreenTest {};

TEST_F(StartFailurePageTest, SaysThatTheProgramCannotStartAndWhy) {
  const QString reason = "cannot open the core library /opt/brimgorn/libgornbrim_ffi.so: No such file or directory";
  AppFrame *frame = nullptr;
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
      delete frame;
      AppFrame::Options options;
      options.preferredLocales = [locale] { return QStringList{QString::fromLatin1(locale)}; };
      frame = new AppFrame(new StartFailurePage(reason), options);
      frame->setBrightness(brightness);
      show(frame);
      screenshot(QStringLiteral("%1-%2").arg(locale, brightness == theme::Brightness::dark ? "dark" : "light"));
      EXPECT_EQ(
          find<QLabel>("start-failure/state-title")->text(),
          QString::fromUtf8(locale == std::string("vi") ? "Brimgorn chưa khởi động được" : "Brimgorn can't start"));
      EXPECT_EQ(find<QLabel>("start-failure/state-message")->text(), reason) << "the reason as the program gave it";
    }
  }
}

}  // namespace
}  // namespace brimgorn::shell
