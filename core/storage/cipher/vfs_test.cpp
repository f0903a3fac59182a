/*
 * Checks the encrypted VFS from two sides: through SQL on its connections, and by reading the
 * database, WAL and journal bytes straight from disk. Each test works in its own temporary
 * directory. Closing a connection counts as a step, because the last one to close a WAL database
 * normally checkpoints and deletes the log; inner scopes, a writer kept open and a child that dies
 * without closing decide whether a test meets a live WAL, a leftover one or none. Several tests
 * add a control on plain SQLite or on untouched bytes, to show that their probe can tell the
 * difference.
 */
#include "core/storage/cipher/vfs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/storage/cipher/page_codec.h"
#include "core/storage/cipher/test_db.h"
#include "tests/support/temp_dir.h"

namespace gornbrim::cipher {
namespace {

using gornbrim::testing::Bytes;
using gornbrim::testing::cipher_vfs;
using gornbrim::testing::Connection;
using gornbrim::testing::contains;
using gornbrim::testing::Key;
using gornbrim::testing::key_text;
using gornbrim::testing::read_file;
using gornbrim::testing::Rows;
using gornbrim::testing::run_in_child;
using gornbrim::testing::TempDir;
using gornbrim::testing::test_key;
using gornbrim::testing::write_file;
namespace fs = std::filesystem;

constexpr std::size_t wal_header = 32;
// A frame is a 24-byte header followed by one page, so 4120 bytes with 4096-byte pages. Frame k,
// counted from 0, starts at 32 + 4120 * k.
constexpr std::size_t frame = 24 + page_size;

// Builds a statement prefix, not a whole statement: the caller appends an INSERT that selects from
// s. The bound is tested before adding 1, so series(3) yields 1, 2, 3. The name s lasts for that
// one statement, so a script with two INSERTs needs the prefix twice.
std::string series(int n) {
  return "WITH RECURSIVE s(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM s WHERE x < " + std::to_string(n) + ")";
}

// Appends to the file name itself, so a.db becomes a.db-wal; operator/ would make the suffix a
// path component. An empty suffix gives the database itself.
fs::path sibling(const fs::path &db, const char *suffix) { return db.string() + suffix; }

// Offset of the page data in the WAL's last frame for `pgno`.
std::optional<std::size_t> last_frame_page(const Bytes &wal, std::uint32_t pgno) {
  std::optional<std::size_t> found;
  // The bound takes whole frames only, so a partial frame at the tail is skipped and the reads
  // below stay inside the buffer.
  for (std::size_t at = wal_header; at + frame <= wal.size(); at += frame) {
    // The page number is the first big-endian field of the frame header. The top byte is widened
    // to unsigned first, because shifting an int left by 24 could reach the sign bit.
    std::uint32_t n = std::uint32_t{wal[at]} << 24 | std::uint32_t{wal[at + 1]} << 16 | wal[at + 2] << 8 | wal[at + 3];
    // Later matches overwrite earlier ones, since the newest frame of a page is the one readers
    // use. Salts and checksums are not compared, so the log passed in must hold no stale frames
    // from before a restart.
    if (n == pgno) found = at + 24;
  }
  return found;
}

// A database with a small table t (one page) and some bulk, closed, so wholly in the file.
std::uint32_t make_database(const fs::path &path, const Key &key) {
  Connection c(path, cipher_vfs());
  EXPECT_EQ(c.key(key), SQLITE_OK);
  EXPECT_EQ(c.exec("PRAGMA journal_mode = WAL;"
                   "CREATE TABLE bulk(id INTEGER PRIMARY KEY, body TEXT);"
                   "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);" +
                   series(300) + "INSERT INTO bulk(body) SELECT printf('%0400d', x) FROM s;" + series(20) +
                   "INSERT INTO t(v) SELECT 'value ' || x FROM s;"),
            SQLITE_OK);
  // The 20 short rows of t fit in one page, so its root page is also its only leaf, and damage to
  // that page must show in any scan of t. The number is fetched before c closes, and that close
  // moves the log into the file.
  return static_cast<std::uint32_t>(std::stoul(c.value("SELECT rootpage FROM sqlite_master WHERE name = 't'")));
}

TEST(CipherVfs, WritesSqlCipherPagesUnderARandomSaltAndReadsThemBack) {
  TempDir dir;
  Key key = test_key(1);
  // Two files under one key: only a salt drawn per file can make their first bytes differ below.
  for (const char *name : {"a.db", "b.db"}) {
    Connection c(dir / name, cipher_vfs());
    ASSERT_EQ(c.key(key), SQLITE_OK);
    ASSERT_EQ(c.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);" + series(500) +
                     "INSERT INTO t(v) SELECT printf('value %d', x) FROM s;"),
              SQLITE_OK);
  }
  Bytes a = read_file(dir / "a.db");
  Bytes b = read_file(dir / "b.db");
  ASSERT_GT(a.size(), 2 * page_size);
  ASSERT_EQ(a.size() % page_size, 0u);
  // The 16 bytes compared include the terminating zero, which is part of SQLite's header string.
  // In an encrypted file the salt stands in their place.
  EXPECT_NE(std::memcmp(a.data(), "SQLite format 3", 16), 0);
  EXPECT_NE(std::memcmp(a.data(), b.data(), salt_size), 0);
  EXPECT_FALSE(contains(a, "value 321"));

