/*
 * Checks the way of the key item through PlatformSecretStore and MovingSecretStore, and the host
 * call that clears the legacy copy. The table of moving reads and the test of writes and deletes
 * run on in-memory fakes and compare what both stores hold afterwards. The fixture tests put a
 * LoginKeychainClient on a real LocalChannelHub, log what reaches the host and await each delete,
 * since its answer comes back through the hub. The last test joins the two halves: a moving read
 * over the fake keyring, with the channel client as its legacy side.
 */
#include "app/src/core/secret_store.h"

#include <QVariantMap>

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "app/src/core/host_channel.h"
#include "app/src/core/testing/fake_secret_store.h"
#include "host/local_channel_hub.h"
#include "tests/support/await.h"

namespace brimgorn {
namespace secret_store_test {

using testing::await;
using testing::FakeFailure;
using testing::FakeLegacy;
using testing::FakeSecretStore;
using Items = std::map<QString, std::string>;

const QString kItem = QString::fromLatin1(kDbKeyItem);

std::exception_ptr failure(const char *what) { return std::make_exception_ptr(FakeFailure(what)); }

// The moving read of a key item: which value it gives, and what each store holds after it.
TEST(MovingSecretStore, ReadsTheNewItemOrMovesTheLegacyCopyIntoIt) {
  // One row: what both stores hold before, an optional hook that makes a fake misbehave, the
  // expected outcome, and what both hold afterwards. Where fails is set, gives is not looked at.
  struct Case {
    const char *name;
    Items fresh, legacy;
    std::function<void(FakeSecretStore &, FakeLegacy &)> setUp;
    std::optional<std::string> gives;  // nothing: the read answers nothing
    const char *fails;                 // the failure the read raises instead
    Items freshAfter, legacyAfter;
  };
  const std::string fresh = "FRESH", old = "OLD";
  // The legacy copy goes only once the new item is known to read back. With GARBLED, the first
  // read finds nothing, OLD is written, the second read answers GARBLED, the new item is removed
  // and OLD stays in the legacy store. With readFails and a legacy copy, the write still works but
  // cannot be checked, so OLD ends up in both stores.
  const Case cases[] = {
      {"new item and legacy copy: the new value, the legacy copy dropped",
       {{kItem, fresh}},
       {{kItem, old}},
       {},
       fresh,
       nullptr,
       {{kItem, fresh}},
       {}},
      {"only the new item", {{kItem, fresh}}, {}, {}, fresh, nullptr, {{kItem, fresh}}, {}},
      {"only the legacy copy: copied, checked, dropped", {}, {{kItem, old}}, {}, old, nullptr, {{kItem, old}}, {}},
      {"the copy cannot be written: the legacy value, the legacy copy kept",
       {},
       {{kItem, old}},
       [](FakeSecretStore &f, FakeLegacy &) { f.writeFails = failure("locked"); },
       old,
       nullptr,
       {},
       {{kItem, old}}},
      {"the copy reads back otherwise: the new item deleted again, the legacy copy kept",
       {},
       {{kItem, old}},
       [](FakeSecretStore &f, FakeLegacy &) { f.readBackGives = "GARBLED"; },
       old,
       nullptr,
       {},
       {{kItem, old}}},
      {"the new store fails and there is no legacy copy: its failure, not nothing",
       {},
       {},
       [](FakeSecretStore &f, FakeLegacy &) { f.readFails = failure("keyring broken"); },
       std::nullopt,
       "keyring broken",
       {},
       {}},
      {"the new store fails but a legacy copy is there: the legacy value, the copy unproven so kept",
       {},
       {{kItem, old}},
       [](FakeSecretStore &f, FakeLegacy &) { f.readFails = failure("keyring broken"); },
       old,
       nullptr,
       {{kItem, old}},
       {{kItem, old}}},
      {"the legacy read fails: that failure",
       {},
       {},
       [](FakeSecretStore &, FakeLegacy &l) { l.readFails = failure("legacy broken"); },
       std::nullopt,
       "legacy broken",
       {},
       {}},
      {"neither: nothing, nothing written", {}, {}, {}, std::nullopt, nullptr, {}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto keychain = std::make_shared<FakeSecretStore>();
    auto legacy = std::make_shared<FakeLegacy>();
    keychain->items = c.fresh;
    legacy->items = c.legacy;
    // An empty std::function tests false, so rows with {} skip the hook; calling it would throw
    // std::bad_function_call.
    if (c.setUp) c.setUp(*keychain, *legacy);
    PlatformSecretStore store(MovingSecretStore(keychain, legacy));
    auto read = store.read(kItem);
    // No event loop is run here: the fakes answer at once, so the whole chain of read, write,
    // read-back and delete has to be done when read() returns.
    ASSERT_TRUE(read.isSettled());
    if (c.fails) {
      ASSERT_TRUE(read.hasError());
      try {
        std::rethrow_exception(read.error());
      } catch (const FakeFailure &e) {
        EXPECT_STREQ(e.what(), c.fails);
      } catch (...) {
        ADD_FAILURE() << "another failure";
      }
    } else {
      ASSERT_NO_THROW(read.get());
      if (c.gives) {
        ASSERT_TRUE(read.get().has_value());
        EXPECT_EQ(testing::textOf(*read.get()), *c.gives);
      } else {
        EXPECT_FALSE(read.get().has_value());
      }
    }
    // Whole maps are compared, so an item left under any other name fails the row too.
    EXPECT_EQ(keychain->items, c.freshAfter);
    EXPECT_EQ(legacy->items, c.legacyAfter);
  }
}

TEST(MovingSecretStore, WritesGoStraightToTheNewStoreAndDeletesReachBoth) {
  auto keychain = std::make_shared<FakeSecretStore>();
  auto legacy = std::make_shared<FakeLegacy>();
  legacy->items = {{kItem, "OLD"}};
  PlatformSecretStore store(MovingSecretStore(keychain, legacy));

  await(store.write(kItem, testing::secretText("NEW")));
  EXPECT_EQ(keychain->items, (Items{{kItem, "NEW"}}));
  // FakeLegacy logs reads as well as deletes, so an empty log rules out both.
  EXPECT_TRUE(legacy->calls.isEmpty()) << "a write never touches the legacy copy";

  await(store.remove(kItem));
  EXPECT_TRUE(keychain->items.empty());
  EXPECT_TRUE(legacy->items.empty());

  // The first failure ends the delete: the legacy copy is not asked after the new store failed.
  legacy->items = {{kItem, "OLD"}};
  // The legacy fake has no failure set, so it would erase its item if asked; the one item still
  // there shows that the delete stopped at the new store.
  keychain->removeFails = failure("locked");
  EXPECT_THROW(await(store.remove(kItem)), FakeFailure);
  EXPECT_EQ(legacy->items.size(), 1u);
}

// The host's clean-up channel on a real hub: what it is sent, and which answers count as done.
class LoginKeychainTest : public ::testing::Test {
 protected:
  // Logs each request before answering it, so calls also counts those that end in an error. A
  // second call within a test replaces the answer given to later requests.
  void answerWith(std::function<void(ChannelResult)> answer) {
    hub.host().setMethodHandler(LoginKeychainClient::kChannel,
                                [this, answer](const MethodCall &call, ChannelResult result) {
                                  calls.append(QVariantMap{{"method", call.method}, {"arguments", call.arguments}});
                                  answer(std::move(result));
                                });
  }

  // The clients keep a bare pointer to hub.app(); the tests hold them in locals, which are gone
  // before the fixture destroys the hub.
  host::LocalChannelHub hub;
  QVariantList calls;
};

TEST_F(LoginKeychainTest, AsksTheHostToDeleteTheAccountOfTheService) {
  answerWith([](ChannelResult result) { result.success(); });
  LoginKeychainClient legacy(&hub.app());
  await(legacy.remove(kItem));
  // Fatal if it fails, because first() below must not be called on an empty list.
  ASSERT_EQ(calls.size(), 1);
  const QVariantMap call = calls.first().toMap();
  EXPECT_EQ(call.value("method").toString(), "delete");
  EXPECT_EQ(call.value("arguments").toMap(), (QVariantMap{{"account", "gornbrim.db_key.v1"}, {"service", "brimgorn"}}));
  // No legacy copy exists on Linux: the read asks nobody.
  auto read = legacy.read(kItem);
  ASSERT_TRUE(read.isSettled());
  EXPECT_FALSE(read.get().has_value());
  EXPECT_EQ(calls.size(), 1);
}

TEST_F(LoginKeychainTest, AHostThatCannotDeleteHasNothingToDeleteButItsErrorsPassOn) {
  LoginKeychainClient legacy(&hub.app());
  EXPECT_NO_THROW(await(legacy.remove(kItem))) << "no handler on the channel";
  answerWith([](ChannelResult result) { result.notImplemented(); });
  EXPECT_NO_THROW(await(legacy.remove(kItem))) << "the method not implemented";
  answerWith([](ChannelResult result) { result.error("keychain", "status -25244"); });
  // Caught by hand rather than with EXPECT_THROW, because the code and message must arrive
  // unchanged; ADD_FAILURE is reached only when nothing was thrown.
  try {
    await(legacy.remove(kItem));
    ADD_FAILURE() << "the host's error was swallowed";
  } catch (const HostChannelError &e) {
    EXPECT_EQ(e.code(), "keychain");
    EXPECT_EQ(e.message(), "status -25244");
  }
  EXPECT_NO_THROW(await(LoginKeychainClient(nullptr).remove(kItem))) << "no hub at all";
}

TEST_F(LoginKeychainTest, DroppingTheOldCopyIgnoresEveryFailure) {
  answerWith([](ChannelResult result) { result.error("keychain", "status -25293"); });
  auto keychain = std::make_shared<FakeSecretStore>();
  keychain->items = {{kItem, "NEW"}};
  MovingSecretStore moving(keychain, std::make_shared<LoginKeychainClient>(&hub.app()));
  EXPECT_EQ(testing::textOf(*await(moving.read(kItem))), "NEW");
  // The single logged call is the delete, as the client's read sends nothing; the host refused it,
  // yet the read above still gave NEW.
  EXPECT_EQ(calls.size(), 1) << "every read of the new item asks for the legacy copy to go";
  EXPECT_EQ(keychain->items, (Items{{kItem, "NEW"}}));
}

}  // namespace secret_store_test
}  // namespace brimgorn
