// Devices of one sync account on the protocol test server, over HTTP, for the tests on Qt (the
// bridge's, the interface layer's): each a record store of its own, signed in to the account's
// vault by the store's own sign-in (store::save_vault), with the device and its tokens made by the
// test server as a registration or login would. sync_server.h has the same without Qt, over
// either server. Every device of an account holds the account's one master key; the keyring
// starts unpushed (version 0, dirty).
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>

#include "core/storage/sync_support.h"
#include "tests/support/sync_server.h"
#include "tests/support/temp_store.h"
#include "tests/support/test_http.h"
#include "tests/support/test_server.h"

namespace gornbrim::testing {

struct SyncDevice {
  std::unique_ptr<TempStore> store;
  brimgorn::testing::TestServer::Device server_device;  // id, index and tokens
  VaultId vault_id{};
  QByteArray access_token;
  HttpTransport transport;  // to the server under this device's token

  Store &operator*() { return store->store(); }
  Store *operator->() { return &store->store(); }
};

// One more device of the account `email` on `server`: the account is created with its first
// device when the server has none of that address, else a device is added to it. The store
// is signed in with `master_key`; a failed sign-in fails the test and leaves it signed out.
SyncDevice sign_in_device(brimgorn::testing::TestServer &server,
                          const QString &email = QStringLiteral("sync@example.com"),
                          const std::array<std::uint8_t, 32> &master_key = test_master_key());

}  // namespace gornbrim::testing