  // Decrypts the file without going through the VFS, so a mistake made alike in its reads and
  // writes would still show. Page 1 has to come first: no salt is set on this codec, and the file
  // keeps it at the start of page 1.
  PageCodec codec;
  ASSERT_TRUE(codec.set_key(key));
  for (std::uint32_t pgno = 1; pgno <= a.size() / page_size; ++pgno) {
    SCOPED_TRACE(pgno);
    Bytes plain(page_size);
    ASSERT_EQ(
        codec.decrypt(pgno, PageIn(a.data() + (pgno - 1) * page_size, page_size), PageOut(plain.data(), page_size)),
        PageState::Ok);
    if (pgno == 1) {
      // SQLite stores the page size big-endian at offset 16, with the value 1 standing for 65536.
      // For 4096 the bytes are 0x10 and 0x00, and 0x10 << 8 is 4096; bytes 0x00 and 0x01 would
      // give 1 << 16.
      EXPECT_EQ(plain[16] << 8 | plain[17] << 16, static_cast<int>(page_size));
      // Byte 20 of the header is the space reserved at the end of each page. If it were smaller,
      // SQLite would put content where the IV and HMAC go.
      EXPECT_EQ(plain[20], reserve_size);
    }
  }

  Connection c(dir / "a.db", cipher_vfs());
  ASSERT_EQ(c.key(key), SQLITE_OK);
  EXPECT_EQ(c.value("SELECT count(*) FROM t"), "500");
  EXPECT_EQ(c.value("SELECT v FROM t WHERE id = 321"), "value 321");
  EXPECT_EQ(c.value("PRAGMA integrity_check"), "ok");
}

