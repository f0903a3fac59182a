// The test server over real sockets: the core's own request bodies go in (api::encode) and its
// readers take the answers (api::decode), so each exchange also crosses QJsonDocument's sorted
// keys. Every wait is on a condition with a generous bound.
#include "tests/support/test_server.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSet>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>
#include <QWebSocket>

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/crypto/ed25519.h"
#include "core/sync/protocol/api.h"
#include "tests/support/sync_samples.h"

namespace {

using brimgorn::testing::TestServer;
using namespace gornbrim;
using namespace gornbrim::sync;
using namespace gornbrim::sync::api;
using gornbrim::testing::counting_blob;
using gornbrim::testing::counting_bytes;
using gornbrim::testing::counting_key_id;

// Milliseconds, so 30 seconds. QTest::qWaitFor returns as soon as its condition holds, so a
// passing run does not pay for this bound. While it waits it also runs this thread's event loop,
// which the network client, the web sockets and the QProcess below need in order to make progress.
constexpr int kWait = 30000;

// What came back from one call. An HTTP refusal such as 401 sets both status and error, so a test
// that wants to know whether the server answered at all looks at status: it stays 0 when no status
// line was received.
struct Answer {
  int status = 0;
  QByteArray body;
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  qint64 millis = 0;
};

// One HTTP client on the test's thread.
class Client {
 public:
  // The base holds scheme, host and port; call() works on a copy and fills in the path, so one
  // client serves any number of requests.
  explicit Client(QUrl base) : _base(std::move(base)) {}

  // Sends one request and blocks until it has finished. The path may carry a query, the token goes
  // out as a bearer only when it is not empty, and clientHeader is false just for the test of the
  // refusal without that header.
  Answer call(const QByteArray &method, const QString &path, const QByteArray &body = {}, const QByteArray &token = {},
              bool clientHeader = true) {
    QUrl url = _base;
    // QUrl::setPath would percent-encode a question mark, so the query is cut off and set apart.
    // For "/v1/sync/pull?cursor=7" the index is 13, the path "/v1/sync/pull" and the query
    // "cursor=7". Without a query the index is -1, and left(-1) gives the whole string.
    const qsizetype query = path.indexOf(QLatin1Char('?'));
    url.setPath(path.left(query));
    if (query >= 0) url.setQuery(path.mid(query + 1));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    if (clientHeader) request.setRawHeader("x-gornbrim-client", "2");
    if (!token.isEmpty()) request.setRawHeader("authorization", "Bearer " + token);
    QElapsedTimer timer;
    timer.start();
    QNetworkReply *reply = _manager.sendCustomRequest(request, method, body);
    // The reply belongs to this thread, so the wait must run the event loop; a plain sleep would
    // keep it from ever finishing.
    const bool finished = QTest::qWaitFor([&] { return reply->isFinished(); }, kWait);
    Answer answer;
    answer.millis = timer.elapsed();
    // A timeout is recorded as a non-fatal failure and the call still returns an Answer. Aborting
    // first ends the reply, so the reads below work on a finished one and the status comes out as
    // 0 if no header had arrived.
    if (!finished) {
      reply->abort();
      ADD_FAILURE() << "no answer to " << method.constData() << ' ' << path.toStdString();
    }
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.body = reply->readAll();
    answer.error = reply->error();
    reply->deleteLater();
    return answer;
  }

  // Encodes a message with the core's writer and posts it. If encoding fails the failure is
  // recorded and an empty body is sent all the same, so the test goes on and its own check of the
  // answer reports too.
  template <class M>
  Answer post(const QString &path, const M &message, const QByteArray &token = {}) {
    auto text = encode(message);
    if (!text) ADD_FAILURE() << "could not encode request";
    return call("POST", path, QByteArray::fromStdString(text.value_or("")), token);
  }

 private:
  QUrl _base;
  QNetworkAccessManager _manager;
};

// Decodes an answer with the core's reader. A body that does not read is recorded as a failure,
// with status and text, and a default M is returned so that the caller can go on; the comparisons
// after it may then fail as a consequence of that first message.
template <class M>
M read(const Answer &answer) {
  auto value = decode<M>(answer.body.toStdString());
  if (!value) {
    ADD_FAILURE() << "answer " << answer.status << " does not read: " << answer.body.toStdString();
    return M{};
  }
  return std::move(*value);
}

// The error code in a refusal's body. It does not look at the HTTP status, so tests that care
// about the status check it separately; a body that does not decode as an ApiError is a failure of
// its own, through read().
std::string code(const Answer &answer) { return read<ApiError>(answer).code; }

// A key made from a start byte: the same start gives the same key. That is how key<AuthKey>(0x20)
// matches the authKey that accountKeys() stores, while 0x21 serves as a wrong one.
template <class K>
K key(std::uint8_t start) {
  auto bytes = counting_bytes<key_size>(start);
  return K::from_storage(bytes);
}

// QByteArray copies the bytes here, so the result may outlive the temporary array the span points
// into, as it does throughout accountKeys().
QByteArray bytes(std::span<const std::uint8_t> span) {
  return QByteArray(reinterpret_cast<const char *>(span.data()), static_cast<qsizetype>(span.size()));
}

// The device key of a fixed seed, so that the tests can sign as the device.
gornbrim::crypto::ed25519::SigningKey signer(std::uint8_t start) {
  const auto seed = counting_bytes<32>(start);
  return gornbrim::crypto::ed25519::SigningKey::from_seed(seed);
}
// The public half of signer(start), in the form the server stores. Give the server the same start
// that a test later signs with: a device added with publicKey(0x43) passes a refresh signed by
// 0x43, and one added without a key cannot pass a signed request.
QByteArray publicKey(std::uint8_t start) { return bytes(signer(start).public_key()); }

// One start byte fixes both the signing key and the 313-byte name, so a test can recompute the
// name it expects and sign later requests for this device from that byte alone.
NewDevice device(std::uint8_t start) {
  return NewDevice{
      .public_key = signer(start).public_key(), .name = counting_blob(313, start), .platform = Platform::Macos};
}

std::int64_t nowMs() { return QDateTime::currentMSecsSinceEpoch(); }
// QUuid writes braces by default, and the core's text form has none, hence WithoutBraces. quuid()
// goes the other way.
RecordId idOf(const QUuid &id) { return RecordId::from_str(id.toString(QUuid::WithoutBraces).toStdString()).value(); }

// The refresh of a device, signed at `time` by the key of `start`.
RefreshRequest refreshOf(const RecordId &device, const std::string &token, std::uint8_t start, std::int64_t time) {
  // The signature covers the characters of the token as they stand, not a decoded form. The span
  // points into the caller's string, which lives until the message has been signed.
  const auto text = std::span(reinterpret_cast<const std::uint8_t *>(token.data()), token.size());
  // Device, token and time each go in twice, as fields and inside the signed message. Changing one
  // of the fields afterwards leaves the signature over the old value, which the signature test
  // uses to get a refusal.
  return RefreshRequest{.device_id = device,
                        .refresh_token = token,
                        .timestamp_ms = time,
                        .signature = signer(start).sign(refresh_message(device.bytes(), text, time).span())};
}

// The start bytes are those of ana_registration (0x10, 0x20, 0x30, 0x60, 0x70), and the empty kdf
// takes the defaults 65536, 3 and 1. An account made directly on the server therefore answers to
// the same keys as one registered over HTTP; change both together.
TestServer::AccountKeys accountKeys() {
  return {.salt = bytes(counting_bytes<16>(0x10)),
          .kdf = {},
          .authKey = bytes(counting_bytes<32>(0x20)),
          .recoveryAuthKey = bytes(counting_bytes<32>(0x30)),
          .mkPw = bytes(counting_bytes<73>(0x60)),
          .mkRk = bytes(counting_bytes<73>(0x70))};
}

// Several requests below spell this address out inside raw JSON text, so a change here has to be
// made there as well.
constexpr auto email = "ana@example.com";

// Ana's registration, with the fixed keys the tests read back.
RegisterRequest ana_registration(std::string otp) {
  return RegisterRequest{.email = email,
                         .otp = std::move(otp),
                         .salt = counting_bytes<16>(0x10),
                         .kdf = KdfParams{65536, 3, 1},
                         .auth_key = key<AuthKey>(0x20),
                         .recovery_auth_key = key<RecoveryAuthKey>(0x30),
                         .wrapped_keys = {.mk_pw = counting_blob(73, 0x60), .mk_rk = counting_blob(73, 0x70)},
                         .device = device(0x40)};
}

// Gives each test a fresh server and a client for it. The order of the members matters: client's
// initializer calls server.url(), so server must be declared first, and it is then also destroyed
// last.
class TestServerTest : public ::testing::Test {
 protected:
  TestServer server;
  Client client{server.url()};
};

// Takes one account through its whole sign-in life: a code, a registration refused and accepted, a
// second device by login, then expiry and refresh. The steps build on each other, so device
// indexes and tokens further down depend on what went before.
TEST_F(TestServerTest, RegistersSignsInAndRefreshesWithTheCoresOwnMessages) {
  EXPECT_EQ(client.call("POST", "/v1/auth/otp", R"({"email":"ana@example.com"})").body, R"({"required":true})");
  const QString otp = server.code(email);
  ASSERT_EQ(otp.size(), 6);

  RegisterRequest registration = ana_registration("000000");
  // The code is six digits the server picks, so it could be the very one meant to be wrong; in
  // that case "000001" is sent instead.
  if (otp == "000000") registration.otp = "000001";
  Answer wrongCode = client.post("/v1/auth/register", registration);
  EXPECT_EQ(wrongCode.status, 401);
  EXPECT_EQ(code(wrongCode), "invalid_code");

  // The same code that was fetched before the failed attempt is used now, so this also shows that
  // a wrong guess does not use up the right code.
  registration.otp = otp.toStdString();
  Answer registered = client.post("/v1/auth/register", registration);
  ASSERT_EQ(registered.status, 200) << registered.body.toStdString();
  Session first = read<Session>(registered);
  EXPECT_EQ(first.device_index, 1);
  EXPECT_EQ(first.wrapped_keys.mk_pw, counting_blob(73, 0x60));
  EXPECT_EQ(first.wrapped_keys.mk_rk, counting_blob(73, 0x70));
  auto stored = server.account(email);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->vaultId.toString(QUuid::WithoutBraces).toStdString(), first.vault_id.fmt());
  EXPECT_EQ(stored->devices.at(0).name, bytes(counting_blob(313, 0x40).span()));
  EXPECT_EQ(stored->devices.at(0).platform, "macos");

