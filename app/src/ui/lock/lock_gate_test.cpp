// The lock gate on a test authenticator, a manual clock, a life cycle the test reports and a
// fake host: when it locks, when it prompts, the return sequence's "safeFrame", the Linux lock
// that never locks, and the lock screen in both languages and both themes.
#include "app/src/ui/lock/lock_gate.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

#include "app/src/core/language.h"
#include "app/src/core/providers.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/app_lock.h"
#include "app/src/services/testing/fake_secure_host.h"
#include "app/src/services/testing/test_authenticator.h"
#include "app/src/state/container.h"
#include "app/src/ui/theme/lantern.h"
#include "host/secure_screen_host.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"
#include "tests/support/temp_settings.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using providers::ThemeMode;
using testing::FakeSecureHost;
using testing::ManualClock;
using testing::TestAuthenticator;

// The content's own colour, which no theme uses, so a picture of the window tells it apart.
const QColor kContentColour(0xff, 0x00, 0xb4);

// Counts the paints of the widget it watches.
struct CoverPaints : QObject {
  int count = 0;
  // Counts the event before the widget handles it. Returning false lets the paint go on, so
  // watching a cover does not change what it draws.
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::Paint) ++count;
    return false;
  }
};

// Each test drives real gate and lock objects through three levers: `report` for the life cycle,
// `clock` for time and `auth` for the owner's answer. `settle` between steps lets queued work and
// frames through; leaving it out is how a test puts two reports ahead of the next frame.
class LockGateTest : public testing::ScreenTest {
 public:
  // The life cycle is at resumed before any gate exists, so a gate made with the switch on prompts
  // at once instead of waiting for a report.
  LockGateTest() {
    auto owned = std::make_unique<TestAuthenticator>();
    // Taken before the move, which leaves `owned` null. The lock owns the authenticator from then
    // on, so `auth` is valid only as long as `lock`.
    auth = owned.get();
    lock = std::make_unique<AppLock>(std::move(owned), host.app());
    report("resumed");
  }
  // The gate holds plain pointers to the container, lock, clock and life cycle, so it goes here,
  // before the members are destroyed. A test that already deleted it left the QPointer null, and
  // deleting null does nothing.
  ~LockGateTest() override { delete gate.data(); }

