/*
 * Runs QuickAddAnywhere with real Qt widgets on an in-process hub, the test acting as the
 * interface layer. Calls go in through send() or call(), hot key presses through the fake
 * grabber's log, and typing through the panel's field. Results are read from the replies, the
 * widgets, the held "add" requests and the beep count. Work may be waiting in the event loop, so a
 * test goes through call() or settle() before it checks. RecordingTest adds key presses aimed at
 * another widget of the program, to show that recording catches them.
 */
#include "host/quick_add_anywhere_host.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>

#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "host/local_channel_hub.h"
#include "tests/support/host/fake_key_grabber.h"
#include "tests/support/host/host_fixture.h"

namespace brimgorn::host {
namespace {

// An upper limit only: qWaitFor returns as soon as its condition holds, so a passing test does not
// spend this time.
constexpr int kWaitMs = 5000;

// Takes 64-bit numbers so that a test can also pass a negative value or one past 32 bits.
QVariantMap shortcut(qlonglong keyCode, qlonglong modifiers) {
  return {{QStringLiteral("keyCode"), keyCode}, {QStringLiteral("modifiers"), modifiers}};
}

// The keys are the ones the host asks label() for: three menu titles and the panel's placeholder.
QVariantMap englishLabels() {
  return {{QStringLiteral("quickAdd"), QString::fromUtf8("Quick Add (Ctrl+Alt+Space)")},
          {QStringLiteral("open"), QStringLiteral("Open Brimgorn")},
          {QStringLiteral("quit"), QStringLiteral("Quit Brimgorn")},
          {QStringLiteral("placeholder"), QStringLiteral("What do you need to do?")}};
}

// QuickAddAnywhere on a hub whose interface side is the test: it records every "add" and holds
// its answer until the test gives one. Grabs go to a fake grabber; beeps are counted.
class QuickAddAnywhereTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _window.resize(900, 600);
    // The grab log is shared with the fake grabber, so the test can read grabs, mark shortcuts as
    // taken and press the hot key.
    _quickAdd = std::make_unique<QuickAddAnywhere>(_hub.host(), _window, testing::FakeKeyGrabber::factory(_grabs),
                                                   [this] { ++_beeps; });
    _hub.app().setMethodHandler(kQuickAddChannel, [this](const MethodCall &call, ChannelResult result) {
      if (call.method == QLatin1String("add")) {
        _adds.push_back(call.arguments);
        // Keeping the result object leaves the call unanswered, which lets a test act while the
        // panel is still waiting.
        _pendingAdds.push_back(std::move(result));
      } else {
        result.success();
      }
    });
    // Something of the program's own with the focus, to show that recording keeps keys from it.
    _typing.setObjectName(QStringLiteral("typing"));
    _typing.show();
    _typing.activateWindow();
    _typing.setFocus();
  }

  // _window is the Qt parent of the host and deletes any child it still has, so the host must be
  // destroyed before it. Its destructor takes it off the parent's list, and no second delete
  // follows.
  void TearDown() override { _quickAdd.reset(); }

  QuickAddAnywhere &quickAdd() { return *_quickAdd; }
  QuickAddPanel &panel() { return _quickAdd->panel(); }

