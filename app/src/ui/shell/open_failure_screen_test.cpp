/*
 * Checks the open-failure screen inside a real AppFrame, with attempts that do no work. Each
 * attempt notes its name in ran and hands out the future of pending, so a test clicks a button,
 * looks at the screen while the attempt is open, and then resolves or fails it by hand. The tests
 * cover the texts and buttons for each kind of failure, the question before erasing, and how the
 * screen moves from one attempt to the next.
 */
#include "app/src/ui/shell/open_failure_screen.h"

#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <optional>

#include "app/src/ui/shell/app_frame.h"
#include "tests/support/screen_test.h"

namespace brimgorn::shell {
namespace {

using bootstrap::OpenFailure;
using bootstrap::OpenResult;
using theme::Brightness;

using bootstrap::KeyringTrouble;

// The fields are the failure, the keyring's trouble and whether data exists. Those left out below
// take their defaults, which the expected texts show to be no keyring trouble and no data:
// kOtherFirstStart must read "Can't set up your data" and offer no erasing.
const OpenResult kUnreadable{OpenFailure::unreadable, KeyringTrouble::none, true};
const OpenResult kOther{OpenFailure::other, KeyringTrouble::none, true};
const OpenResult kOtherFirstStart{OpenFailure::other};
const OpenResult kNoKeyring{OpenFailure::other, KeyringTrouble::missing, true};
const OpenResult kNoKeyringFirstStart{OpenFailure::other, KeyringTrouble::missing};
const OpenResult kRefused{OpenFailure::other, KeyringTrouble::refused, true};
const OpenResult kRefusedFirstStart{OpenFailure::other, KeyringTrouble::refused};
const OpenResult kBadItem{OpenFailure::other, KeyringTrouble::badItem, true};
const OpenResult kBadItemFirstStart{OpenFailure::other, KeyringTrouble::badItem};

// The screen in its own frame, with attempts the test settles by hand.
class OpenFailureScreenTest : public testing::ScreenTest {
 public:
  // May be called repeatedly in one test: each call replaces the screen and its frame, but ran
  // keeps its entries, so a test that counts attempts has to clear it.
  OpenFailureScreen *showScreen(OpenResult result, const char *locale = "en",
                                Brightness brightness = Brightness::light) {
    auto attempt = [this](QStringList &log, const char *name) {
      // log is itself a reference to ran, so capturing it by reference reaches the fixture's list
      // and stays valid after this function returns.
      return [this, &log, name] {
        log << name;
        // Replaces any earlier promise, so pending always belongs to the attempt started last.
        pending.emplace();
        return pending->future();
      };
    };
    screen = new OpenFailureScreen(result, attempt(ran, "retry"), attempt(ran, "erase"));
    AppFrame::Options options;
    options.preferredLocales = [locale] { return QStringList{QString::fromLatin1(locale)}; };
    // On the first call frame is still null, and deleting null does nothing.
    delete frame;
    frame = new AppFrame(screen, options);
    frame->setBrightness(brightness);
    show(frame);
    return screen;
  }
  QString text(const QString &key) { return find<QLabel>(key)->text(); }
  bool enabled(const QString &key) { return find<QPushButton>(key)->isEnabled(); }
  // A button that is not offered still exists and is only hidden, so finding it is not enough.
  // isVisible also needs the frame to be shown, which showScreen does last.
  bool offered(const QString &key) {
    QWidget *button = findOptional(key);
    return button != nullptr && button->isVisible();
  }