  // The same body a second time. The address now has an account, and that must answer 409, not the
  // 401 of a wrong code.
  EXPECT_EQ(client.post("/v1/auth/register", registration).status, 409);

  PreloginResponse prelogin =
      read<PreloginResponse>(client.call("POST", "/v1/auth/prelogin", R"({"email":"ana@example.com"})"));
  EXPECT_EQ(prelogin.salt, counting_blob(16, 0x10));
  EXPECT_EQ(prelogin.kdf, (KdfParams{65536, 3, 1}));

  Answer wrongKey = client.post("/v1/auth/login",
                                LoginRequest{.email = email, .auth_key = key<AuthKey>(0x21), .device = device(0x41)});
  EXPECT_EQ(wrongKey.status, 401);
  Session second = read<Session>(client.post(
      "/v1/auth/login", LoginRequest{.email = email, .auth_key = key<AuthKey>(0x20), .device = device(0x41)}));
  // The first device holds index 1 and this one gets 2, so the login refused just above took no
  // index.
  EXPECT_EQ(second.device_index, 2);
  EXPECT_EQ(second.vault_id, first.vault_id);
  EXPECT_NE(second.device_id, first.device_id);

  // Expired access tokens answer 401 until a refresh hands out new ones.
  server.expireAccessTokens();
  const QByteArray oldAccess = QByteArray::fromStdString(second.access_token);
  EXPECT_EQ(client.call("GET", "/v1/keys/wrapped", {}, oldAccess).status, 401);
  // Signed with 0x41, the start of the device that logged in second; the server checks against the
  // public key sent with that login. Expiring the access tokens leaves the refresh token usable.
  Answer refreshed = client.post("/v1/auth/refresh", refreshOf(second.device_id, second.refresh_token, 0x41, nowMs()));
  Tokens tokens = read<Tokens>(refreshed);
  EXPECT_NE(tokens.access_token, second.access_token);
  // Besides reading the keys, this call uses the new access token. By the server's rule a spent
  // refresh token is still answered with the same new tokens until one of those is used, so
  // without this call the repeated refresh below would not be refused.
  WrappedKeys wrapped =
      read<WrappedKeys>(client.call("GET", "/v1/keys/wrapped", {}, QByteArray::fromStdString(tokens.access_token)));
  EXPECT_EQ(wrapped.mk_pw, counting_blob(73, 0x60));
  // The refresh token is used up.
  EXPECT_EQ(client.post("/v1/auth/refresh", refreshOf(second.device_id, second.refresh_token, 0x41, nowMs())).status,
            401);
}

// Covers the two sides of a server that asks for no code: malformed bodies still fail, and a
// registration with an empty code goes through.
TEST_F(TestServerTest, RefusesBadlyShapedBodiesAndAnswersWithoutACodeWhenToldSo) {
  server.setCodeRequired(false);
  EXPECT_EQ(client.call("POST", "/v1/auth/otp", R"({"email":"ana@example.com"})").body, R"({"required":false})");
  EXPECT_EQ(server.code(email), "");

  // An unpadded salt, a 31-byte auth key, a refresh without its 64-byte signature: all 400.
  const struct {
    const char *path;
    QByteArray body;
  } bad[] = {
      {"/v1/auth/register", R"({"email":"a@b","otp":"","salt":"EBESExQVFhcYGRobHB0eHw","kdf":{"m_kib":1,"t":1,"p":1},)"
                            R"("auth_key":"","recovery_auth_key":"","wrapped_keys":{},"device":{}})"},
      {"/v1/auth/login", R"({"email":"ana@example.com","auth_key":"ICEiIyQlJicoKSorLC0uLzAxMjM0NTY3ODk6Ozw9Pg==",)"
                         R"("device":{"public_key":"","name":"","platform":"macos"}})"},
      {"/v1/auth/refresh",
       R"({"device_id":"00112233-4455-4677-8899-aabbccddeeff","refresh_token":"x","timestamp_ms":1,"signature":"AA=="})"},
      {"/v1/auth/prelogin", "not json"},
  };
  // No account exists yet, and still the login and the refresh must answer 400 and not 401: the
  // shape of a body is judged before anything is looked up.
  for (const auto &[path, body] : bad) {
    Answer answer = client.call("POST", path, body);
    EXPECT_EQ(answer.status, 400) << path;
    EXPECT_EQ(code(answer), "bad_request") << path;
  }

  RegisterRequest registration = ana_registration("");
  EXPECT_EQ(client.post("/v1/auth/register", registration).status, 200);
  EXPECT_EQ(client.call("POST", "/v1/auth/nowhere", "{}").status, 404);
}

// A refused request is recorded too, so the list holds two entries. The second call's answer is
// not checked, since its token opens nothing; it is sent for its query and its headers.
TEST_F(TestServerTest, RecordsEveryRequestAndRefusesOneWithoutTheClientHeader) {
  Answer refused = client.call("POST", "/v1/auth/prelogin", R"({"email":"x"})", {}, false);
  EXPECT_EQ(refused.status, 400);
  EXPECT_EQ(code(refused), "client_version");
  client.call("GET", "/v1/sync/pull?cursor=7", {}, "token");

  const QList<TestServer::Request> requests = server.requests();
  ASSERT_EQ(requests.size(), 2);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/auth/prelogin");
  EXPECT_EQ(requests[0].body, R"({"email":"x"})");
  // isNull and not isEmpty: header() returns a null array for a header that was absent, which an
  // empty value would not be. The odd spellings here and below check that the name's case does not
  // matter.
  EXPECT_TRUE(requests[0].header("X-Gornbrim-Client").isNull());
  EXPECT_EQ(requests[1].method, "GET");
  EXPECT_EQ(requests[1].path, "/v1/sync/pull");
  EXPECT_EQ(requests[1].query, "cursor=7");
  EXPECT_EQ(requests[1].header("AUTHORIZATION"), "Bearer token");
  EXPECT_EQ(requests[1].header("x-gornbrim-client"), "2");
  server.clearRequests();
  EXPECT_TRUE(server.requests().isEmpty());
}

// One device changes the passphrase, and the other must prove it knows the new one before its
// tokens work again. The second device is given a real key because it signs a refresh; the first
// sends bearer requests only and needs none.
TEST_F(TestServerTest, APassphraseChangeLocksOutTheOtherDevicesUntilTheyConfirm) {
  const TestServer::Device changer = server.createAccount(email, accountKeys());
  const TestServer::Device other = server.addDevice(email, QStringLiteral("macos"), publicKey(0x43));
  EXPECT_EQ(other.index, 2);

  // Starts with a wrong current key, 0x21 where the account has 0x20, so that the first attempt
  // fails on that alone. The corrected request is otherwise the same.
  ChangePassphraseRequest change{.current_auth_key = key<AuthKey>(0x21),
                                 .new_salt = counting_bytes<16>(0x11),
                                 .new_kdf = KdfParams{262144, 10, 4},
                                 .new_auth_key = key<AuthKey>(0x22),
                                 .new_wrapped_mk_pw = counting_bytes<73>(0x61)};
  EXPECT_EQ(code(client.post("/v1/auth/passphrase", change, changer.accessToken)), "invalid_credentials");
  change.current_auth_key = key<AuthKey>(0x20);
  ASSERT_EQ(client.post("/v1/auth/passphrase", change, changer.accessToken).status, 200);
  EXPECT_EQ(server.account(email)->keys.kdf.mKib, 262144);

  Answer lockedOut = client.call("GET", "/v1/keys/wrapped", {}, other.accessToken);
  EXPECT_EQ(lockedOut.status, 401);
  EXPECT_EQ(code(lockedOut), "passphrase_changed");
  // The signature and the token are both good, so the refusal comes from the lock-out itself: a
  // device cannot get round the confirmation by fetching new tokens.
  Answer refresh =
      client.post("/v1/auth/refresh", refreshOf(idOf(other.id), other.refreshToken.toStdString(), 0x43, nowMs()));
  EXPECT_EQ(code(refresh), "passphrase_changed");
  EXPECT_EQ(client.call("GET", "/v1/keys/wrapped", {}, changer.accessToken).status, 200);

  // The old key, 0x20, no longer confirms anything; the new one, 0x22, does.
  EXPECT_EQ(client
                .post("/v1/auth/passphrase/confirm", ConfirmPassphraseRequest{.auth_key = key<AuthKey>(0x20)},
                      other.accessToken)
                .status,
            401);
  EXPECT_EQ(client
                .post("/v1/auth/passphrase/confirm", ConfirmPassphraseRequest{.auth_key = key<AuthKey>(0x22)},
                      other.accessToken)
                .status,
            200);
  // The access token that was refused before the confirmation works again, without a new login or
  // refresh, and brings the master key as wrapped under the new passphrase (0x61, no longer 0x60).
  WrappedKeys keys = read<WrappedKeys>(client.call("GET", "/v1/keys/wrapped", {}, other.accessToken));
  EXPECT_EQ(keys.mk_pw, counting_blob(73, 0x61));
}