  // A call from the interface layer; the reply once it came.
  std::shared_ptr<std::optional<ChannelReply>> send(const QString &method, const QVariant &arguments = {}) {
    // The slot is shared with the callback, so a reply that comes after the test has stopped
    // waiting still writes to live memory.
    auto reply = std::make_shared<std::optional<ChannelReply>>();
    _hub.app().invokeMethod(kQuickAddChannel, method, arguments, [reply](const ChannelReply &r) { *reply = r; });
    return reply;
  }
  ChannelReply call(const QString &method, const QVariant &arguments = {}) {
    auto reply = send(method, arguments);
    EXPECT_TRUE(QTest::qWaitFor([&] { return reply->has_value(); }, kWaitMs)) << "no reply to " << method.toStdString();
    // After a timeout the failure is already noted; the error "none" lets the test go on without
    // reading an empty optional.
    return reply->value_or(ChannelReply::error(QStringLiteral("none")));
  }
  // Several rounds, because handling one event can post the next, such as a call and then its
  // answer.
  static void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Unlocking comes first, since the host starts locked and would ignore "show". A failed ASSERT
  // here leaves only this helper, not the test that called it.
  void unlockAndShow() {
    call(QStringLiteral("setLocked"), false);
    call(QStringLiteral("show"));
    ASSERT_TRUE(panel().isVisible());
  }
  void typeAndReturn(const QString &text) {
    // insert() puts the text in at once, without a key event per letter, so tabs and Vietnamese
    // letters work too. It adds to what the field already holds.
    panel().field().insert(text);
    QTest::keyClick(&panel().field(), Qt::Key_Return);
    settle();
  }
  // Answers the oldest waiting "add".
  void answerAdd(const std::function<void(const ChannelResult &)> &answer) {
    ASSERT_FALSE(_pendingAdds.empty());
    // Taken off the queue before it is answered, so an "add" that the answer sets off lines up
    // behind the others.
    ChannelResult result = std::move(_pendingAdds.front());
    _pendingAdds.pop_front();
    answer(result);
    settle();
  }

  std::shared_ptr<testing::GrabLog> _grabs = std::make_shared<testing::GrabLog>();
  LocalChannelHub _hub;
  QWidget _window;
  QLineEdit _typing;
  std::unique_ptr<QuickAddAnywhere> _quickAdd;
  std::vector<QVariant> _adds;
  std::deque<ChannelResult> _pendingAdds;
  int _beeps = 0;
};

// ---- the channel ---------------------------------------------------------------------------

TEST_F(QuickAddAnywhereTest, ConfigureAnswersWhetherTheHotKeyRegistered) {
  EXPECT_TRUE(_grabs->grabs.empty()) << "nothing is grabbed before the first configure";
  EXPECT_EQ(quickAdd().statusItem(), nullptr);

  ChannelReply reply =
      call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", englishLabels()}});
  EXPECT_TRUE(reply.isSuccess());
  EXPECT_EQ(reply.value(), QVariant(true));
  // The fake grabber gets the numbers exactly as they were sent, with no translation in between.
  EXPECT_EQ(_grabs->held, std::pair(49u, 0x1800u));

  // Marks the pair as held by another program, so the next request for it is refused.
  _grabs->taken.insert({49, 0x800});
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(call("setHotKey", shortcut(49, 0x800)).value(), QVariant(false));
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("another program uses it"), std::string::npos);
  // A refused change also gives up the earlier shortcut: after 0x800 fails, 0x1800 is no longer
  // held and has to be registered again.
  EXPECT_EQ(_grabs->held, std::nullopt);
  EXPECT_EQ(call("setHotKey", shortcut(49, 0x1800)).value(), QVariant(true));
  // Any integer type the method encoding carries.
  EXPECT_EQ(call("setHotKey", QVariantMap{{"keyCode", 40u}, {"modifiers", qulonglong(0x1200)}}).value(),
            QVariant(true));
  EXPECT_EQ(_grabs->held, std::pair(40u, 0x1200u));
}

