// The pre-prompt with a one-second retry shortened: it waits while a text field has the focus or
// another route is on top, opens at the first calm moment, one dialog at a time, and a
// dismissal counts as "Not now"; screenshots of the dialog.
#include "app/src/ui/shell/permission_pre_prompt.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;

class PrePromptTest : public testing::ScreenTest {
 public:
  ~PrePromptTest() override { delete navigator; }

  void mount() {
    auto *home = new QWidget;
    auto *column = new QVBoxLayout(home);
    field = new QLineEdit;
    field->setObjectName("field");
    button = new QPushButton("Plain");
    button->setObjectName("plain");
    column->addWidget(field);
    column->addWidget(button);
    prompt = new PermissionPrePrompt(
        wanted,
        [this] {
          ++allowed;
          wanted.set(false);
          return state::Future<void>::ready();
        },
        [this] {
          ++later;
          wanted.set(false);
          return state::Future<void>::ready();
        },
        home, nullptr, 20ms);
    navigator = new kit::Navigator(prompt);
    show(navigator);
    window().activateWindow();
    settle();
  }
  QDialog *dialog() { return window().findChild<QDialog *>("preprompt"); }
  bool opens() {
    return waitUntil([this] { return dialog() != nullptr && dialog()->isVisible(); });
  }
  // Lets several retries pass.
  void retries() {
    waitUntil([] { return false; }, 150ms);
  }

  state::Observable<bool> wanted{false};
  PermissionPrePrompt *prompt = nullptr;
  kit::Navigator *navigator = nullptr;
  QLineEdit *field = nullptr;
  QPushButton *button = nullptr;
  int allowed = 0, later = 0;
};

TEST_F(PrePromptTest, WaitsForACalmMomentThenAllowRunsTheAllowAction) {
  mount();
  field->setFocus();
  wanted.set(true);
  retries();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_FALSE(prompt->calm());
  // Another route on top: still not calm, even without a text field focused.
  auto *other = new QLabel("Other");
  navigator->push(other);
  settle();
  button->setFocus();
  retries();
  EXPECT_EQ(dialog(), nullptr);
  // Back home with a plain button focused: calm, the dialog opens at the next check.
  navigator->pop();
  button->setFocus();
  ASSERT_TRUE(opens());
  EXPECT_TRUE(prompt->asking());
  EXPECT_EQ(find<QLabel>("preprompt-title")->text(), "Get reminded on time?");
  click("preprompt-allow");
  settle();
  EXPECT_EQ(allowed, 1);
  EXPECT_EQ(later, 0);
  EXPECT_FALSE(prompt->asking());
}

TEST_F(PrePromptTest, NotNowAndADismissalBothRunTheLaterAction) {
  mount();
  button->setFocus();
  wanted.set(true);
  ASSERT_TRUE(opens());
  click("preprompt-later");
  settle();
  EXPECT_EQ(later, 1);
  wanted.set(true);
  ASSERT_TRUE(opens());
  // Only one dialog while one shows.
  wanted.set(false);
  wanted.set(true);
  settle();
  EXPECT_EQ(window().findChildren<QDialog *>("preprompt").size(), 1);
  dialog()->reject();  // Escape or the window's close button
  settle();
  EXPECT_EQ(later, 2);
  EXPECT_EQ(allowed, 0);
}

TEST_F(PrePromptTest, NothingWhileNotWanted) {
  mount();
  button->setFocus();
  retries();
  EXPECT_EQ(dialog(), nullptr);
}

TEST_F(PrePromptTest, Screens) {
  mount();
  button->setFocus();
  for (const char *locale : {"en", "vi"}) {
    for (auto b : {theme::Brightness::light, theme::Brightness::dark}) {
      theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(b));
      window().setLocale(QLocale(QString::fromLatin1(locale)));
      settle();
      wanted.set(true);
      ASSERT_TRUE(opens());
      dialog()->adjustSize();
      settle();
      screenshot(QString::fromLatin1(locale) + (b == theme::Brightness::dark ? "-dark" : "-light"), dialog());
      click("preprompt-later");
      settle();
    }
  }
}

}  // namespace
}  // namespace brimgorn
