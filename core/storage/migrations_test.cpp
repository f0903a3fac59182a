/*
 * Tests the migration runner, the retiring of history rows and the finished schema, mostly on
 * in-memory databases. The Plain tests call migrate and retire directly on a raw SQLite handle:
 * they stop at some version, tamper with the history or seed rows, then run again and look at both
 * the result and what is left in the file. The Schema tests go through Database instead, so they
 * see all that an open makes, including the tables and indexes outside the history. Tests that
 * need several fresh databases call the fixture's TearDown and SetUp themselves.
 */
#include "core/storage/migrations.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/storage/cipher/test_db.h"
#include "core/storage/db.h"
#include "tests/support/temp_dir.h"

namespace gornbrim {
namespace {

using testing::exec;
using testing::Rows;
using testing::value;

// A constant time lets tests compare history rows exactly: applied_at reads back as the text
// "1700000000000".
std::int64_t fixed_clock() { return 1'700'000'000'000; }

// A plain SQLite database in memory, with foreign keys on as every store connection has them.
class Plain : public ::testing::Test {
 protected:
  // SQLite keeps the foreign key setting per connection and not in the file, so it has to be set
  // on each handle opened here.
  void SetUp() override {
    ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    ASSERT_EQ(exec(db, "PRAGMA foreign_keys = ON"), SQLITE_OK);
  }
  // An in-memory database goes with its connection, so TearDown followed by SetUp gives an empty
  // one. Nothing may use db between the two, as it still holds the closed handle.
  void TearDown() override { sqlite3_close(db); }

  // Takes a version but uses it as a count: first(4) is V1 to V4 only because the embedded
  // versions run from 1 without gaps. On a file at version 4, migrate_to(11) applies the seven
  // that are left. A number below the file's own version would be refused as Missing.
  std::expected<std::size_t, MigrationError> migrate_to(std::size_t version) {
    return migrate(db, migrations().first(version), fixed_clock);
  }
  Rows history() { return testing::query(db, "SELECT version, name, applied_at FROM schema_history").rows; }