TEST_F(QuickAddAnywhereTest, BadArgumentsAnswerArgsAndChangeNothing) {
  ASSERT_TRUE(
      call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", englishLabels()}}).isSuccess());
  // A copy of the log from before the bad calls; comparing it afterwards shows that none of them
  // reached the grabber.
  const auto grabsBefore = _grabs->grabs;
  struct Case {
    const char *what;
    QVariant arguments;
  };
  // The first two rows fail because they are no map, the others on a single field. 49.0 and true
  // are there because QVariant could convert them to integers, so they fail only through the check
  // of the stored type.
  const std::initializer_list<Case> cases{
      {"nothing", QVariant()},
      {"a list", QVariantList{49, 2048}},
      {"no key code", QVariantMap{{"modifiers", 2048}}},
      {"no modifiers", QVariantMap{{"keyCode", 49}}},
      {"a text key code", QVariantMap{{"keyCode", "49"}, {"modifiers", 2048}}},
      {"a fractional key code", QVariantMap{{"keyCode", 49.0}, {"modifiers", 2048}}},
      {"a boolean modifier mask", QVariantMap{{"keyCode", 49}, {"modifiers", true}}},
      {"a negative key code", shortcut(-1, 2048)},
      {"modifiers past 32 bits", shortcut(49, 0x100000000LL)},
      {"a key code past 32 bits", QVariantMap{{"keyCode", qulonglong(1) << 40}, {"modifiers", 2048}}},
  };
  for (const char *method : {"configure", "setHotKey"}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(method) + " with " + c.what);
      QVariant arguments = c.arguments;
      if (arguments.typeId() == QMetaType::QVariantMap) {
        QVariantMap map = arguments.toMap();
        // Each map also carries a new title. If "configure" stored labels before it refused the
        // shortcut, the menu item would read "changed" below.
        map.insert("labels", QVariantMap{{"quickAdd", "changed"}});
        arguments = map;
      }
      const ChannelReply reply = call(method, arguments);
      EXPECT_TRUE(reply.isError());
      EXPECT_EQ(reply.errorCode(), "args");
      // The host sends the bare code "args", so message and details stay empty.
      EXPECT_TRUE(reply.errorMessage().isNull());
      EXPECT_FALSE(reply.errorDetails().isValid());
    }
  }
  EXPECT_EQ(_grabs->grabs, grabsBefore);
  EXPECT_EQ(quickAdd().quickAddItem()->text(), QString::fromUtf8("Quick Add (Ctrl+Alt+Space)"));
  // The whole unsigned range is taken as it is.
  EXPECT_TRUE(call("setHotKey", shortcut(4294967295LL, 4294967295LL)).isSuccess());
  // 4294967295 is the largest value that fits 32 bits; one more, 0x100000000, is among the refused
  // cases above.
  EXPECT_EQ(_grabs->grabs.back(), std::pair(4294967295u, 4294967295u));
}

// "add" exists only from the host to the interface layer. Sent to the host it is as unknown as
// "register" or an empty name.
TEST_F(QuickAddAnywhereTest, UnknownMethodsAreNotImplemented) {
  EXPECT_TRUE(call("add", "x").isNotImplemented());
  EXPECT_TRUE(call("register").isNotImplemented());
  EXPECT_TRUE(call("").isNotImplemented());
}

TEST_F(QuickAddAnywhereTest, ASecondConfigureKeepsOneTrayIconAndRebuildsItsMenu) {
  ::testing::internal::CaptureStderr();
  call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", englishLabels()}});
  const std::string said = ::testing::internal::GetCapturedStderr();
  const std::string noTray = "brimgorn: no system tray, so no quick-add menu; the hot key still opens the panel\n";
  // Whether there is a tray depends on the desktop the test runs on, so the message is expected
  // only where none is found.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_NE(said.find(noTray), std::string::npos) << said;
  }
  QSystemTrayIcon *item = quickAdd().statusItem();
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->icon().isNull()) << "MenuBarIcon is compiled in";
  EXPECT_EQ(item->toolTip(), "Brimgorn");

  // Asks the icon for its menu on each use, because "configure" replaces the menu and a kept
  // pointer would go stale.
  auto titles = [&] {
    QStringList texts;
    for (QAction *action : item->contextMenu()->actions()) texts.append(action->isSeparator() ? "-" : action->text());
    return texts;
  };
  EXPECT_EQ(titles(), (QStringList{QString::fromUtf8("Quick Add (Ctrl+Alt+Space)"), "Open Brimgorn", "-", "Quit Brimgorn"}));
  EXPECT_EQ(item->contextMenu()->actions().last()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

  QVariantMap vietnamese{{"quickAdd", QString::fromUtf8("Thêm việc nhanh (Ctrl+Alt+Space)")},
                         {"open", QString::fromUtf8("Mở Brimgorn")},
                         {"quit", QString::fromUtf8("Thoát Brimgorn")},
                         {"placeholder", QString::fromUtf8("Bạn cần làm gì?")}};
  ::testing::internal::CaptureStderr();
  call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", vietnamese}});
  // The message is printed where the icon is created, and the second "configure" reuses the icon.
  EXPECT_EQ(::testing::internal::GetCapturedStderr().find(noTray), std::string::npos) << "said once";
  EXPECT_EQ(quickAdd().statusItem(), item);
  // The icon is a child of the host object, so a second one left behind by the rebuild would be
  // counted here.
  EXPECT_EQ(quickAdd().findChildren<QSystemTrayIcon *>().size(), 1);
  EXPECT_EQ(titles(), (QStringList{QString::fromUtf8("Thêm việc nhanh (Ctrl+Alt+Space)"), QString::fromUtf8("Mở Brimgorn"),
                                   "-", QString::fromUtf8("Thoát Brimgorn")}));

  // Without labels, or with labels that are not all texts: empty titles and placeholder.
  for (const QVariant &labels : {QVariant(), QVariant(QVariantMap{{"quickAdd", "Quick"}, {"open", 3}})}) {
    QVariantMap arguments{{"keyCode", 49}, {"modifiers", 0x1800}};
    if (labels.isValid()) arguments.insert("labels", labels);
    call("configure", arguments);
    // In the second case the 3 under "open" also discards the valid title "Quick". The Vietnamese
    // titles set before must not stay either.
    EXPECT_EQ(titles(), (QStringList{"", "", "-", ""}));
  }
  unlockAndShow();
  EXPECT_EQ(panel().field().placeholderText(), "");
}

