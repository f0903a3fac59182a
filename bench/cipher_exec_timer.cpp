// Times whole SQL scripts, one sqlite3_exec each, on plain SQLite or on the encrypted VFS, so
// that they compare with the same scripts run through SQLCipher's own exec (sqlcipher_compare.sh).
//
//   cipher_exec_timer plain|cipher <db> <key-hex> <steps-json>
//
// Each step is {"name", "sql", "fresh"}; a fresh step reopens the database first. Prints
// {"<name>": seconds, ...}.
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "core/storage/cipher/vfs.h"

namespace {

sqlite3 *open(bool encrypted, const char *path, const std::string &key_hex) {
  sqlite3 *db = nullptr;
  if (sqlite3_open_v2(path, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                      encrypted ? gornbrim::cipher::vfs_name : "unix") != SQLITE_OK) {
    return nullptr;
  }
  std::string key = "PRAGMA key = \"x'" + key_hex + "'\"";
  if (encrypted && sqlite3_exec(db, key.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return nullptr;
  return db;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 5 || (std::string(argv[1]) != "plain" && std::string(argv[1]) != "cipher")) {
    std::fprintf(stderr, "usage: cipher_exec_timer plain|cipher <db> <key-hex> <steps-json>\n");
    return 2;
  }
  bool encrypted = std::string(argv[1]) == "cipher";
  if (encrypted && !gornbrim::cipher::register_vfs()) return 1;
  std::ifstream in(argv[4]);
  nlohmann::json steps = nlohmann::json::parse(in);
  sqlite3 *db = open(encrypted, argv[2], argv[3]);
  nlohmann::json times = nlohmann::json::object();
  for (const auto &step : steps) {
    if (step.value("fresh", false)) {
      sqlite3_close(db);
      db = open(encrypted, argv[2], argv[3]);
    }
    if (db == nullptr) return 1;
    std::string sql = step.at("sql");
    auto start = std::chrono::steady_clock::now();
    char *error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
      std::fprintf(stderr, "%s: %s\n", step.at("name").get<std::string>().c_str(), error);
      return 1;
    }
    times[step.at("name").get<std::string>()] =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  sqlite3_close(db);
  std::printf("%s\n", times.dump().c_str());
  return 0;
}
