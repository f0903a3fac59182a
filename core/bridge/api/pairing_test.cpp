// The pairing functions through the built library, the test playing the interface layer: it
// carries every text the core writes to the protocol test server and hands the server's replies
// back. The other device is the sync module's own role in this process, on a store of its own
// signed in by a real registration. The core's log is read over every test for the secrets the
// pairing moved.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge_core/api.h"
#include "core/bridge/api/account.h"
#include "core/bridge/api/account_test_support.h"
#include "core/bridge/api/pairing.h"
#include "core/storage/db.h"
#include "core/storage/store.h"
#include "core/storage/sync_support.h"
#include "core/storage/tasks.h"
#include "core/sync/account/pairing.h"
#include "core/sync/protocol/api.h"
#include "core/sync/run/engine.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_http.h"
#include "tests/support/test_server.h"
#include "tests/support/wipe_recorder.h"

namespace gornbrim::testing {
namespace pairing_bridge_test {

namespace fn = bridge::fn;
using bridge::ErrorCode;
using bridge::PairApprovalDto;
using bridge::PairProgressDto;
using bridge::PairQrDto;
using bridge::PairScanDto;
using brimgorn::testing::TestServer;

using account_bridge::core;
using account_bridge::malformed;
using account_bridge::now_ms;

const std::string email = "pairing@example.com";
// Used both to register and to approve. Its length, 22 characters, is also the block size that the
// wiping check of the existing-device test looks for.
const std::string passphrase = "lantern over the river";

// The tests compare whole errors, code and text, so these constants must change together with the
// messages the bridge gives.
const FfiError no_pairing = FfiError::of(ErrorCode::invalid, "no pairing in progress");
const FfiError not_a_code = FfiError::of(ErrorCode::invalid, "not a pairing code");
const FfiError inconsistent = FfiError::of(ErrorCode::internal, "server response is inconsistent");
const FfiError keys_mismatch = FfiError::of(ErrorCode::wrongKey, "vault keys do not match");

// A view without a copy: the text has to outlive the span. The terminator of a literal is not part
// of it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t *>(text.data()), text.size()};
}

// The relay message's payload, as the existing device would post it.
std::vector<std::uint8_t> payload_of(const std::string &message) {
  auto read = sync::api::decode<sync::api::PairMessage>(message);
  EXPECT_TRUE(read) << message;
  return read ? read->payload.bytes : std::vector<std::uint8_t>{};
}

// A prelogin reply of the server's shape for an account this test does not need.
std::string prelogin_with(sync::KdfParams kdf) {
  return sync::api::encode(
             sync::api::PreloginResponse{.salt = sync::Blob(std::vector<std::uint8_t>(16, 7)), .kdf = kdf})
      .value();
}
// Well-formed parameters for calls that are expected to fail at the slot, before any key is
// derived from the passphrase.
const sync::KdfParams default_kdf{.m_kib = 65536, .t = 3, .p = 1};

// A test gets its own server, client, directory and log watch, but the library and its one pairing
// slot are shared by the tests of the process. SetUp and TearDown therefore bring that shared
// state back to no pairing and no open store.
class BridgePairing : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(core().call<fn::close_store>().ok());
    ASSERT_TRUE(core().call<fn::pair_cancel>().ok());
  }

  void TearDown() override {
    EXPECT_TRUE(core().call<fn::pair_cancel>().ok());
    EXPECT_TRUE(core().call<fn::close_store>().ok());
    // A finished pairing leaves its keys pending for the sign-in; the next test starts without.
    EXPECT_TRUE(core().call<fn::cancel_sign_in>().ok());
    // Checked last, so that whatever the closing calls above write to the log is covered too.
    watch->expect_unlogged(secrets());
  }

  // The passphrase; the account's master key and every pair key, as bytes and as base64; the auth
  // keys; the tokens.
  std::set<std::string> secrets() const {
    std::set<std::string> found = account_bridge::secrets_on_the_wire(server, {email});
    found.insert(passphrase);
    // The keys noted by keep_secret join the secrets taken from the server's traffic, so a test
    // that makes a new key has to note it or the log is not searched for it.
    for (const auto &key : keys) account_bridge::add_key_secret(found, key);
    return found;
  }
  // Copies the bytes, because the side or store that owns the key may be gone by the time TearDown
  // searches the log.
  void keep_secret(std::span<const std::uint8_t> key) { keys.emplace_back(key.begin(), key.end()); }

  // Registers the account on `store` with the code the server mailed.
  void register_on(Store &store) {
    auto required = client.code_required(email);
    // Two conditions: the call succeeded, and its answer says that a code is needed. The code is
    // read from the server afterwards.
    ASSERT_TRUE(required && *required);
    auto recovery = client.sign_up(store, email, passphrase, server.code(QString::fromStdString(email)).toStdString());
    ASSERT_TRUE(recovery) << "registration refused";
    // The master key is read back from the vault row, which exists once the sign-up has succeeded.
    auto row = store::vault(store);
    ASSERT_TRUE(row && *row);
    keep_secret((*row)->master_key.bytes());
  }

  // The signed-in device of the account, on a store of its own in this process.
  std::unique_ptr<TempStore> existing_device() {
    auto device = std::make_unique<TempStore>();
    // A failed assertion inside register_on returns from that function only; the device is still
    // handed back and the failure stays recorded.
    register_on(device->store());
    return device;
  }

  // This device's pairing as the bridge starts it.
  PairQrDto start(std::string name = "Tablet") {
    // A failed start is reported and gives an empty result, so the calling test goes on to its own
    // checks.
    auto started = core().call<fn::pair_new_device_start>(
        {.device_name = std::move(name), .platform = bridge::PlatformDto::macos});
    EXPECT_TRUE(started.ok()) << started.describe();
    return started.ok() ? started.value() : PairQrDto{};
  }

  // The existing device's scan of the QR text; its pair key is a secret of the test.
  sync::ExistingSide::Scanned scan(const std::string &qr) {
    auto scanned = sync::ExistingSide::scan(qr);
    EXPECT_TRUE(scanned) << "the QR text scans";
    // The pair key has to be noted for each scan, since two scans of the same QR text lead to
    // different sessions.
    if (scanned) keep_secret(scanned->side.session().pair_key());
    return std::move(scanned.value());
  }

  void post(const std::string &session, std::span<const std::uint8_t> payload) {
    ASSERT_TRUE(client.post_to_mailbox(session, payload));
  }
  // The approval with the passphrase, then the key message to the side's mailbox.
  void approve(Store &store, const sync::ExistingSide &side) {
    auto approved = client.approve_pairing(store, side, passphrase);
    ASSERT_TRUE(approved) << "http " << approved.error().status << " " << approved.error().code;
  }

  // The relay's answer to a poll for the messages after `after`, as it came.
  std::string poll(const std::string &session, std::int64_t after) {
    auto body =
        client.call("GET", QString::fromStdString("/v1/pair/" + session + "?after=" + std::to_string(after)), {});
    EXPECT_TRUE(body) << "the relay answers";
    return body ? body->toStdString() : std::string();
  }
  // The default time is evaluated anew at each call. A test that compares the timestamp in the
  // login passes its own value.
  Reply<PairProgressDto> receive(std::string body, std::int64_t now = now_ms()) {
    return core().call<fn::pair_new_device_receive>({.poll_json = std::move(body), .now_ms = now});
  }
  Reply<PairApprovalDto> approve_through_bridge(std::string prelogin) {
    return core().call<fn::pair_approve>(
        {.passphrase = bridge::SecretText(passphrase), .prelogin_json = std::move(prelogin)});
  }
  // The server's prelogin reply for the account, as it came.
  std::string prelogin_reply() {
    // Asks the real server, so the salt and parameters are those of the registered account, unlike
    // the made-up reply of prelogin_with.
    const QByteArray body =
        QJsonDocument(QJsonObject{{"email", QString::fromStdString(email)}}).toJson(QJsonDocument::Compact);
    auto reply = client.call("POST", QStringLiteral("/v1/auth/prelogin"), body);
    EXPECT_TRUE(reply) << "prelogin answered";
    return reply ? reply->toStdString() : std::string();
  }

  // Declared before `client`, whose initializer needs the server's address; members are built in
  // the order of declaration.
  TestServer server;
  AccountClient client{server.url()};
  TempDir dir;
  std::vector<std::vector<std::uint8_t>> keys;
  std::unique_ptr<account_bridge::CoreWatch> watch = std::make_unique<account_bridge::CoreWatch>();
};