TEST_F(QuickAddAnywhereTest, TheMenuOpensThePanelAndTheWindow) {
  call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", englishLabels()}});
  call("setLocked", false);
  quickAdd().quickAddItem()->trigger();
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(panel().field().placeholderText(), "What do you need to do?");

  // The main window has not been shown yet, so the menu's second entry must be what brings it up.
  EXPECT_FALSE(_window.isVisible());
  // Index 1 is the Open entry: the order is quick add, open, separator, quit.
  quickAdd().statusItem()->contextMenu()->actions().at(1)->trigger();
  EXPECT_TRUE(_window.isVisible());
  // A minimized window still counts as open, so restoring it is checked separately from showing a
  // hidden one.
  _window.showMinimized();
  quickAdd().statusItem()->contextMenu()->actions().at(1)->trigger();
  EXPECT_FALSE(_window.isMinimized());
}

// ---- the panel -----------------------------------------------------------------------------

TEST_F(QuickAddAnywhereTest, LockedAtStartNothingOpensThePanel) {
  call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", englishLabels()}});
  EXPECT_TRUE(quickAdd().locked());
  EXPECT_FALSE(quickAdd().quickAddItem()->isEnabled());
  // Tries the ways to the panel in turn: the channel call, the hot key and the menu item.
  call("show");
  _grabs->press();
  settle();
  quickAdd().quickAddItem()->trigger();
  EXPECT_FALSE(panel().isVisible());
}

TEST_F(QuickAddAnywhereTest, LockingHidesThePanelAndUnlockingOnlyEnablesTheItem) {
  call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", englishLabels()}});
  unlockAndShow();
  EXPECT_TRUE(quickAdd().quickAddItem()->isEnabled());
  QTest::keyClicks(&panel().field(), "half typed");
  // Remembered so that the checks below can tell a newly started draft from a field that merely
  // looks empty.
  const int draft = panel().draft();

  call("setLocked", true);
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(panel().field().text(), "");
  EXPECT_GT(panel().draft(), draft);
  EXPECT_FALSE(quickAdd().quickAddItem()->isEnabled());
  call("show");
  _grabs->press();
  settle();
  EXPECT_FALSE(panel().isVisible());

  call("setLocked", false);
  EXPECT_TRUE(quickAdd().quickAddItem()->isEnabled());
  // Unlocking must not bring back a panel that locking has hidden.
  EXPECT_FALSE(panel().isVisible());

  // No argument, or one that is not a boolean, locks.
  for (const QVariant &argument : {QVariant(), QVariant(0), QVariant("false")}) {
    // Unlocked again in each round, so that the lock seen afterwards comes from this argument. The
    // number 0 and the text "false" would both convert to false, yet they lock because they are
    // not booleans.
    call("setLocked", false);
    call("setLocked", argument);
    EXPECT_TRUE(quickAdd().locked()) << argument.typeName();
  }
}