  // Writes the stored value directly, past AppLock, so it is meant for use before a gate is made.
  // Tests that change the switch under a running gate go through `AppLock::setEnabled`.
  void setSwitch(bool on) { QSettings().setValue(QLatin1String(AppLock::kKey), on); }
  // A gate around a view keyed "content" (a label and a field keyed "search", on the content's
  // colour), shown in the window.
  LockGate *makeGate(ThemeMode mode = ThemeMode::light, AppLanguage language = AppLanguage::en,
                     AppLock *useLock = nullptr) {
    // The old gate must go before `container` is replaced below, because its options point into
    // that container. This is what lets a test call makeGate repeatedly in a loop.
    delete gate.data();
    state::Override theme = providers::themeModeProvider.overrideWithValue(mode);
    // With `liveMode` set the theme is read through the shared pointer each time the provider is
    // computed, so a test can change it later. The `mode` argument still decides the starting
    // value, overwriting what the pointer held.
    if (liveMode) {
      *liveMode = mode;
      theme = providers::themeModeProvider.overrideWith([live = liveMode](state::Ref) { return *live; });
    }
    container = std::make_unique<state::Container>(std::vector<state::Override>{
        testing::stillMotion(), hostMessengerProvider.overrideWithValue(host.app()), std::move(theme)});
    // Set before the gate is built, so the lock screen's first texts are already in the wanted
    // language.
    container->notifier(language::languageProvider)->set(language);
    // The gate takes ownership, so this pointer dangles once the gate is deleted; tests that
    // delete the gate themselves set it to null.
    content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    // Without this a plain child widget does not paint its own palette's background, and
    // showsContent would have no content colour to find.
    content->setAutoFillBackground(true);
    QPalette colours = content->palette();
    colours.setColor(QPalette::Window, kContentColour);
    content->setPalette(colours);
    // A default QSize is -1 by -1 and so not valid, which leaves the content at its natural
    // minimum unless a test sets one.
    if (contentMinimum.isValid()) content->setMinimumSize(contentMinimum);
    auto *column = new QVBoxLayout(content);
    column->addWidget(new QLabel(QStringLiteral("Today's tasks")));
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("search"));
    column->addWidget(search);
    LockGate::Options options;
    options.container = container.get();
    // A fixed list keeps the locales of the machine running the tests out of the result.
    options.preferredLocales = [] { return QStringList{QStringLiteral("en-GB")}; };
    options.lock = useLock != nullptr ? useLock : lock.get();
    options.clock = &clock;
    options.lifecycle = &lifecycle;
    gate = new LockGate(content, std::move(options));
    show(gate);
    return gate;
  }
  // Builds the full life cycle message from the short name: "hidden" is taken as
  // "AppLifecycleState.hidden".
  void report(const char *state) { lifecycle.take(QByteArray("AppLifecycleState.") + state); }
  // Away for `away`, then back in `state`.
  void awayFor(std::chrono::milliseconds away, const char *state = "resumed") {
    report("hidden");
    // Advancing the clock also runs the timers that fall due, so an absence of 30 seconds or more
    // locks here, before the return is reported. `clock.setNowMs` moves the time without running
    // them.
    clock.advance(away);
    report(state);
    settle();
  }
  // isVisible also needs every ancestor to be visible, so this is false when the gate hides the
  // content and equally when the whole window is hidden.
  bool contentShown() const { return content->isVisible(); }
  // What the window last put on the screen (its backing store), not what it would draw now.
  QImage onScreen() { return window().screen()->grabWindow(window().winId()).toImage(); }
  // One pixel of exactly the content's colour is enough. A null picture has no pixels and gives
  // false, so a caller expecting false has to rule out a failed grab first.
  static bool showsContent(const QImage &picture) {
    for (int y = 0; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) {
        if (picture.pixelColor(x, y) == kContentColour) return true;
      }
    }
    return false;
  }
  // The window shows the lock screen of `brightness`: its surface in the corner, no content.
  static void expectLockScreen(const QImage &picture, theme::Brightness brightness = theme::Brightness::light) {
    // Without this check an empty picture would pass the "no content" test below.
    ASSERT_FALSE(picture.isNull());
    EXPECT_EQ(picture.pixelColor(4, 4), theme::Lantern::of(brightness).surface);
    EXPECT_FALSE(showsContent(picture));
  }
  bool lockScreenShown() const {
    QWidget *screen = findOptional(QStringLiteral("lock-screen"));
    // A lock screen that does not exist and one that exists but is hidden both count as not shown.
    return screen != nullptr && screen->isVisible();
  }
  // A gate that started locked and was opened with the first prompt.
  void startUnlocked() {
    setSwitch(true);
    makeGate();
    // A failed ASSERT here leaves only this helper; the calling test still runs on.
    ASSERT_EQ(auth->open(), 1);
    auth->answer(true);
    settle();
    ASSERT_FALSE(gate->locked());
    // Drops what the start sent to the host, so that tests can compare the whole list afterwards,
    // such as exactly one "safeFrame" for one return.
    host.calls.clear();
  }

  // Members are destroyed in reverse order, so the container and the lock go before the host,
  // whose messenger both were given, and the temporary settings go last.
  testing::TempSettings settings;
  FakeSecureHost host;
  ManualClock clock;
  AppLifecycle lifecycle;
  TestAuthenticator *auth = nullptr;
  std::unique_ptr<AppLock> lock;
  std::unique_ptr<state::Container> container;
  QPointer<LockGate> gate;
  QWidget *content = nullptr;
  // The content's minimum size, when set.
  QSize contentMinimum;
  // When set, the theme mode the gate's container reads, changed at run time (then invalidate).
  std::shared_ptr<ThemeMode> liveMode;
};

