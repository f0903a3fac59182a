/*
 * Builds the sync tests' fixture: real bridge calls and a test server, with hooks that let a test
 * delay answers or write a sync stream itself. A service's requests go through a gated client,
 * which sends them at once and may keep the answers back until release(). The account helpers post
 * through a separate ungated client and hand the server's replies to the core. A scripted run
 * swaps the core's stream for one whose messages are encoded here and posted to the bridge port.
 * Stores are opened by useDevice(), which must run before anything that needs the open device's
 * account.
 */
#include "app/src/services/testing/sync_test_support.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QTest>
#include <QUrl>

#include <stdexcept>
#include <utility>

#include "app/src/bridge/operations.h"
#include "app/src/bridge/ports.h"
#include "app/src/core/bootstrap.h"
#include "app/src/core/store_state.h"

namespace brimgorn::testing {

QString secretTextOf(const bridge::SecretBytes &secret) {
  return QString::fromUtf8(reinterpret_cast<const char *>(secret.bytes().data()),
                           static_cast<qsizetype>(secret.size()));
}

// ---- the gate ----

namespace {

// Only the answer is delayed, never the request: the inner client sends before the gate looks at
// the path, so the server can act on a request whose answer the test still holds.
class GatedClient final : public HttpClient {
 public:
  GatedClient(std::unique_ptr<HttpClient> inner, std::shared_ptr<AnswerGate> gate)
      : _inner(std::move(inner)), _gate(std::move(gate)) {}
  state::Future<HttpResponse> send(HttpRequest request) override {
    // Copied first, because the request is moved away inside the next expression and the order in
    // which arguments are evaluated is not fixed.
    const QUrl url = request.url;
    return _gate->pass(url, _inner->send(std::move(request)));
  }

 private:
  std::unique_ptr<HttpClient> _inner;
  std::shared_ptr<AnswerGate> _gate;
};

}  // namespace

void AnswerGate::hold(const QString &path) { _held.append(path); }

void AnswerGate::release() {
  // Holding ends before any answer is handed on, so a request sent by code that reacts to one of
  // them goes straight through. The list is moved out as well, since such code may add to _waiting
  // while this loop runs.
  _held.clear();
  auto waiting = std::move(_waiting);
  _waiting.clear();
  for (auto &pass : waiting) pass();
}

// The path is compared without its query, at the moment of sending: after hold("/a"), a request to
// /a?x=1 is held, while one sent before hold() is not.
state::Future<HttpResponse> AnswerGate::pass(const QUrl &url, state::Future<HttpResponse> answer) {
  if (!_held.contains(url.path())) return answer;
  state::Promise<HttpResponse> later;
  // The entry is added when the answer settles, not when the request is sent, so waiting() counts
  // answers that have already arrived. Failures queue in the same way and are rejected on release.
  answer.onSettled([this, later](const state::Future<HttpResponse> &settled) {
    _waiting.push_back([later, settled] {
      if (settled.hasError()) {
        later.reject(settled.error());
      } else {
        later.resolve(settled.get());
      }
    });
  });
  return later.future();
}

// ---- the scripted stream ----

namespace {

// Lowest byte first: the value 0x0102 in 4 bytes becomes 02 01 00 00. Bytes above the given width
// are dropped.
void appendLittle(QByteArray &to, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) to.append(static_cast<char>((value >> (8 * i)) & 0xff));
}

void releaseScriptedMessage(void *peer) { delete static_cast<QByteArray *>(peer); }

}  // namespace

ScriptedSyncStream::ScriptedSyncStream() { _port = _sink.setUp(); }

bridge::Stream<bridge::SyncCallDto> ScriptedSyncStream::take() {
  _taken = true;
  return _sink.stream();
}

void ScriptedSyncStream::item(const bridge::SyncCallDto &item) {
  // The core's item: action 0, then id, kind, body as length and UTF-8, cursor; little-endian.
  const QByteArray body = item.body.toUtf8();
  QByteArray message(1, '\0');
  appendLittle(message, item.id, 8);
  appendLittle(message, static_cast<std::uint32_t>(item.kind), 4);
  // The length counts UTF-8 bytes, not QString characters: a body of "é" has length 2, and its
  // whole message is 1 + 8 + 4 + 4 + 2 + 8 = 27 bytes.
  appendLittle(message, static_cast<std::uint32_t>(body.size()), 4);
  message.append(body);
  appendLittle(message, item.cursor, 8);
  post(message);
}

