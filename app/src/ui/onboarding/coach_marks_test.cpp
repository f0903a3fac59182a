/*
 * Tests the stored set of seen tips, the overlay and the page host. The first group needs only a
 * container and temporary settings; the others use a real window, with fixtures that build on each
 * other: a page with two buttons under a navigator, then the same page with a PageTips on it.
 * Nothing waits for real time: the probes set the fade to a given point and end the hosts' delay
 * by hand. What does have to run is the event loop, since the stored set is read in a queued call,
 * so a test that expects a known set must process events first.
 */
#include "app/src/ui/onboarding/coach_marks.h"

#include <QCoreApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>
#include <vector>

#include "app/src/state/container.h"
#include "app/src/ui/kit/motion.h"
#include "app/src/ui/kit/navigator.h"
#include "app/src/ui/onboarding/coach_marks_probe_test_support.h"
#include "app/src/ui/theme/lantern.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

const QString kKey = QString::fromLatin1(SeenTipsNotifier::kKey);

TEST(SeenTips, UnknownUntilReadThenKeepsOnlyKnownNames) {
  testing::TempSettings settings;
  QSettings().setValue(kKey, QStringList{"swipe", "banana", "focusDone", "SWIPE"});
  state::Container container;
  // The first read runs build, which queues the loading; the value stays unknown until events are
  // processed.
  EXPECT_FALSE(container.read(seenTipsProvider).has_value());
  QCoreApplication::processEvents();
  // "banana" is no tip and "SWIPE" differs in case, so both are dropped.
  EXPECT_EQ(container.read(seenTipsProvider), (std::set<Tip>{Tip::swipe, Tip::focusDone}));
}

TEST(SeenTips, AMissingPreferenceIsNoneSeen) {
  testing::TempSettings settings;
  state::Container container;
  // The value is not needed; the call makes the container build the notifier and so queues the
  // read.
  container.read(seenTipsProvider);
  QCoreApplication::processEvents();
  EXPECT_EQ(container.read(seenTipsProvider), std::set<Tip>{});
}

TEST(SeenTips, MarkSeenStoresEveryTipAndResetRemovesThePreference) {
  testing::TempSettings settings;
  state::Container container;
  container.read(seenTipsProvider);
  // Marked before the stored set is read: the change wins.
  container.notifier(seenTipsProvider)->markSeen(Tip::calendar);
  container.notifier(seenTipsProvider)->markSeen(Tip::addTask);
  // Runs the read queued by the first call. It has to see that a change was made and leave the set
  // alone.
  QCoreApplication::processEvents();
  EXPECT_EQ(container.read(seenTipsProvider), (std::set<Tip>{Tip::addTask, Tip::calendar}));
  // Marked calendar first, stored addTask first: the list follows the enum, not the order of
  // marking.
  EXPECT_EQ(QSettings().value(kKey).toStringList(), (QStringList{"addTask", "calendar"}));

  container.notifier(seenTipsProvider)->reset();
  // Compared with an empty set, so an unknown state would fail here.
  EXPECT_EQ(container.read(seenTipsProvider), std::set<Tip>{});
  EXPECT_FALSE(QSettings().contains(kKey));
}

// A target button on a plain page, under a navigator, and coach marks over it.
class CoachMarkTest : public testing::ScreenTest {
 public:
  // May be called again within one test. The old navigator takes its page and buttons with it, but
  // a mark is the window's child and has to be deleted separately; a null pointer is fine for
  // either.
  void mount(bool motion = false) {
    delete navigator;
    delete mark.data();
    container = std::make_unique<state::Container>(
        std::vector<state::Override>{kit::motion::motionProvider.overrideWithValue(motion)});
    container->attach(&window());
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(theme::Brightness::light));
    window().setLocale(QLocale("en"));
    auto *page = new QWidget;
    target = new QPushButton("Target", page);
    target->setObjectName("target");
    other = new QPushButton("Other", page);
    other->setObjectName("other");
    // Far from the places where the tests put the target, so a click here lands on the fog.
    other->setGeometry(600, 300, 100, 30);
    QObject::connect(target, &QPushButton::clicked, [this] { ++targetClicks; });
    QObject::connect(other, &QPushButton::clicked, [this] { ++otherClicks; });
    navigator = new kit::Navigator(page);
    show(navigator);
    settle();
  }
  // A coach mark over the target at `at` that counts its dismissals.
  CoachMark *markAt(QRect at, std::optional<QString> text = QString("Press here.")) {
    // Settled first, so that the rectangle handed to the mark is the final one.
    target->setGeometry(at);
    settle();
    mark =
        new CoachMark(&window(), text, Tip::addTask, QRect(target->mapTo(&window(), QPoint()), target->size()), [this] {
          ++dismissed;
          // Deletes the mark right inside its own callback, where the hosts only schedule the
          // deletion. This makes the tests run the stricter case, in which the mark's code may not
          // touch a member after the callback.
          delete mark.data();
        });
    settle();
    return mark;
  }

  testing::TempSettings settings;
  std::unique_ptr<state::Container> container;
  kit::Navigator *navigator = nullptr;
  QPushButton *target = nullptr;
  QPushButton *other = nullptr;
  QPointer<CoachMark> mark;
  int targetClicks = 0;
  int otherClicks = 0;
  int dismissed = 0;
};