  sqlite3 *db = nullptr;
};

TEST(Migrations, AreInVersionOrder) {
  const char *names[] = {"V1__initial",         "V2__search",           "V3__vault",
                         "V4__key_rotation",    "V5__has_reminders",    "V6__unknown_kinds",
                         "V7__kept_from_vault", "V8__join_pending",     "V9__split_kind_index",
                         "V10__groups",         "V11__join_merge_vault"};
  // Stops the test on a size mismatch, since the loop indexes migrations() by the length of names.
  ASSERT_EQ(migrations().size(), std::size(names));
  for (std::size_t i = 0; i < std::size(names); ++i) {
    EXPECT_EQ(migrations()[i].name, names[i]);
    // Index 0 must be version 1 and index 10 version 11. The gapless numbering checked here is
    // what migrate_to relies on.
    EXPECT_EQ(migration_version(names[i]), static_cast<std::int64_t>(i + 1));
  }
}

// The oracle is computed apart from this code (testdata/make_migration_checksums.py). A shipped
// script must never change: every database that ran it would then refuse to open. A retired
// migration is known by the checksum it shipped with, which files that ran it hold.
TEST(Migrations, ShippedScriptsKeepTheirChecksums) {
  std::ifstream in(testing::source_path("core/storage/testdata/migration_checksums.txt"));
  std::string name, checksum;
  std::size_t seen = 0, retired = 0;
  // Reads pairs parted by white space. If the file cannot be opened, the body never runs and the
  // counts after the loop fail instead.
  while (in >> name >> checksum) {
    SCOPED_TRACE(name);
    // The position in the file decides what an entry is: the first ones, as many as there are
    // embedded migrations, are compared with those in order, and what follows is compared with the
    // retired ones. With eleven embedded, the twelfth pair meets retired_migrations()[0].
    if (seen < migrations().size()) {
      EXPECT_EQ(migrations()[seen].name, name);
      EXPECT_EQ(migration_checksum(migrations()[seen]), checksum) << "edited after it shipped";
      ++seen;
    } else {
      // Must stop the test rather than go on, because the next line indexes the retired list.
      ASSERT_LT(retired, retired_migrations().size()) << "neither shipped nor retired";
      const RetiredMigration &r = retired_migrations()[retired++];
      EXPECT_EQ(r.name, name);
      EXPECT_EQ(r.version, migration_version(name));
      EXPECT_EQ(r.checksum, checksum);
    }
  }
  // The loop only checks the entries it finds, so these two counts catch a migration that was
  // added without a line in the file.
  EXPECT_EQ(seen, migrations().size());
  EXPECT_EQ(retired, retired_migrations().size());
}

TEST(MigrationVersion, ReadsOnlyTheNamedForm) {
  struct Case {
    std::string_view name;
    std::optional<std::int64_t> version;
  };
  // The digits between "V" and the double underscore make the version, and a word must follow.
  // Leading zeros do not count, so "V007__padded" is 7. Twenty nines do not fit in 64 signed bits,
  // whose largest value has nineteen digits, and must give nothing rather than a wrapped number.
  for (const Case &c : std::initializer_list<Case>{{"V1__initial", 1},
                                                   {"V12__future_thing", 12},
                                                   {"V007__padded", 7},
                                                   {"v1__lower", std::nullopt},
                                                   {"V__nothing", std::nullopt},
                                                   {"V1_one_underscore", std::nullopt},
                                                   {"V1__", std::nullopt},
                                                   {"V1a__word", std::nullopt},
                                                   {"V-1__word", std::nullopt},
                                                   {"V99999999999999999999__huge", std::nullopt}}) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(migration_version(c.name), c.version);
  }
}

TEST_F(Plain, AppliesAllOnceThenNothing) {
  ASSERT_EQ(migrate_to(migrations().size()).value(), migrations().size());
  Rows rows = history();
  ASSERT_EQ(rows.size(), migrations().size());
  EXPECT_EQ(rows[0], (std::vector<std::string>{"1", "V1__initial", "1700000000000"}));
  EXPECT_EQ(rows[10], (std::vector<std::string>{"11", "V11__join_merge_vault", "1700000000000"}));

  // This counter covers rows inserted, updated or deleted on the connection, so it would also rise
  // for a write that leaves the same values behind.
  int changes = sqlite3_total_changes(db);
  // The clock differs from the first run's, so a history row written again would show 1 as its
  // time.
  EXPECT_EQ(migrate(db, migrations(), [] { return std::int64_t{1}; }).value(), 0u);
  EXPECT_EQ(sqlite3_total_changes(db), changes);
  EXPECT_EQ(history(), rows);
}

TEST_F(Plain, RefusesADivergentOrUnknownHistoryBeforeChangingAnything) {
  struct Case {
    const char *tamper;
    MigrationError error;
  };
  // Each case spoils one thing: a changed checksum on a version that is embedded, then a row for
  // version 99, which is not.
  for (const Case &c :
       {Case{"UPDATE schema_history SET checksum = 'x' || checksum WHERE version = 2", MigrationError::Divergent},
        Case{"INSERT INTO schema_history VALUES (99, 'V99__newer_build', 0, 'feed')", MigrationError::Missing}}) {
    SCOPED_TRACE(c.tamper);
    TearDown();
    SetUp();
    // Stopping at four leaves seven migrations to apply, so a runner that checked the history too
    // late would have visibly begun on them.
    ASSERT_TRUE(migrate_to(4).has_value());
    ASSERT_EQ(exec(db, c.tamper), SQLITE_OK);
    auto run = migrate(db, migrations(), fixed_clock);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), c.error);
    // The bound leaves out the planted row 99, so both cases expect 4.
    EXPECT_EQ(value(db, "SELECT max(version) FROM schema_history WHERE version <= 11"), "4");
    // The column comes with a version above four, so its absence shows that the schema was left
    // alone as well as the history.
    EXPECT_EQ(value(db, "SELECT count(*) FROM pragma_table_info('tasks') WHERE name = 'has_reminders'"), "0");
  }
}

