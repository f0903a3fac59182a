// The home page's tips over its fixture: one tip a run in the order add task, swipe, calendar,
// none while something else shows, and "Show tips again"; with pictures of each over the app.
#include <QLabel>
#include <QSettings>

#include <gtest/gtest.h>

#include <optional>
#include <set>

#include "app/src/ui/onboarding/coach_marks.h"
#include "app/src/ui/onboarding/coach_marks_probe_test_support.h"
#include "app/src/ui/shell/home_test_support.h"
#include "app/src/ui/theme/ink.h"

namespace brimgorn {
namespace {

// A seen set that is never read.
class NeverRead : public SeenTipsNotifier {
 public:
  std::optional<std::set<Tip>> build(state::Ref) override { return std::nullopt; }
};

bridge::TaskDto aTask() {
  bridge::TaskDto task;
  task.id = "t1";
  task.listId = "home";
  task.title = "Water the plants";
  return task;
}

class HomeTipsTest : public home_testing::HomeFixture {
 public:
  HomeTipsTest() { QSettings().remove(SeenTipsNotifier::kKey); }
  // One start of the app: a new home page, so a new tip host.
  void start(bool wide = true, std::vector<state::Override> extra = {}) {
    mount(wide, std::move(extra));
    container->notifier(providers::selectedListProvider)->set(QStringLiteral("home"));
    loaded();
  }
  TipHostProbe host() { return TipHostProbe{{home->findChild<TipHost *>()}}; }
  // The host's delay runs out; the tip it shows, if any.
  std::optional<Tip> afterTheDelay() {
    TipHostProbe probe = host();
    if (probe.pending()) {
      EXPECT_EQ(probe.interval(), 600);
    }
    probe.fire();
    settle();
    return probe.host->current();
  }
  std::set<Tip> seen() { return container->read(seenTipsProvider).value_or(std::set<Tip>{}); }
  // The hole lies around the control that carries the key.
  void expectAround(const char *key) {
    CoachMark *mark = host().mark();
    ASSERT_NE(mark, nullptr);
    const std::optional<QRect> target = TipTargets::rectIn(&window(), key);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(mark->hole(), target->adjusted(-8, -8, 8, 8));
  }
};

TEST_F(HomeTipsTest, OneTipARunAddTaskThenSwipeThenCalendarWideAndNarrow) {
  api->tasks["home"] = {aTask()};
  start();
  EXPECT_EQ(afterTheDelay(), Tip::addTask);
  expectAround(TipTargets::addTask);
  click("coach-got-it");
  EXPECT_EQ(seen(), std::set<Tip>{Tip::addTask});
  // One tip in the host's lifetime.
  EXPECT_FALSE(host().pending());
  EXPECT_EQ(afterTheDelay(), std::nullopt);
  EXPECT_EQ(findOptional("coach-mark"), nullptr);

  start();
  EXPECT_EQ(afterTheDelay(), Tip::swipe);
  expectAround(TipTargets::firstTask);
  press(Qt::Key_Escape);
  EXPECT_EQ(seen(), (std::set<Tip>{Tip::addTask, Tip::swipe}));
  EXPECT_EQ(QSettings().value("gornbrim.coach_seen").toStringList(), (QStringList{"addTask", "swipe"}));

  start();
  EXPECT_EQ(afterTheDelay(), Tip::calendar);
  expectAround(TipTargets::calendarTab);
  EXPECT_EQ(window().childAt(host().mark()->hole().center()), find("side-calendar"));

  QSettings().setValue("gornbrim.coach_seen", QStringList{"addTask", "swipe"});
  start(false);
  EXPECT_EQ(afterTheDelay(), Tip::calendar);
  expectAround(TipTargets::calendarTab);
  // A click on the narrow bar's calendar works and ends the tip.
  click(find("bar-calendar"));
  EXPECT_EQ(home->page(), 1);
  EXPECT_EQ(host().host->current(), std::nullopt);
  EXPECT_TRUE(seen().contains(Tip::calendar));
}

TEST_F(HomeTipsTest, WithNoTaskRowTheSwipeTipWaitsAndTheCalendarTipDoesNotTakeItsPlace) {
  QSettings().setValue("gornbrim.coach_seen", QStringList{"addTask"});
  start();
  EXPECT_EQ(afterTheDelay(), std::nullopt);
  EXPECT_EQ(findOptional("coach-mark"), nullptr);
}

TEST_F(HomeTipsTest, NothingWhileCoveredOnAnotherPageOrBeforeTheSeenSetIsKnown) {
  start(true, {seenTipsProvider.overrideWith([] { return std::make_shared<NeverRead>(); })});
  EXPECT_EQ(afterTheDelay(), std::nullopt);

  start();
  navigator->push(new QLabel("Over the home page"));
  settle();
  EXPECT_EQ(afterTheDelay(), std::nullopt);
  navigator->pop();
  settle();
  HomePageProbe{home}.select(1);
  settle();
  EXPECT_FALSE(host().host->enabled());
  EXPECT_EQ(afterTheDelay(), std::nullopt);
  // Back on the tasks page, uncovered: now it shows.
  HomePageProbe{home}.select(0);
  settle();
  EXPECT_TRUE(host().pending());
  EXPECT_EQ(afterTheDelay(), Tip::addTask);
}

TEST_F(HomeTipsTest, AfterShowTipsAgainTheHomeTipsReturnAtTheNextStart) {
  start();
  EXPECT_EQ(afterTheDelay(), Tip::addTask);
  click("coach-got-it");
  container->notifier(seenTipsProvider)->reset();
  settle();
  EXPECT_EQ(afterTheDelay(), std::nullopt);
  start();
  EXPECT_EQ(afterTheDelay(), Tip::addTask);
}

TEST_F(HomeTipsTest, EachHomeTipOverTheAppInBothThemes) {
  api->tasks["home"] = {aTask()};
  struct Shot {
    const char *name;
    const char *seen;
    bool wide;
  };
  for (const Shot &s :
       {Shot{"add-task", "", true}, Shot{"swipe", "addTask", true}, Shot{"calendar-wide", "addTask,swipe", true},
        Shot{"calendar-narrow", "addTask,swipe", false}}) {
    SCOPED_TRACE(s.name);
    QSettings().setValue("gornbrim.coach_seen", QString::fromLatin1(s.seen).split(',', Qt::SkipEmptyParts));
    start(s.wide);
    ASSERT_NE(afterTheDelay(), std::nullopt);
    shots(QString::fromLatin1(s.name));
    // The overlay keeps the dark palette whatever the app's theme.
    look(theme::Brightness::light, "en");
    EXPECT_EQ(theme::of(host().mark()).brightness, theme::Brightness::dark);
  }
}

}  // namespace
}  // namespace brimgorn
