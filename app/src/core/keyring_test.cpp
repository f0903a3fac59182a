// The key manager against a real GNOME Keyring on a private session bus (no service can be started
// through that bus), and the keychain's refusal when no keyring is there at all. The process's
// session bus is set before anything speaks D-Bus: libsecret keeps its first connection.
#include <QDBusConnection>
#include <QRandomGenerator>
#include <QVariantMap>

#include <gtest/gtest.h>

#include <memory>

#include "app/src/core/host_channel.h"
#include "app/src/core/key_manager.h"
#include "app/src/core/keychain.h"
#include "app/src/core/testing/fake_secret_store.h"
#include "host/local_channel_hub.h"
#include "tests/support/await.h"
#include "tests/support/session_bus.h"

namespace brimgorn {
namespace {

using testing::await;
using testing::Keyring;
using testing::MemoryMarker;
using testing::SessionBus;

const QString kItem = QString::fromLatin1(kDbKeyItem);
// The keyring files an item's name under "user" and its service under "server", so a search with
// both finds the database key's item and no other service's.
const QMap<QString, QString> kKeyAttributes{{"user", kItem}, {"server", "brimgorn"}};

// Holds the one bus and the one keyring that the tests share: gtest calls SetUp before the first
// test and TearDown after the last, so whatever a test leaves in the keyring is still there for
// the next.
class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    bus = std::make_unique<SessionBus>(SessionBus::Services::none);
    ASSERT_FALSE(bus->address().isEmpty()) << "no dbus-daemon";
    keyring = std::make_unique<Keyring>(*bus);
    ASSERT_TRUE(keyring->error().isEmpty()) << keyring->error().toStdString();
    // Set only after both have started, and before any test runs, because the session bus address
    // is read from this variable when the process first connects.
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus->address().toUtf8());
  }
  void TearDown() override {
    // The keyring was started on this bus, so it goes first.
    keyring.reset();
    bus.reset();
  }

  std::unique_ptr<SessionBus> bus;
  std::unique_ptr<Keyring> keyring;
};

// gtest owns and deletes the environment; this pointer only lets the fixture reach it. The
// initializer registers it ahead of the tests.
KeyringEnvironment *environment =
    static_cast<KeyringEnvironment *>(::testing::AddGlobalTestEnvironment(new KeyringEnvironment));

// The platform's store on the keyring, with the host's clean-up channel on a hub of the test's.
class KeyringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(environment->keyring->error().isEmpty());
    // A test that stopped early may have left the shared keyring locked, and then the removal
    // below could not do its work.
    if (keyring().locked()) {
      ASSERT_TRUE(keyring().unlock());
    }
    hub.host().setMethodHandler(LoginKeychainClient::kChannel, [this](const MethodCall &call, ChannelResult result) {
      legacyCalls.append(QVariantMap{{"method", call.method}, {"arguments", call.arguments}});
      result.success();
    });
    // Each test starts without the key item and with an empty call list, so the counts below hold
    // whatever order the tests run in.
    await(store->remove(kItem));
    legacyCalls.clear();
  }

  static Keyring &keyring() { return *environment->keyring; }
  // Each call builds a new manager with a new marker. Two managers therefore share just the store,
  // and a key that the second one returns has come out of the keyring.
  KeyManager manager() {
    return KeyManager(store, std::make_shared<MemoryMarker>(), false, [this] {
      ++generated;
      std::vector<std::uint8_t> key(32);
      // The generator yields 32-bit values and each element keeps the low 8 bits of one, so 32
      // draws fill the 32-byte key.
      QRandomGenerator::system()->generate(key.begin(), key.end());
      return state::Future<bridge::SecretBytes>::ready(bridge::SecretBytes(key));
    });
  }

  host::LocalChannelHub hub;
  QVariantList legacyCalls;
  // Declared after the hub because it is built with a pointer to the hub's app side; members are
  // destroyed in reverse, so the fixture lets go of the store first.
  std::shared_ptr<SecretStore> store = std::make_shared<PlatformSecretStore>(&hub.app());
  int generated = 0;
};

TEST_F(KeyringTest, TheFirstOpenStoresTheKeyAndASecondManagerReadsTheSameBytes) {
  const DbKey first = await(manager().loadOrCreate(false));
  ASSERT_EQ(first->size(), 32u);
  const QStringList items = keyring().items(kKeyAttributes);
  ASSERT_EQ(items.size(), 1);
  const QByteArray stored = keyring().secret(items.first());
  // The item holds the key as text, not as its raw 32 bytes.
  EXPECT_EQ(stored.size(), 44);
  EXPECT_EQ(stored.toStdString(), testing::textOf(keyText(*first)));

  // With true the manager may not make up a key for an existing database, so equal bytes and a
  // count still at 1 show that it read the stored one.
  const DbKey again = await(manager().loadOrCreate(true));
  EXPECT_EQ(*again, *first);
  EXPECT_EQ(generated, 1);
}