TEST_F(CoachMarkTest, TheCardGoesBelowAnUpperTargetAndAboveALowerOne24FromTheSides) {
  mount();
  for (bool upper : {true, false}) {
    SCOPED_TRACE(upper ? "upper" : "lower");
    CoachMark *m = markAt(upper ? QRect(100, 60, 120, 32) : QRect(500, 480, 120, 32));
    const QRect hole = m->hole();
    // Compared with the button's actual geometry, not the rectangle asked for, so a size limit on
    // the button does not matter.
    EXPECT_EQ(hole, target->geometry().adjusted(-8, -8, 8, 8));
    const QRect row = find("coach-card-row")->geometry();
    EXPECT_EQ(row.left(), 24);
    EXPECT_EQ(row.right(), window().width() - 24 - 1);
    if (upper) {
      // QRect::bottom() is the last row inside, y + height - 1, hence the + 1. For a hole at y 52
      // with height 48 that is 99 + 1 + 16 = 116.
      EXPECT_EQ(row.top(), hole.bottom() + 1 + 16);
    } else {
      EXPECT_EQ(row.bottom() + 1, hole.top() - 16);
    }
    screenshot(upper ? "card-below" : "card-above");
    press(Qt::Key_Escape);
  }
  // One dismissal per round of the loop.
  EXPECT_EQ(dismissed, 2);
}

