// The sync service against the protocol test server and the real core: the sync run and its
// report, the 401 codes and the shared refresh, sign-out, the deletion date, the failure texts,
// and that none of it puts a secret into Qt's messages. Reports the real core never writes
// (two flags at once) come from a scripted stream in the core's place.
#include "app/src/services/sync_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <limits>
#include <optional>

#include "app/l10n/app_localizations.h"
#include "app/src/bridge/errors.h"
#include "app/src/bridge/operations.h"
#include "app/src/services/home_widget.h"
#include "app/src/services/json_integer.h"
#include "app/src/services/testing/sync_test_support.h"

namespace brimgorn {
namespace {

using namespace std::chrono_literals;
using testing::ScriptedSyncStream;
using testing::SyncServiceTest;
using testing::TestServer;

// Shared by the two message tests below, which compare each text in both languages.
const l10n::AppLocalizationsEn english;
const l10n::AppLocalizationsVi vietnamese;

// A report as the core writes it: every flag false but the given ones.
QJsonObject syncReport(std::initializer_list<const char *> trueKeys) {
  // The three flags and four counters start at their neutral values, and insert replaces a key
  // that is already there, so syncReport({"ok"}) differs from the base in one value. A misspelled
  // key would be added beside the real one and leave that one false.
  QJsonObject report{{"ok", false},         {"pulled", 0},        {"pushed", 0},
                     {"conflicts", 0},      {"rejected", 0},      {"unauthorized", false},
                     {"keyRotated", false}, {"vaultFull", false}, {"localDataChoice", false}};
  for (const char *key : trueKeys) report.insert(QLatin1String(key), true);
  return report;
}

// The problem a settled run failed with; none when it succeeded or failed otherwise.
std::optional<SyncProblem> failedWith(const state::Future<void> &run) {
  // Rethrowing is how the stored error becomes a typed one: a SyncFailure gives its problem, any
  // other type is swallowed here.
  try {
    run.get();
  } catch (const SyncFailure &failure) {
    return failure.problem();
  } catch (...) {
  }
  // Success and a foreign error both end here. A test that must tell them apart also looks at
  // hasError() or at the exception itself.
  return std::nullopt;
}

// The JSON error body that a faked 401 carries, for example {"code":"vault_reset"}. The code, not
// the status alone, decides what the service does with the answer.
QByteArray codeBody(const char *code) {
  return QJsonDocument(QJsonObject{{"code", code}}).toJson(QJsonDocument::Compact);
}

// Waits up to 30 real seconds while Qt's event loop keeps running, so network answers and queued
// calls can arrive. The test clock plays no part. A timeout gives false, which is why callers
// assert the result.
bool eventually(const std::function<bool()> &done) { return QTest::qWaitFor(done, 30000); }

// ---- texts ----

TEST(SyncFailureTexts, EveryProblemHasItsNameAndItsEnglishAndVietnameseMessage) {
  struct Case {
    SyncProblem problem;
    const char *name;
    const char *en;
    const char *vi;
  };
  // The expected texts are written out in full rather than read from the localization classes, so
  // a changed or swapped translation fails the test.
  const Case cases[] = {
      {SyncProblem::wrongCredentials, "wrongCredentials", "Email, passphrase or recovery key is incorrect.",
       "Email, cụm mật khẩu hoặc khóa khôi phục chưa đúng."},
      {SyncProblem::wrongCode, "wrongCode",
       "Couldn't create the account. The code is wrong or expired, or the email is already registered. Get a new "
       "code, or sign in if you already have an account.",
       "Chưa tạo được tài khoản. Mã xác nhận không đúng, đã hết hạn hoặc email đã được đăng ký. Hãy lấy mã mới, "
       "hoặc đăng nhập nếu bạn đã có tài khoản."},
      {SyncProblem::wrongResetCode, "wrongResetCode", "Wrong or expired code. Start again to get a new one.",
       "Mã sai hoặc đã hết hạn. Làm lại để nhận mã mới."},
      {SyncProblem::network, "network", "Couldn't sync. Check your connection and try again.",
       "Chưa đồng bộ được. Kiểm tra kết nối mạng rồi thử lại."},
      {SyncProblem::server, "server", "The server has a problem. Try again later.",
       "Máy chủ đang trục trặc. Bạn thử lại sau ít phút."},
      {SyncProblem::signedOut, "signedOut", "Your session has ended. Please sign in again.",
       "Phiên đăng nhập đã hết. Bạn đăng nhập lại nhé."},
      {SyncProblem::rateLimited, "rateLimited", "Too many attempts. Wait a minute and try again.",
       "Bạn đã thử nhiều lần quá. Đợi một phút rồi thử lại nhé."},
      {SyncProblem::keyRotated, "keyRotated",
       "Another device changed the keys to your data. Enter your passphrase to keep syncing.",
       "Một thiết bị khác vừa đổi khóa dữ liệu. Nhập cụm mật khẩu để tiếp tục đồng bộ."},
      {SyncProblem::passphraseChanged, "passphraseChanged",
       "The passphrase was reset on another device. Enter the new one to keep syncing.",
       "Cụm mật khẩu vừa được đặt lại trên một thiết bị khác. Nhập cụm mật khẩu mới để tiếp tục đồng bộ."},
      {SyncProblem::wrongPassphrase, "wrongPassphrase", "This passphrase doesn't open your data.",
       "Cụm mật khẩu này không mở được dữ liệu của bạn."},
      {SyncProblem::wrongRecoveryKey, "wrongRecoveryKey", "This recovery key doesn't open your data.",
       "Khóa khôi phục này không mở được dữ liệu của bạn."},
      {SyncProblem::vaultFull, "vaultFull",
       "Your sync storage is full, so new changes are kept on this device for now. Delete finished tasks you no "
       "longer need, then sync again.",
       "Dung lượng đồng bộ đã đầy, thay đổi mới được giữ tạm trên máy này. Xóa bớt những việc đã xong mà bạn không "
       "cần nữa, rồi đồng bộ lại."},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const SyncFailure failure(c.problem);
    EXPECT_EQ(problemName(c.problem), QString::fromUtf8(c.name));
    // Both sides are std::string because comparing two const char pointers would compare
    // addresses, not the text.
    EXPECT_EQ(std::string(failure.what()), "SyncFailure(" + std::string(c.name) + ")");
    EXPECT_EQ(failure.message(english), QString::fromUtf8(c.en));
    EXPECT_EQ(failure.message(vietnamese), QString::fromUtf8(c.vi));
    // The same failure wrapped in an exception_ptr must give the same text, since failureMessage
    // has to recover the SyncFailure by rethrowing or an equivalent.
    EXPECT_EQ(failureMessage(english, std::make_exception_ptr(failure)), QString::fromUtf8(c.en));
    EXPECT_EQ(failureMessage(vietnamese, std::make_exception_ptr(failure)), QString::fromUtf8(c.vi));
  }
}

TEST(SyncFailureTexts, EveryOtherErrorGetsItsKindsMessage) {
  const char *networkEn = "Couldn't sync. Check your connection and try again.";
  const char *networkVi = "Chưa đồng bộ được. Kiểm tra kết nối mạng rồi thử lại.";
  const char *genericEn = "That didn't work, please try again.";
  const char *genericVi = "Chưa làm được. Bạn thử lại nhé.";
  struct Case {
    const char *what;
    std::exception_ptr error;
    const char *en;
    const char *vi;
  };
  // Connection errors, answers that are not HTTP and time limits share the network text, but a TLS
  // error gets the generic one. The core's own wrongPassphrase error is generic too, although
  // SyncProblem::wrongPassphrase has a text of its own: the type of the error decides, not its
  // code.
  const Case cases[] = {
      {"not a pairing code", std::make_exception_ptr(NotAPairingCode()), "This is not a Brimgorn pairing code.",
       "Đây không phải mã ghép đôi của Brimgorn."},
      {"pairing failure", std::make_exception_ptr(PairingFailure()),
       "Pairing did not work. Start again on both devices.",
       "Ghép đôi chưa thành công. Bắt đầu lại trên cả hai thiết bị nhé."},
      {"connection", std::make_exception_ptr(NetworkError(NetworkError::Kind::connection, "refused")), networkEn,
       networkVi},
      {"not HTTP", std::make_exception_ptr(NetworkError(NetworkError::Kind::protocol, "garbage")), networkEn,
       networkVi},
      {"TLS", std::make_exception_ptr(NetworkError(NetworkError::Kind::tls, "certificate")), genericEn, genericVi},
      {"time limit", std::make_exception_ptr(TimeLimitExceeded(30s)), networkEn, networkVi},
      {"core error",
       std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::wrongPassphrase, QStringLiteral("wrong"))),
       genericEn, genericVi},
      {"anything", std::make_exception_ptr(std::runtime_error("x")), genericEn, genericVi},
      {"not an exception", std::make_exception_ptr(42), genericEn, genericVi},
  };
  // The last row holds a plain int, so failureMessage must also cope with a thrown value that does
  // not derive from std::exception.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(failureMessage(english, c.error), QString::fromUtf8(c.en));
    EXPECT_EQ(failureMessage(vietnamese, c.error), QString::fromUtf8(c.vi));
  }
}

