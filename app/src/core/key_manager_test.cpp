#include "app/src/core/key_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/src/core/testing/fake_secret_store.h"
#include "tests/support/await.h"

namespace brimgorn {
namespace {

using bridge::SecretBytes;
using testing::await;
using testing::FakeFailure;
using testing::FakeLegacy;
using testing::FakeSecretStore;
using testing::MemoryMarker;
using testing::secretText;
using testing::textOf;

const QString kItem = QString::fromLatin1(kDbKeyItem);

SecretBytes bytes(std::string_view text) {
  return SecretBytes(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(text.data()), text.size()));
}

std::string textOfBytes(const SecretBytes &key) {
  return std::string(reinterpret_cast<const char *>(key.bytes().data()), key.bytes().size());
}

// A store, its legacy copy, a marker and a generator that counts its keys: key n is 32 bytes n.
class KeyManagerTest : public ::testing::Test {
 public:
  KeyManager manager(bool freshInstallCheck = false) {
    return KeyManager(std::make_shared<PlatformSecretStore>(MovingSecretStore(keychain, legacy)), marker,
                      freshInstallCheck, [this] {
                        // Counted before the failure check, so a failed attempt counts too. The
                        // first key is 32 bytes of 1.
                        ++generated;
                        if (generateFails) return state::Future<SecretBytes>::failed(generateFails);
                        return state::Future<SecretBytes>::ready(SecretBytes(std::vector<std::uint8_t>(32, generated)));
                      });
  }
  // The text a keyring holds for key n, made with the same conversion the manager uses.
  static std::string stored(int n) { return textOf(keyText(SecretBytes(std::vector<std::uint8_t>(32, n)))); }

