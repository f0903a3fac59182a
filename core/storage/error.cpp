/*
 * Translates SQLite result codes into categories and turns storage errors into text. An integer
 * code goes through sqlite_category when the error value is built; from then on only the category
 * is kept, and name supplies its spelling for both the message and the debug form. The message of
 * a StorageError nests the text of the SqliteError it wraps, and cause hands that same inner value
 * back. No function keeps state, so they can be called in any order.
 */
#include "core/storage/error.h"

#include <sqlite3.h>

namespace gornbrim {

// The views point at string literals, so they stay valid for the whole run. The switch has no
// default, which lets a compiler that checks enum switches warn when a new category has no name
// here.
std::string_view name(SqliteCategory category) {
  switch (category) {
    case SqliteCategory::InternalMalfunction:
      return "InternalMalfunction";
    case SqliteCategory::PermissionDenied:
      return "PermissionDenied";
    case SqliteCategory::OperationAborted:
      return "OperationAborted";
    case SqliteCategory::DatabaseBusy:
      return "DatabaseBusy";
    case SqliteCategory::DatabaseLocked:
      return "DatabaseLocked";
    case SqliteCategory::OutOfMemory:
      return "OutOfMemory";
    case SqliteCategory::ReadOnly:
      return "ReadOnly";
    case SqliteCategory::OperationInterrupted:
      return "OperationInterrupted";
    case SqliteCategory::SystemIoFailure:
      return "SystemIoFailure";
    case SqliteCategory::DatabaseCorrupt:
      return "DatabaseCorrupt";
    case SqliteCategory::NotFound:
      return "NotFound";
    case SqliteCategory::DiskFull:
      return "DiskFull";
    case SqliteCategory::CannotOpen:
      return "CannotOpen";
    case SqliteCategory::FileLockingProtocolFailed:
      return "FileLockingProtocolFailed";
    case SqliteCategory::SchemaChanged:
      return "SchemaChanged";
    case SqliteCategory::TooBig:
      return "TooBig";
    case SqliteCategory::ConstraintViolation:
      return "ConstraintViolation";
    case SqliteCategory::TypeMismatch:
      return "TypeMismatch";
    case SqliteCategory::ApiMisuse:
      return "ApiMisuse";
    case SqliteCategory::NoLargeFileSupport:
      return "NoLargeFileSupport";
    case SqliteCategory::AuthorizationForStatementDenied:
      return "AuthorizationForStatementDenied";
    case SqliteCategory::ParameterOutOfRange:
      return "ParameterOutOfRange";
    case SqliteCategory::NotADatabase:
      return "NotADatabase";
    case SqliteCategory::Unknown:
      return "Unknown";
  }
  // Reached only by a value that is not an enumerator, such as one cast from a number above 23.
  // Without it control would run off the end of the function.
  return "Unknown";
}

SqliteCategory sqlite_category(int result_code) {
  // An extended code keeps its primary code in the low byte and adds detail above it.
  // SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5, which is SQLITE_BUSY, so it becomes
  // DatabaseBusy.
  switch (result_code & 0xff) {
    case SQLITE_INTERNAL:
      return SqliteCategory::InternalMalfunction;
    case SQLITE_PERM:
      return SqliteCategory::PermissionDenied;
    case SQLITE_ABORT:
      return SqliteCategory::OperationAborted;
    case SQLITE_BUSY:
      return SqliteCategory::DatabaseBusy;
    case SQLITE_LOCKED:
      return SqliteCategory::DatabaseLocked;
    case SQLITE_NOMEM:
      return SqliteCategory::OutOfMemory;
    case SQLITE_READONLY:
      return SqliteCategory::ReadOnly;
    case SQLITE_INTERRUPT:
      return SqliteCategory::OperationInterrupted;
    case SQLITE_IOERR:
      return SqliteCategory::SystemIoFailure;
    case SQLITE_CORRUPT:
      return SqliteCategory::DatabaseCorrupt;
    case SQLITE_NOTFOUND:
      return SqliteCategory::NotFound;
    case SQLITE_FULL:
      return SqliteCategory::DiskFull;
    case SQLITE_CANTOPEN:
      return SqliteCategory::CannotOpen;
    case SQLITE_PROTOCOL:
      return SqliteCategory::FileLockingProtocolFailed;
    case SQLITE_SCHEMA:
      return SqliteCategory::SchemaChanged;
    case SQLITE_TOOBIG:
      return SqliteCategory::TooBig;
    case SQLITE_CONSTRAINT:
      return SqliteCategory::ConstraintViolation;
    case SQLITE_MISMATCH:
      return SqliteCategory::TypeMismatch;
    case SQLITE_MISUSE:
      return SqliteCategory::ApiMisuse;
    case SQLITE_NOLFS:
      return SqliteCategory::NoLargeFileSupport;
    case SQLITE_AUTH:
      return SqliteCategory::AuthorizationForStatementDenied;
    case SQLITE_RANGE:
      return SqliteCategory::ParameterOutOfRange;
    case SQLITE_NOTADB:
      return SqliteCategory::NotADatabase;
    // Takes the generic SQLITE_ERROR, but also SQLITE_OK and SQLITE_ROW, so a caller must rule out
    // success before it builds an error from a code.
    default:
      return SqliteCategory::Unknown;
  }
}

namespace {

// Shared by message and debug so that both spell the category alike. The view is copied into a
// string because it is joined to one.
std::string code_text(const SqliteError &e) { return e.code ? "Some(" + std::string(name(*e.code)) + ")" : "None"; }

}  // namespace

std::string message(const SqliteError &e) { return "sqlite error code " + code_text(e); }

std::string debug(const SqliteError &e) { return "SqliteError { code: " + code_text(e) + " }"; }

std::string message(const StorageError &e) {
  switch (e.code) {
    case StorageError::Code::Sqlite:
      return "database error: " + message(e.sqlite);
    case StorageError::Code::WrongKey:
      return "database key is wrong or the file is not a Gornbrim database";
    case StorageError::Code::Migration:
      return "database migration failed";
    case StorageError::Code::Pool:
      return "database connection pool failed";
    case StorageError::Code::Random:
      return "system random number generator failed";
  }
  return "database error";
}

std::optional<SqliteError> cause(const StorageError &e) {
  // A failure without a category still has a cause: the result then holds an SqliteError whose
  // code is absent, which is not the same as the empty result below.
  if (e.code == StorageError::Code::Sqlite) return e.sqlite;
  return std::nullopt;
}

}  // namespace gornbrim
