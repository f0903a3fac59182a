// The sync driver through the bridge, as the interface layer drives it: the test opens run_sync's
// stream, makes each request it carries against the protocol test server over HTTP and hands the
// answer back with sync_reply, on a signed-in store that the core opened.
#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/bridge/api/account.h"
#include "core/bridge/api/account_test_support.h"
#include "core/storage/tasks.h"
#include "core/sync/run/engine.h"
#include "core/sync/run/seal.h"
#include "core/sync/run/vault_secrets.h"
#include "tests/support/bridge_harness.h"
#include "tests/support/sync_devices.h"
#include "tests/support/test_http.h"
#include "tests/support/test_server.h"

namespace gornbrim::testing::sync_driver_test {
namespace {

namespace fn = bridge::fn;
using namespace std::chrono_literals;
using bridge::ErrorCode;
using bridge::SyncCallDto;
using bridge::SyncCallKind;
using brimgorn::testing::TestServer;

using account_bridge::answer_sync;
using account_bridge::answer_sync_call;
using account_bridge::core;

using SyncStream = Stream<SyncCallDto>;

const QString push_path = QStringLiteral("/v1/sync/push");
const QString pull_path = QStringLiteral("/v1/sync/pull");

QUuid quuid(const RecordId &id) {
  return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(id.bytes().data()), 16));
}
sync::VaultSecrets secrets_of(SyncDevice &device) {
  auto secrets = sync::VaultSecrets::load(*device);
  EXPECT_TRUE(secrets && *secrets);
  return std::move(**secrets);
}
QUuid vault_of(const SyncDevice &device) {
  return QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(device.vault_id.data()), 16));
}

struct Flags {
  bool unauthorized = false;
  bool key_rotated = false;
  bool vault_full = false;
};

// The report of a failed sync with these flags.
std::string failed_report(Flags f = {}) {
  return fmt::format(
      R"({{"ok":false,"pulled":0,"pushed":0,"conflicts":0,"rejected":0,"unauthorized":{},"keyRotated":{},)"
      R"("vaultFull":{},"localDataChoice":false}})",
      f.unauthorized, f.key_rotated, f.vault_full);
}

Reply<void> sync_reply(std::uint64_t id, std::uint16_t status, std::string body = {}) {
  return core().call<fn::sync_reply>({.id = id, .status = status, .body = std::move(body)});
}

// The next item, which must be a request or the done item.
SyncCallDto next_call(SyncStream &stream) {
  Reply<SyncCallDto> item = stream.next();
  EXPECT_TRUE(item.ok()) << item.describe();
  return item.ok() ? item.value() : SyncCallDto{0, SyncCallKind::done, "(no item)", 0};
}

// Waits for the stream's end, with nothing more before it.
void expect_closed(SyncStream &stream) {
  Reply<SyncCallDto> end = stream.next();
  EXPECT_TRUE(end.closed()) << end.describe();
}

class SyncDriver : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(core().call<fn::close_store>().ok()); }
  void TearDown() override {
    core().set_sync_wait(std::nullopt);
    EXPECT_TRUE(core().call<fn::close_store>().ok());
  }

  // A device of the account on `on`, signed in by the store itself, then opened by the core.
  SyncDevice &device_in_core(TestServer &on) {
    SyncDevice &device = devices.emplace_back(sign_in_device(on));
    open_in_core(device);
    return device;
  }
  void open_in_core(SyncDevice &device) {
    device.store->close();
    ASSERT_TRUE(account_bridge::open_in_core(device.store->file(), TempStore::file_key()).ok());
  }

  static SyncStream start() {
    SyncStream stream = core().open_stream<fn::run_sync>();
    EXPECT_TRUE(stream.started.ok()) << stream.started.describe();
    return stream;
  }

  TestServer server;
  std::deque<SyncDevice> devices;  // outlive the core's hold on their files
};

RecordId new_list(SyncDevice &device, std::string name) {
  return store::create_list(*device, std::move(name), Position::end()).value().id;
}
RecordId new_task(SyncDevice &device, const RecordId &list, std::string title) {
  return store::create_task(*device, list, std::nullopt, std::move(title), Position::end()).value().id;
}

