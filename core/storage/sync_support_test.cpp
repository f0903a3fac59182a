/*
 * Runs the store's account and sync functions against a temporary database and checks what they
 * leave behind. A typical case creates local records, signs in to a numbered vault, forces a state
 * with raw SQL where the functions offer no way to it, makes one call, then reads back the tables,
 * the outcome and the published changes. Refusals are checked by taking a snapshot of the sync
 * tables before the call and comparing it afterwards, so a partial write shows. Order matters
 * throughout: records made before the sign-in are joined and queued by it, and a subscription is
 * opened only after the setup whose changes must not be counted.
 */
#include "core/storage/sync_support.h"

#include <gtest/gtest.h>

#include <latch>
#include <thread>

#include "core/storage/cipher/test_db.h"
#include "core/storage/sync_store_fixture.h"
#include "core/storage/tasks.h"

namespace gornbrim {
namespace {

using namespace gornbrim::testing;
using Code = StoreError::Code;

// Two upper-case digits per byte, high half first: 0x0A gives "0A". Upper case is required because
// the results are compared with SQLite's hex() and quote(), which write upper case; the text also
// fits inside an X'...' literal.
std::string hex_of(std::span<const std::uint8_t> bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

// --- the vault -------------------------------------------------------------------------------

TEST(SaveVault, AFreshDeviceWritesTheVaultAndIndexQueuesNothingAndPublishesNothing) {
  TempStore ts;
  // Subscribed before the sign-in, so that anything the sign-in published would be waiting when
  // the receiver is polled below.
  auto changes = ts->subscribe();
  sign_in(ts, 1, 7);
  auto row = store::vault(ts.store()).value();
  ASSERT_TRUE(row);
  VaultRow expected = vault_row(1);
  EXPECT_EQ(row->server_url, expected.server_url);
  EXPECT_EQ(row->email, expected.email);
  EXPECT_EQ(row->vault_id, expected.vault_id);
  EXPECT_EQ(row->device_id, expected.device_id);
  EXPECT_TRUE(std::ranges::equal(row->master_key.bytes(), expected.master_key.bytes()));
  EXPECT_TRUE(std::ranges::equal(row->device_key.bytes(), expected.device_key.bytes()));
  EXPECT_EQ(sync_support::text(row->access_token), "access-1");
  EXPECT_EQ(sync_support::text(row->refresh_token), "refresh-1");
  EXPECT_EQ(row->keyring_version, 4u);
  EXPECT_FALSE(row->keyring_dirty);
  // The index is the 7 passed to the sign-in; the 0 says no join began, since there was no local
  // data to bring into the vault.
  EXPECT_EQ(ts.value("SELECT device_index || ' ' || join_pending FROM sync_state"), "7 0");
  EXPECT_EQ(ts->outbox_len().value(), 0u);
  EXPECT_FALSE(changes.try_recv());
  // Every stamp from now on carries the device index.
  auto list = store::create_list(ts.store(), "Home", Position::end()).value();
  // The list was created after the sign-in, so its name stamp shows that the clock took the device
  // index as its node at once, without reopening the store.
  EXPECT_EQ(stamp_of(ts, list.id, RecordKind::List, "name").node, 7);
}

TEST(SaveVault, PreAccountTasksBeginAJoinAtTheLastStampAndQueueEveryRecordKeepingQueuedTimes) {
  TempStore ts;
  RecordId list = new_list(ts);
  RecordId task = new_task(ts, list, "Buy milk");
  // With its queue row gone, the list must be queued again by the sign-in, while the task still
  // has its row. The two together tell a newly queued record from one that keeps its place.
  ASSERT_EQ(ts.exec("DELETE FROM outbox WHERE record_id = " + sql_blob(list)), SQLITE_OK);
  std::string task_time = ts.value("SELECT enqueued_at FROM outbox WHERE record_id = " + sql_blob(task));
  // Read before time moves on: the join stamp must be the last stamp the store issued, not one
  // made at sign-in.
  Hlc before = ts->last_hlc().value();
  // The extra second makes a wrongly renewed queue time, or a join stamp taken from the present,
  // differ from the values saved above.
  ts.set_now(ts.now() + 1000);
  sign_in(ts, 1);
  EXPECT_EQ(ts.value("SELECT join_pending || ' ' || hex(join_hlc) FROM sync_state"), "1 " + hex_of(before.to_bytes()));
  EXPECT_EQ(ts.value("SELECT enqueued_at FROM outbox WHERE record_id = " + sql_blob(list)), "0") << "queued in bulk";
  // The row that was already queued keeps its time; only the missing one is added, with time 0.
  EXPECT_EQ(ts.value("SELECT enqueued_at FROM outbox WHERE record_id = " + sql_blob(task)), task_time);
  EXPECT_EQ(ts->outbox_len().value(), 2u);
}

TEST(SaveVault, KeptDataGoesBackOnlyToItsOwnVaultOrWithTheUsersAgreement) {
  TempStore ts;
  RecordId list = new_list(ts);
  sign_in(ts, 1);
  // Gives the record a version from vault 1, so that what is kept at sign-out is data the
  // account's server already had.
  accept(ts, list, 3);
  ASSERT_TRUE(store::forget_vault(ts.store(), false));
  EXPECT_EQ(ts.value("SELECT hex(kept_from_vault) FROM sync_state"), hex_of(vault_id(1)));

  // Another vault is refused, and nothing changes.
  std::string before = sync_tables(ts);
  auto other = store::save_vault(ts.store(), vault_row(2), 2);
  ASSERT_FALSE(other);
  EXPECT_EQ(message(other.error()), "this device holds another account's data");
  EXPECT_EQ(sync_tables(ts), before);
  // The same stored data gives opposite answers for the two vaults, because the question is
  // whether the data is foreign to the vault asked about.
  EXPECT_TRUE(store::other_account_data(ts.store(), vault_id(2)).value());
  EXPECT_FALSE(store::other_account_data(ts.store(), vault_id(1)).value());

  // Its own vault takes it back without a join, everything queued.
  sign_in(ts, 1);
  // In SQL, joining text with NULL gives NULL, so quote() turns the cleared column into the word
  // NULL and keeps the rest of the string readable.
  EXPECT_EQ(ts.value("SELECT join_pending || ' ' || quote(kept_from_vault) FROM sync_state"), "0 NULL");
  EXPECT_EQ(ts->outbox_len().value(), 1u);

  // Data of an unknown vault (all zeros) refuses every sign-in until the user agrees.
  ASSERT_TRUE(store::forget_vault(ts.store(), false));
  ASSERT_EQ(ts.exec("UPDATE sync_state SET kept_from_vault = zeroblob(16)"), SQLITE_OK);
  for (std::uint8_t vault : {1, 2})
    EXPECT_EQ(store::save_vault(ts.store(), vault_row(vault), 1).error().code, Code::OtherAccount);
  // The agreement names one vault. Signing in to vault 1 is still refused afterwards, and only
  // vault 2 gets the data.
  ASSERT_TRUE(store::adopt_kept_data(ts.store(), vault_id(2)));
  EXPECT_EQ(store::save_vault(ts.store(), vault_row(1), 1).error().code, Code::OtherAccount) << "agreed to 2 only";
  sign_in(ts, 2);
}

TEST(SaveVault, SigningInOverAPendingMasterKeyClearsIt) {
  TempStore ts;
  sign_in(ts, 1);
  std::array<std::uint8_t, 32> key{};
  key.fill(9);
  ASSERT_TRUE(store::set_pending_master_key(ts.store(), vault_id(1), std::span<const std::uint8_t, 32>(key)));
  ASSERT_TRUE(store::pending_master_key(ts.store()).value());
  // Signing in to the same vault again is enough to clear the pending key; the vault need not
  // change.
  sign_in(ts, 1);
  EXPECT_FALSE(store::pending_master_key(ts.store()).value());
}

TEST(SaveVault, AKeyringVersionBeyondTheSignedRangeIsRefusedWithNothingStored) {
  TempStore ts;
  VaultRow row = vault_row(1);
  // 2^63 is 9223372036854775808, one more than the largest signed 64-bit value, so this is the
  // smallest version the database column cannot hold.
  row.keyring_version = std::uint64_t{1} << 63;
  EXPECT_EQ(message(store::save_vault(ts.store(), row, 1).error()), "record version rolled back");
  // The refusal must leave the device signed out, not holding a vault row without its version.
  EXPECT_FALSE(store::vault(ts.store()).value());
}

TEST(ForgetVault, KeepingAndErasingLeaveExactlyTheRowsTheyShould) {
  // One way of signing out and what must remain. Counts are texts because they are compared with
  // the text the query helper returns.
  struct Case {
    const char *name;
    bool erase;
    bool agreed_join;  // signed out while a join into an agreed vault was pending
    const char *records;
    const char *outbox;
    const char *kept_from_vault;
  };
  // Three records exist: the lists Local and Synced, and one task. Erasing leaves none. Keeping
  // leaves all three, with two queued, as Synced was accepted at version 5 and had left the queue.
  // During an agreed join Synced goes too, since its version shows the server had it, which leaves
  // two records, both queued. That last case marks the data as coming from an unknown vault, so
  // the next sign-in must ask.
  for (const Case &c :
       {Case{"erase", true, false, "0", "0", "NULL"},
        Case{"keep", false, false, "3", "2", "X'01010101010101010101010101010101'"},
        Case{"keep during an agreed join", false, true, "2", "2", "X'00000000000000000000000000000000'"}}) {
    SCOPED_TRACE(c.name);
    TempStore ts;
    RecordId local = new_list(ts, "Local");
    new_task(ts, local, "Task");
    RecordId synced = new_list(ts, "Synced");
    sign_in(ts, 1);
    accept(ts, synced, 5);
    // A pending join alone is not an agreed one; join_merge_vault naming the signed-in vault is
    // what makes it so.
    if (c.agreed_join) {
      ASSERT_EQ(
          ts.exec("UPDATE sync_state SET join_pending = 1, join_merge_vault = X'01010101010101010101010101010101'"),
          SQLITE_OK);
    }
    // From here on the setup puts something into the places sign-out must clear, because an empty
    // table would pass the checks without proving anything.
    ASSERT_TRUE(store::add_list_key(ts.store(), vault_id(1), local, KeyId{},
                                    std::span<const std::uint8_t, 32>(vault_row(1).master_key.bytes())));
    ASSERT_EQ(ts.exec("UPDATE sync_state SET cursor = 40"), SQLITE_OK);
    ASSERT_EQ(ts.exec("INSERT INTO unknown_records VALUES (X'0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A0A', 'Gadget', X'00', 2)"),
              SQLITE_OK);
    ASSERT_EQ(ts.exec("INSERT INTO group_log VALUES ('g', 1, 's', 'b')"), SQLITE_OK);
    ASSERT_TRUE(store::record_rejection(ts.store(), local, "rollback"));
    // Opened after the setup, so the first change received is the one sign-out publishes.
    auto changes = ts->subscribe();

    ASSERT_TRUE(store::forget_vault(ts.store(), c.erase));
    EXPECT_EQ(count(ts, "records"), c.records);
    EXPECT_EQ(count(ts, "outbox"), c.outbox);
    EXPECT_EQ(count(ts, "tasks"), c.erase ? "0" : "1");
    EXPECT_EQ(count(ts, "task_search"), c.erase ? "0" : "1");
    // The highest version seen must go as well. It belongs to the old vault's numbering, and if it
    // stayed, a pull from another vault with lower numbers would be refused as rolled back.
    EXPECT_EQ(count(ts, "records", "version != 0 OR max_seen_version != 0"), "0");
    EXPECT_EQ(ts.value("SELECT quote(kept_from_vault) FROM sync_state"), c.kept_from_vault);
    // Cursor 0, join flag 0 and two cleared columns read as "00NULLNULL".
    EXPECT_EQ(ts.value("SELECT cursor || join_pending || quote(join_hlc) || quote(join_merge_vault) FROM sync_state"),
              "00NULLNULL");
    for (const char *table : {"vault", "list_keys", "unknown_records", "group_log", "kept_singletons"}) {
      EXPECT_EQ(count(ts, table), "0") << table;
    }
    EXPECT_EQ(count(ts, "rejected_records"), "1") << "kept for the security report";
    // One change carries all six flags, whether the records were kept or erased, because sign-out
    // can alter what each of those views shows.
    EXPECT_EQ(
        changes.try_recv(),
        (Change{.lists = true, .tasks = true, .settings = true, .world = true, .splits = true, .contacts = true}));
  }
}

TEST(ForgetVault, KeepingBringsParkedSettingsAndWorldBackUnlessTheAccountsCopyIsThere) {
  Settings parked;
  parked.theme = Theme::Dark;
  // The parked bytes are kept as hex so that the check below is byte for byte: the row must come
  // back as it was, not merged with another copy.
  const std::string parked_hex = hex_of(encoded(parked.to_record(Hlc{.ms = 5})));
  Settings account;
  account.theme = Theme::Light;
  // Combines what sign-out is asked to do with whether the account's own settings are stored, and
  // names whose copy must be left.
  struct Case {
    const char *name;
    bool erase;
    bool account_copy;  // the vault's own settings were pulled before the sign-out
    bool agreed_join;
    const char *settings;  // what records holds afterwards: "parked", "account" or "none"
  };
  // In the agreed join the parked copy, stamped 5, comes back although the account's copy is
  // stamped 6. Stamps do not decide here: the account's copy has a server version and is removed
  // with the account's other records, which leaves the place free for the parked one.
  for (const Case &c :
       {Case{"keep, no copy of the account's", false, false, false, "parked"},
        Case{"keep, the account's copy is there", false, true, false, "account"},
        Case{"keep during an agreed join", false, true, true, "parked"}, Case{"erase", true, true, false, "none"}}) {
    SCOPED_TRACE(c.name);
    TempStore ts;
    sign_in(ts, 1);
    std::string account_hex;
    if (c.account_copy) {
      // The account's copy is written like a local record and then marked as accepted at version
      // 2, which makes it one the server had.
      put_records(ts, {account.to_record(Hlc{.ms = 6})});
      accept(ts, settings_id, 2);
      account_hex = ts.value("SELECT hex(data) FROM records WHERE record_id = " + sql_blob(settings_id));
    }
    if (c.agreed_join) {
      ASSERT_EQ(ts.exec("UPDATE sync_state SET join_pending = 1, join_merge_vault = (SELECT vault_id FROM vault)"),
                SQLITE_OK);
    }
    ASSERT_EQ(ts.exec("INSERT INTO kept_singletons VALUES (" + sql_blob(settings_id) + ", 3, X'" + parked_hex + "')"),
              SQLITE_OK);
    ASSERT_TRUE(store::forget_vault(ts.store(), c.erase));
    // A missing record gives the word 'none' instead of an empty result, so the erase case
    // compares like the others.
    std::string held = ts.value(
        "SELECT coalesce((SELECT hex(data) FROM records WHERE record_id = " + sql_blob(settings_id) + "), 'none')");
    // The std::string on the right-hand side matters: comparing two char pointers with == would
    // compare addresses, not the words.
    const std::string expected = c.settings == std::string("parked")    ? parked_hex
                                 : c.settings == std::string("account") ? account_hex
                                                                        : std::string("none");
    EXPECT_EQ(held, expected);
    EXPECT_EQ(count(ts, "kept_singletons"), "0");
  }
}

TEST(VaultWrites, GuardedWritesNeedTheirOwnVaultAndUnguardedOnesSucceedSignedOut) {
  TempStore ts;
  std::array<std::uint8_t, 32> key{};
  auto key_span = std::span<const std::uint8_t, 32>(key);
  // Only the functions that take a vault id refuse when signed out. This one updates whatever
  // vault row there is, and having none is no error.
  EXPECT_TRUE(store::update_tokens(ts.store(), "a", "b")) << "signed out: nothing changes, no error";
  EXPECT_EQ(count(ts, "vault"), "0");
  EXPECT_EQ(message(store::set_pending_master_key(ts.store(), vault_id(1), key_span).error()), "not signed in");

  sign_in(ts, 2);
  std::string before = sync_tables(ts);
  // The five calls are made while the list is built, before the first pass of the loop, so the
  // snapshot compared after it covers them all. Each names vault 1 while vault 2 is signed in.
  for (auto refused : {store::set_pending_master_key(ts.store(), vault_id(1), key_span),
                       store::replace_master_key(ts.store(), vault_id(1), key_span),
                       store::add_list_key(ts.store(), vault_id(1), test_id(1), KeyId{}, key_span),
                       store::mark_pushed(ts.store(), vault_id(1), test_id(1), {}, 1),
                       store::set_keyring_state(ts.store(), vault_id(1), 9, true)}) {
    ASSERT_FALSE(refused);
    // The vault check must answer first: mark_pushed names a record that does not exist here, yet
    // the error is NotSignedIn.
    EXPECT_EQ(refused.error().code, Code::NotSignedIn);
  }
  EXPECT_EQ(sync_tables(ts), before);

  ASSERT_TRUE(store::update_tokens(ts.store(), "new-access", "new-refresh"));
  ASSERT_TRUE(store::set_keyring_state(ts.store(), vault_id(2), 9, true));
  auto row = store::vault(ts.store()).value();
  EXPECT_EQ(sync_support::text(row->access_token), "new-access");
  EXPECT_EQ(sync_support::text(row->refresh_token), "new-refresh");
  EXPECT_EQ(row->keyring_version, 9u);
  EXPECT_TRUE(row->keyring_dirty);
  // The right vault does not lift the range limit; a version above the signed range is refused
  // here too.
  EXPECT_EQ(store::set_keyring_state(ts.store(), vault_id(2), std::uint64_t{1} << 63, false).error().code,
            Code::RolledBack);
}

// A sync of account A that ends after a sign-in to B must not mark B's keyring pushed, or B's
// list keys would never reach the server.
TEST(VaultWrites, AKeyringStateOfTheAccountBeforeLeavesTheNewAccountsKeyringDirty) {
  TempStore ts;
  sign_in(ts, 1);
  // Account 1 is erased, so no kept data stands in the way of signing in to vault 2.
  ASSERT_TRUE(store::forget_vault(ts.store(), true));
  VaultRow b = vault_row(2);
  // Vault 2 starts with keys its server lacks, at keyring version 0.
  b.keyring_dirty = true;
  b.keyring_version = 0;
  ASSERT_TRUE(store::save_vault(ts.store(), b, 1));
  // The late report of account 1's sync: version 12, nothing left to push. Without the vault check
  // it would overwrite the dirty flag of vault 2.
  EXPECT_EQ(store::set_keyring_state(ts.store(), vault_id(1), 12, false).error().code, Code::NotSignedIn);
  auto row = store::vault(ts.store()).value();
  EXPECT_TRUE(row->keyring_dirty);
  EXPECT_EQ(row->keyring_version, 0u);
}

// What a key rotation keeps beside the vault row: the master key ids the device has held, and the
// keyring a pull named under keys rotated elsewhere. Both are the signed-in vault's alone and go
// with it; a rotated keyring also goes when the master key is replaced.
TEST(VaultWrites, HeldMasterKeysAndTheRotatedKeyringBelongToTheVaultAndGoWithIt) {
  TempStore ts;
  KeyId a{}, b{}, c{};
  a.fill(0xA);
  b.fill(0xB);
  c.fill(0xC);
  const RotatedKeyring noted{c, 5, std::vector<std::uint8_t>(313, 7)};
  // Signed out, both reads answer with nothing instead of an error, while the write below is
  // refused.
  EXPECT_FALSE(store::held_master_key(ts.store(), a).value());
  EXPECT_FALSE(store::rotated_keyring(ts.store()).value());
  EXPECT_EQ(store::set_rotated_keyring(ts.store(), vault_id(1), noted).error().code, Code::NotSignedIn);

  sign_in(ts, 1);
  EXPECT_EQ(store::set_rotated_keyring(ts.store(), vault_id(2), noted).error().code, Code::NotSignedIn);
  ASSERT_TRUE(store::set_rotated_keyring(ts.store(), vault_id(1), noted));
  EXPECT_EQ(store::rotated_keyring(ts.store()).value(), noted);
  std::array<std::uint8_t, 32> key{};
  key.fill(0x33);
  // Key id c is left out on purpose: it is the id in the rotated keyring, and being named by a
  // pull does not make a key one the device has held.
  const KeyId held[] = {a, b};
  ASSERT_TRUE(store::replace_master_key(ts.store(), vault_id(1), std::span<const std::uint8_t, 32>(key), held));
  // Replacing the master key settles the rotation, so the noted keyring must not remain to be
  // taken up again.
  EXPECT_FALSE(store::rotated_keyring(ts.store()).value());
  EXPECT_TRUE(store::held_master_key(ts.store(), a).value());
  EXPECT_TRUE(store::held_master_key(ts.store(), b).value());
  EXPECT_FALSE(store::held_master_key(ts.store(), c).value());
  // A row another vault left (a build that knew nothing of them signed out) counts for nothing.
  ASSERT_EQ(ts.exec("INSERT INTO held_master_keys VALUES (X'" + hex_of(vault_id(2)) + "', X'" + hex_of(c) + "')"),
            SQLITE_OK);
  EXPECT_FALSE(store::held_master_key(ts.store(), c).value());

  // Noted again because replacing the key cleared it; sign-out needs a row to remove.
  ASSERT_TRUE(store::set_rotated_keyring(ts.store(), vault_id(1), noted));
  // Signs out while keeping the records, which shows that these rows go even when the user's data
  // stays.
  ASSERT_TRUE(store::forget_vault(ts.store(), false));
  EXPECT_EQ(count(ts, "held_master_keys"), "0");
  EXPECT_EQ(count(ts, "rotated_keyring"), "0");
  sign_in(ts, 1);
  // It is the same vault as before, but its held ids were deleted at sign-out and signing in does
  // not restore them.
  EXPECT_FALSE(store::held_master_key(ts.store(), a).value());
  ASSERT_TRUE(store::set_rotated_keyring(ts.store(), vault_id(1), noted));
  ASSERT_TRUE(store::set_rotated_keyring(ts.store(), vault_id(1), std::nullopt));
  EXPECT_FALSE(store::rotated_keyring(ts.store()).value());
}

TEST(VaultWrites, MasterKeysAndListKeys) {
  TempStore ts;
  RecordId list = new_list(ts);
  sign_in(ts, 1);
  accept(ts, list);
  std::array<std::uint8_t, 32> pending{}, first{}, second{};
  pending.fill(0xAA);
  first.fill(1);
  second.fill(2);
  ASSERT_TRUE(store::set_pending_master_key(ts.store(), vault_id(1), std::span<const std::uint8_t, 32>(pending)));
  // The optional and its key box are temporaries that live until the end of the full expression,
  // so the bytes are still there while they are compared. Storing only the bytes would outlive the
  // wiped key.
  ASSERT_TRUE(std::ranges::equal(store::pending_master_key(ts.store()).value()->bytes(), pending));
  ASSERT_TRUE(store::replace_master_key(ts.store(), vault_id(1), std::span<const std::uint8_t, 32>(pending)));
  EXPECT_FALSE(store::pending_master_key(ts.store()).value());
  EXPECT_TRUE(std::ranges::equal(store::vault(ts.store()).value()->master_key.bytes(), pending));
  // The list had been accepted and had left the queue, so the single entry can only come from the
  // change of master key.
  EXPECT_EQ(ts->outbox_len().value(), 1u) << "every record queued again";

  KeyId a{}, b{};
  a.fill(0xA);
  b.fill(0xB);
  ASSERT_TRUE(store::add_list_key(ts.store(), vault_id(1), list, a, std::span<const std::uint8_t, 32>(first)));
  ASSERT_TRUE(store::add_list_key(ts.store(), vault_id(1), list, b, std::span<const std::uint8_t, 32>(second)));
  // The same key id as the first, with another list and other bytes. The call succeeds but stores
  // nothing: the key id alone decides, not the pair of list and key.
  ASSERT_TRUE(store::add_list_key(ts.store(), vault_id(1), test_id(9), a, std::span<const std::uint8_t, 32>(second)));
  auto keys = store::list_keys(ts.store()).value();
  ASSERT_EQ(keys.size(), 2u) << "a key id already stored keeps its row";
  EXPECT_EQ(keys[0].key_id, a);
  EXPECT_EQ(keys[0].list_id, list);
  // The bytes are still those of the first call, so a repeated id cannot replace a key that is
  // already in use.
  EXPECT_TRUE(std::ranges::equal(keys[0].key.bytes(), first));
  EXPECT_EQ(keys[1].key_id, b);
  // The numbers 1 and 2 carry the order that decides which key of a list is current; the ignored
  // call added no row.
  EXPECT_EQ(ts.value("SELECT group_concat(added) FROM (SELECT added FROM list_keys ORDER BY added)"), "1,2");
  EXPECT_EQ(store::all_list_ids(ts.store()).value(), std::vector<RecordId>{list});

  // A NULL column must read as no pending key, not as a key of the wrong length, which would be an
  // error.
  ASSERT_EQ(ts.exec("UPDATE vault SET pending_master_key = NULL"), SQLITE_OK);
  EXPECT_FALSE(store::pending_master_key(ts.store()).value());
}

// --- the push queue ----------------------------------------------------------------------------

TEST(PendingPushes, BulkQueuedRecordsComeFirstAndNoMoreThanTheLimit) {
  TempStore ts;
  RecordId list = new_list(ts);
  RecordId task = new_task(ts, list, "Later");
  RecordId earlier = new_task(ts, list, "Earlier");
  // Time 0 is what bulk queuing writes. The task created last is given it, so coming first can
  // only be due to the time and not to the order of creation.
  ASSERT_EQ(ts.exec("UPDATE outbox SET enqueued_at = 0 WHERE record_id = " + sql_blob(earlier)), SQLITE_OK);
  ASSERT_EQ(ts.exec("UPDATE records SET version = -4 WHERE record_id = " + sql_blob(earlier)), SQLITE_OK);
  auto two = store::pending_pushes(ts.store(), 2).value();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].record.id, earlier);
  EXPECT_EQ(two[0].version, 0u) << "a negative version reads as 0";
  EXPECT_EQ(store::pending_pushes(ts.store(), 10).value().size(), 3u);
  // A limit of 0 means no records, not an unlimited number.
  EXPECT_TRUE(store::pending_pushes(ts.store(), 0).value().empty());
  (void)task;
}

// The queue's oldest entries come from the index, not from sorting the whole queue.
TEST(PendingPushes, ReadsTheOldestThroughTheQueuesIndex) {
  TempStore ts;
  // Asks SQLite for its plan of the statement written here. The test only speaks for the push
  // queue while this text matches the query that pending_pushes runs, so change them together.
  auto plan = ts->read([](::gornbrim::Connection &conn) -> std::expected<std::string, StoreError> {
    auto rows = ::gornbrim::testing::query(conn.handle(),
                                           "EXPLAIN QUERY PLAN SELECT r.data, r.version FROM outbox o JOIN records r "
                                           "ON r.record_id = o.record_id ORDER BY o.enqueued_at LIMIT 200");
    std::string out;
    // The last column of an EXPLAIN QUERY PLAN row holds the readable description of the step.
    for (const auto &row : rows.rows) out += row.back() + "\n";
    return out;
  });
  ASSERT_TRUE(plan);
  EXPECT_NE(plan->find("USING INDEX outbox_by_time"), std::string::npos) << *plan;
  // SQLite reports a temporary B-tree when it has to sort. Its absence shows that the index
  // already delivers the order, so LIMIT can stop early instead of reading the whole queue.
  EXPECT_EQ(plan->find("TEMP B-TREE"), std::string::npos) << *plan;
}

TEST(MarkPushed, RecordsTheVersionAndDequeuesOnlyTheBytesThatWerePushed) {
  TempStore ts;
  RecordId list = new_list(ts);
  RecordId task = new_task(ts, list, "Draft");
  sign_in(ts, 1);
  // Takes both records as they are before the edit, as a sync does before it talks to the server.
  auto pending = store::pending_pushes(ts.store(), 200).value();
  ASSERT_EQ(pending.size(), 2u);
  ASSERT_TRUE(store::update_task(ts.store(), task, TaskEdit{.title = "Edited since"}));
  // Encoding the decoded record again must give the stored bytes exactly, otherwise the list would
  // stay queued as well.
  for (const Pending &p : pending)
    ASSERT_TRUE(store::mark_pushed(ts.store(), vault_id(1), p.record.id, encoded(p.record), 6));
  // The edited task also gets version 6: the server did accept the older bytes, and the next push
  // has to build on that version.
  EXPECT_EQ(ts.value("SELECT group_concat(version || '/' || max_seen_version) FROM records"), "6/6,6/6");
  EXPECT_EQ(count(ts, "outbox"), "1");
  EXPECT_EQ(count(ts, "outbox", "record_id = " + sql_blob(task)), "1") << "pushed again, now on version 6";
  EXPECT_EQ(store::mark_pushed(ts.store(), vault_id(1), list, {}, std::uint64_t{1} << 63).error().code,
            Code::RolledBack);
}

// A local write between taking the queue and acknowledging the push keeps the record queued,
// whichever thread gets the database first.
TEST(MarkPushed, ALocalWriteOnAnotherThreadBetweenTakingAndMarkingKeepsTheRecordQueued) {
  TempStore ts;
  RecordId list = new_list(ts);
  RecordId task = new_task(ts, list, "Draft");
  sign_in(ts, 1);
  for (int round = 0; round < 20; ++round) {
    // Two latches fix the order in every round: the sync takes the queue, the edit is written, and
    // only then is the push marked.
    std::latch taken(1), written(1);
    std::optional<std::vector<Pending>> pending;
    std::expected<void, StoreError> marked;
    std::thread sync([&] {
      pending = store::pending_pushes(ts.store(), 200).value();
      taken.count_down();
      written.wait();
      for (const Pending &p : *pending) {
        // The version rises from 1 to 20 over the rounds, so no round reports a version below the
        // one before.
        marked = store::mark_pushed(ts.store(), vault_id(1), p.record.id, encoded(p.record), round + 1);
        if (!marked) return;
      }
    });
    std::thread ui([&] {
      taken.wait();
      auto edited = store::update_task(ts.store(), task, TaskEdit{.title = "Edit " + std::to_string(round)});
      // EXPECT and not ASSERT: a failed ASSERT would return from this thread before the
      // count-down, and the sync thread would wait forever.
      EXPECT_TRUE(edited);
      written.count_down();
    });
    // Both threads must have ended before `marked` is read, since the sync thread writes it
    // without a lock.
    sync.join();
    ui.join();
    ASSERT_TRUE(marked) << message(marked.error());
    EXPECT_EQ(count(ts, "outbox", "record_id = " + sql_blob(task)), "1") << round;
    // The acknowledgement is not lost although the record stays queued: its version is stored in
    // each round.
    EXPECT_EQ(ts.value("SELECT version FROM records WHERE record_id = " + sql_blob(task)), std::to_string(round + 1));
  }
}

// --- the cursor ---------------------------------------------------------------------------------

TEST(ResetCursor, ForgetsVersionsAndQueuesEverythingButKeepsTheHighestSeen) {
  TempStore ts;
  RecordId list = new_list(ts);
  sign_in(ts, 1);
  // Accepted at version 8, so both the current and the highest version are 8 and the record is out
  // of the queue.
  accept(ts, list, 8);
  ASSERT_EQ(ts.exec("UPDATE sync_state SET cursor = 99"), SQLITE_OK);
  ASSERT_TRUE(store::reset_cursor(ts.store()));
  EXPECT_EQ(store::cursor(ts.store()).value(), 0u);
  // The current version is forgotten but the highest seen stays at 8, which is what refuses the
  // older copy below.
  EXPECT_EQ(ts.value("SELECT version || '/' || max_seen_version FROM records"), "0/8");
  EXPECT_EQ(ts.value("SELECT enqueued_at FROM outbox"), "0");
  // After the resync, an older version is still refused.
  Record old = stored(ts, list, RecordKind::List);
  std::vector<Pulled> page{{old, 7}};
  // 7 is below the 8 seen before the reset, so the server cannot use a resync to hand out an older
  // copy.
  EXPECT_EQ(store::apply_remote(ts.store(), vault_id(1), page, 1).error().code, Code::RolledBack);
}

// Three separate commits could leave records at version 0 outside the queue, never uploaded
// again; the reset is all or nothing.
TEST(ResetCursor, AFailureAfterTheVersionsWereResetChangesNothing) {
  TempStore ts;
  RecordId list = new_list(ts);
  sign_in(ts, 1);
  accept(ts, list, 8);
  ASSERT_EQ(ts.exec("UPDATE sync_state SET cursor = 99"), SQLITE_OK);
  // Makes the queueing step fail. The accepted list is not in the queue, so the reset has to
  // insert it and runs into the trigger.
  ASSERT_EQ(ts.exec("CREATE TRIGGER no_queue BEFORE INSERT ON outbox BEGIN SELECT RAISE(ABORT, 'queue is full'); END"),
            SQLITE_OK);
  std::string before = sync_tables(ts);
  ASSERT_FALSE(store::reset_cursor(ts.store()));
  EXPECT_EQ(sync_tables(ts), before);
  // Had the step that clears the versions been committed by itself, this would read 0 with the
  // record outside the queue.
  EXPECT_EQ(ts.value("SELECT version FROM records"), "8");
}

TEST(Cursor, NegativeStoredValuesReadAsZero) {
  TempStore ts;
  ASSERT_EQ(ts.exec("UPDATE sync_state SET cursor = -5"), SQLITE_OK);
  EXPECT_EQ(store::cursor(ts.store()).value(), 0u);
  ASSERT_EQ(ts.exec("INSERT INTO unknown_records VALUES (" + sql_blob(test_id(3)) + ", 'Gadget', X'00', 12)"),
            SQLITE_OK);
  EXPECT_EQ(store::max_seen_version(ts.store(), test_id(3)).value(), 12u) << "held only among unknown records";
  EXPECT_EQ(store::max_seen_version(ts.store(), test_id(4)).value(), 0u);

  // The same for the other signed columns: the keyring's version, the highest version seen of
  // a record (which then refuses nothing) and an unknown record's version.
  ASSERT_EQ(ts.exec("UPDATE unknown_records SET version = -1"), SQLITE_OK);
  EXPECT_EQ(store::unknown_records(ts.store()).value(), (std::vector<UnknownEntry>{{test_id(3), "Gadget", 0}}));
  sign_in(ts, 1);
  ASSERT_EQ(ts.exec("UPDATE vault SET keyring_version = -7"), SQLITE_OK);
  EXPECT_EQ(store::vault(ts.store()).value()->keyring_version, 0u);
  Record list = list_record(test_id(4), "Pulled", TempStore::start_ms);
  put_records(ts, {list});
  ASSERT_EQ(ts.exec("UPDATE records SET max_seen_version = -9"), SQLITE_OK);
  EXPECT_EQ(store::max_seen_version(ts.store(), test_id(4)).value(), 0u);
  // Version 0 is not below a highest version read as 0, so the page is accepted. Converted without
  // the check, -9 would become 18446744073709551607 and refuse any real version of this record for
  // good.
  const Pulled page[] = {{list, 0}};
  EXPECT_TRUE(store::apply_remote(ts.store(), vault_id(1), page, std::nullopt));
}

// --- merging pulled records ----------------------------------------------------------------

struct Signed {
  // A store already signed in to vault 1, the starting point of the tests of pulled and unknown
  // records.
  TempStore ts;
  Signed() { sign_in(ts, 1); }
  // Applies one page for vault 1. Without a cursor the stored one is left as it is.
  std::expected<std::vector<bool>, StoreError> pull(std::vector<Pulled> page,
                                                    std::optional<std::uint64_t> cursor = {}) {
    return store::apply_remote(ts.store(), vault_id(1), page, cursor);
  }
};

TEST(ApplyRemote, AnEmptyPageStoresTheCursorAndPublishesNothing) {
  Signed s;
  auto changes = s.ts->subscribe();
  // A pull that brings no records must still move the cursor, or the next sync would ask from the
  // old place again.
  EXPECT_TRUE(s.pull({}, 17).value().empty());
  EXPECT_EQ(store::cursor(s.ts.store()).value(), 17u);
  EXPECT_FALSE(changes.try_recv());
  EXPECT_EQ(s.pull({}, std::uint64_t{1} << 63).error().code, Code::RolledBack);
}

TEST(ApplyRemote, AnEqualVersionAppliesAgainAndALowerOneFailsThePageLeavingTheCursor) {
  Signed s;
  Record list = list_record(test_id(1), "Pulled", TempStore::start_ms);
  ASSERT_TRUE(s.pull({{list, 4}}, 10));
  // Only a version below the highest seen is refused. An equal one must pass, so that a page can
  // be applied again when it is delivered twice.
  EXPECT_EQ(s.pull({{list, 4}}, 11).value(), std::vector<bool>{false});
  Record other = list_record(test_id(2), "Other", TempStore::start_ms);
  // The acceptable record comes first, so it has been handled by the time the list at version 3,
  // below its 4, is refused. It must then be undone with the rest of the page.
  auto refused = s.pull({{other, 5}, {list, 3}}, 12);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "record version rolled back");
  // 11 comes from the second pull. The failed page must not store 12, or its records would be
  // skipped from then on.
  EXPECT_EQ(store::cursor(s.ts.store()).value(), 11u);
  EXPECT_EQ(count(s.ts, "records", "record_id = " + sql_blob(test_id(2))), "0");
  EXPECT_EQ(s.ts.value("SELECT version || '/' || max_seen_version FROM records"), "4/4");
}

