// The sync run's HTTP transport against the test server: what it sends, and how every way an
// exchange can end reaches the run as a decoded answer or a SyncError. Also the devices helper
// the engine's tests sign in with.
#include "tests/support/test_http.h"

#include <QTcpServer>

#include <gtest/gtest.h>

#include "core/storage/store.h"
#include "core/sync/run/vault_secrets.h"
#include "tests/support/sync_devices.h"
#include "tests/support/sync_samples.h"
#include "tests/support/test_server.h"

namespace http_transport_test {

using brimgorn::testing::TestServer;
using gornbrim::RecordId;
using gornbrim::sync::SyncError;
using gornbrim::testing::HttpTransport;
using gornbrim::testing::SyncDevice;
using namespace gornbrim::sync::api;

// A record with a made-up envelope; the server checks shapes only.
PushRecord envelope_of(std::uint8_t n, std::uint64_t base = 0) {
  // Every byte of the id is `n`, so records made with different `n` never collide and the same `n`
  // names the same record again.
  RecordId::Bytes id{};
  id.fill(n);
  // The key id is the same for every record, so retiring it once makes the vault refuse all of
  // them. The blob is 313 bytes long, which is more than the 100-byte quota one test sets.
  return PushRecord{.record_id = RecordId(id),
                    .list_id = std::nullopt,
                    .key_id = gornbrim::testing::counting_key_id(0x90),
                    .base_version = base,
                    .blob = gornbrim::testing::counting_blob(313, n)};
}

// The members are built in the order they are declared: the server must listen before the phone
// can sign in, and the account can be looked up only once the sign-in has made it. They are
// destroyed in reverse, so the phone goes before the server it talks to.
class HttpTransportTest : public ::testing::Test {
 protected:
  TestServer server;
  SyncDevice phone = gornbrim::testing::sign_in_device(server);
  QUuid vault = server.account(QStringLiteral("sync@example.com"))->vaultId;
};

TEST_F(HttpTransportTest, SendsTheTokenClientHeaderPathsAndBodiesTheServerExpects) {
  const PushRequest request{{envelope_of(1), envelope_of(2)}};
  auto pushed = phone.transport.push(request);
  ASSERT_TRUE(pushed) << message(pushed.error());
  ASSERT_EQ(pushed->results.size(), 2u);
  EXPECT_EQ(std::get<Accepted>(pushed->results[1]).version, 1u);

  // The two pushed records took seq 1 and 2, each at version 1. A pull gives what came after its
  // cursor, so cursor 1 leaves out the first record and returns the second alone.
  auto page = phone.transport.pull(1);
  ASSERT_TRUE(page) << message(page.error());
  const auto &records = std::get<PullPage>(*page).records;
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].record_id, request.records[1].record_id);
  EXPECT_EQ(records[0].blob, request.records[1].blob);

  const QList<TestServer::Request> seen = server.requests();
  // Signing the phone in leaves nothing in the log, so the push and the pull are entries 0 and 1.
  ASSERT_EQ(seen.size(), 2);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/v1/sync/push");
  EXPECT_EQ(seen[0].body.toStdString(), encode(request).value());
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].path, "/v1/sync/pull");
  EXPECT_EQ(seen[1].query, "cursor=1");
  EXPECT_TRUE(seen[1].body.isEmpty());
  for (const auto &one : seen) {
    EXPECT_EQ(one.header("authorization"), "Bearer " + phone.access_token);
    EXPECT_EQ(one.header("x-gornbrim-client"), "2");
  }
}

