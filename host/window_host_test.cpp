/*
 * Checks the window channel as its caller sees it: calls pass through a local hub to the handler
 * that install registers, and the tests look at the reply and at the widget. The choice of the
 * double-click action is tested as a plain function, without the session bus. The "doubleClick"
 * call itself is made only after the window is gone, so no result here depends on a settings
 * portal.
 */
#include "host/window_host.h"

#include <QEvent>
#include <QVariantMap>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

#include "host/local_channel_hub.h"
#include "tests/support/host/channel_calls.h"

namespace brimgorn::host {
namespace {

using testing::callHost;
using testing::isNothing;

TEST(WindowChannel, DoubleClickFollowsTheDesktopsSetting) {
  using enum WindowChannel::DoubleClick;
  struct Case {
    QString setting;
    WindowChannel::DoubleClick action;
  };
  // The comparison is exact: "Minimize" with a capital is not "minimize" and toggles, as do the
  // empty and the null text.
  for (const Case &c : std::initializer_list<Case>{{"minimize", Minimize},
                                                   {"none", Nothing},
                                                   {"toggle-maximize", ToggleMaximized},
                                                   {"toggle-maximize-horizontally", ToggleMaximized},
                                                   {"lower", ToggleMaximized},
                                                   {"menu", ToggleMaximized},
                                                   {"Minimize", ToggleMaximized},
                                                   {"", ToggleMaximized},
                                                   {QString(), ToggleMaximized}}) {
    SCOPED_TRACE(c.setting.toStdString());
    EXPECT_EQ(WindowChannel::doubleClickAction(c.setting), c.action);
  }
}

class WindowChannelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    _window = std::make_unique<QWidget>();
    _window->resize(900, 600);
    _window->show();
    WindowChannel::install(_hub.host(), *_window);
  }
  ChannelReply call(const QString &method, const QVariant &arguments = {}) {
    return callHost(_hub, WindowChannel::kChannel, method, arguments);
  }

  // Declared before the window and so destroyed after it; the handler left in the hub holds only a
  // guarded pointer, which is null by then.
  LocalChannelHub _hub;
  std::unique_ptr<QWidget> _window;
};

TEST_F(WindowChannelTest, DragWithoutAPressedButtonAndAppearanceAnswerNothing) {
  const QRect before = _window->geometry();
  // No button is down, so the handler skips the system move but still answers.
  EXPECT_TRUE(isNothing(call("drag")));
  EXPECT_EQ(_window->geometry(), before);
  // No X11 window here: every appearance answers nothing and changes nothing.
  for (const QVariant &appearance : {QVariant("dark"), QVariant("light"), QVariant("sepia"), QVariant(), QVariant(1)}) {
    // An unknown word, an invalid variant and a number all become the empty variant, the case that
    // removes the property.
    EXPECT_TRUE(isNothing(call("appearance", appearance)));
  }
  EXPECT_TRUE(_window->isVisible());
}

TEST_F(WindowChannelTest, CloseClosesAsTheCloseButtonDoes) {
  bool closed = false;
  struct Watch : QObject {
    bool *closed;
    bool eventFilter(QObject *, QEvent *event) override {
      // The filter only takes note; returning false lets the event go on to the window.
      if (event->type() == QEvent::Close) *closed = true;
      return false;
    }
  } watch;
  watch.closed = &closed;
  _window->installEventFilter(&watch);
  EXPECT_TRUE(isNothing(call("close")));
  EXPECT_TRUE(closed);
  EXPECT_FALSE(_window->isVisible());
}

TEST_F(WindowChannelTest, OtherNamesAreNotImplementedAndAGoneWindowAnswersNothing) {
  for (const char *name : {"Drag", "maximize", ""}) {
    SCOPED_TRACE(name);
    // Names are matched with their case, so "Drag" is not "drag".
    EXPECT_TRUE(call(name).isNotImplemented());
  }
  // The handler looks at its guarded pointer before the name, so even "anything" now gets the
  // empty answer.
  _window.reset();
  for (const char *name : {"drag", "close", "doubleClick", "appearance", "anything"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isNothing(call(name, "dark")));
  }
}

}  // namespace
}  // namespace brimgorn::host