TEST_F(LockGateTest, WithTheSwitchOffTheGateNeverLocksAndTellsTheHostOnceThatNoCoverIsWanted) {
  setSwitch(false);
  makeGate();
  EXPECT_TRUE(contentShown());
  EXPECT_FALSE(lockScreenShown());
  awayFor(5min);
  awayFor(30s, "inactive");
  // Going from inactive to resumed is not a second return: the two absences above give the two
  // "safeFrame" calls counted below, and this report adds none.
  report("resumed");
  settle();
  EXPECT_TRUE(contentShown());
  EXPECT_FALSE(gate->locked());
  EXPECT_FALSE(lock->lockedNow().value());
  EXPECT_EQ(auth->prompts(), 0);
  // The cover wish is sent once for the start and not repeated on the returns.
  EXPECT_EQ(host.count("setCoverSnapshot:false"), 1);
  EXPECT_EQ(host.count("setCoverSnapshot:true"), 0);
  EXPECT_EQ(host.count("safeFrame"), 2) << "every return still uncovers";
}

TEST_F(LockGateTest, WithTheSwitchOnItStartsLockedPromptsAtOnceAndOpensOnAProof) {
  setSwitch(true);
  makeGate();
  EXPECT_TRUE(gate->locked());
  EXPECT_TRUE(lockScreenShown());
  EXPECT_FALSE(contentShown());
  EXPECT_TRUE(AppLocked::of(content));
  EXPECT_TRUE(lock->lockedNow().value());
  // `open()` counts the prompts waiting for an answer and drops when one is answered; `prompts()`
  // counts all prompts so far and never drops.
  EXPECT_EQ(auth->open(), 1);

  auth->answer(false);  // cancelled: stays locked with its button
  settle();
  EXPECT_TRUE(gate->locked());
  EXPECT_TRUE(find<QPushButton>("lock-screen/unlock")->isEnabled());

  // The cancelled prompt is no longer open, so the button opens a new one.
  click("lock-screen/unlock");
  ASSERT_EQ(auth->open(), 1);
  auth->answer(true);
  settle();
  EXPECT_FALSE(gate->locked());
  EXPECT_TRUE(contentShown());
  EXPECT_FALSE(lockScreenShown());
  EXPECT_FALSE(AppLocked::of(content));
  EXPECT_FALSE(lock->lockedNow().value());
  EXPECT_EQ(content->parentWidget()->objectName(), "app-locked") << "the same child, kept alive";
}

TEST_F(LockGateTest, ItLocksAfterThirtySecondsAwayAndPromptsWhenResumed) {
  struct Case {
    std::chrono::milliseconds away;
    bool locks;
  };
  // The limit is inclusive: 29.9 seconds stays open, exactly 30 seconds locks. Each round makes a
  // new gate, but the authenticator is shared, so prompt counts are compared with a value read
  // inside the round.
  for (const Case &c : {Case{29900ms, false}, Case{30s, true}, Case{7min, true}}) {
    SCOPED_TRACE(c.away.count());
    startUnlocked();
    const int prompts = auth->prompts();
    report("hidden");
    clock.advance(c.away);
    // Read before any return is reported, so it is the away timer that locked, not the check made
    // on coming back.
    EXPECT_EQ(gate->locked(), c.locks) << "already locked while away";
    EXPECT_EQ(auth->prompts(), prompts) << "no prompt while hidden";
    report("resumed");
    settle();
    EXPECT_EQ(gate->locked(), c.locks);
    EXPECT_EQ(lockScreenShown(), c.locks);
    EXPECT_EQ(contentShown(), !c.locks);
    EXPECT_EQ(auth->open(), c.locks ? 1 : 0);
    if (c.locks) auth->answer(true);
    settle();
    EXPECT_FALSE(gate->locked());
  }
}