TEST(SyncFailureTexts, StatusesMapToProblemsAndChoicesHaveTheirNames) {
  // Status 0 means that no HTTP answer came, hence network. Only 401 and 429 in this table have a
  // problem of their own; the rest fall to server, even 200, because a status passed to fromStatus
  // is already taken as a failure.
  const std::pair<int, SyncProblem> cases[] = {
      {0, SyncProblem::network},  {401, SyncProblem::wrongCredentials}, {429, SyncProblem::rateLimited},
      {200, SyncProblem::server}, {403, SyncProblem::server},           {409, SyncProblem::server},
      {500, SyncProblem::server}, {503, SyncProblem::server},
  };
  for (const auto &[status, problem] : cases) {
    SCOPED_TRACE(status);
    EXPECT_EQ(SyncFailure::fromStatus(status).problem(), problem);
  }
  EXPECT_EQ(keptChoiceName(KeptChoice::add), QStringLiteral("KeptChoice.add"));
  EXPECT_EQ(keptChoiceName(KeptChoice::erase), QStringLiteral("KeptChoice.erase"));
}

// ---- the server address ----

TEST_F(SyncServiceTest, TheServerAddressIsTheStoredTextTrimmedElseTheDefault) {
  EXPECT_EQ(service().session().serverUrl(), server.url().toString());
  // Blanks and the line break go from both ends, and the address between them stays as it was
  // typed.
  service().session().setServerUrl(QStringLiteral("  https://sync.example.com \n"));
  EXPECT_EQ(service().session().serverUrl(), QStringLiteral("https://sync.example.com"));
  service().session().setServerUrl(QStringLiteral("   "));  // the field was cleared: used as it is
  EXPECT_EQ(service().session().serverUrl(), QString());
}