TEST_F(BridgePairing, StartWritesTheQrTextOfAFreshSession) {
  const PairQrDto first = start("Tablet");
  auto qr = sync::api::decode<sync::api::PairQr>(first.qr);
  ASSERT_TRUE(qr) << first.qr;
  EXPECT_EQ(qr->v, 1);
  // The session is given twice, inside the QR text for the other device and beside it for the
  // caller's own polls, and the two must agree.
  EXPECT_EQ(qr->session, first.session);
  EXPECT_TRUE(sync::pairing::is_session_text(first.session));
  EXPECT_EQ(qr->name, "Tablet");
  EXPECT_EQ(qr->platform, sync::api::Platform::Macos);
  // This and the next check pin the exact text: no spaces, the version and session first, the name
  // and platform last.
  EXPECT_TRUE(first.qr.starts_with(R"({"v":1,"session":")")) << "compact, keys in order";
  EXPECT_NE(first.qr.find(R"(","name":"Tablet","platform":"macos"})"), std::string::npos) << first.qr;

  // Even with the same name, a second start makes a new session and a new QR text.
  const PairQrDto second = start("Tablet");
  EXPECT_NE(second.session, first.session);
  EXPECT_NE(second.qr, first.qr);
}

TEST_F(BridgePairing, ANewDeviceJoinsWithTheHelloAtSeqThreeAndTheKeyAtSeqFourThenReadsTheAccountsTasks) {
  auto mac = existing_device();
  auto list = store::create_list(mac->store(), "Groceries", Position::end());
  ASSERT_TRUE(list);
  ASSERT_TRUE(store::create_task(mac->store(), list->id, std::nullopt, "Milk", Position::end()));
  HttpTransport transport(server.url(), access_token(mac->store()));
  // The list and task must be on the server before the new device joins, otherwise its first sync
  // would have nothing to bring.
  ASSERT_TRUE(sync::engine::sync(mac->store(), transport));

  // The bridge's store is the new device's.
  ASSERT_TRUE(account_bridge::open_in_core(dir / "tablet.db", TempStore::file_key()).ok());
  const PairQrDto tablet = start();
  // Two messages an earlier poll handed over already.
  post(tablet.session, bytes_of("earlier"));
  // The two earlier messages take numbers 1 and 2, so the hello becomes 3 and the key message 4.
  // Neither is a pairing payload, so a poll from 0 would end the pairing at the first one.
  post(tablet.session, bytes_of("earlier still"));
  sync::ExistingSide::Scanned scanned = scan(tablet.qr);
  post(tablet.session, scanned.hello);
  approve(mac->store(), scanned.side);

  // Fixed once, because the same instant must come back as the timestamp in the login request.
  const std::int64_t now = now_ms();
  // One poll brings both messages: the hello puts the side back into the slot and sets the code,
  // and the key message then finishes the pairing.
  auto progress = receive(poll(tablet.session, 2), now);
  ASSERT_TRUE(progress.ok()) << progress.describe();
  EXPECT_EQ(progress.value().next_after, 4);
  // The code set by message 3 survives message 4, because both add to the same progress value.
  EXPECT_EQ(progress.value().code, scanned.side.session().code()) << "both devices show the same code";
  ASSERT_TRUE(progress.value().login_request);

  const std::string &login = *progress.value().login_request;
  auto request = sync::api::decode<sync::api::DeviceLoginRequest>(login);
  ASSERT_TRUE(request) << login;
  // The login must carry the device key that was shown in the QR code, since that is the key the
  // existing device approved.
  EXPECT_EQ(request->public_key, sync::api::decode<sync::api::PairQr>(tablet.qr)->device_key);
  EXPECT_EQ(request->timestamp_ms, now);
  EXPECT_TRUE(login.starts_with(R"({"public_key":")")) << login;
  EXPECT_NE(login.find(R"(","timestamp_ms":)" + std::to_string(now) + R"(,"signature":")"), std::string::npos);

  // This poll begins with the unreadable first message, yet the empty slot is reported, because
  // the slot is looked at before a payload is.
  EXPECT_EQ(receive(poll(tablet.session, 0)).error(), no_pairing) << "the slot is empty once the pairing finished";

  // The server takes the signed device login for the key the existing device approved, and its
  // session finishes the sign-in with the keys the pairing left pending.
  auto session = client.call("POST", QStringLiteral("/v1/auth/device"), QByteArray::fromStdString(login));
  ASSERT_TRUE(session) << "http " << session.error().status << " " << session.error().code;
  ASSERT_TRUE(core()
                  .call<fn::finish_sign_in>(
                      {.server_url = server.url().toString().toStdString(), .session_json = session->toStdString()})
                  .ok());
  auto status = core().call<fn::account_status>();
  ASSERT_TRUE(status.ok()) << status.describe();
  EXPECT_TRUE(status.value().signed_in);
  EXPECT_EQ(status.value().email, email);

  // The sync has to run before the lists are read; the joined store does not have the other
  // device's tasks until then.
  const std::string report = account_bridge::sync_report(server);
  EXPECT_TRUE(report.starts_with(R"({"ok":true,)")) << report;
  auto lists = core().call<fn::get_lists>();
  ASSERT_TRUE(lists.ok()) << lists.describe();
  // Found by name, as the store may hold other lists.
  const auto groceries =
      std::ranges::find_if(lists.value(), [](const bridge::ListDto &l) { return l.name == "Groceries"; });
  // Stops the test before the iterator is dereferenced below.
  ASSERT_NE(groceries, lists.value().end()) << "the other device's list";
  auto tasks = core().call<fn::get_tasks>({.list_id = groceries->id, .include_done = false});
  ASSERT_TRUE(tasks.ok()) << tasks.describe();
  ASSERT_EQ(tasks.value().size(), 1u);
  EXPECT_EQ(tasks.value()[0].title, "Milk");
}

TEST_F(BridgePairing, AnEmptyPollAnswersNothingWithOrWithoutAPairing) {
  const PairProgressDto nothing{.next_after = 0, .code = std::nullopt, .login_request = std::nullopt};
  // An empty page returns before the slot is locked, so the answer is the same without a pairing.
  // Its next_after of 0 is no position to store.
  EXPECT_EQ(receive("[]").value(), nothing) << "no pairing started";

  auto mac = existing_device();
  const PairQrDto tablet = start();
  EXPECT_EQ(receive(poll(tablet.session, 0)).value(), nothing) << "the relay's empty mailbox";
  post(tablet.session, bytes_of("earlier"));
  post(tablet.session, bytes_of("earlier still"));
  sync::ExistingSide::Scanned scanned = scan(tablet.qr);
  post(tablet.session, scanned.hello);

  // The hello is message 3 after the two earlier ones, and without a key message there is no login
  // request yet.
  const PairProgressDto hello{.next_after = 3, .code = scanned.side.session().code(), .login_request = std::nullopt};
  EXPECT_EQ(receive(poll(tablet.session, 2)).value(), hello);
  EXPECT_EQ(receive(poll(tablet.session, 3)).value(), nothing) << "the caller keeps its poll position";

  approve(mac->store(), scanned.side);
  // The progress is built anew for each call, so this poll, which holds just the key message,
  // carries no code. The caller has to keep the one from the poll before.
  auto key = receive(poll(tablet.session, 3));
  ASSERT_TRUE(key.ok()) << key.describe();
  EXPECT_EQ(key.value().next_after, 4);
  EXPECT_FALSE(key.value().code) << "only a hello in this poll sets the code";
  EXPECT_TRUE(key.value().login_request);
}

TEST_F(BridgePairing, AMalformedPollBodyIsRefusedAndLeavesThePairingInPlace) {
  const PairQrDto tablet = start();
  sync::ExistingSide::Scanned scanned = scan(tablet.qr);
  // A real hello is put into the malformed bodies, so that what gets them refused is their shape
  // and not their content.
  const std::string hello = sync::serialize_bytes(scanned.hello);
  // The bodies vary one thing at a time: an object in place of the list, a message with too many
  // or too few elements, text or a comma after the end, a missing bracket, a number sent as text,
  // a payload that is not base64, and no body at all.
  for (const std::string &body : std::initializer_list<std::string>{
           R"({"messages":[]})",
           R"({"seq":1,"payload":")" + hello + R"("})",
           R"([[1,")" + hello + R"(",2]])",
           R"([[1]])",
           R"([[1,")" + hello + R"("]] x)",
           R"([[1,")" + hello + R"("]],)",
           R"([[1,")" + hello + R"("])",
           R"([["1",")" + hello + R"("]])",
           R"([[1,"not base64!"]])",
           "",
       }) {
    SCOPED_TRACE(body);
    EXPECT_EQ(receive(body).error(), malformed);
  }
  // The body is parsed before the side is taken out of the slot, so after all the refusals the
  // same side can still read its hello.
  post(tablet.session, scanned.hello);
  auto progress = receive(poll(tablet.session, 0));
  ASSERT_TRUE(progress.ok()) << progress.describe();
  EXPECT_EQ(progress.value().code, scanned.side.session().code()) << "the side was left in place";
}

TEST_F(BridgePairing, AFailingMessageEndsThePairingThroughTheErrorMapping) {
  auto mac = existing_device();
  // Each case fills the mailbox of a fresh pairing, because the case before it has left the slot
  // empty.
  const struct {
    const char *what;
    // Fills the new device's mailbox.
    std::function<void(const PairQrDto &)> post_messages;
    FfiError error;
  } cases[] = {
      {"a key message before any hello", [&](const PairQrDto &tablet) { approve(mac->store(), scan(tablet.qr).side); },
       inconsistent},
      {"a payload that is no pairing payload", [&](const PairQrDto &tablet) { post(tablet.session, bytes_of("{}")); },
       inconsistent},
      {"a key wrapped for another scan's session",
       [&](const PairQrDto &tablet) {
         // The hello comes from one scan and the key message from another, so the joining side
         // agreed on a different key than the one used for wrapping.
         post(tablet.session, scan(tablet.qr).hello);
         approve(mac->store(), scan(tablet.qr).side);
       },
       keys_mismatch},
      // The sync module keeps the session whose code the user compared.
      {"a second scan's hello",
       [&](const PairQrDto &tablet) {
         // The first hello is accepted and the side goes back into the slot; the second one then
         // ends the pairing.
         post(tablet.session, scan(tablet.qr).hello);
         post(tablet.session, scan(tablet.qr).hello);
       },
       inconsistent},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    const PairQrDto tablet = start();
    c.post_messages(tablet);
    // Polled once and handed over twice. The first time the message fails; the second time the
    // same text meets an empty slot, because the side is taken out before the message is read and
    // is not put back after a failure.
    const std::string body = poll(tablet.session, 0);
    EXPECT_EQ(receive(body).error(), c.error);
    EXPECT_EQ(receive(body).error(), no_pairing) << "the failure emptied the slot";
  }
}

TEST_F(BridgePairing, MessagesAfterTheKeyMessageAreNotRead) {
  auto mac = existing_device();
  const PairQrDto tablet = start();
  sync::ExistingSide::Scanned scanned = scan(tablet.qr);
  post(tablet.session, scanned.hello);
  approve(mac->store(), scanned.side);
  // Were this message read, the call would fail. The second hello after it would be refused as
  // well.
  post(tablet.session, bytes_of("not json"));
  post(tablet.session, scan(tablet.qr).hello);

  auto progress = receive(poll(tablet.session, 0));
  ASSERT_TRUE(progress.ok()) << progress.describe();
  // The mailbox holds four messages, and the position stops at the key message, which is number 2.
  EXPECT_EQ(progress.value().next_after, 2);
  EXPECT_EQ(progress.value().code, scanned.side.session().code());
  EXPECT_TRUE(progress.value().login_request);
}

TEST_F(BridgePairing, StartingAgainLeavesOnlyTheSecondSessionsKeys) {
  auto mac = existing_device();
  const PairQrDto first = start();
  const PairQrDto second = start();
  ASSERT_NE(first.session, second.session);

  // The existing device pairs with the first QR code; only the second side is left to read it.
  sync::ExistingSide::Scanned scanned = scan(first.qr);
  post(first.session, scanned.hello);
  approve(mac->store(), scanned.side);
  EXPECT_EQ(receive(poll(first.session, 0)).error(), keys_mismatch);
}

TEST_F(BridgePairing, AScanOnTheJoiningDeviceReplacesItsSide) {
  const PairQrDto tablet = start();
  // The scan goes into the same slot as the start, so one process cannot hold both roles at once.
  auto scanned = core().call<fn::pair_scan>({.qr_text = tablet.qr});
  ASSERT_TRUE(scanned.ok()) << scanned.describe();
  const PairScanDto &dto = scanned.value();
  EXPECT_EQ(dto.session, tablet.session);
  EXPECT_EQ(dto.name, "Tablet");
  EXPECT_EQ(dto.code.size(), 6u);
  // The hello is opened again to show that the text written by the core carries a real hello
  // payload.
  const std::vector<std::uint8_t> hello = payload_of(dto.hello);
  auto read = sync::api::read_pair_payload(hello);
  ASSERT_TRUE(read);
  EXPECT_TRUE(std::holds_alternative<sync::api::PairHello>(*read));

  post(tablet.session, hello);
  // The receive takes the side out, finds the wrong role and does not put it back, which is why
  // the approval on the next line finds nothing either.
  EXPECT_EQ(receive(poll(tablet.session, 0)).error(), no_pairing) << "the existing-device side is discarded";
  EXPECT_EQ(approve_through_bridge(prelogin_with(default_kdf)).error(), no_pairing) << "nothing is left";
}

TEST_F(BridgePairing, TextsThatAreNoPairingCodeAreRefusedAndChangeNothing) {
  const PairQrDto tablet = start();
  const auto qr = sync::api::decode<sync::api::PairQr>(tablet.qr).value();
  // Checks that the part to be replaced is present, so a case cannot quietly test the unchanged QR
  // text.
  const auto replaced = [&](const std::string &from, const std::string &to) {
    std::string text = tablet.qr;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
  };
  const std::string pairing_key = sync::serialize_bytes(qr.pairing_key);
  const std::string device_key = sync::serialize_bytes(qr.device_key);
  // Besides texts of another form and trailing characters, the cases change one field of a valid
  // code: an unsupported version, keys of 31 and 33 bytes, a key of a refused value, and a session
  // cut to 63 characters.
  for (const std::string &text : std::initializer_list<std::string>{
           "gornbrim-pair:AAECAw",
           "",
           tablet.qr + " x",
           replaced(R"("v":1)", R"("v":2)"),
           replaced(R"("v":1)", R"("v":0)"),
           replaced(pairing_key, sync::serialize_bytes(std::vector<std::uint8_t>(31, 0x11))),
           replaced(device_key, sync::serialize_bytes(std::vector<std::uint8_t>(33, 0x11))),
           replaced(pairing_key, sync::serialize_bytes(std::vector<std::uint8_t>(32, 0))),
           replaced(tablet.session, tablet.session.substr(0, 63)),
       }) {
    SCOPED_TRACE(text);
    // Whatever the cause, the caller sees the same error, because pair_scan replaces the scanner's
    // own error with one text.
    EXPECT_EQ(core().call<fn::pair_scan>({.qr_text = text}).error(), not_a_code);
  }

  // A refused scan returns before it stores a side, so the joining side must still accept its
  // hello.
  sync::ExistingSide::Scanned scanned = scan(tablet.qr);
  post(tablet.session, scanned.hello);
  auto progress = receive(poll(tablet.session, 0));
  ASSERT_TRUE(progress.ok()) << progress.describe();
  EXPECT_EQ(progress.value().code, scanned.side.session().code()) << "the joining side is still there";
}

TEST_F(BridgePairing, CancelEmptiesTheSlotAndIsFineWhenItIsEmpty) {
  // Called twice on an empty slot: cancelling clears whatever is there and does not ask whether
  // there was anything.
  EXPECT_TRUE(core().call<fn::pair_cancel>().ok());
  EXPECT_TRUE(core().call<fn::pair_cancel>().ok());
  const PairQrDto tablet = start();
  EXPECT_TRUE(core().call<fn::pair_cancel>().ok());
  post(tablet.session, scan(tablet.qr).hello);
  EXPECT_EQ(receive(poll(tablet.session, 0)).error(), no_pairing);

  // The scan has replaced the joining side, so this cancel clears the other role than the one
  // above.
  ASSERT_TRUE(core().call<fn::pair_scan>({.qr_text = start().qr}).ok());
  EXPECT_TRUE(core().call<fn::pair_cancel>().ok());
  EXPECT_EQ(approve_through_bridge(prelogin_with(default_kdf)).error(), no_pairing);
}

TEST_F(BridgePairing, ApprovalNeedsAnExistingSideAStoreAndAVault) {
  auto mac = existing_device();
  const std::string prelogin = prelogin_reply();
  // The reply must parse for this error to show, since pair_approve reads the prelogin text before
  // it looks at the slot.
  EXPECT_EQ(approve_through_bridge(prelogin).error(), no_pairing) << "empty slot";

  const PairQrDto tablet = start();
  // The approval looks at the slot without taking the side out, so the wrong role is refused and
  // left in place. The hello read below proves it.
  EXPECT_EQ(approve_through_bridge(prelogin).error(), no_pairing) << "a joining side";
  sync::ExistingSide::Scanned scanned = scan(tablet.qr);
  post(tablet.session, scanned.hello);
  auto progress = receive(poll(tablet.session, 0));
  ASSERT_TRUE(progress.ok()) << progress.describe();
  EXPECT_EQ(progress.value().code, scanned.side.session().code()) << "the joining side was left as it was";

  ASSERT_TRUE(core().call<fn::pair_scan>({.qr_text = start().qr}).ok());
  // The store is closed here as well, but the malformed text is reported, because it is parsed
  // first.
  EXPECT_EQ(approve_through_bridge("{}").error(), malformed);
  // The slot now holds the right role, so the check that follows it, for an open store, is the one
  // that fails.
  EXPECT_EQ(approve_through_bridge(prelogin).error(), FfiError::of(ErrorCode::notOpen, "store is not open"));
  ASSERT_TRUE(account_bridge::open_in_core(dir / "signed-out.db", TempStore::file_key()).ok());
  // The open store has no account. The error code is the same as for a closed store and just the
  // text tells them apart.
  EXPECT_EQ(approve_through_bridge(prelogin).error(), FfiError::of(ErrorCode::notOpen, "not signed in"));
}

TEST_F(BridgePairing, TheExistingDeviceThroughTheBridgeLetsANewDeviceIn) {
  // The bridge's store is signed in by its own registration before the bridge opens it.
  const std::filesystem::path file = dir / "mac.db";
  // Declared outside the block because the access token is needed after the store it comes from
  // has been closed.
  QByteArray token;
  {
    // The block ends the test's own hold on the file before the library opens it with the same
    // key.
    auto key = TempStore::file_key();
    auto database = Database::open(file, DbKey::from_bytes(key));
    ASSERT_TRUE(database);
    auto mac = Store::open(std::move(*database));
    ASSERT_TRUE(mac);
    register_on(*mac);
    token = access_token(*mac);
  }
  ASSERT_TRUE(account_bridge::open_in_core(file, TempStore::file_key()).ok());

  auto started = sync::NewDeviceSide::start("Tablet", sync::api::Platform::Android);
  ASSERT_TRUE(started);
  NewDevicePairing tablet;
  tablet.side.emplace(std::move(*started));
  // Copied out, as the polls below work on the side and finally replace it with the finished
  // pairing.
  const std::string session = tablet.side->pair_qr().session;

  auto scanned = core().call<fn::pair_scan>({.qr_text = sync::api::encode(tablet.side->pair_qr()).value()});
  ASSERT_TRUE(scanned.ok()) << scanned.describe();
  EXPECT_EQ(scanned.value().session, session);
  EXPECT_EQ(scanned.value().name, "Tablet");
  // The hello goes to the relay as the core wrote it.
  ASSERT_TRUE(client.call("POST", QString::fromStdString("/v1/pair/" + session),
                          QByteArray::fromStdString(scanned.value().hello)));
  ASSERT_TRUE(client.poll_pairing(tablet, now_ms()));
  EXPECT_EQ(tablet.code, scanned.value().code) << "both devices show the same code";
  // The pair key exists on this side only once the hello has been read, so it cannot be noted
  // earlier.
  keep_secret(tablet.side->session()->pair_key());

  // Parameters of 1024 KiB are refused before an approval is made. The side stays in the slot, so
  // the real reply can be tried next.
  EXPECT_EQ(approve_through_bridge(prelogin_with({.m_kib = 1024, .t = 3, .p = 1})).error(),
            FfiError::of(ErrorCode::invalid,
                         "crypto: key derivation parameters are weaker than the minimum or unreasonably large"));
  // Drops the blocks recorded so far, so that a match below must come from the approval itself.
  watch->forget_freed();
  auto approval = approve_through_bridge(prelogin_reply());
  ASSERT_TRUE(approval.ok()) << approval.describe();
  // Taken before the next call into the library, which would add blocks of its own.
  const auto freed = watch->freed();
  EXPECT_TRUE(std::ranges::any_of(freed, [](const auto &b) { return b.size == std::ssize(passphrase); }))
      << "the passphrase's own block went through the wiping free";
  const std::string &request = approval.value().approve_request;
  EXPECT_TRUE(request.starts_with(R"({"auth_key":")")) << request;
  EXPECT_NE(request.find(R"(","device":{"public_key":")"), std::string::npos) << request;
  EXPECT_TRUE(request.ends_with(R"(","platform":"android"}})")) << request;
  // pair_approve only reads the side, so an approval can be repeated without another scan. The key
  // message differs each time although the keys in it are the same.
  auto again = approve_through_bridge(prelogin_reply());
  ASSERT_TRUE(again.ok()) << "the side stays for another approval";
  EXPECT_NE(again.value().key_message, approval.value().key_message) << "wrapped afresh";

  // Approving is a call of the signed-in device and carries its token. It comes before
  // finish_pairing, whose login the server accepts for an approved device key.
  ASSERT_TRUE(client.call("POST", QStringLiteral("/v1/devices/approve"), QByteArray::fromStdString(request), token));
  ASSERT_TRUE(client.call("POST", QString::fromStdString("/v1/pair/" + session),
                          QByteArray::fromStdString(approval.value().key_message)));
  ASSERT_TRUE(client.poll_pairing(tablet, now_ms()));
  ASSERT_TRUE(tablet.done) << "the key message opens on the new device";
  EXPECT_EQ(tablet.done->email, email);

  TempStore joined;
  // `done` is moved from here, so its email is checked before this line.
  auto signed_in = client.finish_pairing(joined.store(), std::move(*tablet.done));
  ASSERT_TRUE(signed_in) << "http " << signed_in.error().status << " " << signed_in.error().code;
  const auto account = server.account(QString::fromStdString(email));
  ASSERT_TRUE(account);
  // The registering device comes first and the paired one second, with the platform from its QR
  // text.
  ASSERT_EQ(account->devices.size(), 2);
  EXPECT_EQ(account->devices[1].platform, "android");
  const auto row = store::vault(joined.store()).value();
  ASSERT_TRUE(row);
  // The vault id is compared as its 16 raw bytes, in the order toRfc4122 gives them.
  EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(row->vault_id.data()), 16), account->vaultId.toRfc4122());
}

// In this process, on the module itself: every side the slot lets go is wiped, as many blocks as
// the sync module's own side frees when it is dropped.
TEST(PairingSlot, EverySideItLetsGoIsWiped) {
  const auto freed = account_bridge::wiped_blocks;
  // Empties the slot first; a side left by another test would add its blocks to the first count.
  ASSERT_TRUE(api::pairing::pair_cancel());
  std::string qr;
  const auto start = [&] {
    auto started = api::pairing::pair_new_device_start("Tablet", bridge::PlatformDto::macos);
    ASSERT_TRUE(started);
    // Kept for `scan`, which always scans the QR text of the latest start.
    qr = started->qr;
  };
  const auto scan = [&] { ASSERT_TRUE(api::pairing::pair_scan(qr)); };
  const auto cancel = [] { ASSERT_TRUE(api::pairing::pair_cancel()); };

  // The yardstick: the blocks wiped when a side is made and dropped without the slot.
  const std::size_t start_and_drop =
      freed([] { (void)sync::NewDeviceSide::start("Tablet", sync::api::Platform::Macos); });
  // With an empty slot this counts just the temporaries of a start; the side itself lives on and
  // is counted by the cancel on the next line.
  const std::size_t started = freed(start);
  const std::size_t joining_side = freed(cancel);
  EXPECT_GT(joining_side, 0u);
  EXPECT_EQ(started + joining_side, start_and_drop);

  start();
  // A start over a held joining side wipes its own temporaries and the old side, which together
  // are the yardstick again.
  EXPECT_EQ(freed(start), start_and_drop) << "a start replaces the joining side";
  // The slot holds the joining side from the line above, so this count includes it. The same scan
  // into an empty slot, a few lines down, gives the part to subtract.
  const std::size_t scanned_over_joining = freed(scan);
  const std::size_t existing_side = freed(cancel);
  EXPECT_GT(existing_side, 0u);
  const std::size_t scanned = freed(scan);
  EXPECT_EQ(scanned_over_joining, scanned + joining_side) << "a scan replaces the joining side";
  // The slot holds the existing side from the last scan. After this line it holds a joining side,
  // which the failing message needs.
  EXPECT_EQ(freed(start), started + existing_side) << "a start replaces the existing side";

  const std::string junk = R"([[1,"e30="]])";  // "{}": no pairing payload
  // The count equals that of a cancel: the failed call wipes the side it took out, and nothing is
  // left for a later call.
  EXPECT_EQ(freed([&] { EXPECT_FALSE(api::pairing::pair_new_device_receive(junk, 0)); }), joining_side)
      << "a failed message drops the side";
  ASSERT_TRUE(api::pairing::pair_cancel());
}

// A holder that leaves the slot's lock by an exception poisons it for the rest of the process, so
// this runs in a child of its own; the child's exit code says whether every call answered right.
TEST(PairingSlotDeathTest, APoisonedLockFailsEveryCallThatNeedsTheSlot) {
  // This style starts the test binary again for the child, so the poisoned slot does not reach the
  // other tests of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto answers_right = [] {
    const FfiError poisoned = FfiError::of(ErrorCode::internal, "lock poisoned");
    // Made from the sync module directly and before the lock is poisoned, because the bridge's own
    // start is among the calls that must fail.
    const std::string qr =
        sync::api::encode(sync::NewDeviceSide::start("Tablet", sync::api::Platform::Macos)->pair_qr()).value();
    try {
      // The guard is still held when the exception unwinds the block, and that is what poisons the
      // lock.
      auto slot = api::pairing::lock();
      throw std::runtime_error("the holder fails");
    } catch (const std::runtime_error &) {
    }
    // The texts are well-formed on purpose: a malformed poll or prelogin would be refused before
    // the lock is tried. One wrong answer makes the whole chain false.
    return api::pairing::pair_new_device_start("Tablet", bridge::PlatformDto::macos).error() == poisoned &&
           api::pairing::pair_scan(qr).error() == poisoned && api::pairing::pair_cancel().error() == poisoned &&
           api::pairing::pair_new_device_receive(R"([[1,"e30="]])", 0).error() == poisoned &&
           api::pairing::pair_approve(bridge::SecretText(passphrase), prelogin_with(default_kdf)).error() == poisoned &&
           // Neither an empty poll nor a malformed one looks at the slot.
           api::pairing::pair_new_device_receive("[]", 0).has_value() &&
           api::pairing::pair_new_device_receive("{}", 0).error() == malformed;
  };
  // The child reports through its exit code alone; the empty pattern accepts whatever it prints.
  EXPECT_EXIT(std::exit(answers_right() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace pairing_bridge_test
}  // namespace gornbrim::testing