// The timer does not run while the machine sleeps: the time away, read on return, locks too.
TEST_F(LockGateTest, AReturnAfterThirtySecondsAwayLocksWhenTheTimerNeverFired) {
  struct Case {
    std::int64_t awayMs;
    const char *back;
    bool locks;
  };
  // The return compares the time now with the time of the hide: 29,999 ms is under the limit and
  // does not lock, 30,000 ms is at the limit and does, whether the window comes back inactive or
  // resumed.
  for (const Case &c : {Case{29'999, "resumed", false}, Case{30'000, "inactive", true}, Case{30'000, "resumed", true},
                        Case{3'600'000, "resumed", true}}) {
    SCOPED_TRACE(std::to_string(c.awayMs) + " " + c.back);
    startUnlocked();
    const int prompts = auth->prompts();
    const std::int64_t since = clock.nowMs();
    report("hidden");
    // Moves the clock without running due timers, as a machine waking from sleep would look to the
    // gate.
    clock.setNowMs(since + c.awayMs);
    ASSERT_FALSE(gate->locked()) << "the timer has not run";
    report(c.back);
    settle();
    EXPECT_EQ(gate->locked(), c.locks);
    EXPECT_EQ(lockScreenShown(), c.locks);
    EXPECT_EQ(contentShown(), !c.locks);
    // Each kind of return lets the cover go exactly once, also when it only reached inactive or
    // did not lock.
    EXPECT_EQ(host.calls, QStringList({"safeFrame"}));
    // Compared as text; comparing the two `const char *` values directly would compare addresses.
    const bool resumed = std::string_view(c.back) == "resumed";
    EXPECT_EQ(auth->open(), c.locks && resumed ? 1 : 0);
    if (!resumed) {
      report("resumed");
      EXPECT_EQ(auth->open(), c.locks ? 1 : 0) << "the prompt waits for resumed";
    }
    EXPECT_EQ(auth->prompts(), prompts + (c.locks ? 1 : 0));
    EXPECT_EQ(clock.pending(), 0) << "the away timer went with the return";
    if (c.locks) auth->answer(true);
    settle();
    EXPECT_FALSE(gate->locked());
  }
}

TEST_F(LockGateTest, AReturnWhileOnlyInactiveLocksButWaitsForResumedToPrompt) {
  startUnlocked();
  awayFor(2min, "inactive");
  EXPECT_TRUE(gate->locked());
  EXPECT_EQ(auth->open(), 0);
  // A second report of inactive neither opens the waiting prompt nor cancels it.
  report("inactive");
  EXPECT_EQ(auth->open(), 0);
  report("resumed");
  EXPECT_EQ(auth->open(), 1);
  report("resumed");
  EXPECT_EQ(auth->prompts(), 2) << "one prompt for the return, besides the start's";
}

TEST_F(LockGateTest, AnUnlockBeforeResumedAnswersThePromptTheReturnWasWaitingToOpen) {
  startUnlocked();
  awayFor(2min, "inactive");
  ASSERT_TRUE(gate->locked());
  click("lock-screen/unlock");
  ASSERT_EQ(auth->open(), 1);
  auth->answer(true);
  settle();
  ASSERT_FALSE(gate->locked());
  const int prompts = auth->prompts();
  // A prompt still marked as waiting from the inactive return would open here. The further
  // inactive and resumed show that it was dropped and not merely put off.
  report("resumed");
  report("inactive");
  report("resumed");
  settle();
  EXPECT_EQ(auth->prompts(), prompts) << "no prompt over an unlocked app";
  EXPECT_FALSE(gate->locked());
  EXPECT_TRUE(contentShown());
}

TEST_F(LockGateTest, WhileLockedNoKeyOrFocusReachesTheApp) {
  startUnlocked();
  auto *search = find<QLineEdit>("content/search");
  search->setFocus();
  settle();
  ASSERT_TRUE(search->hasFocus());
  awayFor(1min);
  ASSERT_TRUE(gate->locked());
  // The content itself counts as well as its descendants, since focus on either would send keys
  // into the application.
  auto focusInApp = [this] {
    QWidget *focused = QApplication::focusWidget();
    return focused != nullptr && (focused == content || content->isAncestorOf(focused));
  };
  EXPECT_FALSE(focusInApp());
  // Alternates Tab and Backtab, so focus is pushed towards the hidden application from both
  // directions.
  for (int step = 0; step < 8; ++step) {
    SCOPED_TRACE(step);
    press(step % 2 == 0 ? Qt::Key_Tab : Qt::Key_Backtab);
    EXPECT_FALSE(focusInApp());
  }
  type(QStringLiteral("typed while locked"));
  press(Qt::Key_Return);
  EXPECT_TRUE(search->text().isEmpty());
  // Wherever the Return key went, the prompt opened by the return is still the only one.
  EXPECT_EQ(auth->open(), 1);
  auth->answer(true);
  settle();
  ASSERT_FALSE(gate->locked());
  search->setFocus();
  type(QStringLiteral("milk"));
  EXPECT_EQ(search->text(), "milk") << "the app takes keys again once unlocked";
}

TEST_F(LockGateTest, TheWindowKeepsTheAppsMinimumSizeLockedOrNot) {
  contentMinimum = QSize(640, 480);
  // A hidden widget normally gives a Qt layout no size, so the locked round is the one that shows
  // the gate counting the content's minimum while the lock screen takes its place.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    setSwitch(on);
    makeGate();
    ASSERT_EQ(gate->locked(), on);
    EXPECT_EQ(gate->minimumSizeHint(), QSize(640, 480));
    // Smaller than the minimum on purpose: the gate has to hold the window at 640 by 480 or more.
    window().resize(200, 150);
    settle();
    EXPECT_GE(gate->width(), 640);
    EXPECT_GE(gate->height(), 480);
    if (on) {
      auth->answer(true);
      settle();
    }
    content->setMinimumSize(700, 500);
    settle();
    EXPECT_EQ(gate->minimumSizeHint(), QSize(700, 500)) << "and follows its changes";
    window().resize(800, 600);
  }
}