// ---- the sync run ----

TEST_F(SyncServiceTest, ASyncWhileSignedOutSendsNothingAndKeepsTheLastReport) {
  // A call without an account still settles, but it makes no request and leaves no report, so
  // lastReport() stays empty rather than holding a failed one.
  wait(service().run().syncNow());
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_FALSE(service().run().lastReport().has_value());

  registerAccount();
  wait(service().run().syncNow());
  // The deletion check the run started reaches the server before the requests are cleared.
  wait(service().session().flowsEnded());
  ASSERT_TRUE(service().run().lastReport().has_value());
  // A copy, not a reference: it must still hold the old values when it is compared after the
  // sign-out and the second call.
  const SyncReport report = *service().run().lastReport();
  EXPECT_TRUE(report.ok);

  wait(service().session().signOut(false));
  // Cleared after the sign-out, so that the empty list below speaks for the last syncNow() alone.
  server.clearRequests();
  wait(service().run().syncNow());
  EXPECT_TRUE(server.requests().isEmpty());
  EXPECT_EQ(service().run().lastReport(), report);
}

TEST_F(SyncServiceTest, TwoDevicesSyncBothWaysAndNoSecretReachesTheLog) {
  // Two services share one core here. A run's deletion check goes on after the run, reading the
  // token of the open store: each check must reach the server before the tokens expire or the
  // other device's store takes the place of this one's.
  auto sync = [&] {
    // The count is taken before the run, so the wait below ends at one check more than before:
    // with 1 seen so far it waits for the second. The lambda returns false on a timeout, and its
    // callers assert that.
    const qsizetype checks = requestsTo(QStringLiteral("/v1/account/reset")).size();
    wait(service().run().syncNow());
    return QTest::qWaitFor([&] { return requestsTo(QStringLiteral("/v1/account/reset")).size() > checks; }, 30000);
  };
  registerAccount();
  wait(bridge::app::createList(QStringLiteral("From the first")));
  ASSERT_TRUE(sync());

  useDevice(1);
  signIn();
  ASSERT_TRUE(sync());
  // Looks the list up through the core, so it shows what the store of the device in use really
  // holds after a run.
  auto named = [&](const QString &name) {
    const QList<bridge::ListDto> lists = wait(bridge::app::getLists());
    return std::any_of(lists.begin(), lists.end(), [&](const bridge::ListDto &l) { return l.name == name; });
  };
  EXPECT_TRUE(named(QStringLiteral("From the first")));
  wait(bridge::app::createList(QStringLiteral("From the second")));
  server.expireAccessTokens();  // the next run refreshes first
  ASSERT_TRUE(sync());
  // Counted before the first device runs again, so the single refresh belongs to the second
  // device's run.
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/refresh")).size(), 1);

  useDevice(0);
  // The second device pushed its list in the run before, so this run has to pull it for the check
  // below to pass.
  ASSERT_TRUE(sync());
  EXPECT_TRUE(named(QStringLiteral("From the second")));
  wait(service().session().signOut(true));
  // The fixture's tear-down checks Qt's messages for every secret of these flows.
}

TEST_F(SyncServiceTest, TheSecretsCheckFindsASecretInAnyOfItsForms) {
  const QString plain = QStringLiteral("plain-secret-1");
  const QString encoded = QStringLiteral("base64/secret+2");
  // The slash, plus, blank and ampersand matter in this text and the next: percent-encoding
  // changes such characters, so the escaped line does not contain the raw secret and a plain
  // search would miss it.
  const QString escaped = QStringLiteral("url secret/3&");
  qWarning("a line with %s", qPrintable(plain));
  qInfo("a line with %s", encoded.toUtf8().toBase64().constData());
  qDebug("a line with %s", QUrl::toPercentEncoding(escaped).constData());
  // The result names the secrets in their original form and in the order they were passed,
  // whichever form was logged. The last two entries must be absent from it.
  EXPECT_EQ(messages.leaked({plain, encoded, escaped, QStringLiteral("never logged"), QString()}),
            (QStringList{plain, encoded, escaped}));
  messages.clear();  // this test's own lines are no leak
}

TEST_F(SyncServiceTest, TwoCallsDuringARunShareItAndALaterCallStartsAnother) {
  registerAccount();
  // Holding the pull keeps the first run open for as long as the test needs, so the second call is
  // certain to fall within it.
  gate().hold(QStringLiteral("/v1/sync/pull"));
  state::Future<void> first = service().run().syncNow();
  state::Future<void> second = service().run().syncNow();
  // One waiting request shows that the run has reached the server's door. Without this wait, the
  // check that the run is unsettled could pass before anything had been sent.
  ASSERT_TRUE(eventually([&] { return gate().waiting() == 1; }));
  EXPECT_FALSE(first.isSettled());
  gate().release();
  wait(first);
  wait(second);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/pull")).size(), 1);

  // The shared run has settled, so this call may not reuse it: the pull count goes from 1 to 2.
  wait(service().run().syncNow());
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/pull")).size(), 2);
}

