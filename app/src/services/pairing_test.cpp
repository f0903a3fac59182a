// Pairing this device through pairingProvider's ServicePairing (on the container's sync service),
// against the protocol test server and the real core. The existing device is the core's own
// ExistingSide on the other temp store, opened directly in this process after it registered
// through the bridge: it scans the QR text, posts its hello, and approves as a signed-in device.
#include "app/src/services/pairing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/src/services/account_flows_fixture.h"
#include "app/src/services/app_services.h"
#include "app/src/state/container.h"

namespace brimgorn::account_flows {
namespace {

class Pairings : public PairingFixture {
 protected:
  // The provider's pairing runs on the container's service, which reads the stored address.
  Pairings() { services->sync->session().setServerUrl(server.url().toString()); }

  QStringList pollQueries() const {
    QStringList queries;
    for (const auto &request : server.requests()) {
      if (request.method == "GET" && request.path.startsWith(QStringLiteral("/v1/pair/"))) queries << request.query;
    }
    return queries;
  }

  std::shared_ptr<AppServices> services = [] {
    auto made = std::make_shared<AppServices>();
    made->sync = std::make_unique<SyncService>(SyncService::Setup{});
    return made;
  }();
};

TEST_F(Pairings, APollBeforeAnyStartFails) {
  EXPECT_THROW(wait(service().pairing().poll()), PairingFailure);
  EXPECT_TRUE(server.requests().isEmpty());
}

TEST_F(Pairings, ANewDeviceJoinsThroughTheExistingDevicesApproval) {
  const QString address = QStringLiteral("pair@example.com");
  ASSERT_NO_FATAL_FAILURE(makeExistingDevice(address));
  const std::shared_ptr<Pairing> pairing =
      state::Container({appServicesProvider.overrideWithValue(services)}).read(pairingProvider);
  const QString qr = wait(pairing->start());
  server.clearRequests();
  EXPECT_EQ(wait(pairing->poll()), (PairStatus{std::nullopt, false})) << "nobody scanned yet";

  auto scanned = gornbrim::sync::ExistingSide::scan(qr.toStdString());
  ASSERT_TRUE(scanned.has_value());
  ASSERT_TRUE(client.post_to_mailbox(scanned->side.pair_qr().session, scanned->hello).has_value());
  const PairStatus met = wait(pairing->poll());
  EXPECT_FALSE(met.done);
  EXPECT_EQ(met.code, QString::fromStdString(scanned->side.session().code()));
  // Nothing new (next position 0): the position stays where the hello left it; a code shows
  // only in the poll that brought it.
  EXPECT_EQ(wait(pairing->poll()), (PairStatus{std::nullopt, false}));

  ASSERT_TRUE(client.approve_pairing(existing.store(), scanned->side, passphrase.toStdString()).has_value());
  EXPECT_TRUE(wait(pairing->poll()).done);
  EXPECT_EQ(pollQueries(), (QStringList{"after=0", "after=0", "after=1", "after=1"}));
  EXPECT_EQ(status().email, address);
  EXPECT_THROW(wait(pairing->poll()), PairingFailure) << "a finished pairing polls no more";

  wait(service().run().syncNow());
  EXPECT_TRUE(taskTitles().contains(QStringLiteral("Before pairing")));
}

TEST_F(Pairings, AFailedPollLeavesThePairingAndCancelEndsIt) {
  useDevice(1);
  SyncService &shared = service();
  const QString qr = wait(shared.pairing().start());
  auto scanned = gornbrim::sync::ExistingSide::scan(qr.toStdString());
  ASSERT_TRUE(scanned.has_value());
  ASSERT_TRUE(client.post_to_mailbox(scanned->side.pair_qr().session, scanned->hello).has_value());
  server.addFault(QStringLiteral("/v1/pair/") + QString::fromStdString(scanned->side.pair_qr().session),
                  Fault::answer(500, "{}"));
  EXPECT_EQ(problemOf(shared.pairing().poll()), SyncProblem::server);
  EXPECT_EQ(wait(shared.pairing().poll()).code, QString::fromStdString(scanned->side.session().code()))
      << "the failed poll left the pairing as it was";
  wait(shared.pairing().cancel());
  EXPECT_THROW(wait(shared.pairing().poll()), PairingFailure);
}

TEST_F(Pairings, ARefusedDeviceSignInFailsAndCancelsThePendingSignIn) {
  const QString address = QStringLiteral("refused-pair@example.com");
  ASSERT_NO_FATAL_FAILURE(makeExistingDevice(address));
  const QString qr = wait(service().pairing().start());
  auto scanned = gornbrim::sync::ExistingSide::scan(qr.toStdString());
  ASSERT_TRUE(scanned.has_value());
  ASSERT_TRUE(client.post_to_mailbox(scanned->side.pair_qr().session, scanned->hello).has_value());
  ASSERT_TRUE(client.approve_pairing(existing.store(), scanned->side, passphrase.toStdString()).has_value());
  server.addFault(QStringLiteral("/v1/auth/device"), Fault::answer(403, R"({"code":"not_approved"})"));
  EXPECT_THROW(wait(service().pairing().poll()), PairingFailure);
  EXPECT_FALSE(status().signedIn);
  EXPECT_FALSE(signInPending());
}

}  // namespace
}  // namespace brimgorn::account_flows