TEST_F(LockGateTest, PressingUnlockTwiceOpensOnePrompt) {
  setSwitch(true);
  makeGate();
  auth->answer(false);
  settle();
  click("lock-screen/unlock");
  // Clicked with no settle in between, while the first click's prompt is still open, so it must
  // not add another. The total of 2 is the start's prompt plus one.
  click("lock-screen/unlock");
  EXPECT_EQ(auth->open(), 1);
  EXPECT_EQ(auth->prompts(), 2);
  auth->answer(true);
  settle();
  EXPECT_FALSE(gate->locked());
}

TEST_F(LockGateTest, TheCoverGoesOnlyAfterAFreshFrameAndAHideStopsAPendingReturn) {
  startUnlocked();
  // Away long enough to lock: the frame that lets the cover go already shows the lock screen.
  // The content was on the screen when the window went.
  ASSERT_TRUE(showsContent(onScreen()));
  QImage shownAtSafeFrame;
  // Runs at the moment the host receives the call, so the picture is what the user would see as
  // the cover goes away. Grabbing it after settle could show a later frame.
  host.answer = [&](const MethodCall &call, ChannelResult r) {
    if (call.method == "safeFrame") shownAtSafeFrame = onScreen();
    r.success();
  };
  awayFor(3min);
  EXPECT_EQ(host.calls, QStringList({"safeFrame"}));
  expectLockScreen(shownAtSafeFrame);
  auth->answer(true);
  settle();

  // Hidden again before the return's frame was drawn: that return never tells the host.
  host.answer = [](const MethodCall &, ChannelResult r) { r.success(); };
  host.calls.clear();
  report("hidden");
  clock.advance(1s);
  report("resumed");
  // No settle since the resumed report, so no frame has been drawn for that return. The hide
  // abandons its sequence, and only the next return sends "safeFrame".
  report("hidden");
  settle();
  EXPECT_TRUE(host.calls.isEmpty());
  report("resumed");
  settle();
  EXPECT_EQ(host.calls, QStringList({"safeFrame"}));

  // No cover call while nothing came back.
  host.calls.clear();
  // An ordinary repaint must not be taken for a return's frame once the sequence is over.
  window().update();
  settle();
  EXPECT_TRUE(host.calls.isEmpty());
}

