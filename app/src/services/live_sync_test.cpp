// The live socket: its back-off, frames and reconnects on a manual clock with sockets the test
// hands out; the socket on QWebSocket against small servers of the test's own.
#include "app/src/services/live_sync.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <deque>

#include "app/src/bridge/operations.h"
#include "app/src/core/testing/manual_clock.h"
#include "app/src/services/sync_service.h"
#include "app/src/services/testing/sync_test_support.h"
#include "tests/support/await.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::ManualClock;

// Counts below 1 share the first wait. At 7 the doubling would give 64 s, so this is the first
// count that meets the cap, and 1000 shows that a large count does not reach the shift.
TEST(LiveSyncBackoff, DoublesFromOneSecondUpToAMinute) {
  struct Case {
    int failures;
    std::chrono::milliseconds wait;
  };
  for (const Case &c : std::initializer_list<Case>{{-3, 1s},
                                                   {0, 1s},
                                                   {1, 1s},
                                                   {2, 2s},
                                                   {3, 4s},
                                                   {4, 8s},
                                                   {5, 16s},
                                                   {6, 32s},
                                                   {7, 60s},
                                                   {20, 60s},
                                                   {1000, 60s}}) {
    SCOPED_TRACE(c.failures);
    EXPECT_EQ(LiveSync::backoff(c.failures), c.wait);
  }
}

