/*
 * Wraps a cached sqlite3_stmt so that C result codes and loosely typed columns come out as
 * std::expected values. A Statement is prepared, bound, stepped and then read, in that order:
 * binds chain and leave their first failure in one shared field, which step checks before SQLite
 * runs, and the readers look at a column's type before they convert it. The free functions at the
 * end chain these calls for the common queries and pass the first error on.
 */
#include "core/storage/sql.h"

#include <limits>
#include <type_traits>

namespace gornbrim::sql {
namespace {

std::unexpected<SqliteError> no_code() { return std::unexpected(SqliteError::without_code()); }
// SQLite hands out no pointer for a non-empty value only when memory runs out.
std::unexpected<SqliteError> no_memory() { return std::unexpected(SqliteError::from_result(SQLITE_NOMEM)); }

}  // namespace

std::expected<Statement, SqliteError> Statement::prepare(Connection &conn, std::string_view sql) {
  auto stmt = conn.prepare_cached(sql);
  if (!stmt) return std::unexpected(stmt.error());
  return Statement(std::move(*stmt));
}

void Statement::note(int rc) {
  // The first failure wins, so in bind_id(1, id).bind_int(2, n) a good second bind does not hide a
  // bad first one.
  if (rc != SQLITE_OK && _bind_error == SQLITE_OK) _bind_error = rc;
}

Statement &Statement::bind_blob(int index, std::span<const std::uint8_t> value) {
  // sqlite3_bind_blob takes an int length; past 2147483647 bytes the cast below would give a wrong
  // one.
  if (value.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
    note(SQLITE_TOOBIG);
    return *this;
  }
  // An empty blob still binds as a blob, not as NULL.
  static constexpr std::uint8_t none = 0;
  // SQLite binds NULL for a null data pointer whatever the length, and an empty span may have one,
  // so the address of a real byte stands in.
  const void *data = value.empty() ? &none : value.data();
  // SQLITE_TRANSIENT has SQLite copy the bytes during the call, so a caller may bind a temporary
  // that is gone before the step.
  note(sqlite3_bind_blob(get(), index, data, static_cast<int>(value.size()), SQLITE_TRANSIENT));
  return *this;
}

Statement &Statement::bind_text(int index, std::string_view value) {
  // The 64-bit form takes the full size_t length, so no int check is needed here; too long a text
  // comes back as SQLITE_TOOBIG.
  note(sqlite3_bind_text64(get(), index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
  return *this;
}

Statement &Statement::bind_int(int index, std::int64_t value) {
  note(sqlite3_bind_int64(get(), index, value));
  return *this;
}

Statement &Statement::bind_null(int index) {
  note(sqlite3_bind_null(get(), index));
  return *this;
}

Statement &Statement::bind_blob(int index, const std::optional<Blob> &value) {
  return value ? bind_blob(index, std::span<const std::uint8_t>(*value)) : bind_null(index);
}

Statement &Statement::bind_text(int index, const std::optional<std::string> &value) {
  return value ? bind_text(index, std::string_view(*value)) : bind_null(index);
}

Statement &Statement::bind_int(int index, std::optional<std::int64_t> value) {
  return value ? bind_int(index, *value) : bind_null(index);
}

Statement &Statement::bind_all(std::span<const Param> params) {
  // SQLite counts by the highest parameter number: ?1 used twice counts 1, and ?1 with ?3 counts
  // 3. On a mismatch nothing is bound, and the noted error keeps step from running the statement.
  if (params.size() != static_cast<std::size_t>(sqlite3_bind_parameter_count(get()))) {
    note(SQLITE_RANGE);
    return *this;
  }
  int index = 1;
  for (const Param &param : params) {
    std::visit(
        [&](const auto &value) {
          using T = std::decay_t<decltype(value)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            bind_null(index);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            bind_int(index, value);
          } else if constexpr (std::is_same_v<T, std::string>) {
            bind_text(index, std::string_view(value));
          } else {
            bind_blob(index, std::span<const std::uint8_t>(value));
          }
        },
        param);
    ++index;
  }
  return *this;
}

std::expected<bool, SqliteError> Statement::step() {
  if (_bind_error != SQLITE_OK) return std::unexpected(SqliteError::from_result(_bind_error));
  int rc = sqlite3_step(get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(SqliteError::from_result(rc));
}

std::expected<void, SqliteError> Statement::row() {
  auto stepped = step();
  if (!stepped) return std::unexpected(stepped.error());
  if (!*stepped) return no_code();
  return {};
}

std::expected<void, SqliteError> Statement::run() {
  for (;;) {
    auto stepped = step();
    if (!stepped) return std::unexpected(stepped.error());
    if (!*stepped) return {};
  }
}

bool Statement::is_null(int column) const { return sqlite3_column_type(get(), column) == SQLITE_NULL; }

std::expected<std::int64_t, SqliteError> Statement::integer(int column) const {
  // Tested first because sqlite3_column_int64 converts instead of failing: the text '12x' would
  // read as 12 and NULL as 0.
  if (sqlite3_column_type(get(), column) != SQLITE_INTEGER) return no_code();
  return sqlite3_column_int64(get(), column);
}

std::expected<bool, SqliteError> Statement::boolean(int column) const {
  auto value = integer(column);
  if (!value) return std::unexpected(value.error());
  return *value != 0;
}

std::expected<std::string, SqliteError> Statement::text(int column) const {
  if (sqlite3_column_type(get(), column) != SQLITE_TEXT) return no_code();
  // The text is fetched before its length, since the fetch may convert the value to UTF-8 and
  // change its byte count. Passing the length on keeps zero bytes inside the text.
  const auto *data = reinterpret_cast<const char *>(sqlite3_column_text(get(), column));
  int size = sqlite3_column_bytes(get(), column);
  if (data == nullptr) {
    if (size != 0) return no_memory();
    return std::string();
  }
  return std::string(data, static_cast<std::size_t>(size));
}

std::expected<Blob, SqliteError> Statement::blob(int column) const {
  if (sqlite3_column_type(get(), column) != SQLITE_BLOB) return no_code();
  const auto *data = static_cast<const std::uint8_t *>(sqlite3_column_blob(get(), column));
  int size = sqlite3_column_bytes(get(), column);
  // A zero-length blob comes back as a null pointer with size 0, which is a valid empty value.
  if (data == nullptr) {
    if (size != 0) return no_memory();
    return Blob();
  }
  return Blob(data, data + size);
}

std::expected<std::optional<std::int64_t>, SqliteError> Statement::optional_integer(int column) const {
  if (is_null(column)) return std::nullopt;
  auto value = integer(column);
  if (!value) return std::unexpected(value.error());
  return *value;
}

std::expected<std::optional<std::string>, SqliteError> Statement::optional_text(int column) const {
  if (is_null(column)) return std::nullopt;
  auto value = text(column);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

std::expected<std::optional<Blob>, SqliteError> Statement::optional_blob(int column) const {
  if (is_null(column)) return std::nullopt;
  auto value = blob(column);
  if (!value) return std::unexpected(value.error());
  return std::move(*value);
}

std::expected<std::optional<Statement>, SqliteError> row_by_id(Connection &conn, std::string_view query,
                                                               const RecordId &id) {
  auto stmt = Statement::prepare(conn, query);
  if (!stmt) return std::unexpected(stmt.error());
  stmt->bind_id(1, id);
  auto found = stmt->step();
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::nullopt;
  // The statement leaves here already on its row: the caller reads columns at once, and another
  // step would move past it.
  return std::move(*stmt);
}

std::expected<std::int64_t, SqliteError> single_integer(Connection &conn, std::string_view sql) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return std::unexpected(stmt.error());
  if (auto found = stmt->row(); !found) return std::unexpected(found.error());
  // count(*) over no rows gives 0, but sum() over none gives NULL, which integer refuses.
  return stmt->integer(0);
}

std::expected<void, SqliteError> execute(Connection &conn, std::string_view sql) {
  auto stmt = Statement::prepare(conn, sql);
  if (!stmt) return std::unexpected(stmt.error());
  return stmt->run();
}

}  // namespace gornbrim::sql