TEST_F(SyncDriver, ASyncThatPulls12Pushes3AndRejects1EndsWithTheExampleReport) {
  // Another device puts a list and eleven tasks on the server.
  SyncDevice other = sign_in_device(server);
  RecordId list = new_list(other, "Shared");
  RecordId copied;
  for (int i = 0; i < 11; ++i) copied = new_task(other, list, "Task " + std::to_string(i));
  ASSERT_TRUE(sync::engine::sync(*other, other.transport));
  // And one record that cannot open: a task's sealed bytes under another record's id.
  for (TestServer::StoredRecord held : server.records(vault_of(other))) {
    if (held.recordId != quuid(copied)) continue;
    held.recordId = quuid(test_id(99));
    server.storeRecord(vault_of(other), held);
  }

  SyncDevice &device = devices.emplace_back(sign_in_device(server));
  RecordId mine = new_list(device, "Mine");
  new_task(device, mine, "One");
  new_task(device, mine, "Two");
  open_in_core(device);

  SyncStream stream = start();
  SyncCallDto done = answer_sync(server, device.access_token, stream);
  EXPECT_EQ(done.id, 0u);
  EXPECT_EQ(done.kind, SyncCallKind::done);
  EXPECT_EQ(done.cursor, 0u);
  EXPECT_EQ(done.body, R"({"ok":true,"pulled":12,"pushed":3,"conflicts":0,"rejected":1,"unauthorized":false,)"
                       R"("keyRotated":false,"vaultFull":false,"localDataChoice":false})");
  expect_closed(stream);
  EXPECT_EQ(stream.items.pending(), 0u);
}