// Only the first four characters change, so the "s" of "https" stays behind and completes "wss"; a
// port, or its absence, passes through as it was.
TEST(LiveAddress, TurnsTheServerSchemeIntoTheSocketSchemeKeepingHostAndPort) {
  struct Case {
    const char *server;
    const char *socket;
  };
  for (const Case &c : std::initializer_list<Case>{
           {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/v1/sync/ws"},
           {"https://sync.example.com:8443", "wss://sync.example.com:8443/v1/sync/ws"},
           {"https://sync.example.com", "wss://sync.example.com/v1/sync/ws"},
       }) {
    SCOPED_TRACE(c.server);
    EXPECT_EQ(liveAddress(QString::fromLatin1(c.server)), QString::fromLatin1(c.socket));
  }
}

// A LiveSync whose every open waits for the test to answer it.
class LiveSyncTest : public ::testing::Test {
 public:
  LiveSyncTest() {
    live = std::make_unique<LiveSync>(
        clock,
        [this] {
          // Each call leaves one more unanswered promise, so opens.size() counts the attempts. A
          // deque keeps references to earlier promises valid when another is appended.
          opens.emplace_back();
          return opens.back().future();
        },
        [this] { ++asked; }, accounts);
  }

  // Answers the oldest open that is still waiting with a new socket.
  std::shared_ptr<LiveSocket> accept(std::size_t which) {
    // `which` is the index in `opens`, counted from 0 in the order of the attempts. A bare
    // LiveSocket has no transport behind it: the test plays that part by calling deliver() and
    // lose() itself.
    auto socket = std::make_shared<LiveSocket>();
    opens.at(which).resolve(socket);
    return socket;
  }
  // The future fails; the opener itself does not throw. LiveSync counts this as a failed open and
  // plans a reconnect on `clock`.
  void refuse(std::size_t which) { opens.at(which).fail(std::runtime_error("refused")); }

  ManualClock clock;
  state::Observable<int> accounts{0};
  std::deque<state::Promise<std::shared_ptr<LiveSocket>>> opens;
  int asked = 0;
  // Declared last and so destroyed first: it refers to the clock, and its callbacks use `opens`
  // and `asked`, which must still exist while its destructor runs stop().
  std::unique_ptr<LiveSync> live;
};

TEST_F(LiveSyncTest, OnlyANewerNumberOrZeroAsksForASync) {
  live->start();
  live->start();  // a second start while started does nothing
  ASSERT_EQ(opens.size(), 1u);
  std::shared_ptr<LiveSocket> socket = accept(0);
  ASSERT_TRUE(live->listening());

  struct Case {
    LiveSocket::Frame frame;
    int asked;
    std::int64_t lastSeq;
  };
  // The rows run on one socket and build on each other: `asked` is the running total after the
  // frame, and `lastSeq` what is remembered by then. The last number is 2^53 + 1, which a double
  // cannot hold, so it would come back changed if it were read through one.
  for (const Case &c : std::initializer_list<Case>{
           {QStringLiteral(R"({"seq":3})"), 1, 3},
           {QStringLiteral(R"({"seq":3})"), 1, 3},
           {QStringLiteral(R"({"seq":2})"), 1, 3},
           {QStringLiteral(R"({"seq":4})"), 2, 4},
           {QStringLiteral(R"({"seq":0})"), 3, 4},
           {QStringLiteral(R"({"seq":0})"), 4, 4},
           {QStringLiteral(R"({"seq":"5"})"), 4, 4},
           {QStringLiteral(R"({"seq":5.5})"), 4, 4},
           {QStringLiteral(R"({"other":9})"), 4, 4},
           {QStringLiteral(R"([{"seq":9}])"), 4, 4},
           {QStringLiteral("not json"), 4, 4},
           {QByteArray(R"({"seq":9})"), 4, 4},
           {QStringLiteral(R"({"seq":9007199254740993})"), 5, 9007199254740993},
       }) {
    socket->deliver(c.frame);
    EXPECT_EQ(asked, c.asked);
    EXPECT_EQ(live->lastSeq(), c.lastSeq);
  }
}

TEST_F(LiveSyncTest, FailedOpensAndLossesReconnectAfterTheBackoffAndAnyFrameResetsIt) {
  live->start();
  // Three failed opens: the reconnects wait 1, 2 and 4 s.
  for (std::chrono::seconds wait : {1s, 2s, 4s}) {
    // The newest attempt is the last in `opens`. Refusing it raises the count to 1, 2 and then 3,
    // which gives the waits of the loop.
    refuse(opens.size() - 1);
    const std::size_t before = opens.size();
    // Stopping one millisecond short and then going on pins the wait from both sides: not earlier,
    // and not later.
    clock.advance(wait - 1ms);
    EXPECT_EQ(opens.size(), before);
    clock.advance(1ms);
    ASSERT_EQ(opens.size(), before + 1);
  }
  EXPECT_EQ(live->failures(), 3);

  // A frame that asks for nothing still resets the count.
  std::shared_ptr<LiveSocket> socket = accept(opens.size() - 1);
  socket->deliver(QStringLiteral("not json"));
  EXPECT_EQ(live->failures(), 0);
  EXPECT_EQ(asked, 0);

  // A loss reconnects after one second.
  socket->lose();
  EXPECT_FALSE(live->listening());
  EXPECT_EQ(live->failures(), 1);
  // The wait is 1 s because the frame cleared the count. Without that reset this loss would be the
  // fourth failure in a row and wait 8 s.
  const std::size_t before = opens.size();
  clock.advance(1s);
  EXPECT_EQ(opens.size(), before + 1);
}

TEST_F(LiveSyncTest, StopClosesTheSocketAndCancelsTheReconnect) {
  live->start();
  std::shared_ptr<LiveSocket> socket = accept(0);
  live->stop();
  EXPECT_TRUE(socket->closed());
  EXPECT_FALSE(live->listening());

  // The second round stops while no socket is open and a reconnect is pending, so it checks the
  // cancelled timer rather than the closed socket.
  live->start();
  refuse(1);
  live->stop();
  // Twice the longest back-off, so a reconnect that was still planned would have to show up.
  clock.advance(120s);
  EXPECT_EQ(opens.size(), 2u) << "no reconnect after stop";
  EXPECT_EQ(live->failures(), 1) << "stop keeps the count";
}

// In the first part the open carries attempt number 1 and stop() moves the number on to 2, so the
// answer no longer matches, and LiveSync closes the socket instead of listening to it.
TEST_F(LiveSyncTest, ASocketArrivingAfterStopIsClosedAndOnlyTheNewestAttemptIsKept) {
  live->start();
  live->stop();
  std::shared_ptr<LiveSocket> late = accept(0);
  EXPECT_TRUE(late->closed());
  EXPECT_FALSE(live->listening());

  // Stopped and started again while the first attempt is still on its way: both complete, and
  // only the newer socket stays open.
  live->start();
  live->stop();
  live->start();
  ASSERT_EQ(opens.size(), 3u);
  // These two opens carry the numbers 3 and 5. The newer one is answered first and is kept; the
  // older one then fails the comparison with 5 and is closed, though LiveSync is started again.
  std::shared_ptr<LiveSocket> newer = accept(2);
  std::shared_ptr<LiveSocket> older = accept(1);
  EXPECT_TRUE(older->closed());
  EXPECT_FALSE(newer->closed());
  EXPECT_TRUE(live->listening());
  // Shows that closing the older socket left the newer one's callbacks in place.
  newer->deliver(QStringLiteral(R"({"seq":1})"));
  EXPECT_EQ(asked, 1);
}

TEST_F(LiveSyncTest, AnotherAccountStartsTheNumbersAgain) {
  live->start();
  std::shared_ptr<LiveSocket> socket = accept(0);
  socket->deliver(QStringLiteral(R"({"seq":40})"));
  ASSERT_EQ(asked, 1);
  // Stopping leaves the highest number at 40, so the fresh start seen below comes from the change
  // of `accounts` alone.
  live->stop();

  // Without the reset the new account's frames would be ignored until they passed 40.
  accounts.set(1);
  live->start();
  socket = accept(1);
  socket->deliver(QStringLiteral(R"({"seq":3})"));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(live->lastSeq(), 3);
}

// The frame and the loss both come before there is a listener; listen() replays them in that
// order. The replayed loss closes the socket, which is why the second loss and the frame "b" go
// nowhere.
TEST(LiveSocketDelivery, HoldsWhatArrivesBeforeListeningAndNothingAfterClose) {
  LiveSocket socket;
  socket.deliver(QStringLiteral("a"));
  socket.lose();
  QStringList frames;
  int losses = 0;
  socket.listen([&](const LiveSocket::Frame &f) { frames.append(std::get<QString>(f)); }, [&] { ++losses; });
  EXPECT_EQ(frames, QStringList{"a"});
  EXPECT_EQ(losses, 1);
  socket.lose();
  socket.deliver(QStringLiteral("b"));
  EXPECT_EQ(losses, 1);
  EXPECT_EQ(frames.size(), 1);
}

// ---- The socket on QWebSocket ----

// Answers every opening request with `answer` and counts the requests.
class RawServer {
 public:
  // No port is given, so the system picks a free one, and address() reads it back from the
  // listening server.
  explicit RawServer(QByteArray answer) : _answer(std::move(answer)) {
    _server.listen(QHostAddress::LocalHost);
    QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
      QTcpSocket *socket = _server.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
        received += socket->readAll();
        // A request may arrive in several pieces. The empty line ends its headers, and nothing is
        // answered before that.
        if (!received.contains("\r\n\r\n")) return;
        ++requests;
        socket->write(_answer);
        // Qt sends what is still waiting to be written before it closes the connection, so the
        // answer is not cut off.
        socket->disconnectFromHost();
      });
    });
  }
  QString address() const { return QStringLiteral("ws://127.0.0.1:%1/v1/sync/ws").arg(_server.serverPort()); }

  QByteArray received;
  int requests = 0;

 private:
  QTcpServer _server;
  QByteArray _answer;
};