TEST_F(HttpTransportTest, EveryFaultReachesTheRunAsItsOwnError) {
  using Fault = TestServer::Fault;
  // `network` is what status 0 becomes, when no whole answer arrived. `inconsistent` stands for an
  // answer that HTTP took as whole but whose body could not be decoded.
  const std::string network = "transport: network error";
  const std::string inconsistent = "server response is inconsistent";
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    bool applied;  // a push the server stored although the device heard no success
  };
  const QString push_path = QStringLiteral("/v1/sync/push");
  // A drop has to meet both sends of one call; with a count of 1 the resend would get a real
  // answer and no error would come back. Answers given by status replace the model's work, so
  // nothing is stored, while cut and rewritten bodies spoil the answer of a push that was already
  // applied.
  const Case cases[] = {
      {"dropped before apply",
       [&] { server.addFault(push_path, Fault::dropBeforeApply(HttpTransport::sends_on_drop)); }, network, false},
      {"dropped after apply", [&] { server.addFault(push_path, Fault::dropAfterApply(HttpTransport::sends_on_drop)); },
       network, true},
      {"body cut short of its length", [&] { server.addFault(push_path, Fault::cutBody()); }, network, true},
      {"trailing text",
       [&] { server.addFault(push_path, Fault::rewritten([](const QByteArray &b) { return b + "x"; })); }, inconsistent,
       true},
      {"401", [&] { server.addFault(push_path, Fault::answer(401, R"({"code":"unauthorized"})")); },
       "transport: unauthorized", false},
      {"plain 409", [&] { server.addFault(push_path, Fault::answer(409, R"({"code":"conflict"})")); },
       "transport: http 409", false},
      {"500", [&] { server.addFault(push_path, Fault::answer(500, "")); }, "transport: http 500", false},
      {"503", [&] { server.addFault(push_path, Fault::answer(503, R"({"code":"busy"})")); }, "transport: http 503",
       false},
      // Late: Qt may send this one once more after its answer (see sends_on_drop).
      {"body cut without a length", [&] { server.addFault(push_path, Fault::cutUnframed()); }, inconsistent, true},
      // Last: the key stays retired.
      {"409 key_retired",
       [&] {
         // envelope_of puts this key id into each record, so from here on the vault refuses every
         // push of this test. QByteArray copies the 16 bytes, so `id` may end with the call.
         const auto id = gornbrim::testing::counting_key_id(0x90).bytes();
         server.retireKeyId(vault, QByteArray(reinterpret_cast<const char *>(id.data()), 16));
       },
       "the vault keys were rotated", false},
  };
  // It is raised before use, so the cases push the ids 11, 12 and so on. A fresh id with base
  // version 0 cannot conflict with a record that an earlier case stored.
  std::uint8_t n = 10;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ++n;
    c.arrange();
    // A stored push moves seq by one. That also holds for the drop after apply, where both sends
    // reach the model: the second finds the copy the first one left and stores nothing.
    const quint64 before = server.seq(vault);
    auto answer = phone.transport.push(PushRequest{{envelope_of(n)}});
    ASSERT_FALSE(answer);
    EXPECT_EQ(message(answer.error()), c.error);
    EXPECT_EQ(server.seq(vault), before + (c.applied ? 1 : 0));
  }
}

TEST_F(HttpTransportTest, ARetiredKeyAndAFullVaultHaveTheirOwnCases) {
  const PushRecord record = envelope_of(1);
  server.retireKeyId(vault, QByteArray(reinterpret_cast<const char *>(record.key_id.bytes().data()), 16));
  EXPECT_EQ(phone.transport.push(PushRequest{{record}}).error(), SyncError::of(SyncError::Kind::KeysRotated));

  // A second server is needed because the key retired on the first would refuse the push before
  // the quota could be seen at work.
  TestServer other;
  SyncDevice laptop = gornbrim::testing::sign_in_device(other);
  other.setQuotaBytes(100);
  EXPECT_EQ(laptop.transport.push(PushRequest{{envelope_of(2)}}).error(), SyncError::of(SyncError::Kind::VaultFull));

  other.expireAccessTokens();
  EXPECT_EQ(laptop.transport.pull(0).error(), SyncError::transport("unauthorized"));
}

TEST_F(HttpTransportTest, PullFaultsMapAsPushFaultsDo) {
  using Fault = TestServer::Fault;
  ASSERT_TRUE(phone.transport.push(PushRequest{{envelope_of(1)}}));
  server.requireResync();
  // ResyncRequired comes back as one of the values of a successful pull, not as a SyncError, so a
  // caller has to look at which alternative it holds.
  auto resync = phone.transport.pull(1);
  ASSERT_TRUE(resync) << message(resync.error());
  EXPECT_TRUE(std::holds_alternative<ResyncRequired>(*resync));

  const QString pull_path = QStringLiteral("/v1/sync/pull");
  // Faults on one path are used up in the order they were added. The first pull spends both drops,
  // on its send and on Qt's resend, so the second pull meets the cut body, the third the 503 and
  // the fourth the unframed cut. With a different drop count every later expectation would shift.
  server.addFault(pull_path, Fault::dropBeforeApply(HttpTransport::sends_on_drop));
  server.addFault(pull_path, Fault::cutBody());
  server.addFault(pull_path, Fault::answer(503, ""));
  server.addFault(pull_path, Fault::cutUnframed());  // last: see sends_on_drop
  EXPECT_EQ(phone.transport.pull(0), std::unexpected(SyncError::transport("network error")));
  EXPECT_EQ(phone.transport.pull(0), std::unexpected(SyncError::transport("network error")));
  EXPECT_EQ(phone.transport.pull(0), std::unexpected(SyncError::transport("http 503")));
  EXPECT_EQ(phone.transport.pull(0), std::unexpected(SyncError::of(SyncError::Kind::Inconsistent)));
  // No fault is left, and the record pushed at the start is still served from cursor 0.
  auto page = phone.transport.pull(0);
  ASSERT_TRUE(page) << message(page.error());
  EXPECT_EQ(std::get<PullPage>(*page).records.size(), 1u);
}