TEST(ApplyRemote, ARecordStaysQueuedExactlyWhenALocalChangeSurvivesTheMerge) {
  const std::uint64_t t = TempStore::start_ms;
  Record pulled = task_record(test_id(2), test_id(1), "Server title", t);
  // Without notes in the pulled copy, the local notes below are a field that only this device has.
  pulled.fields.erase("notes");
  Record later_field = pulled;
  later_field.set("title", std::string("Local title"), Hlc{.ms = t + 5, .counter = 0, .node = 1});
  Record extra_field = pulled;
  // The stamp is earlier than the pulled ones and the field still survives, because the pulled
  // copy has no notes to compare it with.
  extra_field.set("notes", std::string("Local notes"), Hlc{.ms = t - 5, .counter = 0, .node = 1});
  Record older_field = pulled;
  older_field.set("title", std::string("Old local"), Hlc{.ms = t - 5, .counter = 0, .node = 1});
  // `queued` is whether the task waits in the push queue before the pull, `stays` whether it must
  // afterwards, and `title` the one the merge must keep.
  struct Case {
    const char *name;
    std::optional<Record> local;
    bool queued;
    bool stays;
    const char *title;
  };
  // The later title (t + 5) wins over the pulled one (t) and the older title (t - 5) loses. The
  // same later title gives different answers in two cases: a record that was queued stays queued,
  // but one that was not is never put in the queue by the merge, although its local title is kept.
  for (const Case &c : {Case{"same as pulled", pulled, true, false, "Server title"},
                        Case{"a later local field", later_field, true, true, "Local title"},
                        Case{"a field the pulled copy lacks", extra_field, true, true, "Server title"},
                        Case{"an older local field", older_field, true, false, "Server title"},
                        Case{"not queued", later_field, false, false, "Local title"},
                        Case{"nothing stored", std::nullopt, false, false, "Server title"}}) {
    SCOPED_TRACE(c.name);
    Signed s;
    put_records(s.ts, {list_record(test_id(1), "List", t)});
    if (c.local) put_records(s.ts, {*c.local});
    if (!c.queued) {
      ASSERT_EQ(s.ts.exec("DELETE FROM outbox WHERE record_id = " + sql_blob(test_id(2))), SQLITE_OK);
    }
    std::string queue_before = count(s.ts, "outbox");
    EXPECT_EQ(s.pull({{pulled, 3}}).value(), std::vector<bool>{c.stays});
    EXPECT_EQ(count(s.ts, "outbox", "record_id = " + sql_blob(test_id(2))), c.stays ? "1" : "0");
    // Compares the whole queue, which holds the entry of the list, to show that the merge neither
    // added nor removed other entries.
    if (!c.queued) {
      EXPECT_EQ(count(s.ts, "outbox"), queue_before);
    }
    Record merged = stored(s.ts, test_id(2), RecordKind::Task);
    EXPECT_EQ(std::get<std::string>(merged.fields.at("title").value), c.title);
    // The server's version is stored whichever side won the fields, as the next push builds on it.
    EXPECT_EQ(s.ts.value("SELECT version FROM records WHERE record_id = " + sql_blob(test_id(2))), "3");
    EXPECT_EQ(s.ts.value("SELECT title FROM tasks WHERE id = " + sql_blob(test_id(2))), c.title) << "projection";
  }
}