TEST_F(QuickAddAnywhereTest, TheHotKeyOpensThePanelAndAVisiblePanelKeepsItsText) {
  call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}, {"labels", englishLabels()}});
  call("setLocked", false);
  _grabs->press();
  settle();
  ASSERT_TRUE(panel().isVisible());
  EXPECT_EQ(panel().field().placeholderText(), "What do you need to do?");

  QTest::keyClicks(&panel().field(), "Buy");
  const int draft = panel().draft();
  // With the panel already open, neither the hot key nor "show" may clear the half-typed text or
  // start a new draft.
  _grabs->press();
  settle();
  call("show");
  EXPECT_EQ(panel().field().text(), "Buy");
  EXPECT_EQ(panel().draft(), draft);

  // Hidden and shown again: empty, a new draft.
  call("dismiss");
  EXPECT_FALSE(panel().isVisible());
  call("show");
  EXPECT_EQ(panel().field().text(), "");
  EXPECT_GT(panel().draft(), draft);
}

TEST_F(QuickAddAnywhereTest, ReturnWithOnlySpacesHidesThePanelAndSendsNothing) {
  unlockAndShow();
  // Only blanks and a tab, so nothing is left after trimming and Return acts like a dismissal.
  typeAndReturn("   \t ");
  EXPECT_FALSE(panel().isVisible());
  EXPECT_TRUE(_adds.empty());
}

TEST_F(QuickAddAnywhereTest, ReturnSendsTheTrimmedLineOnceAndTrueHidesThePanel) {
  unlockAndShow();
  typeAndReturn("  Buy milk  ");
  // Pressed while the first line is still unanswered; a second request here would add the task
  // twice.
  QTest::keyClick(&panel().field(), Qt::Key_Return);
  settle();
  ASSERT_EQ(_adds.size(), 1u) << "the second Return waits for the answer";
  EXPECT_EQ(_adds[0], QVariant(QStringLiteral("Buy milk")));
  EXPECT_TRUE(panel().sending());
  EXPECT_TRUE(panel().isVisible());

  answerAdd([](const ChannelResult &r) { r.success(true); });
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(panel().field().text(), "");
  EXPECT_EQ(_beeps, 0);

  call("show");
  // Letters outside ASCII must reach the interface layer unchanged.
  typeAndReturn("Mua sữa cho mẹ");
  ASSERT_EQ(_adds.size(), 2u);
  EXPECT_EQ(_adds[1], QVariant(QString::fromUtf8("Mua sữa cho mẹ")));
}

// The text "true" and the number 1 are the telling cases, as both would convert to a true boolean.
// The panel must treat them like an error and keep the line, so the user can try again.
TEST_F(QuickAddAnywhereTest, AnyAnswerButTrueBeepsAndKeepsTheText) {
  struct Case {
    const char *what;
    std::function<void(const ChannelResult &)> answer;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"false", [](const ChannelResult &r) { r.success(false); }},
           {"nothing", [](const ChannelResult &r) { r.success(); }},
           {"a text", [](const ChannelResult &r) { r.success(QStringLiteral("true")); }},
           {"a number", [](const ChannelResult &r) { r.success(1); }},
           {"an error", [](const ChannelResult &r) { r.error(QStringLiteral("boom"), QStringLiteral("no lists")); }},
           {"not implemented", [](const ChannelResult &r) { r.notImplemented(); }},
       }) {
    SCOPED_TRACE(c.what);
    // The count runs on through the loop, so each case is compared with its own start.
    const int beeps = _beeps;
    unlockAndShow();
    // The case before leaves its text in the panel, which stays open. Without clearing, the next
    // insert would give "Call mumCall mum".
    panel().field().clear();
    typeAndReturn("Call mum");
    answerAdd(c.answer);
    EXPECT_EQ(_beeps, beeps + 1);
    EXPECT_TRUE(panel().isVisible());
    EXPECT_EQ(panel().field().text(), "Call mum");
    EXPECT_FALSE(panel().sending());
  }
}

