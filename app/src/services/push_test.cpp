// The push service: wake-ups on a manual clock with the sync and the report stood in, the
// channel through an in-process hub whose host side the test plays (or the Linux host's own
// handler), and the token's upload and removal against the protocol test server and the real core.
#include "app/src/services/push.h"

#include <QJsonDocument>
#include <QVariantMap>

#include <gtest/gtest.h>

#include "app/src/bridge/operations.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/sync_service.h"
#include "app/src/services/testing/sync_test_support.h"
#include "host/local_channel_hub.h"
#include "host/push_host.h"
#include "tests/support/await.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::ManualClock;
using testing::TestServer;

// A host side of the channel that records each call and answers it with `answer`.
struct PushHost {
  // Joins both ends in one process: the service under test is given hub.app(), and the test speaks
  // through hub.host().
  host::LocalChannelHub hub;
  QStringList calls;
  // Looked up at each call, so a test can replace it after play(). By default every method
  // succeeds without a value.
  std::function<void(const QString &, ChannelResult)> answer = [](const QString &, ChannelResult r) { r.success(); };

  // Until this runs the host side has no handler, a state that the group tap test uses first. The
  // call is recorded before it is answered, so refused calls are counted as well.
  void play() {
    hub.host().setMethodHandler(QStringLiteral("brimgorn/push"), [this](const MethodCall &call, ChannelResult result) {
      calls.append(call.method);
      answer(call.method, std::move(result));
    });
  }
  // A call from the host, and its reply once delivered.
  ChannelReply call(const QString &method, QVariant arguments = {}) {
    // The callback writes to this local, so the function has to stay until the reply is in. The
    // wait keeps the event loop turning, and after 30 s without a reply it throws, which fails the
    // test.
    std::optional<ChannelReply> reply;
    hub.host().invokeMethod(QStringLiteral("brimgorn/push"), method, std::move(arguments),
                            [&](const ChannelReply &r) { reply = r; });
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 30000)) throw std::runtime_error("no reply");
    return *reply;
  }
};

// Tests wake() and the channel without a server. The account, the sync and the report are members
// that the lambdas read at each call, so a test can change them between wakes, and the counters
// show which steps a wake reached.
class PushWakeTest : public ::testing::Test {
 public:
  PushWakeTest() {
    SyncService::Setup serviceSetup;
    serviceSetup.clock = &clock;
    service = std::make_unique<SyncService>(std::move(serviceSetup));
    // No clock is set here, so the wake limit runs on the clock of the service's session, which is
    // the manual one given above.
    PushService::Setup setup;
    setup.host = &host.hub.app();
    setup.service = service.get();
    setup.server = [this] {
      // Counted so that a test can prove a malformed token call stops before the account lookup.
      ++serverReads;
      return state::Future<std::optional<QString>>::ready(server);
    };
    setup.syncOnce = [this] {
      ++syncs;
      return sync();
    };
    // Parsed from JSON at every call, which lets a row hold a report with a field of the wrong
    // type.
    setup.lastReport = [this] { return report ? std::optional(SyncReport::fromJson(*report)) : std::nullopt; };
    push = std::make_unique<PushService>(std::move(setup));
    push->onWake = [this] { ++wakeHooks; };
  }

  // The clock and the host are declared before the two services that point to them, and so are
  // destroyed after them.
  ManualClock clock;
  PushHost host;
  std::unique_ptr<SyncService> service;
  std::unique_ptr<PushService> push;
  std::optional<QString> server = QStringLiteral("https://sync.example.com");
  std::function<state::Future<void>()> sync = [] { return state::Future<void>::ready(); };
  std::optional<QJsonObject> report;
  int serverReads = 0;
  int syncs = 0;
  int wakeHooks = 0;
};

QJsonObject reportOf(const char *json) { return QJsonDocument::fromJson(json).object(); }