TEST_F(LockGateTest, TheHostsCoverGivesWayToTheLockScreenNeverToTheOldContent) {
  // The host program's own handler of the channel, on the test's window.
  host::SecureScreen hostScreen(host.hub.host(), window());
  startUnlocked();
  report("hidden");
  window().setWindowState(Qt::WindowMinimized);
  ASSERT_NE(hostScreen.cover(), nullptr) << "the switch is on: the host covers at miniaturise";
  clock.advance(3min);
  // The cover goes only once it has been drawn again after the return, over the lock screen.
  CoverPaints paints;
  // Installed while the window is still away, so the count starts just before the return.
  hostScreen.cover()->installEventFilter(&paints);
  bool lockedUnderTheCover = false;
  // Stays at -1 if the cover is never removed, which fails the check below just as a removal
  // without a paint (0) does.
  int paintsAtRemoval = -1;
  // Looks at the state at the very moment the cover is destroyed; checking after settle could not
  // tell whether the lock screen came before or after.
  QObject::connect(hostScreen.cover(), &QObject::destroyed, [&] {
    paintsAtRemoval = paints.count;
    lockedUnderTheCover = lockScreenShown() && !contentShown();
  });
  window().setWindowState(Qt::WindowNoState);
  report("resumed");
  settle();
  EXPECT_EQ(hostScreen.cover(), nullptr);
  EXPECT_GE(paintsAtRemoval, 1) << "kept until a fresh frame is drawn";
  EXPECT_TRUE(lockedUnderTheCover);
  expectLockScreen(onScreen());
  EXPECT_EQ(auth->open(), 1);

  // Switched off: no cover at the next miniaturise.
  auth->answer(true);
  ASSERT_TRUE(testing::await(lock->setEnabled(false)));
  settle();
  window().setWindowState(Qt::WindowMinimized);
  EXPECT_EQ(hostScreen.cover(), nullptr);
  window().setWindowState(Qt::WindowNoState);
}

TEST_F(LockGateTest, ChangingTheSwitchTakesEffectAtTheNextHideNotAtOnce) {
  setSwitch(false);
  makeGate();
  // Prompts answer themselves while this is set, so the await finishes without a call to `answer`.
  // It is reset before the absence, because the gate's own prompt has to be seen open.
  auth->autoAnswer = true;
  ASSERT_TRUE(testing::await(lock->setEnabled(true)));
  settle();
  EXPECT_FALSE(gate->locked());
  auth->autoAnswer.reset();
  awayFor(30s);
  EXPECT_TRUE(gate->locked());
  ASSERT_EQ(auth->open(), 1);
  auth->answer(true);

  ASSERT_TRUE(testing::await(lock->setEnabled(false)));
  awayFor(1h);
  EXPECT_FALSE(gate->locked());
  EXPECT_FALSE(AppLocked::of(&window())) << "no gate above";
}

TEST_F(LockGateTest, AReturnThatCannotBeDrawnWaitsForTheWindowAndSendsNothingBefore) {
  startUnlocked();
  window().hide();
  // The return is reported while the window is hidden and no frame can be drawn. The sequence
  // stays pending through the settle and finishes once the window is shown.
  awayFor(1s);
  EXPECT_TRUE(host.calls.isEmpty());
  window().show();
  settle();
  EXPECT_EQ(host.calls, QStringList({"safeFrame"}));
}

TEST_F(LockGateTest, AGateDisposedDuringAReturnSequenceNeverTellsTheHost) {
  startUnlocked();
  report("hidden");
  clock.advance(1s);
  report("resumed");
  // Deleted straight after the report, with the sequence still waiting for its frame. The update
  // below then draws one, which must not reach the host.
  delete gate.data();
  content = nullptr;
  settle();
  window().update();
  settle();
  EXPECT_TRUE(host.calls.isEmpty());
}