// What the build before wrote for its twelfth migration: the three indexes and the history row.
constexpr const char *twelfth_migration =
    "CREATE INDEX tasks_by_parent ON tasks (parent_id, sort_key) WHERE deleted = 0 AND parent_id IS NOT NULL;"
    "CREATE INDEX tasks_open ON tasks (list_id) WHERE deleted = 0 AND parent_id IS NULL AND completed_at IS NULL;"
    "CREATE INDEX tasks_done ON tasks (list_id, completed_at)"
    " WHERE deleted = 0 AND parent_id IS NULL AND completed_at IS NOT NULL;"
    "INSERT INTO schema_history VALUES (12, 'V12__task_indexes', 1700000000000,"
    " 'ff6d5985323b5bcde975dc28e6cb8698a66df512c19aa03aa48fee6fd5f16d9a');";

// The inner ORDER BY makes the result one fixed string, in which a missing index shows as a
// missing name.
std::string task_indexes(sqlite3 *db) {
  return value(db,
               "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master WHERE type = 'index'"
               " AND name IN ('tasks_by_parent', 'tasks_open', 'tasks_done') ORDER BY name)");
}

TEST_F(Plain, RetiresTheTwelfthMigrationOfTheBuildBeforeAndKeepsItsIndexes) {
  ASSERT_TRUE(migrate_to(11).has_value());
  ASSERT_EQ(exec(db, twelfth_migration), SQLITE_OK);
  // The embedded list ends at eleven, so row 12 is unknown to the runner. This is why retire has
  // to come before migrate on such a file.
  ASSERT_EQ(migrate(db, migrations(), fixed_clock).error(), MigrationError::Missing) << "refused as it stands";
  // The three indexes exist already. The script passed as keep can run over them because its
  // statements say IF NOT EXISTS.
  EXPECT_EQ(retire(db, retired_migrations(), unversioned_indexes()).value(), 1u);
  EXPECT_EQ(value(db, "SELECT count(*) || ' ' || max(version) FROM schema_history"), "11 11");
  EXPECT_EQ(task_indexes(db), "tasks_by_parent tasks_done tasks_open");
  EXPECT_EQ(migrate(db, migrations(), fixed_clock).value(), 0u);
  int changes = sqlite3_total_changes(db);
  EXPECT_EQ(retire(db, retired_migrations(), unversioned_indexes()).value(), 0u) << "once";
  EXPECT_EQ(sqlite3_total_changes(db), changes);
}

TEST_F(Plain, RetiresOnlyTheExactRowAndNothingWhenItsTransactionFails) {
  // Another build's twelfth migration stays for the runner to refuse.
  for (const char *other : {"UPDATE schema_history SET checksum = 'feed' WHERE version = 12",
                            "UPDATE schema_history SET name = 'V12__other' WHERE version = 12"}) {
    SCOPED_TRACE(other);
    TearDown();
    SetUp();
    ASSERT_TRUE(migrate_to(11).has_value());
    ASSERT_EQ(exec(db, twelfth_migration), SQLITE_OK);
    ASSERT_EQ(exec(db, other), SQLITE_OK);
    // Version 12 matches in both cases, but the checksum or the name does not, so no row counts as
    // retired.
    EXPECT_EQ(retire(db, retired_migrations(), unversioned_indexes()).value(), 0u);
    EXPECT_EQ(value(db, "SELECT count(*) FROM schema_history"), "12");
    EXPECT_EQ(migrate(db, migrations(), fixed_clock).error(), MigrationError::Missing);
  }
  TearDown();
  SetUp();
  ASSERT_TRUE(migrate_to(11).has_value());
  ASSERT_EQ(exec(db, twelfth_migration), SQLITE_OK);
  // The row does match here, but the keep script names a table that does not exist. The removal
  // must be undone with it, or the history would forget a migration whose indexes were not
  // secured.
  EXPECT_EQ(retire(db, retired_migrations(), "INSERT INTO nowhere VALUES (1)").error(), MigrationError::Failed);
  EXPECT_EQ(value(db, "SELECT count(*) FROM schema_history"), "12") << "rolled back whole";
  // Autocommit is on only outside a transaction, so this shows that the failed call left none open
  // on the connection.
  EXPECT_TRUE(sqlite3_get_autocommit(db));

  TearDown();
  SetUp();
  EXPECT_EQ(retire(db, retired_migrations(), unversioned_indexes()).value(), 0u) << "a new file has no history";
  // With no match the keep script must not run either: its indexes are on tables that an empty
  // file lacks.
  EXPECT_EQ(value(db, "SELECT count(*) FROM sqlite_master"), "0");
}

