// The focus bar against the real core on a temp store: the minutes recorded for the task (read
// again when a session is saved), the length chips, starting focus, the world line and the tip
// text with the world on (through the switch) and off, and screenshots.
#include "app/src/ui/tasks/row/focus_start_bar.h"

#include <QLabel>
#include <QPushButton>

#include "app/src/ui/focus/focus_values.h"
#include "app/src/ui/kit/bottom_sheet.h"
#include "app/src/ui/kit/chip.h"
#include "app/src/ui/tasks/row/tasks_test_support.h"
#include "app/src/ui/theme/warm_button.h"

namespace brimgorn::tasks {
namespace {

using namespace testing_support;

// Mounts the bar on the core-backed fixture; each test looks its widgets up by key, so the keys
// listed in the header are part of what is checked.
class FocusBarTest : public TasksOnCore {
 public:
  QString text(const char *widgetKey) { return find<QLabel>(widgetKey)->text(); }
};

// The rows of the table share one task, one bar and one store, so their order matters: the third
// row saves 12 minutes, and the fourth saves nothing yet still expects 12.
TEST_F(FocusBarTest, ShowsTheMinutesSpentAndTheWorldLineOnlyWithTheWorldOn) {
  const TaskDto task = make("Write the essay");
  mount({new FocusStartBar(task.id)});
  struct Case {
    bool world;
    int saved;  // minutes saved before the check
    QString minutes;
  };
  const Case cases[] = {
      {false, 0, "No focus on this task yet"},
      {true, 0, "No focus on this task yet"},
      {true, 12, "12 min of focus on this task"},
      {false, 0, "12 min of focus on this task"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(QStringLiteral("world %1, saved %2").arg(c.world).arg(c.saved).toStdString());
    world(c.world);
    // A row with 0 saves no session at all, so the first two rows check the text for a task
    // without focus.
    if (c.saved) await(bridge::focus::saveFocusSession("2024-05-06", c.saved, true, task.id));
    // The minutes arrive asynchronously after a save, so the text is waited for before the plain
    // checks below read the rest of the bar.
    ASSERT_TRUE(eventually([&] { return text("focus-minutes") == c.minutes; })) << text("focus-minutes").toStdString();
    EXPECT_EQ(find("focus-light-line")->isVisible(), c.world);
    if (c.world) {
      EXPECT_EQ(text("focus-light-line"), "Focus for at least 15 minutes and finish this task to earn extra light.");
    }
    EXPECT_EQ(find("tip-focus-start")->property("tipText").toString(),
              c.world ? "Ready to start on this task? Tap Focus to earn extra light."
                      : "Ready to start on this task? Tap Focus.");
  }
  // The bar stays mounted through the language change: the 12 minutes it already holds must be
  // worded again in place.
  window().setLocale(QLocale("vi"));
  settle();
  EXPECT_EQ(text("focus-minutes"), QString::fromUtf8("Đã tập trung 12 phút cho việc này"));
}

TEST_F(FocusBarTest, TheLengthChipsSetTheLengthAndFocusStartsOnTheTask) {
  const TaskDto task = make("Practise piano");
  mount({new FocusStartBar(task.id)});
  // Nothing has been picked yet, so both buttons show the 25-minute default.
  EXPECT_EQ(find<QPushButton>("focus-length")->text(), "25 min");
  EXPECT_EQ(find<theme::WarmButton>("tip-focus-start")->text(), QString::fromUtf8("Focus · 25 min"));
  click("focus-length");
  ASSERT_TRUE(eventually([&] { return findOptional("focus-length-sheet") != nullptr; }));
  EXPECT_TRUE(find<kit::Chip>("focus-length-25")->isSelected());
  click("focus-length-45");
  settle();
  // Choosing 45 must also clear 25, and both buttons behind the still open sheet follow at once.
  EXPECT_TRUE(find<kit::Chip>("focus-length-45")->isSelected());
  EXPECT_FALSE(find<kit::Chip>("focus-length-25")->isSelected());
  EXPECT_EQ(find<QPushButton>("focus-length")->text(), "45 min");
  EXPECT_EQ(find<theme::WarmButton>("tip-focus-start")->text(), QString::fromUtf8("Focus · 45 min"));
  // The sheet is closed first, so that the click below is made on the bar with no sheet open.
  find<kit::BottomSheet>("sheet")->dismiss();
  settle();
  // Kept in the device's preferences.
  EXPECT_EQ(QSettings().value("brimgorn.focus.length").toInt(), 45);
  click("tip-focus-start");
  settle();
  // Starting focus opens the focus page, here a placeholder, which carries the task's id as a
  // property.
  EXPECT_EQ(navigator->currentPage()->objectName(), "placeholder-focus");
  EXPECT_EQ(navigator->currentPage()->property("taskId").toString(), task.id);
}

TEST_F(FocusBarTest, Screenshots) {
  const TaskDto task = make("Write the essay");
  // Saved before the bar is mounted, unlike in the first test, so its first read can already find
  // the 12 minutes.
  await(bridge::focus::saveFocusSession("2024-05-06", 12, true, task.id));
  mount({new FocusStartBar(task.id)}, false, 480);
  world(true);
  // Without this wait the first picture could show the bar before its minutes are read.
  ASSERT_TRUE(eventually([&] { return text("focus-minutes").startsWith("12"); }));
  for (const char *locale : {"en", "vi"}) {
    for (theme::Brightness b : {theme::Brightness::light, theme::Brightness::dark}) {
      look(b, locale);
      screenshot("focus-bar-" + variant(locale, b), find("rows"));
    }
  }
  // The loop ends on Vietnamese and dark, so the language is set back for the one picture of the
  // sheet.
  look(theme::Brightness::dark, "en");
  click("focus-length");
  ASSERT_TRUE(eventually([&] { return findOptional("focus-length-sheet") != nullptr; }));
  screenshot("focus-length-sheet-en-dark");
}

}  // namespace
}  // namespace brimgorn::tasks
