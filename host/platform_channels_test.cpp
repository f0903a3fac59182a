/*
 * Starts the whole delegate from a staged program folder, then sends one call to each listed
 * channel to show that start-up has put a handler behind it. Only the kind of reply is compared,
 * not its content.
 */
#include "host/platform_channels.h"

#include <QSettings>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "host/app_delegate.h"
#include "host/local_channel_hub.h"
#include "tests/support/host/channel_calls.h"
#include "tests/support/temp_dir.h"

namespace brimgorn::host {
namespace {

using testing::callHost;

TEST(PlatformChannels, StartUpOpensEveryChannel) {
  gornbrim::testing::TempDir dir;
  // Declared after dir and so destroyed before it: the destructor of QSettings may still write the
  // file inside that folder.
  QSettings settings(QString::fromStdString((dir / "settings.ini").string()), QSettings::IniFormat);
  LocalChannelHub hub;
  testing::StagedProgram staged(testing::StagedProgram::App::Beside);
  AppDelegate delegate(hub, settings);
  // A failed start ends the test here, since the replies below would then say nothing about the
  // channels.
  ASSERT_TRUE(delegate.start(staged.folder()));

  struct Case {
    const char *channel, *method;
    QVariant arguments;
    ChannelReply::Kind kind;
  };
  using Kind = ChannelReply::Kind;
  for (const Case &c : std::initializer_list<Case>{
           {"brimgorn/window", "appearance", "dark", Kind::Success},
           {"brimgorn/clipboard", "clearSecret", {}, Kind::Success},
           {"brimgorn/secure", "safeFrame", {}, Kind::Success},
           {"brimgorn/login_keychain", "delete", QVariantMap{{"account", "a"}, {"service", "s"}}, Kind::Success},
           {"brimgorn/push", "register", {}, Kind::Error},
           // No helper beside this copy of the program.
           {"brimgorn/ocr", "read", QVariantMap{{"path", "/nonexistent.png"}}, Kind::Error},
           {"brimgorn/focus_panel", "clear", {}, Kind::Success},
       }) {
    SCOPED_TRACE(c.channel);
    // An expected error is proof as well: "register" has a handler that refuses every call, so its
    // error shows that the channel is open.
    EXPECT_EQ(callHost(hub, c.channel, c.method, c.arguments).kind(), c.kind);
  }
}

}  // namespace
}  // namespace brimgorn::host
