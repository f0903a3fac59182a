// The network client and its tagging wrapper: against the protocol test server for what an HTTP
// server answers, and against a bare socket for what only a misbehaving peer does (not HTTP, a
// head without its body, silence, a redirect).
#include "app/src/services/http.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>

#include "app/src/core/testing/manual_clock.h"
#include "tests/support/await.h"
#include "tests/support/test_server.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using testing::await;
using testing::ManualClock;
using testing::TestServer;

// A TCP peer on 127.0.0.1 that answers each request head with fixed bytes, then closes the
// connection or keeps it open for more.
class BareSocketPeer {
 public:
  // Listens on a port the system picks, which url() reads back, so peers in the same test do not
  // collide.
  BareSocketPeer() {
    _server.listen(QHostAddress::LocalHost);
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket *socket = _server.nextPendingConnection()) {
        _sockets.append(socket);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          _received += socket->readAll();
          // Each socket is answered once at most. Bytes that arrive after its answer are collected
          // but trigger nothing, and while a head is awaited, a partial one gets no answer yet.
          if ((_waitForHead && !_received.contains("\r\n\r\n")) || _answered.contains(socket)) return;
          _answered.append(socket);
          socket->write(_answer);
          socket->flush();
          if (_closeAfter) socket->disconnectFromHost();
        });
      }
    });
  }

  QUrl url(const char *scheme = "http") const {
    // The scheme can be swapped to point a TLS client at this plain socket.
    return QUrl(QStringLiteral("%1://127.0.0.1:%2/v1/devices").arg(QLatin1String(scheme)).arg(_server.serverPort()));
  }
  // Stored until a request comes in, so a test calls this before it sends.
  void answer(QByteArray bytes, bool close) {
    _answer = std::move(bytes);
    _closeAfter = close;
  }
  // Answers the first bytes, whatever they are (a TLS hello has no blank line).
  void answerAnyBytes() { _waitForHead = false; }
  int answered() const { return static_cast<int>(_answered.size()); }
  // Goes to the sockets already answered, and is meant for a peer told to stay open: it supplies
  // the rest of a body whose start was sent by answer().
  void writeMore(const QByteArray &bytes) {
    for (QTcpSocket *socket : _answered) {
      socket->write(bytes);
      socket->flush();
    }
  }

 private:
  QTcpServer _server;
  QList<QTcpSocket *> _sockets;
  QList<QTcpSocket *> _answered;
  QByteArray _received;
  QByteArray _answer;
  bool _closeAfter = true;
  bool _waitForHead = true;
};

HttpRequest getOf(const QUrl &url, std::chrono::milliseconds limit = 30s,
                  HttpRequest::Limit on = HttpRequest::Limit::whole) {
  HttpRequest request;
  request.method = "GET";
  request.url = url;
  request.limit = limit;
  request.limitOn = on;
  return request;
}

// Gives nullopt for a success and also for a failure of another type, such as TimeLimitExceeded.
// Callers make sure the future is settled before asking.
std::optional<NetworkError::Kind> networkKind(const state::Future<HttpResponse> &answer) {
  try {
    answer.get();
  } catch (const NetworkError &error) {
    return error.kind();
  } catch (...) {
  }
  return std::nullopt;
}

bool settles(const state::Future<HttpResponse> &answer) {
  // The 30 seconds are real time, apart from the ManualClock. qWaitFor() runs the event loop
  // meanwhile, which the sockets and replies need to make progress.
  return QTest::qWaitFor([&] { return answer.isSettled(); }, 30000);
}