TEST_F(QuickAddAnywhereTest, EscapeWhileAnAddWaitsDropsTheLateAnswer) {
  unlockAndShow();
  typeAndReturn("Buy milk");
  ASSERT_EQ(_adds.size(), 1u);
  QTest::keyClick(&panel().field(), Qt::Key_Escape);
  EXPECT_FALSE(panel().isVisible());
  EXPECT_EQ(panel().field().text(), "");

  // Reopened before the answer: Return waits for it.
  call("show");
  // The first request is still unanswered, so this Return sends nothing even though the panel was
  // closed and opened again. The count stays at 1.
  typeAndReturn("Call mum");
  EXPECT_EQ(_adds.size(), 1u);

  // The late answer is for the old line: no beep even when false, the new text stays.
  answerAdd([](const ChannelResult &r) { r.success(false); });
  EXPECT_EQ(_beeps, 0);
  EXPECT_TRUE(panel().isVisible());
  EXPECT_EQ(panel().field().text(), "Call mum");

  // Now that the old answer has come, the same text can be sent, and the count goes from 1 to 2.
  QTest::keyClick(&panel().field(), Qt::Key_Return);
  settle();
  ASSERT_EQ(_adds.size(), 2u);
  EXPECT_EQ(_adds[1], QVariant(QStringLiteral("Call mum")));
  answerAdd([](const ChannelResult &r) { r.success(true); });
  EXPECT_FALSE(panel().isVisible());
}

TEST_F(QuickAddAnywhereTest, DismissAndLockingAlsoDropALateAnswer) {
  for (const char *how : {"dismiss", "lock"}) {
    SCOPED_TRACE(how);
    unlockAndShow();
    typeAndReturn("Buy milk");
    if (std::string_view(how) == "dismiss") {
      call("dismiss");
    } else {
      call("setLocked", true);
    }
    EXPECT_FALSE(panel().isVisible());
    // Answering also empties the queue and ends the wait, without which the second round of the
    // loop could not send its line.
    answerAdd([](const ChannelResult &r) { r.success(true); });
    EXPECT_EQ(_beeps, 0);
    EXPECT_FALSE(panel().sending());
  }
}

TEST_F(QuickAddAnywhereTest, AnAnswerAfterTheHostIsGoneIsHarmless) {
  unlockAndShow();
  typeAndReturn("Buy milk");
  // The test still holds the unanswered request, so its answer comes back to a host and a panel
  // that no longer exist.
  _quickAdd.reset();
  answerAdd([](const ChannelResult &r) { r.success(false); });
  EXPECT_EQ(_beeps, 0);
}

// ---- recording -----------------------------------------------------------------------------

class RecordingTest : public QuickAddAnywhereTest {
 protected:
  // Waits for recording() and not for the reply, which comes only once a key is accepted or
  // recording ends.
  std::shared_ptr<std::optional<ChannelReply>> startRecording() {
    auto reply = send("record");
    EXPECT_TRUE(QTest::qWaitFor([&] { return quickAdd().recording(); }, kWaitMs));
    return reply;
  }
  // A key press as the window system delivers it to the focused widget.
  void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
    // This constructor leaves the native scan code at 0, so these presses are resolved through the
    // Qt key and not through the grabber's symbols.
    QKeyEvent event(QEvent::KeyPress, key, modifiers);
    // sendEvent() runs the application's filters before the widget, and returns when the event has
    // been handled.
    QApplication::sendEvent(&_typing, &event);
  }
  static QVariantMap recorded(qlonglong keyCode, qlonglong modifiers, const char *label) {
    // The numbers are made int because that is how the host puts them into its reply.
    return {{"keyCode", int(keyCode)}, {"modifiers", int(modifiers)}, {"label", QString::fromUtf8(label)}};
  }
  // The reply once it came, or an error reply "none".
  ChannelReply answerOf(const std::shared_ptr<std::optional<ChannelReply>> &reply) {
    (void)QTest::qWaitFor([&] { return reply->has_value(); }, kWaitMs);
    return reply->value_or(ChannelReply::error(QStringLiteral("none")));
  }
};