// True when the open fails with E or a type derived from it. A successful open and a failure of
// another type both give false, so one expectation covers both.
template <class E>
bool failsWith(const state::Future<std::shared_ptr<LiveSocket>> &opening) {
  try {
    await(opening);
  } catch (const E &) {
    return true;
  } catch (...) {
  }
  return false;
}

TEST(ConnectLive, AnAnswerOtherThanTheUpgradeIsARefusedHandshakeWithTheHeadersSent) {
  // The length counts the 23 bytes of the JSON body, so the answer is a complete one.
  RawServer server(
      "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\nContent-Length: 23\r\n\r\n"
      R"({"code":"unauthorized"})");
  EXPECT_TRUE(failsWith<LiveHandshakeRefused>(connectLive(Clock::system(), server.address(), "token-1")));
  EXPECT_EQ(server.requests, 1);
  // HTTP header names ignore case, so the test does not depend on how Qt writes them. The values
  // are lowered too, which turns "Bearer" into "bearer" below.
  const QByteArray lower = server.received.toLower();
  EXPECT_TRUE(lower.contains("authorization: bearer token-1\r\n"));
  EXPECT_TRUE(lower.contains("x-gornbrim-client: 2\r\n"));
}

TEST(ConnectLive, ANetworkFailureIsNoRefusalAndAPlainAddressElsewhereSendsNothing) {
  // A port that nothing listens on: the connection is refused before any request.
  QTcpServer closed;
  // Listening for a moment and closing again yields a port number that was free just now.
  closed.listen(QHostAddress::LocalHost);
  const quint16 port = closed.serverPort();
  closed.close();
  state::Future<std::shared_ptr<LiveSocket>> refused =
      connectLive(Clock::system(), QStringLiteral("ws://127.0.0.1:%1/v1/sync/ws").arg(port), "t");
  try {
    await(refused);
    // This handler has to come first: LiveHandshakeRefused derives from NetworkError, and the
    // handler below would take it as well.
    ADD_FAILURE() << "opened";
  } catch (const LiveHandshakeRefused &) {
    ADD_FAILURE() << "a network failure taken for a refusal";
  } catch (const NetworkError &error) {
    EXPECT_EQ(error.kind(), NetworkError::Kind::connection);
  }

  // An address in a private network is no loopback address either, so it is turned down like a
  // public one.
  for (const char *address : {"ws://sync.example.com:8080/v1/sync/ws", "ws://10.0.0.1/v1/sync/ws"}) {
    SCOPED_TRACE(address);
    state::Future<std::shared_ptr<LiveSocket>> plain = connectLive(Clock::system(), QString::fromLatin1(address), "t");
    // The event loop has not run since the call, so the failure must have been there when
    // connectLive returned.
    ASSERT_TRUE(plain.isSettled()) << "refused before anything is sent";
    try {
      plain.get();
    } catch (const NetworkError &error) {
      EXPECT_EQ(error.kind(), NetworkError::Kind::connection);
    }
  }
}