TEST(CarriesSecretsSafely, AllowsOnlyEncryptedOrLoopbackAddresses) {
  struct Case {
    const char *url;
    bool safe;
  };
  // The refused cases include hosts that merely begin with a loopback name, an IPv4-mapped private
  // address, a loopback host under a foreign scheme, and addresses without a scheme.
  for (const Case &c : std::initializer_list<Case>{
           {"https://sync.example.com", true},
           {"wss://sync.example.com:8443/v1/sync/ws", true},
           {"http://127.0.0.1:8080", true},
           {"http://127.4.5.6", true},
           {"ws://[::1]:9000", true},
           {"http://localhost:1234", true},
           {"http://LOCALHOST", true},
           {"http://sync.example.com", false},
           {"ws://sync.example.com:80", false},
           {"http://192.168.1.10", false},
           {"http://[::ffff:192.168.1.10]", false},
           {"http://127.0.0.1.example.com", false},
           {"http://localhost.example.com", false},
           {"ftp://127.0.0.1", false},
           {"/v1/auth/refresh", false},
           {"", false},
       }) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(carriesSecretsSafely(QUrl(QString::fromUtf8(c.url))), c.safe);
  }
}

TEST(HttpRequestHeaders, SetReplacesANameOfAnyCaseAndHeaderFindsIt) {
  HttpRequest request;
  request.setHeader("Content-Type", "text/plain");
  request.setHeader("content-type", "application/json");
  request.setHeader("authorization", "Bearer x");
  // Three calls leave two headers, since the second content type replaced the first despite its
  // different case.
  EXPECT_EQ(request.headers.size(), 2);
  EXPECT_EQ(request.header("CONTENT-TYPE"), QByteArray("application/json"));
  EXPECT_TRUE(request.header("x-missing").isNull());
}

class NetworkClientTest : public ::testing::Test {
 protected:
  // Declared before the client, which keeps a reference to it: members are built in this order and
  // destroyed in reverse.
  ManualClock clock;
  std::unique_ptr<HttpClient> client = std::make_unique<Tagged>(makeNetworkClient(clock));
  TestServer server;
  QUrl at(const QString &path) const { return QUrl(server.url().toString() + path); }
};

TEST_F(NetworkClientTest, EveryRequestCarriesTheClientHeaderWhateverItsMethod) {
  for (const char *method : {"GET", "POST", "PUT", "DELETE"}) {
    HttpRequest request = getOf(at(QStringLiteral("/v1/devices/push-token")));
    request.method = method;
    if (QByteArray(method) != "GET") request.body = QByteArray("{}");
    await(client->send(request));
  }
  const QList<TestServer::Request> seen = server.requests();
  // An assertion rather than an expectation, so the loop below cannot pass by running over an
  // empty list.
  ASSERT_EQ(seen.size(), 4);
  for (const TestServer::Request &r : seen)
    EXPECT_EQ(r.header(client_header), QByteArray(client_version)) << r.method.constData();

  // Untagged, the server refuses it: the header is what it checks.
  auto untagged = makeNetworkClient(clock);
  EXPECT_EQ(await(untagged->send(getOf(at(QStringLiteral("/v1/devices"))))).status, 400);
}

TEST_F(NetworkClientTest, EveryStatusAndItsBodyPassThrough) {
  // The statuses reach the separate branches of httpAnswered(): 404 and 409 fall in the content
  // range, 400 is the protocol error named on its own, and 500 to 507 fall in the server range.
  // 302 arrives as an answer because redirects are manual.
  for (int status : {200, 201, 204, 302, 400, 401, 403, 404, 409, 429, 500, 503, 507}) {
    SCOPED_TRACE(status);
    // A 204 answer has no body by definition, so an empty one is expected there.
    const QByteArray body = status == 204 ? QByteArray() : QByteArray(R"({"code":"x"})");
    server.addFault(QStringLiteral("/v1/auth/prelogin"), TestServer::Fault::answer(status, body));
    HttpRequest request = getOf(at(QStringLiteral("/v1/auth/prelogin")));
    request.method = "POST";
    request.body = QByteArray(R"({"email":"a@example.com"})");
    const HttpResponse answer = await(client->send(request));
    EXPECT_EQ(answer.status, status);
    EXPECT_EQ(answer.body, body);
  }
}

