// The first-run page on its own: the panels and their buttons, the indicator's reading, the
// lists it asks for and when, the language choice, back and swipes, and its pictures.
#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/state/container.h"
#include "app/src/state/follow.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/kit/notice_bar.h"
#include "app/src/ui/onboarding/coach_marks_probe_test_support.h"
#include "app/src/ui/onboarding/onboarding_page.h"
#include "app/src/ui/theme/ink.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

// Runs the page in a test window with its own container. The list creator is replaced by one that
// records the names and returns a future the test settles itself, so the busy time can be held
// open and looked at.
class OnboardingPageTest : public testing::ScreenTest {
 protected:
  // May be called again within a test: the old page is deleted before the container it follows is
  // replaced. Motion is off by default, so panels jump and positions can be checked at once.
  void mount(bool motion = false) {
    delete page;
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        kit::motion::motionProvider.overrideWithValue(motion),
        providers::createListsProvider.overrideWithValue(providers::ListsCreator([this](const QStringList &names) {
          asked.push_back(names);
          // Stays pending until the test resolves or rejects the promise.
          return creation.future();
        }))});
    container->attach(&window());
    // The window is light on purpose, so that the page's dark look can be told apart from it.
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(theme::Brightness::light));
    // The app frame's part: the chosen language becomes the window's locale.
    state::follow(&window(), *container, [this](state::Ref ref) {
      window().setLocale(QLocale(language::resolveLocale(ref.watch(language::languageProvider), {"en"})));
    });
    page = new OnboardingPage;
    show(page);
    settle();
  }
  QString indicator() { return find("onboarding-indicator")->accessibleName(); }
  // False both while the flag is unknown and when it is false.
  bool onboarded() { return container->read(onboardedProvider) == std::optional<bool>(true); }

  // Declared before the container, so it is destroyed after it and the temporary settings outlast
  // what uses them.
  testing::TempSettings settings;
  std::unique_ptr<state::Container> container;
  std::vector<QStringList> asked;
  state::Promise<void> creation;
  OnboardingPage *page = nullptr;
};

TEST_F(OnboardingPageTest, NextWalksThePanelsWithTheButtonsAndTheIndicatorFollowing) {
  mount();
  struct Step {
    int panel;
    bool skip;
    const char *main;
    const char *indicator;
  };
  const Step steps[] = {
      {0, true, "Next  →", "Page 1 of 3"}, {1, true, "Next  →", "Page 2 of 3"}, {2, false, "Start  ✓", "Page 3 of 3"}};
  for (const Step &s : steps) {
    SCOPED_TRACE(s.panel);
    EXPECT_EQ(page->panel(), s.panel);
    EXPECT_EQ(find("onboarding-skip")->isVisible(), s.skip);
    EXPECT_EQ(find<QPushButton>("onboarding-main")->text(), QString::fromUtf8(s.main));
    EXPECT_EQ(indicator(), QString::fromUtf8(s.indicator));
    // No click on the last panel, where the button would ask for the lists; the check after the
    // loop relies on that.
    if (s.panel < 2) click("onboarding-main");
  }
  EXPECT_TRUE(asked.empty());
  // Changes the language with the last panel showing: the texts change and the panel stays.
  window().setLocale(QLocale("vi"));
  settle();
  EXPECT_EQ(indicator(), "Trang 3/3");
  EXPECT_EQ(find<QPushButton>("onboarding-main")->text(), QString::fromUtf8("Bắt đầu  ✓"));
  press(Qt::Key_Escape);
  EXPECT_EQ(indicator(), "Trang 2/3");
}

TEST_F(OnboardingPageTest, SkipAndStartAskForTheSameTwoListsOnceAndEndOnboarding) {
  for (bool skip : {true, false}) {
    SCOPED_TRACE(skip ? "skip" : "start");
    asked.clear();
    // The second round needs a fresh promise, since the first was resolved, and a cleared flag, or
    // onboarded() would be true from the start.
    creation = {};
    QSettings().remove("gornbrim.onboarded");
    mount();
    if (!skip) {
      // Start appears only on the third panel, two presses of Next away.
      click("onboarding-main");
      click("onboarding-main");
    }
    click(skip ? "onboarding-skip" : "onboarding-main");
    EXPECT_TRUE(page->busy());
    EXPECT_FALSE(find("onboarding-main")->isEnabled());
    // A second press, and a call past the disabled buttons, do nothing while the first runs.
    click("onboarding-main");
    // Calls finish() directly, which shows that the busy check holds without the help of the
    // disabled buttons.
    OnboardingPageProbe{page}.finish();
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(asked[0], (QStringList{"Personal", "Work"}));
    // The flag waits for the request to settle and isn't set by the press.
    EXPECT_FALSE(onboarded());
    creation.resolve();
    settle();
    EXPECT_TRUE(onboarded());
    EXPECT_FALSE(page->busy());
    EXPECT_TRUE(find("onboarding-main")->isEnabled());
  }
}

