// Errors of the database layer. SqliteError names the category of an SQLite result code (or
// none, for a failure that did not come from SQLite); StorageError is what opening the database
// and taking a connection report, and what the store wraps. Plain values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace gornbrim {

// The order is each category's number.
enum class SqliteCategory : std::uint8_t {
  InternalMalfunction,
  PermissionDenied,
  OperationAborted,
  DatabaseBusy,
  DatabaseLocked,
  OutOfMemory,
  ReadOnly,
  OperationInterrupted,
  SystemIoFailure,
  DatabaseCorrupt,
  NotFound,
  DiskFull,
  CannotOpen,
  FileLockingProtocolFailed,
  SchemaChanged,
  TooBig,
  ConstraintViolation,
  TypeMismatch,
  ApiMisuse,
  NoLargeFileSupport,
  AuthorizationForStatementDenied,
  ParameterOutOfRange,
  NotADatabase,
  Unknown,
};

std::string_view name(SqliteCategory category);
// The category of a primary or extended result code (only its low 8 bits count).
SqliteCategory sqlite_category(int result_code);

struct SqliteError {
  std::optional<SqliteCategory> code;  // absent: the failure did not come from SQLite itself

  static SqliteError from_result(int result_code) { return {sqlite_category(result_code)}; }
  static SqliteError without_code() { return {std::nullopt}; }

  bool operator==(const SqliteError &) const = default;
};

// "sqlite error code Some(DatabaseBusy)" or "sqlite error code None".
std::string message(const SqliteError &e);
// "SqliteError { code: Some(DatabaseBusy) }".
std::string debug(const SqliteError &e);

struct StorageError {
  enum class Code { Sqlite, WrongKey, Migration, Pool, Random };

  Code code;
  SqliteError sqlite{};  // Sqlite only

  // NotADatabase means a wrong key or a file of another kind; every other failure keeps its
  // category.
  static StorageError from(const SqliteError &e) {
    if (e.code == SqliteCategory::NotADatabase) return {Code::WrongKey};
    return {Code::Sqlite, e};
  }
  static StorageError from_result(int result_code) { return from(SqliteError::from_result(result_code)); }

  bool operator==(const StorageError &) const = default;
};

std::string message(const StorageError &e);
// The error beneath: the SqliteError of Sqlite, nothing for the others.
std::optional<SqliteError> cause(const StorageError &e);

}  // namespace gornbrim