// A body longer than the request takes fails as a protocol fault, whether its length came first
// or the body only ends with the connection; one of exactly that length passes.
TEST_F(NetworkClientTest, AnAnswerLongerThanTheRequestTakesFailsWhetherItsLengthCameFirstOrNot) {
  EXPECT_EQ(HttpRequest{}.maxAnswerBytes, 32 * 1024 * 1024);
  const QByteArray body(4096, 'x');
  BareSocketPeer unframed;
  // With no Content-Length, the client learns the body's end only from the close. Its size check
  // then rests on the bytes received, not on an announced length.
  unframed.answer("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body, true);
  for (const bool framed : {true, false}) {
    // Takes 4096 and then 4095 for a 4096-byte body: the first equals the limit and passes, the
    // second is one byte short and aborts.
    for (const qint64 takes : {body.size(), body.size() - 1}) {
      SCOPED_TRACE(::testing::Message() << (framed ? "with" : "without") << " a length, " << takes << " taken");
      HttpRequest request;
      if (framed) {
        server.addFault(QStringLiteral("/v1/auth/prelogin"), TestServer::Fault::answer(200, body));
        request = getOf(at(QStringLiteral("/v1/auth/prelogin")));
      } else {
        request = getOf(unframed.url());
      }
      request.maxAnswerBytes = takes;
      state::Future<HttpResponse> answer = client->send(request);
      ASSERT_TRUE(settles(answer));
      if (takes >= body.size()) {
        EXPECT_EQ(answer.get().body, body);
      } else {
        EXPECT_EQ(networkKind(answer), NetworkError::Kind::protocol);
      }
    }
  }
}

TEST_F(NetworkClientTest, ARedirectIsAnAnswerNotFollowed) {
  BareSocketPeer peer;
  // The Location leads to the test server, so a followed redirect would show up in its request
  // list, which must stay empty.
  peer.answer("HTTP/1.1 301 Moved Permanently\r\nLocation: " + at(QStringLiteral("/v1/devices")).toEncoded() +
                  "\r\nContent-Length: 0\r\n\r\n",
              true);
  const HttpResponse answer = await(client->send(getOf(peer.url())));
  EXPECT_EQ(answer.status, 301);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(NetworkClientTest, FailuresWithoutAnHttpAnswerHaveTheirKinds) {
  BareSocketPeer garbage;
  garbage.answer("SSH-2.0-OpenSSH_9.2\r\n\r\n", true);
  BareSocketPeer closing;
  // An empty answer followed by a close: the client has sent its whole head and gets no byte back.
  closing.answer("", true);
  BareSocketPeer plainForTls;
  plainForTls.answer("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", true);
  // The client opens with a TLS hello, so waiting for a blank line could leave both sides waiting
  // for each other.
  plainForTls.answerAnyBytes();
  quint16 closedPort = 0;
  {
    // Listening and then closing yields a port number that was free a moment ago and that nobody
    // listens on now, so a connection to it is refused.
    QTcpServer gone;
    gone.listen(QHostAddress::LocalHost);
    closedPort = gone.serverPort();
  }
  struct Case {
    const char *what;
    QUrl url;
    NetworkError::Kind kind;
  };
  const Case cases[] = {
      {"refused", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/devices").arg(closedPort)),
       NetworkError::Kind::connection},
      {"closed before an answer", closing.url(), NetworkError::Kind::connection},
      {"TLS to a plain server", plainForTls.url("https"), NetworkError::Kind::tls},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    state::Future<HttpResponse> answer = client->send(getOf(c.url));
    ASSERT_TRUE(settles(answer));
    EXPECT_EQ(networkKind(answer), c.kind);
  }
  // Qt's client closes a connection whose answer is not HTTP and reports it as closed: either
  // way a failure without an answer, never a status.
  state::Future<HttpResponse> answer = client->send(getOf(garbage.url()));
  ASSERT_TRUE(settles(answer));
  const std::optional<NetworkError::Kind> kind = networkKind(answer);
  // An empty kind would mean a status got through or the failure was of another type; both are
  // wrong here.
  ASSERT_TRUE(kind.has_value());
  EXPECT_NE(*kind, NetworkError::Kind::tls);
}

TEST_F(NetworkClientTest, APlainAddressOffThisMachineIsRefusedBeforeAnyByte) {
  for (const char *url : {"http://192.0.2.1/v1/auth/login", "http://sync.example.com/v1/auth/login",
                          "/v1/auth/login" /* a cleared server field */}) {
    SCOPED_TRACE(url);
    HttpRequest request = getOf(QUrl(QString::fromUtf8(url)));
    request.method = "POST";
    request.body = QByteArray(R"({"auth_key":"c2VjcmV0"})");
    state::Future<HttpResponse> answer = client->send(request);
    // Checked without running the event loop in between: send() returns a future that has already
    // failed.
    ASSERT_TRUE(answer.isSettled());  // no connection was even tried
    EXPECT_EQ(networkKind(answer), NetworkError::Kind::connection);
  }
  // Loopback by name is allowed.
  QUrl local = at(QStringLiteral("/v1/devices"));
  local.setHost(QStringLiteral("localhost"));
  server.clearRequests();
  // A 401 comes from the server itself, which shows that the request passed the address check and
  // arrived.
  EXPECT_EQ(await(client->send(getOf(local))).status, 401);  // no token
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(NetworkClientTest, TheWholeExchangeLimitAbortsASilentPeer) {
  BareSocketPeer silent;
  // Ten bytes are promised and two are sent on a connection left open, so only the time limit can
  // end the exchange.
  silent.answer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n12", false);  // the head, then nothing more
  state::Future<HttpResponse> answer = client->send(getOf(silent.url(), 30s));
  // Waits until the peer has replied, so the limit is tested against a stalled body and not
  // against a connection still being made.
  ASSERT_TRUE(QTest::qWaitFor([&] { return silent.answered() == 1; }, 30000));
  clock.advance(29s);
  // Gives a limit that fired too early the chance to show before the check.
  QCoreApplication::processEvents();
  EXPECT_FALSE(answer.isSettled());
  // 29 s and 1 s make exactly the 30 s limit, at which the timer is due.
  clock.advance(1s);
  ASSERT_TRUE(settles(answer));
  try {
    answer.get();
    ADD_FAILURE() << "no time-out";
  } catch (const TimeLimitExceeded &limit) {
    // The error carries the limit the request named, kept in the exchange for this purpose.
    EXPECT_EQ(limit.limit(), 30s);
  }
}

TEST_F(NetworkClientTest, AHeadLimitEndsWithTheHeadAndTheBodyMayTakeLonger) {
  BareSocketPeer slow;
  slow.answer("HTTP/1.1 201 Created\r\nContent-Length: 10\r\n\r\n12", false);
  state::Future<HttpResponse> answer = client->send(getOf(slow.url(), 30s, HttpRequest::Limit::head));
  // send() arms the timer before it returns, so a count of zero cannot be seen too early: it means
  // the head's arrival cancelled the limit.
  ASSERT_TRUE(QTest::qWaitFor([&] { return clock.pending() == 0; }, 30000));  // the head came
  // Twice the limit passes. Had the timer still been armed, the exchange would have been aborted
  // here.
  clock.advance(60s);
  QCoreApplication::processEvents();
  EXPECT_FALSE(answer.isSettled());
  // Eight bytes complete the two already sent, reaching the announced length of ten.
  slow.writeMore("34567890");
  const HttpResponse got = await(answer);
  EXPECT_EQ(got.status, 201);
  EXPECT_EQ(got.body, QByteArray("1234567890"));
}

TEST_F(NetworkClientTest, AHeadLimitAbortsAPeerThatSendsNoHead) {
  BareSocketPeer mute;
  // Nothing is written and the connection stays open, yet the socket counts as answered, which
  // tells the test that the request has arrived.
  mute.answer("", false);
  state::Future<HttpResponse> answer = client->send(getOf(mute.url(), 30s, HttpRequest::Limit::head));
  ASSERT_TRUE(QTest::qWaitFor([&] { return mute.answered() == 1; }, 30000));
  // No status ever came, so the head limit is still armed and runs out here.
  clock.advance(30s);
  ASSERT_TRUE(settles(answer));
  EXPECT_THROW(answer.get(), TimeLimitExceeded);
}

}  // namespace
}  // namespace brimgorn