TEST(ApplyRemote, AKindMismatchAsTheSecondRecordChangesNothingAtAll) {
  Signed s;
  put_records(s.ts, {list_record(test_id(1), "Stored list", TempStore::start_ms)});
  // Time moves ahead of the pulled stamps at 30 seconds, so they are ordinary past stamps that an
  // accepted page would pass on to the clock.
  s.ts.set_now(TempStore::start_ms + 60'000);
  std::string before = sync_tables(s.ts);
  Hlc clock = s.ts->last_hlc().value();
  auto changes = s.ts->subscribe();
  Record first = list_record(test_id(5), "New", TempStore::start_ms + 30'000);
  // A task under the id of a stored list. An id keeps its kind, so this fails as Missing and takes
  // the valid first record down with it.
  Record task_over_list = task_record(test_id(1), test_id(5), "Task", TempStore::start_ms + 30'000);
  auto refused = s.pull({{first, 2}, {task_over_list, 2}}, 9);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()), "not found");
  EXPECT_EQ(sync_tables(s.ts), before);
  // The clock in memory must go back too, not only the database rows.
  EXPECT_EQ(s.ts->last_hlc().value(), clock);
  EXPECT_FALSE(changes.try_recv());
}

TEST(ApplyRemote, StampsUpToADayAheadReachTheClockAndFartherOnesAreStoredWithoutIt) {
  const std::uint64_t hour = 3'600'000;
  struct Case {
    const char *name;
    std::uint64_t ahead;
    bool observed;
  };
  // The bound is one day, 86,400,000 ms: 23 hours are 82,800,000 ms and pass, 48 hours are
  // 172,800,000 ms and do not.
  for (const Case &c : {Case{"23 hours ahead", 23 * hour, true}, Case{"two days ahead", 48 * hour, false}}) {
    SCOPED_TRACE(c.name);
    Signed s;
    Hlc before = s.ts->last_hlc().value();
    Hlc remote{.ms = TempStore::start_ms + c.ahead, .counter = 0, .node = 9};
    Record list = list_record(test_id(1), "Ahead", remote.ms);
    ASSERT_TRUE(s.pull({{list, 1}}));
    EXPECT_EQ(count(s.ts, "records", "record_id = " + sql_blob(test_id(1))), "1") << "stored either way";
    Hlc after = s.ts->last_hlc().value();
    if (c.observed) {
      EXPECT_GE(after, remote);
      // The stored clock equals the one in memory, so the observed stamp survives reopening the
      // store.
      EXPECT_EQ(s.ts.value("SELECT hex(last_hlc) FROM sync_state"), hex_of(after.to_bytes()));
      RecordId local = new_list(s.ts, "Written after");
      // This is why stamps are observed: a change made here after the pull must sort after what
      // was pulled, even when this device's time is 23 hours behind.
      EXPECT_GT(stamp_of(s.ts, local, RecordKind::List, "name"), remote);
    } else {
      // A single stamp far in the future must not drag the clock along, or every later local stamp
      // would carry it on.
      EXPECT_EQ(after, before);
    }
  }
}

// --- unknown kinds and rejections ------------------------------------------------------------

TEST(KeepUnknown, RefusesIdsOfKnownRecordsAndKeepsTheHigherVersion) {
  Signed s;
  put_records(s.ts, {list_record(test_id(1), "Known", TempStore::start_ms)});
  // Id 1 is already stored as a list, so it is handed back; id 2 is free and kept.
  std::vector<UnknownRecord> page{{test_id(1), "Gadget", {1, 2}, 3}, {test_id(2), "Gadget", {1}, 5}};
  EXPECT_EQ(store::keep_unknown(s.ts.store(), vault_id(1), page).value(), std::vector<RecordId>{test_id(1)});
  // Another kind name at version 4, below the stored 5. It is ignored without being reported,
  // since the answer lists only ids held by known records.
  std::vector<UnknownRecord> older{{test_id(2), "Gizmo", {9}, 4}};
  EXPECT_TRUE(store::keep_unknown(s.ts.store(), vault_id(1), older).value().empty());
  EXPECT_EQ(store::unknown_records(s.ts.store()).value(), (std::vector<UnknownEntry>{{test_id(2), "Gadget", 5}}));
  // An equal version does replace the kept copy, as the new kind name shows.
  std::vector<UnknownRecord> newer{{test_id(2), "Gizmo", {9}, 5}};
  ASSERT_TRUE(store::keep_unknown(s.ts.store(), vault_id(1), newer));
  EXPECT_EQ(store::unknown_records(s.ts.store()).value(), (std::vector<UnknownEntry>{{test_id(2), "Gizmo", 5}}));
  EXPECT_EQ(store::max_seen_version(s.ts.store(), test_id(2)).value(), 5u);
}

TEST(ReopenUnknown, AppliesWhatNowDecodesDropsListsAndTasksAndLeavesTheRest) {
  Signed s;
  Settings settings;
  settings.theme = Theme::Light;
  Record task = task_record(test_id(2), test_id(1), "Was unknown", TempStore::start_ms);
  Record moved = list_record(test_id(4), "Mislabelled", TempStore::start_ms);
  // The four rows cover the four outcomes: one applied, a task dropped, data that does not decode,
  // and a list whose data names id 4 while its row says 5.
  std::vector<UnknownRecord> rows{{settings_id, "Settings", encoded(settings.to_record(Hlc{.ms = 1})), 7},
                                  {test_id(2), "Task", encoded(task), 3},
                                  {test_id(3), "Gadget", {0xA1, 0x00}, 2},
                                  {test_id(5), "List", encoded(moved), 4}};
  ASSERT_TRUE(store::keep_unknown(s.ts.store(), vault_id(1), rows));
  // Only the settings count. The task is dropped too, but it is not applied and so not counted.
  EXPECT_EQ(store::reopen_unknown(s.ts.store(), vault_id(1)).value(), 1u);
  EXPECT_EQ(store::unknown_records(s.ts.store()).value(),
            (std::vector<UnknownEntry>{{test_id(3), "Gadget", 2}, {test_id(5), "List", 4}}));
  // The version comes over from the unknown row, so the record is refused later if the server
  // offers an older one.
  EXPECT_EQ(s.ts.value("SELECT version FROM records WHERE record_id = " + sql_blob(settings_id)), "7");
  EXPECT_EQ(count(s.ts, "records", "record_id = " + sql_blob(test_id(2))), "0") << "a task is never applied";
  // A second run finds the two remaining rows no more readable than before and leaves them, so
  // repeating it before each sync does no harm.
  EXPECT_EQ(store::reopen_unknown(s.ts.store(), vault_id(1)).value(), 0u);
}

// One row per record and reason, which a refusal that comes again renews; beyond the limit the
// least recent rows go, a renewed one counting as recent.
TEST(Rejections, KeepOneRowPerRecordAndReasonAndTheMostRecentUpToTheLimit) {
  TempStore ts;
  ASSERT_TRUE(store::record_rejection(ts.store(), test_id(1), "rollback"));
  ASSERT_TRUE(store::record_rejection(ts.store(), test_id(1), "unknown key"));
  ts.set_now(TempStore::start_ms + 5);
  ASSERT_TRUE(store::record_rejection(ts.store(), test_id(1), "rollback"));
  // The renewed refusal keeps its place in the list: "rollback" is still first although its time
  // is now the later of the two.
  EXPECT_EQ(store::rejections(ts.store()).value(),
            (std::vector<Rejection>{{test_id(1), "rollback"}, {test_id(1), "unknown key"}}));
  EXPECT_EQ(ts.value("SELECT at_ms FROM rejected_records WHERE reason = 'rollback'"),
            std::to_string(TempStore::start_ms + 5));

  std::vector<Rejection> many;
  // Fills the log to its limit with distinct ids. The index is spread over the last two bytes, as
  // one byte could tell only 256 apart: 999 becomes 3 and 0xE7.
  for (std::size_t i = 0; i < store::rejection_row_limit; ++i) {
    RecordId::Bytes id{};
    id[0] = 0xF0;
    id[14] = static_cast<std::uint8_t>(i >> 8);
    id[15] = static_cast<std::uint8_t>(i);
    many.push_back({RecordId(id), "authentication failed"});
  }
  ts.set_now(TempStore::start_ms + 10);
  ASSERT_TRUE(store::record_rejections(ts.store(), many));
  auto kept = store::rejections(ts.store()).value();
  // 1002 rows are two over the limit, and the rows at +0 and +5 ms are older than the batch at
  // +10, so exactly those two go.
  EXPECT_EQ(kept, many) << "the two rows of record 1 were the least recent";

  ts.set_now(TempStore::start_ms + 20);
  ASSERT_TRUE(store::record_rejection(ts.store(), many.front().id, many.front().reason));  // renewed
  // The 1001st row. The first of the many was just renewed to +20, so the oldest is now the
  // second; rows of equal time go in the order they were logged.
  ASSERT_TRUE(store::record_rejection(ts.store(), test_id(2), "identity mismatch"));
  kept = store::rejections(ts.store()).value();
  ASSERT_EQ(kept.size(), store::rejection_row_limit);
  EXPECT_EQ(kept.front(), many.front()) << "the renewed row stays";
  EXPECT_EQ(kept[1], many[2]) << "the least recent row went: the second of the many";
  EXPECT_EQ(kept.back(), (Rejection{test_id(2), "identity mismatch"}));
}

TEST(Rejections, AreKeptInOrderWithTheirTime) {
  TempStore ts;
  // The higher id is logged first, so the expected order can only be that of logging and not that
  // of the ids.
  ASSERT_TRUE(store::record_rejection(ts.store(), test_id(2), "rollback"));
  ASSERT_TRUE(store::record_rejection(ts.store(), test_id(1), "identity mismatch"));
  EXPECT_EQ(store::rejections(ts.store()).value(),
            (std::vector<Rejection>{{test_id(2), "rollback"}, {test_id(1), "identity mismatch"}}));
  EXPECT_EQ(ts.value("SELECT min(at_ms) FROM rejected_records"), std::to_string(TempStore::start_ms));
  // An id of one byte cannot be a record id. The whole listing fails with Missing instead of
  // leaving the row out silently.
  ASSERT_EQ(ts.exec("INSERT INTO rejected_records (record_id, reason, at_ms) VALUES (X'01', 'short', 0)"), SQLITE_OK);
  EXPECT_EQ(store::rejections(ts.store()).error().code, Code::Missing);
}

}  // namespace
}  // namespace gornbrim
