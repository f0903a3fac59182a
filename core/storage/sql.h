// Typed binding and reading over a connection's cached statements, for the store's queries.
// Every failure is a SqliteError: SQLite's own with its category; a column of another type or
// a missing row without one. Columns are read strictly: an integer column is not text.
// A Statement belongs to its connection and its thread, and must not outlive the connection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/domain/ids.h"
#include "core/storage/connection.h"
#include "core/storage/error.h"

namespace gornbrim::sql {

using Blob = std::vector<std::uint8_t>;

// An id's 16 bytes, as ids are stored.
inline Blob id_blob(const RecordId &id) { return Blob(id.bytes().begin(), id.bytes().end()); }

// A parameter of a statement written elsewhere, bound by position; monostate binds NULL.
using Param = std::variant<std::monostate, std::int64_t, std::string, Blob>;

class Statement {
 public:
  // From the connection's statement cache; prepared there the first time.
  static std::expected<Statement, SqliteError> prepare(Connection &conn, std::string_view sql);

  // Parameters count from 1. A failed bind is reported by the next step.
  Statement &bind_blob(int index, std::span<const std::uint8_t> value);
  Statement &bind_id(int index, const RecordId &id) { return bind_blob(index, id.bytes()); }
  Statement &bind_text(int index, std::string_view value);
  Statement &bind_text(int index, const std::string &value) { return bind_text(index, std::string_view(value)); }
  Statement &bind_blob(int index, const Blob &value) { return bind_blob(index, std::span<const std::uint8_t>(value)); }
  Statement &bind_int(int index, std::int64_t value);
  Statement &bind_bool(int index, bool value) { return bind_int(index, value ? 1 : 0); }
  Statement &bind_null(int index);
  Statement &bind_blob(int index, const std::optional<Blob> &value);
  Statement &bind_text(int index, const std::optional<std::string> &value);
  Statement &bind_int(int index, std::optional<std::int64_t> value);
  // Binds ?1, ?2, … in order. A count other than the statement's parameter count is refused
  // (ParameterOutOfRange) at the next step.
  Statement &bind_all(std::span<const Param> params);

  // One step: true when a row is ready, false when the statement has ended.
  std::expected<bool, SqliteError> step();
  // Steps once and requires a row (no row is a failure without a category).
  std::expected<void, SqliteError> row();
  // Runs to the end, ignoring rows.
  std::expected<void, SqliteError> run();

  // Columns of the current row, counted from 0.
  std::expected<std::int64_t, SqliteError> integer(int column) const;
  std::expected<bool, SqliteError> boolean(int column) const;  // any non-zero integer is true
  std::expected<std::string, SqliteError> text(int column) const;
  std::expected<Blob, SqliteError> blob(int column) const;
  // NULL reads as nothing; any other type than the named one fails.
  std::expected<std::optional<std::int64_t>, SqliteError> optional_integer(int column) const;
  std::expected<std::optional<std::string>, SqliteError> optional_text(int column) const;
  std::expected<std::optional<Blob>, SqliteError> optional_blob(int column) const;

  sqlite3_stmt *get() const { return _stmt.get(); }

 private:
  explicit Statement(CachedStatement stmt) : _stmt(std::move(stmt)) {}
  void note(int rc);
  bool is_null(int column) const;

  CachedStatement _stmt;
  int _bind_error = SQLITE_OK;
};

// `query` with ?1 bound to `id`, stepped to its first row; nothing when it returns none.
std::expected<std::optional<Statement>, SqliteError> row_by_id(Connection &conn, std::string_view query,
                                                               const RecordId &id);
// The one integer of a statement that must return a row (a count, a sum).
std::expected<std::int64_t, SqliteError> single_integer(Connection &conn, std::string_view sql);
// Runs a statement without parameters to its end.
std::expected<void, SqliteError> execute(Connection &conn, std::string_view sql);

}  // namespace gornbrim::sql