TEST_F(Plain, AFailingMigrationKeepsTheOnesBeforeItAndNothingOfItself) {
  // The second script makes two tables before it fails, so there is something to roll back. The
  // third is valid and must still not run.
  const Migration list[] = {{"V1__first", "CREATE TABLE a (x);"},
                            {"V2__second", "CREATE TABLE b (x); CREATE TABLE c (x); INSERT INTO nowhere VALUES (1);"},
                            {"V3__third", "CREATE TABLE d (x);"}};
  auto run = migrate(db, list, fixed_clock);
  ASSERT_FALSE(run.has_value());
  EXPECT_EQ(run.error(), MigrationError::Failed);
  EXPECT_EQ(value(db, "SELECT group_concat(name) FROM sqlite_master WHERE name IN ('a', 'b', 'c', 'd')"), "a");
  EXPECT_EQ(value(db, "SELECT group_concat(version) FROM schema_history"), "1");
}

// V10 inserts into the table that V2 creates, so running in list order would fail. Sorting the
// names as text would also put "V10" before "V2"; the order has to come from the parsed numbers.
TEST_F(Plain, AppliesInVersionOrderWhateverTheListOrder) {
  const Migration list[] = {{"V10__later", "INSERT INTO t VALUES ('ten');"},
                            {"V2__earlier", "CREATE TABLE t (x); INSERT INTO t VALUES ('two');"}};
  ASSERT_EQ(migrate(db, list, fixed_clock).value(), 2u);
  EXPECT_EQ(value(db, "SELECT group_concat(x) FROM t"), "two,ten");
}

TEST_F(Plain, RefusesBadNamesAndRepeatedVersions) {
  const Migration bad_name[] = {{"initial", "SELECT 1;"}};
  // "V1" and "V01" differ as text but both parse to version 1, and a repeated version is reported
  // as BadName too.
  const Migration repeated[] = {{"V1__a", "SELECT 1;"}, {"V01__b", "SELECT 1;"}};
  for (std::span<const Migration> list : {std::span<const Migration>(bad_name), std::span<const Migration>(repeated)}) {
    auto run = migrate(db, list, fixed_clock);
    ASSERT_FALSE(run.has_value());
    EXPECT_EQ(run.error(), MigrationError::BadName);
  }
}

TEST_F(Plain, VersionFiveCountsExistingTasksAsHavingReminders) {
  ASSERT_TRUE(migrate_to(4).has_value());
  // The task goes in at version four, before the column exists, so the later migration has to give
  // it a value. Its record is inserted first, because foreign keys are on and a task row depends
  // on a record with the same id.
  ASSERT_EQ(exec(db,
                 "INSERT INTO records (record_id, kind, data) VALUES (zeroblob(16), 2, x'a0');"
                 "INSERT INTO tasks (id, list_id, title, notes, sort_key, starred, priority, deleted)"
                 " VALUES (zeroblob(16), zeroblob(16), 't', '', 'a', 0, 0, 0);"),
            SQLITE_OK);
  ASSERT_TRUE(migrate_to(11).has_value());
  EXPECT_EQ(value(db, "SELECT has_reminders FROM tasks"), "1");
}

TEST_F(Plain, VersionSevenMarksDataKeptFromAnUnknownAccount) {
  struct Case {
    const char *name;
    int device_index;
    bool vault;
    bool record;
    const char *kept;
  };
  // The mark is set only when three things hold together: a device index other than 0, no vault
  // row, and at least one record. The first case meets them all, and each of the others breaks
  // exactly one. The mark is 16 zero bytes, read back as 32 hex digits.
  for (const Case &c : {Case{"signed out, data kept", 3, false, true, "00000000000000000000000000000000"},
                        Case{"still signed in", 3, true, true, "NULL"}, Case{"no records", 3, false, false, "NULL"},
                        Case{"never signed in", 0, false, true, "NULL"}}) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    // Version six is the last state before the migration under test, so the rows seeded below are
    // what it finds.
    ASSERT_TRUE(migrate_to(6).has_value());
    ASSERT_EQ(exec(db, "UPDATE sync_state SET device_index = " + std::to_string(c.device_index)), SQLITE_OK);
    if (c.vault) {
      ASSERT_EQ(exec(db,
                     "INSERT INTO vault (id, server_url, email, vault_id, device_id, master_key, device_key,"
                     " access_token, refresh_token) VALUES (1, 'https://s', 'e', zeroblob(16), zeroblob(16),"
                     " zeroblob(32), zeroblob(32), 'a', 'r')"),
                SQLITE_OK);
    }
    if (c.record) {
      ASSERT_EQ(exec(db, "INSERT INTO records (record_id, kind, data) VALUES (zeroblob(16), 1, x'a0')"), SQLITE_OK);
    }
    ASSERT_TRUE(migrate_to(11).has_value());
    EXPECT_EQ(value(db, "SELECT kept_from_vault FROM sync_state"), c.kept);
  }
}