// Runs the reset twice: once with the default wait, so that it can be seen pending and be
// cancelled, and once with no wait, so that the vault is gone when the answer comes.
TEST_F(TestServerTest, AVaultResetWaitsCanBeCancelledAndThenTellsEveryDevice) {
  const TestServer::Device device = server.createAccount(email, accountKeys(), publicKey(0x44));
  EXPECT_EQ(client.call("GET", "/v1/account/reset", {}, device.accessToken).body, R"({"delete_at_ms":null})");
  ASSERT_EQ(client.call("POST", "/v1/auth/vault-reset/otp", R"({"email":"ana@example.com"})").status, 200);
  EXPECT_EQ(client.call("POST", "/v1/auth/vault-reset", R"({"email":"ana@example.com","otp":"x"})").status, 401);
  const QByteArray reset = R"({"email":"ana@example.com","otp":")" + server.code(email).toLatin1() + R"("})";
  ASSERT_EQ(client.call("POST", "/v1/auth/vault-reset", reset).status, 200);
  auto status = QJsonDocument::fromJson(client.call("GET", "/v1/account/reset", {}, device.accessToken).body).object();
  EXPECT_GT(status.value("delete_at_ms").toInteger(), QDateTime::currentMSecsSinceEpoch());

  const std::int64_t now = nowMs();
  // The message binds the cancellation to this device and this time, so it is signed by 0x44, the
  // key the account was created with, and carries the same `now` it was signed at.
  const CancelVaultResetRequest cancel{
      .timestamp_ms = now,
      .signature = signer(0x44).sign(cancel_vault_reset_message(idOf(device.id).bytes(), now).span())};
  // A one-byte signature is a malformed body and answers 400; 401 is kept for a signature of the
  // right size that does not verify.
  EXPECT_EQ(
      client.call("POST", "/v1/account/reset/cancel", R"({"timestamp_ms":1,"signature":"AA=="})", device.accessToken)
          .status,
      400);
  EXPECT_EQ(client.post("/v1/account/reset/cancel", cancel, device.accessToken).status, 200);
  EXPECT_FALSE(server.account(email)->deleteAtMs);

  // With no wait the vault goes at once, and every device's tokens then say why.
  server.setVaultResetDelay(std::chrono::milliseconds(0));
  // Each reset needs its code requested first; server.code() then reads the latest one for the
  // address.
  client.call("POST", "/v1/auth/vault-reset/otp", R"({"email":"ana@example.com"})");
  const QByteArray atOnce = R"({"email":"ana@example.com","otp":")" + server.code(email).toLatin1() + R"("})";
  ASSERT_EQ(client.call("POST", "/v1/auth/vault-reset", atOnce).status, 200);
  Answer gone = client.call("GET", "/v1/keys/wrapped", {}, device.accessToken);
  EXPECT_EQ(gone.status, 401);
  EXPECT_EQ(code(gone), "vault_reset");
  // The refresh is correctly signed by a device whose account no longer exists. It must still
  // learn why, so the server has to remember the device's tokens beyond the vault.
  EXPECT_EQ(code(client.post("/v1/auth/refresh",
                             refreshOf(idOf(device.id), device.refreshToken.toStdString(), 0x44, nowMs()))),
            "vault_reset");
  EXPECT_FALSE(server.account(email));
}

// Follows one account through recovery, a passphrase reset by the recovered device and deletion.
// The auth key moves from 0x20 to 0x21 on recovery and to 0x23 on the reset, and each later check
// relies on the newest one.
TEST_F(TestServerTest, RecoveryAndDeletionCheckTheirKeys) {
  server.createAccount(email, accountKeys());
  const TestServer::Device other = server.addDevice(email);
  EXPECT_EQ(client
                .post("/v1/auth/recover/start",
                      RecoverStartRequest{.email = email, .recovery_auth_key = key<RecoveryAuthKey>(0x31)})
                .status,
            401);
  WrappedKeys keys = read<WrappedKeys>(client.post(
      "/v1/auth/recover/start", RecoverStartRequest{.email = email, .recovery_auth_key = key<RecoveryAuthKey>(0x30)}));
  EXPECT_EQ(keys.mk_rk, counting_blob(73, 0x70));
  Session session =
      read<Session>(client.post("/v1/auth/recover", RecoverRequest{.email = email,
                                                                   .recovery_auth_key = key<RecoveryAuthKey>(0x30),
                                                                   .new_salt = counting_bytes<16>(0x11),
                                                                   .new_kdf = KdfParams{65536, 3, 1},
                                                                   .new_auth_key = key<AuthKey>(0x21),
                                                                   .new_wrapped_mk_pw = counting_bytes<73>(0x61),
                                                                   .device = device(0x42)}));
  // Index 3, after the account's first device and `other`. Recovery adds a device and does not
  // take over an existing one.
  EXPECT_EQ(session.device_index, 3);
  EXPECT_EQ(session.wrapped_keys.mk_pw, counting_blob(73, 0x61));
  // Recovery sets a new passphrase, so for the remaining devices it acts like a passphrase change
  // and locks them out until they confirm.
  EXPECT_EQ(code(client.call("GET", "/v1/keys/wrapped", {}, other.accessToken)), "passphrase_changed");

  const QByteArray token = QByteArray::fromStdString(session.access_token);
  const std::int64_t now = nowMs();
  // The start request makes the server send a code, so it must come before server.code() is read
  // for the reset below.
  const ResetStartRequest start{
      .timestamp_ms = now, .signature = signer(0x42).sign(reset_start_message(session.device_id.bytes(), now).span())};
  EXPECT_EQ(client.post("/v1/auth/passphrase/reset/start", start, token).status, 200);
  ResetPassphraseRequest reset{.otp = server.code(email).toStdString(),
                               .new_salt = counting_bytes<16>(0x12),
                               .new_kdf = KdfParams{65536, 3, 1},
                               .new_auth_key = key<AuthKey>(0x23),
                               .new_wrapped_mk_pw = counting_bytes<73>(0x62),
                               .mk_key_id = counting_key_id(0x90),
                               .timestamp_ms = now,
                               .signature = {}};
  // Signed last, since the message is built from the finished fields of `reset` itself; a field
  // changed after this line would no longer match. It covers the vault, the device, the time, the
  // salt, the KDF settings, both new keys and the key id, but not the e-mailed code.
  reset.signature = signer(0x42).sign(reset_message(session.vault_id.bytes(), session.device_id.bytes(), now,
                                                    reset.new_salt, reset.new_kdf, reset.new_auth_key.bytes(),
                                                    reset.new_wrapped_mk_pw, reset.mk_key_id.bytes())
                                          .span());
  EXPECT_EQ(client.post("/v1/auth/passphrase/reset", reset, token).status, 200);
  EXPECT_EQ(server.account(email)->keys.authKey, bytes(counting_bytes<32>(0x23)));

  // 0x21 was the right key until the reset a few lines up replaced it. The token is still the one
  // from the recovery, so the reset left the session of the device that made it alive.
  EXPECT_EQ(client.post("/v1/account/delete", DeleteAccountRequest{.auth_key = key<AuthKey>(0x21)}, token).status, 401);
  EXPECT_EQ(client.post("/v1/account/delete", DeleteAccountRequest{.auth_key = key<AuthKey>(0x23)}, token).status, 200);
  EXPECT_FALSE(server.account(email));
  EXPECT_EQ(client.call("GET", "/v1/keys/wrapped", {}, token).status, 401);
}

// ---- Sync -----------------------------------------------------------------------------------