TEST(CipherVfs, RefusesWrongKeyPlainTextAndUnencryptedDatabasesWithoutChangingThem) {
  TempDir dir;
  struct Case {
    const char *what;
    std::function<void(const fs::path &)> make;
  };
  const Case cases[] = {
      {"our file under another key", [](const fs::path &p) { make_database(p, test_key(1)); }},
      {"plain text",
       [](const fs::path &p) {
         std::string text;
         // 300 lines of 43 bytes make 12900 bytes, three full pages and a part of a fourth, so the
         // refusal cannot rest on the file being too short.
         for (int i = 0; i < 300; ++i) text += "Buy milk. Call the bank. Water the plants.\n";
         write_file(p, Bytes(text.begin(), text.end()));
       }},
      {"unencrypted SQLite database",
       [](const fs::path &p) {
         Connection c(p, "unix");
         EXPECT_EQ(c.exec("CREATE TABLE t(a); INSERT INTO t VALUES ('plain')"), SQLITE_OK);
       }},
      {"a page of zeros", [](const fs::path &p) { write_file(p, Bytes(page_size, 0)); }},
      {"a short file", [](const fs::path &p) { write_file(p, Bytes(20, 'x')); }},
  };
  int n = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::path path = dir / ("case" + std::to_string(n++) + ".db");
    c.make(path);
    // Taken once make has closed its own connection, so the snapshot holds the settled file.
    Bytes before = read_file(path);
    {
      // The scope closes the connection before the files are compared, so a write made while
      // closing would be caught too.
      Connection conn(path, cipher_vfs());
      EXPECT_EQ(conn.key(test_key(2)), SQLITE_NOTADB);
      EXPECT_EQ(conn.exec("CREATE TABLE x(a)"), SQLITE_NOTADB);
    }
    EXPECT_TRUE(read_file(path) == before) << "the file changed";
  }
}

TEST(CipherVfs, ConnectionWithoutKeyNeitherReadsNorWrites) {
  TempDir dir;
  make_database(dir / "old.db", test_key(1));
  {
    Connection c(dir / "old.db", cipher_vfs());
    EXPECT_EQ(c.query("SELECT count(*) FROM sqlite_master").rc, SQLITE_NOTADB);
  }
  {
    Connection c(dir / "new.db", cipher_vfs());
    EXPECT_EQ(c.exec("CREATE TABLE t(a); INSERT INTO t VALUES ('secret')"), SQLITE_NOTADB);
  }
  // file_size throws if the file is missing, so this also shows that opening created it and that
  // the refused write left it empty.
  EXPECT_EQ(fs::file_size(dir / "new.db"), 0u);
  EXPECT_FALSE(fs::exists(sibling(dir / "new.db", "-journal")));
}

TEST(CipherVfs, KeyPragmaTakesOnlyARawKeyAndRefusesCipherSettings) {
  TempDir dir;
  Key key = test_key(1);
  make_database(dir / "a.db", key);
  Connection c(dir / "a.db", cipher_vfs());
  struct Refused {
    std::string sql;
    const char *message;
  };
  // These run before a key is accepted. The second has the raw form but 2 bytes instead of 32, and
  // is turned down with the passphrase message. The success further down shows that no refusal
  // leaves the connection unusable.
  const Refused refused[] = {
      {"PRAGMA key = 'correct horse battery staple'", "passphrase keys are not available in this build"},
      {"PRAGMA key = \"x'00ff'\"", "passphrase keys are not available in this build"},
      {"PRAGMA key", "PRAGMA key needs a value"},
      {"PRAGMA rekey = \"" + key_text(test_key(3)) + "\"", "PRAGMA rekey is not available in this build"},
      {"PRAGMA cipher_page_size = 1024", "PRAGMA cipher_page_size is not available in this build"},
      {"PRAGMA kdf_iter = 64000", "PRAGMA kdf_iter is not available in this build"},
  };
  for (const Refused &r : refused) {
    SCOPED_TRACE(r.sql);
    EXPECT_EQ(c.query(r.sql).rc, SQLITE_ERROR);
    EXPECT_NE(c.error().find(r.message), std::string::npos) << c.error();
  }
  auto answer = c.query("PRAGMA key = \"" + key_text(key) + "\"");
  EXPECT_EQ(answer.rc, SQLITE_OK);
  EXPECT_EQ(answer.rows, (Rows{{"ok"}}));
  EXPECT_EQ(c.value("SELECT count(*) FROM t"), "20");
  EXPECT_EQ(c.key(key), SQLITE_OK);  // the same key again
  // Pages have been read by now, so another key is an error, while the same key above was
  // accepted. The count that follows shows that the failed attempt did not disturb the key in use.
  EXPECT_EQ(c.exec("PRAGMA key = \"" + key_text(test_key(2)) + "\""), SQLITE_ERROR);
  EXPECT_NE(c.error().find("the key of a database in use cannot be changed"), std::string::npos);
  EXPECT_EQ(c.value("SELECT count(*) FROM t"), "20");
}