// The report travels as an ordinary item of kind done, with id and cursor 0 and the compact JSON
// as its body. No end message is posted here.
void ScriptedSyncStream::done(const QJsonObject &report) {
  item(bridge::SyncCallDto{0, bridge::SyncCallKind::done,
                           QString::fromUtf8(QJsonDocument(report).toJson(QJsonDocument::Compact)), 0});
}

void ScriptedSyncStream::fail(std::exception_ptr error) { _sink.startFailure()(std::move(error)); }

// The action byte alone, without a payload.
void ScriptedSyncStream::end() { post(QByteArray(1, '\2')); }

void ScriptedSyncStream::post(const QByteArray &message) {
  // The bytes must outlive this call, so a heap copy travels as the message's peer and
  // releaseScriptedMessage deletes it. If the post is refused, nobody else takes the copy over and
  // it is deleted here.
  auto *held = new QByteArray(message);
  GbMessage out{held->size(), reinterpret_cast<std::uint8_t *>(held->data()), held, releaseScriptedMessage};
  if (!bridge::PortRuntime::postFunction()(_port, &out)) delete held;
}

// ---- the fixture ----

void SyncServiceTest::SetUpTestSuite() {
  // The core is shared by the whole process, so only the first suite to get here initialises it.
  if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
}

SyncServiceTest::SyncServiceTest()
    : clock(QDateTime::currentMSecsSinceEpoch()), _plain(std::make_unique<Tagged>(makeNetworkClient(clock))) {
  // useDevice() reads the key, so both exist before the first store opens. They stay the same for
  // the fixture's life, which lets a test go back to a device and reopen its store.
  for (auto &key : _keys) key = await(bridge::app::generateDbKey());
  useDevice(0);
}

SyncServiceTest::~SyncServiceTest() {
  // Runs before the members are destroyed, so the temp directory still exists. An exception
  // leaving a destructor would end the program, hence the catch.
  try {
    await(bootstrap::closeStore(storeState));
  } catch (...) {
  }
}

void SyncServiceTest::useDevice(int device) {
  if (device == _device) return;
  // Checked before the open store is closed, so a bad number leaves the current device as it was.
  if (device < 0 || device > 1) throw std::out_of_range("a test has devices 0 and 1");
  if (_device >= 0) await(bootstrap::closeStore(storeState));
  const QString path = QString::fromStdString((_dir / ("device" + std::to_string(device) + ".db")).string());
  await(bridge::app::openStore(path, _keys[device], QStringLiteral("UTC")));
  storeState.markOpened();
  _device = device;
}

// Made on first use, not in the constructor, where the virtual makeClient() would not reach a
// test's override.
SyncService &SyncServiceTest::service(int device) {
  std::unique_ptr<SyncService> &made = _services.at(device);
  if (!made) {
    SyncService::Setup setup;
    setup.clock = &clock;
    setup.http = std::make_unique<GatedClient>(makeClient(clock), _gates.at(device));
    setup.defaultServer = server.url().toString();
    // Looks at the fixture's runSync on each run, so a stream set after the service was made still
    // takes effect.
    setup.runSync = [this] { return runSync ? runSync() : bridge::account::runSync(); };
    made = std::make_unique<SyncService>(std::move(setup));
  }
  return *made;
}

HttpResponse SyncServiceTest::post(const QString &path, const QByteArray &body) {
  HttpRequest request;
  request.method = "POST";
  request.url = QUrl(server.url().toString() + path);
  request.setHeader("content-type", "application/json");
  request.body = body;
  // _plain lies outside the gates, so a held path does not stall the account helpers.
  return wait(_plain->send(std::move(request)));
}

void SyncServiceTest::TearDown() {
  QStringList secrets = _secrets;
  for (const QString &address : _emails) {
    const std::optional<TestServer::Account> account = server.account(address);
    // An address is noted before its registration is tried, so the server may not know it.
    if (!account) continue;
    for (const QByteArray &key :
         {account->keys.authKey, account->keys.recoveryAuthKey, account->keys.mkPw, account->keys.mkRk}) {
      secrets << QString::fromLatin1(key.toBase64());
    }
    for (const TestServer::Device &d : account->devices) {
      secrets << QString::fromLatin1(d.accessToken) << QString::fromLatin1(d.refreshToken);
    }
  }
  for (const TestServer::Request &r : server.requests()) {
    const QByteArray authorization = r.header("authorization");
    // "Bearer " is 7 characters long; only the token after it is searched for.
    if (authorization.startsWith("Bearer ")) secrets << QString::fromLatin1(authorization.mid(7));
  }
  // Counted, not shown: the test's output is a log too.
  const qsizetype leaks = messages.leaked(secrets).size();
  EXPECT_EQ(leaks, 0) << leaks << " secrets of this test reached Qt's messages";
}

