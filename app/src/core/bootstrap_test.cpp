// Opening and erasing through the real core (copied beside this program) in a data folder of the
// test's, with the keyring stood in by a fake.
#include "app/src/core/bootstrap.h"

#include <QFile>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <fstream>

#include "app/src/bridge/core_bridge.h"
#include "app/src/bridge/operations.h"
#include "app/src/core/device_timezone.h"
#include "app/src/core/key_manager.h"
#include "app/src/core/testing/fake_secret_store.h"
#include "tests/support/await.h"
#include "tests/support/temp_dir.h"
#include "tests/support/temp_settings.h"

namespace brimgorn::bootstrap {

// Prints a result in words when an expectation fails; gtest finds it by argument-dependent lookup,
// so it has to sit in the namespace of OpenResult. {unreadable, none, true} prints as "unreadable
// with data".
void PrintTo(const OpenResult &result, std::ostream *out) {
  *out << (!result.failure                              ? "opened"
           : *result.failure == OpenFailure::unreadable ? "unreadable"
                                                        : "other")
       << (result.keyring == KeyringTrouble::missing   ? " (no keyring)"
           : result.keyring == KeyringTrouble::refused ? " (keyring refused)"
           : result.keyring == KeyringTrouble::badItem ? " (keyring item unreadable)"
                                                       : "")
       << (result.dataExists ? " with data" : "");
}

namespace {

namespace fs = std::filesystem;
using testing::await;
using testing::FakeFailure;
using testing::FakeSecretStore;
using testing::MemoryMarker;

const QString kItem = QString::fromLatin1(kDbKeyItem);

QByteArray contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeFile(const QString &path, const QByteArray &bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
}

// A fresh key from the core in the text form the keyring holds, valid but not the one the database
// was made with.
std::string anotherKey() { return testing::textOf(keyText(await(bridge::app::generateDbKey()))); }

// Gives every test its own data folder, fake keyring and zone, while the core is initialised once
// and shared by the suite. The parts read the fixture's fields when an opening asks for them, so a
// test can change platformZone, widgetsCleared or the keyring's failures between two openings.
class BootstrapTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!bridge::CoreBridge::shared().isInitialised()) await(bridge::CoreBridge::shared().init());
  }

  // dbPath asks QStandardPaths, which on Linux takes XDG_DATA_HOME as its base, so the database
  // lands in the temporary folder.
  BootstrapTest() { qputenv("XDG_DATA_HOME", QByteArray::fromStdString(data.path().string())); }
  ~BootstrapTest() override {
    // Leaves no store open on a folder that is about to go.
    try {
      await(bridge::app::closeStore());
    } catch (...) {
    }
    qunsetenv("XDG_DATA_HOME");
  }

  QString path() const { return dbPath(); }

  gornbrim::testing::TempDir data;
  testing::TempSettings settings;
  std::shared_ptr<FakeSecretStore> keyring = std::make_shared<FakeSecretStore>();
  bool widgetsCleared = true;
  // The parts every opening of this test uses.
  std::optional<QString> platformZone = QString("Asia/Ho_Chi_Minh");
  std::shared_ptr<DeviceZone> zone = std::make_shared<DeviceZone>([this] { return platformZone; });
  std::shared_ptr<StoreState> storeState = std::make_shared<StoreState>();
  // Each call makes a new marker, so one opening leaves nothing in it for the next. host stays
  // null: the fake keyring takes the place of the store that would use it.
  OpenParts parts{[this] { return keyring; }, [] { return std::make_shared<MemoryMarker>(); },
                  [this] { return state::Future<bool>::ready(widgetsCleared); }, zone, storeState};
};

