#include "core/storage/connection.h"

#include <algorithm>

#include "core/crypto/random.h"
#include "core/storage/cipher/vfs.h"
#include "core/storage/hex.h"

namespace gornbrim {
namespace {

// Debian builds SQLite with URI file names on. The setting only takes before SQLite
// initialises, so it is made while the program loads.
const bool uri_names_off = sqlite3_config(SQLITE_CONFIG_URI, 0) == SQLITE_OK;

// Should SQLite have been initialised before us, a relative path that starts with "file:" still
// names a file, not a URI.
std::string plain_file_name(std::string name) {
  if (!uri_names_off && name.starts_with("file:")) name.insert(0, "./");
  return name;
}

}  // namespace

ConnectionSource ConnectionSource::file(const std::filesystem::path &path) {
  return {path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX};
}

std::expected<ConnectionSource, StorageError> ConnectionSource::memory() {
  std::uint8_t random[16];
  if (!crypto::random_bytes(random)) return std::unexpected(StorageError{StorageError::Code::Random});
  char hex[2 * sizeof random];
  write_hex(random, hex);
  return ConnectionSource{"file:gornbrim-" + std::string(hex, sizeof hex) + "?mode=memory&cache=shared",
                          SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX};
}

CachedStatement::~CachedStatement() {
  if (_owner) _owner->give_back(std::move(_sql), _stmt);
}

std::expected<std::unique_ptr<Connection>, SqliteError> Connection::open(const ConnectionSource &source) {
  if (!cipher::register_vfs()) return std::unexpected(SqliteError::without_code());
  std::string name = source.flags & SQLITE_OPEN_URI ? source.name : plain_file_name(source.name);
  sqlite3 *db = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &db, source.flags, cipher::vfs_name);
  if (rc != SQLITE_OK) {
    sqlite3_close_v2(db);
    return std::unexpected(SqliteError::from_result(rc));
  }
  return std::unique_ptr<Connection>(new Connection(db));
}

Connection::~Connection() {
  for (auto &[sql, stmt] : _cache) sqlite3_finalize(stmt);
  sqlite3_close_v2(_db);
}

std::expected<CachedStatement, SqliteError> Connection::prepare_cached(std::string_view sql) {
  auto hit = std::find_if(_cache.begin(), _cache.end(), [&](const auto &entry) { return entry.first == sql; });
  if (hit != _cache.end()) {
    CachedStatement out(this, std::move(hit->first), hit->second);
    _cache.erase(hit);
    return out;
  }
  sqlite3_stmt *stmt = nullptr;
  int rc = sqlite3_prepare_v3(_db, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(SqliteError::from_result(rc));
  if (stmt == nullptr) return std::unexpected(SqliteError::without_code());  // no statement in the text
  return CachedStatement(this, std::string(sql), stmt);
}

void Connection::give_back(std::string sql, sqlite3_stmt *stmt) {
  sqlite3_reset(stmt);
  sqlite3_clear_bindings(stmt);
  // Two users of the same text at once: keep one statement.
  auto twin = std::find_if(_cache.begin(), _cache.end(), [&](const auto &entry) { return entry.first == sql; });
  if (twin != _cache.end()) {
    sqlite3_finalize(stmt);
    return;
  }
  _cache.emplace_front(std::move(sql), stmt);
  if (_cache.size() > cache_capacity) {
    sqlite3_finalize(_cache.back().second);
    _cache.pop_back();
  }
}

bool Connection::is_valid() {
  auto stmt = prepare_cached("SELECT count(*) FROM sqlite_master");
  return stmt && sqlite3_step(stmt->get()) == SQLITE_ROW;
}

}  // namespace gornbrim