// The switch is still being read when the window comes back after a long absence: the cover may
// go only after the lock, so the frame it gives way to is the lock screen.
TEST_F(LockGateTest, AReturnBeforeTheSwitchIsKnownUncoversOnlyAfterTheLock) {
  setSwitch(true);
  // Holds back the answer on whether the device can lock, and with it the switch as the gate sees
  // it, until the test resolves `supportedLater`.
  auth->holdSupported = true;
  auth->supportedLater = state::Promise<bool>();
  makeGate();
  report("hidden");
  clock.advance(2min);
  report("resumed");
  settle();
  // Filtered rather than compared with an empty list, because `host.calls` was not cleared after
  // the start and may hold its cover message.
  EXPECT_TRUE(host.calls.filter("safeFrame").isEmpty());
  QImage shownAtSafeFrame;
  host.answer = [&](const MethodCall &call, ChannelResult r) {
    if (call.method == "safeFrame") shownAtSafeFrame = onScreen();
    r.success();
  };
  // Both the start and the return have been waiting for this. The lock has to be applied before
  // the return's sequence begins, so the one "safeFrame" finds the lock screen drawn.
  auth->supportedLater.resolve(true);
  settle();
  EXPECT_TRUE(gate->locked());
  EXPECT_EQ(host.count("safeFrame"), 1);
  expectLockScreen(shownAtSafeFrame);
  EXPECT_EQ(auth->open(), 1) << "the start's prompt; the return's finds it open";
}

TEST_F(LockGateTest, AGateDisposedDuringAPromptIgnoresTheAnswer) {
  setSwitch(true);
  makeGate();
  ASSERT_EQ(auth->open(), 1);
  delete gate.data();
  content = nullptr;
  settle();
  // The authenticator belongs to the lock and outlives the gate, so the answer still arrives. It
  // must not clear the locked value the gate published.
  auth->answer(true);
  EXPECT_TRUE(lock->lockedNow().value()) << "nobody unlocked";
  // A gate that is gone no longer follows the life cycle: this hide and return leave no timer
  // behind and send no "safeFrame".
  report("hidden");
  clock.advance(1min);
  report("resumed");
  settle();
  EXPECT_EQ(clock.pending(), 0);
  EXPECT_TRUE(host.calls.filter("safeFrame").isEmpty());
}

TEST_F(LockGateTest, NothingOfTheChildShowsBeforeTheSwitchIsKnown) {
  for (bool supported : {true, false}) {
    SCOPED_TRACE(supported);
    setSwitch(true);
    auth->holdSupported = true;
    // A new promise each round, since the earlier one is already resolved and would make the
    // switch known at once.
    auth->supportedLater = state::Promise<bool>();
    makeGate();
    EXPECT_FALSE(contentShown());
    EXPECT_FALSE(lockScreenShown());
    // `locked()` is false while the switch is unknown although the content is hidden, so false
    // alone does not mean that the application is on show.
    EXPECT_FALSE(gate->locked());
    auth->supportedLater.resolve(supported);
    settle();
    EXPECT_EQ(gate->locked(), supported);
    EXPECT_EQ(contentShown(), !supported);
    EXPECT_EQ(lockScreenShown(), supported);
  }
}

TEST_F(LockGateTest, OnLinuxAStoredSwitchNeverLocksAndStaysStored) {
  AppLock linuxLock(makeLinuxAuthenticator(), host.app());
  setSwitch(true);
  std::vector<bool> published;
  // Collects what the lock reports from here on; the list must stay empty through the start and
  // both absences.
  state::Listening listening = linuxLock.lockedNow().listen([&](bool locked) { published.push_back(locked); });
  makeGate(ThemeMode::light, AppLanguage::en, &linuxLock);
  EXPECT_TRUE(contentShown());
  awayFor(10min);
  awayFor(45s, "inactive");
  report("resumed");
  settle();
  EXPECT_FALSE(gate->locked());
  EXPECT_TRUE(contentShown());
  EXPECT_FALSE(AppLocked::of(content));
  EXPECT_FALSE(linuxLock.lockedNow().value());
  EXPECT_TRUE(published.empty());
  // The cover wish follows what the lock can do, not the stored value: the setting is true, yet
  // the host is told false.
  EXPECT_EQ(host.count("setCoverSnapshot:false"), 1);
  EXPECT_EQ(host.count("setCoverSnapshot:true"), 0);
  EXPECT_EQ(QSettings().value(QLatin1String(AppLock::kKey)), QVariant(true));
  EXPECT_EQ(auth->prompts(), 0);
}

