/*
 * Checks the error values against literal tables: result code to category number and name, then
 * storage error to text and cause, then the debug form. Expected values are written out rather
 * than computed, so reordering the enum or rewording a message makes a test fail.
 */
#include "core/storage/error.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

namespace gornbrim {
namespace {

// The number column guards the enumerator order and the name column the spelling; a swap of two
// enumerators would pass a test of names alone.
TEST(SqliteError, EachResultCodeHasItsCategoryNumberAndName) {
  struct Case {
    int code;
    int number;
    std::string_view name;
  };
  // The last rows hold extended codes. SQLITE_IOERR_SHORT_READ is 522, or 2 * 256 + 10; the low
  // byte 10 is SQLITE_IOERR, hence category 8.
  const Case cases[] = {
      {SQLITE_INTERNAL, 0, "InternalMalfunction"},
      {SQLITE_PERM, 1, "PermissionDenied"},
      {SQLITE_ABORT, 2, "OperationAborted"},
      {SQLITE_BUSY, 3, "DatabaseBusy"},
      {SQLITE_LOCKED, 4, "DatabaseLocked"},
      {SQLITE_NOMEM, 5, "OutOfMemory"},
      {SQLITE_READONLY, 6, "ReadOnly"},
      {SQLITE_INTERRUPT, 7, "OperationInterrupted"},
      {SQLITE_IOERR, 8, "SystemIoFailure"},
      {SQLITE_CORRUPT, 9, "DatabaseCorrupt"},
      {SQLITE_NOTFOUND, 10, "NotFound"},
      {SQLITE_FULL, 11, "DiskFull"},
      {SQLITE_CANTOPEN, 12, "CannotOpen"},
      {SQLITE_PROTOCOL, 13, "FileLockingProtocolFailed"},
      {SQLITE_SCHEMA, 14, "SchemaChanged"},
      {SQLITE_TOOBIG, 15, "TooBig"},
      {SQLITE_CONSTRAINT, 16, "ConstraintViolation"},
      {SQLITE_MISMATCH, 17, "TypeMismatch"},
      {SQLITE_MISUSE, 18, "ApiMisuse"},
      {SQLITE_NOLFS, 19, "NoLargeFileSupport"},
      {SQLITE_AUTH, 20, "AuthorizationForStatementDenied"},
      {SQLITE_RANGE, 21, "ParameterOutOfRange"},
      {SQLITE_NOTADB, 22, "NotADatabase"},
      // Codes without a category of their own, and extended codes by their low 8 bits.
      {SQLITE_ERROR, 23, "Unknown"},
      {SQLITE_EMPTY, 23, "Unknown"},
      {SQLITE_FORMAT, 23, "Unknown"},
      {SQLITE_NOTICE, 23, "Unknown"},
      {SQLITE_BUSY_RECOVERY, 3, "DatabaseBusy"},
      {SQLITE_CONSTRAINT_CHECK, 16, "ConstraintViolation"},
      {SQLITE_IOERR_SHORT_READ, 8, "SystemIoFailure"},
      {SQLITE_CANTOPEN_ISDIR, 12, "CannotOpen"},
  };
  for (const Case &c : cases) {
    // Every row fails at the same source line, so the trace is what tells which code went wrong.
    SCOPED_TRACE(c.code);
    SqliteCategory category = sqlite_category(c.code);
    EXPECT_EQ(static_cast<int>(category), c.number);
    EXPECT_EQ(name(category), c.name);
  }
}

TEST(StorageError, TextsAndCausesAreExact) {
  struct Case {
    StorageError error;
    std::string text;
    std::optional<SqliteError> cause;
  };
  const SqliteError busy{SqliteCategory::DatabaseBusy};
  // An empty cause is written {}, while without_code() is a cause that is present but has no
  // category; the comparison tells the two apart. SQLITE_NOTADB has no cause because
  // StorageError::from turns it into WrongKey and drops the SqliteError.
  const Case cases[] = {
      {StorageError::from(busy), "database error: sqlite error code Some(DatabaseBusy)", busy},
      {StorageError::from(SqliteError::without_code()), "database error: sqlite error code None",
       SqliteError::without_code()},
      {StorageError::from_result(SQLITE_CANTOPEN), "database error: sqlite error code Some(CannotOpen)",
       SqliteError{SqliteCategory::CannotOpen}},
      {StorageError::from_result(SQLITE_NOTADB), "database key is wrong or the file is not a Gornbrim database", {}},
      {{StorageError::Code::Migration}, "database migration failed", {}},
      {{StorageError::Code::Pool}, "database connection pool failed", {}},
      {{StorageError::Code::Random}, "system random number generator failed", {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(message(c.error), c.text);
    EXPECT_EQ(cause(c.error), c.cause);
  }
}

// The SqliteError is built directly here, so NotADatabase keeps its category; only the step to a
// StorageError changes it.
TEST(SqliteError, DebugFormIsARecordWithTheCode) {
  EXPECT_EQ(debug(SqliteError{SqliteCategory::NotADatabase}), "SqliteError { code: Some(NotADatabase) }");
  EXPECT_EQ(debug(SqliteError::without_code()), "SqliteError { code: None }");
}

}  // namespace
}  // namespace gornbrim
