/*
 * Checks the state word as a plain function, then the messages that a real widget's events bring
 * to the interface side of a local hub. Reports are queued, so each check first lets older ones
 * arrive, clears the record, acts, and handles events again; what remains comes from the action.
 * Where an action may raise several events, only the last message is compared, since that one
 * tells the settled state.
 */
#include "host/window_visibility.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>
#include <QWindowStateChangeEvent>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "host/local_channel_hub.h"
#include "tests/support/host/host_fixture.h"

namespace brimgorn::host {
namespace {

TEST(WindowVisibility, StateWordFollowsTheApplicationAndTheWindow) {
  struct Case {
    Qt::ApplicationState application;
    bool minimized, visible, active;
    const char *word;
  };
  // The third row shows that an active window is not enough for "resumed": the application must be
  // active as well. The "hidden" rows show that one hiding fact outweighs the others.
  for (const Case &c : std::initializer_list<Case>{
           {Qt::ApplicationActive, false, true, true, "resumed"},
           {Qt::ApplicationActive, false, true, false, "inactive"},
           {Qt::ApplicationInactive, false, true, true, "inactive"},
           {Qt::ApplicationInactive, false, true, false, "inactive"},
           {Qt::ApplicationActive, true, true, true, "hidden"},
           {Qt::ApplicationActive, false, false, true, "hidden"},
           {Qt::ApplicationHidden, false, true, true, "hidden"},
           {Qt::ApplicationSuspended, false, true, false, "hidden"},
       }) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(WindowVisibility::state(c.application, c.minimized, c.visible, c.active), c.word);
  }
}

// A window watched by WindowVisibility, and every message the interface layer's side heard.
class WindowVisibilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _window = std::make_unique<QWidget>();
    _window->resize(900, 600);
    // No pointer is kept because the window is the parent and deletes the object; resetting the
    // window therefore ends the reporting too.
    new WindowVisibility(_hub.host(), *_window);
    _hub.app().setMessageHandler(kLifecycleChannel, [this](const QByteArray &m) { _heard.push_back(m); });
  }

  std::vector<QByteArray> heardAfter(const std::function<void()> &act) {
    // Without this, messages still queued from the set-up or an earlier step would be counted as
    // the action's own.
    settle();
    _heard.clear();
    act();
    settle();
    return _heard;
  }

  static void settle() {
    // Several passes, because handling one event may queue another, as an activation change queues
    // the send.
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  }

  // Declared first and so destroyed last: the watcher keeps a reference to the hub's host side for
  // as long as the window lives.
  LocalChannelHub _hub;
  std::unique_ptr<QWidget> _window;
  std::vector<QByteArray> _heard;
};

using Heard = std::vector<QByteArray>;

TEST_F(WindowVisibilityTest, EveryNotificationSendsOneMessageEvenWithoutAChange) {
  EXPECT_EQ(heardAfter([] {}), Heard{}) << "nothing at creation";
  _window->show();
  const Heard twice = heardAfter([&] {
    QEvent activation(QEvent::ActivationChange);
    // sendEvent runs the event filter at once, so both sends are queued before either runs. They
    // are not merged, and as nothing changes in between, the two messages are equal.
    QCoreApplication::sendEvent(_window.get(), &activation);
    QCoreApplication::sendEvent(_window.get(), &activation);
  });
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0], twice[1]);
  EXPECT_TRUE(twice[0].startsWith("AppLifecycleState.")) << twice[0].toStdString();
}

TEST_F(WindowVisibilityTest, MinimiseRestoreAndCloseAreReported) {
  _window->show();
  _window->activateWindow();
  // The "resumed" expected later needs a window that can become active, so the test first makes
  // sure of that.
  ASSERT_TRUE(testing::waitFor([&] { return _window->isActiveWindow(); }));
  settle();

  Heard minimised = heardAfter([&] { _window->setWindowState(Qt::WindowMinimized); });
  ASSERT_FALSE(minimised.empty());
  EXPECT_EQ(minimised.back(), "AppLifecycleState.hidden");

  Heard restored = heardAfter([&] {
    _window->setWindowState(Qt::WindowNoState);
    // Clearing the minimised state alone could end in "inactive"; "resumed" needs the window
    // active again.
    _window->activateWindow();
  });
  ASSERT_FALSE(restored.empty());
  EXPECT_EQ(restored.back(), "AppLifecycleState.resumed");

  // Maximising is no minimise change and no activation change: nothing.
  EXPECT_EQ(heardAfter([&] { _window->setWindowState(Qt::WindowMaximized); }), Heard{});

  Heard closed = heardAfter([&] { _window->close(); });
  ASSERT_FALSE(closed.empty());
  EXPECT_EQ(closed.back(), "AppLifecycleState.hidden");
}

// A close destroys the window's native window before the focus has moved away, and the toolkit on
// X11 may then still count the window the active one when it is shown again: no activation
// change comes, and the showing itself must be reported.
TEST_F(WindowVisibilityTest, AWindowShownAgainIsReportedAlsoWhenItWasStillTheActiveOne) {
  _window->show();
  _window->activateWindow();
  ASSERT_TRUE(testing::waitFor([&] { return _window->isActiveWindow(); }));
  const Heard closed = heardAfter([&] {
    _window->close();
    // Makes the closed window the active one by hand, so that showing it again brings no
    // activation change.
    QApplication::setActiveWindow(_window.get());
  });
  ASSERT_FALSE(closed.empty());
  ASSERT_EQ(closed.back(), "AppLifecycleState.hidden");
  // Guards the set-up: were the window not active here, an ordinary activation change could bring
  // the message and the test would prove nothing about the show.
  ASSERT_TRUE(_window->isActiveWindow());

  const Heard shown = heardAfter([&] { _window->show(); });
  ASSERT_FALSE(shown.empty()) << "not reported";
  EXPECT_EQ(shown.back(), "AppLifecycleState.resumed");
}

TEST_F(WindowVisibilityTest, NothingIsSentOnceTheWindowIsGone) {
  _window->show();
  EXPECT_EQ(heardAfter([&] {
              QEvent activation(QEvent::ActivationChange);
              QCoreApplication::sendEvent(_window.get(), &activation);
              // Goes before the event loop has run: the send is already queued, and deleting the
              // watcher along with the window discards it.
              _window.reset();
            }),
            Heard{});
}

}  // namespace
}  // namespace brimgorn::host