TEST_F(RecordingTest, AnAcceptedKeyAnswersItsShortcut) {
  struct Case {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    QVariantMap shortcut;
  };
  // The masks add up from single bits: Ctrl 0x1000, Alt 0x800, Shift 0x200 and Meta 0x100 give
  // 0x1B00 for all four. In the last row the keypad modifier adds nothing, so Ctrl alone leaves
  // 0x1000. Where a key has no printable name, the label holds just the modifiers.
  for (const Case &c : std::initializer_list<Case>{
           {Qt::Key_Space, Qt::AltModifier, recorded(49, 2048, "Alt+Space")},
           {Qt::Key_Return, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier,
            recorded(36, 0x1B00, "Ctrl+Alt+Shift+Meta+Return")},
           {Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier, recorded(40, 0x1200, "Ctrl+Shift+K")},
           {Qt::Key_Left, Qt::AltModifier | Qt::MetaModifier, recorded(123, 0x900, "Alt+Meta+Left")},
           // Escape with a modifier is a shortcut like any other, and its label has no control character.
           {Qt::Key_Escape, Qt::MetaModifier, recorded(53, 0x100, "Meta")},
           {Qt::Key_Backspace, Qt::ControlModifier, recorded(51, 0x1000, "Ctrl")},
           {Qt::Key_F5, Qt::ControlModifier | Qt::KeypadModifier, recorded(96, 0x1000, "Ctrl")},
       }) {
    SCOPED_TRACE(c.shortcut.value("label").toString().toStdString());
    auto reply = startRecording();
    press(c.key, c.modifiers);
    const ChannelReply answer = answerOf(reply);
    EXPECT_TRUE(answer.isSuccess());
    EXPECT_EQ(answer.value(), QVariant(c.shortcut));
    EXPECT_FALSE(quickAdd().recording());
  }
  // The presses were addressed to this field, so it would hold text if the filter had let them
  // through.
  EXPECT_EQ(_typing.text(), "") << "no key reached the window while recording";
  EXPECT_EQ(_beeps, 0);
}

TEST_F(RecordingTest, TheKeyIsTheNativeSymbolAtLevelZero) {
  // Shift turns the a key's symbol into "A"; its level-0 symbol is still a.
  _grabs->levelZero[38] = XK_a;
  auto reply = startRecording();
  // Scan code 38 is looked up as "a" although the event itself carries "A". The result is key code
  // 0, which shows that 0 is a real key and not a missing one.
  QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier, 38, XK_A, 0, "A");
  QApplication::sendEvent(&_typing, &press);
  EXPECT_EQ(answerOf(reply).value(), QVariant(recorded(0, 0x1200, "Ctrl+Shift+A")));

  // A key whose level-0 symbol the table does not know beeps, whatever Qt calls it.
  _grabs->levelZero[34] = XK_udiaeresis;
  reply = startRecording();
  // Qt calls this key BracketLeft, but the grabber does know a symbol for scan code 34, so the Qt
  // name must not be used instead.
  QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_BracketLeft, Qt::ControlModifier, 34, XK_udiaeresis, 0, "");
  QApplication::sendEvent(&_typing, &umlaut);
  EXPECT_EQ(_beeps, 1);
  EXPECT_TRUE(quickAdd().recording());
  call("cancelRecord");
}

TEST_F(RecordingTest, EscapeAloneCancels) {
  auto reply = startRecording();
  press(Qt::Key_Escape);
  const ChannelReply answer = answerOf(reply);
  EXPECT_TRUE(answer.isSuccess());
  // Cancelling is a success without a value, which is how the caller tells it from a recorded
  // shortcut and from an error.
  EXPECT_FALSE(answer.value().isValid());
  EXPECT_FALSE(quickAdd().recording());
  EXPECT_EQ(_beeps, 0);
}

