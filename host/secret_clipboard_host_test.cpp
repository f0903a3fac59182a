/*
 * Calls the clipboard channel through a local hub and checks the replies, the content of the
 * process clipboard and the time left on the expiry timer. The clipboard is shared by the whole
 * process and the fixture does not reset it, so each test first puts its own content there.
 */
#include "host/secret_clipboard_host.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "host/local_channel_hub.h"
#include "tests/support/host/channel_calls.h"

namespace brimgorn::host {
namespace {

using testing::callHost;
using testing::isNothing;

// The clipboard of this process (the offscreen platform's own); the real X11 clipboard is tested
// under Xvfb with another client.
class SecretClipboardTest : public ::testing::Test {
 protected:
  ChannelReply call(const QString &method, const QVariant &arguments = {}) {
    return callHost(_hub, SecretClipboard::kChannel, method, arguments);
  }
  static QString text() { return QGuiApplication::clipboard()->text(); }

  LocalChannelHub _hub;
  QObject _owner;
  // Owned by _owner, which is declared after _hub and so destroyed before it: the hub outlives the
  // object registered on it.
  SecretClipboard *_clipboard = new SecretClipboard(_hub.host(), &_owner);
};

TEST_F(SecretClipboardTest, BadArgumentsAnswerArgsAndLeaveTheClipboardAlone) {
  QGuiApplication::clipboard()->setText("copied before");
  // The first two are maps without a string under "text"; the other three are not maps at all. 42
  // would convert to a string, but the type check refuses it.
  for (const QVariant &arguments : {QVariant(QVariantMap{{"seconds", 60}}), QVariant(QVariantMap{{"text", 42}}),
                                    QVariant("the secret"), QVariant(), QVariant(QVariantList{"the secret"})}) {
    const ChannelReply reply = call("copySecret", arguments);
    ASSERT_TRUE(reply.isError());
    EXPECT_EQ(reply.errorCode(), "args");
    EXPECT_TRUE(reply.errorMessage().isNull());
    EXPECT_FALSE(reply.errorDetails().isValid());
    EXPECT_EQ(text(), "copied before");
    EXPECT_EQ(_clipboard->clearInMs(), -1);
  }
  EXPECT_TRUE(call("copy", QVariantMap{{"text", "t"}}).isNotImplemented());
}

TEST_F(SecretClipboardTest, TheSecretCarriesItsTypesAndGoesOnlyWhileItIsOurs) {
  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}, {"seconds", 60}})));
  const QMimeData *data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->text(), "hunter2");
  EXPECT_EQ(data->data("x-kde-passwordManagerHint"), "secret");
  for (const char *type :
       {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType", "com.brimgorn.app.secret"}) {
    EXPECT_TRUE(data->hasFormat(type)) << type;
    EXPECT_TRUE(data->data(type).isEmpty()) << type;
  }
  EXPECT_TRUE(isNothing(call("clearSecret")));
  EXPECT_EQ(text(), "");
  EXPECT_EQ(_clipboard->clearInMs(), -1);

  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}})));
  // Replaces the whole clipboard content, marker included, so clearSecret no longer finds its own
  // secret there.
  QGuiApplication::clipboard()->setText("copied since");
  EXPECT_TRUE(isNothing(call("clearSecret")));
  EXPECT_EQ(text(), "copied since");
}

TEST_F(SecretClipboardTest, TheSecretIsClearedAfterItsSecondsOrAfterAMinute) {
  struct Case {
    const char *name;
    QVariant seconds;
    int ms;
  };
  // Int, 64-bit and double values count as numbers, so 2.5 becomes 2.5 * 1000 = 2500 ms. The text
  // "30" and the boolean could convert to numbers too, but their types send them to the default of
  // 60 seconds.
  for (const Case &c : std::initializer_list<Case>{
           {"whole seconds", 30, 30'000},
           {"64-bit", qlonglong(45), 45'000},
           {"a fraction", 2.5, 2'500},
           {"missing", QVariant(), 60'000},
           {"zero", 0, 60'000},
           {"negative", -5, 60'000},
           {"a text", "30", 60'000},
           {"a boolean", true, 60'000},
       }) {
    SCOPED_TRACE(c.name);
    QVariantMap arguments{{"text", "hunter2"}};
    if (c.seconds.isValid()) arguments.insert("seconds", c.seconds);
    ASSERT_TRUE(isNothing(call("copySecret", arguments)));
    // Leaves a second for the time since the copy: a wait of 30000 ms passes with 29001 to 30000
    // left.
    EXPECT_LE(_clipboard->clearInMs(), c.ms);
    EXPECT_GT(_clipboard->clearInMs(), c.ms - 1'000);
  }
  // Every copy starts the wait again, and the time clears it.
  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}, {"seconds", 0.05}})));
  // 0.05 seconds is a wait of 50 ms, which replaces the 60 seconds still running from the last
  // case above.
  EXPECT_TRUE(testing::waitFor([] { return text().isEmpty(); }));
  EXPECT_EQ(_clipboard->clearInMs(), -1);

  // Text copied since stays when the time comes.
  ASSERT_TRUE(isNothing(call("copySecret", QVariantMap{{"text", "hunter2"}, {"seconds", 0.05}})));
  QGuiApplication::clipboard()->setText("copied since");
  // A foreign copy does not stop the timer. The text is compared only after the timeout has run,
  // since before that it would be unchanged in any case.
  EXPECT_TRUE(testing::waitFor([&] { return _clipboard->clearInMs() == -1; }));
  EXPECT_EQ(text(), "copied since");
}

}  // namespace
}  // namespace brimgorn::host
