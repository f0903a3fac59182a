// Pairing this device through pairingProvider's ServicePairing (on SyncService::instance()),
// against the protocol test server and the real core. The existing device is the core's own
// ExistingSide on the other temp store, opened directly in this process after it registered
// through the bridge: it scans the QR text, posts its hello, and approves as a signed-in device.
#include "app/src/services/pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/services/account_flows_fixture.h"
#include "app/src/state/container.h"
#include "tests/support/test_http.h"

namespace brimgorn::account_flows {
namespace {

class Pairings : public AccountFlowsFixture {
 protected:
  Pairings() { SyncService::instance().setServerUrl(server.url().toString()); }

  QStringList pollQueries() const {
    QStringList queries;
    for (const auto &request : server.requests()) {
      if (request.path.startsWith(QStringLiteral("/v1/pair/"))) queries << request.query;
    }
    return queries;
  }
};

TEST_F(Pairings, APollBeforeAnyStartFails) {
  EXPECT_THROW(await(service->pairPoll()), PairingFailure);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Pairings, ANewDeviceJoinsThroughTheExistingDevicesApproval) {
  const QString email = QStringLiteral("pair@example.com");
  auto existing = newDevice();
  use(*existing);
  registerAccount(email);
  addTask(QStringLiteral("Before pairing"));
  await(service->syncNow());
  await(bridge::app::closeStore());
  ASSERT_TRUE(existing->reopen().has_value());

  auto joining = newDevice();
  use(*joining);
  const std::shared_ptr<Pairing> pairing = state::Container().read(pairingProvider);
  const QString qr = await(pairing->start());
  server.clearRequests();
  EXPECT_EQ(await(pairing->poll()), (PairStatus{std::nullopt, false})) << "nobody scanned yet";

  auto scanned = gornbrim::sync::ExistingSide::scan(qr.toStdString());
  ASSERT_TRUE(scanned.has_value());
  gornbrim::testing::AccountClient client(server.url());
  ASSERT_TRUE(client.post_to_mailbox(scanned->side.pair_qr().session, scanned->hello).has_value());
  const PairStatus met = await(pairing->poll());
  EXPECT_FALSE(met.done);
  EXPECT_EQ(met.code, QString::fromStdString(scanned->side.session().code()));
  // Nothing new: the position stays where the hello left it.
  EXPECT_EQ(await(pairing->poll()), met);

  ASSERT_TRUE(client.approve_pairing(existing->store(), scanned->side, passphrase.toStdString()).has_value());
  EXPECT_EQ(await(pairing->poll()), (PairStatus{met.code, true}));
  EXPECT_EQ(pollQueries(), (QStringList{"after=0", "after=0", "after=1", "after=1"}));
  EXPECT_EQ(status().email, email);
  EXPECT_THROW(await(pairing->poll()), PairingFailure) << "a finished pairing polls no more";

  await(service->syncNow());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Before pairing")));
  existing->close();
}

TEST_F(Pairings, AFailedPollLeavesThePairingAndCancelEndsIt) {
  auto joining = newDevice();
  use(*joining);
  SyncService &shared = SyncService::instance();
  const QString qr = await(shared.pairStart());
  auto scanned = gornbrim::sync::ExistingSide::scan(qr.toStdString());
  ASSERT_TRUE(scanned.has_value());
  gornbrim::testing::AccountClient client(server.url());
  ASSERT_TRUE(client.post_to_mailbox(scanned->side.pair_qr().session, scanned->hello).has_value());
  server.addFault(QStringLiteral("/v1/pair/") + QString::fromStdString(scanned->side.pair_qr().session),
                  Fault::answer(500, "{}"));
  EXPECT_EQ(problemOf(shared.pairPoll()), SyncProblem::server);
  EXPECT_EQ(await(shared.pairPoll()).code, QString::fromStdString(scanned->side.session().code()))
      << "the failed poll left the pairing as it was";
  await(shared.pairCancel());
  EXPECT_THROW(await(shared.pairPoll()), PairingFailure);
}

TEST_F(Pairings, ARefusedDeviceSignInFailsAndCancelsThePendingSignIn) {
  const QString email = QStringLiteral("refused-pair@example.com");
  auto existing = newDevice();
  use(*existing);
  registerAccount(email);
  await(bridge::app::closeStore());
  ASSERT_TRUE(existing->reopen().has_value());

  auto joining = newDevice();
  use(*joining);
  const QString qr = await(service->pairStart());
  auto scanned = gornbrim::sync::ExistingSide::scan(qr.toStdString());
  ASSERT_TRUE(scanned.has_value());
  gornbrim::testing::AccountClient client(server.url());
  ASSERT_TRUE(client.post_to_mailbox(scanned->side.pair_qr().session, scanned->hello).has_value());
  ASSERT_TRUE(client.approve_pairing(existing->store(), scanned->side, passphrase.toStdString()).has_value());
  server.addFault(QStringLiteral("/v1/auth/device"), Fault::answer(403, R"({"code":"not_approved"})"));
  EXPECT_THROW(await(service->pairPoll()), PairingFailure);
  EXPECT_FALSE(status().signedIn);
  EXPECT_FALSE(signInPending());
  existing->close();
}

}  // namespace
}  // namespace brimgorn::account_flows