// The schema's own rules, on a database opened as the store opens it (foreign keys on).
class Schema : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::Key bytes = testing::test_key(1);
    auto opened = Database::open_in_memory(DbKey::from_bytes(bytes));
    ASSERT_TRUE(opened.has_value()) << message(opened.error());
    database.emplace(std::move(*opened));
    auto taken = database->conn();
    ASSERT_TRUE(taken.has_value());
    // A PooledConnection can be moved into place but not assigned. The one left behind in taken
    // holds no connection, so its destructor gives nothing back to the pool.
    conn.emplace(std::move(*taken));
    db = conn->handle();
  }
  std::optional<Database> database;
  // Declared after database, so it is destroyed first and the connection is back in the pool
  // before database goes.
  std::optional<PooledConnection> conn;
  // Borrowed from conn, which owns the connection; the fixture must not close it.
  sqlite3 *db = nullptr;
};

TEST_F(Schema, ANewDatabaseHoldsTheTablesAndTheOneSyncStateRow) {
  // Leaves out SQLite's own objects and those whose names extend task_search. The underscore in
  // LIKE stands for one character, so task_search itself stays in the list. A new table or index
  // has to be added to the expected names.
  EXPECT_EQ(value(db,
                  "SELECT group_concat(name, ' ') FROM (SELECT name FROM sqlite_master"
                  " WHERE type IN ('table', 'index') AND name NOT LIKE 'sqlite_%'"
                  " AND name NOT LIKE 'task_search_%' ORDER BY name)"),
            "group_local group_log group_tasks held_master_keys kept_singletons list_keys lists lists_order "
            "mls_state outbox outbox_by_time records records_contact records_focus records_habit records_split "
            "rejected_by_record "
            "rejected_by_time rejected_records rotated_keyring schema_history sync_state task_search tasks "
            "tasks_by_due "
            "tasks_by_list tasks_by_parent tasks_done tasks_open tasks_starred unknown_records vault");
  // The indexes and tables outside the history leave it at the schema's eleven.
  EXPECT_EQ(value(db, "SELECT group_concat(name, ' ') FROM schema_history"),
            "V1__initial V2__search V3__vault V4__key_rotation V5__has_reminders V6__unknown_kinds "
            "V7__kept_from_vault V8__join_pending V9__split_kind_index V10__groups V11__join_merge_vault");
  // Added columns come last, in version order.
  EXPECT_EQ(value(db, "SELECT group_concat(name, ' ') FROM pragma_table_info('sync_state')"),
            "id cursor last_hlc device_index kept_from_vault join_pending join_hlc join_merge_vault");
  // Values are compared as text: the ten bytes of last_hlc appear as twenty zeros.
  EXPECT_EQ(testing::query(db, "SELECT * FROM sync_state").rows,
            (Rows{{"1", "0", "00000000000000000000", "0", "NULL", "0", "NULL", "NULL"}}));
}