  std::shared_ptr<FakeSecretStore> keychain = std::make_shared<FakeSecretStore>();
  std::shared_ptr<FakeLegacy> legacy = std::make_shared<FakeLegacy>();
  std::shared_ptr<MemoryMarker> marker = std::make_shared<MemoryMarker>();
  std::uint8_t generated = 0;
  std::exception_ptr generateFails;
};

TEST_F(KeyManagerTest, TheFirstStartCreatesAKeyThatLaterStartsRead) {
  const DbKey first = await(manager().loadOrCreate(false));
  EXPECT_EQ(first->size(), 32u);
  EXPECT_EQ(generated, 1);
  ASSERT_EQ(keychain->items.count(kItem), 1u);
  // Ten full groups make 40 characters, and the two bytes left over make three more and one '='.
  EXPECT_EQ(keychain->items[kItem].size(), 44u) << "base64 with padding";
  EXPECT_EQ(keychain->items[kItem], stored(1));
  EXPECT_FALSE(marker->installed) << "the first start leaves the install marker alone";

  // A new manager (the next start), with and without the database file by then.
  EXPECT_EQ(*await(manager().loadOrCreate(true)), *first);
  // Without a database file the stored key is still read, not replaced, because the fresh-install
  // check is off here.
  EXPECT_EQ(*await(manager().loadOrCreate(false)), *first);
  EXPECT_EQ(generated, 1);
}

TEST_F(KeyManagerTest, ADatabaseWithoutItsKeyIsLostAndNothingIsWritten) {
  legacy->items.clear();
  try {
    await(manager().loadOrCreate(true));
    ADD_FAILURE() << "no failure";
  } catch (const DatabaseKeyLost &e) {
    EXPECT_STREQ(e.what(), "The database key is missing from secure storage.");
  }
  EXPECT_EQ(generated, 0);
  // The failure must come before any write, or a new key would take the place of the lost one.
  EXPECT_TRUE(keychain->calls.filter("write").isEmpty());
}

TEST_F(KeyManagerTest, FailuresReachTheCaller) {
  struct Case {
    const char *name;
    std::function<void(KeyManagerTest &)> setUp;
    bool databaseExists;
  };
  const Case cases[] = {
      {"the keyring cannot be read",
       [](KeyManagerTest &t) { t.keychain->readFails = std::make_exception_ptr(FakeFailure("locked")); }, true},
      {"no keyring at all",
       [](KeyManagerTest &t) { t.keychain->readFails = std::make_exception_ptr(SecretStoreUnavailable()); }, false},
      {"the stored text is not base64", [](KeyManagerTest &t) { t.keychain->items[kItem] = "not base64!"; }, true},
      {"generating fails",
       [](KeyManagerTest &t) { t.generateFails = std::make_exception_ptr(FakeFailure("no random")); }, false},
      {"writing fails",
       [](KeyManagerTest &t) { t.keychain->writeFails = std::make_exception_ptr(FakeFailure("locked")); }, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    KeyManagerTest &t = *this;
    // A new keyring for each case, so that neither an item nor a failure set by an earlier case
    // carries over.
    t.keychain = std::make_shared<FakeSecretStore>();
    t.generateFails = nullptr;
    c.setUp(t);
    auto key = manager().loadOrCreate(c.databaseExists);
    // The fakes answer without an event loop, so the future must be settled already.
    ASSERT_TRUE(key.isSettled());
    EXPECT_TRUE(key.hasError());
    try {
      key.get();
    } catch (const DatabaseKeyLost &) {
      // An unreadable keyring or a damaged item must not be taken for a missing key, even when the
      // database exists, as in the first and third cases.
      ADD_FAILURE() << "a failure is never a lost key";
    } catch (...) {
    }
  }
}

TEST_F(KeyManagerTest, TheFreshInstallCheckReplacesAKeyThatOutlivedItsDatabaseOnly) {
  // The two copies differ, so the key that comes back shows which one was read.
  keychain->items[kItem] = stored(7);
  legacy->items[kItem] = stored(8);

  // Marker set: an ordinary read.
  marker->installed = true;
  EXPECT_EQ(*await(manager(true).loadOrCreate(false)), SecretBytes(std::vector<std::uint8_t>(32, 7)));
  EXPECT_EQ(generated, 0);

  // Marker unset and the database file present: that key is the only way in, so it stays.
  marker->installed = false;
  EXPECT_EQ(*await(manager(true).loadOrCreate(true)), SecretBytes(std::vector<std::uint8_t>(32, 7)));
  EXPECT_EQ(keychain->items[kItem], stored(7));
  EXPECT_EQ(generated, 0);
  EXPECT_FALSE(marker->installed);

  // Marker unset, no database: both copies go, a new key is stored and the marker set.
  legacy->items[kItem] = stored(8);
  const DbKey fresh = await(manager(true).loadOrCreate(false));
  // The generator was not asked before this, so its first key is expected, neither 7 nor 8.
  EXPECT_EQ(*fresh, SecretBytes(std::vector<std::uint8_t>(32, 1)));
  EXPECT_EQ(keychain->items[kItem], stored(1));
  EXPECT_TRUE(legacy->items.empty());
  EXPECT_TRUE(marker->installed);
}

TEST_F(KeyManagerTest, ForgetDeletesTheItemAndItsLegacyCopy) {
  keychain->items[kItem] = stored(3);
  legacy->items[kItem] = stored(3);
  await(manager().forget());
  EXPECT_TRUE(keychain->items.empty());
  EXPECT_TRUE(legacy->items.empty());
}

// RFC 4648, section 10, and refusals of what is not standard base64 with padding.
TEST(KeyText, IsStandardBase64WithPadding) {
  // Lengths 0 to 6 cover the empty text and, twice each, endings with no, two and one '='.
  const std::pair<std::string_view, std::string_view> vectors[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto &[plain, encoded] : vectors) {
    SCOPED_TRACE(encoded);
    EXPECT_EQ(textOf(keyText(bytes(plain))), encoded);
    EXPECT_EQ(textOfBytes(keyFromText(secretText(std::string(encoded)))), plain);
  }
  // Every byte value survives the round trip.
  std::vector<std::uint8_t> all(256);
  // 256 bytes are 85 full groups and one byte over, so the round trip also passes through a "=="
  // ending.
  for (int i = 0; i < 256; ++i) all[std::size_t(i)] = std::uint8_t(i);
  EXPECT_EQ(keyFromText(keyText(SecretBytes(all))), SecretBytes(all));

  // "Zg", "Zg=" and "Zm9 v" fail on length. The others have a length that divides by four and fail
  // on a character: '=' too early in "Z===", "Zm=v" and "Zg==Zg==", and '!' or '-', which the
  // alphabet lacks, in the other two.
  for (const char *bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "Zm=v", "Zg==Zg==", "Zm9vYg-_", "Zm9 v"}) {
    SCOPED_TRACE(bad);
    EXPECT_ANY_THROW(keyFromText(secretText(bad)));
  }
}

}  // namespace
}  // namespace brimgorn