TEST(CipherVfs, RightKeyMayFollowAWrongOneOnOneConnection) {
  TempDir dir;
  make_database(dir / "a.db", test_key(1));
  Connection c(dir / "a.db", cipher_vfs());
  // The failed probe reads no page successfully, so the key is not yet fixed and may still be
  // replaced.
  EXPECT_EQ(c.key(test_key(2)), SQLITE_NOTADB);
  ASSERT_EQ(c.key(test_key(1)), SQLITE_OK);
  EXPECT_EQ(c.value("SELECT count(*) FROM t"), "20");
}

// Flip one byte of a page's ciphertext, IV or HMAC, in the database file or in a live WAL.
TEST(CipherVfs, DetectsEveryTamperedByte) {
  enum class Where { File, Wal };
  struct Case {
    const char *what;
    Where where;
    bool page_one;                   // else the page of table t
    std::optional<std::size_t> at;   // byte within the page; none: a control, untouched
  };
  // The offsets sample the three regions of a stored page. The last 80 of 4096 bytes are reserved,
  // so ciphertext ends at 4016; the IV takes 4016 to 4031 and the HMAC 4032 to 4095. Hence 100 is
  // ciphertext, 4021 IV and 4052 HMAC.
  const Case cases[] = {
      {"file, untouched", Where::File, false, {}},     {"file, page 1 ciphertext", Where::File, true, 100},
      {"file, page 1 IV", Where::File, true, 4021},    {"file, page 1 HMAC", Where::File, true, 4052},
      {"file, page t ciphertext", Where::File, false, 100}, {"file, page t IV", Where::File, false, 4021},
      {"file, page t HMAC", Where::File, false, 4052}, {"WAL, untouched", Where::Wal, false, {}},
      {"WAL, page 1 ciphertext", Where::Wal, true, 100}, {"WAL, page 1 IV", Where::Wal, true, 4021},
      {"WAL, page 1 HMAC", Where::Wal, true, 4052},    {"WAL, page t ciphertext", Where::Wal, false, 100},
      {"WAL, page t IV", Where::Wal, false, 4021},     {"WAL, page t HMAC", Where::Wal, false, 4052},
  };
  Key key = test_key(1);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    fs::path path = dir / "a.db";
    std::uint32_t t_page = make_database(path, key);
    std::uint32_t pgno = c.page_one ? 1 : t_page;
    // In the WAL case a writer keeps the database open, so the log stays live and nothing
    // recovers it before the tampered frame is read.
    std::optional<Connection> writer;
    if (c.where == Where::Wal) {
      writer.emplace(path, cipher_vfs());
      ASSERT_EQ(writer->key(key), SQLITE_OK);
      // Puts both target pages into the log: CREATE TABLE changes the schema on page 1, and UPDATE
      // rewrites the page of t in a later commit. Without automatic checkpoints the frames stay
      // there.
      ASSERT_EQ(writer->exec("PRAGMA wal_autocheckpoint = 0; CREATE TABLE u(a); UPDATE t SET v = v || '!'"),
                SQLITE_OK);
    }
    fs::path target = c.where == Where::File ? path : sibling(path, "-wal");
    Bytes bytes = read_file(target);
    // Pages count from 1, so page 3 starts at byte 8192 of the file. In the WAL the position
    // depends on write order and has to be searched for.
    std::optional<std::size_t> page_at =
        c.where == Where::File ? std::optional<std::size_t>((pgno - 1) * page_size) : last_frame_page(bytes, pgno);
    ASSERT_TRUE(page_at.has_value());
    if (c.at) {
      bytes[*page_at + *c.at] ^= 0x04;
      write_file(target, bytes);
    }

    // Opened while the writer, if there is one, still holds the database. Damage to page 1 already
    // fails the key probe; damage to t leaves the probe fine and surfaces as SQLITE_CORRUPT once
    // the table is read.
    auto expect_detected = [&] {
      Connection reader(path, cipher_vfs());
      int probe = reader.key(key);
      if (!c.at) {
        EXPECT_EQ(probe, SQLITE_OK);
        EXPECT_EQ(reader.query("SELECT * FROM t").rc, SQLITE_OK);
      } else if (c.page_one) {
        EXPECT_EQ(probe, SQLITE_NOTADB);
      } else {
        EXPECT_EQ(probe, SQLITE_OK);
        EXPECT_EQ(reader.query("SELECT * FROM t").rc, SQLITE_CORRUPT);
      }
    };
    expect_detected();
    if (writer) {
      // The last connection closes and cannot checkpoint the tampered frame, so the WAL stays.
      // Reopening recovers it and ends the log at that frame, as at a frame torn by a crash:
      // the update is gone, and no tampered byte is read.
      writer.reset();
      SCOPED_TRACE("after the last connection closed");
      Connection reader(path, cipher_vfs());
      ASSERT_EQ(reader.key(key), SQLITE_OK);
      // Damage to page 1 loses the update as well: its frame belongs to the earlier CREATE TABLE
      // commit, and ending the log there drops everything after it. Untouched, all 20 rows keep
      // their mark.
      EXPECT_EQ(reader.value("SELECT count(*) FROM t WHERE v LIKE '%!'"), c.at ? "0" : "20");
      EXPECT_EQ(reader.value("SELECT count(*) FROM t"), "20");
      EXPECT_EQ(reader.value("PRAGMA integrity_check"), "ok");
    }
  }
}