TEST_F(Schema, ConstraintsRefuseBadRowsAndNonStrictTablesTakeAnything) {
  struct Case {
    const char *sql;
    int rc;
  };
  // These rows let the cases below test what they mean to. With id 1 taken by valid rows, id 2
  // tests that each table holds a single row, and an UPDATE of vault needs a row to hit, since one
  // that matches nothing succeeds without checking any constraint.
  ASSERT_EQ(exec(db,
                 "INSERT INTO mls_state (id, data) VALUES (1, x'00');"
                 "INSERT INTO vault (id, server_url, email, vault_id, device_id, master_key, device_key,"
                 " access_token, refresh_token) VALUES (1, 'u', 'e', zeroblob(16), zeroblob(16), zeroblob(32),"
                 " zeroblob(32), 'a', 'r')"),
            SQLITE_OK);
  // The cases share one database, which works because a refused statement leaves nothing behind.
  // Blobs one byte short (15, 9, 31) test the length rules. Text as a record's kind is refused,
  // while group_log takes 1.5 and 'seq' as they come and still insists on its NOT NULL column.
  for (const Case &c : std::initializer_list<Case>{
           {"INSERT INTO sync_state (id, last_hlc) VALUES (2, zeroblob(10))", SQLITE_CONSTRAINT},
           {"INSERT INTO mls_state (id, data) VALUES (2, x'00')", SQLITE_CONSTRAINT},
           {"INSERT INTO vault (id, server_url, email, vault_id, device_id, master_key, device_key, access_token,"
            " refresh_token) VALUES (2, 'u', 'e', zeroblob(16), zeroblob(16), zeroblob(32), zeroblob(32), 'a', 'r')",
            SQLITE_CONSTRAINT},
           {"INSERT INTO records (record_id, kind, data) VALUES (zeroblob(15), 1, x'a0')", SQLITE_CONSTRAINT},
           {"UPDATE sync_state SET last_hlc = zeroblob(9)", SQLITE_CONSTRAINT},
           {"UPDATE vault SET pending_master_key = zeroblob(31)", SQLITE_CONSTRAINT},
           {"INSERT INTO records (record_id, kind, data) VALUES (zeroblob(16), 'List', x'a0')", SQLITE_CONSTRAINT},
           {"INSERT INTO records (record_id, kind, data) VALUES (zeroblob(16), 1, NULL)", SQLITE_CONSTRAINT},
           {"INSERT INTO lists VALUES (randomblob(16), 'n', 'c', 'i', 'a', 0)", SQLITE_CONSTRAINT},  // no record
           {"INSERT INTO group_log VALUES (1.5, 'seq', x'00', NULL)", SQLITE_CONSTRAINT},            // NOT NULL
           {"INSERT INTO group_log VALUES (1.5, 'seq', x'00', 7)", SQLITE_OK},
           {"UPDATE vault SET pending_master_key = zeroblob(32)", SQLITE_OK},
       }) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(exec(db, c.sql), c.rc) << sqlite3_errmsg(db);
  }
}

TEST_F(Schema, DeletingARecordDeletesItsProjectionsAndOutboxRow) {
  // Record 1 backs the list and record 2 the task, each with an outbox row. The records go in
  // first, as the other rows refer to them.
  ASSERT_EQ(exec(db,
                 "INSERT INTO records (record_id, kind, data) VALUES (x'11111111111111111111111111111111', 1, x'a0'),"
                 " (x'22222222222222222222222222222222', 2, x'a0');"
                 "INSERT INTO lists VALUES (x'11111111111111111111111111111111', 'n', 'c', 'i', 'a', 0);"
                 "INSERT INTO tasks (id, list_id, title, notes, sort_key, starred, priority, deleted)"
                 " VALUES (x'22222222222222222222222222222222', x'11111111111111111111111111111111', 't', '',"
                 " 'a', 0, 0, 0);"
                 "INSERT INTO outbox VALUES (x'11111111111111111111111111111111', 1),"
                 " (x'22222222222222222222222222222222', 2);"),
            SQLITE_OK);
  ASSERT_EQ(exec(db, "DELETE FROM records WHERE record_id = x'22222222222222222222222222222222'"), SQLITE_OK);
  // The three counts are joined into one string, so "101" reads as one list, no task and one
  // outbox row: only what belonged to the deleted record has gone.
  EXPECT_EQ(value(db,
                  "SELECT (SELECT count(*) FROM lists) || (SELECT count(*) FROM tasks) ||"
                  " (SELECT count(*) FROM outbox)"),
            "101");
  ASSERT_EQ(exec(db, "DELETE FROM records"), SQLITE_OK);
  EXPECT_EQ(value(db,
                  "SELECT (SELECT count(*) FROM lists) || (SELECT count(*) FROM tasks) ||"
                  " (SELECT count(*) FROM outbox)"),
            "000");
}

}  // namespace
}  // namespace gornbrim