TEST_F(BootstrapTest, TheFirstStartMakesAKeyAndAnEncryptedStoreInAPrivateFolder) {
  EXPECT_EQ(await(openDatabase(parts)), kOpened);
  const QString db = path();
  EXPECT_EQ(db, QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/gornbrim.db");
  EXPECT_TRUE(db.startsWith(QString::fromStdString(data.path().string())));
  EXPECT_EQ(fs::status(fs::path(db.toStdString()).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
  ASSERT_EQ(keyring->items.count(kItem), 1u);
  EXPECT_EQ(keyring->items[kItem].size(), 44u);
  EXPECT_EQ(zone->givenToCore(), "Asia/Ho_Chi_Minh");

  await(bridge::app::createList("Errands"));
  await(bridge::app::closeStore());
  // A plain SQLite file starts with this text; its absence shows that the content is not stored in
  // the clear.
  EXPECT_FALSE(contents(db).startsWith("SQLite format 3"));
  EXPECT_EQ(await(openDatabase(parts)), kOpened) << "a second start reads the same key";
  EXPECT_EQ(await(bridge::app::getLists()).size(), 1);
}

TEST_F(BootstrapTest, AtQuitAnOpenedStoreClosesBeforeTheCallReturnsAndLeavesNoLog) {
  closeStoreAtQuit(*storeState);  // nothing opened yet: nothing to close
  EXPECT_EQ(await(openDatabase(parts)), kOpened);
  await(bridge::app::createList("Errands"));
  // Shows that there was a log to remove; without it the checks after the close would pass for
  // nothing.
  ASSERT_TRUE(QFile::exists(path() + "-wal"));
  closeStoreAtQuit(*storeState);
  EXPECT_FALSE(QFile::exists(path() + "-wal"));
  EXPECT_FALSE(QFile::exists(path() + "-shm"));
  EXPECT_ANY_THROW(await(bridge::app::getLists())) << "the store is closed";
  EXPECT_EQ(await(openDatabase(parts)), kOpened);
  EXPECT_EQ(await(bridge::app::getLists()).size(), 1);
}

// Runs one database through six states of the keyring and checks that the failure is named rightly
// and that neither file nor keyring changes.
TEST_F(BootstrapTest, DataThisDeviceHasNoKeyForIsUnreadableAndStaysAsItWas) {
  ASSERT_EQ(await(openDatabase(parts)), kOpened);
  await(bridge::app::closeStore());
  const QByteArray before = contents(path());

  struct Case {
    const char *name;
    std::function<void(FakeSecretStore &)> setUp;
    OpenResult result;
  };
  // The {} is KeyringTrouble::none, the first enumerator. A wrong key or a lost one is not blamed
  // on the keyring, as it did answer; a failure of an unknown type gives other with none.
  const Case cases[] = {
      {"the key item is gone", [](FakeSecretStore &k) { k.items.clear(); }, {OpenFailure::unreadable, {}, true}},
      {"the item holds another key",
       [](FakeSecretStore &k) { k.items[kItem] = anotherKey(); },
       {OpenFailure::unreadable, {}, true}},
      {"the item is not base64",
       [](FakeSecretStore &k) { k.items[kItem] = "%%%%"; },
       {OpenFailure::other, KeyringTrouble::badItem, true}},
      {"the keyring stays locked",
       [](FakeSecretStore &k) { k.readFails = std::make_exception_ptr(SecretStoreError("locked")); },
       {OpenFailure::other, KeyringTrouble::refused, true}},
      {"the keyring fails otherwise",
       [](FakeSecretStore &k) { k.readFails = std::make_exception_ptr(FakeFailure("broken")); },
       {OpenFailure::other, {}, true}},
      {"no keyring runs",
       [](FakeSecretStore &k) { k.readFails = std::make_exception_ptr(SecretStoreUnavailable()); },
       {OpenFailure::other, KeyringTrouble::missing, true}},
  };
  const std::string key = keyring->items[kItem];
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    keyring->items = {{kItem, key}};
    keyring->readFails = nullptr;
    keyring->calls.clear();
    c.setUp(*keyring);
    // Taken after setUp, which may itself change the items; the comparison is about what
    // openDatabase does.
    const auto copy = keyring->items;
    EXPECT_EQ(await(openDatabase(parts)), c.result);
    EXPECT_EQ(contents(path()), before) << "the database is untouched";
    EXPECT_EQ(keyring->items, copy) << "no key is generated or written";
    EXPECT_TRUE(keyring->calls.filter("write").isEmpty());
  }
}

// Only the user reads the database and its log, whatever the process's umask (0022 here): the
// files are made owner-only, as their folder is. An erase makes them so again.
TEST_F(BootstrapTest, TheDatabaseAndItsLogAreTheOwnersOnly) {
  // umask belongs to the whole process, so the old one is put back at the end. With 022 a plainly
  // created file would be 0644, and the checks would catch it.
  const mode_t before = umask(022);
  auto ownerOnly = [](const QString &file) {
    return fs::status(fs::path(file.toStdString())).permissions() & fs::perms::all;
  };
  for (bool erase : {false, true}) {
    SCOPED_TRACE(erase);
    // The second round starts with the store of the first still open; the erase closes it before
    // it deletes the files.
    EXPECT_EQ(await(erase ? eraseAndReopen(parts) : openDatabase(parts)), kOpened);
    await(bridge::app::createList("Errands"));
    ASSERT_TRUE(QFile::exists(path() + "-wal"));
    for (const char *suffix : {"", "-wal"}) {
      EXPECT_EQ(ownerOnly(path() + suffix), fs::perms::owner_read | fs::perms::owner_write) << suffix;
    }
  }
  umask(before);
}

TEST_F(BootstrapTest, TheFirstTimeZoneFailureOpensWithUtc) {
  // The zone's source now gives nothing, and DeviceZone falls back to UTC instead of failing the
  // opening.
  platformZone.reset();
  EXPECT_EQ(await(openDatabase(parts)), kOpened);
  EXPECT_EQ(zone->givenToCore(), "UTC");
}

TEST_F(BootstrapTest, NoKeyringOnTheFirstStartGeneratesAndWritesNothing) {
  keyring->readFails = std::make_exception_ptr(SecretStoreUnavailable());
  EXPECT_EQ(await(openDatabase(parts)), (OpenResult{OpenFailure::other, KeyringTrouble::missing}));
  // The file is made only after the key is there, so a keyring failure leaves no empty database to
  // be taken for data on the next start.
  EXPECT_FALSE(QFile::exists(path()));
  EXPECT_EQ(keyring->calls, QStringList{"read " + kItem});

  // The keyring has started meanwhile: trying again is a first start.
  keyring->readFails = nullptr;
  EXPECT_EQ(await(openDatabase(parts)), kOpened);
  EXPECT_TRUE(QFile::exists(path()));
}

// A first start whose keyring asked for a new keyring's password and had it cancelled: the
// keyring's refusal, on a device with no data, and nothing written anywhere.
TEST_F(BootstrapTest, ACancelledKeyringOnTheFirstStartIsTheKeyringsRefusalWithNoData) {
  // The read still works and finds no key; it is the write of the new key that fails, and
  // SecretStoreError is reported as refused.
  keyring->writeFails = std::make_exception_ptr(SecretStoreError("the prompt was dismissed"));
  EXPECT_EQ(await(openDatabase(parts)), (OpenResult{OpenFailure::other, KeyringTrouble::refused}));
  EXPECT_FALSE(QFile::exists(path()));
  EXPECT_TRUE(keyring->items.empty());

  keyring->writeFails = nullptr;
  EXPECT_EQ(await(openDatabase(parts)), kOpened);
  EXPECT_TRUE(QFile::exists(path()));
}

TEST_F(BootstrapTest, EraseDeletesTheFilesThatArePresentAndTheKeyThenOpensAnEmptyStore) {
  // The first round plants leftover logs beside the database, the second leaves them out, as a
  // missing file must not stop the erase.
  for (const QStringList &present : {QStringList{"", "-wal", "-shm"}, QStringList{""}}) {
    SCOPED_TRACE(present.join(',').toStdString());
    ASSERT_EQ(await(openDatabase(parts)), kOpened);
    await(bridge::app::createList("Errands"));
    await(bridge::app::closeStore());
    const QByteArray before = contents(path());
    keyring->items[kItem] = anotherKey();
    const std::string lost = keyring->items[kItem];
    ASSERT_EQ(await(openDatabase(parts)), (OpenResult{OpenFailure::unreadable, {}, true}));
    for (const QString &suffix : present) {
      if (!suffix.isEmpty()) writeFile(path() + suffix, "stale");
    }

    // Cleared so that first() is the erase's own first call and not one from the openings above.
    keyring->calls.clear();
    EXPECT_EQ(await(eraseAndReopen(parts)), kOpened);
    EXPECT_EQ(keyring->calls.first(), "read " + kItem) << "the keyring answered before anything went";
    EXPECT_TRUE(keyring->calls.contains("remove " + kItem));
    ASSERT_EQ(keyring->items.count(kItem), 1u);
    EXPECT_NE(keyring->items[kItem], lost) << "a new key";
    EXPECT_TRUE(await(bridge::app::getLists()).isEmpty()) << "an empty store";
    await(bridge::app::closeStore());
    EXPECT_NE(contents(path()).left(16), before.left(16)) << "a new file";
    // The reopened store may make logs of its own, so only the stale content is ruled out, not the
    // file.
    EXPECT_FALSE(QFile::exists(path() + "-wal") && contents(path() + "-wal") == "stale");
    EXPECT_FALSE(QFile::exists(path() + "-shm") && contents(path() + "-shm") == "stale");
  }
}

TEST_F(BootstrapTest, EraseTouchesNothingUnlessTheWidgetsAreClearedAndTheKeyringAnswers) {
  ASSERT_EQ(await(openDatabase(parts)), kOpened);
  await(bridge::app::closeStore());
  const QByteArray before = contents(path());
  const auto key = keyring->items;

  widgetsCleared = false;
  // Widgets that stay give a result, not an error; the keyring failures below come out as
  // exceptions, since the erase chain does not turn errors into results before the reopening.
  EXPECT_EQ(await(eraseAndReopen(parts)), (OpenResult{OpenFailure::other, {}, true}));
  widgetsCleared = true;
  keyring->readFails = std::make_exception_ptr(FakeFailure("locked"));
  EXPECT_THROW(await(eraseAndReopen(parts)), FakeFailure);
  keyring->readFails = std::make_exception_ptr(SecretStoreUnavailable());
  EXPECT_THROW(await(eraseAndReopen(parts)), SecretStoreUnavailable);
  EXPECT_EQ(contents(path()), before);
  EXPECT_EQ(keyring->items, key);
  EXPECT_TRUE(keyring->calls.filter("remove").isEmpty());

  // A key that cannot be deleted ends the erase with that failure.
  keyring->readFails = nullptr;
  keyring->removeFails = std::make_exception_ptr(FakeFailure("denied"));
  // The key removal follows the deletion of the files, so only the keyring is compared here, not
  // the database contents.
  EXPECT_THROW(await(eraseAndReopen(parts)), FakeFailure);
  EXPECT_EQ(keyring->items, key);
}

TEST_F(BootstrapTest, AFolderThatCannotBeMadeIsAFailureOfItsOwn) {
  const QString file = QString::fromStdString((data / "a-file").string());
  writeFile(file, "x");
  // The base is now a plain file, so no folder can be made under it.
  qputenv("XDG_DATA_HOME", file.toUtf8());
  EXPECT_THROW(dbPath(), DataFolderError);
  EXPECT_THROW(await(openDatabase(parts)), DataFolderError);
  // dbPath comes before the key manager, so the keyring is not asked at all.
  EXPECT_TRUE(keyring->calls.isEmpty());
}

}  // namespace
}  // namespace brimgorn::bootstrap