TEST_F(HttpTransportTest, ARefusedConnectionIsANetworkError) {
  // Listening and closing again yields a port number that the system had free and where nobody
  // listens now, so a connection to it is refused at once instead of running into the wait.
  QTcpServer closed;
  ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
  QUrl url(QStringLiteral("http://127.0.0.1"));
  url.setPort(closed.serverPort());
  closed.close();
  HttpTransport nowhere(url, "token");
  EXPECT_EQ(nowhere.pull(0).error(), SyncError::transport("network error"));
  EXPECT_EQ(nowhere.push(PushRequest{{envelope_of(1)}}).error(), SyncError::transport("network error"));
}

TEST_F(HttpTransportTest, AnAnswerLaterThanTheWaitIsNoResponseAndTheNextCallStandsAlone) {
  server.addFault(QStringLiteral("/v1/sync/pull"), TestServer::Fault::delayed(std::chrono::milliseconds(2000)));
  // This is a copy, so the short wait does not touch the phone's own transport.
  HttpTransport impatient = phone.transport;
  impatient.setWait(std::chrono::milliseconds(50));
  EXPECT_EQ(impatient.pull(0).error(), SyncError::transport("no response"));
  // The fault was spent on the first call, so this one is answered within the same 50 ms, although
  // the server still holds the delayed request.
  auto page = impatient.pull(0);
  EXPECT_TRUE(page) << message(page.error());
}

TEST_F(HttpTransportTest, OneDropIsSentAgainByTheHttpClientAndSettlesAsAConflictWithTheOwnCopy) {
  using Fault = TestServer::Fault;
  const PushRecord record = envelope_of(1);
  server.addFault(QStringLiteral("/v1/sync/push"), Fault::dropAfterApply(1));
  auto answer = phone.transport.push(PushRequest{{record}});
  ASSERT_TRUE(answer) << message(answer.error());
  // One push made two requests: the first was applied and its answer dropped, the second was Qt's
  // resend. The resend still carries base version 0 while the vault holds version 1, hence the
  // conflict.
  EXPECT_EQ(server.requests().size(), 2);
  EXPECT_EQ(server.seq(vault), 1u);  // stored once
  const auto &conflict = std::get<Conflict>(answer->results.at(0));
  EXPECT_EQ(conflict.current.blob, record.blob);
  EXPECT_EQ(conflict.current.version, 1u);

  server.addFault(QStringLiteral("/v1/sync/pull"), Fault::dropBeforeApply(1));
  EXPECT_TRUE(phone.transport.pull(0));
}

TEST(SyncDevices, SignInEveryDeviceToTheOneVaultWithTheServersTokens) {
  TestServer server;
  SyncDevice phone = gornbrim::testing::sign_in_device(server);
  SyncDevice laptop = gornbrim::testing::sign_in_device(server);
  const auto account = server.account(QStringLiteral("sync@example.com")).value();
  ASSERT_EQ(account.devices.size(), 2);
  // The store keeps the vault id as 16 raw bytes in RFC 4122 order, the order fromRfc4122 reads.
  EXPECT_EQ(QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(phone.vault_id.data()), 16)), account.vaultId);
  EXPECT_EQ(phone.vault_id, laptop.vault_id);
  EXPECT_NE(phone.server_device.index, laptop.server_device.index);

  // In `**device` the first star follows the pointer and the second is SyncDevice's own operator,
  // which gives the store to read from.
  for (SyncDevice *device : {&phone, &laptop}) {
    auto row = gornbrim::store::vault(**device).value().value();
    EXPECT_EQ(row.vault_id, phone.vault_id);
    EXPECT_EQ(gornbrim::sync_support::text(row.access_token), device->access_token.toStdString());
    EXPECT_EQ(row.keyring_version, 0u);
    auto secrets = gornbrim::sync::VaultSecrets::load(**device).value().value();
    EXPECT_TRUE(std::ranges::equal(secrets.master_key().bytes(), gornbrim::testing::test_master_key()));
    // The server takes the device's own token.
    EXPECT_TRUE(device->transport.pull(0)) << "device " << device->server_device.index;
  }
}

}  // namespace http_transport_test
