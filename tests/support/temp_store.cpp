/*
 * Keeps an encrypted store in a temporary file under a fixed key and a clock the test controls.
 * reopen() builds the store from a fresh database, while exec and value run raw SQL through
 * with_connection, on the store's own database when it is open and on a temporary one otherwise.
 */
#include "tests/support/temp_store.h"

#include <gtest/gtest.h>

#include <chrono>

#include "core/storage/cipher/test_db.h"
#include "tests/support/hex.h"

namespace gornbrim::testing {
namespace {

constexpr std::uint8_t key_seed = 7;

DbKey store_key() {
  Key bytes = TempStore::file_key();
  return DbKey::from_bytes(bytes);
}

}  // namespace

TempStore::TempStore() : _now(std::make_shared<std::atomic<std::uint64_t>>(start_ms)) {
  auto opened = reopen();
  if (!opened) ADD_FAILURE() << "store did not open: " << message(opened.error());
}

std::array<std::uint8_t, DbKey::size> TempStore::file_key() { return test_key(key_seed); }

Store::Clock TempStore::clock() const {
  // The lambda shares ownership of the counter, so the clock stays valid for as long as a store
  // holds it.
  return [now = _now] { return now->load(); };
}

std::expected<Database, StorageError> TempStore::open_database() const {
  using namespace std::chrono_literals;
  return Database::open_with(ConnectionSource::file(file()), store_key(), true, {.wait = 5s});
}

std::expected<void, StoreError> TempStore::reopen() {
  // The old store goes first; if a later step fails, _store stays empty and with_connection opens
  // the file itself.
  _store.reset();
  auto db = open_database();
  if (!db) return std::unexpected(StoreError::storage(db.error()));
  auto store = Store::open_with_clock(std::move(*db), clock());
  if (!store) return std::unexpected(store.error());
  _store.emplace(std::move(*store));
  return {};
}

template <typename Use>
auto TempStore::with_connection(Use use) const -> decltype(use(static_cast<sqlite3 *>(nullptr))) {
  // Declared outside the branch so that a database opened here outlives the connection taken from
  // it.
  std::optional<Database> own;
  const Database *db = _store ? &_store->database() : nullptr;
  if (!db) {
    auto opened = open_database();
    if (!opened) return use(nullptr);
    own.emplace(std::move(*opened));
    db = &*own;
  }
  auto conn = db->conn();
  return use(conn ? conn->handle() : nullptr);
}

int TempStore::exec(std::string_view sql) const {
  return with_connection([&](sqlite3 *db) { return db ? testing::exec(db, sql) : SQLITE_CANTOPEN; });
}

std::string TempStore::value(std::string_view sql) const {
  return with_connection([&](sqlite3 *db) { return db ? testing::value(db, sql) : std::string("error open"); });
}

RecordId test_id(std::uint8_t n) {
  // For n = 7 this is 07000000-0000-4000-8000-000000000007: 0x40 and 0x80 set the UUID version and
  // variant bits.
  return RecordId{RecordId::Bytes{n, 0, 0, 0, 0, 0, 0x40, 0, 0x80, 0, 0, 0, 0, 0, 0, n}};
}

std::string sql_blob(const RecordId &id) {
  std::string hex = to_hex(id.bytes());
  std::erase(hex, ' ');
  return "X'" + hex + "'";
}

}  // namespace gornbrim::testing