TEST(ConnectLive, AnOpenThatTakesLongerThanTheLimitFails) {
  // A server that takes the connection and never answers.
  QTcpServer silent;
  silent.listen(QHostAddress::LocalHost);
  ManualClock clock;
  state::Future<std::shared_ptr<LiveSocket>> opening =
      connectLive(clock, QStringLiteral("ws://127.0.0.1:%1/v1/sync/ws").arg(silent.serverPort()), "t");
  EXPECT_FALSE(opening.isSettled());
  // Exactly the default limit. The clock stands still until here, so the test needs no real
  // waiting, and the timer settles the attempt within this call.
  clock.advance(30s);
  ASSERT_TRUE(opening.isSettled());
  EXPECT_THROW(opening.get(), TimeLimitExceeded);
}

// ---- openLiveSocket against the protocol test server and the real core ----

class OpenLiveTest : public testing::SyncServiceTest {
 public:
  // The frames of a socket, and whether it was lost.
  struct Listened {
    QStringList frames;
    bool lost = false;
  };
  // The callbacks share ownership of the record, so it stays valid for as long as the socket may
  // call them. A frame of bytes would make std::get throw; these tests count on text frames.
  std::shared_ptr<Listened> listenTo(LiveSocket &socket) {
    auto listened = std::make_shared<Listened>();
    socket.listen([listened](const LiveSocket::Frame &f) { listened->frames.append(std::get<QString>(f)); },
                  [listened] { listened->lost = true; });
    return listened;
  }
  QUuid vault() const { return server.account(email)->vaultId; }
  // Frames are compared as whole texts, so this has to match the server's spelling to the
  // character, without spaces.
  QString frameFor(quint64 seq) const { return QStringLiteral(R"({"seq":%1})").arg(seq); }
};

TEST_F(OpenLiveTest, ASignedOutDeviceHasNoSocket) {
  try {
    wait(openLiveSocket(service().session()));
    ADD_FAILURE() << "opened";
  } catch (const SyncFailure &failure) {
    EXPECT_EQ(failure.problem(), SyncProblem::signedOut);
  }
  // The session fails before an address is built, so no opening request reaches the server.
  EXPECT_TRUE(requestsTo(QStringLiteral("/v1/sync/ws")).isEmpty());
}

