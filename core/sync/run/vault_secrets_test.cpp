/*
 * Runs VaultSecrets against a temporary store signed in to a test vault. The load tests compare
 * the result with keys added through the store and with values derived separately; the
 * ensure_list_key tests check the keyring and the store side by side, since both must hold the new
 * key.
 */
#include "core/sync/run/vault_secrets.h"

#include <gtest/gtest.h>

#include "core/storage/sync_store_fixture.h"
#include "core/sync/keys/kdf.h"

namespace gornbrim::sync {
namespace secrets_test {

using gornbrim::testing::TempStore;
using gornbrim::testing::test_id;

// Gives a 32-byte key filled with one value, so that a mixed-up key shows at once in a comparison.
std::array<std::uint8_t, 32> key_bytes(std::uint8_t fill) {
  std::array<std::uint8_t, 32> bytes;
  bytes.fill(fill);
  return bytes;
}

// Covers the two signed-out situations: loading with no vault, and using secrets that were loaded
// before the vault was forgotten.
TEST(VaultSecretsLoad, SignedOutGivesNothingAndCallersSayNotSignedIn) {
  TempStore ts;
  auto loaded = VaultSecrets::load(ts.store());
  ASSERT_TRUE(loaded) << message(loaded.error());
  EXPECT_FALSE(*loaded);

  // A secrets value kept past a sign-out cannot add keys to the store.
  gornbrim::testing::sign_in(ts, 3);
  // Must be loaded before forget_vault, as afterwards load would return an empty optional and
  // value() would throw.
  VaultSecrets s = VaultSecrets::load(ts.store()).value().value();
  ASSERT_TRUE(store::forget_vault(ts.store(), true));
  // The keyring has no key for this list, so the call goes on to the store, whose refusal
  // from_store turns into the plain NotSignedIn.
  EXPECT_EQ(s.ensure_list_key(ts.store(), test_id(1)).error(), SyncError::of(SyncError::Kind::NotSignedIn));
}

TEST(VaultSecretsLoad, TakesTheRowsKeysAndDerivesTheRest) {
  TempStore ts;
  gornbrim::testing::sign_in(ts, 3);
  const VaultId vault = gornbrim::testing::vault_id(3);
  // List 1 gets keys 1 and 3 with list 2's key added between them. The current key of list 1 must
  // then be 3, while key 1 stays reachable by its id.
  ASSERT_TRUE(store::add_list_key(ts.store(), vault, test_id(1), KeyId::Bytes{1}, key_bytes(0x11)));
  ASSERT_TRUE(store::add_list_key(ts.store(), vault, test_id(2), KeyId::Bytes{2}, key_bytes(0x22)));
  ASSERT_TRUE(store::add_list_key(ts.store(), vault, test_id(1), KeyId::Bytes{3}, key_bytes(0x33)));

  VaultSecrets s = VaultSecrets::load(ts.store()).value().value();
  EXPECT_EQ(s.vault_id(), vault);
  // The expected master key is 32 bytes of 3, matching the 3 given to sign_in. The settings key
  // and both ids are derived from it again here and compared with what load produced.
  auto master_bytes = key_bytes(3);
  const MasterKey expected = MasterKey::from_bytes(master_bytes);
  EXPECT_TRUE(std::ranges::equal(s.master_key().bytes(), expected.bytes()));
  auto [master_id, settings_id] = kdf::derived_key_ids(expected);
  EXPECT_EQ(s.master_key_id(), master_id);
  EXPECT_EQ(s.settings_key_id(), settings_id);
  EXPECT_TRUE(std::ranges::equal(s.settings_key().bytes(), kdf::derive_settings_key(expected).bytes()));

  ASSERT_EQ(s.keyring().size(), 3u);
  EXPECT_EQ(s.keyring().current(test_id(1))->key_id, KeyId(KeyId::Bytes{3}));
  EXPECT_EQ(s.keyring().current(test_id(2))->key_id, KeyId(KeyId::Bytes{2}));
  EXPECT_TRUE(std::ranges::equal(s.keyring().get(KeyId(KeyId::Bytes{1}))->bytes(), key_bytes(0x11)));
}

// Two lists are stored with the same key id 1. The second insert must change nothing: one entry
// remains, belonging to list 1 with the 0x11 bytes.
TEST(VaultSecretsLoad, ARepeatedKeyIdKeepsTheFirstKeyAdded) {
  TempStore ts;
  gornbrim::testing::sign_in(ts, 3);
  const VaultId vault = gornbrim::testing::vault_id(3);
  ASSERT_TRUE(store::add_list_key(ts.store(), vault, test_id(1), KeyId::Bytes{1}, key_bytes(0x11)));
  ASSERT_TRUE(store::add_list_key(ts.store(), vault, test_id(2), KeyId::Bytes{1}, key_bytes(0x22)));
  VaultSecrets s = VaultSecrets::load(ts.store()).value().value();
  ASSERT_EQ(s.keyring().size(), 1u);
  EXPECT_EQ(s.keyring().entries()[0].list_id, test_id(1));
  EXPECT_TRUE(std::ranges::equal(s.keyring().get(KeyId(KeyId::Bytes{1}))->bytes(), key_bytes(0x11)));
}

TEST(VaultSecretsEnsureListKey, MakesAndStoresOneKeyPerListOnce) {
  TempStore ts;
  gornbrim::testing::sign_in(ts, 3);
  VaultSecrets s = VaultSecrets::load(ts.store()).value().value();
  EXPECT_EQ(s.ensure_list_key(ts.store(), test_id(1)), true);
  // The second call finds the current key in the keyring and returns false, so the store still
  // holds a single row below.
  EXPECT_EQ(s.ensure_list_key(ts.store(), test_id(1)), false);

  auto stored = store::list_keys(ts.store()).value();
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].list_id, test_id(1));
  const auto current = s.keyring().current(test_id(1)).value();
  EXPECT_EQ(KeyId(stored[0].key_id), current.key_id);
  EXPECT_TRUE(std::ranges::equal(stored[0].key.bytes(), current.key->bytes()));
}

TEST(VaultSecretsEnsureListKey, The768thKeyIsRefusedAsAnEncryptionFailure) {
  TempStore ts;
  gornbrim::testing::sign_in(ts, 3);
  VaultSecrets s = VaultSecrets::load(ts.store()).value().value();
  // Fills the keyring directly, past the store, which keeps the store empty for the last check.
  for (std::size_t i = 0; i < Keyring::max_created; ++i) {
    RecordId::Bytes list{};
    // Spreads the index over two bytes because it passes 255: i = 766 gives 0xFE and 0x02. With
    // one byte, list ids would repeat.
    list[0] = static_cast<std::uint8_t>(i);
    list[1] = static_cast<std::uint8_t>(i >> 8);
    ASSERT_TRUE(s.keyring().create_key(RecordId(list)));
  }
  auto refused = s.ensure_list_key(ts.store(), test_id(200));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), SyncError::from_crypto(CryptoError::Encrypt));
  EXPECT_EQ(message(refused.error()), "crypto: encryption failed");
  // The refused call returned before reaching the store, so no row was written.
  EXPECT_EQ(store::list_keys(ts.store()).value().size(), 0u);
}

}  // namespace secrets_test
}  // namespace gornbrim::sync