TEST_F(CoachMarkTest, EveryWayOfDismissingWorksOnceAndOnlyTheHoleLetsTheClickThrough) {
  struct Case {
    const char *name;
    std::function<void(CoachMarkTest &)> act;
    int targetClicks;
    int otherClicks;
  };
  // Only the click in the hole may count on the target; the other button lies under the fog and
  // must stay at 0 throughout.
  const Case cases[] = {
      {"click in the hole", [](CoachMarkTest &t) { t.click(t.target); }, 1, 0},
      {"click on the fog", [](CoachMarkTest &t) { t.click(t.other); }, 0, 0},
      {"escape", [](CoachMarkTest &t) { t.press(Qt::Key_Escape); }, 0, 0},
      {"got it", [](CoachMarkTest &t) { t.click("coach-got-it"); }, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    mount();
    markAt(QRect(100, 60, 120, 32));
    c.act(*this);
    settle();
    EXPECT_EQ(targetClicks, c.targetClicks);
    EXPECT_EQ(otherClicks, c.otherClicks);
    // Exactly one, even for the click in the hole, whose release the mark only sees through its
    // application-wide filter.
    EXPECT_EQ(dismissed, 1);
    EXPECT_EQ(findOptional("coach-mark"), nullptr);
    // Escape went to the tip, not to the page under it.
    EXPECT_EQ(navigator->depth(), 1);
    // The fixture lives through all cases, so the counters must start again from 0.
    dismissed = targetClicks = otherClicks = 0;
  }
}

TEST_F(CoachMarkTest, TheFogFadesInOverTheFirst180MsAndTheCardFrom150To300UnlessMotionIsOff) {
  mount(false);
  CoachMarkProbe still{markAt(QRect(100, 60, 120, 32))};
  EXPECT_FALSE(still.fading());
  EXPECT_EQ(still.fog(), 1.0);
  EXPECT_EQ(still.card(), 1.0);
  // Deletes the first mark; `still` holds a plain pointer and must not be used after this.
  press(Qt::Key_Escape);

  mount(true);
  CoachMarkProbe moving{markAt(QRect(100, 60, 120, 32))};
  EXPECT_TRUE(moving.fading());
  struct Point {
    int ms;
    double fog, card;
  };
  // The points sit where the ramps begin, end and cross: at 150 the card starts while the fog is
  // at 150 / 180, at 180 the fog is complete and the card at 30 / 150, and at 225 the card is
  // halfway.
  for (const Point &p : {Point{0, 0, 0}, Point{90, 0.5, 0}, Point{150, 150.0 / 180, 0}, Point{180, 1, 0.2},
                         Point{225, 1, 0.5}, Point{300, 1, 1}}) {
    SCOPED_TRACE(p.ms);
    // Setting the animation's time emits its value at once, so fog and card can be read without
    // processing events.
    moving.at(p.ms);
    EXPECT_NEAR(moving.fog(), p.fog, 1e-9);
    EXPECT_NEAR(moving.card(), p.card, 1e-9);
  }
}

TEST_F(CoachMarkTest, TheCardSpeaksTheGivenTextOrTheTipsInTheWindowsLanguage) {
  mount();
  // No text given, so the body comes from the tip and has to change with the locale below; a given
  // text would stay.
  markAt(QRect(100, 60, 120, 32), std::nullopt);
  EXPECT_EQ(find<QLabel>("coach-text")->text(), tipText(l10n::Language::en, Tip::addTask));
  EXPECT_EQ(find<QLabel>("coach-title")->text(), "The Lamplighter");
  window().setLocale(QLocale("vi"));
  settle();
  EXPECT_EQ(find<QLabel>("coach-text")->text(), tipText(l10n::Language::vi, Tip::addTask));
  EXPECT_EQ(find<QPushButton>("coach-got-it")->text(), QString::fromUtf8("Đã hiểu"));
  // The fog is read as a button that skips.
  QAccessibleInterface *fog = QAccessible::queryAccessibleInterface(find("coach-mark"));
  ASSERT_NE(fog, nullptr);
  // The role comes from the factory that the mark's constructor installs, the name from the text
  // that retranslate sets.
  EXPECT_EQ(fog->role(), QAccessible::Button);
  EXPECT_EQ(fog->text(QAccessible::Name), QString::fromUtf8("Bấm bất kỳ đâu để bỏ qua"));
  EXPECT_EQ(tipText(l10n::Language::vi, Tip::swipe),
            QString::fromUtf8("Khi một dòng việc đang được chọn, bấm Space để đánh dấu xong hoặc chưa xong, hoặc "
                              "Ctrl+Backspace để xóa."));
}

TEST_F(CoachMarkTest, TargetsAreFoundByTheirKeyOnlyWhenShownAndOverlappingTheWindow) {
  mount();
  // A plain widget keeps the size it is given.
  QWidget *control = new QWidget(target->parentWidget());
  control->setProperty("tipTarget", QString(TipTargets::focusSound));
  control->setGeometry(10, 20, 50, 30);
  control->show();
  settle();
  EXPECT_EQ(TipTargets::rectIn(&window(), TipTargets::focusSound), QRect(10, 20, 50, 30));
  EXPECT_EQ(TipTargets::rectIn(&window(), TipTargets::focusDone), std::nullopt);
  // Each rectangle touches one edge of the 800 by 600 window without entering it, for example -50
  // + 50 = 0 on the left, which the strict comparisons must turn down.
  for (QRect away : {QRect(-50, 20, 50, 30), QRect(800, 20, 50, 30), QRect(10, 600, 50, 30), QRect(10, -30, 50, 30)}) {
    SCOPED_TRACE(away.x());
    control->setGeometry(away);
    // rectIn reads the geometry directly, so no events need to run after the move.
    EXPECT_EQ(TipTargets::rectIn(&window(), TipTargets::focusSound), std::nullopt);
  }
  control->setGeometry(10, 20, 50, 30);
  // Back inside the window, so being hidden is the only reason left for finding nothing.
  control->hide();
  EXPECT_EQ(TipTargets::rectIn(&window(), TipTargets::focusSound), std::nullopt);
  EXPECT_STREQ(TipTargets::of(Tip::calendar), "tip-calendar");
  EXPECT_STREQ(TipTargets::of(Tip::swipe), "tip-first-task");
}

// A page of its own tips, as the focus screens place them: two targets and a PageTips.
class PageTipsTest : public CoachMarkTest {
 public:
  // Both controls carry their keys before the host is made. The final settle delivers the stored
  // set, so the host knows it and its delay is running.
  void place(PageTips::TextFunction text = {}) {
    mount();
    target->setGeometry(100, 60, 120, 32);
    target->setProperty("tipTarget", QString(TipTargets::focusSound));
    other->setProperty("tipTarget", QString(TipTargets::focusDone));
    tips = new PageTips({Tip::focusSound, Tip::focusDone}, std::move(text), target->parentWidget());
    tips->show();
    settle();
  }
  // An unknown set becomes one that no test here expects, so it cannot pass for an empty or a
  // correct one.
  std::set<Tip> seen() { return container->read(seenTipsProvider).value_or(std::set<Tip>{Tip::focusStart}); }

  PageTips *tips = nullptr;
};

TEST_F(PageTipsTest, ShowsItsTipsOneAfterTheOther600MsApart) {
  // Gives its own text for one tip only, so the first mark shows the fallback to tipText and the
  // second the replacement.
  place([](l10n::Language, Tip tip) -> std::optional<QString> {
    if (tip == Tip::focusDone) return QString("Done early?");
    return std::nullopt;
  });
  PageTipsProbe probe{tips};
  ASSERT_TRUE(probe.pending());
  EXPECT_EQ(probe.interval(), 600);
  // Stops the timer and makes the attempt directly, so the test does not wait the 600 ms.
  probe.fire();
  ASSERT_NE(probe.mark(), nullptr);
  EXPECT_EQ(find<QLabel>("coach-text")->text(), tipText(l10n::Language::en, Tip::focusSound));
  click("coach-got-it");
  settle();
  EXPECT_EQ(seen(), std::set<Tip>{Tip::focusSound});
  EXPECT_EQ(probe.mark(), nullptr);
  // Recording the first tip publishes a new set, and that alone must start the delay for the
  // second.
  ASSERT_TRUE(probe.pending());
  EXPECT_EQ(probe.interval(), 600);
  probe.fire();
  ASSERT_NE(probe.mark(), nullptr);
  EXPECT_EQ(find<QLabel>("coach-text")->text(), "Done early?");
  // Back dismisses the one on screen and leaves the page where it is.
  press(Qt::Key_Escape);
  settle();
  EXPECT_EQ(seen(), (std::set<Tip>{Tip::focusSound, Tip::focusDone}));
  // Both tips are seen, so the attempt must end without a mark.
  probe.fire();
  EXPECT_EQ(probe.mark(), nullptr);

  // Show tips again: they come back while the page is there.
  container->notifier(seenTipsProvider)->reset();
  // The host is the same one as before: the reset reaches it through the provider it follows.
  settle();
  probe.fire();
  EXPECT_NE(probe.mark(), nullptr);
  // The host goes, and its coach mark with it.
  delete tips;
  settle();
  // Deleting the host must remove the mark, which the window would otherwise keep.
  EXPECT_EQ(findOptional("coach-mark"), nullptr);
}

TEST_F(PageTipsTest, NothingBeforeTheSeenSetIsReadWhileCoveredOrWithTheTargetOutside) {
  mount();
  target->setGeometry(100, 60, 120, 32);
  target->setProperty("tipTarget", QString(TipTargets::focusSound));
  tips = new PageTips({Tip::focusSound}, {}, target->parentWidget());
  tips->show();
  PageTipsProbe probe{tips};
  // The seen set is read on the next turn of the event loop.
  probe.fire();
  // No events have run since the host was made, so its set is still unknown although the target is
  // in place.
  EXPECT_EQ(probe.mark(), nullptr);
  settle();

  // Another page on top: the host stays alive but is no longer on the current page.
  navigator->push(new QLabel("Over it"));
  settle();
  probe.fire();
  EXPECT_EQ(probe.mark(), nullptr);
  navigator->pop();
  settle();
  // fire() stopped the timer above, so a pending one proves that coming back to the page started
  // it again.
  EXPECT_TRUE(probe.pending());

  // Below the window's lower edge, and brought back afterwards: a failed attempt must leave
  // nothing behind that stops the next one.
  target->move(100, 900);
  probe.fire();
  EXPECT_EQ(probe.mark(), nullptr);
  target->move(100, 60);
  probe.fire();
  EXPECT_NE(probe.mark(), nullptr);
}

}  // namespace
}  // namespace brimgorn