TEST_F(OnboardingPageTest, TiengVietChosenOnTheLastPanelShowsThePageAndNamesTheListsInVietnamese) {
  mount();
  click("onboarding-main");
  click("onboarding-main");
  click("language-vi");
  settle();
  EXPECT_EQ(container->read(language::languageProvider), AppLanguage::vi);
  EXPECT_EQ(find<QLabel>("onboarding-headline-2")->text(), QString::fromUtf8("Bắt đầu từ một việc nhỏ."));
  // The label for English stays the same in the Vietnamese texts.
  EXPECT_EQ(find<QPushButton>("language-en")->text(), "English");
  // The request is never settled here; the names are recorded as soon as it is made.
  click("onboarding-main");
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_EQ(asked[0], (QStringList{QString::fromUtf8("Cá nhân"), QString::fromUtf8("Công việc")}));
}

TEST_F(OnboardingPageTest, AFailedCreationShowsItsNoticeAndOnboardingEndsAllTheSame) {
  mount();
  click("onboarding-skip");
  // The flag and the busy state must end as they do after success, with only the notice added.
  creation.reject(std::make_exception_ptr(std::runtime_error("disk full")));
  settle();
  kit::NoticeBar *notice = kit::NoticeHost::of(page)->current();
  ASSERT_NE(notice, nullptr);
  EXPECT_FALSE(notice->text().isEmpty());
  EXPECT_TRUE(onboarded());
  EXPECT_FALSE(page->busy());
}

TEST_F(OnboardingPageTest, BackShowsThePanelBeforeAndJumpsOnlyWhenMotionIsOff) {
  for (bool motion : {false, true}) {
    SCOPED_TRACE(motion ? "motion" : "reduced motion");
    mount(motion);
    OnboardingPageProbe probe{page};
    click("onboarding-main");
    EXPECT_EQ(page->panel(), 1);
    // Checked right after the click: with motion the slide is still running, without it the view
    // is already there. That is also why the exact position is compared only without motion.
    EXPECT_EQ(probe.sliding(), motion);
    if (!motion) {
      EXPECT_EQ(probe.position(), 1.0);
    }
    click("onboarding-main");
    press(Qt::Key_Escape);
    EXPECT_EQ(page->panel(), 1);
    EXPECT_EQ(probe.sliding(), motion);
    // From panel 1 the first Escape leads to panel 0 and the second finds no panel before it.
    press(Qt::Key_Escape);
    press(Qt::Key_Escape);
    // On the first panel back leaves the page as usual: the page stays as it is.
    EXPECT_EQ(page->panel(), 0);
    EXPECT_TRUE(find("onboarding")->isVisible());
  }
}

TEST_F(OnboardingPageTest, AHorizontalDragOrWheelSwipesBetweenPanels) {
  mount();
  QWidget *view = find("onboarding-panels");
  // A third of the way down lies within the picture, which fills the upper 56% of the panel.
  const int y = view->height() / 3;
  // A drag of 400 pixels passes the fifth needed to turn the page in any view narrower than 2000;
  // the 40 pixels of the later drag stay below it in any view wider than 200.
  drag(find("onboarding-panel-0")->findChild<QWidget *>("qt_scrollarea_viewport"), QPoint(600, y), QPoint(200, y));
  EXPECT_EQ(page->panel(), 1);
  EXPECT_EQ(indicator(), "Page 2 of 3");
  // A short drag stays.
  drag(find("onboarding-panel-1")->findChild<QWidget *>("qt_scrollarea_viewport"), QPoint(400, y), QPoint(360, y));
  EXPECT_EQ(page->panel(), 1);
  // One full step of -120 sideways with no vertical part, enough by itself to move to the next
  // panel.
  QWheelEvent wheel(QPointF(300, y), view->mapToGlobal(QPointF(300, y)), QPoint(), QPoint(-120, 0), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(find("onboarding-panel-1")->findChild<QWidget *>("qt_scrollarea_viewport"), &wheel);
  EXPECT_EQ(page->panel(), 2);
  EXPECT_FALSE(find("onboarding-skip")->isVisible());
}

TEST_F(OnboardingPageTest, ThePanelsInBothLanguages) {
  mount();
  for (const char *locale : {"en", "vi"}) {
    window().setLocale(QLocale(QString::fromLatin1(locale)));
    window().resize(480, 760);
    settle();
    for (int n = 0; n < 3; ++n) {
      OnboardingPageTest::screenshot(QStringLiteral("panel-%1-%2").arg(n).arg(QString::fromLatin1(locale)));
      if (n < 2) click("onboarding-main");
    }
    // Two steps back from panel 2, so that the next language starts on panel 0 again.
    press(Qt::Key_Escape);
    press(Qt::Key_Escape);
  }
  // The page keeps its dark look under a light window.
  EXPECT_EQ(theme::of(page).brightness, theme::Brightness::dark);
}

}  // namespace
}  // namespace brimgorn