RecordId rid(int n) {
  // Pads n to twelve decimal digits: rid(5) is 00000000-0000-4000-8000-000000000005. The 4 and the
  // 8 give it the form of a random (version 4) UUID.
  return gornbrim::testing::record_id(
      QStringLiteral("00000000-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')).toStdString());
}
QUuid quuid(const RecordId &id) { return QUuid::fromString(QString::fromStdString(id.fmt())); }

// A record to push, with everything derived from its arguments. Odd n sits in list rid(1000) and
// even n in none, so both cases occur. The blob starts at n + base, so successive versions differ:
// pushed(2, 0) starts at 2 and pushed(2, 1) at 3. A base of 0 means a record the server does not
// have yet.
PushRecord pushed(int n, std::uint64_t base, std::size_t size = 40, std::uint8_t keyStart = 0x90) {
  return PushRecord{.record_id = rid(n),
                    .list_id = n % 2 ? std::optional(rid(1000)) : std::nullopt,
                    .key_id = counting_key_id(keyStart),
                    .base_version = base,
                    .blob = counting_blob(size, static_cast<std::uint8_t>(n + base))};
}

// A record as another device's push leaves it; storeRecord gives the version and seq.
TestServer::StoredRecord stored(int n, QByteArray blob) {
  return {.recordId = quuid(rid(n)),
          .listId = std::nullopt,
          .keyId = bytes(counting_key_id(0x90).bytes()),
          .version = 0,
          .seq = 0,
          .blob = std::move(blob)};
}

// Adds one account with one device and short forms of push and pull that use its access token. The
// device has no known public key, which is enough here because sync calls carry a bearer and no
// signature.
class SyncTest : public TestServerTest {
 protected:
  void SetUp() override {
    device = server.createAccount(email, accountKeys());
    vault = server.account(email)->vaultId;
  }
  Answer push(std::vector<PushRecord> records) {
    return client.post("/v1/sync/push", PushRequest{std::move(records)}, device.accessToken);
  }
  Answer pull(std::uint64_t cursor) {
    return client.call("GET", QStringLiteral("/v1/sync/pull?cursor=%1").arg(cursor), {}, device.accessToken);
  }
  TestServer::Device device;
  QUuid vault;
};

// Versions count per record and seqs per vault. Two new records take seqs 1 and 2, and the results
// come back in the order of the request.
TEST_F(SyncTest, APushIsStoredUnderTheNextVersionOrAnsweredWithTheCurrentCopy) {
  PushResponse first = read<PushResponse>(push({pushed(1, 0), pushed(2, 0)}));
  ASSERT_EQ(first.results.size(), 2u);
  const auto &accepted = std::get<Accepted>(first.results[1]);
  EXPECT_EQ(accepted.record_id, rid(2));
  EXPECT_EQ(accepted.version, 1u);
  EXPECT_EQ(accepted.seq, 2u);

  // Record 1 is stale (its base is 0, the server holds 1); record 2 moves on to version 2.
  PushResponse second = read<PushResponse>(push({pushed(1, 0, 50), pushed(2, 1, 60)}));
  ASSERT_EQ(second.results.size(), 2u);
  // The conflict carries the server's copy, not the rejected one: its blob is the 40-byte one of
  // the first push, while the stale push sent 50 bytes.
  const auto &conflict = std::get<Conflict>(second.results[0]);
  EXPECT_EQ(conflict.current.record_id, rid(1));
  EXPECT_EQ(conflict.current.list_id, rid(1000));
  EXPECT_EQ(conflict.current.version, 1u);
  EXPECT_EQ(conflict.current.seq, 1u);
  EXPECT_EQ(conflict.current.key_id, counting_key_id(0x90));
  EXPECT_EQ(conflict.current.blob, pushed(1, 0).blob);
  EXPECT_EQ(std::get<Accepted>(second.results[1]).version, 2u);
  // Seq 3 and not 4, because the conflict beside it used none. A conflict also does not hold back
  // the rest of its push.
  EXPECT_EQ(std::get<Accepted>(second.results[1]).seq, 3u);

  const QList<TestServer::StoredRecord> records = server.records(vault);
  ASSERT_EQ(records.size(), 2);
  // The list is in seq order: record 1 kept seq 1, and record 2 moved from 2 to 3.
  EXPECT_EQ(records[1].recordId, quuid(rid(2)));
  EXPECT_EQ(records[1].version, 2u);
  EXPECT_FALSE(records[1].listId);
  EXPECT_EQ(records[1].blob, bytes(pushed(2, 1, 60).blob.span()));
  EXPECT_EQ(server.seq(vault), 3u);

  // A base version for a record the server never had has no current copy to answer with.
  EXPECT_EQ(code(push({pushed(3, 4)})), "unknown_record");
  EXPECT_EQ(push({pushed(1, 0)}).status, 200);  // the bearer still works after a refused push
  EXPECT_EQ(client.call("POST", "/v1/sync/push", R"({"records":[{"record_id":"x"}]})", device.accessToken).status, 400);
  // The token is refused before the body, which holds no records, is judged, so the answer is 401.
  EXPECT_EQ(client.call("POST", "/v1/sync/push", "{}", "not-a-token").status, 401);
}

// Shows two refusals that cover the push as a whole, unlike a conflict, which concerns one record.
TEST_F(SyncTest, ARetiredKeyOrTheQuotaRefusesThePushWhole) {
  server.retireKeyId(vault, bytes(counting_key_id(0x91).bytes()));
  // Record 1 alone would be accepted, as its key id 0x90 is in use. Record 2's key, 0x91, is
  // retired and takes both down, so the vault stays empty.
  Answer retired = push({pushed(1, 0), pushed(2, 0, 40, 0x91)});
  EXPECT_EQ(retired.status, 409);
  EXPECT_EQ(code(retired), "key_retired");
  EXPECT_TRUE(server.records(vault).isEmpty());

  server.setQuotaBytes(100);
  EXPECT_EQ(push({pushed(1, 0, 60)}).status, 200);
  // The vault holds 60 of 100 bytes. 30 more would fit on their own (90), but 30 and 20 make 110,
  // so neither is stored.
  Answer full = push({pushed(2, 0, 30), pushed(4, 0, 20)});
  EXPECT_EQ(full.status, 507);
  EXPECT_EQ(server.records(vault).size(), 1);
  // Replacing a record counts its new size only.
  EXPECT_EQ(push({pushed(1, 1, 100)}).status, 200);
}

TEST_F(SyncTest, PullsPageInSeqOrderAndStartAgainWhenAsked) {
  // Record 5 gets seq 1, 3 gets 2, 9 gets 3, 1 gets 4 and 7 gets 5. Storing 3 once more moves it
  // to seq 6 as version 2 and leaves seq 2 empty, so a pull must give it once, at the end. The ids
  // are out of order to tell seq order from id order.
  for (int n : {5, 3, 9, 1, 7}) server.storeRecord(vault, stored(n, QByteArray(10, char(n))));
  server.storeRecord(vault, stored(3, "again"));
  server.setPageSize(2);

  std::vector<std::pair<RecordId, std::uint64_t>> seen;
  std::uint64_t cursor = 0;
  int pages = 0;
  // With two records a page the pulls bring seqs 1 and 3, then 4 and 5, then 6, which makes three
  // pages. The limit of ten ends the loop if has_more should stay true.
  for (bool more = true; more && pages < 10; ++pages) {
    PullResponse response = read<PullResponse>(pull(cursor));
    ASSERT_TRUE(std::holds_alternative<PullPage>(response));
    const PullPage &page = std::get<PullPage>(response);
    EXPECT_LE(page.records.size(), 2u);
    for (const StoredRecord &record : page.records) {
      EXPECT_GT(record.seq, cursor);
      seen.emplace_back(record.record_id, record.version);
    }
    cursor = page.cursor;
    more = page.has_more;
  }
  EXPECT_EQ(pages, 3);
  EXPECT_EQ(cursor, 6u);
  const std::vector<std::pair<RecordId, std::uint64_t>> expected{
      {rid(5), 1}, {rid(9), 1}, {rid(1), 1}, {rid(7), 1}, {rid(3), 2}};
  EXPECT_EQ(seen, expected);

  // With nothing newer, the page hands back the cursor it was given, so a client can store the
  // cursor of any page as it comes.
  PullPage empty = std::get<PullPage>(read<PullResponse>(pull(6)));
  EXPECT_TRUE(empty.records.empty());
  EXPECT_EQ(empty.cursor, 6u);
  EXPECT_FALSE(empty.has_more);

  server.requireResync();
  EXPECT_TRUE(std::holds_alternative<ResyncRequired>(read<PullResponse>(pull(6))));
  EXPECT_TRUE(std::holds_alternative<PullPage>(read<PullResponse>(pull(6))));        // once only
  // The vault's newest seq is 6, so a cursor of 7 can only come from another state of the vault;
  // the client is told to start over and not given an empty page.
  EXPECT_TRUE(std::holds_alternative<ResyncRequired>(read<PullResponse>(pull(7))));  // past the newest
  EXPECT_EQ(client.call("GET", "/v1/sync/pull?cursor=-1", {}, device.accessToken).status, 400);
}

// A live socket with its frames collected.
struct Live {
  QWebSocket socket;
  QStringList frames;
  // open() returns at once. Frames arrive only while the test's event loop runs, so tests wait
  // with qWaitFor and watch server.liveSockets() to learn that the server has taken the socket in.
  explicit Live(const QUrl &server, const QByteArray &token) {
    // Connected before open(), so the first frame cannot be missed. The lambda holds `this`, so a
    // Live has to stay where it was made.
    QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                     [this](const QString &frame) { frames.append(frame); });
    QUrl url = server;
    url.setScheme(QStringLiteral("ws"));
    url.setPath(QStringLiteral("/v1/sync/ws"));
    QNetworkRequest request(url);
    request.setRawHeader("x-gornbrim-client", "2");
    if (!token.isEmpty()) request.setRawHeader("authorization", "Bearer " + token);
    socket.open(request);
  }
};

TEST_F(SyncTest, TheLiveSocketSendsTheNewestSeqAfterEachAcceptedPush) {
  Live live(server.url(), device.accessToken);
  // The socket must be known to the server before the push, or the frame for that push could be
  // sent before there is anyone to receive it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault) == 1; }, kWait));
  ASSERT_EQ(push({pushed(1, 0), pushed(2, 0)}).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return live.frames.size() == 1; }, kWait));
  // One frame for a push of two records, naming the later seq.
  EXPECT_EQ(live.frames[0], R"({"seq":2})");

  push({pushed(1, 0)});  // a conflict alone sends nothing
  server.storeRecord(vault, stored(8, "x"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return live.frames.size() == 2; }, kWait));
  // Frames keep their order, so had the conflict sent one it would stand here in place of the
  // frame for seq 3. This settles the point without waiting for something not to happen.
  EXPECT_EQ(live.frames[1], R"({"seq":3})");

  // Another vault's push reaches only that vault's sockets.
  const TestServer::Device stranger = server.createAccount("bo@example.com", accountKeys());
  Live theirs(server.url(), stranger.accessToken);
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return server.liveSockets(server.account("bo@example.com")->vaultId) == 1; }, kWait));
  ASSERT_EQ(client.post("/v1/sync/push", PushRequest{{pushed(4, 0)}}, stranger.accessToken).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return theirs.frames.size() == 1; }, kWait));
  // Each vault counts its own seqs, so the stranger's first record is 1 although the other vault
  // has reached 3.
  EXPECT_EQ(theirs.frames[0], R"({"seq":1})");
  EXPECT_EQ(live.frames.size(), 2);

  live.socket.close();
  EXPECT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault) == 0; }, kWait));
}

