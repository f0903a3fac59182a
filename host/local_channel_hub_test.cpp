/*
 * Tests the hub by sending from one side, running the event loop by hand and then checking what
 * the handlers and reply callbacks recorded. Nothing is delivered until events are processed, so
 * each test can look at the state between sending and delivery. The cases cover both directions,
 * the rule of one reply per call, answers from another thread, ordering, handler removal and a hub
 * destroyed with work outstanding.
 */
#include "host/local_channel_hub.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "tests/support/host/host_fixture.h"

namespace brimgorn::host {
namespace {

using testing::waitFor;

const QString kChannel = QStringLiteral("brimgorn/test");

// Every reply a caller received, in order.
struct Replies {
  std::vector<ChannelReply> got;
  // The callback keeps a pointer to this object, so the object must stay in place until the last
  // reply has run.
  ReplyHandler handler() {
    return [this](const ChannelReply &reply) { got.push_back(reply); };
  }
};

void settle() {
  // Posted work may post more (a call, then its reply); a few turns empty the queue.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(LocalChannelHub, CallsReachTheOtherSideAndTheAnswerComesBackLater) {
  // One way to answer a call, with the reply the caller should see. Fields left as {} expect a
  // null or invalid value.
  struct Case {
    const char *name;
    std::function<void(ChannelResult)> answer;
    ChannelReply::Kind kind;
    QVariant value;
    QString code;
    QString message;
    QVariant details;
  };
  const std::vector<Case> cases = {
      {"a value",
       [](ChannelResult r) {
         r.success(QVariantMap{{"a", 1}});
       },
       ChannelReply::Kind::Success,
       QVariantMap{{"a", 1}},
       {},
       {},
       {}},
      {"nothing", [](ChannelResult r) { r.success(); }, ChannelReply::Kind::Success, {}, {}, {}, {}},
      {"an error in full",
       [](ChannelResult r) { r.error("keychain", "status -1", QVariantList{1}); },
       ChannelReply::Kind::Error,
       {},
       "keychain",
       "status -1",
       QVariantList{1}},
      {"an error with a code only",
       [](ChannelResult r) { r.error("args"); },
       ChannelReply::Kind::Error,
       {},
       "args",
       {},
       {}},
      {"not implemented",
       [](ChannelResult r) { r.notImplemented(); },
       ChannelReply::Kind::NotImplemented,
       {},
       {},
       {},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The same answer must look alike in both directions, so each row runs twice, each time on a
    // fresh hub with empty handler tables.
    for (bool fromApp : {true, false}) {
      SCOPED_TRACE(fromApp ? "app calls host" : "host calls app");
      LocalChannelHub hub;
      ChannelMessenger &caller = fromApp ? hub.app() : hub.host();
      ChannelMessenger &callee = fromApp ? hub.host() : hub.app();
      std::optional<MethodCall> seen;
      callee.setMethodHandler(kChannel, [&](const MethodCall &call, ChannelResult result) {
        seen = call;
        c.answer(std::move(result));
      });
      Replies replies;
      caller.invokeMethod(kChannel, "doIt", QVariantList{"x", 2}, replies.handler());
      // The handler is already registered here, so only the queueing keeps it from having run.
      EXPECT_FALSE(seen) << "delivered inside invokeMethod";

      settle();
      ASSERT_TRUE(seen);
      EXPECT_EQ(seen->method, "doIt");
      EXPECT_EQ(seen->arguments, QVariant(QVariantList{"x", 2}));
      ASSERT_EQ(replies.got.size(), 1u);
      const ChannelReply &reply = replies.got[0];
      EXPECT_EQ(reply.kind(), c.kind);
      EXPECT_EQ(reply.value(), c.value);
      EXPECT_EQ(reply.errorCode(), c.code);
      EXPECT_EQ(reply.errorMessage(), c.message);
      // QString compares null and empty as equal, so the check above can't tell a missing message
      // from an empty one. This one can: the row with a code only must give a null message.
      EXPECT_EQ(reply.errorMessage().isNull(), c.message.isNull());
      EXPECT_EQ(reply.errorDetails(), c.details);
    }
  }
}

TEST(LocalChannelHub, UnknownMethodsAndChannelsAnswerNotImplemented) {
  LocalChannelHub hub;
  int known = 0;
  // The table answers for the one name it holds, and counts its runs so that a call reaching it by
  // mistake would show.
  hub.host().setMethodHandler(kChannel, methodTable({{"known", [&](const QVariant &, ChannelResult r) {
                                                        ++known;
                                                        r.success(true);
                                                      }}}));
  // The host's own handler never answers the host's calls.
  Replies replies;
  hub.app().invokeMethod(kChannel, "known", {}, replies.handler());
  hub.app().invokeMethod(kChannel, "unknown", {}, replies.handler());
  hub.app().invokeMethod("brimgorn/nobody", "known", {}, replies.handler());
  hub.host().invokeMethod(kChannel, "known", {}, replies.handler());
  settle();

  // Replies come in the order of the calls. The second fails on the method name, the third on a
  // channel nobody handles, and the fourth because the host's call goes to the app side, which has
  // no handlers.
  ASSERT_EQ(replies.got.size(), 4u);
  EXPECT_TRUE(replies.got[0].isSuccess());
  EXPECT_EQ(replies.got[0].value(), QVariant(true));
  EXPECT_TRUE(replies.got[1].isNotImplemented());
  EXPECT_TRUE(replies.got[2].isNotImplemented());
  EXPECT_TRUE(replies.got[3].isNotImplemented());
  // Three of the four calls use the name "known", but only the one from the app on the right
  // channel may reach the handler.
  EXPECT_EQ(known, 1);
}

TEST(LocalChannelHub, ACallIsAnsweredExactlyOnce) {
  struct Case {
    const char *name;
    MethodHandler handler;
    ChannelReply::Kind kind;
    QVariant value;
  };
  std::vector<ChannelResult> kept;
  const std::vector<Case> cases = {
      {"answered twice",
       [](const MethodCall &, ChannelResult r) {
         // The first answer wins, also across copies of the result: the caller sees 1, and neither
         // the error nor the 2 arrives.
         r.success(1);
         r.error("args");
         ChannelResult copy = r;
         copy.success(2);
       },
       ChannelReply::Kind::Success, 1},
      {"dropped without an answer", [](const MethodCall &, ChannelResult) {}, ChannelReply::Kind::NotImplemented, {}},
      {"throws",
       [](const MethodCall &, ChannelResult) { throw std::runtime_error("boom"); },
       ChannelReply::Kind::Error,
       {}},
      {"answers, then throws",
       [](const MethodCall &, ChannelResult r) {
         // The hub finds the call already answered when it catches the exception, so 3 stays the
         // reply and "late" is not reported.
         r.success(3);
         throw std::runtime_error("late");
       },
       ChannelReply::Kind::Success, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    LocalChannelHub hub;
    hub.host().setMethodHandler(kChannel, c.handler);
    Replies replies;
    hub.app().invokeMethod(kChannel, "m", {}, replies.handler());
    settle();
    // Checked after the queue has been emptied, so a second reply would be counted here too.
    ASSERT_EQ(replies.got.size(), 1u);
    EXPECT_EQ(replies.got[0].kind(), c.kind);
    EXPECT_EQ(replies.got[0].value(), c.value);
    // Only the row that throws without answering gets here; its message is the exception's own
    // text.
    if (replies.got[0].isError()) {
      EXPECT_EQ(replies.got[0].errorCode(), "error");
      EXPECT_EQ(replies.got[0].errorMessage(), "boom");
    }
  }
}

TEST(LocalChannelHub, AnAnswerFromAnotherThreadArrivesOnTheHubsThread) {
  LocalChannelHub hub;
  std::optional<ChannelResult> pending;
  // Moving the result out keeps the call open after the handler returns. Letting it go unanswered
  // would send a "not implemented" reply instead.
  hub.host().setMethodHandler(kChannel, [&](const MethodCall &, ChannelResult r) { pending = std::move(r); });
  QThread *replyThread = nullptr;
  Replies replies;
  hub.app().invokeMethod(kChannel, "read", {}, [&](const ChannelReply &reply) {
    replyThread = QThread::currentThread();
    replies.got.push_back(reply);
  });
  ASSERT_TRUE(waitFor([&] { return pending.has_value(); }));

  // The worker answers through its own copy, twice, to show that the one-answer rule also holds
  // away from the hub's thread.
  std::thread worker([result = *pending] {
    result.success(QVariantList{"line"});
    result.success(QVariantList{"again"});
  });
  // After the join both attempts have been made, and the worker's copy no longer takes part in
  // what follows.
  worker.join();
  pending.reset();
  ASSERT_TRUE(waitFor([&] { return !replies.got.empty(); }));
  // The wait above ends at the first reply; these extra turns give a wrongly sent second one the
  // chance to show up.
  settle();
  ASSERT_EQ(replies.got.size(), 1u);
  EXPECT_EQ(replies.got[0].value(), QVariant(QVariantList{"line"}));
  // The callback runs where the hub lives, not on the worker that gave the answer.
  EXPECT_EQ(replyThread, QCoreApplication::instance()->thread());
}

TEST(LocalChannelHub, CallsAndMessagesKeepTheirOrderAndFindTheHandlerOnDelivery) {
  LocalChannelHub hub;
  std::vector<QString> seen;
  Replies replies;
  // Sent before any handler exists: found all the same, since handlers are looked up on delivery.
  for (const char *method : {"one", "two", "three"}) hub.host().invokeMethod(kChannel, method, {}, replies.handler());
  for (const char *message : {"a", "b"}) hub.host().sendMessage(kChannel, message);
  // No handler is ever set for this channel, so the message must vanish without disturbing the
  // others.
  hub.host().sendMessage("brimgorn/unheard", "lost");
  hub.app().setMethodHandler(kChannel, [&](const MethodCall &call, ChannelResult r) {
    seen.push_back(call.method);
    r.success(call.method);
  });
  hub.app().setMessageHandler(kChannel, [&](const QByteArray &message) { seen.push_back(QString::fromUtf8(message)); });
  // A message is heard by the other side only.
  hub.host().setMessageHandler(kChannel, [&](const QByteArray &) { seen.push_back("host heard its own message"); });
  settle();

  // Calls and messages share one queue, so the three calls come out before the two messages, just
  // as they were sent.
  EXPECT_EQ(seen, (std::vector<QString>{"one", "two", "three", "a", "b"}));
  ASSERT_EQ(replies.got.size(), 3u);
  EXPECT_EQ(replies.got[2].value(), QVariant("three"));

  // An empty handler removes the entry. The next call is then answered as not implemented and the
  // next message is dropped, so the list stays at five entries.
  hub.app().setMethodHandler(kChannel, {});
  hub.app().setMessageHandler(kChannel, {});
  hub.host().invokeMethod(kChannel, "four", {}, replies.handler());
  hub.host().sendMessage(kChannel, "c");
  settle();
  ASSERT_EQ(replies.got.size(), 4u);
  EXPECT_TRUE(replies.got[3].isNotImplemented());
  EXPECT_EQ(seen.size(), 5u);
}

TEST(LocalChannelHub, NothingRunsOnceTheHubIsGone) {
  // The replies, the counter and the pending result are declared outside the block because they
  // are used after the hub has been destroyed.
  Replies replies;
  int calls = 0;
  std::optional<ChannelResult> pending;
  {
    LocalChannelHub hub;
    hub.host().setMethodHandler(kChannel, [&](const MethodCall &, ChannelResult r) {
      ++calls;
      pending = std::move(r);
    });
    hub.app().invokeMethod(kChannel, "kept", {}, replies.handler());
    settle();
    // Still queued when the block ends: destroying the hub's context discards it, so the handler
    // count stays at one.
    hub.app().invokeMethod(kChannel, "never delivered", {}, replies.handler());
  }
  // The call was delivered while the hub lived, but its answer comes too late: the context is
  // gone, so no reply is posted and the callback never runs.
  pending->success(1);
  pending.reset();
  settle();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(replies.got.empty());
}

}  // namespace
}  // namespace brimgorn::host
