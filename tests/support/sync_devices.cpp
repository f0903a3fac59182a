/*
 * Joins two views of one new device: new_device makes it in the server's model, and the account is
 * then searched for the same device to get its tokens for HTTP.
 */
#include "tests/support/sync_devices.h"

#include <gtest/gtest.h>

#include "tests/support/sync_server.h"
#include "tests/support/vault_model.h"

namespace gornbrim::testing {

SyncDevice sign_in_device(brimgorn::testing::TestServer &server, const QString &email,
                          const std::array<std::uint8_t, 32> &master_key) {
  const std::string url = server.url().toString().toStdString();
  const DeviceSignIn made = new_device(server.model(), url, email.toStdString(), master_key);
  brimgorn::testing::TestServer::Device device;
  if (const auto account = server.account(email)) {
    // The model holds the id as 16 raw bytes and the account as a QUuid, so it is converted before
    // comparing.
    const QUuid id = QUuid::fromRfc4122(QByteArray(reinterpret_cast<const char *>(made.device.id.data()), 16));
    for (const auto &d : account->devices) {
      if (d.id == id) device = d;
    }
  }
  SyncDevice out{std::make_unique<TempStore>(), device, made.vault_id, device.accessToken,
                 HttpTransport(server.url(), device.accessToken)};
  sign_in_store(out.store->store(), made);
  return out;
}

}  // namespace gornbrim::testing