// Every kind of failed answer ends the sync with a report that says only what the interface
// layer acts on. A fresh device first pulls, then pushes its keyring.
TEST_F(SyncDriver, EachFailedAnswerEndsTheSyncWithItsFlags) {
  struct Case {
    std::string_view what;
    std::function<void(TestServer &, SyncDevice &)> arrange;
    std::optional<std::uint16_t> direct_status;  // answered without HTTP
    Flags flags;
  };
  const Case cases[] = {
      {"401 on the pull", [](TestServer &on, SyncDevice &) { on.expireAccessTokens(); }, {}, {.unauthorized = true}},
      // The server's word alone asks for no passphrase: it could ask whenever it liked, and hand
      // out an old master key to go with it.
      {"409 key_retired on the keyring's push, and no keyring under new keys",
       [](TestServer &on, SyncDevice &d) {
         const sync::KeyId id = secrets_of(d).master_key_id();
         on.retireKeyId(vault_of(d), QByteArray(reinterpret_cast<const char *>(id.bytes().data()), 16));
       },
       {},
       {}},
      {"a pulled keyring under a master key the device never held",
       [](TestServer &on, SyncDevice &d) {
         sync::VaultSecrets held = secrets_of(d);
         auto rotated =
             sync::VaultSecrets::create(d.vault_id, sync::MasterKey::generate().value(), std::move(held.keyring()));
         ASSERT_TRUE(rotated);
         const sync::api::PushRecord sealed = sync::seal::seal_keyring(*rotated, 0).value();
         on.storeRecord(vault_of(d),
                        {quuid(sealed.record_id), std::nullopt,
                         QByteArray(reinterpret_cast<const char *>(sealed.key_id.bytes().data()), 16), 0, 0,
                         QByteArray(reinterpret_cast<const char *>(sealed.blob.bytes.data()),
                                    static_cast<qsizetype>(sealed.blob.size()))});
       },
       {},
       {.key_rotated = true}},
      {"409 without key_retired",
       [](TestServer &on, SyncDevice &) { on.addFault(push_path, TestServer::Fault::answer(409, "{}")); },
       {},
       {}},
      {"507 on the push", [](TestServer &on, SyncDevice &) { on.setQuotaBytes(1); }, {}, {.vault_full = true}},
      {"status 0 with an empty body", [](TestServer &, SyncDevice &) {}, std::uint16_t{0}, {}},
      {"500", [](TestServer &on, SyncDevice &) { on.addFault(pull_path, TestServer::Fault::answer(500, "")); }, {}, {}},
      {"a push answered 200 with an empty body",
       [](TestServer &on, SyncDevice &) { on.addFault(push_path, TestServer::Fault::answer(200, "")); },
       {},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TestServer fresh;
    SyncDevice &device = devices.emplace_back(sign_in_device(fresh));
    c.arrange(fresh, device);
    open_in_core(device);
    SyncStream stream = start();
    SyncCallDto done;
    if (c.direct_status) {
      SyncCallDto call = next_call(stream);
      ASSERT_EQ(call.kind, SyncCallKind::pull);
      ASSERT_TRUE(sync_reply(call.id, *c.direct_status, "").ok());
      done = next_call(stream);
    } else {
      done = answer_sync(fresh, device.access_token, stream);
    }
    EXPECT_EQ(done.kind, SyncCallKind::done);
    EXPECT_EQ(done.body, failed_report(c.flags));
    expect_closed(stream);
  }
}

TEST_F(SyncDriver, AnAnswerForAnotherRequestIsRefusedAndTheRightOneTakenAfterwards) {
  SyncDevice &device = device_in_core(server);
  SyncStream stream = start();
  SyncCallDto pull = next_call(stream);
  ASSERT_EQ(pull.id, 1u);
  for (std::uint64_t wrong : {0u, 2u}) {
    Reply<void> refused = sync_reply(wrong, 507);
    EXPECT_EQ(refused.error(), FfiError::of(ErrorCode::invalid, "unexpected sync reply")) << wrong;
  }
  answer_sync_call(server, device.access_token, pull);
  SyncCallDto done = answer_sync(server, device.access_token, stream, 2);
  EXPECT_EQ(done.body.substr(0, 10), R"({"ok":true)");
  expect_closed(stream);

  // After the done item and the end of the stream, the slot is empty.
  EXPECT_EQ(sync_reply(pull.id, 200).error(), FfiError::of(ErrorCode::invalid, "no sync running"));
  EXPECT_EQ(sync_reply(0, 200).error(), FfiError::of(ErrorCode::invalid, "no sync running"));
}

// Answers the interface layer must not give: one numbered 0 before the first request and a
// second answer to a request. Whether the slot takes or refuses them depends on when they
// come; taken, they must never stand for the answer of the request that waits (a vault-full
// answer would show in the report).
TEST_F(SyncDriver, AStrayAnswerNeverAnswersAnotherRequest) {
  SyncDevice &device = device_in_core(server);
  SyncStream stream = start();
  Reply<void> early = sync_reply(0, 507);
  if (!early.ok()) {
    EXPECT_EQ(early.error(), FfiError::of(ErrorCode::invalid, "unexpected sync reply"));
  }

  SyncCallDto pull = next_call(stream);
  ASSERT_EQ(pull.kind, SyncCallKind::pull);
  answer_sync_call(server, device.access_token, pull);
  Reply<void> twice = sync_reply(pull.id, 507);
  if (!twice.ok()) {
    EXPECT_EQ(twice.error(), FfiError::of(ErrorCode::invalid, "unexpected sync reply"));
  }

  SyncCallDto push = next_call(stream);
  ASSERT_EQ(push.kind, SyncCallKind::push) << "a fresh device pushes its keyring";
  EXPECT_EQ(push.id, 2u);
  answer_sync_call(server, device.access_token, push);
  SyncCallDto done = next_call(stream);
  EXPECT_EQ(done.body, R"({"ok":true,"pulled":0,"pushed":0,"conflicts":0,"rejected":0,"unauthorized":false,)"
                       R"("keyRotated":false,"vaultFull":false,"localDataChoice":false})");
  expect_closed(stream);
}

TEST_F(SyncDriver, ARequestLeftUnansweredEndsWithNoResponseOnceTheWaitRunsOut) {
  device_in_core(server);
  core().set_sync_wait(50ms);
  SyncStream stream = start();
  SyncCallDto pull = next_call(stream);
  ASSERT_EQ(pull.kind, SyncCallKind::pull);
  SyncCallDto done = next_call(stream);
  EXPECT_EQ(done.kind, SyncCallKind::done);
  EXPECT_EQ(done.body, failed_report());
  expect_closed(stream);
  // The late answer finds no sync.
  EXPECT_EQ(sync_reply(pull.id, 200).error(), FfiError::of(ErrorCode::invalid, "no sync running"));
}

// The port refuses the second request: the sync ends at once ("stream closed") instead of
// waiting for an answer to a request nobody saw, and its done item is lost too.
TEST_F(SyncDriver, APortClosedUnderTheSyncEndsItWithoutADoneItem) {
  SyncDevice &device = device_in_core(server);
  SyncStream stream = start();
  SyncCallDto pull = next_call(stream);
  ASSERT_EQ(pull.kind, SyncCallKind::pull);
  stream.items.set_mode(PostMode::refuse);
  answer_sync_call(server, device.access_token, pull);

  // The slot empties when the thread ends, well within the 120 seconds an answer may take.
  const auto give_up = std::chrono::steady_clock::now() + reply_wait;
  Reply<void> late = sync_reply(2, 200);
  while (late.ok() || late.error().message != "no sync running") {
    ASSERT_LT(std::chrono::steady_clock::now(), give_up) << late.describe();
    std::this_thread::sleep_for(5ms);
    late = sync_reply(2, 200);
  }
}

TEST_F(SyncDriver, ASecondSyncFailsTheWaitingOneAndIsNotDisturbedWhenItsThreadEnds) {
  SyncDevice &device = device_in_core(server);
  SyncStream first = start();
  SyncCallDto waiting = next_call(first);
  ASSERT_EQ(waiting.kind, SyncCallKind::pull);

  SyncStream second = start();
  // The first wait ends at once (well before the 120 seconds) with "no response".
  SyncCallDto failed = next_call(first);
  EXPECT_EQ(failed.kind, SyncCallKind::done);
  EXPECT_EQ(failed.body, failed_report());
  expect_closed(first);  // its thread has ended and left the slot alone

  SyncCallDto done = answer_sync(server, device.access_token, second);
  EXPECT_EQ(done.body.substr(0, 10), R"({"ok":true)");
  expect_closed(second);
}

TEST_F(SyncDriver, WithoutAnOpenStoreTheCallFailsAndTheStreamClosesWithoutItems) {
  SyncStream stream = core().open_stream<fn::run_sync>();
  EXPECT_EQ(stream.started.error(), FfiError::of(ErrorCode::notOpen, "store is not open"));
  expect_closed(stream);
  EXPECT_EQ(sync_reply(1, 200).error(), FfiError::of(ErrorCode::invalid, "no sync running"));
}

TEST_F(SyncDriver, AnAnswerWhoseFunctionThrowsIsAPanicReply) {
  Port port = core().open_port();
  port.fail_call("thrown inside sync_reply");
  core().send<fn::sync_reply>(port, {.id = 1, .status = 200, .body = ""});
  EXPECT_EQ(port.next_reply<void>().panic(), "thrown inside sync_reply");
}

// PlatformDto has three cases; an index past them fails the call's decoding, before anything of
// the function runs.
TEST(SyncErr, EachSyncErrorKeepsItsTextAndTakesTheCodeOfItsKind) {
  using sync::CryptoError;
  using sync::SyncError;
  using Kind = SyncError::Kind;
  struct Case {
    SyncError error;
    ErrorCode code;
    std::string_view text;
  };
  const Case cases[] = {
      {SyncError::of(Kind::NotSignedIn), ErrorCode::notOpen, "not signed in"},
      {SyncError::from_store(StoreError::of(StoreError::Code::OtherAccount)), ErrorCode::otherAccountData,
       "storage: this device holds another account's data"},
      {SyncError::from_store(StoreError::of(StoreError::Code::Missing)), ErrorCode::internal, "storage: not found"},
      {SyncError::from_crypto(CryptoError::WeakKdfParams), ErrorCode::invalid,
       "crypto: key derivation parameters are weaker than the minimum or unreasonably large"},
      {SyncError::from_crypto(CryptoError::BadRecoveryKey), ErrorCode::invalid,
       "crypto: recovery key is malformed or mistyped"},
      {SyncError::from_crypto(CryptoError::Decrypt), ErrorCode::internal, "crypto: decryption failed"},
      {SyncError::of(Kind::RecordEncoding), ErrorCode::internal, "record encoding"},
      {SyncError::of(Kind::Inconsistent), ErrorCode::internal, "server response is inconsistent"},
      {SyncError::transport("network error"), ErrorCode::internal, "transport: network error"},
      {SyncError::of(Kind::VaultKeysMismatch), ErrorCode::wrongKey, "vault keys do not match"},
      {SyncError::of(Kind::NotSettled), ErrorCode::internal, "sync did not settle after repeated conflicts"},
      {SyncError::of(Kind::KeysRotated), ErrorCode::internal, "the vault keys were rotated"},
      {SyncError::of(Kind::VaultFull), ErrorCode::internal, "the vault is full"},
      {SyncError::of(Kind::LocalDataChoice), ErrorCode::localDataChoice,
       "this device's data waits for the user's choice"},
      {SyncError::of(Kind::WrongPassphrase), ErrorCode::wrongPassphrase, "wrong passphrase"},
      {SyncError::of(Kind::WrongRecoveryKey), ErrorCode::wrongRecoveryKey, "wrong recovery key"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(api::account::sync_err(c.error), FfiError::of(c.code, std::string(c.text)));
  }
}

}  // namespace
}  // namespace gornbrim::testing::sync_driver_test
