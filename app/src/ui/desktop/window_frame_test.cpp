// The window frame against the host's channel hub: "appearance" once per change of brightness and
// never on a rebuild, "close", and quiet no-ops without a handler or on the host's errors.
#include "app/src/ui/desktop/window_frame.h"

#include <QLabel>

#include <gtest/gtest.h>

#include <vector>

#include "app/src/core/host_channel.h"
#include "host/local_channel_hub.h"
#include "tests/support/await.h"
#include "tests/support/screen_test.h"

namespace brimgorn {
namespace {

using testing::await;

struct Sent {
  QString method;
  QVariant argument;
};

class WindowFrameTest : public testing::ScreenTest {
 public:
  WindowFrameTest() { container.attach(&window()); }

  // The host answers every call with `reply`.
  void handle(std::function<void(ChannelResult)> reply = [](ChannelResult r) { r.success(); }) {
    hub.host().setMethodHandler(QString::fromLatin1(window_frame::kChannel),
                                [this, reply](const MethodCall &call, ChannelResult result) {
                                  sent.push_back({call.method, call.arguments});
                                  reply(std::move(result));
                                });
  }
  void theme(theme::Brightness brightness) {
    theme::lantern::applyTheme(&window(), theme::lantern::lanternTheme(brightness));
    settle();
  }

  host::LocalChannelHub hub;
  state::Container container{{testing::stillMotion(), hostMessengerProvider.overrideWithValue(&hub.app())}};
  std::vector<Sent> sent;
};

TEST_F(WindowFrameTest, TellsTheHostItsAppearanceOncePerChange) {
  handle();
  theme(theme::Brightness::light);
  auto *frame = new WindowFrame(new QLabel(QStringLiteral("page")));
  show(frame);
  ASSERT_TRUE(waitUntil([&] { return sent.size() == 1; }));
  EXPECT_EQ(sent[0].method, QStringLiteral("appearance"));
  EXPECT_EQ(sent[0].argument.toString(), QStringLiteral("light"));

  theme(theme::Brightness::dark);
  ASSERT_TRUE(waitUntil([&] { return sent.size() == 2; }));
  EXPECT_EQ(sent[1].argument.toString(), QStringLiteral("dark"));

  // Rebuilds without a change of brightness: the same theme again, a new size, hiding and showing.
  theme(theme::Brightness::dark);
  window().resize(1000, 700);
  frame->hide();
  frame->show();
  settle();
  theme(theme::Brightness::light);
  ASSERT_TRUE(waitUntil([&] { return sent.size() == 3; }));
  EXPECT_EQ(sent[2].argument.toString(), QStringLiteral("light"));
  settle();
  EXPECT_EQ(sent.size(), 3u);
}

TEST_F(WindowFrameTest, CloseAsksTheHostToCloseTheWindow) {
  handle();
  window_frame::closeWindow(&hub.app());
  ASSERT_TRUE(waitUntil([&] { return !sent.empty(); }));
  EXPECT_EQ(sent[0].method, QStringLiteral("close"));
  EXPECT_FALSE(sent[0].argument.isValid());
}

TEST_F(WindowFrameTest, AMissingOrFailingHostIsAQuietNoOp) {
  // No handler on the channel.
  EXPECT_NO_THROW(await(window_frame::callHost(&hub.app(), QStringLiteral("close"))));
  // The host knows no such method, or answers with its error.
  handle([](ChannelResult r) { r.notImplemented(); });
  EXPECT_NO_THROW(await(window_frame::callHost(&hub.app(), QStringLiteral("close"))));
  handle([](ChannelResult r) { r.error(QStringLiteral("window"), QStringLiteral("no window")); });
  EXPECT_NO_THROW(await(window_frame::callHost(&hub.app(), QStringLiteral("close"))));
  // No hub at all.
  container.setOverride(hostMessengerProvider.overrideWithValue(static_cast<ChannelMessenger *>(nullptr)));
  EXPECT_NO_THROW(await(window_frame::callHost(nullptr, QStringLiteral("appearance"), QStringLiteral("dark"))));
  auto *frame = new WindowFrame(new QLabel(QStringLiteral("page")));
  show(frame);
  EXPECT_EQ(frame->told(), theme::Brightness::light);
}

TEST_F(WindowFrameTest, DividersAreThePageInkAtTwelvePercent) {
  for (auto brightness : {theme::Brightness::light, theme::Brightness::dark}) {
    theme(brightness);
    const QColor ink = theme::Lantern::of(brightness).ink;
    const QColor divider = window_frame::dividerColor(&window());
    EXPECT_EQ(divider.rgb(), ink.rgb());
    EXPECT_NEAR(divider.alphaF(), 0.12, 0.005);
  }
}

}  // namespace
}  // namespace brimgorn
