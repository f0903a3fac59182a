// The two pages the window shows before the root: the start failure and the opening page.
#include "app/src/ui/shell/start_failure_page.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <functional>

#include "app/src/ui/shell/app_frame.h"
#include "app/src/ui/shell/opening_page.h"
#include "tests/support/screen_test.h"

namespace brimgorn::shell {
namespace {

// Runs one page through four looks, "en-light", "en-dark", "vi-light" and "vi-dark", in a real
// AppFrame without a container.
class StartPagesTest : public testing::ScreenTest {
 public:
  // Each of both languages and themes: a page from `make` in a frame, its screenshot, `check`.
  void eachLook(const std::function<QWidget *()> &make, const std::function<void(bool vi)> &check) {
    AppFrame *frame = nullptr;
    for (const char *locale : {"en", "vi"}) {
      for (theme::Brightness brightness : {theme::Brightness::light, theme::Brightness::dark}) {
        const QString look =
            QStringLiteral("%1-%2").arg(locale, brightness == theme::Brightness::dark ? "dark" : "light");
        SCOPED_TRACE(look.toStdString());
        // The former frame goes before the next is made, so `find` in the check meets one page
        // only. The first pass deletes a null pointer, which does nothing.
        delete frame;
        AppFrame::Options options;
        options.preferredLocales = [locale] { return QStringList{QString::fromLatin1(locale)}; };
        frame = new AppFrame(make(), options);
        frame->setBrightness(brightness);
        show(frame);
        screenshot(look);
        // Runs after the frame is shown, so the check can look up the page's labels by name. The
        // argument is true for Vietnamese.
        check(locale == std::string("vi"));
      }
    }
  }
};

TEST_F(StartPagesTest, TheStartFailureSaysThatTheProgramCannotStartAndWhy) {
  const QString reason = "cannot open the core library /opt/brimgorn/libgornbrim_ffi.so: No such file or directory";
  // The title is translated, but the reason must come out letter for letter the same in both
  // languages.
  eachLook([&] { return new StartFailurePage(reason); },
           [&](bool vi) {
             EXPECT_EQ(find<QLabel>("start-failure/state-title")->text(),
                       QString::fromUtf8(vi ? "Brimgorn chưa khởi động được" : "Brimgorn can't start"));
             EXPECT_EQ(find<QLabel>("start-failure/state-message")->text(), reason)
                 << "the reason as the program gave it";
           });
}

TEST_F(StartPagesTest, TheOpeningPageSaysTheDataIsOpeningAndThatTheKeyringMayAsk) {
  eachLook([] { return new OpeningPage; },
           [&](bool vi) {
             EXPECT_EQ(find<QLabel>("opening/state-title")->text(),
                       QString::fromUtf8(vi ? "Đang mở dữ liệu…" : "Opening your data…"));
             // Only the word for the keyring is looked for, so the rest of the sentence can be
             // reworded without breaking the test.
             EXPECT_TRUE(find<QLabel>("opening/state-message")->text().contains(vi ? "kho khóa" : "keyring"));
           });
}

}  // namespace
}  // namespace brimgorn::shell