QString SyncServiceTest::registerAccount(const QString &address, const QString &secret) {
  // Noted before any step that can throw, so TearDown() checks them even when the registration
  // fails.
  _emails.append(address);
  noteSecret(secret);
  const QByteArray emailBody = QJsonDocument(QJsonObject{{"email", address}}).toJson(QJsonDocument::Compact);
  const HttpResponse code = post(QStringLiteral("/v1/auth/otp"), emailBody);
  if (code.status != 200) throw std::runtime_error("the code request was answered " + std::to_string(code.status));
  const bridge::PreparedRegisterDto prepared =
      wait(bridge::account::prepareRegister(address, bridge::SecretText(secret), server.code(address)));
  const HttpResponse session = post(QStringLiteral("/v1/auth/register"), prepared.request.toUtf8());
  if (session.status != 200) {
    // Every prepared sign-in that the server refuses is cancelled in the core; an accepted one
    // goes on to finishSignIn().
    wait(bridge::account::cancelSignIn());
    throw std::runtime_error("the registration was answered " + std::to_string(session.status));
  }
  wait(bridge::account::finishSignIn(server.url().toString(), QString::fromUtf8(session.body)));
  const QString recoveryKey = secretTextOf(prepared.recoveryKey);
  noteSecret(recoveryKey);
  return recoveryKey;
}

void SyncServiceTest::signIn(const QString &address, const QString &secret) {
  _emails.append(address);
  noteSecret(secret);
  const QByteArray emailBody = QJsonDocument(QJsonObject{{"email", address}}).toJson(QJsonDocument::Compact);
  const HttpResponse prelogin = post(QStringLiteral("/v1/auth/prelogin"), emailBody);
  if (prelogin.status != 200) throw std::runtime_error("the prelogin was answered " + std::to_string(prelogin.status));
  // The core needs the prelogin answer to prepare the login, so the two requests cannot be
  // swapped.
  const QString request =
      wait(bridge::account::prepareLogin(address, bridge::SecretText(secret), QString::fromUtf8(prelogin.body)));
  const HttpResponse session = post(QStringLiteral("/v1/auth/login"), request.toUtf8());
  if (session.status != 200) {
    wait(bridge::account::cancelSignIn());
    throw std::runtime_error("the login was answered " + std::to_string(session.status));
  }
  wait(bridge::account::finishSignIn(server.url().toString(), QString::fromUtf8(session.body)));
}

SyncServiceTest::ScriptedRun SyncServiceTest::startScriptedRun() {
  auto stream = std::make_shared<ScriptedSyncStream>();
  runSync = [stream] { return stream->take(); };
  state::Future<void> run = service().run().syncNow();
  // Also stops when the run settles early, so a run that fails before reading the stream is
  // reported without waiting out the 30 seconds.
  const bool started = QTest::qWaitFor([&] { return stream->taken() || run.isSettled(); }, 30000);
  // Reset before the check below can throw, so later runs read the core's stream either way.
  runSync = nullptr;
  if (!started || !stream->taken()) throw std::runtime_error("the run did not start its stream");
  return {stream, run};
}

state::Future<void> SyncServiceTest::runWithReport(const QJsonObject &report) {
  ScriptedRun started = startScriptedRun();
  started.stream->done(report);
  if (!QTest::qWaitFor([&] { return started.run.isSettled(); }, 30000)) {
    throw std::runtime_error("the run did not end after its report");
  }
  // Settled, but perhaps with an error: nothing is rethrown until the caller waits on it.
  return started.run;
}

bridge::AccountStatusDto SyncServiceTest::status() { return wait(bridge::account::accountStatus()); }

QList<TestServer::Request> SyncServiceTest::requestsTo(const QString &path) const {
  QList<TestServer::Request> found;
  for (const TestServer::Request &request : server.requests()) {
    if (request.path == path) found.append(request);
  }
  return found;
}

}  // namespace brimgorn::testing