TEST_F(KeyringTest, AReadAsksTheHostToDropTheLegacyCopyAndKeepsTheItem) {
  const DbKey key = await(manager().loadOrCreate(false));
  // Drops what loadOrCreate caused, so that the single call counted below belongs to this read.
  legacyCalls.clear();
  const auto read = await(store->read(kItem));
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(keyFromText(*read), *key);
  ASSERT_EQ(legacyCalls.size(), 1);
  EXPECT_EQ(legacyCalls.first().toMap().value("method"), "delete");
  EXPECT_EQ(legacyCalls.first().toMap().value("arguments").toMap(),
            (QVariantMap{{"account", "gornbrim.db_key.v1"}, {"service", "brimgorn"}}));
  const QStringList items = keyring().items(kKeyAttributes);
  ASSERT_EQ(items.size(), 1) << "the legacy clean-up never reaches the live item";
  EXPECT_EQ(keyring().secret(items.first()).toStdString(), testing::textOf(keyText(*key)));
}

TEST_F(KeyringTest, ForgetDeletesTheItemAndAFurtherForgetIsFine) {
  await(manager().loadOrCreate(false));
  await(manager().forget());
  EXPECT_TRUE(keyring().items(kKeyAttributes).isEmpty());
  EXPECT_FALSE(await(store->read(kItem)).has_value());
  EXPECT_NO_THROW(await(manager().forget()));
  // The same empty keyring that let forget pass is an error once a database exists that needs the
  // key.
  EXPECT_THROW(await(manager().loadOrCreate(true)), DatabaseKeyLost) << "an unlocked keyring without the key";
}

// A locked keyring whose unlock prompt cannot be answered (no prompter on this bus) says "not
// found"; that must never count as a lost key, which would offer to erase the database.
TEST_F(KeyringTest, ALockedKeyringIsAFailureNeverALostKey) {
  const DbKey key = await(manager().loadOrCreate(false));
  ASSERT_TRUE(keyring().lock());
  // The two values would go wrong in different ways if "not found" were believed: true would
  // report a lost key, false would generate a second one and store it.
  for (bool databaseExists : {true, false}) {
    SCOPED_TRACE(databaseExists);
    EXPECT_THROW(await(manager().loadOrCreate(databaseExists)), SecretStoreError);
  }
  EXPECT_EQ(generated, 1) << "no new key while locked";

  // Locked with no item at all: still not an answer to trust.
  ASSERT_TRUE(keyring().unlock());
  // With the item gone no locked item can match, so the failure below has to come from the locked
  // default collection.
  await(manager().forget());
  ASSERT_TRUE(keyring().lock());
  EXPECT_THROW(await(manager().loadOrCreate(true)), SecretStoreError);

  // The counterpart: the same keyring without the item, now unlocked, does count as a lost key, so
  // the lock alone made the difference above.
  ASSERT_TRUE(keyring().unlock());
  EXPECT_THROW(await(manager().loadOrCreate(true)), DatabaseKeyLost);
}

TEST_F(KeyringTest, WithoutAKeyringEveryOperationRefusesAtOnceAndWritesNothing) {
  SessionBus empty(SessionBus::Services::none);
  ASSERT_FALSE(empty.address().isEmpty());
  const QDBusConnection bare = empty.connect("keyring-test-empty");
  // A connection object for a name that was never connected; it covers the other way a keyring can
  // be absent.
  const QDBusConnection none("keyring-test-not-connected");
  for (const QDBusConnection &bus : {bare, none}) {
    SCOPED_TRACE(bus.name().toStdString());
    EXPECT_FALSE(keyringOnBus(bus));
    auto keychain = std::make_shared<Keychain>(QString::fromLatin1(kSecretService), bus);
    // The futures are not awaited: no event loop runs before the checks, so a settled future
    // proves that the refusal came within the call itself.
    auto read = keychain->read(kItem);
    auto write = keychain->write(kItem, testing::secretText("AAAA"));
    auto remove = keychain->remove(kItem);
    // write and remove share the type Future<void> and fit one loop; read has another type and is
    // checked after it.
    for (const auto *settled : {&write, &remove}) {
      ASSERT_TRUE(settled->isSettled()) << "refused at once";
      EXPECT_THROW(settled->get(), SecretStoreUnavailable);
    }
    ASSERT_TRUE(read.isSettled());
    EXPECT_THROW(read.get(), SecretStoreUnavailable);
  }
  QDBusConnection::disconnectFromBus("keyring-test-empty");
  // QtKeychain speaks to the process's session bus whatever bus the keychain was given, so a write
  // that slipped past the check would have left its item here.
  EXPECT_TRUE(keyring().items(kKeyAttributes).isEmpty());
  EXPECT_TRUE(keyringOnBus(QDBusConnection::sessionBus())) << "while the test's keyring is there";
}

}  // namespace
}  // namespace brimgorn