TEST_F(SyncServiceTest, CallersOfOneRunGetTheSameFailure) {
  registerAccount();
  // The scripted stream gives no report until the test sends one, so the run is still open when
  // the second call joins it.
  auto [scripted, first] = startScriptedRun();
  state::Future<void> second = service().run().syncNow();
  scripted->done(syncReport({"vaultFull"}));
  ASSERT_TRUE(eventually([&] { return first.isSettled() && second.isSettled(); }));
  EXPECT_EQ(failedWith(first), SyncProblem::vaultFull);
  // Equal exception pointers refer to the same exception object. Two separate failures with the
  // same problem would pass the check above but not this one.
  EXPECT_EQ(first.error(), second.error());
}

// One table for the order in which a report's flags are judged and for what each outcome leaves
// behind: the run's error, the notices, and whether a check of the deletion date follows.
TEST_F(SyncServiceTest, TheReportDecidesTheRunsOutcome) {
  struct Case {
    const char *what;
    QJsonObject report;
    bool noticeBefore;   // notices().passphraseChangedNotice already set
    bool rotatedBefore;  // keysRotated already set
    std::optional<SyncProblem> problem;
    bool keysRotated;
    bool localChoice;
    bool deletionRefreshed;
  };
  // JSON 1 is not JSON true. The report has to be read strictly, so this one counts as having no
  // true flag and the run fails with server.
  QJsonObject okAsNumber = syncReport({});
  okAsNumber.insert("ok", 1);
  // The deletion check follows a failed run too when the failure is a full vault, rotated keys or
  // a changed passphrase. It does not follow unauthorized or a plain server failure, and a pending
  // local-data choice holds it back although that run succeeds.
  const Case cases[] = {
      // Vault full wins and leaves keysRotated as it was, set or not.
      {"vault full wins over rotated keys", syncReport({"vaultFull", "keyRotated"}), false, true,
       SyncProblem::vaultFull, true, false, true},
      {"vault full alone", syncReport({"vaultFull"}), false, false, SyncProblem::vaultFull, false, false, true},
      {"rotated keys", syncReport({"keyRotated"}), false, false, SyncProblem::keyRotated, true, false, true},
      {"a changed passphrase not yet confirmed", syncReport({"ok"}), true, false, SyncProblem::passphraseChanged, false,
       false, true},
      {"the local-data choice with ok", syncReport({"localDataChoice", "ok"}), false, false, std::nullopt, false, true,
       false},
      {"ok", syncReport({"ok"}), false, false, std::nullopt, false, false, true},
      {"unauthorized", syncReport({"unauthorized"}), false, false, SyncProblem::signedOut, false, false, false},
      {"no true key", syncReport({}), false, false, SyncProblem::server, false, false, false},
      {"ok that is not exactly true", okAsNumber, false, false, SyncProblem::server, false, false, false},
  };
  registerAccount();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    SyncService &s = service();
    // All cases use the same service and account, so the notices are put into a known state first;
    // otherwise a case would inherit what the one before it had set.
    s.notices().keysRotated.set(c.rotatedBefore);
    s.notices().passphraseChangedNotice.set(c.noticeBefore);
    s.notices().localChoicePending.set(false);
    // This counter is never reset between cases, so the test compares it with its value before the
    // run: a case with the local-data choice must add exactly 1.
    const int asks = s.notices().localChoiceAsks.value();
    server.clearRequests();

    state::Future<void> run = runWithReport(c.report);

    EXPECT_EQ(failedWith(run), c.problem);
    // failedWith() gives none for a foreign error as well as for success, so this check is what
    // proves that the ok cases did not fail in some other way.
    EXPECT_EQ(run.hasError(), c.problem.has_value());
    // The report is kept whether the run succeeded or failed.
    EXPECT_EQ(s.run().lastReport(), SyncReport::fromJson(c.report));
    EXPECT_EQ(s.notices().keysRotated.value(), c.keysRotated);
    EXPECT_EQ(s.notices().localChoicePending.value(), c.localChoice);
    EXPECT_EQ(s.notices().localChoiceAsks.value(), asks + (c.localChoice ? 1 : 0));
    // A refresh the run started goes ahead of this one on the same path.
    wait(s.deletion().refresh());
    // The refresh made by the test always counts as 1, and one started by the run makes it 2. For
    // "ok" the path is therefore seen twice, for "unauthorized" once.
    const int expected = c.deletionRefreshed ? 2 : 1;
    // Waiting for at least the expected number and then comparing exactly catches both a missing
    // check and one too many.
    ASSERT_TRUE(eventually([&] { return requestsTo(QStringLiteral("/v1/account/reset")).size() >= expected; }));
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/account/reset")).size(), expected);
  }
}