// The request comes from one device, but the account's other device has to be told as well, so
// both sockets must close with the reason.
TEST_F(SyncTest, DeletingTheAccountClosesTheLiveSocketsOfAllItsDevices) {
  const TestServer::Device other = server.addDevice(email);
  Live mine(server.url(), device.accessToken), theirs(server.url(), other.accessToken);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault) == 2; }, kWait));
  ASSERT_EQ(client.post("/v1/account/delete", DeleteAccountRequest{.auth_key = key<AuthKey>(0x20)}, device.accessToken)
                .status,
            200);
  for (Live *live : {&mine, &theirs}) {
    ASSERT_TRUE(QTest::qWaitFor([&] { return live->socket.state() == QAbstractSocket::UnconnectedState; }, kWait));
    EXPECT_EQ(live->socket.closeReason(), "account_deleted");
  }
  EXPECT_EQ(server.liveSockets(vault), 0);
}

// The server accepts the WebSocket and then closes it with a policy code and a reason. A fresh
// QWebSocket reports the normal close code, so waiting for the policy code cannot succeed too
// early.
TEST_F(SyncTest, TheLiveSocketClosesWithoutAValidBearer) {
  for (const QByteArray &token : {QByteArray(), QByteArray("wrong")}) {
    Live live(server.url(), token);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return live.socket.closeCode() == QWebSocketProtocol::CloseCodePolicyViolated; }, kWait));
    EXPECT_EQ(live.socket.closeReason(), "unauthorized");
    EXPECT_EQ(server.liveSockets(vault), 0);
  }
}

// One push on a connection of its own, read byte by byte as it came: QNetworkAccessManager would
// quietly send a request again whose connection closed before an answer.
struct RawAnswer {
  int status = 0;      // 0 when no status line came
  QByteArray body;     // what came of the body
  bool whole = false;  // the body reached its Content-Length
  qint64 millis = 0;
};

// Writes the request by hand and sends it exactly once, so one push uses up exactly one fault and
// a lost or cut answer can be seen as it arrived.
RawAnswer rawPush(const QUrl &server, const QByteArray &token, const PushRequest &request) {
  const QByteArray body = QByteArray::fromStdString(encode(request).value_or(""));
  QTcpSocket socket;
  QElapsedTimer timer;
  timer.start();
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(server.port()));
  // Written before the connection stands; QTcpSocket keeps the bytes and sends them once it does.
  // Content-Length counts the bytes of the encoded body.
  socket.write("POST /v1/sync/push HTTP/1.1\r\nHost: 127.0.0.1\r\nx-gornbrim-client: 2\r\nAuthorization: Bearer " +
               token + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
               "\r\n\r\n" + body);
  QByteArray received;
  RawAnswer answer;
  // Reads the answer anew from all that has come so far, and is true once the body is complete. It
  // can be called after every arrival because it keeps nothing between calls but `answer`.
  auto parse = [&] {
    const qsizetype end = received.indexOf("\r\n\r\n");
    if (end < 0) return false;
    const QList<QByteArray> lines = received.left(end).split('\n');
    // "HTTP/1.1 200 OK" splits at the spaces into three parts and the second is the status.
    // value() gives an empty array for a missing part, which toInt() turns into 0.
    answer.status = lines.value(0).split(' ').value(1).toInt();
    // -1 stands for no Content-Length. Such an answer never counts as whole, since nothing tells a
    // complete body from one that stopped early.
    qsizetype length = -1;
    for (const QByteArray &line : lines) {
      // "content-length:" has 15 characters, so the number starts there; trimmed() drops the space
      // before it and the carriage return that splitting at the line feed left behind.
      if (line.toLower().startsWith("content-length:")) length = line.mid(15).trimmed().toLongLong();
    }
    answer.body = received.mid(end + 4);
    answer.whole = length >= 0 && answer.body.size() >= length;
    return answer.whole;
  };
  // Two things end the wait: a whole answer, or a closed connection. A dropped or cut answer never
  // becomes whole, so without the second condition those pushes would last the full bound.
  const bool settled = QTest::qWaitFor(
      [&] {
        received += socket.readAll();
        return parse() || socket.state() == QAbstractSocket::UnconnectedState;
      },
      kWait);
  received += socket.readAll();
  parse();
  answer.millis = timer.elapsed();
  if (!settled) ADD_FAILURE() << "the push neither ended nor closed";
  return answer;
}

// Queues six faults on one path and pushes until they are used up: two drops, a status for two
// requests, a cut, a delay and a rewrite. The seq after each push tells whether the server applied
// it, so the order of the pushes must follow the order of the faults.
TEST_F(SyncTest, FaultsActOnTheirPathForTheirCountInTurn) {
  server.addFault("/v1/sync/push", TestServer::Fault::dropBeforeApply());
  server.addFault("/v1/sync/push", TestServer::Fault::dropAfterApply());
  server.addFault("/v1/sync/push", TestServer::Fault::answer(503, R"({"code":"busy"})", 2));
  server.addFault("/v1/sync/push", TestServer::Fault::cutBody());
  server.addFault("/v1/sync/push", TestServer::Fault::delayed(std::chrono::milliseconds(300)));
  server.addFault("/v1/sync/push",
                  TestServer::Fault::rewritten([](const QByteArray &body) { return body + " trailing"; }));
  // Hides the fixture's push() on purpose: this one goes through rawPush. The last line of the
  // test calls this->push to get the fixture's again.
  auto push = [&](int n) { return rawPush(server.url(), device.accessToken, PushRequest{{pushed(n, 0)}}); };

  // Another path is not touched.
  EXPECT_EQ(pull(0).status, 200);

  RawAnswer dropped = push(1);
  EXPECT_EQ(dropped.status, 0);
  EXPECT_EQ(server.seq(vault), 0u);

  // The same record with the same base once more. It is accepted because the drop before it
  // applied nothing; this time the push counts and only the answer is lost.
  RawAnswer lost = push(1);
  EXPECT_EQ(lost.status, 0);
  EXPECT_EQ(server.seq(vault), 1u);  // applied, though nobody heard

  for (int i = 0; i < 2; ++i) {
    RawAnswer busy = push(2);
    EXPECT_EQ(busy.status, 503);
    EXPECT_EQ(busy.body, R"({"code":"busy"})");
  }
  EXPECT_EQ(server.seq(vault), 1u);

  // Record 2 again, after two answers of 503 that stored nothing. The status line and the start of
  // the body arrive, but fewer bytes than Content-Length announced, so whole stays false while the
  // seq has moved to 2.
  RawAnswer cut = push(2);
  EXPECT_EQ(cut.status, 200);
  EXPECT_FALSE(cut.whole);
  EXPECT_TRUE(cut.body.startsWith(R"({"results":[)"));
  EXPECT_EQ(server.seq(vault), 2u);

  RawAnswer late = push(3);
  // The clock in rawPush starts before connecting, so the time measured includes the whole delay
  // of 300 ms.
  EXPECT_GE(late.millis, 300);
  ASSERT_TRUE(late.whole);
  EXPECT_EQ(std::get<Accepted>(read<PushResponse>({.status = late.status, .body = late.body}).results.at(0)).seq, 3u);

  RawAnswer rewritten = push(4);
  // The rewritten answer is whole, so its Content-Length was worked out after the rewrite. The
  // fault is in the text alone, and only the JSON reader can notice it.
  EXPECT_TRUE(rewritten.whole);
  EXPECT_TRUE(rewritten.body.endsWith("} trailing"));
  EXPECT_FALSE(decode<PushResponse>(rewritten.body.toStdString()));  // trailing text fails the read
  EXPECT_EQ(server.seq(vault), 4u);

  // Every fault is used up.
  EXPECT_EQ(std::get<Accepted>(read<PushResponse>(this->push({pushed(5, 0)})).results.at(0)).seq, 5u);
}

TEST_F(SyncTest, ADroppedConnectionFailsTheCallOfAnHttpClientThatGivesUp) {
  // QNetworkAccessManager sends again on a closed connection; enough drops fail it in the end.
  server.addFault("/v1/sync/push", TestServer::Fault::dropBeforeApply(10));
  Answer dropped = push({pushed(1, 0)});
  EXPECT_NE(dropped.error, QNetworkReply::NoError);
  // Still 0, so none of the client's own repeats got through to the vault either.
  EXPECT_EQ(server.seq(vault), 0u);
}

// ---- Lifetime -------------------------------------------------------------------------------

// The ids of this process's threads that carry the server's thread name. A thread that a server
// thread starts inherits the name, and Qt's pools keep such threads for a while: tests compare ids.
QSet<QString> serverThreads() {
  // Linux lists a process's threads as directories under /proc/self/task, named by thread id, each
  // with the thread's name in comm. A thread may end between the listing and the open; the open
  // then fails and the thread is left out.
  QSet<QString> ids;
  const QDir tasks(QStringLiteral("/proc/self/task"));
  for (const QString &task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
    QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
    if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "test-server") ids.insert(task);
  }
  return ids;
}

// True only when the system reports that nobody listens on the port. A connection that succeeds,
// another kind of error or no outcome within the bound all give false.
bool refused(const QUrl &url) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(url.port()));
  // connectToHost takes the socket out of the unconnected state at once, so being unconnected here
  // means that the attempt has failed, not that it has yet to begin.
  if (!QTest::qWaitFor(
          [&] {
            return socket.state() == QAbstractSocket::UnconnectedState ||
                   socket.state() == QAbstractSocket::ConnectedState;
          },
          kWait)) {
    return false;
  }
  return socket.state() == QAbstractSocket::UnconnectedState &&
         socket.error() == QAbstractSocket::ConnectionRefusedError;
}

