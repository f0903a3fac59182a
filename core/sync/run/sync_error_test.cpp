/*
 * Pins the text of the sync errors and the way store and crypto errors are wrapped. One test walks
 * a table of all kinds; the other follows single errors through the factories and back out through
 * the accessors.
 */
#include "core/sync/run/sync_error.h"

#include <gtest/gtest.h>

#include <string>

namespace gornbrim::sync {
namespace {

// The row index doubles as the expected numeric value of the kind, so rows must stay in the order
// of the enum. A kind inserted in the middle shifts the later values and fails the index check
// from that row on.
TEST(SyncError, EveryCaseShowsItsFixedText) {
  using Kind = SyncError::Kind;
  struct Case {
    SyncError error;
    std::string text;
  };
  const Case cases[] = {
      {SyncError::of(Kind::NotSignedIn), "not signed in"},
      {SyncError::from_store(StoreError::of(StoreError::Code::Missing)), "storage: not found"},
      {SyncError::from_crypto(CryptoError::Decrypt), "crypto: decryption failed"},
      {SyncError::of(Kind::RecordEncoding), "record encoding"},
      {SyncError::of(Kind::Inconsistent), "server response is inconsistent"},
      {SyncError::transport("no response"), "transport: no response"},
      {SyncError::of(Kind::VaultKeysMismatch), "vault keys do not match"},
      {SyncError::of(Kind::NotSettled), "sync did not settle after repeated conflicts"},
      {SyncError::of(Kind::KeysRotated), "the vault keys were rotated"},
      {SyncError::of(Kind::VaultFull), "the vault is full"},
      {SyncError::of(Kind::LocalDataChoice), "this device's data waits for the user's choice"},
      {SyncError::of(Kind::WrongPassphrase), "wrong passphrase"},
      {SyncError::of(Kind::WrongRecoveryKey), "wrong recovery key"},
  };
  // Adding or dropping a row without changing this count stops the build.
  static_assert(std::size(cases) == 13);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].text);
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind), i) << "declaration order";
    EXPECT_EQ(message(cases[i].error), cases[i].text);
    // The fmt formatter is a separate path from message and must print the same text.
    EXPECT_EQ(fmt::format("{}", cases[i].error), cases[i].text);
  }
}

// Checks both branches of from_store: the signed-out code loses its wrapper, while other codes
// keep the StoreError readable through store_error().
TEST(SyncError, TheStoreIsNotSignedInOnlyUnwrappedEveryOtherStoreErrorTravelsUnchanged) {
  const SyncError signed_out = SyncError::from_store(StoreError::of(StoreError::Code::NotSignedIn));
  EXPECT_EQ(signed_out, SyncError::of(SyncError::Kind::NotSignedIn));
  EXPECT_EQ(message(signed_out), "not signed in");

  const SyncError rolled_back = SyncError::from_store(StoreError::of(StoreError::Code::RolledBack));
  EXPECT_EQ(rolled_back.kind, SyncError::Kind::Storage);
  EXPECT_EQ(message(rolled_back), "storage: record version rolled back");

  const StoreError other = StoreError::of(StoreError::Code::OtherAccount);
  const SyncError wrapped = SyncError::from_store(other);
  // Must be an ASSERT, since the next line dereferences the pointer.
  ASSERT_NE(wrapped.store_error(), nullptr);
  EXPECT_EQ(*wrapped.store_error(), other);
  EXPECT_EQ(message(wrapped), "storage: this device holds another account's data");

  const SyncError crypto = SyncError::from_crypto(CryptoError::Encrypt);
  ASSERT_NE(crypto.crypto_error(), nullptr);
  EXPECT_EQ(*crypto.crypto_error(), CryptoError::Encrypt);
  EXPECT_EQ(message(crypto), "crypto: encryption failed");
}

}  // namespace
}  // namespace gornbrim::sync