// The value decides, not its spelling: 5.0 and 1.7e12 are whole and are read, while 5.5 is refused
// rather than cut to 5. The largest qint64 must come through exactly; as a double it would round
// up to 2^63, which no longer fits. 1e19 lies beyond the range on either side, since the limit is
// about 9.22e18.
TEST(JsonInteger, ReadsAWholeNumberWithinRangeAndNothingElse) {
  struct Case {
    const char *json;
    std::optional<qint64> read;
  };
  for (const Case &c : std::initializer_list<Case>{
           {R"({"v":5})", 5},
           {R"({"v":-3})", -3},
           {R"({"v":0})", 0},
           {R"({"v":5.0})", 5},
           {R"({"v":1.7e12})", 1700000000000},
           {R"({"v":1767225600000})", 1767225600000},
           {R"({"v":9223372036854775807})", std::numeric_limits<qint64>::max()},
           {R"({"v":5.5})", std::nullopt},
           {R"({"v":1767225600000.5})", std::nullopt},
           {R"({"v":1e19})", std::nullopt},
           {R"({"v":-1e19})", std::nullopt},
           {R"({"v":"5"})", std::nullopt},
           {R"({"v":true})", std::nullopt},
           {R"({"v":null})", std::nullopt},
           {R"({"v":[5]})", std::nullopt},
           {R"({})", std::nullopt},
       }) {
    SCOPED_TRACE(c.json);
    // In the last row the key is missing, so value() returns an undefined QJsonValue, which must
    // read as nothing, just like null.
    EXPECT_EQ(jsonInteger(QJsonDocument::fromJson(c.json).object().value(QStringLiteral("v"))), c.read);
  }
}

TEST_F(SyncServiceTest, AServiceDestroyedDuringARunLeavesItsRequestsAndStreamAlone) {
  registerAccount();
  // Shared between the test and the service's runSync callback, so the test can go on feeding the
  // stream after the service is destroyed.
  auto stream = std::make_shared<ScriptedSyncStream>();
  SyncService::Setup setup;
  // The fixture's clock also drives this second service, which lets the test pass the run's time
  // limit below without waiting.
  setup.clock = &clock;
  setup.runSync = [stream] { return stream->take(); };
  auto own = std::make_unique<SyncService>(std::move(setup));
  // A pull whose answer would come long after the test: in flight when the service goes.
  server.addFault(QStringLiteral("/v1/sync/pull"), TestServer::Fault::delayed(std::chrono::hours(1)));
  const state::Future<void> run = own->run().syncNow();
  // The run must have taken the stream before an item is sent, and the item must have led to a
  // request before the service goes. Both waits make sure that there is work in flight at the
  // reset.
  ASSERT_TRUE(eventually([&] { return stream->taken(); }));
  stream->item(bridge::SyncCallDto{1, bridge::SyncCallKind::pull, {}, 0});
  ASSERT_TRUE(eventually([&] { return requestsTo(QStringLiteral("/v1/sync/pull")).size() == 1; }));

  // Destroys the service with its pull unanswered and its stream open. The future in run is held
  // by the test and stays valid.
  own.reset();
  // Items and the end of the stream, the run's limit: none reaches the destroyed service.
  stream->item(bridge::SyncCallDto{2, bridge::SyncCallKind::push, QStringLiteral("{}"), 0});
  stream->end();
  // The caller's future must still settle although the service is gone; a caller waiting on it
  // would otherwise hang.
  ASSERT_TRUE(eventually([&] { return run.isSettled(); }));
  // 300 seconds is the limit of a run, so a timer left behind by the destroyed service would fire
  // here.
  clock.advance(std::chrono::seconds(300));
  // No push shows that the second item was not acted on, and the pull count of 1 shows that
  // nothing was repeated.
  EXPECT_TRUE(requestsTo(QStringLiteral("/v1/sync/push")).isEmpty());
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/pull")).size(), 1);
}

