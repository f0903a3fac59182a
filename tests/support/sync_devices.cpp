#include "tests/support/sync_devices.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/crypto/ed25519.h"
#include "core/crypto/random.h"
#include "core/storage/store.h"

namespace gornbrim::testing {
namespace {

using brimgorn::testing::TestServer;

template <std::size_t N>
std::array<std::uint8_t, N> uuid_bytes(const QUuid &uuid) {
  static_assert(N == 16);
  const QByteArray bytes = uuid.toRfc4122();
  std::array<std::uint8_t, N> out{};
  std::copy_n(reinterpret_cast<const std::uint8_t *>(bytes.constData()), N, out.begin());
  return out;
}

// Keys the server only keeps: no test here derives or checks them (registration is not part of this).
TestServer::AccountKeys placeholder_keys() {
  return {.salt = QByteArray(16, '\x10'),
          .kdf = {},
          .authKey = QByteArray(32, '\x20'),
          .recoveryAuthKey = QByteArray(32, '\x30'),
          .mkPw = QByteArray(73, '\x60'),
          .mkRk = QByteArray(73, '\x70')};
}

}  // namespace

std::array<std::uint8_t, 32> test_master_key() {
  std::array<std::uint8_t, 32> key;
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0xa0 + i);
  return key;
}

SyncDevice sign_in_device(TestServer &server, const QString &email, const std::array<std::uint8_t, 32> &master_key) {
  // A real device key, so that the device's signed requests pass the server's checks.
  crypto::KeyBox<32> seed;
  EXPECT_TRUE(crypto::random::fill(seed.bytes()));
  const auto signing = crypto::ed25519::SigningKey::from_seed(seed.bytes());
  const QByteArray public_key(reinterpret_cast<const char *>(signing.public_key().data()), 32);
  const TestServer::Device device = server.account(email) ? server.addDevice(email, QStringLiteral("macos"), public_key)
                                                          : server.createAccount(email, placeholder_keys(), public_key);
  const auto account = server.account(email);
  EXPECT_TRUE(account && !device.id.isNull()) << "the test server made no device for " << email.toStdString();

  VaultRow row;
  row.server_url = server.url().toString().toStdString();
  row.email = email.toStdString();
  row.vault_id = account ? uuid_bytes<16>(account->vaultId) : VaultId{};
  row.device_id = uuid_bytes<16>(device.id);
  std::ranges::copy(master_key, row.master_key.bytes().begin());
  std::ranges::copy(seed.bytes(), row.device_key.bytes().begin());
  row.access_token = sync_support::secret_text(device.accessToken.toStdString());
  row.refresh_token = sync_support::secret_text(device.refreshToken.toStdString());
  row.keyring_version = 0;
  row.keyring_dirty = true;

  SyncDevice out{std::make_unique<TempStore>(), device, row.vault_id, device.accessToken,
                 HttpTransport(server.url(), device.accessToken)};
  auto signed_in = store::save_vault(out.store->store(), row, device.index);
  EXPECT_TRUE(signed_in) << message(signed_in.error());
  return out;
}

}  // namespace gornbrim::testing