TEST(CipherVfs, NoPlaintextReachesTheDatabaseWalOrJournal) {
  const std::string marker = "plaintext-marker-5b1e";
  struct Mode {
    const char *what;
    bool encrypted;
    const char *journal_mode;
  };
  // PERSIST leaves the journal file in place after a commit, so the second scan can still read the
  // old page images in it. The default mode would delete it.
  const Mode modes[] = {
      {"WAL", true, "WAL"},
      {"rollback journal kept on disk", true, "PERSIST"},
      {"control: plain SQLite finds the marker", false, "PERSIST"},
  };
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.what);
    TempDir dir;
    fs::path path = dir / "a.db";
    Connection c(path, m.encrypted ? cipher_vfs() : "unix");
    if (m.encrypted) {
      ASSERT_EQ(c.key(test_key(1)), SQLITE_OK);
    }
    // A small cache makes big transactions spill pages to the file before they commit.
    ASSERT_EQ(c.exec(std::string("PRAGMA cache_size = 8; PRAGMA journal_mode = ") + m.journal_mode +
                     "; CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT); CREATE INDEX t_body ON t(body);"
                     "CREATE VIRTUAL TABLE f USING fts5(body); BEGIN;" +
                     series(2000) + "INSERT INTO t(body) SELECT '" + marker +
                     " ' || x || ' ' || hex(zeroblob(x % 300)) FROM s; INSERT INTO f SELECT body FROM t; COMMIT;"
                     "BEGIN; UPDATE t SET body = body || ' again " + marker + "';"),
              SQLITE_OK);
    // Which files exist depends on the journal mode, so missing ones are skipped. The first scan
    // runs inside the open UPDATE, when spilled pages and their journalled originals are on disk.
    auto scan = [&] {
      bool found = false;
      for (const char *suffix : {"", "-wal", "-journal"}) {
        if (fs::exists(sibling(path, suffix))) found = found || contains(read_file(sibling(path, suffix)), marker);
      }
      return found;
    };
    EXPECT_EQ(scan(), !m.encrypted) << "inside a transaction";
    ASSERT_EQ(c.exec("COMMIT"), SQLITE_OK);
    EXPECT_EQ(scan(), !m.encrypted) << "after commit";
    // Shows that the update took effect and reads back, so a clean scan cannot come from rows that
    // were never written.
    EXPECT_EQ(c.value("SELECT count(*) FROM t WHERE body LIKE '%again " + marker + "'"), "2000");
  }
}