TEST_F(SyncServiceTest, AStreamThatEndsWithoutItsReportEndsTheRunAtOnce) {
  registerAccount();
  struct Case {
    const char *what;
    std::function<void(ScriptedSyncStream &)> end;
    std::function<void(const state::Future<void> &)> check;
  };
  // An end without a report and without an error is reported as a server problem. An error from
  // the call itself is passed on with its type, not turned into a SyncFailure.
  const Case cases[] = {
      {"the end alone", [](ScriptedSyncStream &s) { s.end(); },
       [](const state::Future<void> &run) { EXPECT_EQ(failedWith(run), SyncProblem::server); }},
      {"with the call's error",
       [](ScriptedSyncStream &s) {
         // Ends the stream with an error, as a failing core call would, instead of with a plain
         // end.
         s.fail(std::make_exception_ptr(bridge::FfiError(bridge::ErrorCode::internal, QStringLiteral("no store"))));
       },
       [](const state::Future<void> &run) { EXPECT_THROW(run.get(), bridge::FfiError); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    auto [scripted, run] = startScriptedRun();
    c.end(*scripted);
    ASSERT_TRUE(eventually([&] { return run.isSettled(); }));  // the clock has not moved
    c.check(run);
  }
  // The run is over: the next call starts a new one.
  EXPECT_FALSE(runWithReport(syncReport({"ok"})).hasError());
}

TEST_F(SyncServiceTest, ARunWithoutAReportFailsAfterThreeHundredSecondsAndLetsTheNextOneStart) {
  registerAccount();
  auto [silent, run] = startScriptedRun();
  // One second short of the limit, to pin the bound from below: 299 s leaves the run open, and 299
  // + 1 = 300 s ends it.
  clock.advance(299s);
  // Lets queued events run first, so that a run which had wrongly timed out has the chance to show
  // it.
  QCoreApplication::processEvents();
  EXPECT_FALSE(run.isSettled());
  clock.advance(1s);
  // No waiting here: the run has to be settled by the time advance() returns.
  ASSERT_TRUE(run.isSettled());
  EXPECT_THROW(run.get(), TimeLimitExceeded);

  // A timed-out run must not stay behind as the current one, or this call would join it and get
  // its failure.
  EXPECT_FALSE(runWithReport(syncReport({"ok"})).hasError());
}

TEST_F(SyncServiceTest, ARunWhoseLastRequestGotNoAnswerFailsAsNetworkNotServer) {
  registerAccount();
  wait(service().run().syncNow());
  struct Case {
    const char *what;
    TestServer::Fault fault;
    SyncProblem problem;
  };
  // Both rows fail the same pull. The first gives no HTTP answer at all, so both of Qt's sends
  // have to be dropped; with one dropped, the second send would get through. The other gives a
  // real status, 500.
  const Case cases[] = {
      // Qt sends a request again once when the connection closes early.
      {"the connection dropped", TestServer::Fault::dropBeforeApply(2), SyncProblem::network},
      {"the server failed", TestServer::Fault::answer(500, "{}"), SyncProblem::server},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    server.addFault(QStringLiteral("/v1/sync/pull"), c.fault);
    state::Future<void> run = service().run().syncNow();
    ASSERT_TRUE(eventually([&] { return run.isSettled(); }));
    EXPECT_EQ(failedWith(run), c.problem);
    // The report of either run is merely not ok, so it cannot tell the two apart. The difference
    // checked above has to come from how the request ended.
    EXPECT_FALSE(service().run().lastReport()->ok);
  }
}

// ---- the 401 codes ----

TEST_F(SyncServiceTest, APushAnsweredVaultResetSignsOutKeepingTheData) {
  registerAccount();
  // Gives the run something to push, and is also the data that must survive the sign-out.
  wait(bridge::app::createList(QStringLiteral("Kept")));
  // Taken before the run, so that earlier clears do not count.
  const int clears = service().session().homeWidget.calls().clearActions;
  server.addFault(QStringLiteral("/v1/sync/push"), TestServer::Fault::answer(401, codeBody("vault_reset")));

  state::Future<void> run = service().run().syncNow();
  ASSERT_TRUE(eventually([&] { return run.isSettled(); }));
  EXPECT_EQ(failedWith(run), SyncProblem::signedOut);
  // A vault reset cannot be cured with new tokens, so this 401 must not lead to a refresh.
  EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/refresh")).isEmpty());
  EXPECT_TRUE(service().notices().vaultWasReset.value());
  EXPECT_FALSE(status().signedIn);
  // The data stays on the device, so the widget's queued actions must stay as well. Clearing them
  // belongs to a sign-out that erases.
  EXPECT_EQ(service().session().homeWidget.calls().clearActions, clears);
  const QList<bridge::ListDto> lists = wait(bridge::app::getLists());
  EXPECT_TRUE(std::any_of(lists.begin(), lists.end(), [](const bridge::ListDto &l) { return l.name == "Kept"; }));
}

TEST_F(SyncServiceTest, APassphraseChangedElsewhereFailsEveryRunUntilConfirmed) {
  registerAccount();
  // The fault serves one answer; the next pull reaches the server's normal handling, which the
  // second half of the test relies on.
  server.addFault(QStringLiteral("/v1/sync/pull"), TestServer::Fault::answer(401, codeBody("passphrase_changed")));
  state::Future<void> run = service().run().syncNow();
  ASSERT_TRUE(eventually([&] { return run.isSettled(); }));
  EXPECT_EQ(failedWith(run), SyncProblem::passphraseChanged);
  // This notice is what carries the failure over to later runs until something clears it.
  EXPECT_TRUE(service().notices().passphraseChangedNotice.value());
  EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/refresh")).isEmpty());

  state::Future<void> again = service().run().syncNow();  // the server answers again, and the report says ok
  ASSERT_TRUE(eventually([&] { return again.isSettled(); }));
  EXPECT_TRUE(service().run().lastReport()->ok);
  // The report is ok and the run fails all the same, because the notice is still set. The outcome
  // therefore depends on state kept between runs, not on the report alone.
  EXPECT_EQ(failedWith(again), SyncProblem::passphraseChanged);
}

// An answer belongs to the session that sent its request. If the sign-out comes first, a late 401
// must not set notices, refresh tokens or start a deletion check for an account that is gone.
TEST_F(SyncServiceTest, CodesThatArriveAfterASignOutSetNothing) {
  struct Case {
    const char *code;
  };
  for (const Case &c : {Case{"passphrase_changed"}, Case{"vault_reset"}, Case{"unauthorized"}}) {
    SCOPED_TRACE(c.code);
    registerAccount(QStringLiteral("%1@example.com").arg(QString::fromUtf8(c.code)));
    server.clearRequests();
    server.addFault(QStringLiteral("/v1/sync/pull"), TestServer::Fault::answer(401, codeBody(c.code)));
    // The faked 401 is held back until the sign-out is complete, which fixes the order that this
    // test is about.
    gate().hold(QStringLiteral("/v1/sync/pull"));
    state::Future<void> run = service().run().syncNow();
    ASSERT_TRUE(eventually([&] { return gate().waiting() == 1; }));
    wait(service().session().signOut(true));  // erased, so that the next case can register anew
    gate().release();
    ASSERT_TRUE(eventually([&] { return run.isSettled(); }));

    // Checked after the run has settled, when the late answer has been handled; an earlier look
    // would prove nothing.
    EXPECT_FALSE(service().notices().passphraseChangedNotice.value());
    EXPECT_FALSE(service().notices().vaultWasReset.value());
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/auth/refresh")).isEmpty());
    EXPECT_TRUE(requestsTo(QStringLiteral("/v1/account/reset")).isEmpty());
    EXPECT_EQ(requestsTo(QStringLiteral("/v1/sync/pull")).size(), 1);  // no retry
    EXPECT_FALSE(service().notices().deletionAt.value().has_value());
  }
}

TEST_F(SyncServiceTest, RequestsThatMeetA401TogetherShareOneRefresh) {
  registerAccount();
  const QString address = status().serverUrl.value();
  // The tokens expire before either request is sent, so both are sure to be refused the first
  // time.
  server.expireAccessTokens();
  gate().hold(QStringLiteral("/v1/devices"));
  state::Future<HttpResponse> first = service().session().sendAuthed(address, "GET", QStringLiteral("/v1/devices"));
  state::Future<HttpResponse> second = service().session().sendAuthed(address, "GET", QStringLiteral("/v1/devices"));
  // With both requests at the gate, neither can finish its refresh before the other is refused, so
  // the two really compete for it.
  ASSERT_TRUE(eventually([&] { return gate().waiting() == 2; }));
  gate().release();  // both 401s at once
  EXPECT_EQ(wait(first).status, 200);
  EXPECT_EQ(wait(second).status, 200);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/auth/refresh")).size(), 1);
  // Two refused requests and two retries with the new token make 4, while the refresh above was
  // sent once.
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/devices")).size(), 4);
}

TEST_F(SyncServiceTest, AFailedRefreshGivesTheFirst401AndAVaultResetThereEndsTheNextRun) {
  registerAccount();
  const QString address = status().serverUrl.value();
  server.expireAccessTokens();
  server.addFault(QStringLiteral("/v1/auth/refresh"), TestServer::Fault::answer(401, codeBody("vault_reset")));
  // The caller gets the 401 of its own request, not the answer of the refresh. Nothing is sent a
  // second time, since there is no new token to send it with.
  const HttpResponse answer = wait(service().session().sendAuthed(address, "GET", QStringLiteral("/v1/devices")));
  EXPECT_EQ(answer.status, 401);
  EXPECT_EQ(requestsTo(QStringLiteral("/v1/devices")).size(), 1);
  // The failed refresh happened outside a run, so the reset is not announced yet. The next run
  // does that and signs out, even though its report says ok.
  EXPECT_FALSE(service().notices().vaultWasReset.value());

  state::Future<void> run = runWithReport(syncReport({"ok"}));
  EXPECT_EQ(failedWith(run), SyncProblem::signedOut);
  EXPECT_TRUE(service().notices().vaultWasReset.value());
  EXPECT_FALSE(status().signedIn);
}

// The server applies a refresh and the connection drops before its answer (both of Qt's sends):
// the token is spent and the new ones lost. The service sends the same refresh once more before
// anything else; the server answers it with the tokens it made and the run goes on. Where the
// server refuses it, the device is shown signed out, its data kept, not signed in with every sync
// failing.
TEST_F(SyncServiceTest, ARefreshWhoseAnswerIsLostIsSentAgainAndARefusedOneSignsOut) {
  struct Case {
    const char *address;
    bool refused;
  };
  for (const Case &c : {Case{"answered@example.com", false}, Case{"refused@example.com", true}}) {
    SCOPED_TRACE(c.address);
    registerAccount(QString::fromLatin1(c.address));
    wait(bridge::app::createList(QStringLiteral("Kept")));
    wait(service().run().syncNow());
    server.expireAccessTokens();
    // Drops the requests of the registration and the first run, so the counts below start from
    // zero.
    server.clearRequests();
    const QString refresh = QStringLiteral("/v1/auth/refresh");
    // The first fault uses up both of Qt's sends. In the refused case the 401 queued after it then
    // meets the third one, which is the service's own repeat.
    server.addFault(refresh, TestServer::Fault::dropAfterApply(2));  // Qt sends once more on a drop
    if (c.refused) server.addFault(refresh, TestServer::Fault::answer(401, codeBody("invalid_refresh")));

    state::Future<void> run = service().run().syncNow();
    ASSERT_TRUE(eventually([&] { return run.isSettled(); }));
    // Two dropped sends plus one repeat make 3 in either case. Fewer would mean that the service
    // gave up at once, more that it kept trying.
    EXPECT_EQ(requestsTo(refresh).size(), 3) << "dropped twice, then sent again";
    if (c.refused) {
      EXPECT_EQ(failedWith(run), SyncProblem::signedOut);
      EXPECT_FALSE(status().signedIn);
      const QList<bridge::ListDto> lists = wait(bridge::app::getLists());
      EXPECT_TRUE(std::any_of(lists.begin(), lists.end(), [](const bridge::ListDto &l) { return l.name == "Kept"; }));
    } else {
      EXPECT_NO_THROW(run.get());
      EXPECT_TRUE(status().signedIn);
      // A further run must find working tokens. Had the repeated refresh not stored them, this run
      // would need a fourth refresh.
      wait(service().run().syncNow());
      EXPECT_EQ(requestsTo(refresh).size(), 3) << "the tokens it fetched are in use";
      wait(service().session().signOut(true));  // erased, so that the next case can register anew
    }
  }
}

TEST_F(SyncServiceTest, SendAuthedCarriesTheTokenAndTheContentTypeOnlyWithABody) {
  registerAccount();
  const QString address = status().serverUrl.value();
  wait(service().session().sendAuthed(address, "GET", QStringLiteral("/v1/devices")));
  wait(service().session().sendAuthed(address, "PUT", QStringLiteral("/v1/devices/push-token"),
                                      QStringLiteral(R"({"provider":"apns","token":"ab"})")));
  const QList<TestServer::Request> all = server.requests();
  // Registering sends requests of its own, so the two under test are taken from the end of the
  // list: the GET is last but one, the PUT last.
  ASSERT_GE(all.size(), 2);
  const TestServer::Request &get = all.at(all.size() - 2);
  const TestServer::Request &put = all.last();
  EXPECT_TRUE(get.header("authorization").startsWith("Bearer "));
  // A null value means that the header was absent, which is stricter than finding it empty.
  EXPECT_TRUE(get.header("content-type").isNull());
  EXPECT_EQ(put.header("authorization"), get.header("authorization"));
  EXPECT_EQ(put.header("content-type"), QByteArray("application/json"));
  // The body has to arrive byte for byte, without being parsed and written anew.
  EXPECT_EQ(put.body, QByteArray(R"({"provider":"apns","token":"ab"})"));
}

// ---- sign-out and the deletion date ----

TEST_F(SyncServiceTest, SignOutClearsTheWidgetsActionsBeforeForgettingPushOnlyWhenErasing) {
  // Both kinds of sign-out run the same steps, and the one difference expected below is the extra
  // clear of the widget's actions when erasing.
  for (const bool erase : {true, false}) {
    SCOPED_TRACE(erase);
    registerAccount(erase ? QStringLiteral("erase@example.com") : QStringLiteral("keep@example.com"));
    SyncService &s = service();
    const int clearsBefore = s.session().homeWidget.calls().clearActions;
    // Stays empty if pushForget is never called, and then the comparison below fails, so the test
    // also proves that the call was made.
    std::optional<int> clearsAtForget;
    // Notes the clear count at the moment push is forgotten. When erasing it must already be one
    // higher, which proves the order: the widget first, then push.
    s.session().pushForget = [&] {
      clearsAtForget = s.session().homeWidget.calls().clearActions;
      return state::Future<void>::ready();
    };
    // The notices are given values that differ from their cleared state, so the checks below show
    // that the sign-out really reset them.
    s.notices().keysRotated.set(true);
    s.notices().passphraseChangedNotice.set(true);
    s.notices().deletionAt.set(QDateTime::fromMSecsSinceEpoch(1767225600000));
    s.notices().localChoicePending.set(true);
    // A sign-out must raise both the generation and the change count by exactly 1, whether it
    // erases or not.
    const int generation = s.session().generation();
    const int changes = s.session().accountChanges().value();

    wait(s.session().signOut(erase));
    EXPECT_EQ(clearsAtForget, clearsBefore + (erase ? 1 : 0));
    EXPECT_EQ(s.session().homeWidget.calls().clearActions, clearsBefore + (erase ? 1 : 0));
    EXPECT_FALSE(status().signedIn);
    EXPECT_EQ(s.session().generation(), generation + 1);
    EXPECT_EQ(s.session().accountChanges().value(), changes + 1);
    EXPECT_FALSE(s.notices().keysRotated.value());
    EXPECT_FALSE(s.notices().passphraseChangedNotice.value());
    EXPECT_FALSE(s.notices().deletionAt.value().has_value());
    EXPECT_TRUE(s.notices().localChoicePending.value());  // the choice host's own
    // The callback refers to locals of this loop pass, so it must be taken out before they go out
    // of scope.
    s.session().pushForget = nullptr;
  }
}

TEST_F(SyncServiceTest, TheDeletionDateFollowsAnExactIntegerOnly) {
  registerAccount();
  // A date that none of the answers carries. It makes the outcomes distinguishable: replaced by a
  // new date, cleared, or left alone.
  const QDateTime before = QDateTime::fromMSecsSinceEpoch(1700000000000);
  struct Case {
    const char *what;
    int status;
    QByteArray body;
    std::optional<QDateTime> expected;
  };
  // With status 200, anything but a whole number clears the date, including the number written as
  // text. Another status says nothing about the deletion, so the old date stays even though that
  // body holds a valid one.
  const Case cases[] = {
      {"an integer", 200, R"({"delete_at_ms":1767225600000})", QDateTime::fromMSecsSinceEpoch(1767225600000)},
      {"missing", 200, "{}", std::nullopt},
      {"null", 200, R"({"delete_at_ms":null})", std::nullopt},
      {"a text", 200, R"({"delete_at_ms":"1767225600000"})", std::nullopt},
      {"a fraction", 200, R"({"delete_at_ms":1767225600000.5})", std::nullopt},
      {"another status", 503, R"({"delete_at_ms":1767225600000})", before},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Put back for each case, since the one before may have cleared or replaced it.
    service().notices().deletionAt.set(before);
    server.addFault(QStringLiteral("/v1/account/reset"), TestServer::Fault::answer(c.status, c.body));
    wait(service().deletion().refresh());
    EXPECT_EQ(service().notices().deletionAt.value(), c.expected);
  }
  // The server's own answer without a pending reset.
  service().notices().deletionAt.set(before);
  // The faults are used up by now, so this answer comes from the test server itself and must clear
  // the date too.
  wait(service().deletion().refresh());
  EXPECT_FALSE(service().notices().deletionAt.value().has_value());
}

}  // namespace
}  // namespace brimgorn