TEST_F(LockGateTest, TheLockScreenSpeaksTheAppLanguageInTheAppTheme) {
  setSwitch(true);
  struct Case {
    AppLanguage language;
    ThemeMode mode;
    const char *name;
    const char *title;
    const char *button;
  };
  for (const Case &c : {Case{AppLanguage::en, ThemeMode::light, "en-light", "Brimgorn is locked", "Unlock"},
                        Case{AppLanguage::en, ThemeMode::dark, "en-dark", "Brimgorn is locked", "Unlock"},
                        Case{AppLanguage::vi, ThemeMode::light, "vi-light", "Brimgorn đang khóa", "Mở khóa"},
                        Case{AppLanguage::vi, ThemeMode::dark, "vi-dark", "Brimgorn đang khóa", "Mở khóa"}}) {
    SCOPED_TRACE(c.name);
    makeGate(c.mode, c.language);
    settle();
    ASSERT_TRUE(lockScreenShown());
    EXPECT_EQ(find<QLabel>("lock-screen/title")->text(), QString::fromUtf8(c.title));
    auto *unlock = find<QPushButton>("lock-screen/unlock");
    EXPECT_EQ(unlock->text(), QString::fromUtf8(c.button));
    EXPECT_FALSE(unlock->icon().isNull());
    const theme::Lantern &lantern =
        theme::Lantern::of(c.mode == ThemeMode::dark ? theme::Brightness::dark : theme::Brightness::light);
    EXPECT_EQ(find("lock-screen")->palette().color(QPalette::Window), lantern.surface);
    screenshot(QString::fromLatin1(c.name));
    // Closes this round's prompt before the next gate opens its own; a refusal leaves the gate
    // locked.
    auth->answer(false);
  }
}

TEST_F(LockGateTest, ASwitchOfLanguageOrThemeKeepsTheLockScreensPartsAndTheFocus) {
  setSwitch(true);
  // Set before makeGate, which chooses between the fixed and the live theme only while it builds
  // the container.
  liveMode = std::make_shared<ThemeMode>(ThemeMode::light);
  makeGate();
  settle();
  ASSERT_TRUE(lockScreenShown());
  // A QPointer turns null when its widget is deleted, so the checks after each change prove that
  // the parts were updated in place and not rebuilt.
  const QPointer<QLabel> title = find<QLabel>("lock-screen/title");
  const QPointer<QPushButton> unlock = find<QPushButton>("lock-screen/unlock");
  unlock->setFocus();
  settle();
  ASSERT_TRUE(unlock->hasFocus());

  container->notifier(language::languageProvider)->set(AppLanguage::vi);
  settle();
  ASSERT_TRUE(title && unlock);
  EXPECT_EQ(find<QLabel>("lock-screen/title"), title.data());
  EXPECT_EQ(title->text(), QStringLiteral("Brimgorn đang khóa"));
  EXPECT_EQ(unlock->text(), QStringLiteral("Mở khóa"));
  EXPECT_TRUE(unlock->hasFocus());

  *liveMode = ThemeMode::dark;
  // Writing through `liveMode` notifies nobody; invalidating makes the provider read the new
  // value.
  container->invalidate(providers::themeModeProvider);
  settle();
  ASSERT_TRUE(title && unlock);
  EXPECT_EQ(find("lock-screen")->palette().color(QPalette::Window),
            theme::Lantern::of(theme::Brightness::dark).surface);
  // The button in the dark theme's accent, as a lock screen made dark shows it.
  EXPECT_EQ(unlock->grab().toImage().pixelColor(8, unlock->height() / 2),
            theme::Lantern::of(theme::Brightness::dark).accent);
  EXPECT_EQ(title->text(), QStringLiteral("Brimgorn đang khóa"));
  EXPECT_TRUE(unlock->hasFocus());
  auth->answer(false);
}

}  // namespace
}  // namespace brimgorn