TEST_F(PushWakeTest, AnswersByWhatTheSyncPulled) {
  struct Case {
    const char *name;
    bool signedIn;
    std::optional<QJsonObject> report;
    std::exception_ptr failure;
    const char *answer;
    int syncs;
  };
  // The signed-out row carries a report of three pulled items to show that the account check comes
  // first. The failed row does the same to show that the report does not count once the sync has
  // failed. A count given as text is taken as nothing pulled.
  const std::initializer_list<Case> cases{
      {"signed out", false, reportOf(R"({"ok":true,"pulled":3})"), nullptr, "noData", 0},
      {"pulled three", true, reportOf(R"({"ok":true,"pulled":3})"), nullptr, "newData", 1},
      {"pulled none", true, reportOf(R"({"ok":true,"pulled":0})"), nullptr, "noData", 1},
      {"pulled as text", true, reportOf(R"({"ok":true,"pulled":"3"})"), nullptr, "noData", 1},
      {"no report yet", true, std::nullopt, nullptr, "noData", 1},
      {"sync failed", true, reportOf(R"({"pulled":3})"), std::make_exception_ptr(SyncFailure(SyncProblem::keyRotated)),
       "failed", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // All rows share one fixture, so the counters start again from zero for each.
    syncs = wakeHooks = 0;
    server = c.signedIn ? std::optional(QStringLiteral("https://sync.example.com")) : std::nullopt;
    report = c.report;
    std::exception_ptr failure = c.failure;
    // The pointer is captured by value, so `sync` does not depend on the row after its turn.
    sync = [failure] { return failure ? state::Future<void>::failed(failure) : state::Future<void>::ready(); };
    EXPECT_EQ(await(push->wake()), QString::fromLatin1(c.answer));
    EXPECT_EQ(syncs, c.syncs);
    // The expected number of syncs serves for the hook too: both are 0 when signed out and 1
    // otherwise, including the row whose sync fails.
    EXPECT_EQ(wakeHooks, c.syncs) << "the hook runs at every wake of a signed-in device";
  }
}

TEST_F(PushWakeTest, ASlowSyncAnswersFailedAfterTwentyFiveSecondsAndGoesOn) {
  state::Promise<void> running;
  std::optional<state::Future<void>> started;
  sync = [running, &started] {
    started = running.future();
    return *started;
  };
  report = reportOf(R"({"ok":true,"pulled":3})");
  // Kept as a future instead of awaited, because nothing settles it until the clock is moved by
  // hand below.
  state::Future<QString> answer = push->wake();
  // The limit is the default of Setup::wakeLimit, 25 s. At 24.999 s the answer must still be open,
  // and the last millisecond settles it.
  clock.advance(25s - 1ms);
  EXPECT_FALSE(answer.isSettled());
  clock.advance(1ms);
  ASSERT_TRUE(answer.isSettled());
  EXPECT_EQ(answer.get(), "failed");
  EXPECT_FALSE(running.isSettled()) << "the limit ends only the wait";
  // The sync ends 40 s after the wake, well past the answer, and must still be able to succeed.
  clock.advance(15s);
  running.resolve();
  ASSERT_TRUE(started.has_value());
  EXPECT_TRUE(started->isSettled() && started->hasValue()) << "the sync the wake started ran to its end";
  EXPECT_EQ(syncs, 1);
}

TEST_F(PushWakeTest, TheChannelAnswersWakeAndRefusesOtherMethods) {
  // Installs the app side's handler, which the host.call() lines below need for their replies.
  push->attach();
  EXPECT_TRUE(service->session().pushForget) << "sign-out runs forget";
  report = reportOf(R"({"ok":true,"pulled":1})");
  const ChannelReply wake = host.call(QStringLiteral("wake"));
  ASSERT_TRUE(wake.isSuccess());
  EXPECT_EQ(wake.value(), QVariant(QStringLiteral("newData")));

  EXPECT_TRUE(host.call(QStringLiteral("frobnicate")).isNotImplemented());
  // Calling handle() directly shows the exception from which the handler made the "not
  // implemented" reply above.
  EXPECT_THROW(await(push->handle(QStringLiteral("frobnicate"), {})), HostChannelMissing);

  // A token that is not text is not sent, and the account is not even looked up.
  for (const QVariant &arguments : {QVariant(QVariantMap{{"provider", "apns"}, {"token", 5}}),
                                    QVariant(QVariantMap{{"token", "abc"}}), QVariant(QStringLiteral("abc"))}) {
    const ChannelReply token = host.call(QStringLiteral("token"), arguments);
    EXPECT_TRUE(token.isSuccess());
    EXPECT_FALSE(token.value().isValid()) << "answers nothing";
  }
  EXPECT_EQ(serverReads, 1) << "only the wake's";
  EXPECT_FALSE(push->registered());
}

TEST_F(PushWakeTest, TakeGroupTapIsFalseUnlessTheHostSaysTrue) {
  EXPECT_FALSE(await(push->takeGroupTap())) << "no handler";
  // Replaces the missing handler with a real one that does not know this method, a different way
  // to reach the same false.
  host::Push::install(host.hub.host());  // the Linux host: no "takeGroupTap"
  EXPECT_FALSE(await(push->takeGroupTap()));
  EXPECT_NO_THROW(await(push->register_())) << "its refusal to register is ignored";

  // From here the recording host answers on the channel, so the calls made above are not in
  // `calls`.
  host.play();
  struct Case {
    QVariant answer;
    bool tapped;
  };
  for (const Case &c :
       std::initializer_list<Case>{{QVariant(true), true}, {QVariant(false), false}, {QVariant(), false}}) {
    host.answer = [&c](const QString &, ChannelResult r) { r.success(c.answer); };
    EXPECT_EQ(await(push->takeGroupTap()), c.tapped);
  }
  // An error reply reaches the service as another exception type than a missing handler, so this
  // covers its second catch.
  host.answer = [](const QString &, ChannelResult r) { r.error(QStringLiteral("unavailable")); };
  EXPECT_FALSE(await(push->takeGroupTap()));
  // Three rows and the error reply make four calls.
  EXPECT_EQ(host.calls, QStringList({"takeGroupTap", "takeGroupTap", "takeGroupTap", "takeGroupTap"}));
}

// ---- The token against the protocol test server and the real core ----

class PushServerTest : public testing::SyncServiceTest {
 public:
  PushServerTest() {
    host.play();
    host.answer = [this](const QString &method, ChannelResult r) {
      // Notes how many deletions the server had seen when the host was told, which lets a test
      // check the order of the two steps.
      if (method == QLatin1String("unregister")) deletesAtUnregister = deletes().size();
      r.success();
    };
  }
  // Built at first use and kept for the whole test. It holds the service that service() returned
  // at that moment, so a test with several devices has to choose the device before its first call.
  // Account, sync, report and clock are left to their defaults, which puts the real session under
  // test.
  PushService &push() {
    if (!_push) {
      PushService::Setup setup;
      setup.host = &host.hub.app();
      setup.service = &service();
      _push = std::make_unique<PushService>(std::move(setup));
      _push->attach();
    }
    return *_push;
  }
  QList<TestServer::Request> puts() const { return withMethod("PUT"); }
  QList<TestServer::Request> deletes() const { return withMethod("DELETE"); }
  // Filtered by path as well as method, so the other requests of the sync session do not disturb
  // the counts.
  QList<TestServer::Request> withMethod(const QByteArray &method) const {
    QList<TestServer::Request> found;
    for (const auto &r : requestsTo(QStringLiteral("/v1/devices/push-token"))) {
      if (r.method == method) found.append(r);
    }
    return found;
  }
  // Takes a QVariant so that a test can also pass a token that is not text.
  void sendToken(const QVariant &token) {
    wait(push().handle(QStringLiteral("token"), QVariantMap{{"provider", "apns"}, {"token", token}}));
  }

  // The network client, keeping what became of each DELETE it sent.
  std::unique_ptr<HttpClient> makeClient(Clock &timing) override {
    // Passes every request on and keeps a copy of the future of each DELETE. forget() swallows the
    // outcome of its deletion, so this is how a test can see whether the request itself was ended.
    class Watching final : public HttpClient {
     public:
      Watching(std::unique_ptr<HttpClient> inner, std::shared_ptr<QList<state::Future<HttpResponse>>> sent)
          : _inner(std::move(inner)), _sent(std::move(sent)) {}
      state::Future<HttpResponse> send(HttpRequest request) override {
        // Read before the request is moved into the inner client.
        const bool deletion = request.method == "DELETE";
        state::Future<HttpResponse> answer = _inner->send(std::move(request));
        if (deletion) _sent->append(answer);
        return answer;
      }

     private:
      std::unique_ptr<HttpClient> _inner;
      std::shared_ptr<QList<state::Future<HttpResponse>>> _sent;
    };
    return std::make_unique<Watching>(makeNetworkClient(timing), sentDeletes);
  }

  PushHost host;
  // Stays -1 until the host hears "unregister", so 0 means that it was told and that no deletion
  // had arrived by then.
  qsizetype deletesAtUnregister = -1;
  // Shared by the fixture and the clients it makes, so the list lives as long as either needs it.
  std::shared_ptr<QList<state::Future<HttpResponse>>> sentDeletes =
      std::make_shared<QList<state::Future<HttpResponse>>>();

 private:
  std::unique_ptr<PushService> _push;
};

TEST_F(PushServerTest, SignOutAfterAnAcceptedTokenUnregistersThenDeletesWithTheOldToken) {
  registerAccount();
  // Has to be accepted first: without a remembered pair, sign-out would send neither of the two
  // removals checked below.
  sendToken(QStringLiteral("token-1"));
  ASSERT_EQ(puts().size(), 1);
  EXPECT_EQ(puts()[0].body, R"({"provider":"apns","token":"token-1"})");
  EXPECT_EQ(server.account(email)->devices[0].pushToken, "token-1");
  ASSERT_TRUE(push().registered());
  EXPECT_EQ(*push().registered(), std::pair(QStringLiteral("apns"), QStringLiteral("token-1")));

  wait(service().session().signOut(false));
  EXPECT_EQ(host.calls, QStringList{"unregister"});
  EXPECT_EQ(deletesAtUnregister, 0) << "the host first";
  ASSERT_EQ(deletes().size(), 1);
  // The deletion carries the same credentials as the upload, so it was sent while the session
  // still had them.
  EXPECT_EQ(deletes()[0].header("authorization"), puts()[0].header("authorization"));
  EXPECT_TRUE(server.account(email)->devices[0].pushToken.isEmpty());
  EXPECT_FALSE(push().registered());
  EXPECT_FALSE(status().signedIn);
}

TEST_F(PushServerTest, ADeletionUnansweredForFiveSecondsIsAbortedAndSignOutGoesOn) {
  registerAccount();
  // Uploaded before the fault is added, because the fault goes by path and would hold up this PUT
  // too.
  sendToken(QStringLiteral("token-1"));
  ASSERT_TRUE(push().registered());
  // Answered long after the test ends: only the time limit can end the request.
  server.addFault(QStringLiteral("/v1/devices/push-token"), TestServer::Fault::delayed(std::chrono::hours(1)));
  // Not awaited yet, since sign-out cannot finish until the clock is moved.
  const state::Future<void> out = service().session().signOut(false);
  // The clock may move only once the deletion is under way; a limit that starts later would not
  // count the time already passed.
  ASSERT_TRUE(QTest::qWaitFor([&] { return deletes().size() == 1; }, 30000));
  ASSERT_EQ(sentDeletes->size(), 1);
  // One millisecond short of kPushForgetLimit, sign-out must still be waiting.
  clock.advance(5s - 1ms);
  EXPECT_FALSE(out.isSettled());
  clock.advance(1ms);
  wait(out);
  EXPECT_THROW(wait(sentDeletes->first()), TimeLimitExceeded) << "the request itself was aborted";
  EXPECT_FALSE(status().signedIn);
}

TEST_F(PushServerTest, ATokenTheServerDidNotAnswerWithOkIsForgottenAndSignOutLeavesItAlone) {
  registerAccount();
  // 201 is a success in HTTP, yet send() accepts 200 alone, so the pair must stay empty.
  server.addFault(QStringLiteral("/v1/devices/push-token"), TestServer::Fault::answer(201, "{}"));
  sendToken(QStringLiteral("token-1"));
  ASSERT_EQ(puts().size(), 1);
  EXPECT_FALSE(push().registered());

  sendToken(5);  // not text: nothing is sent
  EXPECT_EQ(puts().size(), 1);

  // With no pair remembered, forget() returns at its first check, so neither the host nor the
  // server hears of it.
  wait(service().session().signOut(false));
  EXPECT_TRUE(host.calls.isEmpty());
  EXPECT_TRUE(deletes().isEmpty());
}

TEST_F(PushServerTest, ATokenWhileSignedOutWaitsForTheNextRegistration) {
  // No account was registered in this test, so send() stops at the server lookup.
  sendToken(QStringLiteral("token-1"));
  EXPECT_TRUE(puts().isEmpty());
  EXPECT_FALSE(push().registered());
}

TEST_F(PushServerTest, AWakeAfterAnotherDevicesChangesAnswersNewDataThenNoData) {
  registerAccount();
  // Brings the first device up to date, so what it pulls later comes from the second device's
  // changes.
  wait(service().run().syncNow());
  useDevice(1);
  signIn();
  const bridge::ListDto list = wait(bridge::app::createList(QStringLiteral("Garden")));
  wait(bridge::app::createTask(list.id, QStringLiteral("Water the beans")));
  // Uploads the new list and task; until then the first device would have nothing to pull.
  wait(service().run().syncNow());

  useDevice(0);
  // The first use of push() in this test, made after the switch back, so it is bound to the first
  // device's service.
  EXPECT_EQ(wait(push().wake()), "newData");
  EXPECT_GT(service().run().lastReport()->pulled, 0);
  // Nothing has changed since the first wake, and the answer follows the newer report.
  EXPECT_EQ(wait(push().wake()), "noData");
}

}  // namespace
}  // namespace brimgorn