// Tries the reset start with one thing wrong at a time, ending with a correct request to show that
// the others failed for the reason named. A refresh is then checked the same way.
TEST_F(TestServerTest, SignedRequestsPassOnlyWithTheDevicesKeyOverTheirOwnFieldsInsideTheWindow) {
  const TestServer::Device device = server.createAccount(email, accountKeys(), publicKey(0x45));
  const RecordId id = idOf(device.id);
  const std::int64_t now = nowMs();
  const std::int64_t window = std::chrono::milliseconds(TestServer::signatureWindow).count();
  // Takes the time that is signed and the time that is sent apart, so a case can make them differ.
  // Equal times and the key 0x45 give a valid request.
  const auto startSigned = [&](std::uint8_t key, std::int64_t signedAt, std::int64_t sentAt) {
    return ResetStartRequest{.timestamp_ms = sentAt,
                             .signature = signer(key).sign(reset_start_message(id.bytes(), signedAt).span())};
  };
  // The window is five minutes, or 300000 ms, and the two late and early cases lie a further
  // minute outside it. For the time in the future that minute is needed: the server's clock moves
  // on while the test runs, and a time just past the edge would slip inside.
  const struct {
    const char *what;
    ResetStartRequest request;
    int status;
  } cases[] = {
      {"another device's key", startSigned(0x46, now, now), 401},
      {"a time other than the one signed", startSigned(0x45, now, now + 1), 401},
      {"before the window", startSigned(0x45, now - window - 60000, now - window - 60000), 401},
      {"after the window", startSigned(0x45, now + window + 60000, now + window + 60000), 401},
      {"the device's key now", startSigned(0x45, now, now), 200},
  };
  for (const auto &c : cases) {
    Answer answer = client.post("/v1/auth/passphrase/reset/start", c.request, device.accessToken);
    EXPECT_EQ(answer.status, c.status) << c.what;
    if (c.status == 401) {
      EXPECT_EQ(code(answer), "bad_signature") << c.what;
    }
  }
  // A refresh signed over another token than the one it sends.
  RefreshRequest refresh = refreshOf(id, "other-token", 0x45, now);
  // The genuine token is put in after signing, so the token is valid and only the signature can be
  // the cause of the refusal.
  refresh.refresh_token = device.refreshToken.toStdString();
  EXPECT_EQ(code(client.post("/v1/auth/refresh", refresh)), "bad_signature");
  // The same token, signed properly, still works: a refresh with a bad signature does not spend
  // it.
  EXPECT_EQ(client.post("/v1/auth/refresh", refreshOf(id, device.refreshToken.toStdString(), 0x45, now)).status, 200);
}

TEST_F(TestServerTest, ListsDevicesWithTheirLastSyncAndKeepsEachOnesPushToken) {
  const TestServer::Device first = server.createAccount(email, accountKeys(), publicKey(0x47));
  const TestServer::Device second = server.addDevice(email, QStringLiteral("ios"), publicKey(0x48));
  // The second device pulls and the first does not, so the list below must show a last sync time
  // for the second alone; asking for the device list does not count as a sync.
  ASSERT_EQ(client.call("GET", "/v1/sync/pull?cursor=0", {}, second.accessToken).status, 200);

  Answer listed = client.call("GET", "/v1/devices", {}, first.accessToken);
  ASSERT_EQ(listed.status, 200);
  auto devices = decode<DeviceList>(listed.body.toStdString());
  ASSERT_TRUE(devices) << listed.body.toStdString();
  ASSERT_EQ(devices->size(), 2u);
  EXPECT_EQ((*devices)[0].device_id, idOf(first.id));
  EXPECT_EQ((*devices)[0].public_key, Blob(std::span<const std::uint8_t>(signer(0x47).public_key())));
  EXPECT_FALSE((*devices)[0].last_sync_ms);
  EXPECT_EQ((*devices)[1].device_index, 2);
  EXPECT_EQ((*devices)[1].platform, Platform::Ios);
  ASSERT_TRUE((*devices)[1].last_sync_ms);
  EXPECT_LE(*(*devices)[1].last_sync_ms, QDateTime::currentMSecsSinceEpoch());

  // A provider without its token is refused, so a device cannot end up with half a registration.
  EXPECT_EQ(client.call("PUT", "/v1/devices/push-token", R"({"provider":"apns"})", first.accessToken).status, 400);
  ASSERT_EQ(
      client.call("PUT", "/v1/devices/push-token", R"({"provider":"apns","token":"0a1b"})", first.accessToken).status,
      200);
  EXPECT_EQ(server.account(email)->devices[0].pushToken, "0a1b");
  EXPECT_EQ(server.account(email)->devices[0].pushProvider, "apns");
  // The token is kept with the device whose bearer sent it; the other device of the account has
  // none.
  EXPECT_TRUE(server.account(email)->devices[1].pushToken.isEmpty());
  ASSERT_EQ(client.call("DELETE", "/v1/devices/push-token", {}, first.accessToken).status, 200);
  EXPECT_TRUE(server.account(email)->devices[0].pushToken.isEmpty());
  EXPECT_EQ(client.call("GET", "/v1/devices", {}, "nobody").status, 401);
}

// Sends every refused form of a revocation first and checks that nothing changed, then a good one,
// then what it did to the devices, the wrapped keys, the keyring, the sockets and the retired
// keys.
TEST_F(TestServerTest, ARevocationChecksItsAuthKeyKeyringAndVersionThenShutsTheDeviceAndItsKeysOut) {
  const TestServer::Device keeper = server.createAccount(email, accountKeys());
  const TestServer::Device revoked = server.addDevice(email);
  const QUuid vault = server.account(email)->vaultId;
  const RecordId keyring = gornbrim::testing::record_id("6b657972-696e-4000-8000-6b657972696e");
  // A revocation that succeeds when authStart is 0x20 and base is the keyring's current version.
  // Its keyring is under key id 0xa0, and it retires 0x90 and 0x91.
  const auto revokeRequest = [&](std::uint8_t authStart, std::uint64_t base) {
    return RevokeRequest{.auth_key = key<AuthKey>(authStart),
                         .wrapped_keys = {.mk_pw = counting_blob(73, 0x64), .mk_rk = counting_blob(73, 0x74)},
                         .keyring = PushRecord{.record_id = keyring,
                                               .list_id = std::nullopt,
                                               .key_id = counting_key_id(0xa0),
                                               .base_version = base,
                                               .blob = counting_blob(313, 0xb0)},
                         .retired_key_ids = {counting_key_id(0x90), counting_key_id(0x91)}};
  };
  const QString path = "/v1/devices/" + revoked.id.toString(QUuid::WithoutBraces) + "/revoke";
  // The keyring the account had, at version 1.
  ASSERT_EQ(client.post("/v1/sync/push", PushRequest{{revokeRequest(0x20, 0).keyring}}, keeper.accessToken).status,
            200);

  EXPECT_EQ(code(client.post(path, revokeRequest(0x21, 1), keeper.accessToken)), "invalid_credentials");
  // The keyring is at version 1 by now, so a base of 0 is stale, and the revocation is refused as
  // a whole, unlike a stale record in a push.
  EXPECT_EQ(client.post(path, revokeRequest(0x20, 0), keeper.accessToken).status, 409);
  // The keyring goes only under its own record id, and never under a retired key.
  server.retireKeyId(vault, bytes(counting_key_id(0x80).bytes()));
  const struct {
    const char *what;
    std::function<void(RevokeRequest &)> change;
    int status;
    const char *code;
  } refusals[] = {
      {"another record id", [](RevokeRequest &r) { r.keyring.record_id = rid(7); }, 400, "bad_request"},
      {"a key id the vault retired", [](RevokeRequest &r) { r.keyring.key_id = counting_key_id(0x80); }, 409,
       "key_retired"},
      {"a key id it retires itself", [](RevokeRequest &r) { r.keyring.key_id = counting_key_id(0x91); }, 409,
       "key_retired"},
  };
  // Each case starts from a request that would pass and changes one field, so the answer can be
  // put down to that field.
  for (const auto &r : refusals) {
    RevokeRequest request = revokeRequest(0x20, 1);
    r.change(request);
    Answer answer = client.post(path, request, keeper.accessToken);
    EXPECT_EQ(answer.status, r.status) << r.what;
    EXPECT_EQ(code(answer), r.code) << r.what;
  }
  EXPECT_EQ(client
                .post("/v1/devices/" + QUuid::createUuid().toString(QUuid::WithoutBraces) + "/revoke",
                      revokeRequest(0x20, 1), keeper.accessToken)
                .status,
            404);
  EXPECT_EQ(server.account(email)->devices.size(), 2);
  ASSERT_EQ(server.records(vault).size(), 1);
  // Still two devices and a keyring at version 1: none of the refusals above left a trace.
  EXPECT_EQ(server.records(vault)[0].version, 1u);

  // The revoked device's live socket closes; the keeper's stays and hears of the new keyring.
  Live kept(server.url(), keeper.accessToken), closed(server.url(), revoked.accessToken);
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.liveSockets(vault) == 2; }, kWait));
  ASSERT_EQ(client.post(path, revokeRequest(0x20, 1), keeper.accessToken).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return closed.socket.state() == QAbstractSocket::UnconnectedState; }, kWait));
  EXPECT_EQ(closed.socket.closeReason(), "device_revoked");
  // The new keyring is stored like any pushed record, so the device that stays gets a frame and
  // can pull it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return kept.frames.size() == 1; }, kWait));
  EXPECT_EQ(server.liveSockets(vault), 1);

  const auto account = server.account(email);
  ASSERT_EQ(account->devices.size(), 1);
  EXPECT_EQ(account->keys.mkPw, bytes(counting_bytes<73>(0x64)));
  EXPECT_EQ(account->keys.mkRk, bytes(counting_bytes<73>(0x74)));
  const auto records = server.records(vault);
  ASSERT_EQ(records.size(), 1);
  EXPECT_EQ(records[0].version, 2u);
  EXPECT_EQ(records[0].blob, bytes(counting_bytes<313>(0xb0)));

  Answer shut = client.call("GET", "/v1/sync/pull?cursor=0", {}, revoked.accessToken);
  EXPECT_EQ(shut.status, 401);
  EXPECT_EQ(code(shut), "device_revoked");
  // 0x91 was a usable key id until the revocation listed it as retired. The push after this one,
  // under 0x92, shows that other key ids still go through.
  Answer retired = client.post("/v1/sync/push", PushRequest{{pushed(1, 0, 40, 0x91)}}, keeper.accessToken);
  EXPECT_EQ(retired.status, 409);
  EXPECT_EQ(code(retired), "key_retired");
  EXPECT_EQ(client.post("/v1/sync/push", PushRequest{{pushed(1, 0, 40, 0x92)}}, keeper.accessToken).status, 200);
  ASSERT_TRUE(QTest::qWaitFor([&] { return kept.frames.size() == 2; }, kWait));
  // Checked only after the keeper has received the frame of the later push, so the closed socket
  // has had its chance to receive something and did not.
  EXPECT_TRUE(closed.frames.isEmpty());
}