TEST_F(RecordingTest, AKeyWithoutControlOptionOrCommandBeepsAndRecordingGoesOn) {
  auto reply = startRecording();
  press(Qt::Key_A, Qt::ShiftModifier);
  press(Qt::Key_B);
  press(Qt::Key_F13, Qt::ControlModifier);  // not in the table
  press(Qt::Key_Enter, Qt::ControlModifier);
  settle();
  // One beep per press: Shift+A has no modifier that counts, B has none at all, and F13 and Enter
  // are refused in spite of Ctrl.
  EXPECT_EQ(_beeps, 4);
  EXPECT_FALSE(reply->has_value());
  EXPECT_TRUE(quickAdd().recording());

  // Modifier keys on their own come before the key: no beep.
  for (Qt::Key key : {Qt::Key_Shift, Qt::Key_Control, Qt::Key_Alt, Qt::Key_Meta, Qt::Key_Super_L, Qt::Key_AltGr}) {
    // Without the early return in recorded() these presses would go on to the key table, and beep
    // or be taken as the shortcut.
    press(key, Qt::ShiftModifier | Qt::ControlModifier);
  }
  EXPECT_EQ(_beeps, 4);

  press(Qt::Key_A, Qt::ShiftModifier | Qt::ControlModifier);
  // The same waiting reply is answered after four refused presses, so a refusal does not use it
  // up.
  EXPECT_EQ(answerOf(reply).value(), QVariant(recorded(0, 0x1200, "Ctrl+Shift+A")));
  EXPECT_EQ(_typing.text(), "");
}

TEST_F(RecordingTest, ASecondRecordAnswersTheFirstWithNothing) {
  auto first = startRecording();
  // startRecording() would be no use here: it waits for recording(), which is already true from
  // the first call.
  auto second = send("record");
  const ChannelReply answer = answerOf(first);
  EXPECT_TRUE(answer.isSuccess());
  EXPECT_FALSE(answer.value().isValid());
  settle();
  // The end of the first recording must not answer the second one along with it.
  EXPECT_FALSE(second->has_value());
  EXPECT_TRUE(quickAdd().recording());

  press(Qt::Key_Space, Qt::ControlModifier | Qt::AltModifier);
  EXPECT_EQ(answerOf(second).value(), QVariant(recorded(49, 0x1800, "Ctrl+Alt+Space")));
}

TEST_F(RecordingTest, CancelRecordWhileIdleChangesNothingAndWhileRecordingEndsIt) {
  // With nothing to cancel the call still gets a reply, so the caller never has to track whether
  // recording is on.
  const ChannelReply idle = call("cancelRecord");
  EXPECT_TRUE(idle.isSuccess());
  EXPECT_FALSE(idle.value().isValid());
  EXPECT_FALSE(quickAdd().recording());
  // Typing works as usual, which shows that an idle cancel leaves no filter behind.
  QTest::keyClicks(&_typing, "ok");
  EXPECT_EQ(_typing.text(), "ok") << "keys reach the window when not recording";
  EXPECT_EQ(_beeps, 0);

  auto reply = startRecording();
  // Two replies come out of this: one for "cancelRecord" itself, and an empty one for the "record"
  // that was waiting.
  EXPECT_TRUE(call("cancelRecord").isSuccess());
  const ChannelReply answer = answerOf(reply);
  EXPECT_TRUE(answer.isSuccess());
  EXPECT_FALSE(answer.value().isValid());
  EXPECT_FALSE(quickAdd().recording());
}

// Recording only reports the shortcut. The host asks the grabber for the key's symbol but grabs
// nothing, so 49 with 0x1800 stays the active hot key after Ctrl+K is recorded, until the
// interface layer sends another one.
TEST_F(RecordingTest, RecordingRegistersNothing) {
  call("configure", QVariantMap{{"keyCode", 49}, {"modifiers", 0x1800}});
  const auto grabs = _grabs->grabs;
  auto reply = startRecording();
  press(Qt::Key_K, Qt::ControlModifier);
  EXPECT_TRUE(answerOf(reply).isSuccess());
  EXPECT_EQ(_grabs->grabs, grabs);
  EXPECT_EQ(_grabs->held, std::pair(49u, 0x1800u));
}

}  // namespace
}  // namespace brimgorn::host