TEST_F(OpenLiveTest, CarriesAFrameAfterAnotherDevicesPush) {
  registerAccount();
  // Drops the requests made by the registration, so that the counts below cover the socket alone.
  server.clearRequests();
  std::shared_ptr<LiveSocket> socket = wait(openLiveSocket(service(0).session()));
  // The client may see its socket open before the server lists it under the vault. Waiting for
  // that keeps the push below from coming too early to be announced.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault()) == 1; }, 30000));
  const auto opening = requestsTo(QStringLiteral("/v1/sync/ws"));
  ASSERT_EQ(opening.size(), 1);
  EXPECT_EQ(opening[0].header("x-gornbrim-client"), "2");
  EXPECT_EQ(opening[0].header("authorization"), "Bearer " + wait(bridge::account::accessToken()).toUtf8());
  std::shared_ptr<Listened> listened = listenTo(*socket);

  // The second device pushes a list and a task; the first device's socket hears of it.
  useDevice(1);
  signIn();
  const bridge::ListDto list = wait(bridge::app::createList(QStringLiteral("Garden")));
  wait(bridge::app::createTask(list.id, QStringLiteral("Water the beans")));
  wait(service(1).run().syncNow());
  ASSERT_GT(server.seq(vault()), 0u);
  // One push may announce several numbers, so the test looks for the frame with the newest one
  // among all that came.
  ASSERT_TRUE(QTest::qWaitFor([&] { return listened->frames.contains(frameFor(server.seq(vault()))); }, 30000));
  EXPECT_FALSE(listened->lost);

  socket->close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault()) == 0; }, 30000));
}

// With the access token expired, the first opening is refused, one refresh follows, and the second
// opening carries another token: two openings and one refresh.
TEST_F(OpenLiveTest, ARefusedTokenIsRefreshedOnceAndTheSecondRefusalStands) {
  registerAccount();
  server.expireAccessTokens();
  server.clearRequests();
  std::shared_ptr<LiveSocket> socket = wait(openLiveSocket(service().session()));
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/refresh")).size(), 1);
  const auto openings = requestsTo(QStringLiteral("/v1/sync/ws"));
  ASSERT_EQ(openings.size(), 2);
  EXPECT_NE(openings[0].header("authorization"), openings[1].header("authorization"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault()) == 1; }, 30000));
  std::shared_ptr<Listened> listened = listenTo(*socket);
  // Stores a record on the server directly, which raises the vault's number without a second
  // device.
  server.storeRecord(vault(), {QUuid::createUuid(), std::nullopt, QByteArray(16, 'k'), 0, 0, "sealed"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !listened->frames.isEmpty(); }, 30000));
  EXPECT_EQ(listened->frames.last(), frameFor(server.seq(vault())));
  socket->close();

  // When the refresh is refused too, the handshake's refusal is the outcome.
  server.expireAccessTokens();
  // The refresh now fails as well, so openLiveSocket rethrows the first refusal instead of trying
  // again. That is why a single opening is expected below.
  server.addFault(QStringLiteral("/v1/auth/refresh"),
                  testing::TestServer::Fault::answer(401, R"({"code":"unauthorized"})"));
  server.clearRequests();
  EXPECT_THROW(wait(openLiveSocket(service().session())), LiveHandshakeRefused);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/refresh")).size(), 1);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/ws")).size(), 1);
}

TEST_F(OpenLiveTest, LiveSyncOnTheServiceAsksForASyncForEachNewNumber) {
  registerAccount();
  int asked = 0;
  // `asked` is declared before `live` and so outlives it, as the signal callback refers to it.
  LiveSync live(
      clock, [this] { return openLiveSocket(service(0).session()); }, [&] { ++asked; },
      service(0).session().accountChanges());
  live.start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return live.listening(); }, 30000));
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault()) == 1; }, 30000));
  for (int i = 1; i <= 2; ++i) {
    server.storeRecord(vault(), {QUuid::createUuid(), std::nullopt, QByteArray(16, 'k'), 0, 0, "sealed"});
    // Waiting for the count before storing the next record keeps the two announcements apart, so
    // each has to bring its own request for a sync.
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == i; }, 30000));
  }
  EXPECT_EQ(live.lastSeq(), static_cast<std::int64_t>(server.seq(vault())));
  live.stop();
  // Checks from the server's side that stop() really ends the connection rather than just
  // forgetting the socket.
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault()) == 0; }, 30000));
}

}  // namespace
}  // namespace brimgorn