TEST(TestServerLifetime, TwoRunAtOnceApartAndLeaveNoThreadOrPortBehind) {
  const QSet<QString> before = serverThreads();
  QSet<QString> started;
  QUrl first, second;
  {
    TestServer a, b;
    first = a.url();
    second = b.url();
    EXPECT_EQ(first.host(), "127.0.0.1");
    EXPECT_NE(first.port(), second.port());
    EXPECT_GT(first.port(), 0);
    // Only the threads that are new since `before` count, since threads of earlier tests with the
    // same name may still be ending. The check after the block follows these ids for the same
    // reason.
    started = serverThreads() - before;
    EXPECT_EQ(started.size(), 2);
    a.createAccount(email, accountKeys());
    EXPECT_TRUE(a.account(email));
    // Each server has a model of its own, so an account made on one is unknown to the other.
    EXPECT_FALSE(b.account(email));
    EXPECT_FALSE(refused(first));
    EXPECT_FALSE(refused(second));
  }
  // QThread::wait returns when the thread's function has; the system thread ends a moment later.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !serverThreads().intersects(started); }, kWait));
  EXPECT_TRUE(refused(first));
  EXPECT_TRUE(refused(second));
}

TEST(TestServerLifetime, StopsByItselfAtItsCap) {
  // Atomic because the callback runs on the server's thread while the test reads it. It is
  // declared before the server, so it still exists while the server is being destroyed.
  std::atomic<int> calls{0};
  TestServer server({.cap = std::chrono::milliseconds(200)});
  server.setOnStopped([&] { ++calls; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return server.stopped(); }, kWait));
  // Read as soon as stopped() turns true, so the test relies on the callback having run by then.
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(refused(server.url()));
}

TEST(TestServerProgram, PrintsItsUrlServesAndEndsWhenItsInputCloses) {
  QProcess program;
  // The program's path comes from the build as a macro. Without arguments the program keeps its
  // cap of ten minutes, so the end seen below is due to its input closing.
  program.start(QStringLiteral(GB_TEST_SERVER_PROGRAM), {});
  ASSERT_TRUE(program.waitForStarted(kWait));
  // Waits for a complete line and not just for some bytes, so that a URL that came in pieces is
  // not read too early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.canReadLine(); }, kWait));
  const QUrl url(QString::fromUtf8(program.readLine().trimmed()));
  ASSERT_EQ(url.host(), "127.0.0.1");
  Client client(url);
  EXPECT_EQ(client.call("POST", "/v1/auth/otp", R"({"email":"ana@example.com"})").body, R"({"required":true})");
  // What it would have e-mailed, on a line of its own: a second process registers with it.
  ASSERT_TRUE(QTest::qWaitFor([&] { return program.canReadLine(); }, kWait));
  const QList<QByteArray> words = program.readLine().trimmed().split(' ');
  ASSERT_EQ(words.size(), 3);
  EXPECT_EQ(words[0], "code");
  EXPECT_EQ(words[1], "ana@example.com");
  EXPECT_EQ(words[2].size(), 6);
  // The program's read then returns 0, and it quits its event loop with exit code 0.
  program.closeWriteChannel();
  ASSERT_TRUE(program.waitForFinished(kWait));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(refused(url));
}

TEST(TestServerProgram, EndsAtItsCapWhileItsInputStaysOpen) {
  QProcess program;
  // 0.2 seconds become a cap of 200 ms. The write channel is left open, so the cap is the only
  // thing that can end the program.
  program.start(QStringLiteral(GB_TEST_SERVER_PROGRAM), {QStringLiteral("0.2")});
  ASSERT_TRUE(program.waitForStarted(kWait));
  ASSERT_TRUE(program.waitForFinished(kWait));
  EXPECT_EQ(program.exitCode(), 0);
  EXPECT_TRUE(program.readAllStandardOutput().startsWith("http://127.0.0.1:"));

  QProcess wrong;
  // Not a number, so the program prints its usage and returns 2 before it starts a server.
  wrong.start(QStringLiteral(GB_TEST_SERVER_PROGRAM), {QStringLiteral("soon")});
  ASSERT_TRUE(wrong.waitForFinished(kWait));
  EXPECT_EQ(wrong.exitCode(), 2);
}

// ---- Pairing -------------------------------------------------------------------------------

// A mailbox session as a new device makes it: 64 lowercase hex digits.
QString sessionText(std::uint8_t start) { return QString::fromLatin1(bytes(counting_bytes<32>(start)).toHex()); }

PairMessage pairMessage(std::size_t size, std::uint8_t start) { return PairMessage{counting_blob(size, start)}; }

TEST_F(TestServerTest, AMailboxKeepsItsMessagesInOrderForWhoeverKnowsItsSession) {
  const QString session = "/v1/pair/" + sessionText(0x10);
  // A mailbox nobody has written to reads as an empty list and not as an error, so a device can
  // start polling before the other side has posted.
  EXPECT_EQ(client.call("GET", session).body, "[]");
  // No token is needed, and one that opens nothing is not looked at.
  ASSERT_EQ(client.post(session, pairMessage(76, 1)).status, 200);
  // An empty payload is a message like any other and takes its place in the numbering.
  ASSERT_EQ(client.post(session, pairMessage(0, 2), "not-a-token").status, 200);
  ASSERT_EQ(client.post(session, pairMessage(150, 3)).status, 200);
  ASSERT_EQ(client.post("/v1/pair/" + sessionText(0x11), pairMessage(5, 4)).status, 200);

  const MailboxPage all = read<MailboxPage>(client.call("GET", session));
  ASSERT_EQ(all.size(), 3u);
  for (std::size_t i = 0; i < all.size(); ++i) EXPECT_EQ(all[i].seq, static_cast<std::int64_t>(i + 1));
  EXPECT_EQ(all[0].payload, counting_blob(76, 1));
  EXPECT_EQ(all[1].payload, counting_blob(0, 2));
  EXPECT_EQ(all[2].payload, counting_blob(150, 3));
  EXPECT_EQ(server.mailbox(sessionText(0x10)).size(), 3);
  EXPECT_EQ(server.mailbox(sessionText(0x11)), QList<QByteArray>{bytes(counting_bytes<5>(4))});

  // `after` is exclusive: of three messages, 1 gives 2 and 3. Zero or a negative number gives all
  // of them, and a number at or past the last gives an empty list, not an error.
  const struct {
    const char *after;
    std::vector<std::int64_t> seqs;
  } pages[] = {{"0", {1, 2, 3}}, {"-5", {1, 2, 3}}, {"1", {2, 3}}, {"2", {3}}, {"3", {}}, {"99", {}}};
  for (const auto &p : pages) {
    std::vector<std::int64_t> seqs;
    for (const MailboxMessage &m : read<MailboxPage>(client.call("GET", session + "?after=" + p.after))) {
      seqs.push_back(m.seq);
    }
    EXPECT_EQ(seqs, p.seqs) << "after " << p.after;
  }
  EXPECT_EQ(client.call("GET", session + "?after=x").status, 400);
  EXPECT_EQ(client.call("GET", session + "?before=1").status, 400);
  EXPECT_EQ(client.call("PUT", session, "{}").status, 405);
}

TEST_F(TestServerTest, AMailboxSessionOtherThan64LowercaseHexDigitsIsNotFound) {
  // The bytes from 0x20 on include letters in hex, such as 2a, so the upper-case variant below
  // really is a different text.
  const QString good = sessionText(0x20);
  // Some cases are wrong in length (63, 65 or no characters), others have 64 characters with a
  // wrong one among them: upper case, a "g", the hyphens of a UUID (36 + 28) or a slash (32 + 1 +
  // 31). In the last, setPath encodes the percent sign itself, so it stands for three characters
  // and not for a space.
  const QString cases[] = {
      good.left(63),
      good + "0",
      good.toUpper(),
      good.left(63) + "g",
      QUuid::createUuid().toString(QUuid::WithoutBraces) + good.left(28),
      good.left(32) + "/" + good.left(31),
      good + "/",
      "",
      good.left(62) + "%20",
  };
  for (const QString &session : cases) {
    SCOPED_TRACE(session.toStdString());
    // The body is a valid message, so the 404 can only be about the session.
    Answer posted = client.post("/v1/pair/" + session, pairMessage(8, 1));
    EXPECT_EQ(posted.status, 404);
    EXPECT_EQ(code(posted), "not_found");
    EXPECT_EQ(client.call("GET", "/v1/pair/" + session + "?after=0").status, 404);
  }
  EXPECT_EQ(client.call("GET", "/v1/pair").status, 404);

  // A well-formed session with a body that is no PairMessage.
  for (const QByteArray &body :
       {QByteArray("not json"), QByteArray("{}"), QByteArray(R"({"payload":"AAE"})"), QByteArray(R"({"payload":7})")}) {
    EXPECT_EQ(client.call("POST", "/v1/pair/" + good, body).status, 400) << body.toStdString();
  }
  // None of the refused bodies was stored, although the session itself is well formed.
  EXPECT_TRUE(server.mailbox(good).isEmpty());
}