int temp_files_open() {
  int n = 0;
  // SQLite's unix VFS unlinks a temporary file as soon as it is open, so a directory listing would
  // miss it. The link under /proc/self/fd still carries its name, with the etilqs_ prefix.
  for (const auto &entry : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    fs::path target = fs::read_symlink(entry.path(), ec);
    // A descriptor may be gone by the time its link is read; the error code turns that into a skip
    // instead of an exception.
    if (!ec && target.string().find("etilqs_") != std::string::npos) ++n;
  }
  return n;
}

TEST(CipherVfs, TemporaryFilesStayInMemory) {
  for (bool encrypted : {true, false}) {
    SCOPED_TRACE(encrypted ? "encrypted" : "control: plain SQLite writes temporary files");
    TempDir dir;
    Connection c(dir / "a.db", encrypted ? cipher_vfs() : "unix");
    if (encrypted) {
      ASSERT_EQ(c.key(test_key(1)), SQLITE_OK);
    }
    // 3001 is prime, so x * 7919 % 3001 gives 3000 distinct values in shuffled order: 1 becomes
    // 1917 and 2 becomes 833. At 1000 characters a row, about 3 MB faces a cache of 10 pages.
    ASSERT_EQ(c.exec("PRAGMA cache_size = 10; CREATE TABLE t(id INTEGER PRIMARY KEY, body TEXT);" + series(3000) +
                     "INSERT INTO t(body) SELECT printf('%.1000d', x * 7919 % 3001) FROM s;"
                     "CREATE TEMP TABLE scratch AS SELECT * FROM t;"),
              SQLITE_OK);
    // A sort larger than the cache spills to temporary files, which stay open while it returns rows.
    sqlite3_stmt *stmt = nullptr;
    // The values are padded with leading zeros, so the digits that differ sit at the end;
    // characters 900 to 1000 contain them.
    ASSERT_EQ(sqlite3_prepare_v2(c.get(), "SELECT body FROM scratch ORDER BY substr(body, 900) DESC, id", -1, &stmt,
                                 nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    // Has to be counted between the first row and finalize, which closes the sorter's files.
    int open = temp_files_open();
    sqlite3_finalize(stmt);
    if (encrypted) {
      EXPECT_EQ(open, 0);
    } else {
      EXPECT_GT(open, 0);
    }
  }
}

// A writer that dies with its transactions committed to the WAL, never checkpointed.
void commit_rows_and_die(const fs::path &path, const Key &key, int rows) {
  {
    // The table is created and the connection closed first, so the log left by the child holds row
    // inserts and not the schema.
    Connection c(path, cipher_vfs());
    ASSERT_EQ(c.key(key), SQLITE_OK);
    ASSERT_EQ(c.exec("PRAGMA journal_mode = WAL; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT)"), SQLITE_OK);
  }
  // The child leaks its connection on purpose, since closing it would checkpoint the log. Each
  // INSERT commits by itself, so the log ends with the commit of the last row. Being a void helper
  // with ASSERTs, it returns early on failure, and callers need ASSERT_NO_FATAL_FAILURE to stop as
  // well.
  int status = run_in_child([&] {
    auto *c = new Connection(path, cipher_vfs());  // never closed
    if (c->key(key) != SQLITE_OK || c->exec("PRAGMA wal_autocheckpoint = 0") != SQLITE_OK) return false;
    for (int i = 1; i <= rows; ++i) {
      if (c->exec("INSERT INTO t(v) VALUES ('row " + std::to_string(i) + "')") != SQLITE_OK) return false;
    }
    return true;
  });
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(fs::exists(sibling(path, "-wal")));
}

TEST(CipherVfs, WrongKeyLeavesAHotWalAndItsCommitsIntact) {
  TempDir dir;
  fs::path path = dir / "a.db";
  Key key = test_key(1);
  ASSERT_NO_FATAL_FAILURE(commit_rows_and_die(path, key, 50));
  Bytes wal = read_file(sibling(path, "-wal"));
  {
    // Closed before the comparison, because closing is when SQLite would normally checkpoint and
    // remove the log.
    Connection c(path, cipher_vfs());
    EXPECT_EQ(c.key(test_key(2)), SQLITE_NOTADB);
  }
  EXPECT_TRUE(read_file(sibling(path, "-wal")) == wal) << "the hot WAL changed";
  Connection c(path, cipher_vfs());
  ASSERT_EQ(c.key(key), SQLITE_OK);
  EXPECT_EQ(c.value("SELECT count(*) FROM t"), "50");
  EXPECT_EQ(c.value("PRAGMA integrity_check"), "ok");
}

TEST(CipherVfs, RecoveryEndsTheLogAtATornFrame) {
  TempDir dir;
  fs::path path = dir / "a.db";
  Key key = test_key(1);
  ASSERT_NO_FATAL_FAILURE(commit_rows_and_die(path, key, 50));
  // The last commit's frame, as a crash in the middle of writing it would leave it.
  Bytes wal = read_file(sibling(path, "-wal"));
  ASSERT_GE(wal.size(), wal_header + frame);
  // Whole frames up to the end mean that the last 4096 bytes are the final frame's page, which the
  // overwrite below relies on.
  ASSERT_EQ((wal.size() - wal_header) % frame, 0u);
  // Keeps the frame header and the first 1000 bytes of the page and replaces the other 3096, so
  // the frame still looks plausible until its checksum is computed.
  for (std::size_t i = wal.size() - page_size + 1000; i < wal.size(); ++i) wal[i] = static_cast<std::uint8_t>(i * 13);
  write_file(sibling(path, "-wal"), wal);

  Connection c(path, cipher_vfs());
  ASSERT_EQ(c.key(key), SQLITE_OK);
  // Only the 50th insert lived in the damaged frame; the 49 commits before it must survive.
  EXPECT_EQ(c.value("SELECT count(*) FROM t"), "49");
  EXPECT_EQ(c.value("SELECT max(v) FROM t WHERE id = 49"), "row 49");
  EXPECT_EQ(c.value("PRAGMA integrity_check"), "ok");
}

TEST(CipherVfs, SpilledTransactionRewritesItsFramesAndSurvivesRecovery) {
  TempDir dir;
  Key key = test_key(1);
  Connection c(dir / "a.db", cipher_vfs());
  ASSERT_EQ(c.key(key), SQLITE_OK);
  // A cache of 4 pages spills the transaction to the WAL again and again; pages dirtied anew
  // overwrite their frames, and the commit rereads them to rewrite the checksums.
  ASSERT_EQ(c.exec("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; PRAGMA cache_size = 4;"
                   "CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT); CREATE INDEX t_v ON t(v); BEGIN;" +
                   series(3000) + "INSERT INTO t(v) SELECT printf('%d-%.200d', x * 7919 % 3001, x) FROM s;" +
                   "UPDATE t SET v = v || 'x' WHERE id % 2 = 0; COMMIT;"),
            SQLITE_OK);
  // A copy without the shared index must rebuild it from the WAL, checking every checksum.
  fs::create_directory(dir / "copy");
  // Copied while c is still open, since closing it would empty the log into a.db. The copy keeps
  // the name a.db in its own directory so that SQLite finds the WAL beside it.
  fs::copy_file(dir / "a.db", dir / "copy" / "a.db");
  fs::copy_file(sibling(dir / "a.db", "-wal"), sibling(dir / "copy" / "a.db", "-wal"));
  Connection copy(dir / "copy" / "a.db", cipher_vfs());
  ASSERT_EQ(copy.key(key), SQLITE_OK);
  EXPECT_EQ(copy.value("SELECT count(*) FROM t WHERE v LIKE '%x'"), "1500");
  EXPECT_EQ(copy.value("PRAGMA integrity_check"), "ok");
}

TEST(CipherVfs, RollbackJournalUndoesSpilledChanges) {
  TempDir dir;
  Connection c(dir / "a.db", cipher_vfs());
  ASSERT_EQ(c.key(test_key(1)), SQLITE_OK);
  ASSERT_EQ(c.exec("PRAGMA cache_size = 4; CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);" + series(500) +
                   "INSERT INTO t(v) SELECT printf('%.300d', x) FROM s;"),
            SQLITE_OK);
  // With a cache of 4 pages, changed pages reach the file before the ROLLBACK, so undoing them
  // means reading the originals back from the encrypted journal.
  ASSERT_EQ(c.exec("BEGIN; UPDATE t SET v = 'changed'; ROLLBACK;"), SQLITE_OK);
  // The savepoint opens after the UPDATE, so rolling back to it undoes just the DELETE: 10 rows
  // stay 'kept' and all 500 are present.
  ASSERT_EQ(c.exec("BEGIN; UPDATE t SET v = 'kept' WHERE id <= 10; SAVEPOINT a; DELETE FROM t WHERE id > 10;"
                   "ROLLBACK TO a; RELEASE a; COMMIT;"),
            SQLITE_OK);
  EXPECT_EQ(c.value("SELECT count(*) FROM t WHERE v = 'changed'"), "0");
  EXPECT_EQ(c.value("SELECT count(*) FROM t WHERE v = 'kept'"), "10");
  EXPECT_EQ(c.value("SELECT count(*) FROM t"), "500");
  EXPECT_EQ(c.value("PRAGMA integrity_check"), "ok");
}

TEST(CipherVfs, VacuumKeepsTheFormatAndVacuumIntoWritesNoPlaintext) {
  TempDir dir;
  Key key = test_key(1);
  Connection c(dir / "a.db", cipher_vfs());
  ASSERT_EQ(c.key(key), SQLITE_OK);
  ASSERT_EQ(c.exec("CREATE TABLE t(id INTEGER PRIMARY KEY, v TEXT);" + series(1000) +
                   "INSERT INTO t(v) SELECT printf('secret %.300d', x) FROM s; DELETE FROM t WHERE id % 2 = 0;"
                   "VACUUM;"),
            SQLITE_OK);
  EXPECT_EQ(c.value("SELECT count(*) FROM t"), "500");
  EXPECT_EQ(c.value("PRAGMA integrity_check"), "ok");
  // The database is in rollback-journal mode, so once VACUUM has committed, the file is current
  // even with c open.
  Bytes file = read_file(dir / "a.db");
  PageCodec codec;
  ASSERT_TRUE(codec.set_key(key));
  Bytes plain(page_size);
  ASSERT_EQ(codec.decrypt(1, PageIn(file.data(), page_size), PageOut(plain.data(), page_size)), PageState::Ok);
  EXPECT_EQ(plain[20], reserve_size);

  // The copy would be a second database with no key: refused rather than written in the clear.
  EXPECT_NE(c.exec("VACUUM INTO '" + (dir / "copy.db").string() + "'"), SQLITE_OK);
  // A refused copy may still leave a file behind, and that file must not hold row text either.
  if (fs::exists(dir / "copy.db")) {
    EXPECT_FALSE(contains(read_file(dir / "copy.db"), "secret"));
  }
}

}  // namespace
}  // namespace gornbrim::cipher