  AppFrame *frame = nullptr;
  OpenFailureScreen *screen = nullptr;
  QStringList ran;
  // Empty until an attempt has started, so a test must click a button before it resolves or fails
  // this.
  std::optional<state::Promise<OpenResult>> pending;
};

// Goes through each failure, with and without data, in light and dark. Missing and refused
// keyrings offer no erasing even where data exists; a bad key item offers it only with data.
TEST_F(OpenFailureScreenTest, EachFailureHasItsTextsInBothLanguages) {
  struct Case {
    const char *name;
    OpenResult result;
    const char *locale;
    const char *title;
    // Only the beginning is compared, so a row can stop as soon as its text is told apart from the
    // others.
    const char *startOfText;
    bool erase;  // offered
    const char *retry;
  };
  const Case cases[] = {
      {"unreadable", kUnreadable, "en", "Can't open the old data on this device",
       "When you reinstall the app or move to a new device", true, "Try again"},
      {"unreadable", kUnreadable, "vi", "Chưa mở được dữ liệu cũ trên máy này",
       "Khi cài lại ứng dụng hoặc chuyển sang máy mới", true, "Thử lại"},
      {"other", kOther, "en", "Can't open your data", "Your data on this device couldn't be opened. Try again.", true,
       "Try again"},
      {"other", kOther, "vi", "Chưa mở được dữ liệu", "Chưa mở được dữ liệu trên máy này. Bạn thử lại nhé.", true,
       "Thử lại"},
      {"first-start", kOtherFirstStart, "en", "Can't set up your data",
       "Brimgorn couldn't make its data on this device. Try again.", false, "Try again"},
      {"first-start", kOtherFirstStart, "vi", "Chưa tạo được dữ liệu",
       "Brimgorn chưa tạo được dữ liệu trên máy này. Bạn thử lại nhé.", false, "Thử lại"},
      {"no-keyring", kNoKeyring, "en", "No keyring is running",
       "Brimgorn keeps the key to your data in your desktop's keyring, and none is running. Start it (for example "
       "GNOME Keyring or KWallet) and try again. Nothing on this device was changed.",
       false, "Try again"},
      {"no-keyring", kNoKeyring, "vi", "Không có kho khóa nào đang chạy",
       "Brimgorn giữ khóa mở dữ liệu của bạn trong kho khóa", false, "Thử lại"},
      {"no-keyring-first-start", kNoKeyringFirstStart, "en", "No keyring is running",
       "Brimgorn keeps the key to your data in your desktop's keyring, and none is running.", false, "Try again"},
      {"keyring-refused", kRefused, "en", "Your keyring didn't open",
       "Brimgorn keeps the key to your data in your desktop's keyring, and the keyring stayed locked or its "
       "password prompt was cancelled.",
       false, "Try again"},
      {"keyring-refused", kRefused, "vi", "Kho khóa chưa mở",
       "Brimgorn giữ khóa mở dữ liệu của bạn trong kho khóa (keyring) của máy tính, nhưng kho khóa vẫn đang khóa",
       false, "Thử lại"},
      {"keyring-refused-first-start", kRefusedFirstStart, "en", "Your keyring didn't open",
       "Brimgorn keeps the key to your data in your desktop's keyring, and the keyring stayed locked", false,
       "Try again"},
      {"keyring-refused-first-start", kRefusedFirstStart, "vi", "Kho khóa chưa mở",
       "Brimgorn giữ khóa mở dữ liệu của bạn trong kho khóa", false, "Thử lại"},
      {"bad-item", kBadItem, "en", "The key in your keyring can't be read",
       "Your keyring has an item for Brimgorn's key (\"gornbrim.db_key.v1\"), but what it holds is not a key. If you "
       "changed it",
       true, "Try again"},
      {"bad-item", kBadItem, "vi", "Không đọc được khóa trong kho khóa", "Kho khóa có một mục cho khóa của Brimgorn",
       true, "Thử lại"},
      {"bad-item-first-start", kBadItemFirstStart, "en", "The key in your keyring can't be read",
       "Your keyring has an item for Brimgorn's key (\"gornbrim.db_key.v1\"), but what it holds is not a key, and "
       "there is no data on this device that it opens.",
       false, "Try again"},
      {"bad-item-first-start", kBadItemFirstStart, "vi", "Không đọc được khóa trong kho khóa",
       "Kho khóa có một mục cho khóa của Brimgorn (\"gornbrim.db_key.v1\"), nhưng nội dung của nó không phải là "
       "khóa, và trên máy này",
       false, "Thử lại"},
  };
  for (const Case &c : cases) {
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
      // Serves as the screenshot's name and as the trace of a failed check, for example
      // "unreadable-en-light".
      const QString shot =
          QStringLiteral("%1-%2-%3").arg(c.name, c.locale, brightness == Brightness::dark ? "dark" : "light");
      SCOPED_TRACE(shot.toStdString());
      showScreen(c.result, c.locale, brightness);
      screenshot(shot);
      EXPECT_EQ(text("open-failure-title"), QString::fromUtf8(c.title));
      EXPECT_TRUE(text("open-failure-text").startsWith(QString::fromUtf8(c.startOfText)));
      EXPECT_EQ(offered("open-failure-erase"), c.erase);
      EXPECT_EQ(find<QPushButton>("open-failure-retry")->text(), QString::fromUtf8(c.retry));
      // Try again is flat exactly when the erase button stands beside it, so the same expected
      // value serves both checks.
      EXPECT_EQ(find<QPushButton>("open-failure-retry")->isFlat(), c.erase) << "alone, Try again is the main button";
      // The label matters only where the button is offered, so it is not compared in the other
      // cases.
      if (c.erase) {
        EXPECT_EQ(find<QPushButton>("open-failure-erase")->text(),
                  QString::fromUtf8(c.locale == std::string("vi") ? "Xóa dữ liệu cũ và bắt đầu lại"
                                                                  : "Erase old data and start over"));
      }
    }
  }
}

// Cancels the sheet in each language and brightness, and only at the end answers it with yes.
TEST_F(OpenFailureScreenTest, ErasingAsksFirstAndNamesWhatIsLost) {
  for (const char *locale : {"en", "vi"}) {
    for (Brightness brightness : {Brightness::light, Brightness::dark}) {
      SCOPED_TRACE(locale);
      // showScreen leaves the list alone, so it is emptied here for the checks that nothing ran.
      ran.clear();
      showScreen(kUnreadable, locale, brightness);
      click("open-failure-erase");
      screenshot(QStringLiteral("%1-%2").arg(locale, brightness == Brightness::dark ? "dark" : "light"));
      // Opening the sheet must not start the erase attempt; that waits for the answer.
      EXPECT_TRUE(ran.isEmpty()) << "nothing erased before the answer";
      const bool vi = locale == std::string("vi");
      EXPECT_EQ(text("erase-confirm-title"),
                QString::fromUtf8(vi ? "Xóa dữ liệu trên máy này?" : "Erase the data on this device?"));
      EXPECT_TRUE(
          text("erase-confirm-text").contains(QString::fromUtf8(vi ? "Không thể hoàn tác" : "can't be undone")));
      EXPECT_EQ(find<QPushButton>("erase-confirm-erase")->text(), QString::fromUtf8(vi ? "Xóa" : "Erase"));
      EXPECT_EQ(find<QPushButton>("erase-confirm-cancel")->text(), QString::fromUtf8(vi ? "Hủy" : "Cancel"));
      EXPECT_TRUE(find("erase-confirm-cancel")->hasFocus()) << "a stray Enter loses nothing";
      click("erase-confirm-cancel");
      // The sheet needs the event loop to go away, so its absence is checked only after this.
      settle();
      EXPECT_EQ(findOptional("erase-confirm"), nullptr);
      EXPECT_TRUE(ran.isEmpty());
    }
  }
  // Works on the last screen of the loops, whose sheet was cancelled, so this also shows that the
  // question can be asked again after a refusal. ran is empty at this point, so the list must hold
  // exactly one erase.
  click("open-failure-erase");
  click("erase-confirm-erase");
  EXPECT_EQ(ran, QStringList{"erase"});
}

// Follows one screen through three attempts: one that still fails with a result, one that fails
// outright, and one that opens the store.
TEST_F(OpenFailureScreenTest, BothButtonsWaitWhileAnAttemptRunsAndTheScreenShowsWhatItGave) {
  showScreen(kUnreadable);
  QList<OpenResult> settled;
  QObject::connect(screen, &OpenFailureScreen::settled, [&](const OpenResult &r) { settled.append(r); });

  click("open-failure-retry");
  EXPECT_TRUE(screen->busy());
  EXPECT_FALSE(enabled("open-failure-retry"));
  EXPECT_FALSE(enabled("open-failure-erase"));
  // Both buttons are disabled now, so neither click may reach an attempt or open the sheet.
  click("open-failure-retry");
  click("open-failure-erase");
  EXPECT_EQ(ran, QStringList{"retry"}) << "no second attempt while one runs, no sheet either";
  EXPECT_EQ(findOptional("erase-confirm"), nullptr);
  // Resolving reaches the screen at once, so the checks below need no settle between. The new
  // result has data but no keyring, so the text changes and the erase button goes.
  pending->resolve(kNoKeyring);
  EXPECT_FALSE(screen->busy());
  EXPECT_TRUE(enabled("open-failure-retry"));
  EXPECT_EQ(screen->result(), kNoKeyring);
  EXPECT_TRUE(text("open-failure-text").startsWith("Brimgorn keeps the key"));
  EXPECT_FALSE(offered("open-failure-erase"));

  // An attempt that fails outright changes nothing shown.
  click("open-failure-retry");
  // An exception carries no result, so the screen keeps showing the missing keyring, but it must
  // still let go of its buttons.
  pending->fail(std::runtime_error("cannot delete"));
  EXPECT_EQ(screen->result(), kNoKeyring);
  EXPECT_TRUE(enabled("open-failure-retry"));

  click("open-failure-retry");
  pending->resolve(bootstrap::kOpened);
  // Three attempts but two signals: the missing keyring and the opened store were reported, the
  // exception was not.
  ASSERT_EQ(settled.size(), 2);
  EXPECT_EQ(settled.last(), bootstrap::kOpened);
  // The opened result reaches listeners only through the signal; the screen itself still holds the
  // failure before it.
  EXPECT_EQ(screen->result(), kNoKeyring) << "the root takes an opened store from here";
}

}  // namespace
}  // namespace brimgorn::shell