// A new device's login signed by the key of `signedBy` over `start`'s public key at `signedAt`.
DeviceLoginRequest deviceLogin(std::uint8_t start, std::int64_t signedAt, std::int64_t sentAt,
                               std::optional<std::uint8_t> signedBy = std::nullopt) {
  const auto key = signer(start).public_key();
  return DeviceLoginRequest{
      .public_key = key,
      .timestamp_ms = sentAt,
      .signature = signer(signedBy.value_or(start)).sign(device_login_message(key, signedAt).span())};
}

// The login of an approved device carries only its key, a time and a signature, so name and
// platform must come from here. Ios differs from the Macos of device(), which lets a test see that
// the approval's values were stored.
ApproveDeviceRequest approval(std::uint8_t authStart, std::uint8_t deviceStart) {
  NewDevice tablet = device(deviceStart);
  tablet.platform = Platform::Ios;
  return ApproveDeviceRequest{.auth_key = key<AuthKey>(authStart), .device = std::move(tablet)};
}

// An approval and the login that uses it each have their own proof: the account's auth key for the
// first, the new device's signature for the second. The test fails each in turn before letting
// both pass.
TEST_F(TestServerTest, AnApprovalNeedsTheAccountsAuthKeyAndTheDeviceLoginItsSignatureInsideTheWindow) {
  const TestServer::Device keeper = server.createAccount(email, accountKeys());
  const std::int64_t now = nowMs();
  const std::int64_t window = std::chrono::milliseconds(TestServer::signatureWindow).count();

  EXPECT_EQ(code(client.post("/v1/auth/device", deviceLogin(0x50, now, now))), "not_approved");
  Answer wrongKey = client.post("/v1/devices/approve", approval(0x21, 0x50), keeper.accessToken);
  EXPECT_EQ(wrongKey.status, 403);
  EXPECT_EQ(code(wrongKey), "invalid_credentials");
  EXPECT_EQ(client.post("/v1/devices/approve", approval(0x20, 0x50)).status, 401);
  EXPECT_EQ(client.call("POST", "/v1/devices/approve", R"({"auth_key":"AA=="})", keeper.accessToken).status, 400);
  // Asked again after three refused approvals, to show that none of them opened the door.
  EXPECT_EQ(code(client.post("/v1/auth/device", deviceLogin(0x50, now, now))), "not_approved");
  ASSERT_EQ(client.post("/v1/devices/approve", approval(0x20, 0x50), keeper.accessToken).status, 200);

  // The approval is in place by now, so these fail on the signature alone. The login further down
  // still succeeds, so a badly signed attempt does not use the approval up.
  const struct {
    const char *what;
    DeviceLoginRequest request;
  } badlySigned[] = {
      {"by another key", deviceLogin(0x50, now, now, 0x51)},
      {"at a time other than the one sent", deviceLogin(0x50, now, now + 1)},
      {"before the window", deviceLogin(0x50, now - window - 60000, now - window - 60000)},
      {"after the window", deviceLogin(0x50, now + window + 60000, now + window + 60000)},
  };
  for (const auto &c : badlySigned) {
    Answer answer = client.post("/v1/auth/device", c.request);
    EXPECT_EQ(answer.status, 401) << c.what;
    EXPECT_EQ(code(answer), "bad_signature") << c.what;
  }
  EXPECT_EQ(
      client.call("POST", "/v1/auth/device", R"({"public_key":"AA==","timestamp_ms":1,"signature":"AA=="})").status,
      400);
  // Still one device: an approval only permits a login, and the device joins when it signs in.
  EXPECT_EQ(server.account(email)->devices.size(), 1);

  Answer signedIn = client.post("/v1/auth/device", deviceLogin(0x50, now, now));
  ASSERT_EQ(signedIn.status, 200) << signedIn.body.toStdString();
  const Session session = read<Session>(signedIn);
  EXPECT_EQ(session.vault_id, idOf(server.account(email)->vaultId));
  EXPECT_EQ(session.device_index, 2);
  EXPECT_EQ(session.wrapped_keys.mk_pw, counting_blob(73, 0x60));
  const TestServer::Device joined = server.account(email)->devices.at(1);
  EXPECT_EQ(joined.id, quuid(session.device_id));
  EXPECT_EQ(joined.publicKey, publicKey(0x50));
  EXPECT_EQ(joined.name, bytes(counting_bytes<313>(0x50)));
  EXPECT_EQ(joined.platform, "ios");
  EXPECT_EQ(client.call("GET", "/v1/keys/wrapped", {}, QByteArray::fromStdString(session.access_token)).status, 200);

  // An approval is used once: the same login again, even freshly signed, finds none.
  EXPECT_EQ(code(client.post("/v1/auth/device", deviceLogin(0x50, now, now))), "not_approved");
  EXPECT_EQ(code(client.post("/v1/auth/device", deviceLogin(0x50, nowMs(), nowMs()))), "not_approved");
  EXPECT_EQ(server.account(email)->devices.size(), 2);
}

TEST_F(TestServerTest, AnApprovalRunsOutAndDiesWithItsAccount) {
  const TestServer::Device keeper = server.createAccount(email, accountKeys());
  server.setApprovalLifetime(std::chrono::milliseconds(0));
  // The approval itself is answered 200, but with a lifetime of 0 it has run out before the login
  // comes.
  ASSERT_EQ(client.post("/v1/devices/approve", approval(0x20, 0x52), keeper.accessToken).status, 200);
  EXPECT_EQ(code(client.post("/v1/auth/device", deviceLogin(0x52, nowMs(), nowMs()))), "not_approved");

  server.setApprovalLifetime(std::chrono::minutes(10));
  // Another device key, 0x53, so that the expired approval of 0x52 plays no part in what follows.
  ASSERT_EQ(client.post("/v1/devices/approve", approval(0x20, 0x53), keeper.accessToken).status, 200);
  ASSERT_EQ(client.post("/v1/account/delete", DeleteAccountRequest{.auth_key = key<AuthKey>(0x20)}, keeper.accessToken)
                .status,
            200);
  // The address made anew is another vault, which nobody approved the device for.
  server.createAccount(email, accountKeys());
  EXPECT_EQ(code(client.post("/v1/auth/device", deviceLogin(0x53, nowMs(), nowMs()))), "not_approved");
  EXPECT_EQ(server.account(email)->devices.size(), 1);
}

// ---- The core's requests in an independent reader ---------------------------------------------

// Our text in QJsonDocument: an object holding the same values as Python's text of the body.
QJsonDocument sameValuesAsPythons(const gornbrim::testing::WrittenRequest &written,
                                  const gornbrim::testing::WrittenRequest &expected) {
  QJsonParseError error{};
  const QJsonDocument ours = QJsonDocument::fromJson(QByteArray::fromStdString(written.text), &error);
  EXPECT_EQ(error.error, QJsonParseError::NoError);
  EXPECT_TRUE(ours.isObject());
  // QJsonDocument compares objects by key and value, so the order of keys and the spacing of the
  // two texts do not matter.
  EXPECT_EQ(ours, QJsonDocument::fromJson(QByteArray::fromStdString(expected.text)));
  return ours;
}

TEST(CoreRequests, ReadInQJsonDocumentAsTheSameValuesAsPythonsText) {
  const auto written = gornbrim::testing::written_requests();
  const auto expected = gornbrim::testing::expected_requests();
  // The two lists are compared entry by entry, so they must have the same length and order. The
  // check after it keeps an empty list from passing without a comparison.
  ASSERT_EQ(written.size(), expected.size());
  ASSERT_FALSE(written.empty());
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i].name);
    sameValuesAsPythons(written[i], expected[i]);
  }
}

// The group relay's bodies as the groups service reads and writes them on Qt: the same values
// as Python's text, and Qt's own text (keys sorted) read by the core to the same body.
TEST(GroupBodies, ReadInQJsonDocumentAsPythonsValuesAndQtsSortedTextReadsBackInTheCore) {
  const auto written = gornbrim::testing::written_group_bodies();
  const auto expected = gornbrim::testing::expected_group_bodies();
  ASSERT_EQ(written.size(), expected.size());
  for (std::size_t i = 0; i < written.size(); ++i) {
    SCOPED_TRACE(written[i].name);
    // Qt writes object keys in sorted order, which gives the core a text with the same values in
    // another order than its own.
    const std::string sorted =
        sameValuesAsPythons(written[i], expected[i]).toJson(QJsonDocument::Compact).toStdString();
    // Reading the sorted text and writing it again must give the core's first text exactly, so no
    // field was lost or altered on the way.
    EXPECT_EQ(gornbrim::testing::rewritten_group_body(written[i].name, sorted), written[i].text) << sorted;
  }
  // Entries 11 and 8 are picked by position, so a body added before them in the samples would
  // shift these checks to others.
  const QJsonObject pulled = QJsonDocument::fromJson(QByteArray::fromStdString(expected[11].text)).object();
  const QJsonObject first = pulled.value("messages").toArray().at(0).toObject();
  EXPECT_EQ(first.value("seq").toInteger(), 41);
  EXPECT_TRUE(first.value("welcome").toBool());
  EXPECT_EQ(QByteArray::fromBase64(first.value("payload").toString().toLatin1()).size(), 1200);
  // This is 2^53 + 1, the first whole number a double cannot hold; read as a double it would
  // become 9007199254740992. toInteger() has to bring it back whole.
  EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(expected[8].text)).object().value("seq").toInteger(),
            9007199254740993);
}

}  // namespace
