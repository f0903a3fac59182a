// The secret clipboard on a manual clock: through a host that records its calls (an in-process
// hub whose host side the test plays), and on the plain clipboard when the host has no handler.
#include "app/src/services/secret_clipboard_channel.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

#include "app/src/core/testing/manual_clock.h"
#include "host/local_channel_hub.h"
#include "tests/support/await.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::ManualClock;

struct ClipboardCall {
  QString method;
  QVariant arguments;
};

class SecretClipboardTest : public ::testing::Test {
 protected:
  // The host handles the channel: each call is kept and answered with `answer`.
  void playHost() {
    hub.host().setMethodHandler(QStringLiteral("brimgorn/clipboard"),
                                [this](const MethodCall &call, ChannelResult result) {
                                  calls.push_back({call.method, call.arguments});
                                  answer(call.method, result);
                                });
  }
  // Lets every call already sent reach the host, and its answer come back: the hub posts each
  // way, so a few turns of the event loop deliver both.
  static void deliver() {
    for (int turn = 0; turn < 4; ++turn) QCoreApplication::processEvents();
  }
  int count(const QString &method) const {
    return static_cast<int>(
        std::count_if(calls.begin(), calls.end(), [&](const ClipboardCall &c) { return c.method == method; }));
  }
  static QClipboard &plain() { return *QGuiApplication::clipboard(); }

  host::LocalChannelHub hub;
  ManualClock clock;
  std::vector<ClipboardCall> calls;
  std::function<void(const QString &, const ChannelResult &)> answer = [](const QString &, const ChannelResult &r) {
    r.success();
  };
  SecretClipboard secrets{&hub.app(), clock};
};

TEST_F(SecretClipboardTest, CopiesFiftySecondsApartAreClearedSixtySecondsAfterTheSecond) {
  playHost();
  await(secrets.copy(QStringLiteral("alpha-key")));
  clock.advance(50s);
  await(secrets.copy(QStringLiteral("bravo-key")));
  ASSERT_EQ(count("copySecret"), 2);
  EXPECT_EQ(calls[1].arguments.toMap(),
            (QVariantMap{{QStringLiteral("text"), QStringLiteral("bravo-key")}, {QStringLiteral("seconds"), 60}}));
  clock.advance(59999ms);
  deliver();
  EXPECT_EQ(count("clearSecret"), 0);
  clock.advance(1ms);
  deliver();
  EXPECT_EQ(count("clearSecret"), 1);
  clock.advance(10min);
  deliver();
  EXPECT_EQ(count("clearSecret"), 1);
}

TEST_F(SecretClipboardTest, AHostCopyThatLandsAfterThePageWentIsClearedAtOnce) {
  std::optional<ChannelResult> pending;
  answer = [&](const QString &method, const ChannelResult &r) {
    if (method == QLatin1String("copySecret")) {
      pending = r;  // answered once the page is gone
    } else {
      r.success();
    }
  };
  playHost();
  auto page = std::make_unique<SecretClipboard>(&hub.app(), clock);
  state::Future<void> copied = page->copy(QStringLiteral("alpha-key"));
  deliver();
  ASSERT_TRUE(pending.has_value());
  page.reset();
  pending->success();
  await(copied);
  deliver();
  EXPECT_EQ(count("clearSecret"), 1);
  EXPECT_EQ(clock.pending(), 0);
}

TEST_F(SecretClipboardTest, ClearBeforeAnyCopyAndASecondClearSendNothing) {
  playHost();
  await(secrets.clear());
  deliver();
  EXPECT_TRUE(calls.empty());
  await(secrets.copy(QStringLiteral("alpha-key")));
  await(secrets.clear());
  await(secrets.clear());
  clock.advance(2min);
  deliver();
  EXPECT_EQ(count("clearSecret"), 1);
}

TEST_F(SecretClipboardTest, AHostErrorOnClearingIsSwallowed) {
  answer = [](const QString &method, const ChannelResult &r) {
    if (method == QLatin1String("clearSecret")) return r.error(QStringLiteral("pasteboard"));
    r.success();
  };
  playHost();
  await(secrets.copy(QStringLiteral("alpha-key")));
  state::Future<void> cleared = secrets.clear();
  EXPECT_NO_THROW(await(cleared));
  EXPECT_EQ(count("clearSecret"), 1);
}

TEST_F(SecretClipboardTest, AHostErrorOnCopyingFailsTheCopyAndStartsNoClearing) {
  answer = [](const QString &, const ChannelResult &r) { r.error(QStringLiteral("args")); };
  playHost();
  state::Future<void> copied = secrets.copy(QStringLiteral("alpha-key"));
  EXPECT_THROW(await(copied), HostChannelError);
  EXPECT_EQ(clock.pending(), 0);
  await(secrets.clear());
  deliver();
  EXPECT_EQ(count("clearSecret"), 0);
}

// The clearing comes when the 60 s have passed, or earlier when the object goes: no timer is left
// then to clear the secret.
TEST_F(SecretClipboardTest, WithoutAHostHandlerThePlainClipboardIsClearedOnlyWhileItHoldsTheSecret) {
  struct Case {
    const char *name;
    const char *copiedMeanwhile;  // null: nothing
    const char *after;
  };
  const Case cases[] = {{"untouched", nullptr, ""}, {"the user copied since", "shopping list", "shopping list"}};
  for (const bool objectGoes : {false, true}) {
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(c.name) + (objectGoes ? ", the object goes after 10 s" : ", 60 s pass"));
      plain().setText(QStringLiteral("before"));
      auto page = std::make_unique<SecretClipboard>(&hub.app(), clock);
      await(page->copy(QStringLiteral("alpha-key")));
      EXPECT_EQ(plain().text(), "alpha-key");
      if (c.copiedMeanwhile) plain().setText(QString::fromUtf8(c.copiedMeanwhile));
      if (objectGoes) {
        clock.advance(10s);
        page.reset();
      }
      clock.advance(60s);
      EXPECT_EQ(plain().text(), QString::fromUtf8(c.after));
    }
  }
  EXPECT_TRUE(calls.empty());
}

TEST_F(SecretClipboardTest, AHostCopyAfterAPlainOneIsClearedThroughTheHost) {
  await(secrets.copy(QStringLiteral("alpha-key")));
  playHost();
  await(secrets.copy(QStringLiteral("bravo-key")));
  plain().setText(QStringLiteral("alpha-key"));
  await(secrets.clear());
  EXPECT_EQ(count("clearSecret"), 1);
  EXPECT_EQ(plain().text(), "alpha-key");
}

}  // namespace
}  // namespace brimgorn
