/*
 * Gives tests keys, SQLite connections, SQL results and raw file bytes to work with. A Connection
 * opens a path through a named VFS, takes its key, and is then queried. SQL failures are returned
 * as codes instead of being asserted, so a test can expect them; codes are cut to their low byte,
 * which is SQLite's primary code.
 */
#include "core/storage/cipher/test_db.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "core/storage/cipher/vfs.h"

namespace gornbrim::testing {

Key test_key(std::uint8_t seed) {
  Key key;
  // Seed 1 gives 32, 39, 46 and so on. As 31 is odd, two different seeds differ in every byte even
  // after wrapping at 256.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed * 31 + i * 7 + 1);
  return key;
}

// Writes the form parse_raw_key accepts, in lower case: byte 32 becomes \"20\".
std::string key_text(const Key &key) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text = "x'";
  for (std::uint8_t b : key) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text + "'";
}

const char *cipher_vfs() {
  auto registered = cipher::register_vfs();
  EXPECT_TRUE(registered.has_value());
  return cipher::vfs_name;
}

Connection::Connection(const std::filesystem::path &path, const char *vfs) {
  int rc = sqlite3_open_v2(path.c_str(), &_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                           vfs);
  EXPECT_EQ(rc, SQLITE_OK) << sqlite3_errstr(rc) << " opening " << path;
}

Connection::~Connection() { sqlite3_close_v2(_db); }

int exec(sqlite3 *db, std::string_view sql) {
  // The copy supplies the terminating zero that a string_view need not have. The mask turns an
  // extended code such as 266 into 10, SQLITE_IOERR.
  return sqlite3_exec(db, std::string(sql).c_str(), nullptr, nullptr, nullptr) & 0xff;
}

int Connection::key(const Key &key) {
  // Double quotes go around the key text because it contains single quotes itself.
  int rc = exec("PRAGMA key = \"" + key_text(key) + "\"");
  if (rc != SQLITE_OK) return rc;
  // Reading the schema makes SQLite load page 1, so this result shows whether the database can be
  // read.
  return query("SELECT count(*) FROM sqlite_master").rc;
}

QueryResult query(sqlite3 *db, std::string_view sql) {
  QueryResult result;
  sqlite3_stmt *stmt = nullptr;
  // Prepares just the first statement in `sql`; the tail pointer is not asked for.
  result.rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) & 0xff;
  if (result.rc != SQLITE_OK) return result;
  int rc;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
      switch (sqlite3_column_type(stmt, i)) {
        case SQLITE_NULL:
          // Reads the same as a text value of NULL in the result.
          row.emplace_back("NULL");
          break;
        case SQLITE_BLOB: {
          static constexpr char digits[] = "0123456789ABCDEF";
          const auto *p = static_cast<const std::uint8_t *>(sqlite3_column_blob(stmt, i));
          std::string hex;
          for (int j = 0; j < sqlite3_column_bytes(stmt, i); ++j) {
            hex += digits[p[j] >> 4];
            hex += digits[p[j] & 15];
          }
          row.push_back(std::move(hex));
          break;
        }
        default:
          row.emplace_back(reinterpret_cast<const char *>(sqlite3_column_text(stmt, i)));
      }
    }
    result.rows.push_back(std::move(row));
  }
  // Success is reported as SQLITE_OK, not SQLITE_DONE. After an error, the rows already fetched
  // stay in the result.
  result.rc = rc == SQLITE_DONE ? SQLITE_OK : rc & 0xff;
  sqlite3_finalize(stmt);
  return result;
}

std::string value(sqlite3 *db, std::string_view sql) {
  QueryResult r = query(db, sql);
  // The error takes the place of the value, so a comparison with the expected text fails and shows
  // the code.
  if (r.rc != SQLITE_OK) return "error " + std::to_string(r.rc);
  if (r.rows.empty() || r.rows[0].empty()) return "";
  return r.rows[0][0];
}

Bytes read_file(const std::filesystem::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void write_file(const std::filesystem::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_file(const std::filesystem::path &path, std::string_view text) {
  write_file(path, Bytes(text.begin(), text.end()));
}

bool contains(const Bytes &haystack, std::string_view needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

int knob(const char *name, int fallback) {
  const char *value = std::getenv(name);
  // Unset, non-numeric, zero and negative values all give the fallback.
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

int run_in_child(const std::function<bool()> &body) {
  pid_t pid = fork();
  // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
  // inherited from the test process.
  if (pid == 0) _exit(body() ? 0 : 1);
  int status = 0;
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  // A body that returns true gives 0 and false gives 1; death by SIGKILL gives 128 + 9 = 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace gornbrim::testing
